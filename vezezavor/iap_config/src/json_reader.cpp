/*
 * Parses JSON text in one forward pass into a Value tree and formats what the record reader needs
 * for its messages. Reader keeps a byte offset into the text and the line and column of the last
 * byte it consumed. Every read method consumes bytes only through advance, so positions stay in
 * step with the offset. The first problem is stored in error_, and the false result travels
 * straight up to document, which turns it into the error result. parse runs one Reader over the
 * text, describe adds the position to an error, and found names a value for type errors.
 */
#include "json_reader.hpp"

#include <fmt/format.h>

#include "common/utf8.hpp"

namespace vezezavor::iap_config::json {
namespace {

class Reader {
  public:
    // The text is viewed, not copied, so it must outlive the Reader. The Values built from it copy
    // what they keep, so parse's result does not refer to the text.
    explicit Reader(std::string_view text) : text_(text) {}

    common::Result<Value, Error> document() {
        skip_space();
        Value value;
        if (!read_value(value, 0)) return common::unexpected(std::move(error_));
        skip_space();
        if (pos_ < text_.size()) {
            advance();
            return common::unexpected(Error{"trailing characters", here_});
        }
        return value;
    }

  private:
    bool at_end() const { return pos_ >= text_.size(); }
    // Callers check at_end first, because peek reads without a bounds check.
    char peek() const { return text_[pos_]; }

    // Moves over one byte; `here_` is then that byte's position.
    char advance() {
        const char c = text_[pos_++];
        // The line is raised lazily, on the byte after a newline, so the newline itself keeps a
        // position at the end of its own line. In "a\nb", a is at 1:1, the newline at 1:2 and b at
        // 2:1.
        if (after_newline_) {
            ++here_.line;
            here_.column = 0;
            after_newline_ = false;
        }
        ++here_.column;
        if (c == '\n') after_newline_ = true;
        return c;
    }

    // The position the next byte will have.
    Position next_position() const {
        if (after_newline_) return Position{here_.line + 1, 1};
        return Position{here_.line, here_.column + 1};
    }

    // Only the four JSON white-space bytes are skipped.
    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            advance();
    }

    // error_ is overwritten here, but each caller returns right after failing, so the stored error
    // is the first one.
    bool fail(std::string description, Position at) {
        error_ = Error{std::move(description), at};
        return false;
    }
    bool fail_here(std::string description) { return fail(std::move(description), here_); }

    bool eof_while(std::string_view what) {
        return fail_here(fmt::format("EOF while parsing {}", what));
    }

    // The first byte picks the kind. Scalars record their end after a successful read; arrays and
    // objects set their end at the closing bracket.
    bool read_value(Value& out, std::size_t depth) {
        if (at_end()) return eof_while("a value");
        out.at = next_position();
        const char c = peek();
        switch (c) {
            case '{':
                return read_object(out, depth);
            case '[':
                return read_array(out, depth);
            case '"':
                out.kind = Value::Kind::String;
                advance();
                return read_string_body(out.text) && set_end(out);
            case 't':
                out.kind = Value::Kind::Bool;
                out.boolean = true;
                return read_word("true") && set_end(out);
            case 'f':
                out.kind = Value::Kind::Bool;
                return read_word("false") && set_end(out);
            case 'n':
                out.kind = Value::Kind::Null;
                return read_word("null") && set_end(out);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return read_number(out) && set_end(out);
                // Any other byte is consumed so the error names that byte's own position.
                advance();
                return fail_here("expected value");
        }
    }

    bool set_end(Value& out) {
        out.end = here_;
        return true;
    }

    // Checks every byte of the word, the first included: "tru" reports EOF, and "trux" reports an
    // expected value at the x.
    bool read_word(std::string_view word) {
        for (const char expected : word) {
            if (at_end()) return eof_while("a value");
            if (advance() != expected) return fail_here("expected value");
        }
        return true;
    }

