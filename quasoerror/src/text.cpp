/*
 * Case mapping and trimming for the error layer. Pure ASCII text takes a byte-wise fast path, and
 * any other text goes through ICU's full mapping with the root locale, so the result does not vary
 * with the user's locale. trim walks UTF-8 code points and strips those in the White_Space set
 * from both ends.
 */
#include "text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

#include "common/utf8.hpp"

namespace quasoerror::text {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_white_space(char32_t c) {
    // The Unicode White_Space code points, the set trim strips.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string to_upper(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    std::string out;
    // Full mapping can change the length, as "ß" becomes "SS" in upper case, so the result is
    // built fresh rather than changed in place.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string to_lower(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto d = common::utf8::decode(text, begin);
        if (!is_white_space(d.code_point)) break;
        begin += d.length;
    }
    std::size_t end = begin;
    // One forward pass keeps the end of the last non-blank code point, which drops trailing
    // blanks; an all-blank text leaves begin at the end and gives an empty view.
    std::size_t last_kept_end = begin;
    while (end < text.size()) {
        const auto d = common::utf8::decode(text, end);
        const bool white = is_white_space(d.code_point);
        end += d.length;
        if (!white) last_kept_end = end;
    }
    return text.substr(begin, last_kept_end - begin);
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace quasoerror::text
