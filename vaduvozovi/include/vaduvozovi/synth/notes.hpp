#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vaduvozovi::synth {

// 440 × 2^((note − 69) / 12).
double note_to_frequency(int note);

// "C", "C4" -> 60, "A" -> 69, "Bb3"/"A#3" -> 58, "E-" -> 63, "C-1" -> 0,
// "G9" -> 127; nothing for anything outside 0..127 or not a note name.
std::optional<std::uint8_t> note_name_to_number(std::string_view text);

}  // namespace vaduvozovi::synth
