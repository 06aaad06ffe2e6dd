/*
 * Implements the math builtins, most as plain Value functions wrapped by the adapters in the
 * kBuiltins table and some as bodies that take the CallContext directly. Numeric arguments are
 * widened with to_float, so results are Floats except where a function keeps Integers (ABS, MOD)
 * or rounds to an Integer through saturating_integer. UBOUND, POP and DEQUEUE act on the ArrayRef
 * passed in, so POP and DEQUEUE change the caller's array.
 */
#include "vezezavor/builtins/math.hpp"

#include <cmath>
#include <limits>
#include "adapters.hpp"

namespace vezezavor::builtins::math {

namespace {

// 2^63 is exactly representable as a double, unlike INT64_MAX, so comparing with >= catches every
// double whose cast would overflow.
constexpr double kTwoTo63 = 9223372036854775808.0;

using Unary = double (*)(double);

// Wraps a double function as a builtin body; the argument goes through to_float and the result is
// always a Float, even for integer input such as SQR(4).
template <Unary F>
Value float_fn(CallContext&, std::span<Value> args) {
    return Value(F(args[0].to_float()));
}

// The std functions are overloaded, so each gets a single-signature wrapper that can be used as a
// template argument.
double sqrt_(double x) {
    return std::sqrt(x);
}
double sin_(double x) {
    return std::sin(x);
}
double cos_(double x) {
    return std::cos(x);
}
double tan_(double x) {
    return std::tan(x);
}
double atan_(double x) {
    return std::atan(x);
}
double asin_(double x) {
    return std::asin(x);
}
double acos_(double x) {
    return std::acos(x);
}
double exp_(double x) {
    return std::exp(x);
}
double log_(double x) {
    return std::log(x);
}
double log10_(double x) {
    return std::log10(x);
}

using adapters::binary;
using adapters::ternary;
using adapters::unary;

// Y comes first, in the same order as std::atan2.
Value atn2_body(CallContext&, std::span<Value> args) {
    return Value(std::atan2(args[0].to_float(), args[1].to_float()));
}

Value pow_body(CallContext&, std::span<Value> args) {
    return Value(std::pow(args[0].to_float(), args[1].to_float()));
}

Value min_body(CallContext&, std::span<Value> args) {
    // MIN and MAX return one of the arguments itself, moved out of the argument span, so the
    // winner keeps its type; a tie goes to the second argument, as in min_ and max_ below.
    return args[0].to_float() < args[1].to_float() ? std::move(args[0]) : std::move(args[1]);
}

Value max_body(CallContext&, std::span<Value> args) {
    return args[0].to_float() > args[1].to_float() ? std::move(args[0]) : std::move(args[1]);
}

// RANDOMIZE does nothing and returns 0; no generator is reseeded here.
Value randomize_body(CallContext&, std::span<Value>) {
    return Value(0);
}

// Draws from the calling context's generator through CallContext::next_random.
Value rnd_body(CallContext& context, std::span<Value>) {
    return Value(context.next_random());
}

// LBOUND is 0 for any argument, the lowest index of the range whose top UBOUND reports.
Value lbound_body(CallContext&, std::span<Value>) {
    return Value(0);
}

constexpr BuiltinSpec kBuiltins[] = {
    {"ABS", {"N"}, 1, unary<abs_>},
    {"SGN", {"N"}, 1, unary<sgn>},
    {"INT", {"N"}, 1, unary<int_>},
    {"FIX", {"N"}, 1, unary<fix>},
    {"FLOOR", {"N"}, 1, unary<floor_>},
    {"CEIL", {"N"}, 1, unary<ceil_>},
    {"ROUND", {"N"}, 1, unary<round_>},
    {"SQR", {"N"}, 1, float_fn<sqrt_>},
    {"SIN", {"N"}, 1, float_fn<sin_>},
    {"COS", {"N"}, 1, float_fn<cos_>},
    {"TAN", {"N"}, 1, float_fn<tan_>},
    {"ATN", {"N"}, 1, float_fn<atan_>},
    {"ATN2", {"Y", "X"}, 2, atn2_body},
    {"ASIN", {"N"}, 1, float_fn<asin_>},
    {"ACOS", {"N"}, 1, float_fn<acos_>},
    {"EXP", {"N"}, 1, float_fn<exp_>},
    {"LOG", {"N"}, 1, float_fn<log_>},
    {"LOG10", {"N"}, 1, float_fn<log10_>},
    {"POW", {"BASE", "EXP"}, 2, pow_body},
    {"MIN", {"A", "B"}, 2, min_body},
    {"MAX", {"A", "B"}, 2, max_body},
    {"MOD", {"A", "B"}, 2, binary<mod>},
    {"MAG", {"VALUE"}, 1, unary<mag>},
    {"CLAMP", {"VALUE", "MIN", "MAX"}, 3, ternary<clamp>},
    {"LERP", {"A", "B", "T"}, 3, ternary<lerp>},
    {"RANDOMIZE", {}, 0, randomize_body},
    {"RND", {}, 0, rnd_body},
    {"LBOUND", {"ARR"}, 1, lbound_body},
    {"UBOUND", {"ARR"}, 1, unary<ubound>},
    {"POP", {"ARR"}, 1, unary<pop>},
    {"DEQUEUE", {"ARR"}, 1, unary<dequeue>},
};

}  // namespace

// Example: 1e19 saturates to INT64_MAX and -9.3e18 to INT64_MIN; -2^63 itself takes the second
// branch, which gives the same value the cast would.
std::int64_t saturating_integer(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

Value abs_(const Value& n) {
    if (n.is_integer()) {
        // The most negative integer has no positive counterpart; it comes
        // back unchanged rather than overflowing.
        const std::uint64_t bits = static_cast<std::uint64_t>(n.as_integer());
        // Two's-complement negation on the unsigned bits: for INT64_MIN, ~bits + 1 equals bits, so
        // the cast gives INT64_MIN back.
        const std::uint64_t magnitude = n.as_integer() < 0 ? ~bits + 1 : bits;
        return Value(static_cast<std::int64_t>(magnitude));
    }
    if (n.is_float()) return Value(std::fabs(n.as_float()));
    // Non-numeric values go through to_float and come back as Floats.
    return Value(std::fabs(n.to_float()));
}

// Always an Integer -1, 0 or 1; NaN fails both tests and gives 0.
Value sgn(const Value& n) {
    const double x = n.to_float();
    if (x < 0) return Value(-1);
    if (x > 0) return Value(1);
    return Value(0);
}

// INT floors, so INT(-2.5) is -3, while FIX truncates, so FIX(-2.5) is -2; FLOOR is the same as
// INT.
Value int_(const Value& n) {
    return Value(saturating_integer(std::floor(n.to_float())));
}
Value fix(const Value& n) {
    return Value(saturating_integer(std::trunc(n.to_float())));
}
Value floor_(const Value& n) {
    return int_(n);
}
Value ceil_(const Value& n) {
    return Value(saturating_integer(std::ceil(n.to_float())));
}
Value round_(const Value& n) {
    // std::round moves halves away from zero: ROUND(2.5) is 3 and ROUND(-2.5) is -3.
    return Value(saturating_integer(std::round(n.to_float())));
}

Value min_(const Value& a, const Value& b) {
    return a.to_float() < b.to_float() ? a : b;
}
Value max_(const Value& a, const Value& b) {
    return a.to_float() > b.to_float() ? a : b;
}

Value mod(const Value& a, const Value& b) {
    // Integer operands with a non-zero divisor keep Integer arithmetic and the C++ remainder sign,
    // so MOD(-7, 3) is -1; every other case falls to fmod, where a zero divisor gives NaN.
    if (a.is_integer() && b.is_integer() && b.as_integer() != 0) {
        // INT64_MIN % -1 overflows in C++; its mathematical remainder is 0.
        if (b.as_integer() == -1) return Value(0);
        return Value(a.as_integer() % b.as_integer());
    }
    const double d = b.to_float();
    if (d == 0) return Value(std::numeric_limits<double>::quiet_NaN());
    return Value(std::fmod(a.to_float(), d));
}

Value mag(const Value& v) {
    if (v.is_coordinate()) {
        double sum = -0.0;
        for (double c : v.as_coordinate().components) sum += c * c;
        // Square root of the sum of squares, so MAG of (3, 4) is 5.
        return Value(std::sqrt(sum));
    }
    // A non-coordinate gives its absolute value as a Float.
    return Value(std::fabs(v.to_float()));
}

Value clamp(const Value& v, const Value& lo, const Value& hi) {
    const double x = v.to_float();
    const double low = lo.to_float();
    const double high = hi.to_float();
    // The result is always a Float; when lo is above hi, the low test runs first, so CLAMP(5, 10,
    // 0) gives 10.
    if (x < low) return Value(low);
    if (x > high) return Value(high);
    return Value(x);
}

Value lerp(const Value& a, const Value& b, const Value& t) {
    const double f = t.to_float();
    if (a.is_coordinate() && b.is_coordinate()) {
        const auto& ca = a.as_coordinate().components;
        const auto& cb = b.as_coordinate().components;
        Coordinate out;
        // Coordinates of different lengths are padded with 0: LERP((0,0), (10), 0.5) gives (5, 0).
        out.components.resize(std::max(ca.size(), cb.size()));
        for (std::size_t i = 0; i < out.components.size(); ++i) {
            const double ai = i < ca.size() ? ca[i] : 0.0;
            const double bi = i < cb.size() ? cb[i] : 0.0;
            out.components[i] = (bi - ai) * f + ai;
        }
        return Value(std::move(out));
    }
    // Any other mix, including one coordinate with one number, is interpolated on the to_float
    // values.
    const double fa = a.to_float();
    return Value(f * (b.to_float() - fa) + fa);
}

Value ubound(const Value& arr) {
    // A non-array gives -1, and so does an array with no dimensions; otherwise the last index of
    // the first dimension, so 10 elements give 9.
    if (!arr.is_array()) return Value(-1);
    std::int64_t result = -1;
    // Reads inside the array's read callback and copies only the one number out.
    arr.as_array().read([&](const Array& array) {
        if (!array.dimensions.empty()) {
            result = static_cast<std::int64_t>(array.dimensions.front()) - 1;
        }
    });
    return Value(result);
}

Value pop(const Value& arr) {
    // Takes an element out of the array through pop (DEQUEUE below uses shift); a non-array, or no
    // element returned, gives Integer 0.
    if (!arr.is_array()) return Value(0);
    auto element = arr.as_array().pop();
    return element ? std::move(*element) : Value(0);
}

Value dequeue(const Value& arr) {
    if (!arr.is_array()) return Value(0);
    auto element = arr.as_array().shift();
    return element ? std::move(*element) : Value(0);
}

// Exposes the static table, whose rows are registered in the order shown.
std::span<const BuiltinSpec> builtins() {
    return kBuiltins;
}

}  // namespace vezezavor::builtins::math
