/*
 * Shared limits for double and 64-bit integer tests, plus builders that wrap a vector of values as
 * a one-dimensional array value, or a vector of doubles as a coordinate value.
 */
#pragma once
// Shorthands the value tests build their cases from.

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "vezezavor/value/value.hpp"

namespace vezezavor::value_testing {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

inline Value array_of(std::vector<Value> items) {
    return Value(ArrayRef::new_1d(std::move(items)));
}

inline Value coord(std::vector<double> c) {
    return Value(Coordinate{std::move(c)});
}

}  // namespace vezezavor::value_testing
