/*
 * Covers the Value model itself: tags and type names, the 16-byte size, strings read back after
 * copies and moves, and value copies of the record kinds. It also checks the conversions
 * to_integer, to_float and is_truthy, plus Unicode upper-casing through to_upper. Each conversion
 * test is a table of values and expected results, printed through debug_text on failure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "value_test_util.hpp"
#include "vezezavor/value/text.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor {
namespace {

using value_testing::array_of;
using value_testing::coord;
using value_testing::kInf;
using value_testing::kMax;
using value_testing::kMin;
using value_testing::kNaN;

TEST(ValueModel, TagsAndTypeNamesInOrder) {
    const std::pair<Value, std::string_view> cases[] = {
        {Value("x"), "STRING"},    {Value(1), "INTEGER"},
        {Value(1.5), "FLOAT"},     {Value(Range{{1}, {2}}), "RANGE"},
        {array_of({}), "ARRAY"},   {Value(Mutation{}), "MUTATION"},
        {coord({}), "COORDINATE"}, {Value(Object()), "OBJECT"},
    };
    // Tags count from 0 in the listed order, STRING through OBJECT, so cases[i] must carry tag i.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(cases[i].first.tag()), i);
        EXPECT_EQ(cases[i].first.type_name(), cases[i].second);
    }
    EXPECT_EQ(sizeof(Value), 16u);
    // A default Value is the integer 0.
    EXPECT_TRUE(Value().is_integer());
    EXPECT_EQ(Value().as_integer(), 0);
}

TEST(ValueModel, StringsInlineAndOnHeapReadBack) {
    for (std::string text :
         std::vector<std::string>{"", "a", "12345678", "123456789", std::string(1000, 'z')}) {
        Value v(text);
        Value copy = v;
        Value moved = std::move(v);
        EXPECT_EQ(copy.as_string(), text);
        EXPECT_EQ(moved.as_string(), text);
    }
}

TEST(ValueModel, RecordCopiesAreIndependent) {
    Value a(Coordinate{{1, 2}});
    Value b = a;
    // Coordinate, Mutation and Range are held by value: writes through the copy's mut accessors
    // leave the original untouched.
    b.coordinate_mut().components[0] = 9;
    EXPECT_EQ(a.as_coordinate().components[0], 1);
    EXPECT_EQ(b.as_coordinate().components[0], 9);
    Value m(Mutation{{{1, 2}}, std::nullopt, false});
    Value n = m;
    n.mutation_mut().registered = true;
    n.mutation_mut().name = "wave";
    EXPECT_FALSE(m.as_mutation().registered);
    EXPECT_FALSE(m.as_mutation().name);
    Value r(Range{{1}, {2}});
    Value s = r;
    s.range_mut().start[0] = 5;
    EXPECT_EQ(r.as_range().start[0], 1);
}

TEST(ValueConversion, ToInteger) {
    // A string must be an optional single sign and decimal digits within int64, else 0, so one
    // past the maximum gives 0 rather than a clamp. Floats truncate toward zero and clamp to the
    // int64 limits, and NaN gives 0. Arrays give their element count, mutations their coordinate
    // count, coordinates their component count and the range 0.
    const std::pair<Value, std::int64_t> cases[] = {
        {Value("12"), 12},
        {Value("-7"), -7},
        {Value("+3"), 3},
        {Value("9223372036854775807"), kMax},
        {Value("-9223372036854775808"), kMin},
        {Value("9223372036854775808"), 0},
        {Value("3.9"), 0},
        {Value(" 12"), 0},
        {Value("12abc"), 0},
        {Value("+"), 0},
        {Value("-"), 0},
        {Value("+-1"), 0},
        {Value(""), 0},
        {Value("1e3"), 0},
        {Value(3.9), 3},
        {Value(-3.9), -3},
        {Value(kNaN), 0},
        {Value(1e300), kMax},
        {Value(-1e300), kMin},
        {Value(kInf), kMax},
        {Value(Range{{1, 2}, {3, 4}}), 0},
        {array_of({1, 2, 3}), 3},
        {Value(Mutation{{{1, 2}, {3, 4}}, {}, false}), 2},
        {coord({3, 4}), 2},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(value.to_integer(), expected) << value.debug_text();
    }
    Object o;
    o.set("a", 1);
    // An object with one member converts to 1.
    EXPECT_EQ(Value(o).to_integer(), 1);
}

TEST(ValueConversion, ToFloat) {
    // A string must be a whole decimal, with optional sign, fraction and exponent, or a spelling
    // of inf or infinity, else 0.0. Spaces, hex, a comma or a cut word are refused. Overflow goes
    // to infinity and underflow to 0, while 1e-310 survives. A coordinate gives its length, 5 for
    // (3, 4), but an array still gives its count.
    const std::pair<Value, double> cases[] = {
        {Value("1e3"), 1000.0},
        {Value("1."), 1.0},
        {Value(".5"), 0.5},
        {Value("-1.5E-2"), -0.015},
        {Value("+2"), 2.0},
        {Value("inf"), kInf},
        {Value("-Infinity"), -kInf},
        {Value("1e400"), kInf},
        {Value("-1e400"), -kInf},
        {Value("0.00000000001e-400"), 0.0},
        {Value("123456789e-400"), 0.0},
        {Value("1e-310"), 1e-310},
        {Value(" 5"), 0.0},
        {Value("5 "), 0.0},
        {Value("."), 0.0},
        {Value("e5"), 0.0},
        {Value("1e"), 0.0},
        {Value("0x10"), 0.0},
        {Value("1,5"), 0.0},
        {Value("infinit"), 0.0},
        {Value(7), 7.0},
        {Value(Range{{1}, {2}}), 0.0},
        {array_of({1, 2}), 2.0},
        {coord({3, 4}), 5.0},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(value.to_float(), expected) << value.debug_text();
    }
    EXPECT_TRUE(std::isnan(Value("NaN").to_float()));
    EXPECT_TRUE(std::isnan(Value("-nan").to_float()));
    // NaN spellings are read, but one with a payload in parentheses is refused by parse_float.
    EXPECT_FALSE(parse_float("nan(1)"));
    // No components: the magnitude is negative zero.
    double empty = coord({}).to_float();
    EXPECT_EQ(empty, 0.0);
    EXPECT_TRUE(std::signbit(empty));
}

TEST(ValueConversion, IsTruthy) {
    // False are the empty string, zero of either sign, an empty array, a mutation without
    // coordinates, an empty coordinate and an empty object. A non-empty string is true even when
    // it reads "0" or "FALSE". NaN and the default range are true.
    const std::pair<Value, bool> cases[] = {
        {Value(""), false},    {Value("0"), true},    {Value("FALSE"), true},
        {Value(0), false},     {Value(-1), true},     {Value(0.0), false},
        {Value(-0.0), false},  {Value(kNaN), true},   {Value(Range{}), true},
        {array_of({}), false}, {array_of({0}), true}, {Value(Mutation{}), false},
        {coord({}), false},    {coord({0}), true},    {Value(Object()), false},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(value.is_truthy(), expected) << value.debug_text();
    }
}

TEST(ValueConversion, UpperCaseIsFullUnicode) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"score", "SCORE"}, {"straße", "STRASSE"}, {"ǆemal", "ǄEMAL"},
        {"ﬁx", "FIX"},      {"éa1_", "ÉA1_"},      {"", ""},
    };
    // Upper-casing can change the length: ß and the ﬁ ligature each become two letters. Bytes
    // without a case, such as digits and underscore, pass through.
    for (const auto& [in, out] : cases) EXPECT_EQ(to_upper(in), out) << in;
}

}  // namespace
}  // namespace vezezavor
