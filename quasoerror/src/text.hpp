#pragma once
// Text helpers of the error layer: full Unicode case mapping and trimming.

#include <string>
#include <string_view>

namespace quasoerror::text {

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Without leading and trailing Unicode White_Space characters.
std::string_view trim(std::string_view text);

bool contains(std::string_view text, std::string_view part);

}  // namespace quasoerror::text
