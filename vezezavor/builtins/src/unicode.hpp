#pragma once
// UTF-8 walking, White_Space trimming and lower-casing shared by the string
// builtins and the JSON writer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.hpp"

namespace vezezavor::builtins::unicode {

// The code point at `pos` and the byte length of its sequence. A byte that
// does not start a well-formed sequence counts as one character of its own
// (code point U+FFFD), so every text can be walked and cut without losing
// bytes.
using Decoded = common::utf8::Decoded;
Decoded decode(std::string_view text, std::size_t pos) noexcept;

bool is_scalar_value(std::uint32_t code_point) noexcept;
void append_utf8(std::string& out, char32_t code_point);

// Without leading / trailing characters that have the White_Space property.
std::string_view trim_start(std::string_view text) noexcept;
std::string_view trim_end(std::string_view text) noexcept;
std::string_view trim(std::string_view text) noexcept;

// Full Unicode lower-case mapping.
std::string to_lower(std::string_view text);

}  // namespace vezezavor::builtins::unicode
