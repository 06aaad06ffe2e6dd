/*
 * Pins the exact text of values in two forms: display_text, the plain form, and debug_text, which
 * names each variant and field. Display writes floats as full decimals without exponents. The
 * debug form keeps a trailing .0 and uses exponents for large and small magnitudes. Arrays of one
 * or two dimensions print as nested brackets bounded by their shape, while other dimension counts
 * print the debug form of their elements.
 */
#include <gtest/gtest.h>

#include <limits>

#include "value_test_util.hpp"
#include "vezezavor/value/text.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor {
namespace {

using value_testing::array_of;
using value_testing::coord;
using value_testing::kInf;
using value_testing::kNaN;

TEST(ValueDisplay, FloatText) {
    // Display uses the shortest digits that read back to the same double, written in full. 0.1 +
    // 0.2 shows its rounding error, 2^53 + 1 shows the double it rounds to, and the largest double
    // prints 17 digits and 292 zeros.
    const std::pair<double, std::string> cases[] = {
        {2.0, "2"},
        {0.5, "0.5"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {1e23, "100000000000000000000000"},
        {-1.5e-10, "-0.00000000015"},
        {9007199254740993.0, "9007199254740992"},
        {123456789.125, "123456789.125"},
        {-0.0, "-0"},
        {0.0, "0"},
        {kNaN, "NaN"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Value(value).display_text(), text);
    // The smallest subnormal needs no exponent either.
    std::string tiny = format_float(5e-324);
    EXPECT_EQ(tiny.substr(0, 4), "0.00");
    EXPECT_EQ(tiny.back(), '5');
    EXPECT_EQ(tiny.find('e'), std::string::npos);
}

TEST(ValueDisplay, FloatDebugText) {
    // In these cases whole numbers end in .0 up to 9.5e15, while 1e16 and above and 1.5e-5 and
    // below take the exponent form; 0.0001 still prints plainly.
    const std::pair<double, std::string_view> cases[] = {
        {2.0, "Float(2.0)"},
        {2.5, "Float(2.5)"},
        {-0.0, "Float(-0.0)"},
        {1e15, "Float(1000000000000000.0)"},
        {9.5e15, "Float(9500000000000000.0)"},
        {123.456, "Float(123.456)"},
        {1e23, "Float(1e23)"},
        {1e16, "Float(1e16)"},
        {-1.5e17, "Float(-1.5e17)"},
        {1.5e-5, "Float(1.5e-5)"},
        {0.0001, "Float(0.0001)"},
        {1e-300, "Float(1e-300)"},
        {kNaN, "Float(NaN)"},
        {-kInf, "Float(-inf)"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Value(value).debug_text(), text);
}

TEST(ValueDisplay, EveryVariant) {
    Object person;
    person.set("name", "Bob");
    Object one;
    one.set("lives", 3);
    // A range prints with no spaces, and a mutation prints only its coordinates, not its name or
    // flag. Coordinate components use the display form, yet -0.0 inside a coordinate shows as 0
    // while a bare -0.0 shows "-0". Object keys print upper-cased.
    const std::pair<Value, std::string_view> cases[] = {
        {Value("abc"), "abc"},
        {Value(-42), "-42"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(Range{{1, 2}, {3, 4}}), "(1,2)-(3,4)"},
        {Value(Range{{}, {}}), "()-()"},
        {array_of({1, 2, "abc"}), "[1, 2, abc]"},
        {array_of({}), "[]"},
        {array_of({array_of({1}), 2.5}), "[[1], 2.5]"},
        {Value(Mutation{{{10, 20}, {30, 40}}, "m", true}), "Mutation[(10,20), (30,40)]"},
        {Value(Mutation{}), "Mutation[]"},
        {coord({1, 2.5}), "(1, 2.5)"},
        {coord({1e10, 0.5}), "(10000000000, 0.5)"},
        {coord({-0.0}), "(0)"},
        {coord({9999999999.0, -3}), "(9999999999, -3)"},
        {coord({kNaN, kInf}), "(NaN, inf)"},
        {coord({}), "()"},
        {Value(Object()), "{}"},
        {Value(person), "{NAME: Bob}"},
        {Value(one), "{LIVES: 3}"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(value.display_text(), text);
}

TEST(ValueDisplay, TwoDimensionalArrays) {
    struct Case {
        std::vector<std::size_t> sizes;
        std::string text;
    };
    // A two-dimensional array prints one bracket per row: sizes {3, 0} give three empty rows,
    // while {0, 3} has no rows and prints [].
    const Case cases[] = {
        {{2, 2}, "[[0, 0], [0, 0]]"},
        {{0, 3}, "[]"},
        {{3, 0}, "[[], [], []]"},
        {{1, 3}, "[[0, 0, 0]]"},
    };
    for (const auto& c : cases) {
        auto a = ArrayRef::new_with_dimensions(c.sizes, 0);
        ASSERT_TRUE(a);
        EXPECT_EQ(Value(*a).display_text(), c.text);
    }
    auto row = ArrayRef::new_with_dimensions({1, 2}, 0);
    ASSERT_TRUE(row);
    row->set({0, 0}, "a");
    row->set({0, 1}, "b");
    EXPECT_EQ(Value(*row).display_text(), "[[a, b]]");
}

TEST(ValueDisplay, ShortTwoDimensionalArrayStopsAtItsElements) {
    // Rows are cut from the elements by the shape's row length, and printing stops when elements
    // run out. After one pop the second row holds a single 7. After three shifts empty the array,
    // the shape still gives two empty rows.
    auto grid = ArrayRef::new_with_dimensions({2, 2}, 7);
    ASSERT_TRUE(grid);
    grid->pop();
    EXPECT_EQ(Value(*grid).display_text(), "[[7, 7], [7]]");
    grid->shift();
    grid->shift();
    grid->shift();
    EXPECT_EQ(Value(*grid).display_text(), "[[], []]");
    // Pushed elements beyond the shape are not shown.
    grid->push(1);
    grid->push(2);
    grid->push(3);
    grid->push(4);
    grid->push(5);
    EXPECT_EQ(Value(*grid).display_text(), "[[1, 2], [3, 4]]");
}

TEST(ValueDisplay, OtherDimensionCountsUseTheDebugForm) {
    // Three dimensions and zero dimensions print as Array with the sizes, followed by the debug
    // text of every element, nested arrays included.
    auto cube = ArrayRef::new_with_dimensions({2, 2, 2}, 0);
    ASSERT_TRUE(cube);
    EXPECT_EQ(Value(*cube).display_text(),
              "Array[2, 2, 2][Integer(0), Integer(0), Integer(0), Integer(0), Integer(0), "
              "Integer(0), Integer(0), Integer(0)]");
    auto scalar = ArrayRef::new_with_dimensions({}, "x");
    ASSERT_TRUE(scalar);
    EXPECT_EQ(Value(*scalar).display_text(), "Array[][String(\"x\")]");
    auto nested = ArrayRef::new_with_dimensions({1, 1, 1}, array_of({1.5}));
    ASSERT_TRUE(nested);
    EXPECT_EQ(Value(*nested).display_text(),
              "Array[1, 1, 1][Array(ArrayRef { inner: Array { data: [Float(1.5)], dimensions: "
              "[1] } })]");
}

TEST(ValueDisplay, DebugTextOfRecords) {
    Object o;
    o.set("k", 1);
    const std::pair<Value, std::string_view> cases[] = {
        {Value("say \"hi\"\\\n\t\x01"), R"(String("say \"hi\"\\\n\t\u{1}"))"},
        {Value(5), "Integer(5)"},
        {Value(Range{{1, 2}, {3, 4}}), "Range(Range { start: [1, 2], end: [3, 4] })"},
        {coord({1, 2.5}), "Coordinate(Coordinate { components: [1.0, 2.5] })"},
        {Value(Mutation{{{1, 2}}, std::nullopt, false}),
         "Mutation(Mutation { coords: [Coord2D { x: 1, y: 2 }], name: None, registered: false })"},
        {Value(Mutation{{}, "w", true}),
         "Mutation(Mutation { coords: [], name: Some(\"w\"), registered: true })"},
        {Value(o), "Object(Object { data: {\"K\": Integer(1)} })"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(value.debug_text(), text);
}

}  // namespace
}  // namespace vezezavor
