/*
 * String builtins for the interpreter. A constexpr table of BuiltinSpec entries maps each name to
 * a body; most bodies are plain functions adapted by unary, binary or ternary. Text is UTF-8:
 * LEFT$, RIGHT$ and MID$ count characters through the value's char_offset helpers, splitting and
 * repetition step over whole sequences with unicode::decode, and LEN and INSTR count bytes.
 * Non-string arguments are handled as their display text through the Text helper. Output that
 * could grow without bound is held to kMaxStringBytes, cut to whole repeats in repeat and rejected
 * with SizeLimitError in REPLACE$.
 */
#include "vezezavor/builtins/strings.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "adapters.hpp"
#include "unicode.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::builtins::strings {

namespace {

// The text form of a value as a String value, the value itself when it is
// one: character positions are asked of the value, which keeps what it
// learns about its text.
class Text {
  public:
    // A non-string is converted once and owned here, and value_ then points at owned_; a copy
    // would keep pointing into the original, which is why copying is deleted.
    explicit Text(const Value& value) : value_(&value) {
        if (!value.is_string()) {
            owned_ = Value(value.display_text());
            value_ = &owned_;
        }
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // The view is valid only while both this Text and the argument it wraps are alive.
    std::string_view view() const { return value_->as_string(); }
    const Value& value() const { return *value_; }

  private:
    Value owned_;
    const Value* value_;
};

std::size_t non_negative(std::int64_t n) {
    // Zero and negative counts become 0.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// A repetition longer than the value model's string limit is cut to the
// whole repeats that fit, as string multiplication does.
std::string repeat(std::string_view unit, std::size_t count) {
    if (unit.empty()) return {};
    // For example, a 3-byte unit keeps floor(kMaxStringBytes / 3) copies, so no partial character
    // is ever added.
    count = std::min(count, kMaxStringBytes / unit.size());
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

std::string encode(char32_t code_point) {
    std::string out;
    unicode::append_utf8(out, code_point);
    return out;
}

std::string to_radix(std::uint64_t n, unsigned shift) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    // A shift of 4 gives mask 15 for hex digits, and a shift of 3 gives mask 7 for octal.
    const std::uint64_t mask = (1u << shift) - 1;
    // 24 bytes are enough: a 64-bit value has at most 22 octal digits.
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    // Digits are written from the end backwards; the do-while makes 0 produce "0".
    do {
        *--p = kDigits[n & mask];
        n >>= shift;
    } while (n != 0);
    return std::string(p, end);
}

using adapters::binary;
using adapters::ternary;
using adapters::unary;

Value match_body(CallContext&, std::span<Value> args) {
    return Value(wildcard_match(Text(args[0]).view(), Text(args[1]).view()) ? 1 : 0);
}

Value regex_body(CallContext&, std::span<Value> args) {
    return Value(regex_match(Text(args[0]).view(), Text(args[1]).view()) ? 1 : 0);
}

constexpr std::string_view kSerializeKeyword = "SERIALIZE$";

Value serialize_body(CallContext& context, std::span<Value> args) {
    auto json = value_to_json(args[0]);
    if (!json) {
        // A failed conversion raises a runtime error with the converter's message, and the body
        // still returns an empty string.
        context.runtime_error(kSerializeKeyword, json.error(), std::nullopt);
        return Value("");
    }
    return Value(*json);
}

Value deserialize_body(CallContext&, std::span<Value> args) {
    // The result is whatever json_to_value builds from the text, with a non-string argument first
    // turned into its display text.
    return json_to_value(Text(args[0]).view());
}

// Each entry gives the name, parameter names, parameter count and body; the count must match the
// names, because make_native reads params by index for counts up to 2.
constexpr BuiltinSpec kBuiltins[] = {
    {"LEN", {"S"}, 1, unary<len>},
    {"LEFT$", {"S", "N"}, 2, binary<left>},
    {"RIGHT$", {"S", "N"}, 2, binary<right>},
    {"MID$", {"S", "START", "LEN"}, 3, ternary<mid>},
    {"CHR$", {"CODE"}, 1, unary<chr>},
    {"ASC", {"S"}, 1, unary<asc>},
    {"INSTR", {"HAYSTACK", "NEEDLE"}, 2, binary<instr>},
    {"TRIM$", {"S"}, 1, unary<trim>},
    {"LTRIM$", {"S"}, 1, unary<ltrim>},
    {"RTRIM$", {"S"}, 1, unary<rtrim>},
    {"UCASE$", {"S"}, 1, unary<ucase>},
    {"LCASE$", {"S"}, 1, unary<lcase>},
    {"SPACE$", {"N"}, 1, unary<space>},
    {"STRING$", {"N", "CHAR"}, 2, binary<string_>},
    {"REPLACE$", {"S", "SEARCH", "REPLACE"}, 3, ternary<replace>},
    {"STR$", {"N"}, 1, unary<str>},
    {"VAL", {"S"}, 1, unary<val>},
    {"HEX$", {"N"}, 1, unary<hex>},
    {"OCT$", {"N"}, 1, unary<oct>},
    {"SPLIT$", {"S", "DELIM"}, 2, binary<split>},
    {"JOIN$", {"ARR", "DELIM"}, 2, binary<join>},
    {"MATCH", {"S", "PATTERN"}, 2, match_body},
    {"REGEX", {"S", "PATTERN"}, 2, regex_body},
    {"SERIALIZE$", {"VALUE"}, 1, serialize_body},
    {"DESERIALIZE$", {"JSON"}, 1, deserialize_body},
};

}  // namespace

bool wildcard_match(std::string_view text, std::string_view pattern) {
    // Characters are compared as their UTF-8 byte sequences (a byte that
    // starts no valid sequence is a character of its own), so nothing is
    // decoded into a buffer.
    auto length_at = [](std::string_view s, std::size_t pos) {
        return unicode::decode(s, pos).length;
    };
    // Greedy scan that remembers only the latest "*": when a later literal
    // fails, that star absorbs one more character and the scan resumes. An
    // earlier star never needs to be revisited, because whatever it could
    // absorb the latest star can absorb too, so the answer equals that of
    // trying every split and the work stays within len(text) x len(pattern).
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        // The length of the current text character is used both for a literal match and when a
        // star absorbs that character.
        const std::size_t text_length = length_at(text, t);
        // A star first matches nothing; its position and the text position are saved so it can
        // absorb more later.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t pattern_length = length_at(pattern, p);
            // "?" consumes one whole text character, even a multi-byte one, while the pattern
            // advances by only the one byte of "?".
            if (pattern[p] == '?' ||
                pattern.substr(p, pattern_length) == text.substr(t, text_length)) {
                p += pattern_length;
                t += text_length;
                continue;
            }
        }
        // Example: text "abxc" with pattern "a*c". After "a" matches, "b" and "x" each fail
        // against "c", so the star absorbs them one at a time, and then "c" matches.
        if (star == std::string_view::npos) return false;
        p = star + 1;
        star_text += length_at(text, star_text);
        t = star_text;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool regex_match(std::string_view text, std::string_view pattern) {
    RE2::Options options;
    // The pattern is compiled on every call; an invalid pattern gives a non-match without logging.
    options.set_log_errors(false);
    const RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!re.ok()) return false;
    // PartialMatch succeeds when the pattern matches anywhere in the text; a pattern must use ^
    // and $ to require the whole text.
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

Value len(const Value& s) {
    // This counts bytes, not characters: "é" gives 2.
    if (s.is_string()) return Value(static_cast<std::int64_t>(s.as_string().size()));
    return Value(static_cast<std::int64_t>(s.display_text().size()));
}

Value left(const Value& s, const Value& n) {
    const Text text(s);
    // char_offset turns a character count into a byte offset, so LEFT$ takes the first n
    // characters; n at or below 0 gives an empty string.
    return Value(text.view().substr(0, text.value().char_offset(non_negative(n.to_integer()))));
}

Value right(const Value& s, const Value& n) {
    const Text text(s);
    // char_offset_from_end gives the byte offset where the last n characters begin.
    return Value(
        text.view().substr(text.value().char_offset_from_end(non_negative(n.to_integer()))));
}

Value mid(const Value& s, const Value& start, const Value& length) {
    const Text text(s);
    const std::int64_t first = start.to_integer();
    // START is 1-based, and values below 1 are treated as 1.
    const std::size_t skip = first > 1 ? static_cast<std::size_t>(first - 1) : 0;
    // take is capped so that skip + take cannot overflow size_t.
    const std::size_t take = std::min(non_negative(length.to_integer()), SIZE_MAX - skip);
    const std::size_t begin = text.value().char_offset(skip);
    // A length of 0 skips the second offset lookup and gives an empty string.
    const std::size_t end = take == 0 ? begin : text.value().char_offset(skip + take);
    return Value(text.view().substr(begin, end - begin));
}

Value chr(const Value& code) {
    // The cast keeps the low 32 bits, so 4294967361 (2^32 + 65) gives "A"; a value that is not a
    // Unicode scalar value gives an empty string.
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(code.to_integer()));
    if (!unicode::is_scalar_value(low)) return Value("");
    return Value(encode(low));
}

Value asc(const Value& s) {
    const Text text(s);
    // An empty string gives 0; otherwise the result is the first decoded code point.
    if (text.view().empty()) return Value(0);
    return Value(static_cast<std::int64_t>(unicode::decode(text.view(), 0).code_point));
}

Value instr(const Value& haystack, const Value& needle) {
    const Text hay(haystack);
    const Text what(needle);
    const std::size_t at = hay.view().find(what.view());
    // The position is a 1-based byte offset, or 0 when the needle is absent; an empty needle is
    // found at 1.
    return Value(at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1);
}

Value trim(const Value& s) {
    return Value(unicode::trim(Text(s).view()));
}
Value ltrim(const Value& s) {
    return Value(unicode::trim_start(Text(s).view()));
}
Value rtrim(const Value& s) {
    return Value(unicode::trim_end(Text(s).view()));
}
Value ucase(const Value& s) {
    return Value(to_upper(Text(s).view()));
}
Value lcase(const Value& s) {
    return Value(unicode::to_lower(Text(s).view()));
}

Value space(const Value& n) {
    return Value(repeat(" ", non_negative(n.to_integer())));
}

Value string_(const Value& n, const Value& ch) {
    // A space is used when CHAR is an empty string or a number that is not a scalar value.
    char32_t code_point = U' ';
    if (ch.is_string()) {
        const std::string_view text = ch.as_string();
        if (!text.empty()) {
            const auto first = unicode::decode(text, 0);
            // Only the first character of a string CHAR is repeated, kept as its original bytes.
            return Value(repeat(text.substr(0, first.length), non_negative(n.to_integer())));
        }
    } else {
        const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ch.to_integer()));
        if (unicode::is_scalar_value(low)) code_point = low;
    }
    return Value(repeat(encode(code_point), non_negative(n.to_integer())));
}

