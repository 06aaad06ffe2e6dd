/*
 * Checks the statement that runs a block once for each collision reported by the behaviour engine.
 * Each test registers solid sprites on the fixture's engine, runs one loop that binds the
 * colliding ids to A and B and, when given, a tag to a variable, then compares the printed output.
 * Sprites must be registered before exec_stmt, since the loop reads the engine's state when it
 * runs.
 */
#include "exec_fixture.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor::exec::testing {
namespace {

class ExecCollisions : public ExecFixture {
  protected:
    // Registers sprite id at (x, y) with image "img" and makes it solid, so it can take part in
    // collisions.
    void solid(std::uint16_t id, double x, double y) {
        ctx->behavior_engine()->register_sprite(id, "img", std::nullopt, x, y);
        ctx->behavior_engine()->update_sprite_solid(id, true);
    }
    static StmtNode loop(std::optional<std::string> tag_var, std::vector<StmtNode> body) {
        return node(Stmt::ForCollisions{"A", "B", std::move(tag_var), block(std::move(body))});
    }
};

// Sprites 1 and 2 are 10 apart and collide, while sprite 3 at x = 500 does not, so one pair prints
// 1 + 2 = 3 and A holds an Integer.
TEST_F(ExecCollisions, PairsOfSolidSprites) {
    solid(1, 0, 0);
    solid(2, 10, 0);
    solid(3, 500, 0);
    exec_stmt(loop(std::nullopt, {print({bin(BinaryOp::Add, var("A"), var("B"))})}), *ctx);
    EXPECT_EQ(printed(), "3\n");
    EXPECT_TRUE(global("A").is_integer());
}

// The second pass is sprite 1 in the boundary "zone", where B is -1, so A + B prints 0 and the tag
// prints "zone".
TEST_F(ExecCollisions, WithTagVariableBoundariesFollowWithMinusOne) {
    solid(1, 0, 0);
    solid(2, 10, 0);
    ctx->behavior_engine()->add_boundary({"zone", std::nullopt, 0, 0, 5, 5, false, false});
    exec_stmt(loop("T$", {print({bin(BinaryOp::Add, var("A"), var("B"))}), print({var("T$")})}),
              *ctx);
    // The pair first (an empty tag), then sprite 1 in the zone with -1.
    EXPECT_EQ(printed(), "3\n\n0\nzone\n");
}

// Three sprites 10 apart would give more than one pass, but EXIT FOR stops after the first. The
// exit flag must be cleared once the loop ends.
TEST_F(ExecCollisions, ExitForLeavesTheLoopAndIsUsedUp) {
    solid(1, 0, 0);
    solid(2, 10, 0);
    solid(3, 20, 0);
    exec_stmt(loop(std::nullopt, {print({str("x")}), node(Stmt::ExitFor{})}), *ctx);
    EXPECT_EQ(printed(), "x\n");
    EXPECT_FALSE(ctx->is_exiting_for());
    EXPECT_TRUE(system->errors.empty()) << error_message();
}

TEST_F(ExecCollisions, NoCollisionsRunsNothing) {
    solid(1, 0, 0);
    exec_stmt(loop(std::nullopt, {print({str("never")})}), *ctx);
    EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace vezezavor::exec::testing
