#pragma once
// The behaviour engine's random draws and the saturating number conversions
// its arithmetic uses.

#include <cstdint>
#include <functional>

namespace vezezavor::behavior {

// Gives the next 64-bit word of the calling thread's own generator. The
// engine never reads the run's shared generator, so RANDOMIZE does not make
// behaviour variance repeatable.
using RandomSource = std::function<std::uint64_t()>;

// Uniform in [0, 1) from one word: its top 53 bits times 2^-53.
inline double unit_from_word(std::uint64_t word) {
    return static_cast<double>(word >> 11) * 0x1.0p-53;
}
inline double draw_unit(const RandomSource& random) {
    return unit_from_word(random());
}

// Uniform over [low, high], both included (low <= high), without bias:
// rejection on the 128-bit product of a word and the range size. A range of
// all 2^64 values takes one word as it is.
std::int64_t draw_integer(const RandomSource& random, std::int64_t low, std::int64_t high);

// Truncation toward zero clamped to the target's range; NaN gives 0.
std::uint64_t saturating_to_u64(double value);
std::int64_t saturating_to_i64(double value);

}  // namespace vezezavor::behavior
