#pragma once
// The text-to-value rule that INPUT and READ share.

#include <string>
#include <string_view>

#include "vezezavor/value/value.hpp"

namespace vezezavor::exec {

// The value a piece of typed or read text stands for: an Integer when it is
// one that fits 64 bits, else a Float when it is a decimal number, else the
// text itself.
Value text_to_value(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vezezavor::exec
