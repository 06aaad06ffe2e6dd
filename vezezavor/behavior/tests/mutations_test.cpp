/*
 * Tests mutations, named point lists moved by a behavior each time tick_mutations sees a new tick
 * number. The fixture's step() passes 1, 2, 3 and so on, so every call advances; each test defines
 * the behavior, registers the points, links them with set_mutation_behavior, steps, then reads the
 * coordinates and the active list.
 */
#include <gtest/gtest.h>

#include "seeded_random.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor::behavior {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;
using VV = VariantValue;
using Points = std::vector<Coord2D>;

class MutationTest : public ::testing::Test {
  protected:
    BehaviorEngine engine{testing::seeded_random()};
    std::uint64_t tick = 0;
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) engine.tick_mutations(++tick);
    }
};

TEST_F(MutationTest, UndefinedBehaviorLeavesMutationInactive) {
    engine.register_mutation("SHAPE", {{1, 2}});
    engine.set_mutation_behavior("SHAPE", "NOPE");
    step();
    // An undefined behavior leaves the points untouched and the mutation inactive, and coordinate
    // lookup is case-sensitive.
    EXPECT_TRUE(engine.get_active_mutation_names().empty());
    EXPECT_EQ(engine.get_mutation_coords("SHAPE"), (Points{{1, 2}}));
    EXPECT_EQ(engine.get_mutation_coords("shape"), std::nullopt);
}

TEST_F(MutationTest, MovePointsRoundedHalfAwayFromZero) {
    engine.define_behavior("DRIFT", {cmd::Move{VV::Fixed{0.5}, VV::Fixed{-1.25}}}, {});
    engine.register_mutation("SHAPE", {{0, 0}, {10, -10}});
    engine.set_mutation_behavior("SHAPE", "DRIFT");
    EXPECT_EQ(engine.get_active_mutation_names(), std::vector<std::string>{"SHAPE"});
    step();
    EXPECT_EQ(engine.get_mutation_coords("SHAPE"), (Points{{1, -1}, {11, -11}}));
    step(1);
    // The offset accumulates before rounding: after two ticks y is −1.25 × 2 = −2.5, rounded to −3
    // where rounding each step would give −2, and x is 1.0, giving 1 rather than 2.
    EXPECT_EQ(engine.get_mutation_coords("SHAPE"), (Points{{1, -3}, {11, -13}}));
    // Removing the behavior freezes the points and drops the mutation from the active list.
    engine.remove_mutation_behavior("SHAPE");
    step(3);
    EXPECT_EQ(engine.get_mutation_coords("SHAPE"), (Points{{1, -3}, {11, -13}}));
    EXPECT_TRUE(engine.get_active_mutation_names().empty());
}

TEST_F(MutationTest, EmptyShapesAndEmptyBehaviors) {
    engine.define_behavior("NOTHING", {}, {});
    engine.define_behavior("VEL", {cmd::Velocity{VV::Fixed{5}, VV::Fixed{5}}}, {});
    engine.register_mutation("EMPTY", {});
    engine.register_mutation("STILL", {{3, 4}});
    engine.register_mutation("FAST", {{3, 4}});
    engine.set_mutation_behavior("EMPTY", "NOTHING");
    engine.set_mutation_behavior("STILL", "NOTHING");
    engine.set_mutation_behavior("FAST", "VEL");
    step(5);
    EXPECT_EQ(engine.get_mutation_coords("EMPTY"), Points{});
    EXPECT_EQ(engine.get_mutation_coords("STILL"), (Points{{3, 4}}));
    EXPECT_EQ(engine.get_mutation_coords("FAST"), (Points{{3, 4}}));  // velocity never moves points
    // All three still count as active even though none of them moves.
    EXPECT_EQ(engine.get_active_mutation_names().size(), 3u);
}

TEST_F(MutationTest, AdvancesOncePerTickNumber) {
    engine.define_behavior("STEP", {cmd::Move{VV::Fixed{1}, VV::Fixed{0}}}, {});
    engine.register_mutation("M", {{0, 0}});
    engine.set_mutation_behavior("M", "STEP");
    // Three player threads in the same tick, then one of them late.
    engine.tick_mutations(5);
    engine.tick_mutations(5);
    // A repeated 5 and an older 4 add nothing: the shape moves only for a tick number above the
    // last one handled.
    engine.tick_mutations(4);
    EXPECT_EQ(engine.get_mutation_coords("M"), (Points{{1, 0}}));
    engine.tick_mutations(6);
    EXPECT_EQ(engine.get_mutation_coords("M"), (Points{{2, 0}}));
}

}  // namespace
}  // namespace vezezavor::behavior
