/*
 * Tests tick_behavior_cmd_with_snapshot for each kind of command by running one command on one
 * sprite and checking the sprite after chosen ticks. Runner builds the state through
 * BehaviorCmdState::new_ with a seeded random source. Each tick then calls the tick function under
 * behaviour name B and advances elapsed by one, so the n-th call sees elapsed n - 1. The values
 * imply 60 ticks to a second: a framerate of 20 changes frame every 3 ticks, and an unusable
 * framerate waits 60.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "seeded_random.hpp"
#include "vezezavor/behavior/commands.hpp"

namespace vezezavor::behavior {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;
using VV = VariantValue;

VV fixed(double v) {
    return VV::Fixed{v};
}

// One command on one sprite, ticked the way the behaviour tick does it:
// the call, then elapsed + 1.
struct Runner {
    // Members are initialised in declaration order, so random is ready before new_ draws the phase
    // and values from it; the state's initializer depends on that order.
    explicit Runner(BehaviorCmd command, SpriteState start = {})
        : random(testing::seeded_random()),
          sprite(std::move(start)),
          state(BehaviorCmdState::new_(std::move(command), random)) {}

    AnimationEvent tick() {
        // The snapshot starts empty, and the Follow tests put target positions into it first.
        const AnimationEvent event =
            tick_behavior_cmd_with_snapshot(sprite, state, snapshot, "B", random);
        state.elapsed += 1;
        return event;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }

    RandomSource random;
    SpriteState sprite;
    BehaviorCmdState state;
    PositionSnapshot snapshot;
};

SpriteState at(double x, double y) {
    SpriteState s;
    s.x = s.base_x = x;
    s.y = s.base_y = y;
    return s;
}

TEST(AnimateTick, FramesEveryPeriodWithEventsOnlyOnListedFrames) {
    // Frames 10, 11 and 12 at framerate 20 give a period of 3 ticks. Only frame 12 is listed for
    // events, so its change raises, while the other frame changes report their frame with raise
    // false. Wrapping back to 10 at tick 9 sets cycle_done.
    Runner r(cmd::Animate{"hero", {10, 11, 12}, fixed(20.0), {12}});
    struct Step {
        std::uint64_t tick;
        std::uint32_t frame;
        AnimationEvent event;
        bool cycle_done;
    };
    const Step expected[] = {
        {0, 10, {}, false},         {1, 10, {}, false}, {3, 11, {false, 11}, false},
        {6, 12, {true, 12}, false}, {7, 12, {}, false}, {9, 10, {false, 10}, true},
    };
    std::size_t next = 0;
    for (std::uint64_t t = 0; t <= 9; ++t) {
        const AnimationEvent event = r.tick();
        if (next < std::size(expected) && expected[next].tick == t) {
            EXPECT_EQ(r.sprite.frame, expected[next].frame) << t;
            EXPECT_EQ(event, expected[next].event) << t;
            EXPECT_EQ(r.state.cycle_done, expected[next].cycle_done) << t;
            ++next;
        } else {
            EXPECT_FALSE(event.raise) << t;
        }
    }
    EXPECT_EQ(r.sprite.texture, "hero");
}

TEST(AnimateTick, UnusableFramerateStepsOncePerSecond) {
    // Zero, negative and NaN framerates fall back to one frame every 60 ticks: the first 60 calls
    // keep frame 1 and the 61st shows frame 2.
    for (const double rate : {0.0, -5.0, std::nan("")}) {
        Runner r(cmd::Animate{"a", {1, 2}, fixed(rate), {}});
        r.ticks(60);
        EXPECT_EQ(r.sprite.frame, 1u) << rate;
        r.tick();
        EXPECT_EQ(r.sprite.frame, 2u) << rate;
    }
    // A huge rate rounds to a period of 1 tick.
    Runner fast(cmd::Animate{"a", {1, 2}, fixed(1e300), {}});
    fast.ticks(2);
    EXPECT_EQ(fast.sprite.frame, 2u);
}

TEST(MoveTick, RelativeEveryTickAbsoluteOnce) {
    // A relative move adds 2 per tick to both position and base: 5 + 3 × 2 = 11.
    Runner relative(cmd::Move{fixed(2.0), fixed(0.0)}, at(5.0, 5.0));
    relative.ticks(3);
    EXPECT_EQ(relative.sprite.x, 11.0);
    EXPECT_EQ(relative.sprite.base_x, 11.0);
    // With the flags true and false, x is set to 2 while y still gains 1 each tick: 5 + 3 × 1 = 8.
    Runner absolute(cmd::Move{fixed(2.0), fixed(1.0), true, false}, at(5.0, 5.0));
    absolute.ticks(3);
    EXPECT_EQ(absolute.sprite.x, 2.0);
    EXPECT_EQ(absolute.sprite.y, 8.0);
}

TEST(VelocityTick, AddsToCommandVelocity) {
    Runner r(cmd::Velocity{fixed(2.0), fixed(-1.0)});
    r.ticks(2);
    EXPECT_EQ(r.sprite.command_velocity_x, 4.0);
    EXPECT_EQ(r.sprite.command_velocity_y, -2.0);
}

TEST(AccelerationTick, CapsTable) {
    struct Case {
        std::optional<double> cap;
        double after_five;
    };
    const Case cases[] = {
        {std::nullopt, 10.0}, {3.0, 3.0}, {-3.0, 3.0},  // a negative cap limits to its magnitude
        {std::nan(""), 10.0},                           // NaN limits nothing
        {0.0, 0.0},
    };
    // The x cap goes in through the starting sprite and the y cap is set after construction, and
    // both take effect. Five ticks of 2 reach 10 when nothing caps them.
    for (const auto& c : cases) {
        SpriteState s;
        s.max_acceleration_x = c.cap;
        Runner r(cmd::Acceleration{fixed(2.0), fixed(-2.0)}, s);
        r.sprite.max_acceleration_y = c.cap;
        r.ticks(5);
        EXPECT_EQ(r.sprite.accel_velocity_x, c.after_five);
        EXPECT_EQ(r.sprite.accel_velocity_y, -c.after_five);
    }
}

cmd::Path path(std::vector<Vec2d> points, double speed, bool loop = false, bool pingpong = false,
               bool absolute = false) {
    // Maps the arguments onto the field order absolute, points, speed, loop, pingpong.
    return cmd::Path{absolute, std::move(points), fixed(speed), loop, pingpong};
}

TEST(PathTick, RelativePathMovesTenPerTickAndStops) {
    // A relative path starts from the sprite's position. At 10 per tick it covers the 100 in 10
    // calls, after which x and base stay at 100 and the path counts as finished.
    Runner r(path({{0, 0}, {100, 0}}, 10.0));
    r.tick();
    EXPECT_DOUBLE_EQ(r.sprite.x, 10.0);
    r.ticks(9);
    EXPECT_NEAR(r.sprite.x, 100.0, 1e-9);
    r.ticks(2);
    EXPECT_EQ(r.sprite.x, 100.0);
    EXPECT_EQ(r.sprite.base_x, 100.0);
    EXPECT_TRUE(r.state.path_finished);
}

TEST(PathTick, PingpongTurnsBackAndLoopJumpsToStart) {
    // Speed 25 covers the 100 in 4 calls. Pingpong then turns back, so the fifth call reaches 75
    // with direction -1. A loop stands at 0 after four calls and continues to 25.
    Runner pingpong(path({{0, 0}, {100, 0}}, 25.0, false, true));
    pingpong.ticks(4);
    EXPECT_DOUBLE_EQ(pingpong.sprite.x, 100.0);
    pingpong.ticks(1);
    EXPECT_DOUBLE_EQ(pingpong.sprite.x, 75.0);
    EXPECT_EQ(pingpong.state.direction, -1);
    EXPECT_FALSE(pingpong.state.path_finished);

    Runner loop(path({{0, 0}, {100, 0}}, 25.0, true));
    loop.ticks(4);
    EXPECT_DOUBLE_EQ(loop.sprite.x, 0.0);
    loop.ticks(1);
    EXPECT_DOUBLE_EQ(loop.sprite.x, 25.0);
}

TEST(PathTick, FarFirstPointIsApproachedFirst) {
    // On this absolute path the first point is 100 away. The sprite approaches it at 40 per call:
    // 40, 80, then 100, where the approach ends. The path itself then continues to 140.
    Runner r(path({{100, 0}, {200, 0}}, 40.0, false, false, true), at(0.0, 0.0));
    r.tick();
    EXPECT_DOUBLE_EQ(r.sprite.x, 40.0);
    EXPECT_TRUE(r.state.approaching);
    r.ticks(2);
    EXPECT_DOUBLE_EQ(r.sprite.x, 100.0);
    EXPECT_FALSE(r.state.approaching);
    r.tick();
    EXPECT_DOUBLE_EQ(r.sprite.x, 140.0);
}

TEST(PathTick, UnusableSpeedsEndWithoutLooping) {
    // NaN, infinite and 1e300 speeds must leave the coordinates finite, even on a looping
    // three-point path. A NaN speed leaves the sprite where it was.
    for (const double speed : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        Runner r(path({{0, 0}, {100, 0}, {100, 100}}, speed, true));
        r.ticks(5);
        EXPECT_TRUE(std::isfinite(r.sprite.x)) << speed;
        EXPECT_TRUE(std::isfinite(r.sprite.y)) << speed;
    }
    Runner nan_speed(path({{0, 0}, {100, 0}}, std::nan("")), at(3.0, 4.0));
    nan_speed.ticks(3);
    EXPECT_EQ(nan_speed.sprite.x, 3.0);
    EXPECT_EQ(nan_speed.sprite.y, 4.0);
}

TEST(PathTick, FewerThanTwoPointsDoNothing) {
    Runner r(path({{50, 50}}, 10.0), at(1.0, 2.0));
    r.ticks(3);
    EXPECT_EQ(r.sprite.x, 1.0);
    EXPECT_EQ(r.sprite.y, 2.0);
}

TEST(AlphaTick, FadesCompletesAndLoops) {
    Runner once(cmd::Alpha{fixed(1.0), fixed(0.0), fixed(30.0), false});
    Runner looping(cmd::Alpha{fixed(1.0), fixed(0.0), fixed(30.0), true});
    struct Step {
        int tick;
        double alpha;
        bool completed;
    };
    // The checked values fit a fade running over elapsed: 1 at 0, 0.5 at 15, and 0 at 30, where it
    // completes.
    const Step steps[] = {{0, 1.0, false}, {15, 0.5, false}, {30, 0.0, true}, {31, 0.0, true}};
    int t = 0;
    for (const auto& s : steps) {
        // t carries over between steps, so each step runs only the ticks since the previous one.
        for (; t <= s.tick; ++t) {
            once.tick();
            looping.tick();
        }
        EXPECT_DOUBLE_EQ(once.sprite.alpha, s.alpha) << s.tick;
        EXPECT_EQ(once.state.completed, s.completed) << s.tick;
    }
    // The looping fade restarts from its FROM at tick 31.
    EXPECT_DOUBLE_EQ(looping.sprite.alpha, 1.0);
    EXPECT_FALSE(looping.state.completed);
}

TEST(AlphaTick, DurationBelowOneBehavesLikeOne) {
    // Durations of 0, 0.5, -3 and NaN all act as 1: the first tick shows FROM, and the second
    // shows TO and completes.
    for (const double duration : {0.0, 0.5, -3.0, std::nan("")}) {
        Runner r(cmd::Alpha{fixed(1.0), fixed(0.0), fixed(duration), false});
        r.tick();
        EXPECT_EQ(r.sprite.alpha, 1.0);
        EXPECT_FALSE(r.state.completed);
        r.tick();
        EXPECT_EQ(r.sprite.alpha, 0.0);
        EXPECT_TRUE(r.state.completed);
    }
}

TEST(ScaleTick, InterpolatesBothAxes) {
    // Six calls end at elapsed 5, half of duration 10, so x is halfway from 1 to 3 and y is
    // halfway from 2 to 4.
    Runner r(cmd::Scale{fixed(1.0), fixed(2.0), fixed(3.0), fixed(4.0), fixed(10.0), false});
    r.ticks(6);
    EXPECT_DOUBLE_EQ(r.sprite.scale_x, 2.0);
    EXPECT_DOUBLE_EQ(r.sprite.scale_y, 3.0);
}

TEST(RotateTick, RelativeLoopKeepsTurning) {
    SpriteState s;
    s.rotation = 10.0;
    // Without FROM the rotation is relative. After 61 calls (elapsed 60 of 60), 90 has been added
    // to the starting 10, and looping adds another 90 to reach 190. The origin is copied onto the
    // sprite.
    Runner r(cmd::Rotate{std::nullopt, fixed(90.0), fixed(60.0), Vec2d{4, 5}, true}, s);
    r.ticks(61);
    EXPECT_DOUBLE_EQ(r.sprite.rotation, 100.0);
    EXPECT_EQ(r.sprite.rotate_origin_x, 4.0);
    r.ticks(61);
    EXPECT_DOUBLE_EQ(r.sprite.rotation, 190.0);
}

TEST(RotateTick, WithFromRestartsFromFrom) {
    SpriteState s;
    s.rotation = 10.0;
    // With FROM 0 the angle runs from 0 to 90, and the next call restarts at FROM rather than
    // adding to the current angle.
    Runner r(cmd::Rotate{fixed(0.0), fixed(90.0), fixed(60.0), std::nullopt, true}, s);
    r.ticks(61);
    EXPECT_DOUBLE_EQ(r.sprite.rotation, 90.0);
    r.tick();
    EXPECT_DOUBLE_EQ(r.sprite.rotation, 0.0);
}

TEST(FlipTick, SetOnFirstTickOnly) {
    // The flag is set on the first tick only, so a change made to the sprite afterwards is not
    // overridden.
    Runner r(cmd::FlipX{true});
    r.tick();
    EXPECT_TRUE(r.sprite.flip_x);
    r.sprite.flip_x = false;
    r.tick();
    EXPECT_FALSE(r.sprite.flip_x);
}

TEST(FollowTick, StopsAtKeptDistance) {
    // The target 7 is at x 100, with distance 20 and speed 15. Moving 15 per call gives 75 after 5
    // calls, and the sprite then stops at 100 − 20 = 80, with base following. A target absent from
    // the snapshot leaves the sprite still.
    Runner r(cmd::Follow{7, fixed(20.0), fixed(15.0)});
    r.snapshot.set(7, {100.0, 0.0});
    r.tick();
    EXPECT_DOUBLE_EQ(r.sprite.x, 15.0);
    r.ticks(10);
    EXPECT_DOUBLE_EQ(r.sprite.x, 80.0);
    EXPECT_DOUBLE_EQ(r.sprite.base_x, 80.0);
    Runner absent(cmd::Follow{8, fixed(0.0), fixed(5.0)});
    absent.ticks(3);
    EXPECT_EQ(absent.sprite.x, 0.0);
}

TEST(OrbitTick, DecayHalvesRadiusAt250) {
    // With centre (0, 0), radius 100, speed 0 and decay 2, the radius is 50 at elapsed 250 and 0
    // at elapsed 500.
    Runner r(cmd::Orbit{0.0, 0.0, std::nullopt, fixed(100.0), fixed(0.0), false, fixed(2.0)});
    r.ticks(251);
    EXPECT_NEAR(std::hypot(r.sprite.x, r.sprite.y), 50.0, 1e-9);
    r.ticks(250);
    EXPECT_NEAR(std::hypot(r.sprite.x, r.sprite.y), 0.0, 1e-9);
}

TEST(OrbitTick, CircleAroundBaseTurnsSpeedHundredthsOfRadian) {
    Runner r(
        cmd::Orbit{std::nullopt, std::nullopt, std::nullopt, fixed(10.0), fixed(1.0), true, {}},
        at(50.0, 60.0));
    // new_ draws the phase at random, so zeroing it makes the angle depend only on elapsed. With
    // no centre the orbit circles the base (50, 60). At elapsed 1, speed 1 gives 0.01 radian, and
    // the base does not move.
    r.state.phase = 0.0;
    r.ticks(2);
    EXPECT_NEAR(r.sprite.x, 50.0 + 10.0 * std::cos(0.01), 1e-12);
    EXPECT_NEAR(r.sprite.y, 60.0 + 10.0 * std::sin(0.01), 1e-12);
    EXPECT_EQ(r.sprite.base_x, 50.0);
}

TEST(OscillateTick, DecayStopsMotionAndKeepsLastOffset) {
    Runner r(cmd::Oscillate{fixed(10.0), fixed(0.0), fixed(90.0), fixed(1.0), false});
    // new_ turns the speed of 90 degrees into pi/2 radians, and decay brings the amplitude to 9 at
    // elapsed 1, so x is 9 × sin(pi/2). Once the amplitude reaches 0, the offset freezes and
    // current_amp_x reads 0.
    r.state.phase = 0.0;
    r.ticks(2);
    EXPECT_NEAR(r.sprite.x, 9.0, 1e-12);  // amplitude 9 at tick 1, sin(pi/2) = 1
    r.ticks(8);
    const double last = r.sprite.x;
    r.ticks(5);
    EXPECT_EQ(r.sprite.x, last);
    EXPECT_EQ(r.state.values.get("current_amp_x"), 0.0);
}

TEST(ShakeTick, StaysWithinAmplitudeAndZeroLeavesPosition) {
    Runner r(cmd::Shake{fixed(3.0)}, at(10.0, 20.0));
    // Over 200 ticks each coordinate stays within 3 of the start, with the lower bound included
    // and the upper bound excluded. Amplitude 0 leaves the sprite at its start.
    for (int i = 0; i < 200; ++i) {
        r.tick();
        ASSERT_GE(r.sprite.x, 7.0);
        ASSERT_LT(r.sprite.x, 13.0);
        ASSERT_GE(r.sprite.y, 17.0);
        ASSERT_LT(r.sprite.y, 23.0);
    }
    Runner still(cmd::Shake{fixed(0.0)}, at(10.0, 20.0));
    still.ticks(5);
    EXPECT_EQ(still.sprite.x, 10.0);
    EXPECT_EQ(still.sprite.y, 20.0);
}

TEST(BlinkTick, HiddenThenTogglesEveryPeriod) {
    // At rate 15 the sprite is hidden for ticks 0 to 14, shown for 15 to 29, and hidden again from
    // 30. At rate 0 it toggles on every call, starting hidden.
    Runner r(cmd::Blink{fixed(15.0)});
    r.sprite.visible = true;
    for (int t = 0; t < 45; ++t) {
        r.tick();
        EXPECT_EQ(r.sprite.visible, t >= 15 && t < 30) << t;
    }
    Runner every(cmd::Blink{fixed(0.0)});
    every.tick();
    EXPECT_FALSE(every.sprite.visible);
    every.tick();
    EXPECT_TRUE(every.sprite.visible);
}

TEST(ImageAndOriginTick, FirstTickOnly) {
    Runner image(cmd::Image{"boom", 4});
    image.tick();
    EXPECT_EQ(image.sprite.texture, "boom");
    EXPECT_EQ(image.sprite.frame, 4u);
    Runner origin(cmd::Origin{fixed(0.5), fixed(1.0)});
    origin.tick();
    EXPECT_EQ(origin.sprite.origin_x, 0.5);
    EXPECT_EQ(origin.sprite.origin_y, 1.0);
}

TEST(ShaderTick, AttachesOnceAndRampsParameter) {
    // The shader is attached once with the FROM value and recorded under behaviour B. Each call
    // queues one parameter update, and the third, at elapsed 2 of 4, carries 0.5.
    Runner r(cmd::Shader{"glow", "AMOUNT", fixed(0.0), fixed(1.0), fixed(4.0), false});
    r.ticks(3);
    ASSERT_EQ(r.sprite.shader_attachments.size(), 1u);
    EXPECT_EQ(r.sprite.shader_attachments[0], (ShaderAttachment{"glow", "AMOUNT", 0.0f}));
    EXPECT_TRUE(r.sprite.attached_shaders.contains("glow"));
    EXPECT_TRUE(r.sprite.behavior_shaders.at("B").contains("glow"));
    ASSERT_EQ(r.sprite.shader_param_updates.size(), 3u);
    EXPECT_EQ(r.sprite.shader_param_updates[2].value, 0.5f);

    // Without a parameter name the shader is still attached, the command completes on its first
    // call, and no parameter updates are queued.
    Runner bare(cmd::Shader{"tint", std::nullopt, {}, {}, {}, false});
    bare.tick();
    EXPECT_TRUE(bare.state.completed);
    EXPECT_EQ(bare.sprite.shader_attachments.size(), 1u);
    EXPECT_TRUE(bare.sprite.shader_param_updates.empty());
}

}  // namespace
}  // namespace vezezavor::behavior
