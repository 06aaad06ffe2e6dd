// The conversions every drawing statement applies to its argument values,
// and the list helpers of the sprite statements.

#include <cmath>
#include <limits>

#include "../src/gfx_support.hpp"
#include "exec_fixture.hpp"

namespace vezezavor::exec::testing {
namespace {

// Inputs for the non-finite cases.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// For floats, the index truncates toward zero and clamps to the int32 range, the size clamps
// negatives to 0, and NaN gives 0. The Integer 4294967297 (2^32 + 1) gives 1 for both index and
// size. Integer -1 gives size 4294967295. Strings and coordinates give 0 throughout. to_scale
// passes floats through, so NaN is checked with isnan because NaN never compares equal.
TEST(GfxConversions, NumbersToPaletteIndexSizeAndScale) {
    struct Case {
        Value value;
        std::int32_t index;
        std::uint32_t size;
        float scale;
    };
    const Case cases[] = {
        {Value(3.99), 3, 3u, 3.99f},
        {Value(-2.7), -2, 0u, -2.7f},
        {Value(4294967297.0), 2147483647, 4294967295u, 4294967297.0f},
        {Value(-1e12), -2147483647 - 1, 0u, -1e12f},
        {Value(kNaN), 0, 0u, static_cast<float>(kNaN)},
        {Value(kInf), 2147483647, 4294967295u, static_cast<float>(kInf)},
        {Value(std::int64_t{4294967297}), 1, 1u, 4294967297.0f},
        {Value(std::int64_t{-1}), -1, 4294967295u, -1.0f},
        {Value("12"), 0, 0u, 0.0f},
        {Value(Coordinate{{1, 2}}), 0, 0u, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_palette_index(c.value), c.index) << c.value.debug_text();
        EXPECT_EQ(to_size(c.value), c.size) << c.value.debug_text();
        if (std::isnan(c.scale)) {
            EXPECT_TRUE(std::isnan(to_scale(c.value)));
        } else {
            EXPECT_EQ(to_scale(c.value), c.scale) << c.value.debug_text();
        }
    }
    EXPECT_EQ(to_float_or_zero(Value(std::int64_t{7})), 7.0);
    EXPECT_EQ(to_float_or_zero(Value("7")), 0.0);
}

// to_point truncates a Coordinate's first two components and clamps 3e9 to the int32 maximum.
// Missing components give 0, extra ones are ignored, and any other value gives (0, 0).
// to_line_ends needs a Range with two 2-D ends. An end with one component, or a non-Range value,
// gives all zeros. The first component 4294967297 is expected to come out as 1.
TEST(GfxConversions, PointsAndLineEnds) {
    struct PointCase {
        Value value;
        std::int32_t x, y;
    };
    const PointCase points[] = {
        {Value(Coordinate{{3.9, -2.7}}), 3, -2}, {Value(Coordinate{{3e9, 0}}), 2147483647, 0},
        {Value(Coordinate{{5}}), 5, 0},          {Value(Coordinate{{}}), 0, 0},
        {Value(Coordinate{{1, 2, 3}}), 1, 2},    {Value(7.0), 0, 0},
        {Value(Range{{1, 2}, {3, 4}}), 0, 0},
    };
    for (const PointCase& c : points) {
        const Point p = to_point(c.value);
        EXPECT_EQ(p.x, c.x) << c.value.debug_text();
        EXPECT_EQ(p.y, c.y) << c.value.debug_text();
    }

    struct LineCase {
        Value value;
        std::int32_t x1, y1, x2, y2;
    };
    const LineCase lines[] = {
        {Value(Range{{0, 0}, {100, 50}}), 0, 0, 100, 50},
        {Value(Range{{4294967297, -1}, {2, 3}}), 1, -1, 2, 3},
        {Value(Range{{1}, {2, 3}}), 0, 0, 0, 0},
        {Value(Coordinate{{1, 2}}), 0, 0, 0, 0},
    };
    for (const LineCase& c : lines) {
        const LineEnds e = to_line_ends(c.value);
        EXPECT_EQ(std::vector<std::int32_t>({e.x1, e.y1, e.x2, e.y2}),
                  std::vector<std::int32_t>({c.x1, c.y1, c.x2, c.y2}))
            << c.value.debug_text();
    }
}

// Adds no members: the tests use the ExecFixture context for evaluation.
class GfxListHelpers : public ExecFixture {};

TEST_F(GfxListHelpers, EvaluateInOrderWithTheConversions) {
    std::vector<Expr> exprs;
    exprs.push_back(num(2.9));
    exprs.push_back(bin(BinaryOp::IntDiv, num(4294967297), num(1)));
    exprs.push_back(str("x"));
    EXPECT_EQ(eval_exprs_to_i32(exprs, *ctx), (std::vector<std::int32_t>{2, 1, 0}));

    std::vector<ast::ParamAssignment> params;
    params.push_back({"SPEED", num(1.5)});
    params.push_back({"Size", str("big")});
    params.push_back({"SPEED", num(3)});
    std::map<std::string, double> named{{"KEPT", 9.0}};
    eval_named_floats(params, *ctx, named);
    EXPECT_EQ(named, (std::map<std::string, double>{{"KEPT", 9.0}, {"SPEED", 3.0}, {"Size", 0.0}}));

    std::vector<ast::ExprPair> pairs;
    pairs.emplace_back(num(1), num(2));
    pairs.emplace_back(bin(BinaryOp::IntDiv, num(7), num(2)), str("y"));
    EXPECT_EQ(eval_float_pairs(pairs, *ctx),
              (std::vector<std::pair<double, double>>{{1.0, 2.0}, {3.0, 0.0}}));
    EXPECT_EQ(error_message(), "");
}

}  // namespace
}  // namespace vezezavor::exec::testing
