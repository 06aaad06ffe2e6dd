/*
 * Tests of `BehaviorEngine::tick`. Each test registers sprites through the `TickTest` helpers,
 * defines and activates behaviors built from protocol commands, and ticks the engine. It then
 * checks three things: sprite state read back with `get_sprite_state`, the per-sprite updates, and
 * the expired particles and frame events in the returned `TickOutput`. The engine draws from a
 * fixed-seed random source, so results repeat from run to run. The cases cover velocity caps,
 * solid sprites against boundaries, parenting, completion, deactivation, shaders, particle ids and
 * generations, and which sprites a tick leaves alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "seeded_random.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor::behavior {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;
using VV = VariantValue;

// Wraps a plain number as a `Fixed` variant, so command operands in the tests need no randomness
// or parameters.
VV fixed(double v) {
    return VV::Fixed{v};
}

// Each test gets a fresh fixture, so its engine starts with no sprites, behaviors or boundaries.
class TickTest : public ::testing::Test {
  protected:
    // Every sprite gets the texture "img", which the velocity test later expects in its update.
    // The solid flag is set separately because boundaries only stop solid sprites.
    void sprite(SpriteId id, double x, double y, bool solid = false) {
        engine.register_sprite(id, "img", std::nullopt, x, y);
        engine.update_sprite_solid(id, solid);
    }
    // Defines the behavior under `name` and activates it with no parameters. A failed
    // `ASSERT_TRUE` here only returns from this helper, so the calling test goes on but is marked
    // failed.
    void run(SpriteId id, const std::string& name, std::vector<BehaviorCmd> commands) {
        engine.define_behavior(name, std::move(commands), {});
        ASSERT_TRUE(engine.activate_behavior_with_params(id, name, {}));
    }
    // Only the last tick's output is kept; updates and events from the earlier ticks are dropped.
    // With `n` equal to 0 it returns a default `TickOutput`.
    TickOutput ticks(int n) {
        TickOutput last;
        for (int i = 0; i < n; ++i) last = engine.tick();
        return last;
    }
    // Dereferences the optional without checking, so use it only for ids that are registered.
    SpriteState state(SpriteId id) { return *engine.get_sprite_state(id); }
    // Returns the first update for `id`, or nullptr if the tick sent none for it. The pointer
    // points into `out` and is only valid while `out` lives.
    static const SpriteUpdate* update_of(const TickOutput& out, SpriteId id) {
        const auto found = std::find_if(out.updates.begin(), out.updates.end(),
                                        [&](const SpriteUpdate& u) { return u.id == id; });
        return found == out.updates.end() ? nullptr : &*found;
    }

    BehaviorEngine engine{testing::seeded_random()};
};

// A tick with no sprites returns three empty lists but still advances `tick_count` to 1.
TEST_F(TickTest, EmptyTableStillCounts) {
    const TickOutput out = engine.tick();
    EXPECT_TRUE(out.updates.empty() && out.expired.empty() && out.events.empty());
    EXPECT_EQ(engine.tick_count(), 1u);
}

// Sixty ticks at 2.0 per tick move the sprite to x = 120. The sprite is not solid and there is no
// boundary, so `base_x` matches `x`. The update carries x as a float.
TEST_F(TickTest, VelocityMovesEveryTick) {
    sprite(1, 0, 0);
    run(1, "RUN", {cmd::Velocity{fixed(2.0), fixed(0.0)}});
    const TickOutput out = ticks(60);
    EXPECT_EQ(state(1).x, 120.0);
    EXPECT_EQ(state(1).base_x, 120.0);
    EXPECT_EQ(state(1).velocity_x, 2.0);
    ASSERT_NE(update_of(out, 1), nullptr);
    EXPECT_EQ(update_of(out, 1)->x, 120.0f);
    EXPECT_EQ(update_of(out, 1)->texture, "img");
}

// Caps clamp the size of the step, not its sign: 5 and -5 with a cap of 3 move 3 and -3. A cap of
// -3 acts like 3. No cap, or a NaN cap, leaves the full 5.
TEST_F(TickTest, VelocityCapsTable) {
    struct Case {
        double vx;
        std::optional<double> cap;
        double moved;
    };
    const Case cases[] = {
        {5, 3.0, 3}, {-5, 3.0, -3}, {5, std::nullopt, 5}, {5, -3.0, 3}, {5, std::nan(""), 5}};
    // Each case gets its own sprite id and its own behavior name, and case `i - 1` is checked
    // against sprite `i` below.
    SpriteId id = 1;
    for (const auto& c : cases) {
        sprite(id, 0, 0);
        engine.update_sprite_max_velocity(id, c.cap, std::nullopt);
        run(id, "V" + std::to_string(id), {cmd::Velocity{fixed(c.vx), fixed(0.0)}});
        ++id;
    }
    engine.tick();
    for (SpriteId i = 1; i < id; ++i) EXPECT_EQ(state(i).x, cases[i - 1].moved) << i;
}

// A solid sprite capped at 3 moves only 3, yet after the tick `velocity_x` holds the uncapped
// command value 5.
TEST_F(TickTest, SolidSpriteVelocityIsRecomputedWithoutCaps) {
    sprite(1, 0, 0, true);
    engine.update_sprite_max_velocity(1, 3.0, std::nullopt);
    run(1, "V", {cmd::Velocity{fixed(5.0), fixed(0.0)}});
    engine.tick();
    EXPECT_EQ(state(1).x, 3.0);
    EXPECT_EQ(state(1).velocity_x, 5.0);
}

// The wall spans x from 34 to 60. The sprite moving 5 per tick stops at x = 2, while `base_x`
// keeps the unobstructed 5. On the next tick it is still pressed against the wall, so it is
// stopped again and the hit is reported again.
TEST_F(TickTest, SolidSpriteStopsAtWallAndHitIsReported) {
    sprite(1, 0, 0, true);
    run(1, "V", {cmd::Velocity{fixed(5.0), fixed(0.0)}});
    engine.add_boundary({"wall", std::nullopt, 34, -100, 60, 100, true, false});
    engine.tick();
    EXPECT_EQ(state(1).x, 2.0);
    EXPECT_EQ(state(1).base_x, 5.0);
    EXPECT_EQ(engine.detect_boundary_collisions(),
              (std::vector<std::pair<SpriteId, std::string>>{{1, "wall"}}));
    engine.tick();  // already against the wall: stopped again
    EXPECT_EQ(engine.detect_boundary_collisions().size(), 1u);
}

// After three ticks of downward acceleration the floor holds the sprite at y = 8. Being pushed
// back also zeroes the built-up `accel_velocity_y`, so the sprite does not keep pressing into the
// floor.
TEST_F(TickTest, PushBackAgainstAccelerationEndsIt) {
    sprite(1, 0, 0, true);
    run(1, "FALL", {cmd::Acceleration{fixed(0.0), fixed(4.0)}});
    engine.add_boundary({"floor", std::nullopt, -100, 40, 100, 60, true, false});
    ticks(3);
    EXPECT_EQ(state(1).y, 8.0);
    EXPECT_EQ(state(1).accel_velocity_y, 0.0);
}

// The child was registered at world x 80; parenting it to sprite 1 at 20 leaves it at relative 60.
// The room pushes the solid child back 12, to world 68. The parent moves by the same 12, from 20
// to 8, so the child's relative x stays 60 and its update reports world 68.
TEST_F(TickTest, SolidChildPushedByWallMovesParent) {
    sprite(1, 20, 10);
    sprite(2, 80, 10, true);
    engine.set_sprite_parent(2, 1);
    engine.update_sprite_solid(1, true);
    engine.add_boundary({"room", std::nullopt, 0, 0, 100, 100, true, true});
    const TickOutput out = engine.tick();
    EXPECT_EQ(state(1).x, 8.0);
    EXPECT_EQ(state(2).x, 60.0);  // still relative
    ASSERT_NE(update_of(out, 2), nullptr);
    EXPECT_EQ(update_of(out, 2)->x, 68.0f);
}

// Sprite 2 is not solid and sprite 3 is solid; they sit at relative 10 and 20 under sprite 1. When
// the parent steps 1, their updates show 111 and 121. Sprite 4's parent 77 does not exist, so it
// gets no update. That leaves exactly three updates: sprites 1, 2 and 3.
TEST_F(TickTest, ParentedSpritesAndUpdates) {
    sprite(1, 100, 0);
    sprite(2, 110, 0);  // open child: stepped on its own
    sprite(3, 120, 0, true);
    sprite(4, 0, 0, true);
    engine.set_sprite_parent(2, 1);
    engine.set_sprite_parent(3, 1);
    engine.set_sprite_parent(4, 77);  // solid child of a missing parent
    run(1, "V", {cmd::Velocity{fixed(1.0), fixed(0.0)}});
    const TickOutput out = engine.tick();
    EXPECT_EQ(update_of(out, 2)->x, 111.0f);
    EXPECT_EQ(update_of(out, 3)->x, 121.0f);
    EXPECT_EQ(update_of(out, 4), nullptr);
    EXPECT_EQ(out.updates.size(), 3u);
}

// Over four ticks of a three-frame animation at 60, the event frame 3 yields a single
// `FrameEvent`. It carries the image name, the frame and the sprite id.
TEST_F(TickTest, FrameEventsCarryImageFrameAndSprite) {
    sprite(7, 0, 0);
    run(7, "WALK", {cmd::Animate{"hero", {1, 2, 3}, fixed(60.0), {3}}});
    std::vector<FrameEvent> events;
    for (int i = 0; i < 4; ++i) {
        const TickOutput out = engine.tick();
        events.insert(events.end(), out.events.begin(), out.events.end());
    }
    EXPECT_EQ(events, (std::vector<FrameEvent>{{"hero", 3, 7}}));
}

// The frame event of a solid child carries the child's own id (2), not its parent's.
TEST_F(TickTest, SolidChildFrameEventsAreReportedWithTheChild) {
    sprite(1, 0, 0);
    sprite(2, 0, 0, true);
    engine.set_sprite_parent(2, 1);
    run(2, "BLAST", {cmd::Animate{"boom", {5}, fixed(60.0), {5}}});
    const TickOutput out = engine.tick();
    EXPECT_EQ(out.events, (std::vector<FrameEvent>{{"boom", 5, 2}}));
}

// The chaser steps 10 toward its target and ends at x = 10, while the target moves 5 to x = 105 in
// the same tick.
TEST_F(TickTest, FollowSeesPositionsFromTheStartOfTheTick) {
    sprite(1, 0, 0);
    sprite(2, 100, 0);
    run(1, "CHASE", {cmd::Follow{2, fixed(0.0), fixed(10.0)}});
    run(2, "FLEE", {cmd::Velocity{fixed(5.0), fixed(0.0)}});
    engine.tick();
    EXPECT_EQ(state(1).x, 10.0);
    EXPECT_EQ(state(2).x, 105.0);
}

// Follow finds targets even at the highest ids, such as 60000 and 65535. Following the absent id
// 40000 leaves sprite 4 where it was. Parenting 60000 to 65535 keeps it at world x 50 in its
// update.
TEST_F(TickTest, PositionsOfTheHighestIdsAreSeen) {
    sprite(3, 0, 0);
    sprite(65535, 100, 0);
    sprite(60000, 50, 0);
    engine.set_sprite_parent(60000, 65535);  // keeps its place on screen
    run(3, "CHASE", {cmd::Follow{60000, fixed(0.0), fixed(10.0)}});
    sprite(4, 0, 0);
    run(4, "LOST", {cmd::Follow{40000, fixed(0.0), fixed(10.0)}});  // no such sprite
    const TickOutput out = engine.tick();
    EXPECT_EQ(state(3).x, 10.0);
    EXPECT_EQ(state(4).x, 0.0);
    ASSERT_NE(update_of(out, 60000), nullptr);
    EXPECT_EQ(update_of(out, 60000)->x, 50.0f);
}

// After three ticks none of the behaviors has completed; FADE and ANIM complete on the fourth.
// MOVE contains a Velocity command and has not completed. Lookups match names exactly ("fade" does
// not find FADE), and an unknown sprite reports false.
TEST_F(TickTest, BehaviorCompletion) {
    sprite(1, 0, 0);
    run(1, "FADE",
        {cmd::Alpha{fixed(1.0), fixed(0.0), fixed(3.0), false},
         cmd::Animate{"a", {1, 2}, fixed(1.0), {}}});
    run(1, "MOVE", {cmd::Move{fixed(1.0), fixed(0.0)}, cmd::Velocity{fixed(1.0), fixed(0.0)}});
    run(1, "ANIM", {cmd::Animate{"a", {1, 2, 3}, fixed(60.0), {}}});
    ticks(3);
    EXPECT_FALSE(engine.is_behavior_completed(1, "FADE"));
    EXPECT_FALSE(engine.is_behavior_completed(1, "ANIM"));
    engine.tick();
    EXPECT_TRUE(engine.is_behavior_completed(1, "FADE"));
    EXPECT_TRUE(engine.is_behavior_completed(1, "ANIM"));
    EXPECT_FALSE(engine.is_behavior_completed(1, "MOVE"));
    EXPECT_FALSE(engine.is_behavior_completed(1, "fade"));
    EXPECT_FALSE(engine.is_behavior_completed(2, "FADE"));
}

// The velocities of active behaviors add up: 2 + 1 gives 3. Deactivating RUN leaves 3 in place
// while DRIFT still drives x. Deactivating the last behavior that drives x zeroes both the command
// velocity and the velocity at once, with no tick in between.
TEST_F(TickTest, DeactivationStopsVelocityUnlessAnotherBehaviorDrives) {
    sprite(1, 0, 0);
    run(1, "RUN", {cmd::Velocity{fixed(2.0), fixed(0.0)}});
    run(1, "DRIFT", {cmd::Velocity{fixed(1.0), fixed(0.0)}});
    engine.tick();
    EXPECT_EQ(state(1).command_velocity_x, 3.0);
    engine.deactivate_behavior(1, "RUN");
    EXPECT_EQ(state(1).command_velocity_x, 3.0);  // DRIFT still drives x
    engine.deactivate_behavior(1, "DRIFT");
    EXPECT_EQ(state(1).command_velocity_x, 0.0);
    EXPECT_EQ(state(1).velocity_x, 0.0);
}

// The shader attachment and its parameter update arrive only in the first tick's update, not on
// later ticks. Deactivation returns an update with the detachment, and the next tick's update
// carries the detachment as well. After that, the shader is gone from `attached_shaders`.
TEST_F(TickTest, ShadersReachTheUpdateOnceAndAreDetachedWithTheirBehavior) {
    sprite(1, 0, 0);
    run(1, "GLOW", {cmd::Shader{"glow", "AMOUNT", fixed(0.0), fixed(1.0), fixed(2.0), false}});
    TickOutput out = engine.tick();
    EXPECT_EQ(out.updates[0].shader_attachments.size(), 1u);
    EXPECT_EQ(out.updates[0].shader_param_updates.size(), 1u);
    out = engine.tick();
    EXPECT_TRUE(out.updates[0].shader_attachments.empty());
    const auto update = engine.deactivate_behavior(1, "GLOW");
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->shader_detachments, std::vector<std::string>{"glow"});
    out = engine.tick();
    EXPECT_EQ(out.updates[0].shader_detachments, std::vector<std::string>{"glow"});
    EXPECT_FALSE(state(1).attached_shaders.contains("glow"));
}

// Particle ids start at 1000 and count up. The particle with a lifetime of 1 expires on the first
// tick, and the one with 3 expires on the third. Each expiry is listed as a `RemovedSprite` with
// generation 1. The particle still gets a final update in the tick it expires, after which it is
// removed from the sprite table.
TEST_F(TickTest, ParticlesTakeRingIdsAndExpire) {
    EXPECT_EQ(engine.emit_particle("spark", "fx", 3, false, 0, 1, 2), 1000);
    EXPECT_EQ(engine.emit_particle("spark", "fx", 1, false, 0, 1, 2), 1001);
    EXPECT_EQ(engine.emit_particle("spark", "fx", 5, false, 0, 1, 2), 1002);
    const auto p = state(1000);
    EXPECT_TRUE(p.visible);
    EXPECT_EQ(p.tag, "fx");
    EXPECT_EQ(p.image_width, 0.0);
    TickOutput out = engine.tick();
    EXPECT_EQ(out.expired, (std::vector<RemovedSprite>{{1001, 1}}));
    EXPECT_NE(update_of(out, 1001), nullptr);
    out = engine.tick();
    EXPECT_TRUE(out.expired.empty());
    out = engine.tick();
    EXPECT_EQ(out.expired, (std::vector<RemovedSprite>{{1000, 1}}));
    EXPECT_NE(update_of(out, 1000), nullptr);
    EXPECT_FALSE(engine.get_sprite_state(1000).has_value());
    EXPECT_EQ(engine.get_all_sprite_count(), 1u);
}

// Particle ids come from the range 1000 to 2000. An id held by a registered sprite is skipped, so
// the first emit gets 1001. Once 1001 through 2000 are taken, the search wraps round to 1000. With
// every id in the range taken, emitting returns nullopt. Freeing 1500 makes it the next id handed
// out.
TEST_F(TickTest, ParticleRingSkipsTakenIdsAndWraps) {
    sprite(1000, 0, 0);
    EXPECT_EQ(engine.emit_particle("s", "", 9, false, 0, 0, 0), 1001);
    for (SpriteId id = 1002; id <= 2000; ++id) sprite(id, 0, 0);
    engine.unregister_sprite(1000);
    EXPECT_EQ(engine.emit_particle("s", "", 9, false, 0, 0, 0), 1000);  // wrapped
    EXPECT_EQ(engine.emit_particle("s", "", 9, false, 0, 0, 0), std::nullopt);
    engine.unregister_sprite(1500);
    EXPECT_EQ(engine.emit_particle("s", "", 9, false, 0, 0, 0), 1500);
}

// Unregistering a particle before its lifetime runs out also removes it from expiry, so no later
// tick lists it.
TEST_F(TickTest, UnregisteredParticleIsNotExpiredAgain) {
    const auto id = engine.emit_particle("s", "", 1, false, 0, 0, 0);
    engine.unregister_sprite(*id);
    EXPECT_TRUE(engine.tick().expired.empty());
}

// A sprite with no behavior, and a solid sprite with no boundary to meet, get no update. Setting
// visibility and metadata does not produce one either.
TEST_F(TickTest, SpritesWithNothingToDoAreLeftAlone) {
    sprite(1, 0, 0);
    sprite(2, 10, 0, /*solid=*/true);  // no wall to stop it at
    engine.set_sprite_visible(1, true);
    engine.set_sprite_meta(1, std::nullopt, Value(std::int64_t{4}));
    EXPECT_TRUE(engine.tick().updates.empty());

    run(1, "RUN", {cmd::Velocity{fixed(2.0), fixed(0.0)}});
    TickOutput out = engine.tick();
    ASSERT_EQ(out.updates.size(), 1u);
    EXPECT_EQ(out.updates[0].id, 1);

    // One more visit sends the state after the behaviour ended; then the
    // sprite stands still and is left alone again.
    engine.deactivate_behavior(1, "RUN");
    // The tick after deactivation still visits the sprite once: it reports the position 50 set
    // here, and velocity is 0. After that visit the sprite is left alone again.
    engine.update_sprite_position(1, 50, 0);
    out = engine.tick();
    ASSERT_NE(update_of(out, 1), nullptr);
    EXPECT_EQ(update_of(out, 1)->x, 50.0f);
    EXPECT_EQ(state(1).velocity_x, 0.0);
    EXPECT_TRUE(engine.tick().updates.empty());
    EXPECT_EQ(state(1).x, 50.0);

    // Activating again brings it back.
    ASSERT_TRUE(engine.activate_behavior_with_params(1, "RUN", {}));
    EXPECT_NE(update_of(engine.tick(), 1), nullptr);
}

