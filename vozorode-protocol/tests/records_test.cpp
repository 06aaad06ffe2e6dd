/*
 * Checks the protocol's record types. The alternatives of VariantValue, BehaviorCmd and
 * PatternCmdDef must report kinds whose integer values follow the listed order, 64-bit integers
 * and nested containers must survive copying as independent values, and a cache entry must
 * serialize to JSON under its own key names. Each alternative is tied to a fixed integer, so
 * moving one fails these tests.
 */
#include "vozorode_protocol/records.hpp"
#include "vozorode_protocol/gfx_command.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vozorode_protocol {
namespace {

TEST(GfxRecords, VariantValueKindsInOrderAndWideIntegersSurvive) {
    const VariantValue values[] = {
        VariantValue::Fixed{1.5}, VariantValue::Variance{1, 2, 3},
        VariantValue::VarianceInt{2.7, -5'000'000'000, 5'000'000'000, true},
        VariantValue::ParamRef{"SPEED", 4.0}};
    // Kind values run 0 to 3 in the order Fixed, Variance, VarianceInt, ParamRef.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int>(values[i].kind()), i);
    VariantValue copy = values[2];
    const auto& wide = std::get<VariantValue::VarianceInt>(copy);
    // ±5,000,000,000 lies beyond the 32-bit range of about ±2.1e9, so these bounds show the fields
    // keep 64 bits through a copy.
    EXPECT_EQ(wide.low, -5'000'000'000);
    EXPECT_EQ(wide.high, 5'000'000'000);
}

TEST(GfxRecords, BehaviorCmdKindsInOrder) {
    const std::pair<BehaviorCmd, BehaviorCmdKind> cases[] = {
        {behavior_cmd::Animate{}, BehaviorCmdKind::Animate},
        {behavior_cmd::Move{}, BehaviorCmdKind::Move},
        {behavior_cmd::Velocity{}, BehaviorCmdKind::Velocity},
        {behavior_cmd::Acceleration{}, BehaviorCmdKind::Acceleration},
        {behavior_cmd::Path{}, BehaviorCmdKind::Path},
        {behavior_cmd::Alpha{}, BehaviorCmdKind::Alpha},
        {behavior_cmd::Scale{}, BehaviorCmdKind::Scale},
        {behavior_cmd::Rotate{}, BehaviorCmdKind::Rotate},
        {behavior_cmd::FlipX{}, BehaviorCmdKind::FlipX},
        {behavior_cmd::FlipY{}, BehaviorCmdKind::FlipY},
        {behavior_cmd::Follow{}, BehaviorCmdKind::Follow},
        {behavior_cmd::Orbit{}, BehaviorCmdKind::Orbit},
        {behavior_cmd::Oscillate{}, BehaviorCmdKind::Oscillate},
        {behavior_cmd::Shake{}, BehaviorCmdKind::Shake},
        {behavior_cmd::Blink{}, BehaviorCmdKind::Blink},
        {behavior_cmd::Image{}, BehaviorCmdKind::Image},
        {behavior_cmd::Origin{}, BehaviorCmdKind::Origin},
        {behavior_cmd::Shader{}, BehaviorCmdKind::Shader},
    };
    // The count check makes a new behavior kind without a row here fail.
    ASSERT_EQ(std::size(cases), kBehaviorCmdKindCount);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].first.kind(), cases[i].second);
        EXPECT_EQ(static_cast<std::size_t>(cases[i].second), i);
    }
    const PatternCmdDef pattern_cmds[] = {pattern_cmd::Show{},    pattern_cmd::Hide{},
                                          pattern_cmd::Disable{}, pattern_cmd::Solid{},
                                          pattern_cmd::Ghost{},   pattern_cmd::Fade{},
                                          pattern_cmd::Retag{},   pattern_cmd::GotoPattern{}};
    // Pattern command kinds likewise run 0 to 7 in the listed order; there is no count check for
    // them.
    for (std::size_t i = 0; i < std::size(pattern_cmds); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(pattern_cmds[i].kind()), i);
    }
}

TEST(GfxRecords, CopiedDefinitionsAreIndependent) {
    DefineBehaviorCmd stored{
        "BOUNCE",
        {behavior_cmd::Path{.points = {{0, 0}, {10, 5}}, .speed = VariantValue::Fixed{2}},
         behavior_cmd::Rotate{.to = VariantValue::ParamRef{"ANGLE", 90}}}};
    DefineBehaviorCmd active = stored;
    // Changing a point in the copy leaves the stored definition at 10, because the copy owns its
    // own vectors.
    std::get<behavior_cmd::Path>(active.commands[0]).points[1].x = 99;
    EXPECT_EQ(std::get<behavior_cmd::Path>(stored.commands[0]).points[1].x, 10);
    // Only to was set on Rotate, so from stays absent.
    EXPECT_FALSE(std::get<behavior_cmd::Rotate>(active.commands[1]).from.has_value());
    EXPECT_NE(active, stored);

    DefinePatternCmd pattern{"LOOP",
                             {pattern_step::Behavior{"BOUNCE", pattern_step_mode::Duration{60}},
                              pattern_step::Command{pattern_cmd::Retag{"DONE"}, "X > 3"}},
                             true};
    DefinePatternCmd pattern_copy = pattern;
    EXPECT_EQ(pattern_copy, pattern);
}

TEST(GfxRecords, CacheEntryJsonUsesItsOwnKeys) {
    // asset_type is written under "type" and cached_at under "cachedAt"; 1700000000123 does not
    // fit 32 bits and must come out unchanged.
    auto json = cache_entry_to_json(CacheEntry{"hero.png", "image", 2048, 1700000000123});
    EXPECT_EQ(json,
              nlohmann::json::parse(
                  R"({"name":"hero.png","type":"image","size":2048,"cachedAt":1700000000123})"));
}

}  // namespace
}  // namespace vozorode_protocol
