/*
 * Checks Value arithmetic with tables of operand pairs whose results are compared by debug text.
 * The tables cover wrapping integer overflow, mixed int/float promotion, string concatenation and
 * repetition, coordinate and mutation arithmetic, and the fallback of other types to their float
 * conversions. Separate tests cover the string size limit, capped versus refused repetition,
 * division by zero, negation and the overloaded operators.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/testing/thread_sanitizer.hpp"
#include "value_test_util.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor {
namespace {

using value_testing::array_of;
using value_testing::coord;
using value_testing::kMax;
using value_testing::kMin;
using value_testing::kNaN;

// The result's debug text shows both its variant and its payload.
struct Case {
    Value left;
    Value right;
    std::string expected;
};

// Runs each case through op and reports both operands' debug text on a mismatch.
void expect_cases(Value (*op)(const Value&, const Value&), const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(op(c.left, c.right).debug_text(), c.expected)
            << c.left.debug_text() << " , " << c.right.debug_text();
    }
}

TEST(ValueArithmetic, Add) {
    // A mutation with one coordinate, so its numeric conversion is 1.
    Mutation named{{{1, 2}}, "wave", true};
    // Notable rows: kMax + 1 wraps to the minimum, and an array of two plus 1 uses its count,
    // giving 3.0. (3, 4) + 1 uses the coordinate's length 5, and "5" + 2 concatenates. Coordinates
    // of different lengths keep the longer one's extra component, and a range converts to 0.
    const std::vector<Case> cases_add = {
        {kMax, 1, "Integer(-9223372036854775808)"},
        {7, 0.5, "Float(7.5)"},
        {0.5, 7, "Float(7.5)"},
        {0.1, 0.2, "Float(0.30000000000000004)"},
        {"A", 1, "String(\"A1\")"},
        {"A", "B", "String(\"AB\")"},
        {"long text ", "and more", "String(\"long text and more\")"},
        {1, "A", "String(\"1A\")"},
        {2.5, "x", "String(\"2.5x\")"},
        {"A", array_of({1, 2}), "String(\"A[1, 2]\")"},
        {array_of({1, 2}), 1, "Float(3.0)"},
        {coord({1, 2}), coord({10, 20, 30}),
         "Coordinate(Coordinate { components: [11.0, 22.0, 30.0] })"},
        {coord({3, 4}), 1, "Float(6.0)"},
        {coord({3, 4}), "!", "String(\"(3, 4)!\")"},
        {Value(named), Value(Mutation{{{3, 4}}, std::nullopt, false}),
         "Mutation(Mutation { coords: [Coord2D { x: 1, y: 2 }, Coord2D { x: 3, y: 4 }], "
         "name: Some(\"wave\"), registered: true })"},
        {Value(named), 1, "Float(2.0)"},
        {"5", 2, "String(\"52\")"},
        {Value(Range{{1}, {2}}), 1, "Float(1.0)"},
    };
    expect_cases(add, cases_add);
}

TEST(ValueArithmetic, Sub) {
    // Subtraction never concatenates: "5" - 2 is 3.0, "a" - "b" is 0 - 0, and (3, 4) - 1 is its
    // length 5 minus 1.
    const std::vector<Case> cases_sub = {
        {kMin, 1, "Integer(9223372036854775807)"},
        {5, 7, "Integer(-2)"},
        {5, 0.5, "Float(4.5)"},
        {"5", 2, "Float(3.0)"},
        {"a", "b", "Float(0.0)"},
        {coord({1, 2}), coord({10, 20, 30}),
         "Coordinate(Coordinate { components: [-9.0, -18.0, -30.0] })"},
        {coord({3, 4}), 1, "Float(4.0)"},
    };
    expect_cases(sub, cases_sub);
}

TEST(ValueArithmetic, Mul) {
    // kMax * 2 wraps to -2, and float counts truncate, so 2.9 repeats twice. Negative, NaN or zero
    // counts give an empty string, while a non-numeric string times "2" and a string times a
    // coordinate become float products.
    const std::vector<Case> cases_mul = {
        {kMax, 2, "Integer(-2)"},
        {2, 3, "Integer(6)"},
        {2, 0.5, "Float(1.0)"},
        {0.5, 2, "Float(1.0)"},
        {"ab", 3, "String(\"ababab\")"},
        {3, "ab", "String(\"ababab\")"},
        {"ab", 2.9, "String(\"abab\")"},
        {2.9, "ab", "String(\"abab\")"},
        {"ab", -1, "String(\"\")"},
        {"ab", -1.5, "String(\"\")"},
        {"ab", kNaN, "String(\"\")"},
        {"ab", 0, "String(\"\")"},
        {"ab", "2", "Float(0.0)"},
        {"3", "4", "Float(12.0)"},
        {coord({3, 4}), 2, "Coordinate(Coordinate { components: [6.0, 8.0] })"},
        {2, coord({3, 4}), "Coordinate(Coordinate { components: [6.0, 8.0] })"},
        {0.5, coord({3, 4}), "Coordinate(Coordinate { components: [1.5, 2.0] })"},
        {"2", coord({3, 4}), "Float(10.0)"},
        {coord({3, 4}), coord({3, 4}), "Float(25.0)"},
        {array_of({1, 2}), 3, "Float(6.0)"},
    };
    expect_cases(mul, cases_mul);
}

// Doubling a string forty times would ask for a terabyte.
TEST(ValueArithmetic, ConcatenationPastTheStringLimitThrowsSizeLimitError) {
    VZ_SKIP_HEAVY_UNDER_THREAD_SANITIZER();
    // kMaxStringBytes / 4 repeats of two bytes make half the limit, so two halves fill it exactly
    // and one more byte goes over it.
    const Value half = mul("ab", static_cast<std::int64_t>(kMaxStringBytes / 4));
    EXPECT_EQ(add(half, half).as_string().size(), kMaxStringBytes);
    const Value full = add(half, half);
    try {
        (void)add(full, "x");
        ADD_FAILURE() << "no error";
    } catch (const SizeLimitError& error) {
        EXPECT_EQ(error.what(), kStringLimitMessage);
    }
    // Appending an integer goes through its display text and hits the same limit.
    EXPECT_THROW((void)add(full, 1), SizeLimitError);
}

TEST(ValueArithmetic, HugeRepetitionIsCappedNotExhaustingMemory) {
    // checked_mul refuses rather than truncating; a float count of 1e300 clamps to the maximum
    // count and is refused too.
    auto refused = checked_mul("ab", kMax);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kStringTooLongMessage);
    EXPECT_FALSE(checked_mul(1e300, "x"));
    auto fine = checked_mul("ab", 3);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->as_string(), "ababab");
    // The total form keeps to whole repeats within the limit.
    Value capped = mul("abc", kMax);
    EXPECT_LE(capped.as_string().size(), kMaxStringBytes);
    EXPECT_EQ(capped.as_string().size() % 3, 0u);
    EXPECT_EQ(capped.as_string().substr(0, 6), "abcabc");
}

TEST(ValueArithmetic, Div) {
    const std::vector<Case> cases_div = {
        {6, 3, "Float(2.0)"},
        {1, 4, "Float(0.25)"},
        {"9", "3", "Float(3.0)"},
        {kMax, 1, "Float(9.223372036854776e18)"},
    };
    expect_cases(div, cases_div);
    // Each of these divisors converts to 0.0, the string because it does not parse.
    for (Value zero : {Value(0), Value(0.0), Value(-0.0), Value("abc")}) {
        EXPECT_TRUE(std::isnan(div(1, zero).as_float())) << zero.debug_text();
    }
    // Display text drops the ".0" that the debug text shows.
    EXPECT_EQ(div(6, 3).display_text(), "2");
}

TEST(ValueArithmetic, Neg) {
    // kMin negates to itself by wrapping, and 0.0 becomes -0.0.
    const std::pair<Value, std::string> cases[] = {
        {kMin, "Integer(-9223372036854775808)"},
        {5, "Integer(-5)"},
        {0.0, "Float(-0.0)"},
        {-2.5, "Float(2.5)"},
        {coord({1, -2}), "Coordinate(Coordinate { components: [-1.0, 2.0] })"},
        {"3", "Float(-3.0)"},
        {array_of({1}), "Float(-1.0)"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(neg(value).debug_text(), expected);
}

TEST(ValueArithmetic, OperatorsMatchTheNamedOperations) {
    // The overloaded operators give the same results as the named operations: integer results for
    // integer operands and a float quotient.
    Value a = 2, b = 3;
    EXPECT_EQ((a + b).as_integer(), 5);
    EXPECT_EQ((a - b).as_integer(), -1);
    EXPECT_EQ((a * b).as_integer(), 6);
    EXPECT_EQ((b / a).as_float(), 1.5);
    EXPECT_EQ((-a).as_integer(), -2);
}

}  // namespace
}  // namespace vezezavor
