/*
 * Tests of variant values and command state, all drawing from a fixed-seed source so the results
 * repeat. They check the ranges and edge cases of `resolve_variant` and the parameter substitution
 * in `resolve_variant_to_fixed`. They also check that `draw_integer` is even and that the
 * saturating conversions clamp. For `BehaviorCmdState::new_` they check defaults, degree
 * conversion and the order in which values are drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "seeded_random.hpp"
#include "vezezavor/behavior/commands.hpp"

namespace vezezavor::behavior {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;
using testing::seeded_random;
using VV = VariantValue;

// `Variance{10, 2, 3}` spans from 10 - 2 to 10 + 3: 8 may be drawn but 13 may not. Across 5000
// draws, values must land within 0.1 of each end.
TEST(ResolveVariant, VarianceStaysInHalfOpenRange) {
    const auto random = seeded_random();
    const VV value = VV::Variance{10.0, 2.0, 3.0};
    double lowest = 100.0;
    double highest = -100.0;
    for (int i = 0; i < 5000; ++i) {
        const double v = resolve_variant(value, random);
        ASSERT_GE(v, 8.0);
        ASSERT_LT(v, 13.0);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_LT(lowest, 8.1);
    EXPECT_GT(highest, 12.9);
}

// The base is truncated toward zero (2.9 gives 2, -2.9 gives -2) and an integer offset from low to
// high inclusive is added. The flag drops 0 from the outcomes unless 0 is the only one. With this
// seed, 300 draws are enough to see every outcome.
TEST(ResolveVariant, VarianceIntCases) {
    struct Case {
        VV::VarianceInt value;
        std::set<double> outcomes;
    };
    const Case cases[] = {
        {{0.0, -1, 1, true}, {-1.0, 1.0}},
        {{0.0, -1, 1, false}, {-1.0, 0.0, 1.0}},
        {{2.9, 0, 0, false}, {2.0}},
        {{-2.9, 0, 0, false}, {-2.0}},
        // Bounds given high below low are swapped.
        {{10.0, 2, -2, false}, {8.0, 9.0, 10.0, 11.0, 12.0}},
        // NONZERO with 0 the only outcome gives 0 instead of redrawing for ever.
        {{0.0, 0, 0, true}, {0.0}},
        {{3.0, -3, -3, true}, {0.0}},
        // A NaN base counts as 0.
        {{std::nan(""), 1, 1, false}, {1.0}},
    };
    const auto random = seeded_random();
    for (const auto& c : cases) {
        std::set<double> seen;
        for (int i = 0; i < 300; ++i) seen.insert(resolve_variant(c.value, random));
        EXPECT_EQ(seen, c.outcomes) << c.value.base << " " << c.value.low << " " << c.value.high;
    }
}

// The base 1e300 saturates to the int64 maximum, and adding the offset gives (2^63 - 1) + (2^63 -
// 1) = 2^64 - 2. That rounds to 2^64 as a double, with no integer overflow on the way. A nonzero
// draw over the full int64 range must also avoid 0.
TEST(ResolveVariant, ExtremeBoundsDoNotOverflow) {
    const auto random = seeded_random();
    const VV value = VV::VarianceInt{1e300, std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::max(), false};
    EXPECT_DOUBLE_EQ(resolve_variant(value, random), 0x1.0p64);
    const VV full = VV::VarianceInt{0.0, std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max(), true};
    EXPECT_NE(resolve_variant(full, random), 0.0);
}

// Without a parameter table, a `ParamRef` resolves to its default.
TEST(ResolveVariant, FixedAndUnresolvedParameter) {
    const auto random = seeded_random();
    EXPECT_EQ(resolve_variant(VV::Fixed{4.5}, random), 4.5);
    EXPECT_EQ(resolve_variant(VV::ParamRef{"SPEED", 3.0}, random), 3.0);
}

// A `ParamRef` becomes `Fixed`, taking the parameter's value or, when the parameter is missing,
// its default. Other variant kinds come back unchanged.
TEST(ResolveVariantToFixed, ParameterOrDefault) {
    const BehaviorParams params{{"SPEED", 5.0}};
    EXPECT_EQ(resolve_variant_to_fixed(VV::ParamRef{"SPEED", 3.0}, params), VV(VV::Fixed{5.0}));
    EXPECT_EQ(resolve_variant_to_fixed(VV::ParamRef{"SIZE", 3.0}, params), VV(VV::Fixed{3.0}));
    const VV variance = VV::Variance{1.0, 2.0, 3.0};
    EXPECT_EQ(resolve_variant_to_fixed(variance, params), variance);
}

// Both bounds are inclusive, so the + 1 maps -1..1 to indexes 0..2. Each of the three counts must
// fall within 500 of 10000.
TEST(DrawInteger, CoversSmallRangeEvenly) {
    const auto random = seeded_random();
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 30000; ++i) ++counts[draw_integer(random, -1, 1) + 1];
    for (int count : counts) EXPECT_NEAR(count, 10000, 500);
}

// The u64 conversion truncates and sends negatives and NaN to 0. The i64 conversion truncates
// toward zero and sends NaN to 0. Both saturate at their limits for huge or infinite input.
TEST(SaturatingConversions, Table) {
    struct Case {
        double in;
        std::uint64_t as_u64;
        std::int64_t as_i64;
    };
    const Case cases[] = {
        {2.9, 2, 2},
        {-2.9, 0, -2},
        {std::nan(""), 0, 0},
        {1e300, std::numeric_limits<std::uint64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
        {-1e300, 0, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturating_to_u64(c.in), c.as_u64) << c.in;
        EXPECT_EQ(saturating_to_i64(c.in), c.as_i64) << c.in;
    }
}

// Speeds are given in degrees and stored in radians: 90 becomes pi/2. An optional operand that is
// left out stays absent (nullopt), instead of taking a default. Every state's phase lies from 0 up
// to, but not including, 2pi.
TEST(BehaviorCmdStateNew, DefaultsAndConversions) {
    const auto random = seeded_random();
    struct Case {
        BehaviorCmd command;
        std::string_view key;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {cmd::Oscillate{}, "speed", 0.10471975511965977},
        {cmd::Oscillate{.speed = VV::Fixed{90.0}}, "speed", std::numbers::pi / 2},
        {cmd::Oscillate{}, "decay", 0.0},
        {cmd::Path{}, "speed", 2.0},
        {cmd::Follow{}, "speed", 2.0},
        {cmd::Orbit{}, "speed", 1.0},
        {cmd::Orbit{}, "decay", 0.0},
        {cmd::Rotate{}, "from", std::nullopt},
        {cmd::Rotate{.from = VV::Fixed{4.0}}, "from", 4.0},
        {cmd::Shader{}, "duration", std::nullopt},
        {cmd::Alpha{.duration = VV::Fixed{30.0}}, "duration", 30.0},
    };
    for (const auto& c : cases) {
        const auto state = BehaviorCmdState::new_(c.command, random);
        EXPECT_EQ(state.values.get(c.key), c.expected)
            << static_cast<int>(c.command.kind()) << " " << c.key;
        EXPECT_GE(state.phase, 0.0);
        EXPECT_LT(state.phase, 2 * std::numbers::pi);
    }
}

// Two sources with the same seed produce the same words, so the test can replay the draws. The
// phase takes the first word, scaled to 2pi; then x and y each take one word in key order.
// `Variance{0, 0, 1}` resolves to the unit value itself.
TEST(BehaviorCmdStateNew, DrawsPhaseFirstThenParametersInKeyOrder) {
    const BehaviorCmd command = cmd::Move{VV::Variance{0.0, 0.0, 1.0}, VV::Variance{0.0, 0.0, 1.0}};
    const auto state = BehaviorCmdState::new_(command, seeded_random(11));
    const auto words = seeded_random(11);
    EXPECT_EQ(state.phase, unit_from_word(words()) * std::numbers::pi * 2.0);
    EXPECT_EQ(state.values.get("x"), unit_from_word(words()));
    EXPECT_EQ(state.values.get("y"), unit_from_word(words()));
}

// The Animate event frames are copied into the state, and the framerate 20 is stored unconverted.
TEST(BehaviorCmdStateNew, AnimateCopiesEventFrames) {
    const auto state = BehaviorCmdState::new_(cmd::Animate{"hero", {1, 2, 3}, VV::Fixed{20.0}, {3}},
                                              seeded_random());
    EXPECT_EQ(state.event_frames, std::vector<std::uint32_t>{3});
    EXPECT_EQ(state.values.get("framerate"), 20.0);
}

}  // namespace
}  // namespace vezezavor::behavior
