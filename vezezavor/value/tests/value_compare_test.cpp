/*
 * Checks the loose equality eq and the three-way partial_cmp over every kind of value. Each case
 * is a pair of values with the answer expected, and a failure prints both sides through
 * debug_text. The tables show three things: a string meeting another kind by its numeric reading,
 * containers and records compared member by member, and NaN anywhere making a comparison fail.
 */
#include <gtest/gtest.h>

#include <limits>

#include "value_test_util.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor {
namespace {

using value_testing::array_of;
using value_testing::coord;
using value_testing::kNaN;

// Members go in through set, so their keys are upper-cased like any other member, and a repeated
// key overwrites the earlier one.
Value object_of(std::initializer_list<std::pair<const char*, Value>> members) {
    Object o;
    for (const auto& [k, v] : members) o.set(k, v);
    return Value(o);
}

// One equality case: eq(left, right) must answer equal.
struct Case {
    Value left;
    Value right;
    bool equal;
};

TEST(ValueCompare, Equality) {
    // A string equals a number when it reads as that number ("01" and 1, "1.0" and 1). Two strings
    // still compare as text, so "1" and "1.0" differ. A string also takes the other side's number
    // against a container or coordinate: "2" equals a two-element array and "5" equals the
    // coordinate (3, 4). An integer against a range or coordinate is unequal.
    const Case cases[] = {
        {"abc", "abc", true},
        {"abc", "ABC", false},
        {"1", "1.0", false},
        {"1", 1, true},
        {1, "1", true},
        {"1.0", 1, true},
        {"01", 1, true},
        {"1", 1.0, true},
        {"abc", 0, false},
        {"", 0, false},
        {"2", array_of({1, 2}), true},
        {"0", Value(Range{{1}, {2}}), true},
        {"5", coord({3, 4}), true},
        {1, 1, true},
        {1, 2, false},
        {1, 1.0, true},
        {0.0, -0.0, true},
        {kNaN, kNaN, false},
        {Value(Range{{1, 2}, {3, 4}}), Value(Range{{1, 2}, {3, 4}}), true},
        {Value(Range{{1, 2}, {3, 4}}), Value(Range{{1, 2}, {3, 5}}), false},
        {Value(Range{{0}, {0}}), 0, false},
        {array_of({1, "a"}), array_of({1.0, "a"}), true},
        {array_of({1, 2}), array_of({1}), false},
        {array_of({kNaN}), array_of({kNaN}), false},
        {Value(Mutation{{{1, 2}}, std::nullopt, false}),
         Value(Mutation{{{1, 2}}, std::nullopt, false}), true},
        {Value(Mutation{{{1, 2}}, "a", false}), Value(Mutation{{{1, 2}}, std::nullopt, false}),
         false},
        {Value(Mutation{{{1, 2}}, std::nullopt, true}),
         Value(Mutation{{{1, 2}}, std::nullopt, false}), false},
        {coord({1, 2}), coord({1, 2}), true},
        {coord({1, 2}), coord({1, 2, 0}), false},
        {coord({kNaN}), coord({kNaN}), false},
        {coord({1}), 1, false},
        {object_of({{"a", 1}, {"b", "x"}}), object_of({{"B", "x"}, {"A", 1.0}}), true},
        {object_of({{"a", 1}}), object_of({{"a", 1}, {"b", 2}}), false},
        {object_of({{"a", 1}}), object_of({{"b", 1}}), false},
        {object_of({}), array_of({}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eq(c.left, c.right), c.equal)
            << c.left.debug_text() << " == " << c.right.debug_text();
    }
}

// Both arrays hold four zeros, one flat and one 2 by 2, and still differ: eq compares the
// dimensions as well as the elements.
TEST(ValueCompare, ArraysCompareShapeToo) {
    auto flat = ArrayRef::new_1d({0, 0, 0, 0});
    auto square = ArrayRef::new_with_dimensions({2, 2}, 0);
    ASSERT_TRUE(square);
    EXPECT_FALSE(eq(Value(flat), Value(*square)));
}

// The answer does not come from identity alone: a NaN element makes a container unequal to the
// very same container, just as NaN is unequal to NaN.
TEST(ValueCompare, ContainerEqualsItselfUnlessItHoldsNaN) {
    Value plain = array_of({1, 2});
    EXPECT_TRUE(eq(plain, plain));
    Value with_nan = array_of({1, kNaN});
    EXPECT_FALSE(eq(with_nan, with_nan));
    Value obj = object_of({{"x", kNaN}});
    EXPECT_FALSE(eq(obj, obj));
}

// Strings order byte by byte, so "B" comes before "a" and a prefix comes before its extension.
// Integers compare exactly at the int64 maximum, where both values would round to the same double.
// NaN on either side gives unordered. A non-numeric string is equivalent to 0 here, although eq
// reports "abc" and 0 unequal. An array counts as its length 3 and the coordinate as its magnitude
// 5.
TEST(ValueCompare, Ordering) {
    using O = std::partial_ordering;
    const std::tuple<Value, Value, O> cases[] = {
        {"B", "a", O::less},
        {"ab", "abc", O::less},
        {"b", "abc", O::greater},
        {"x", "x", O::equivalent},
        {"\xc3\xa9", "z", O::greater},
        {1, 2, O::less},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() - 1,
         O::greater},
        {2.5, 1, O::greater},
        {kNaN, 1, O::unordered},
        {1, kNaN, O::unordered},
        {kNaN, kNaN, O::unordered},
        {"abc", 0, O::equivalent},
        {"10", 9, O::greater},
        {array_of({1, 2, 3}), 2, O::greater},
        {coord({3, 4}), 5, O::equivalent},
        {Value(Range{{5}, {5}}), -1, O::greater},
    };
    for (const auto& [l, r, expected] : cases) {
        EXPECT_EQ(partial_cmp(l, r), expected) << l.debug_text() << " <=> " << r.debug_text();
    }
}

}  // namespace
}  // namespace vezezavor
