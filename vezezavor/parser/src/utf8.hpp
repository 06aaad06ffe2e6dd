#pragma once
// Character stepping over possibly malformed UTF-8. A byte that does not
// start a well-formed sequence counts as one character of its own, so every
// byte offset reached by stepping is a place the grammar can stand.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utf8.hpp"

namespace vezezavor::parser::detail {

struct DecodedChar {
    std::uint32_t code;
    std::size_t length;  // 0 only at the end of the text
};

inline DecodedChar decode_char(std::string_view text, std::size_t pos) {
    const common::utf8::Decoded d = common::utf8::decode(text, pos);
    return {d.code_point, d.length};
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