// The velocity built up by acceleration stays after the behavior is deactivated. Over the next
// three ticks y grows by three times that velocity, and each of those ticks still sends an update.
TEST_F(TickTest, BuiltUpVelocityOutlivesItsBehavior) {
    sprite(1, 0, 0);
    run(1, "FALL", {cmd::Acceleration{fixed(0.0), fixed(2.0)}});
    ticks(2);
    const double built = state(1).accel_velocity_y;
    ASSERT_GT(built, 0.0);
    engine.deactivate_behavior(1, "FALL");
    const double y = state(1).y;
    const TickOutput out = ticks(3);
    EXPECT_EQ(state(1).y, y + 3 * built);
    EXPECT_NE(update_of(out, 1), nullptr);
}

// A solid sprite is checked only while the sprite is solid and a solid boundary exists. Once the
// room is added, the solid sprite at -20 is pushed to 0, while the non-solid twin stays at -20.
// Turning solid off, or clearing the boundaries, makes the tick leave the sprite alone again.
TEST_F(TickTest, SolidSpritesAreCheckedWhileThereAreSolidBoundaries) {
    sprite(1, -20, 10, /*solid=*/true);
    sprite(2, -20, 10);
    EXPECT_TRUE(engine.tick().updates.empty());
    engine.add_boundary({"room", std::nullopt, 0, 0, 100, 100, true, true});
    TickOutput out = engine.tick();
    EXPECT_EQ(state(1).x, 0.0);  // pushed inside
    EXPECT_EQ(state(2).x, -20.0);
    ASSERT_EQ(out.updates.size(), 1u);
    EXPECT_EQ(out.updates[0].id, 1);
    EXPECT_EQ(engine.detect_boundary_collisions().front(),
              (std::pair<SpriteId, std::string>{1, "room"}));

    engine.update_sprite_solid(1, false);
    engine.update_sprite_position(1, -20, 10);
    EXPECT_TRUE(engine.tick().updates.empty());
    EXPECT_EQ(state(1).x, -20.0);
    engine.update_sprite_solid(1, true);
    engine.clear_boundaries();
    EXPECT_TRUE(engine.tick().updates.empty());
}

