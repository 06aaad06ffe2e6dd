#pragma once
// The math builtins: numbers, rounding, trigonometry, MIN/MAX/MOD, vectors,
// the random generator and array bounds.

#include <cstdint>
#include <span>

#include "vezezavor/builtins/builtin.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::builtins::math {

// Float to Integer as INT, FIX, FLOOR, CEIL and ROUND use it after rounding:
// NaN gives 0, values beyond the signed 64-bit range saturate.
std::int64_t saturating_integer(double value) noexcept;

Value abs_(const Value& n);
Value sgn(const Value& n);
Value int_(const Value& n);
Value fix(const Value& n);
Value floor_(const Value& n);
Value ceil_(const Value& n);
Value round_(const Value& n);
Value min_(const Value& a, const Value& b);
Value max_(const Value& a, const Value& b);
Value mod(const Value& a, const Value& b);
Value mag(const Value& v);
Value clamp(const Value& v, const Value& lo, const Value& hi);
Value lerp(const Value& a, const Value& b, const Value& t);
Value ubound(const Value& arr);
Value pop(const Value& arr);
Value dequeue(const Value& arr);

// The 31 math builtins in registration order.
std::span<const BuiltinSpec> builtins();

}  // namespace vezezavor::builtins::math
