/*
 * Draws uniform integers from a 64-bit random source, and turns doubles into integers with
 * clamping in place of out-of-range casts.
 */
#include "vezezavor/behavior/random.hpp"

#include <cmath>
#include <limits>

namespace vezezavor::behavior {

// Returns a value in [low, high]. The draw is multiplied by the range and the high 64 bits are
// kept; draws whose low bits fall below 2^64 mod range are redrawn to remove bias. For 1..6 the
// range is 6 and the offset is 0..5.
std::int64_t draw_integer(const RandomSource& random, std::int64_t low, std::int64_t high) {
    const std::uint64_t range =
        static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
    // The full 64-bit span wraps the range to 0, and a raw draw covers it.
    if (range == 0) return static_cast<std::int64_t>(random());
    unsigned __int128 product = static_cast<unsigned __int128>(random()) * range;
    auto fraction = static_cast<std::uint64_t>(product);
    if (fraction < range) {
        const std::uint64_t threshold = (0 - range) % range;
        while (fraction < threshold) {
            product = static_cast<unsigned __int128>(random()) * range;
            fraction = static_cast<std::uint64_t>(product);
        }
    }
    const auto offset = static_cast<std::uint64_t>(product >> 64);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + offset);
}

std::uint64_t saturating_to_u64(double value) {
    // NaN and anything not above zero give 0, and values at or past 2^64 give the maximum.
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 0x1.0p64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::int64_t saturating_to_i64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 0x1.0p63) return std::numeric_limits<std::int64_t>::max();
    if (value < -0x1.0p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace vezezavor::behavior