Value replace(const Value& s, const Value& search, const Value& replacement) {
    const Text text(s);
    const Text what(search);
    const Text with(replacement);
    const std::string_view t = text.view();
    std::string out;
    if (what.view().empty()) {
        // The empty search matches before every character and at the end.
        for (std::size_t pos = 0; pos < t.size();) {
            const std::size_t length = unicode::decode(t, pos).length;
            out += with.view();
            out += t.substr(pos, length);
            pos += length;
            // The limit is checked on every step, so a huge result is never finished before it
            // fails.
            if (out.size() > kMaxStringBytes) throw SizeLimitError(kStringLimitMessage);
        }
        out += with.view();
        return Value(out);
    }
    std::size_t pos = 0;
    for (std::size_t at; (at = t.find(what.view(), pos)) != std::string_view::npos;
         pos = at + what.view().size()) {
        out += t.substr(pos, at - pos);
        out += with.view();
        // Stop growing here: the result could never become a string.
        if (out.size() > kMaxStringBytes) throw SizeLimitError(kStringLimitMessage);
    }
    out += t.substr(pos);
    return Value(out);
}

Value str(const Value& n) {
    return Value(n.display_text());
}

Value val(const Value& s) {
    const Text text(s);
    const std::string_view trimmed = unicode::trim(text.view());
    // Integer parsing is tried first so "12" stays an Integer; "1.5" becomes a Float; anything
    // else, empty included, gives 0, with spaces trimmed first.
    if (auto integer = parse_integer(trimmed)) return Value(*integer);
    if (auto number = parse_float(trimmed)) return Value(*number);
    return Value(0);
}

