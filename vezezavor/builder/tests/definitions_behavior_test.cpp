// BEHAVIOR definitions: the 18 commands with their defaults, flags and
// keyword words, both statement forms, the parameters a definition collects,
// and the @name = value lists of attachments.

#include <gtest/gtest.h>

#include "definitions_test_util.hpp"

namespace vezezavor::builder {
namespace {

using testing::command_of;

// Builds fixtures/definitions_behavior.bas and compares its dump with
// fixtures/definitions_behavior.dump. When VZ_UPDATE_GOLDEN is set, the stored dump is rewritten
// and no comparison is made.
TEST(BuilderDefinitionsBehavior, Golden) {
    testing::check_golden("definitions_behavior");
}

// One table row: a source snippet and the exact text its built command or parameter list must dump
// to. Both members are views, so they must refer to string literals or other storage that outlives
// the table.
struct Case {
    std::string_view source;
    std::string_view dump;
};

// One line per command form; numbers print as %g, variables upper-cased.
TEST(BuilderDefinitionsBehavior, Commands) {
    // These rows show the defaults. An omitted optional value prints as "-", an absent flag as
    // false, and an empty frame or event list as "[]". A written negative number is built as a
    // unary node, so "-1" dumps as Unary(0, 1). ABSOLUTEX glued to a name still sets the flag, so
    // "absolutexpos" gives x POS with absolute_x true. A bare ORIGIN gives (0, 0), and ON/OFF and
    // other keywords match in any letter case.
    const Case cases[] = {
        {"ANIMATE img, 1, 3 TO 6, 9 EVENTSON(a, b) FRAMERATE 8",
         "Animate image IMG frames [1, 3 TO 6, 9] framerate 8 events_on [A, B]"},
        {"ANIMATE walk FRAMERATE 8", "Animate image WALK frames [] framerate 8 events_on []"},
        {"ANIMATE img EVENTSON() FRAMERATE 8",
         "Animate image IMG frames [] framerate 8 events_on []"},
        {"BMOVE 10, 20", "Move x 10 y 20 absolute_x false absolute_y false"},
        {"BMOVE 10, ABSOLUTEY 20", "Move x 10 y 20 absolute_x false absolute_y true"},
        {"BMOVE absolutexpos, 0", "Move x POS y 0 absolute_x true absolute_y false"},
        {"BVELOCITY 2, -1", "Velocity vx 2 vy Unary(0, 1)"},
        {"BACCELERATION 0, 0.5", "Acceleration dx 0 dy 0.5"},
        {"PATH (0, 0), (100, 0) LOOP",
         "Path points [(0, 0), (100, 0)] speed - absolute false loop true pingpong false"},
        {"PATH ABSOLUTE (0, 0) PINGPONG",
         "Path points [(0, 0)] speed - absolute true loop false pingpong true"},
        {"BALPHA 1 TO 0 DURATION 60", "Alpha from 1 to 0 duration 60 loop false"},
        {"BSCALE 1, 1 TO 2, 3 DURATION 30 LOOP", "Scale from 1, 1 to 2, 3 duration 30 loop true"},
        {"BROTATE 360 DURATION 120 LOOP", "Rotate from - to 360 duration 120 origin - loop true"},
        {"BROTATE 0 TO 90 DURATION 30 ORIGIN(16, 16)",
         "Rotate from 0 to 90 duration 30 origin (16, 16) loop false"},
        {"BROTATE 0 TO 90 DURATION 30 ORIGIN LOOP",
         "Rotate from 0 to 90 duration 30 origin (0, 0) loop true"},
        {"BORIGIN 8, 8", "Origin x 8 y 8"},
        {"BFLIPX ON", "FlipX on true"},
        {"bflipx off", "FlipX on false"},
        {"BFLIPY On", "FlipY on true"},
        {"BFLIPY OFF", "FlipY on false"},
        {"BFOLLOW leader DISTANCE 20", "Follow target LEADER distance 20 speed -"},
        {"BFOLLOW 3 DISTANCE 20 SPEED 4", "Follow target 3 distance 20 speed 4"},
        {"BORBIT SPRITE 7 DISTANCE 30",
         "Orbit center Sprite(7) distance 30 speed - decay - clockwise true"},
        {"BORBIT (100, 50) DISTANCE 30 SPEED 2 COUNTERCLOCKWISE DECAY 0.5",
         "Orbit center Point(100, 50) distance 30 speed 2 decay 0.5 clockwise false"},
        {"BORBIT sprite leader DISTANCE 40 clockwise",
         "Orbit center Sprite(LEADER) distance 40 speed - decay - clockwise true"},
        // DECAY without SPEED is a decay, and a centre variable whose name
        // begins with SPRITE keeps the point form.
        {"BORBIT (spritex, spritey) DISTANCE 40 DECAY 0.5",
         "Orbit center Point(SPRITEX, SPRITEY) distance 40 speed - decay 0.5 clockwise true"},
        {"BORBIT (1, 2) DISTANCE @spritedist = 4 SPEED @decayrate = 2",
         "Orbit center Point(1, 2) distance @SPRITEDIST=4 speed @DECAYRATE=2 decay - clockwise "
         "true"},
        {"BOSCILLATE AMPLITUDE 4, 8 PERSISTENT",
         "Oscillate amp 4, 8 speed - decay - persistent true"},
        {"BOSCILLATE AMPLITUDE 10, 0 SPEED 2 DECAY 0.1",
         "Oscillate amp 10, 0 speed 2 decay 0.1 persistent false"},
        {"BOSCILLATE AMPLITUDE 10, 0 DECAY 0.1",
         "Oscillate amp 10, 0 speed - decay 0.1 persistent false"},
        {"BSHAKE AMPLITUDE 3", "Shake amplitude 3"},
        {"BBLINK 6", "Blink rate 6"},
        {"BIMAGE hero, 3", "Image image HERO frame 3"},
        {"BSHADER ripple @strength = 0 TO 1 DURATION 30",
         "Shader shader RIPPLE param STRENGTH from 0 to 1 duration 30 loop false"},
        {"BSHADER \"pulse\" @Str = 0 TO @top = 1 DURATION 60 LOOP",
         "Shader shader \"pulse\" param STR from 0 to @TOP=1 duration 60 loop true"},
    };
    // Every row is checked even after one fails, and the source is streamed into the message, so a
    // failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(command_of(c.source), c.dump) << c.source;
}

// Every numeric argument keeps the variant form it was written in.
TEST(BuilderDefinitionsBehavior, VariantArguments) {
    // "@ speed" with a space builds the same parameter as "@speed". VARIANCEINT takes an optional
    // fourth word, NONZERO, which shows as a trailing NONZERO in the dump. Keywords match in any
    // letter case.
    const Case cases[] = {
        {"BBLINK @speed = 4", "Blink rate @SPEED=4"},
        {"BBLINK @ speed = 4", "Blink rate @SPEED=4"},
        {"BBLINK 5 VARIANCE(1, 2)", "Blink rate Variance(5, 1, 2)"},
        {"BBLINK 5 VARIANCEINT(1, 3)", "Blink rate VarianceInt(5, 1, 3)"},
        {"BBLINK 5 varianceint (1, 3, nonzero)", "Blink rate VarianceInt(5, 1, 3, NONZERO)"},
        {"BBLINK 0 VARIANCEINT(-1, 1, NONZERO)",
         "Blink rate VarianceInt(0, Unary(0, 1), 1, NONZERO)"},
        {"ANIMATE img FRAMERATE @fps = 12",
         "Animate image IMG frames [] framerate @FPS=12 events_on []"},
    };
    for (const Case& c : cases) EXPECT_EQ(command_of(c.source), c.dump) << c.source;
}

// The root of an expression piece is not a behaviour command, so build_behavior_command returns an
// empty optional rather than failing.
TEST(BuilderDefinitionsBehavior, NodeOfAnotherRuleGivesNoCommand) {
    auto tree = testing::parse_piece(parser::Rule::expression, "a + 1");
    ASSERT_TRUE(tree);
    EXPECT_FALSE(build_behavior_command(tree->root()).has_value());
}

// A parameter is listed once, with the default of its first use; within one
// command the arguments are visited in declaration order.
TEST(BuilderDefinitionsBehavior, ParameterOrderAndDeduplication) {
    // Names are compared without regard to case, so @SPEED and @Dy in the second line add nothing
    // and the first defaults 1 and 2 stay. Plain variables and variance bounds are not parameters,
    // so that case gives "[]". In the long case the later @s = 3 and @d = 7 are dropped. In
    // BSHADER, @p names the shader parameter and only @f = 0 is collected. A body holding only a
    // comment gives "[]".
    const Case cases[] = {
        {"BEHAVIOR b\nBROTATE @from = 0 TO @to = 90 DURATION 30\nEND BEHAVIOR\n",
         "[FROM=0, TO=90]"},
        {"BEHAVIOR b\nBMOVE @speed = 1, @dy = 2\nBVELOCITY @SPEED = 9, @Dy = 8\nEND BEHAVIOR\n",
         "[SPEED=1, DY=2]"},
        {"BEHAVIOR b\nBMOVE speed, 1 VARIANCE(speed, 1)\nBBLINK 3 VARIANCEINT(1, 2)\nEND "
         "BEHAVIOR\n",
         "[]"},
        {"BEHAVIOR b\nBORBIT SPRITE 1 DISTANCE @d = 5 SPEED @s = 1 DECAY @k = 0\n"
         "BOSCILLATE AMPLITUDE @ax = 1, @ay = 2 SPEED @s = 3 DECAY @k2 = 4\n"
         "BSHADER x @p = @f = 0 TO @t = 1 DURATION @du = 3\n"
         "PATH (0, 0) SPEED @ps = 2\nBFOLLOW 1 DISTANCE @d = 7 SPEED @fs = 1\nEND BEHAVIOR\n",
         "[D=5, S=1, K=0, AX=1, AY=2, K2=4, F=0, T=1, DU=3, PS=2, FS=1]"},
        {"BEHAVIOR b\n' only a note\nEND BEHAVIOR\n", "[]"},
    };
    for (const Case& c : cases) {
        // build_source records its own failure and returns an empty program. The size assertion
        // then ends the test before get<> is reached on a statement that is not there.
        ast::Program program = testing::build_source(c.source);
        ASSERT_EQ(program.statements.size(), 1u) << c.source;
        // Each source holds exactly one BEHAVIOR block, so the statement must be a BehaviorDef
        // with one definition. A wrong kind would make get<> fail instead of giving a clean
        // assertion.
        const auto& defs = program.statements[0].stmt.get<ast::Stmt::BehaviorDef>().definitions;
        ASSERT_EQ(defs.size(), 1u) << c.source;
        // Produces the same "[NAME=default, ...]" text that definition_lines writes for golden
        // dumps, so these rows and the fixtures read alike.
        std::string params = "[";
        for (std::size_t i = 0; i < defs[0].params.size(); ++i)
            params += (i ? ", " : "") + defs[0].params[i].name + "=" +
                      testing::dump_expr(defs[0].params[i].default_);
        EXPECT_EQ(params + "]", c.dump) << c.source;
    }
}

// Parses text as a single piece of the given rule. behavior_params goes to build_behavior_params
// and any other rule to build_shader_params. The pairs are joined as "NAME=value, ...", and a
// parse failure returns "", which fails the comparison.
std::string assignments(parser::Rule rule, std::string_view text) {
    auto tree = testing::parse_piece(rule, text);
    if (!tree) return {};
    const auto list = rule == parser::Rule::behavior_params ? build_behavior_params(tree->root())
                                                            : build_shader_params(tree->root());
    std::string out;
    for (const ast::ParamAssignment& a : list)
        out += (out.empty() ? "" : ", ") + a.name + "=" + testing::dump_expr(a.value);
    return out;
}

// Attachment lists keep every assignment in order, duplicates included.
TEST(BuilderDefinitionsBehavior, ParameterAssignmentLists) {
    using parser::Rule;
    // Unlike definition parameters, attachment lists are not deduplicated: @a and @A both
    // upper-case to A and both stay, in written order. A variable value such as c dumps as C.
    EXPECT_EQ(assignments(Rule::behavior_params, ", @speed = 3, @Dir = 1"), "SPEED=3, DIR=1");
    EXPECT_EQ(assignments(Rule::behavior_params, ", @a = 1, @A = 2"), "A=1, A=2");
    EXPECT_EQ(assignments(Rule::shader_params, ", @speed = 2, @Tint = c"), "SPEED=2, TINT=C");
}

}  // namespace
}  // namespace vezezavor::builder
