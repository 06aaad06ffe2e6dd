/*
 * Exercises the behavior table of BehaviorEngine: named command lists are defined with parameter
 * defaults, activated on sprites to create per-sprite instances, and then queried, deactivated or
 * cleared. The fixture registers sprite 1 before each test and reads instances back through a
 * fresh get_sprite_state snapshot taken on every state() call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "seeded_random.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor::behavior {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;
using VV = VariantValue;

VV fixed(double v) {
    return VV::Fixed{v};
}

class BehaviorTableTest : public ::testing::Test {
  protected:
    BehaviorTableTest() { engine.register_sprite(1, "a", std::nullopt, 0, 0); }

    // Overwrites the sprite snapshot and returns a reference into it, so the reference is only
    // good until the next call; at() throws if the behavior or the instance index is absent.
    const BehaviorCmdState& state(SpriteId id, const std::string& name, std::size_t i = 0) {
        sprite = engine.get_sprite_state(id);
        return sprite->active_behaviors.at(name).states.at(i);
    }

    BehaviorEngine engine{testing::seeded_random()};
    std::optional<SpriteState> sprite;
};

TEST_F(BehaviorTableTest, ParameterReferenceTakesDefaultOrGivenValue) {
    // The command refers to SPEED with fallback 3.0, and the definition also declares SPEED with
    // default 3.0.
    engine.define_behavior("RUN", {cmd::Velocity{VV::ParamRef{"SPEED", 3.0}, fixed(0.0)}},
                           {{"SPEED", 3.0}});
    engine.register_sprite(2, "a", std::nullopt, 0, 0);
    engine.register_sprite(3, "a", std::nullopt, 0, 0);
    ASSERT_TRUE(engine.activate_behavior_with_params(1, "RUN", {}));
    ASSERT_TRUE(engine.activate_behavior_with_params(2, "RUN", {{"SPEED", 5.0}}));
    // A parameter the definition does not declare is ignored, so sprite 3 still gets the default
    // 3.0.
    ASSERT_TRUE(engine.activate_behavior_with_params(3, "RUN", {{"OTHER", 9.0}}));
    EXPECT_EQ(state(1, "RUN").values.get("vx"), 3.0);
    EXPECT_EQ(state(2, "RUN").values.get("vx"), 5.0);
    EXPECT_EQ(state(3, "RUN").values.get("vx"), 3.0);
    // Activation writes the resolved value into the stored command itself, replacing the reference
    // with a fixed 5.0.
    EXPECT_EQ(std::get<cmd::Velocity>(state(2, "RUN").cmd).vx, fixed(5.0));
}

TEST_F(BehaviorTableTest, UnknownBehaviorOrSpriteIsRefused) {
    engine.define_behavior("RUN", {cmd::Velocity{fixed(1.0), fixed(0.0)}}, {});
    // Activation matches behavior names case-sensitively, and sprite 2 is never registered in this
    // test.
    EXPECT_FALSE(engine.activate_behavior_with_params(1, "run", {}));
    EXPECT_FALSE(engine.activate_behavior_with_params(1, "WALK", {}));
    EXPECT_FALSE(engine.activate_behavior_with_params(2, "RUN", {}));
    EXPECT_TRUE(engine.get_sprite_behaviors(1).empty());
}

TEST_F(BehaviorTableTest, ReactivationKeepsTheFirstInstance) {
    engine.define_behavior("JIT", {cmd::Move{VV::Variance{0.0, 0.0, 100.0}, fixed(0.0)}}, {});
    ASSERT_TRUE(engine.activate_behavior_with_params(1, "JIT", {}));
    // Copies are taken because each state() call replaces the snapshot the reference points into.
    const double first = *state(1, "JIT").values.get("x");
    const double phase = state(1, "JIT").phase;
    // A second activation of an already active behavior must not draw again: x, phase and the name
    // list stay as the first activation left them.
    ASSERT_TRUE(engine.activate_behavior_with_params(1, "JIT", {}));
    EXPECT_EQ(state(1, "JIT").values.get("x"), first);
    EXPECT_EQ(state(1, "JIT").phase, phase);
    EXPECT_EQ(engine.get_sprite_behaviors(1), std::vector<std::string>{"JIT"});
}

TEST_F(BehaviorTableTest, RedefinitionLeavesRunningInstances) {
    engine.define_behavior("B", {cmd::Move{fixed(1.0), fixed(0.0)}}, {});
    engine.activate_behavior_with_params(1, "B", {});
    engine.define_behavior("B", {cmd::Move{fixed(2.0), fixed(0.0)}}, {});
    engine.register_sprite(2, "a", std::nullopt, 0, 0);
    engine.activate_behavior_with_params(2, "B", {});
    // Redefinition does not touch sprite 1's running instance, which keeps x 1.0, while a later
    // activation sees 2.0.
    EXPECT_EQ(state(1, "B").values.get("x"), 1.0);
    EXPECT_EQ(state(2, "B").values.get("x"), 2.0);
}

TEST_F(BehaviorTableTest, NamesOrderAndCaseInsensitiveQuery) {
    for (const char* name : {"WALK", "JUMP", "GLOW"}) {
        engine.define_behavior(name, {cmd::FlipX{true}}, {});
        engine.activate_behavior_with_params(1, name, {});
    }
    EXPECT_TRUE(engine.has_behavior(1, "walk"));
    EXPECT_FALSE(engine.has_behavior(2, "walk"));
    // has_behavior ignores case but deactivate_behavior does not: lowercase walk removes nothing
    // and returns no update.
    EXPECT_FALSE(engine.deactivate_behavior(1, "walk").has_value());
    EXPECT_TRUE(engine.has_behavior(1, "WALK"));
    engine.deactivate_behavior(1, "JUMP");
    // Removing JUMP leaves the remaining names in activation order.
    EXPECT_EQ(engine.get_sprite_behaviors(1), (std::vector<std::string>{"WALK", "GLOW"}));
}

TEST_F(BehaviorTableTest, AffectsVelocityTable) {
    engine.define_behavior("A", {cmd::Velocity{fixed(0.0), VV::ParamRef{"S", 0.0}}}, {});
    engine.define_behavior("B", {cmd::Acceleration{fixed(1.0), fixed(1.0)}}, {});
    // A fixed 0.0 component counts as not touching that axis, while NaN, a default Variance or a
    // ParamRef counts as touching it; acceleration touches neither axis.
    engine.define_behavior("C", {cmd::Velocity{fixed(std::nan("")), VV::Variance{}}}, {});
    engine.define_behavior("D", {cmd::Blink{fixed(3.0)}}, {});
    struct Case {
        const char* name;
        bool x, y, blink;
    };
    const Case cases[] = {{"A", false, true, false},
                          {"B", false, false, false},
                          {"C", true, true, false},
                          {"D", false, false, true},
                          {"NONE", false, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(engine.behavior_affects_velocity_x(c.name), c.x) << c.name;
        EXPECT_EQ(engine.behavior_affects_velocity_y(c.name), c.y) << c.name;
        EXPECT_EQ(engine.behavior_has_blink(c.name), c.blink) << c.name;
    }
    EXPECT_EQ(engine.get_behavior_definition("B")->commands.size(), 1u);
    // Definition lookup is case-sensitive.
    EXPECT_FALSE(engine.get_behavior_definition("b").has_value());
}

TEST_F(BehaviorTableTest, ClearingVelocityBehaviorZeroesEverything) {
    engine.define_behavior("RUN", {cmd::Velocity{fixed(2.0), fixed(1.0)}}, {});
    engine.activate_behavior_with_params(1, "RUN", {});
    // Without a blink there is no update to return, yet both velocities and the order list are
    // still reset; an unknown sprite also yields nothing.
    EXPECT_FALSE(engine.clear_behaviors(1).has_value());
    const auto s = engine.get_sprite_state(1);
    EXPECT_EQ(s->command_velocity_x, 0.0);
    EXPECT_EQ(s->velocity_y, 0.0);
    EXPECT_TRUE(s->behavior_order.empty());
    EXPECT_FALSE(engine.clear_behaviors(5).has_value());
}

TEST_F(BehaviorTableTest, EndingBlinkShowsSprite) {
    engine.define_behavior("BLINK", {cmd::Blink{fixed(10.0)}}, {});
    engine.update_sprite_position(1, 3, 4);
    // Each pass ends an active blink on a hidden sprite, first through deactivate_behavior and
    // then through clear_behaviors, and expects an update showing it again at its position (3, 4),
    // with the stored state visible too.
    for (int pass = 0; pass < 2; ++pass) {
        engine.activate_behavior_with_params(1, "BLINK", {});
        engine.set_sprite_visible(1, false);
        const auto update =
            pass == 0 ? engine.deactivate_behavior(1, "BLINK") : engine.clear_behaviors(1);
        ASSERT_TRUE(update.has_value());
        EXPECT_EQ(update->id, 1);
        EXPECT_EQ(update->x, 3.0f);
        EXPECT_EQ(update->y, 4.0f);
        EXPECT_EQ(update->visible, true);
        EXPECT_TRUE(update->shader_detachments.empty());
        EXPECT_TRUE(engine.get_sprite_state(1)->visible);
    }
}

}  // namespace
}  // namespace vezezavor::behavior
