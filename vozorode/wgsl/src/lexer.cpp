// WGSL text into tokens: identifiers, numbers with their suffixes,
// punctuation (longest match first); comments, nested block comments
// included, are skipped.

#include "ast.hpp"

namespace vozorode::wgsl {
namespace {

// Only ASCII letters and '_' qualify, so any other byte outside a number or punctuation ends the
// lexer with an "unexpected character" failure.
bool ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}
bool hex_digit(char c) {
    return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr std::string_view kPunctuation[] = {
    "<<=", ">>=", "->", "++", "--", "==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "+=", "-=",
    "*=",  "/=",  "%=", "&=", "|=", "^=", "(",  ")",  "{",  "}",  "[",  "]",  "<",  ">",  ",",
    ";",   ":",   ".",  "@",  "=",  "+",  "-",  "*",  "/",  "%",  "&",  "|",  "^",  "!",  "~"};

}  // namespace

// Stops at the first malformed piece and returns only that failure. On success the list always
// ends with an End token.
Parsed<std::vector<Token>> lex(std::string_view s) {
    std::vector<Token> out;
    int line = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
            continue;
        }
        // The newline is left in place so that the branch above still counts it as a line.
        if (s.substr(i, 2) == "//") {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (s.substr(i, 2) == "/*") {
            const int start = line;
            int depth = 0;
            do {
                if (s.substr(i, 2) == "/*") {
                    ++depth;
                    i += 2;
                } else if (s.substr(i, 2) == "*/") {
                    --depth;
                    i += 2;
                } else {
                    // Newlines inside a comment still advance the line, so later tokens keep their
                    // true line numbers.
                    if (s[i] == '\n') ++line;
                    ++i;
                }
            } while (depth > 0 && i < s.size());
            if (depth > 0) return common::unexpected(Failure{start, "unterminated comment"});
            continue;
        }
        const std::size_t begin = i;
        if (ident_start(c)) {
            while (i < s.size() && (ident_start(s[i]) || digit(s[i]))) ++i;
            out.push_back({Tok::Ident, s.substr(begin, i - begin), line});
            continue;
        }
        // A leading '.' starts a number only when a digit follows, so ".5" is a number and a lone
        // "." is punctuation.
        if (digit(c) || (c == '.' && i + 1 < s.size() && digit(s[i + 1]))) {
            bool is_float = false;
            // "0x" needs at least one hex digit after it. A '.', 'p' or 'P' after the digits marks
            // a hex float, which is rejected.
            if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                i += 2;
                const std::size_t digits = i;
                while (i < s.size() && hex_digit(s[i])) ++i;
                if (i == digits) return common::unexpected(Failure{line, "malformed number"});
                if (i < s.size() && (s[i] == '.' || s[i] == 'p' || s[i] == 'P'))
                    return common::unexpected(
                        Failure{line, "hexadecimal floating-point numbers are not supported"});
            } else {
                while (i < s.size() && digit(s[i])) ++i;
                if (i < s.size() && s[i] == '.') {
                    is_float = true;
                    ++i;
                    while (i < s.size() && digit(s[i])) ++i;
                }
                // An exponent needs digits, so "1e" and "1e+" fail while "1e-3" is a float.
                if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
                    is_float = true;
                    ++i;
                    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
                    if (i >= s.size() || !digit(s[i]))
                        return common::unexpected(Failure{line, "malformed number"});
                    while (i < s.size() && digit(s[i])) ++i;
                }
            }
            // An 'f' or 'h' suffix makes the literal a float ("1f"). 'i' and 'u' are allowed on
            // integers only, so "1.5u" fails.
            if (i < s.size() && (s[i] == 'f' || s[i] == 'h')) {
                is_float = true;
                ++i;
            } else if (i < s.size() && (s[i] == 'i' || s[i] == 'u')) {
                if (is_float) return common::unexpected(Failure{line, "malformed number"});
                ++i;
            }
            // A letter or digit glued on after the number is an error, as in "1x" or "1uu".
            if (i < s.size() && (ident_start(s[i]) || digit(s[i])))
                return common::unexpected(Failure{line, "malformed number"});
            out.push_back({is_float ? Tok::Float : Tok::Int, s.substr(begin, i - begin), line});
            continue;
        }
        bool matched = false;
        for (const std::string_view p : kPunctuation) {
            if (s.substr(i, p.size()) == p) {
                out.push_back({Tok::Punct, p, line});
                i += p.size();
                matched = true;
                break;
            }
        }
        // Only printable ASCII is echoed in the message; other bytes get a generic one.
        if (!matched) {
            const auto u = static_cast<unsigned char>(c);
            return common::unexpected(Failure{
                line, u >= 0x20 && u < 0x7F ? std::string("unexpected character '") + c + "'"
                                            : std::string("unexpected character")});
        }
    }
    // The End token carries the last line, so errors at the end of the text point there.
    out.push_back({Tok::End, {}, line});
    return out;
}

}  // namespace vozorode::wgsl
