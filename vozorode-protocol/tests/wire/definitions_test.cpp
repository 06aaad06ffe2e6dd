// Behaviour and pattern definitions on the wire: their decoding and the
// conditions that make a definition impossible to convert.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vozorode_protocol/conversions.hpp"
#include "vozorode_wire.pb.h"
#include "wire_bytes.hpp"

namespace {

namespace pb = vozorode_wire;
using namespace vozorode_protocol;
using protowire::WireError;
using protowire::WireFault;
using Path = std::vector<std::string>;
using namespace wire_bytes;

// Builds behaviour and pattern definition commands byte by byte with the wire_bytes helpers,
// decodes them with decode_gfx_command and compares each result with a hand-written protocol value
// or with the refusal it should produce. The behavior and pattern builders wrap raw member bodies
// in a named definition under its envelope tag. behaviors, one_behavior and steps unpack the
// decoded definition; a failed decode counts as a test failure and yields an empty or default
// value, so later comparisons fail rather than crash. Here a malformed field gives WrongWireType
// with unindexed field names from the innermost outward, while a well-formed but unusable
// definition gives Unconvertible with an indexed path.
common::Result<GfxCommand, WireError> decode(const std::string& payload) {
    return decode_gfx_command(bytes(payload));
}

// A DefineBehaviorCmd named "B" holding the given BehaviorCmdProto bodies.
std::string behavior(const std::vector<std::string>& commands) {
    // Member 1 is the definition's name and each command is its own member 2 entry, so commands
    // keep their order; 38 is the envelope member that carries a DefineBehaviorCmd.
    std::string body = ld(1, "B");
    for (const auto& command : commands) body += ld(2, command);
    return ld(38, body);
}

// On success the decoded command is taken to be a DefineBehaviorCmd, which is what behavior
// builds.
std::vector<BehaviorCmd> behaviors(const std::vector<std::string>& commands) {
    auto command = decode(behavior(commands));
    // The error text is streamed only when the expectation fails, so error() is never read from a
    // successful result.
    EXPECT_TRUE(command) << command.error().text();
    // Returning an empty list keeps the dereference below from running on a failed result.
    if (!command) return {};
    return command->get_if<DefineBehaviorCmd>()->commands;
}

BehaviorCmd one_behavior(const std::string& command) {
    auto list = behaviors({command});
    // An empty list yields a default-constructed BehaviorCmd, so the caller's comparison fails
    // instead of front() being called on nothing.
    return list.empty() ? BehaviorCmd{} : list.front();
}

// Body of a VariantValueProto whose member 1 is a fixed value holding a double in its own member
// 1; for example ld(1, fixed(3.5)) as a parameter decodes to VariantValue::Fixed{3.5}.
std::string fixed(double value) {
    return ld(1, f64(1, value));
}

TEST(WireBehavior, AnEmptyDefinitionHasNoCommands) {
    // The name alone is enough: a definition with no commands decodes instead of being refused.
    EXPECT_EQ(*decode(behavior({})), GfxCommand(DefineBehaviorCmd{"B", {}}));
}

TEST(WireBehavior, EachMemberTagIsTheKindAfterIt) {
    // Every command with its required parameters, in tag order.
    const std::string v = fixed(1.0);
    // Entry i is the body for tag i + 1, and an empty body is a kind sent with no members. Leaving
    // out a required member, such as Alpha's duration in member 3 of tag 6, makes the command
    // unconvertible.
    const std::vector<std::string> bodies = {
        ld(3, v),
        ld(1, v) + ld(2, v),
        ld(1, v) + ld(2, v),
        ld(1, v) + ld(2, v),
        "",
        ld(1, v) + ld(2, v) + ld(3, v),
        ld(1, v) + ld(2, v) + ld(3, v) + ld(4, v) + ld(5, v),
        ld(2, v) + ld(3, v),
        "",
        "",
        ld(2, v),
        ld(4, v),
        ld(1, v) + ld(2, v),
        ld(1, v),
        ld(1, v),
        "",
        ld(1, v) + ld(2, v),
        "",
    };
    // The kind enum must run in tag order, so tag 3 has to give the kind with ordinal 2; the tag
    // is streamed to name the failing case.
    for (std::uint32_t tag = 1; tag <= 18; ++tag)
        EXPECT_EQ(one_behavior(ld(tag, bodies[tag - 1])).kind(),
                  static_cast<BehaviorCmdKind>(tag - 1))
            << tag;
}

TEST(WireBehavior, ParametersBecomeTheirVariants) {
    // Member 4 of VariantValueProto is a parameter reference: a name in member 1 and a double in
    // member 2.
    const std::string param_ref = ld(4, ld(1, "SPEED") + f64(2, 2.0));
    EXPECT_EQ(one_behavior(ld(2, ld(1, fixed(3.5)) + ld(2, param_ref))),
              BehaviorCmd(behavior_cmd::Move{VariantValue::Fixed{3.5},
                                             VariantValue::ParamRef{"SPEED", 2.0}, false, false}));
    // Low and high keep all 64 bits; a later member replaces an earlier one,
    // the same member merges.
    const std::string variance_int = ld(3, f64(1, 1.0) + vf(2, -5) + vf(3, 7) + vf(4, 1));
    const std::string merged = ld(2, f64(2, 0.5)) + ld(2, f64(3, 0.25));
    // Fixed{9.0} is sent first and replaced by the variance-int member; -5 arrives as a ten-byte
    // varint yet comes back as -5, and vf(4, 1) sets the last field to true.
    EXPECT_EQ(one_behavior(ld(14, ld(1, fixed(9.0) + variance_int))),
              BehaviorCmd(behavior_cmd::Shake{VariantValue::VarianceInt{1.0, -5, 7, true}}));
    // The two variance members set 0.5 and 0.25 in fields two and three, while the first field,
    // never sent, stays 0.0.
    EXPECT_EQ(one_behavior(ld(15, ld(1, fixed(9.0) + merged))),
              BehaviorCmd(behavior_cmd::Blink{VariantValue::Variance{0.0, 0.5, 0.25}}));
}

TEST(WireBehavior, OptionalPartsAndNarrowing) {
    // Members 1 and 5 set the first and last flags, the single point is sent with only its x so y
    // stays 0.0, and the absent speed stays nullopt.
    EXPECT_EQ(one_behavior(ld(5, vf(1, 1) + ld(2, f64(1, 1.5)) + vf(5, 1))),
              BehaviorCmd(behavior_cmd::Path{true, {{1.5, 0.0}}, std::nullopt, false, true}));
    const std::string v = fixed(1.0);
    behavior_cmd::Orbit orbit{.center_x = 0.0, .center_sprite = 0};
    orbit.distance = VariantValue::Fixed{1.0};
    EXPECT_EQ(one_behavior(ld(12, f64(1, 0.0) + vf(3, 0) + ld(4, v))), BehaviorCmd(orbit));
    orbit = behavior_cmd::Orbit{.center_sprite = 4464, .distance = VariantValue::Fixed{1.0}};
    // center_sprite keeps only the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(one_behavior(ld(12, vf(3, 70000) + ld(4, v))), BehaviorCmd(orbit));
    // -1 arrives with all 64 bits set and narrows the same way, leaving 0xFFFF.
    EXPECT_EQ(one_behavior(ld(11, vf(1, -1) + ld(2, v))),
              BehaviorCmd(behavior_cmd::Follow{0xFFFF, VariantValue::Fixed{1.0}, std::nullopt}));
    // An explicit zero in member 2 decodes to 0u.
    EXPECT_EQ(one_behavior(ld(16, ld(1, "run") + vf(2, 0))),
              BehaviorCmd(behavior_cmd::Image{"run", 0u}));
    // An empty parameter name is no parameter.
    for (const std::string& param : {std::string(), ld(2, "")})
        EXPECT_EQ(one_behavior(ld(18, ld(1, "glow") + param)),
                  BehaviorCmd(behavior_cmd::Shader{"glow"}));
    // With only the parameter sent, the shader name stays at its default.
    EXPECT_EQ(one_behavior(ld(18, ld(2, "level"))),
              BehaviorCmd(behavior_cmd::Shader{.param = "level"}));
}

TEST(WireBehavior, FramesArriveEitherWayAndKeepTheirLowBits) {
    // Member 2 arrives both packed, as one run of 1, 2 and 3, and unpacked, as single varints 4
    // and 0xFFFFFFFF; all are appended in arrival order. Member 4 is a packed run holding just 9.
    const std::string frames = ld(2, varint(1) + varint(2) + varint(3)) + vf(2, 4) +
                               vf(2, 0xFFFFFFFFLL) + ld(4, varint(9));
    // No member 1 is sent, so the name decodes as an empty string.
    auto animate = one_behavior(ld(1, frames + ld(3, fixed(8.0))));
    EXPECT_EQ(animate, BehaviorCmd(behavior_cmd::Animate{
                           "", {1, 2, 3, 4, 0xFFFFFFFFu}, VariantValue::Fixed{8.0}, {9}}));
}

TEST(WireBehavior, ALaterMemberReplacesTheCommand) {
    const std::string v = fixed(1.0);
    // Move under tag 2 and Velocity under tag 3 share one BehaviorCmdProto; the later member
    // decides the kind.
    EXPECT_EQ(one_behavior(ld(2, ld(1, v) + ld(2, v)) + ld(3, ld(1, v) + ld(2, v))).kind(),
              BehaviorCmdKind::Velocity);
}

TEST(WireBehavior, UnconvertibleDefinitionsAreRefused) {
    const std::string v = fixed(1.0);
    struct Case {
        std::string command;
        std::string detail;
    };
    // Each case follows a valid Alpha command, so the refused one sits at index 1. An empty
    // duration member and a variant carrying only the unknown member 9 both count as a missing
    // variant value.
    const Case cases[] = {
        {"", std::string(kMissingBehaviorCommand)},
        // A tag outside 1 to 18 is skipped and leaves no command.
        {vf(19, 1), std::string(kMissingBehaviorCommand)},
        {ld(6, ld(1, v) + ld(2, v)), "BAlphaCmd missing duration"},
        {ld(6, ld(1, v) + ld(2, v) + ld(3, "")), std::string(kMissingVariantValue)},
        {ld(5, ld(3, vf(9, 1))), std::string(kMissingVariantValue)},
    };
    for (const Case& c : cases) {
        auto command = decode(behavior({ld(6, ld(1, v) + ld(2, v) + ld(3, v)), c.command}));
        // ASSERT ends the test at the first case that decodes, since error() below needs a failed
        // result.
        ASSERT_FALSE(command) << c.detail;
        EXPECT_EQ(command.error().fault, WireFault::Unconvertible);
        EXPECT_EQ(command.error().detail, c.detail);
        EXPECT_EQ(command.error().path.back(), "DefineBehaviorCmd.commands[1]");
    }
}

TEST(WireBehavior, ADecodeErrorNamesEveryLevel) {
    // `high` of a VarianceIntValue, sent as fixed64, as the speed of a path.
    const std::string command = ld(5, ld(3, ld(3, f64(3, 1.0))));
    auto refused = decode(behavior({command}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().fault, WireFault::WrongWireType);
    // The decode error lists field names from the innermost outward, without element indices.
    EXPECT_EQ(refused.error().path,
              (Path{"VarianceIntValue.high", "VariantValueProto.value", "PathCmd.speed",
                    "BehaviorCmdProto.command", "DefineBehaviorCmd.commands",
                    "GfxCommandProto.command"}));
}

// A DefinePatternCmd named "P" holding the given PatternStepDefProto bodies.
std::string pattern(const std::vector<std::string>& steps) {
    // Member 3 sent as 1 sets the definition's last field to true, as the empty case in
    // StepsConvertInOrder expects; 39 is the envelope member for DefinePatternCmd.
    std::string body = ld(1, "P");
    for (const auto& step : steps) body += ld(2, step);
    return ld(39, body + vf(3, 1));
}

// Same unpacking as behaviors, for the steps of a pattern.
std::vector<PatternStepDef> steps(const std::vector<std::string>& bodies) {
    auto command = decode(pattern(bodies));
    EXPECT_TRUE(command) << command.error().text();
    if (!command) return {};
    return command->get_if<DefinePatternCmd>()->steps;
}

std::string command_step(const std::string& cmd) {
    // Member 2 of PatternStepDefProto is a command step; its member 1 holds the PatternCmdDefProto
    // body cmd.
    return ld(2, ld(1, cmd));
}

TEST(WirePattern, StepsConvertInOrder) {
    EXPECT_EQ(*decode(pattern({})), GfxCommand(DefinePatternCmd{"P", {}, true}));
    // Steps 4 and 5 differ only in an explicit 0.0 speed, which decodes to Fade{0.0} instead of
    // Fade{}; step 6 sends an empty string in the command step's member 2, which arrives as ""
    // rather than nullopt.
    const auto converted = steps({
        ld(1, ld(1, "walk") + ld(2, ld(1, vf(1, 5)) + ld(1, ""))),
        ld(1, ld(1, "wait") + ld(2, ld(2, ""))),
        ld(1, ld(2, ld(3, ld(1, "X > 3")))),
        command_step(ld(6, "")),
        command_step(ld(6, f64(1, 0.0))),
        ld(2, ld(1, ld(7, ld(1, "T"))) + ld(2, "")),
        ld(2, ld(1, ld(8, ld(1, "next")))),
        ld(1, ld(1, "x")) + command_step(ld(4, "")),
    });
    const std::vector<PatternStepDef> expected = {
        // A second duration member without ticks merges and keeps them.
        pattern_step::Behavior{"walk", pattern_step_mode::Duration{5}},
        pattern_step::Behavior{"wait", pattern_step_mode::UntilComplete{}},
        pattern_step::Behavior{"", pattern_step_mode::When{"X > 3"}},
        pattern_step::Command{pattern_cmd::Fade{}, std::nullopt},
        pattern_step::Command{pattern_cmd::Fade{0.0}, std::nullopt},
        pattern_step::Command{pattern_cmd::Retag{"T"}, ""},
        pattern_step::Command{pattern_cmd::GotoPattern{"next"}, std::nullopt},
        // A later member replaces the earlier step.
        pattern_step::Command{pattern_cmd::Solid{}, std::nullopt},
    };
    EXPECT_EQ(converted, expected);
}

TEST(WirePattern, UnconvertibleStepsAreRefused) {
    // Unknown members, 3 of a step, 4 of a mode and 9 of a cmd, are skipped and leave nothing set,
    // so they are refused like empty ones.
    const std::pair<std::string, std::string> cases[] = {
        {"", std::string(kMissingPatternStep)},
        {vf(3, 1), std::string(kMissingPatternStep)},
        // An absent mode or cmd is refused with the text of an empty one.
        {ld(1, ld(1, "walk")), std::string(kMissingPatternMode)},
        {ld(1, ld(2, vf(4, 1))), std::string(kMissingPatternMode)},
        {ld(2, ""), std::string(kMissingPatternCmd)},
        {command_step(vf(9, 1)), std::string(kMissingPatternCmd)},
    };
    for (const auto& [step, detail] : cases) {
        // The first step, a cmd whose member 1 is empty, converts, so the refusal path ends at
        // steps[1].
        auto command = decode(pattern({command_step(ld(1, "")), step}));
        ASSERT_FALSE(command) << detail;
        EXPECT_EQ(command.error().fault, WireFault::Unconvertible);
        EXPECT_EQ(command.error().detail, detail);
        EXPECT_EQ(command.error().path.back(), "DefinePatternCmd.steps[1]");
    }
}

TEST(WirePattern, AFadeSpeedInTheWrongWireFormIsADecodeError) {
    // The speed is sent as fixed32 where a double is read, so decoding fails before conversion and
    // the path lists every enclosing field.
    auto command = decode(pattern({command_step(ld(6, f32(1, 1.0f)))}));
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error().path, (Path{"FadeCmd.speed", "PatternCmdDefProto.cmd",
                                          "PatternCommandStep.cmd", "PatternStepDefProto.step",
                                          "DefinePatternCmd.steps", "GfxCommandProto.command"}));
}

}  // namespace