Value hex(const Value& n) {
    // Negative numbers print as their 64-bit two's-complement bits: -1 gives FFFFFFFFFFFFFFFF.
    return Value(to_radix(static_cast<std::uint64_t>(n.to_integer()), 4));
}
Value oct(const Value& n) {
    return Value(to_radix(static_cast<std::uint64_t>(n.to_integer()), 3));
}

Value split(const Value& s, const Value& delim) {
    const Text text(s);
    const Text separator(delim);
    const std::string_view t = text.view();
    const std::string_view d = separator.view();
    std::vector<Value> pieces;
    // An empty delimiter splits the text into characters, so empty text gives an empty array.
    if (d.empty()) {
        for (std::size_t pos = 0; pos < t.size();) {
            const std::size_t length = unicode::decode(t, pos).length;
            pieces.emplace_back(t.substr(pos, length));
            pos += length;
        }
    } else {
        std::size_t pos = 0;
        for (std::size_t at; (at = t.find(d, pos)) != std::string_view::npos; pos = at + d.size()) {
            pieces.emplace_back(t.substr(pos, at - pos));
        }
        // The last piece is always added, so "a," gives ["a", ""] and empty text with a delimiter
        // gives [""].
        pieces.emplace_back(t.substr(pos));
    }
    return Value(ArrayRef::new_1d(std::move(pieces)));
}

Value join(const Value& arr, const Value& delim) {
    // A non-array is returned as its display text, and the delimiter is not used.
    if (!arr.is_array()) return Value(arr.display_text());
    const ArrayRef array = arr.as_array();
    const Text separator(delim);
    const std::size_t count = array.len();
    std::string out;
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
        auto element = array.get({i});
        // Elements that get returns as missing are skipped and add no delimiter.
        if (!element) continue;
        if (!first) out += separator.view();
        first = false;
        element->append_display(out);
    }
    return Value(out);
}

std::span<const BuiltinSpec> builtins() {
    return kBuiltins;
}

}  // namespace vezezavor::builtins::strings
