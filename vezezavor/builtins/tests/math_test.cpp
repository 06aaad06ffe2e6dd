/*
 * Checks the math builtins by comparing the debug text of each result, which pins both its kind
 * and its value. The table test fixes the order and the parameter counts. The array tests show
 * that POP and DEQUEUE change the array shared by every Value that refers to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fake_context.hpp"
#include "vezezavor/builtins/math.hpp"

namespace vezezavor::builtins {
namespace {

using testing::call;
using testing::FakeContext;

// Each call gets its own context, so errors are dropped and a random sequence starts over; the RND
// test uses one context for that reason.
Value math(std::string_view name, std::vector<Value> args) {
    FakeContext context;
    return call(math::builtins(), name, std::move(args), context);
}

Value integer(std::int64_t n) {
    return Value(n);
}
const Value kNaN = Value(std::nan(""));
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct Case {
    const char* name;
    std::vector<Value> args;
    std::string expected;  // debug text: kind and value
};

// INT and FLOOR round down, FIX rounds toward zero, CEIL rounds up, and ROUND rounds halves away
// from zero. Strings are read as numbers, with unreadable text as 0. Results beyond the 64-bit
// range saturate at its limits, and NaN gives 0.
TEST(BuiltinMath, ResultKindsAndEdgeValues) {
    // ABS keeps its argument's kind and leaves the most negative Integer unchanged. MOD takes the
    // dividend's sign and gives Float NaN for a zero divisor even with Integers; the most negative
    // Integer MOD -1 gives 0. MIN and MAX skip NaN and compare Strings as text, so "10" is below
    // "9". CLAMP returns a Float even for an Integer argument. LERP does not limit t: t of 2
    // reaches 20. An empty Coordinate has magnitude -0.0.
    const std::vector<Case> cases = {
        {"INT", {Value(-2.5)}, "Integer(-3)"},
        {"FLOOR", {Value(-2.5)}, "Integer(-3)"},
        {"FIX", {Value(-2.5)}, "Integer(-2)"},
        {"CEIL", {Value(-2.5)}, "Integer(-2)"},
        {"ROUND", {Value(-2.5)}, "Integer(-3)"},
        {"ROUND", {Value(2.5)}, "Integer(3)"},
        {"ROUND", {Value(0.5)}, "Integer(1)"},
        {"INT", {Value("3.7")}, "Integer(3)"},
        {"INT", {Value("abc")}, "Integer(0)"},
        {"INT", {Value(1e300)}, "Integer(9223372036854775807)"},
        {"INT", {Value(-1e300)}, "Integer(-9223372036854775808)"},
        {"INT", {Value(9223372036854775808.0)}, "Integer(9223372036854775807)"},
        {"INT", {Value(-9223372036854775808.0)}, "Integer(-9223372036854775808)"},
        {"INT", {kNaN}, "Integer(0)"},
        {"CEIL", {Value(INFINITY)}, "Integer(9223372036854775807)"},
        {"SGN", {Value(0.0)}, "Integer(0)"},
        {"SGN", {Value(-0.0)}, "Integer(0)"},
        {"SGN", {kNaN}, "Integer(0)"},
        {"SGN", {Value(-0.001)}, "Integer(-1)"},
        {"SGN", {Value("7")}, "Integer(1)"},
        {"ABS", {integer(-5)}, "Integer(5)"},
        {"ABS", {Value(-5.0)}, "Float(5.0)"},
        {"ABS", {Value(-5.5)}, "Float(5.5)"},
        {"ABS", {Value("-3")}, "Float(3.0)"},
        {"ABS", {integer(kMin)}, "Integer(-9223372036854775808)"},
        {"ABS", {Value(-0.0)}, "Float(0.0)"},
        {"LOG", {Value(0.0)}, "Float(-inf)"},
        {"LOG", {Value(-1.0)}, "Float(NaN)"},
        {"SQR", {Value(-4.0)}, "Float(NaN)"},
        {"ASIN", {Value(2.0)}, "Float(NaN)"},
        {"SQR", {integer(9)}, "Float(3.0)"},
        {"ATN2", {Value(1.0), Value(0.0)}, "Float(1.5707963267948966)"},
        {"POW", {Value(0.0), Value(0.0)}, "Float(1.0)"},
        {"POW", {Value(-8.0), Value(0.5)}, "Float(NaN)"},
        {"MOD", {integer(-7), integer(3)}, "Integer(-1)"},
        {"MOD", {integer(7), integer(-3)}, "Integer(1)"},
        {"MOD", {Value(-7.0), Value(3.0)}, "Float(-1.0)"},
        {"MOD", {Value(7.5), Value(2.0)}, "Float(1.5)"},
        {"MOD", {Value(7.0), Value(0.0)}, "Float(NaN)"},
        {"MOD", {integer(7), integer(0)}, "Float(NaN)"},
        {"MOD", {integer(kMin), integer(-1)}, "Integer(0)"},
        {"MOD", {integer(7), kNaN}, "Float(NaN)"},
        {"MIN", {integer(3), Value(3.0)}, "Float(3.0)"},
        {"MIN", {integer(2), Value(3.5)}, "Integer(2)"},
        {"MAX", {kNaN, Value(1.0)}, "Float(1.0)"},
        {"MIN", {Value("10"), Value("9")}, "String(\"9\")"},
        {"MAX", {Value("10"), Value("9")}, "String(\"10\")"},
        {"CLAMP", {Value(5.0), Value(0.0), Value(10.0)}, "Float(5.0)"},
        {"CLAMP", {Value(-1.0), Value(0.0), Value(10.0)}, "Float(0.0)"},
        {"CLAMP", {integer(11), Value(0.0), Value(10.0)}, "Float(10.0)"},
        {"CLAMP", {kNaN, Value(0.0), Value(10.0)}, "Float(NaN)"},
        {"LERP", {Value(0.0), Value(10.0), Value(2.0)}, "Float(20.0)"},
        {"MAG", {Value(-3.0)}, "Float(3.0)"},
        {"MAG", {Value(Coordinate{{3.0, 4.0}})}, "Float(5.0)"},
        {"MAG", {Value(Coordinate{})}, "Float(-0.0)"},
        {"RANDOMIZE", {}, "Integer(0)"},
        {"LBOUND", {Value("x")}, "Integer(0)"},
        {"UBOUND", {Value(5.0)}, "Integer(-1)"},
        {"POP", {Value(5.0)}, "Integer(0)"},
        {"DEQUEUE", {Value("x")}, "Integer(0)"},
    };
    // The argument count is printed with the name to tell apart cases of the same builtin.
    for (const Case& c : cases) {
        EXPECT_EQ(math(c.name, c.args).debug_text(), c.expected) << c.name << " " << c.args.size();
    }
}

TEST(BuiltinMath, LerpOfCoordinatesPadsTheShorterWithZero) {
    // The first coordinate is padded to {1, 2, 0}; halfway to {3, 4, 5} gives 2, 3 and 2.5.
    const Value result =
        math("LERP", {Value(Coordinate{{1, 2}}), Value(Coordinate{{3, 4, 5}}), Value(0.5)});
    ASSERT_TRUE(result.is_coordinate());
    EXPECT_EQ(result.as_coordinate().components, (std::vector<double>{2, 3, 2.5}));
}

TEST(BuiltinMath, PopAndDequeueChangeTheSharedArray) {
    const ArrayRef array = ArrayRef::new_1d({Value(1), Value(2), Value(3)});
    // `alias` and `array` refer to the same storage, so changes through one show in the other.
    const Value alias(array);
    // UBOUND is the last index, one less than the length: 3 elements give 2.
    EXPECT_EQ(math("UBOUND", {alias}).as_integer(), 2);
    // POP takes the last element; DEQUEUE then takes the first, leaving only 2.
    EXPECT_EQ(math("POP", {alias}).debug_text(), "Integer(3)");
    EXPECT_EQ(math("UBOUND", {Value(array)}).as_integer(), 1);
    EXPECT_EQ(math("DEQUEUE", {alias}).debug_text(), "Integer(1)");
    EXPECT_EQ(array.len(), 1u);

    const ArrayRef empty = ArrayRef::new_1d({});
    // Popping an empty array yields Integer 0 and changes nothing.
    EXPECT_EQ(math("POP", {Value(empty)}).debug_text(), "Integer(0)");
    EXPECT_EQ(empty.len(), 0u);
    EXPECT_EQ(math("UBOUND", {Value(empty)}).as_integer(), -1);
}

TEST(BuiltinMath, UboundOfAMultiDimensionalArrayIsItsFirstSize) {
    auto array = ArrayRef::new_with_dimensions({4, 7}, Value(0));
    ASSERT_TRUE(array.has_value());
    // Only the first dimension counts: sizes 4 by 7 give 3.
    EXPECT_EQ(math("UBOUND", {Value(*array)}).as_integer(), 3);
}

TEST(BuiltinMath, RndDrawsFromTheContextAndRandomizeDoesNotReseed) {
    FakeContext context;
    context.randoms = {0.5, 0.75};
    // Both RND calls share one context, so they draw 0.5 then 0.75; RANDOMIZE in between does not
    // restart the sequence.
    EXPECT_EQ(call(math::builtins(), "RND", {}, context).debug_text(), "Float(0.5)");
    EXPECT_EQ(call(math::builtins(), "RANDOMIZE", {}, context).debug_text(), "Integer(0)");
    EXPECT_EQ(call(math::builtins(), "RND", {}, context).debug_text(), "Float(0.75)");
}

TEST(BuiltinMath, TableHasThirtyOneBuiltinsInOrderWithParameterCounts) {
    const auto table = math::builtins();
    // Indices 12, 23 and 26 spot-check the order; CLAMP takes three parameters and RND none.
    ASSERT_EQ(table.size(), 31u);
    EXPECT_EQ(table.front().name, "ABS");
    EXPECT_EQ(table[12].name, "ATN2");
    EXPECT_EQ(table[23].name, "CLAMP");
    EXPECT_EQ(table[23].param_count, 3u);
    EXPECT_EQ(table[26].name, "RND");
    EXPECT_EQ(table[26].param_count, 0u);
    EXPECT_EQ(table.back().name, "DEQUEUE");
    // saturating_integer returns an in-range value unchanged.
    EXPECT_EQ(math::saturating_integer(kMax), kMax);
}

}  // namespace
}  // namespace vezezavor::builtins
