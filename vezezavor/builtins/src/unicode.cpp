/*
 * Wraps the shared UTF-8 helpers and adds White_Space trimming and lower-casing. Trimming walks
 * the text one decoded sequence at a time and returns a substring of the input. Lower-casing takes
 * an ASCII fast path and falls back to ICU for anything else.
 */
#include "unicode.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vezezavor::builtins::unicode {

namespace {

using common::utf8::kReplacement;

// ASCII space and the controls 0x09 to 0x0D are answered directly; every other code point asks ICU
// for the White_Space property.
bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

}  // namespace

Decoded decode(std::string_view text, std::size_t pos) noexcept {
    return common::utf8::decode(text, pos);
}

bool is_scalar_value(std::uint32_t code_point) noexcept {
    return common::utf8::is_scalar_value(code_point);
}

void append_utf8(std::string& out, char32_t c) {
    common::utf8::append(out, c);
}

std::string_view trim_start(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded d = decode(text, pos);
        // A lone malformed byte decodes as U+FFFD with length 1; it ends the trim and is kept.
        if (d.length == 1 && d.code_point == kReplacement) break;
        if (!is_white_space(d.code_point)) break;
        pos += d.length;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = common::utf8::previous(text, end);
        const Decoded d = decode(text, start);
        // If the sequence before `end` does not decode to exactly those bytes, the tail is
        // malformed and is kept.
        if (d.length != end - start || !is_white_space(d.code_point)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) noexcept {
    return trim_end(trim_start(text));
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    bool ascii = true;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    // On the first byte of 0x80 or more, the partly lowered copy is discarded and ICU lowers the
    // whole original text with the root locale.
    if (ascii) return out;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    out.clear();
    unicode.toUTF8String(out);
    return out;
}

}  // namespace vezezavor::builtins::unicode
