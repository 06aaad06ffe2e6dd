#pragma once
// The two ways the code base writes a text between double quotes, and the
// way it shows a peer's text.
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
//
// A peer's text (what a game or purchase server sends, shown on one line of
// ours): escape_controls is the one function every such text passes before
// it is printed. Line feed, carriage return and tab take their
// two-character escapes; every other C0 control, DEL and every C1 control
// (U+0080 to U+009F, the 8-bit CSI among them) becomes \u{X} as in the
// debug form; a byte that is not part of well-formed UTF-8 becomes \x{X}.
// Quotes and backslashes stay as they came, so a JSON text keeps its shape.
// Nothing the peer sends can then move the cursor, clear the screen, set a
// title or forge a line of ours.

#include <string>
#include <string_view>

#include "common/utf8.hpp"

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

inline std::string escape_controls(std::string_view text) {
    const auto hex_escape = [](std::string& out, const char* prefix, unsigned code) {
        out += prefix;
        if (code >= 0x10) out += detail::kLowerHex[(code >> 4) & 0xF];
        out += detail::kLowerHex[code & 0xF];
        out += '}';
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode(text, i);
        const char32_t c = d.code_point;
        if (d.fault != utf8::Fault::None) {
            hex_escape(out, "\\x{", static_cast<unsigned char>(text[i]));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            hex_escape(out, "\\u{", static_cast<unsigned>(c));
        } else {
            out.append(text.substr(i, d.length));
        }
        i += d.length;
    }
    return out;
}

}  // namespace common
