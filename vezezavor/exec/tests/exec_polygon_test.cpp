// POLYGON as programs against the recording graphics host. The expected
// corners after ROTATE were worked out apart from the player, step by step
// in 32-bit floats, and are compared bit for bit.

#include <bit>

#include "exec_screen_fixture.hpp"

namespace vezezavor::exec::testing {
namespace {

using namespace vozorode_protocol;
using K = GfxCommandKind;

// Fixture for POLYGON programs. polygons() returns only the polygon commands from what the
// recording host has received.
class ExecPolygon : public ExecScreen {
  protected:
    std::vector<PolygonCmd> polygons() {
        // Syncing first ensures that every command sent so far has reached the host before it is
        // read; EXPECT is used rather than ASSERT because the helper returns a value.
        EXPECT_TRUE(host.sync());
        return host.commands_of<PolygonCmd>();
    }
};

// Leaves u and v empty, which is what a corner with no UV must compare equal to.
Vertex at(float x, float y) {
    return Vertex{.x = x, .y = y};
}
Vertex at(float x, float y, float u, float v) {
    return Vertex{.x = x, .y = y, .u = u, .v = v};
}

// Compared by their bits, so that -0.0 and 0.0 differ and NaN equals NaN.
::testing::AssertionResult same_bits(const std::vector<Vertex>& got,
                                     const std::vector<Vertex>& want) {
    // A missing texture coordinate maps to nullopt, so a corner with no UV differs from one whose
    // UV is (0, 0).
    const auto bits = [](std::optional<float> f) -> std::optional<std::uint32_t> {
        if (!f) return std::nullopt;
        return std::bit_cast<std::uint32_t>(*f);
    };
    // The sizes are checked first so that the loop can index both lists.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " corners, not " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Vertex& g = got[i];
        const Vertex& w = want[i];
        if (bits(g.x) != bits(w.x) || bits(g.y) != bits(w.y) || bits(g.u) != bits(w.u) ||
            bits(g.v) != bits(w.v)) {
            // -999 only marks a missing UV in the failure message.
            return ::testing::AssertionFailure()
                   << "corner " << i << ": (" << g.x << ", " << g.y << ") uv ("
                   << g.u.value_or(-999) << ", " << g.v.value_or(-999) << "), wanted (" << w.x
                   << ", " << w.y << ") uv (" << w.u.value_or(-999) << ", " << w.v.value_or(-999)
                   << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ExecPolygon, Corners) {
    struct Case {
        std::string source;
        // The corners that the single PolygonCmd must carry, in order.
        std::vector<Vertex> corners;
    };
    // SCALE(0.5, 0.5) works about the centre (5, 5), so 0 becomes 2.5 and 10 becomes 7.5; with
    // OFFSET(5, 5) and SCALE(2, 2) the corners end up at 0 and 20, twice the size about (5, 5) and
    // then moved by 5.
    const std::string square = "POLYGON ((0, 0), (10, 0), (10, 10), (0, 10)), 15";
    // SCALETO(100, 100) stretches the 10 by 20 rectangle to 100 on each axis about its centre (5,
    // 10), giving x from -45 to 55 and y from -40 to 60. The flat line has zero height, and it
    // comes back unchanged on both axes.
    const std::string triangle = "POLYGON ((0, 0), (10, 0), (5, 8)), 15";
    // Literal coordinates are truncated (10.7 becomes 10, -3.2 becomes -3), and any item that is
    // not a coordinate becomes (0, 0). Out-of-range literals clamp to the int32 limits. A MUTATION
    // instead keeps 3000000000 as a float and rounds 16777217 to the nearest float, 16777216. A
    // non-coordinate UV such as 5 gives (0, 0).
    const Case cases[] = {
        {"POLYGON ((10.7, -3.2), 7, \"a\", (1, 2)-(3, 4)), 15",
         {at(10, -3), at(0, 0), at(0, 0), at(0, 0)}},
        {"POLYGON ((3000000000, -3000000000.5), (1, 2)), 15",
         {at(2147483647, -2147483648), at(1, 2)}},
        {"M = MUTATION((3000000000, -5), (16777217, 1))\nPOLYGON M, 15",
         {at(3000000000.0f, -5), at(16777216, 1)}},
        {"POLYGON ((0, 0) UV 5, (1, 1)), 15", {at(0, 0, 0, 0), at(1, 1)}},
        {square + ", SCALE(0.5, 0.5)", {at(2.5, 2.5), at(7.5, 2.5), at(7.5, 7.5), at(2.5, 7.5)}},
        {square + ", OFFSET(5, 5), SCALE(2, 2)", {at(0, 0), at(20, 0), at(20, 20), at(0, 20)}},
        {"POLYGON ((0, 0), (10, 0), (10, 20), (0, 20)), 15, SCALETO(100, 100)",
         {at(-45, -40), at(55, -40), at(55, 60), at(-45, 60)}},
        {"POLYGON ((0, 5), (10, 5), (20, 5)), 15, SCALETO(100, 100)",
         {at(0, 5), at(10, 5), at(20, 5)}},
        {"POLYGON ((0, 0), (2, 0), (2, 2), (0, 2)), 15, ROTATE(90)",
         {at(2, 0x1.777a5cp-25f), at(2, 2), at(-0x1p-24f, 2), at(0, -0x1.777a5cp-25f)}},
        {"POLYGON ((1, 0), (0, 1)), 15, ROTATE(90, 0, 0)",
         {at(-0x1.777a5cp-25f, 1), at(-1, -0x1.777a5cp-25f)}},
        {triangle + ", ROTATE(5)",
         {at(0x1.0179e8p-2f, -0x1.b3d8cp-2f), at(0x1.46d416p+3f, 0x1.c8a0ep-2f),
          at(0x1.224038p+2f, 0x1.feb37cp+2f)}},
        // Texture coordinates turn by a slightly different factor; only the
        // ones listed in UV(...) change.
        {"POLYGON ((0, 0), (10, 0), (5, 8), (1, 1) UV (3, 3)), 15, "
         "UV((0, 0), (10, 0), (5, 8), ROTATE(5))",
         {at(0, 0, 0x1.0179e8p-2f, -0x1.b3d8b0p-2f), at(10, 0, 0x1.46d416p+3f, 0x1.c8a0d0p-2f),
          at(5, 8, 0x1.224038p+2f, 0x1.feb37cp+2f), at(1, 1, 3, 3)}},
        {"POLYGON ((0, 0) UV (9, 9), (10, 0) UV (8, 8), (10, 10) UV (7, 7)), 15, "
         "UV((0, 0), (32, 0), SCALE(2, 2))",
         {at(0, 0, -16, 0), at(10, 0, 48, 0), at(10, 10, 7, 7)}},
        {"U = MUTATION((1, 2), (3, 4), (5, 6))\nPOLYGON ((0, 0), (1, 1)), 15, UV(U)",
         {at(0, 0, 1, 2), at(1, 1, 3, 4)}},
    };
    // ROTATE(90) turns the square about its centre (1, 1), while ROTATE(90, 0, 0) pivots about the
    // origin. UV((0, 0), (32, 0), SCALE(2, 2)) scales about their centre (16, 0), giving -16 and
    // 48, and the third corner keeps its own (7, 7). UV(U) with three entries fills only the two
    // corners.
    for (const Case& c : cases) {
        // Clearing the host means that polygons() sees only this case's command.
        host.clear();
        run_source(c.source + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        const std::vector<PolygonCmd> sent = polygons();
        // ASSERT, so that sent[0] below is never read from an empty list.
        ASSERT_EQ(sent.size(), 1u) << c.source;
        EXPECT_TRUE(same_bits(sent[0].vertices, c.corners)) << c.source;
    }
}

TEST_F(ExecPolygon, ColourFillTextureAndFrame) {
    struct Case {
        const char* source;
        PolygonCmd sent;
    };
    const std::vector<Vertex> one = {at(1, 2)};
    const Case cases[] = {
        {"POLYGON ((1, 2)), 3.9", {one, 3, {}, {}, 0}},
        {"POLYGON ((1, 2)), -1.5", {one, -1, {}, {}, 0}},
        {"POLYGON ((1, 2)), 4294967301 \\ 1", {one, 5, {}, {}, 0}},
        {"POLYGON ((1, 2)), \"red\"", {one, 0, {}, {}, 0}},
        {"POLYGON ((1, 2)), 1, 2", {one, 1, 2, {}, 0}},
        {"T$ = \"ti\"\nPOLYGON ((1, 2)), 1, 2, T$ + \"les\"", {one, 1, 2, "tiles", 0}},
        {"POLYGON ((1, 2)), 1, 2, 42", {one, 1, 2, "42", 0}},
    };
    for (const Case& c : cases) {
        host.clear();
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        // A POLYGON outside BEGIN FRAME is sent inside its own begin and end frame pair.
        EXPECT_EQ(sent(), (std::vector<GfxCommand>{BeginFrameCmd{}, c.sent, EndFrameCmd{}}))
            << c.source;
    }
    host.clear();
    // The context's current layer is stamped into the command, and the explicit BEGIN FRAME and
    // END FRAME give one pair, not a nested one.
    ctx->set_current_layer(4);
    run_source("BEGIN FRAME\nPOLYGON ((1, 2)), 1\nEND FRAME\n");
    EXPECT_EQ(sent(), (std::vector<GfxCommand>{BeginFrameCmd{}, PolygonCmd{one, 1, {}, {}, 4},
                                               EndFrameCmd{}}));
}

TEST_F(ExecPolygon, AnEmptyMutationSendsNoCorners) {
    // Zero corners go through SCALE and ROTATE without an error and are still sent as one polygon.
    ctx->set("P", Value(Mutation{}));
    run_source("POLYGON P, 15, SCALE(2, 2), ROTATE(45)\n");
    EXPECT_TRUE(errors().empty());
    const std::vector<PolygonCmd> sent = polygons();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].vertices.empty());
}

TEST_F(ExecPolygon, ArgumentsAreEvaluatedOnceInAFixedOrder) {
    // F prints its argument and returns 1, and each argument number is its expected position in
    // the evaluation. Corner UVs come first, then the UV clause, SCALE, SCALETO, ROTATE and
    // OFFSET, and colour, fill and texture come last, whatever order the clauses are written in.
    run_source(
        "FUNCTION F(N)\nPRINT N\nRETURN 1\nEND FUNCTION\n"
        "POLYGON ((0, 0) UV F(1), (4, 2)), F(12), F(13), F(14), OFFSET(F(10), F(11)), "
        "ROTATE(F(7), F(8), F(9)), SCALETO(F(5), F(6)), SCALE(F(3), F(4)), UV((0, 0), F(2))\n");
    EXPECT_TRUE(errors().empty());
    ASSERT_TRUE(host.sync());
    std::string order;
    for (const PrintCmd& p : host.commands_of<PrintCmd>()) order += p.text + ",";
    EXPECT_EQ(order, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,");
}

TEST_F(ExecPolygon, AVariableThatHoldsNoMutationStopsTheStatement) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"P = 5 \\ 1\nPOLYGON P, 1 \\ 0", "Variable 'P' is not a mutation (got INTEGER)"},
        {"P$ = \"x\"\nPOLYGON P$, 1 \\ 0", "Variable 'P$' is not a mutation (got STRING)"},
        {"M = MUTATION((0, 0), (1, 1))\nU = (1, 2)\nPOLYGON M, 1 \\ 0, UV(U, SCALE(1 \\ 0, 1))",
         "UV variable 'U' is not a mutation (got COORDINATE)"},
    };
    for (const Case& c : cases) {
        // A fresh context for each case, so that only this case's errors and commands are seen.
        TearDown();
        SetUp();
        run_source(std::string(c.source) + "\n");
        EXPECT_EQ(only_error(), c.message) << c.source;
        EXPECT_EQ(errors()[0].keyword, std::optional<std::string>("POLYGON")) << c.source;
        ASSERT_TRUE(host.sync());
        EXPECT_EQ(host.count(K::Polygon), 0u) << c.source;
    }
}

}  // namespace
}  // namespace vezezavor::exec::testing
