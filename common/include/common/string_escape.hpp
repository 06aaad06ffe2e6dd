#pragma once
// The two ways the code base writes a text between double quotes.
//
// JSON (RFC 8259): the quote and the backslash are escaped, backspace, form
// feed, line feed, carriage return and tab take their two-character escapes,
// every other character below U+0020 becomes \u00XX; everything else, non-ASCII
// included, stays as it is, so any JSON reader reads the text back unchanged.
//
// Debug form (how a value, a reply or an event shows a text in messages): the
// quote, the backslash, line feed, carriage return, tab and NUL
// take their two-character escapes, every other control character (DEL
// included) becomes \u{X} with its code in lower-case hexadecimal, so the text
// never breaks the line it is shown in.

#include <string>
#include <string_view>

namespace common {

namespace detail {
inline constexpr char kLowerHex[] = "0123456789abcdef";
}

inline void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += detail::kLowerHex[c >> 4];
                    out += detail::kLowerHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

inline void append_debug_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    if (c >= 0x10) out += detail::kLowerHex[c >> 4];
                    out += detail::kLowerHex[c & 0xF];
                    out += '}';
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

inline std::string debug_quoted(std::string_view text) {
    std::string out;
    append_debug_string(out, text);
    return out;
}

}  // namespace common
