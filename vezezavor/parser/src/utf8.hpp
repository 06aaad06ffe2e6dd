#pragma once
// Character stepping over possibly malformed UTF-8. A byte that does not
// start a well-formed sequence counts as one character of its own, so every
// byte offset reached by stepping is a place the grammar can stand.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vezezavor::parser::detail {

struct DecodedChar {
    std::uint32_t code;
    std::size_t length;  // 0 only at the end of the text
};

inline DecodedChar decode_char(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {0, 0};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    if (pos + length > text.size()) return {0xFFFD, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
    return {code, length};
}

// Characters in text[from, to).
inline std::size_t count_chars(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t count = 0;
    while (from < to) {
        from += decode_char(text, from).length;
        ++count;
    }
    return count;
}

}  // namespace vezezavor::parser::detail
