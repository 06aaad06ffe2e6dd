// The image statements, PUTIMAGE and FREE, and the internal errors of the
// FREE and BOUNDARY builders on trees the grammar never makes.

#include <vector>

#include "builders.hpp"
#include "graphics_test_util.hpp"

namespace vezezavor::builder::testing {
namespace {

TEST(BuilderGraphicsImage, GoldenDump) {
    check_golden("graphics_images");
}

// The frame is kept as written: the program counts frames from 1 and the
// executor turns that into the engine's 0-based index.
TEST(BuilderGraphicsImage, PutImageFrameAndModifierOrder) {
    check_stmt_cases({
        {"PUTIMAGE (0, 0), \"a\", 1", "PutImage Coordinate([0, 0]) image \"a\" frame 1 {}"},
        {"PUTIMAGE (0, 0), \"a\" FLIPY ALPHA(1) SCALE(2, 3)",
         "PutImage Coordinate([0, 0]) image \"a\" frame - {alpha 1 scale (2, 3) flip_y}"},
        {"PUTIMAGE (0, 0), \"a\", SCALE(2, 3), FLIPY, ALPHA(1)",
         "PutImage Coordinate([0, 0]) image \"a\" frame - {alpha 1 scale (2, 3) flip_y}"},
    });
}

using parser::NodeRecord;
using parser::ParseTree;

std::string build_error(Stmt (*builder)(ParseNode), std::vector<NodeRecord> records) {
    ParseTree tree("FREE x BOUNDARY", std::move(records));
    try {
        builder(tree.root());
    } catch (const BuildFailure& failure) {
        return failure.what();
    }
    return "no error";
}

TEST(BuilderGraphicsImage, InternalErrorsOnShapesTheGrammarNeverMakes) {
    struct Case {
        Stmt (*builder)(ParseNode);
        std::vector<NodeRecord> records;
        std::string_view message;
    };
    const Case cases[] = {
        {build_free, {{Rule::free_stmt, 0, 6, 1}}, "Missing child in free_stmt"},
        {build_free,
         {{Rule::free_stmt, 0, 6, 2}, {Rule::expression, 5, 6, 2}},
         "Unexpected free sub-rule: expression"},
        {build_boundary_stmt, {{Rule::boundary_stmt, 7, 15, 1}}, "Missing child in boundary_stmt"},
        {build_boundary_stmt,
         {{Rule::boundary_stmt, 7, 15, 2}, {Rule::free_mp3_stmt, 7, 15, 2}},
         "internal error: entered unreachable code: Unexpected boundary rule: free_mp3_stmt"},
        {build_boundary_stmt,
         {{Rule::boundary_stmt, 7, 15, 3},
          {Rule::boundary_add_stmt, 7, 15, 3},
          {Rule::boundary_modifier, 7, 15, 3}},
         "Missing child in boundary_modifier"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_error(c.builder, c.records), c.message);
}

}  // namespace
}  // namespace vezezavor::builder::testing