// Sprite 2 does nothing, yet Follow still reads its position from the sprite table. Once the
// program moves it to (10, 100), the chaser at (10, 0) steps 10 along y. Child 3 registered at (0,
// 50) sits at relative (-100, 50), so its update follows the moved parent to (-90, 150). Sprite 2
// itself sends no update.
TEST_F(TickTest, BehaviorsSeeSpritesTheTickLeavesAlone) {
    sprite(1, 0, 0);
    sprite(2, 100, 0);  // still: read from the table
    sprite(3, 0, 50);
    engine.set_sprite_parent(3, 2);  // rides on sprite 2: in the tick
    run(1, "CHASE", {cmd::Follow{2, fixed(0.0), fixed(10.0)}});
    engine.tick();
    EXPECT_EQ(state(1).x, 10.0);
    engine.update_sprite_position(2, 10, 100);
    engine.tick();
    EXPECT_EQ(state(1).y, 10.0);
    // The child's update follows its parent, which the program moved.
    const TickOutput out = engine.tick();
    ASSERT_NE(update_of(out, 3), nullptr);
    EXPECT_EQ(update_of(out, 3)->x, -90.0f);
    EXPECT_EQ(update_of(out, 3)->y, 150.0f);
    EXPECT_EQ(update_of(out, 2), nullptr);
}

