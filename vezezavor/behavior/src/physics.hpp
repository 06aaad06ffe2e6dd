#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace vezezavor::behavior {

// Limits a velocity component to a cap's magnitude. A NaN cap limits
// nothing, a negative one limits to its magnitude, and a NaN component
// stays NaN.
inline double limit_magnitude(double value, const std::optional<double>& cap) {
    if (!cap || std::isnan(*cap) || std::isnan(value)) return value;
    const double m = std::fabs(*cap);
    return std::min(m, std::max(-m, value));
}

}  // namespace vezezavor::behavior