    // Follows the JSON number grammar: an optional minus, then either a single 0 or a run of
    // digits, an optional fraction, and an optional exponent with an optional sign.
    bool read_number(Value& out) {
        out.kind = Value::Kind::Number;
        const std::size_t start = pos_;
        const auto digits = [this] {
            std::size_t count = 0;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                advance();
                ++count;
            }
            return count;
        };
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            advance();
        }
        if (at_end()) return eof_while("a number");
        // A leading zero may not be followed by another digit, so "01" fails as an invalid number
        // at the 1.
        if (peek() == '0') {
            advance();
            if (!at_end() && peek() >= '0' && peek() <= '9') {
                advance();
                return fail_here("invalid number");
            }
        } else if (digits() == 0) {
            if (!at_end()) advance();
            return fail_here("invalid number");
        }
        bool integer = true;
        if (!at_end() && peek() == '.') {
            integer = false;
            advance();
            // A fraction needs a digit: "1." at the end of the text is an EOF error, and "1.x" is
            // an invalid number at the x. The exponent below works the same way.
            if (digits() == 0) {
                if (at_end()) return eof_while("a number");
                advance();
                return fail_here("invalid number");
            }
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integer = false;
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (digits() == 0) {
                if (at_end()) return eof_while("a number");
                advance();
                return fail_here("invalid number");
            }
        }
        // The text keeps the exact spelling, which later decides whether found reports the value
        // as an integer or as floating point.
        out.text = std::string(text_.substr(start, pos_ - start));
        // Only non-negative integers get a value; negative numbers and those with a fraction or
        // exponent keep is_unsigned false.
        if (integer && !negative) {
            std::uint64_t value = 0;
            bool fits = true;
            for (const char d : out.text) {
                const auto digit = static_cast<std::uint64_t>(d - '0');
                // value * 10 + digit would exceed UINT64_MAX exactly when value is above
                // (UINT64_MAX - digit) / 10, so the check runs before multiplying, and one past
                // UINT64_MAX sets fits to false instead of wrapping.
                if (value > (UINT64_MAX - digit) / 10) {
                    fits = false;
                    break;
                }
                value = value * 10 + digit;
            }
            out.is_unsigned = fits;
            out.unsigned_value = fits ? value : 0;
        }
        return true;
    }

    // Builds a 16-bit value four bits per hex digit, most significant first, in either letter
    // case; a bad digit fails at its own position.
    bool read_hex4(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return eof_while("a string");
            const char c = advance();
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fail_here("invalid escape");
            }
        }
        return true;
    }

    // Writes the code point as UTF-8 in one to four bytes chosen by its range: the leading byte
    // marks the length, and each continuation byte carries six bits.
    static void append_utf8(std::string& out, char32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Called just after the backslash has been consumed.
    bool read_escape(std::string& out) {
        if (at_end()) return eof_while("a string");
        switch (advance()) {
            case '"':
                out.push_back('"');
                return true;
            case '\\':
                out.push_back('\\');
                return true;
            case '/':
                out.push_back('/');
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                return fail_here("invalid escape");
        }
        std::uint32_t unit = 0;
        if (!read_hex4(unit)) return false;
        // A trailing surrogate half cannot begin a character.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail_here("lone trailing surrogate in hex escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u")
                return fail_here("lone leading surrogate in hex escape");
            advance();
            advance();
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail_here("lone leading surrogate in hex escape");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(unit));
        return true;
    }

    // After the opening quote, up to and with the closing one.
    bool read_string_body(std::string& out) {
        out.clear();
        while (true) {
            if (at_end()) return eof_while("a string");
            const auto byte = static_cast<unsigned char>(peek());
            if (byte == '"') {
                advance();
                return true;
            }
            if (byte == '\\') {
                advance();
                if (!read_escape(out)) return false;
                continue;
            }
            // Raw bytes below 0x20 must be escaped inside JSON strings.
            if (byte < 0x20) {
                advance();
                return fail_here("control character in string");
            }
            // Other bytes are checked as one UTF-8 sequence by common::utf8::decode. A valid
            // sequence is copied unchanged through advance, its length in bytes, so positions
            // still count single bytes.
            const common::utf8::Decoded decoded = common::utf8::decode(text_, pos_);
            if (decoded.fault != common::utf8::Fault::None) {
                advance();
                return fail_here("invalid UTF-8 in string");
            }
            for (std::size_t i = 0; i < decoded.length; ++i) out.push_back(advance());
        }
    }

    bool read_array(Value& out, std::size_t depth) {
        out.kind = Value::Kind::Array;
        advance();
        // The bracket is consumed first, so the limit error points at it. The top value sits at
        // depth 0, so kMaxDepth nested containers are accepted and one more fails.
        if (depth + 1 > kMaxDepth) return fail_here("recursion limit exceeded");
        skip_space();
        // The empty case is handled on its own. A trailing comma, as in "[1,]", reaches read_value
        // at the bracket and fails with "expected value".
        if (!at_end() && peek() == ']') {
            advance();
            return set_end(out);
        }
        while (true) {
            skip_space();
            Value item;
            if (!read_value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            skip_space();
            if (at_end()) return eof_while("a list");
            const char c = advance();
            if (c == ']') return set_end(out);
            if (c != ',') return fail_here("expected `,` or `]`");
        }
    }

    bool read_object(Value& out, std::size_t depth) {
        out.kind = Value::Kind::Object;
        advance();
        if (depth + 1 > kMaxDepth) return fail_here("recursion limit exceeded");
        skip_space();
        if (!at_end() && peek() == '}') {
            advance();
            return set_end(out);
        }
        while (true) {
            skip_space();
            if (at_end()) return eof_while("an object");
            Member member;
            // The key's position is its opening quote, which is where Record reports a duplicate
            // field.
            member.key_at = next_position();
            if (advance() != '"') return fail_here("key must be a string");
            if (!read_string_body(member.key)) return false;
            skip_space();
            if (at_end()) return eof_while("an object");
            if (advance() != ':') return fail_here("expected `:`");
            skip_space();
            if (!read_value(member.value, depth + 1)) return false;
            // Members are kept in file order; duplicate keys are not rejected here but by Record.
            out.members.push_back(std::move(member));
            skip_space();
            if (at_end()) return eof_while("an object");
            const char c = advance();
            if (c == '}') return set_end(out);
            if (c != ',') return fail_here("expected `,` or `}`");
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    Position here_{1, 0};
    // Set once a newline is consumed; the next advance starts the new line.
    bool after_newline_ = false;
    Error error_;
};

}  // namespace

std::string describe(const Error& error) {
    return fmt::format("{} at line {} column {}", error.description, error.at.line,
                       error.at.column);
}

common::Result<Value, Error> parse(std::string_view text) {
    return Reader(text).document();
}

// Number texts without '.', 'e' or 'E' count as integers, so "-5" shows as integer `-5` though it
// has no unsigned value. String text is shown as decoded, without escaping.
std::string found(const Value& value) {
    switch (value.kind) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Bool:
            return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
        case Value::Kind::Number: {
            const bool integer = value.text.find_first_of(".eE") == std::string::npos;
            return fmt::format("{} `{}`", integer ? "integer" : "floating point", value.text);
        }
        case Value::Kind::String:
            return fmt::format("string \"{}\"", value.text);
        case Value::Kind::Array:
            return "array";
        case Value::Kind::Object:
            return "object";
    }
    // Reached only for a kind outside the enumerators.
    return "value";
}

}  // namespace vezezavor::iap_config::json