// A sprite's generation counts how many times its id was removed, and `unregister_sprite` returns
// that count. Removing an id that is already gone returns the count unchanged, and an id never
// used returns 0. A particle that expires counts as a removal too, so a sprite registered under
// that id afterwards carries generation 1.
TEST_F(TickTest, UpdatesCarryHowOftenTheirIdWasRemoved) {
    sprite(5, 0, 0);
    run(5, "RUN", {cmd::Velocity{fixed(1.0), fixed(0.0)}});
    EXPECT_EQ(update_of(engine.tick(), 5)->generation, 0u);
    EXPECT_EQ(engine.unregister_sprite(5), 1u);
    EXPECT_EQ(engine.unregister_sprite(5), 1u);  // nothing left to remove
    EXPECT_EQ(engine.unregister_sprite(6), 0u);
    sprite(5, 0, 0);
    ASSERT_TRUE(engine.activate_behavior_with_params(5, "RUN", {}));
    EXPECT_EQ(update_of(engine.tick(), 5)->generation, 1u);
    engine.define_behavior("BLINK", {cmd::Blink{fixed(5.0)}}, {});
    ASSERT_TRUE(engine.activate_behavior_with_params(5, "BLINK", {}));
    EXPECT_EQ(engine.deactivate_behavior(5, "BLINK")->generation, 1u);
    EXPECT_EQ(engine.unregister_sprite(5), 2u);

    const auto particle = engine.emit_particle("spark", "", 1, false, 0, 0, 0);
    ASSERT_TRUE(particle.has_value());
    EXPECT_EQ(engine.tick().expired, (std::vector<RemovedSprite>{{*particle, 1}}));
    sprite(*particle, 0, 0);
    ASSERT_TRUE(engine.activate_behavior_with_params(*particle, "RUN", {}));
    EXPECT_EQ(update_of(engine.tick(), *particle)->generation, 1u);
}

}  // namespace
}  // namespace vezezavor::behavior
