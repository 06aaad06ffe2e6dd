/*
 * These tests run single behaviour-definition rules over short texts and compare each outcome with
 * an expected string. The string is either a tree of rule names with children in parentheses or
 * text in quotes, or "stops at N" when the rule matched only the first N bytes, or "error L:C
 * expected ..." with a 1-based line and column and the rules listed there. The rows pin down which
 * texts each rule accepts, and where and with what list a rejected text is reported. A final test
 * parses whole programs to check that definition keywords do not capture assignments.
 */
#include <gtest/gtest.h>

#include "definitions_test_util.hpp"

namespace vezezavor::parser {
namespace {

using definitions_testing::expect_outcomes;
using definitions_testing::outcome;

// BROTATE's ORIGIN is the graphics grammar's modifier; until that rule exists
// the rows that use it cannot pass.
bool origin_mod_exists() {
    // The probe parses a sample ORIGIN modifier with origin_mod itself, and any matched length is
    // taken as the rule being present.
    return testing::matched_length(Rule::origin_mod, "ORIGIN(1, 2)") > 0;
}

// Modifier keywords that carry nothing beyond their text, such as LOOP, ABSOLUTEX and PINGPONG,
// appear as leaves holding that text. Values appear as variant_expression nodes, so a consumer
// tells BROTATE's two-value and three-value forms apart by counting those children. "BMOVE
// absolutexpos, 0" shows a keyword prefix of a name being taken as the keyword, which leaves "pos"
// as the value.
TEST(ParserDefinitionsBehavior, CommandShapes) {
    // Keywords match in any case, as the bflipy, ANIMATE and bvelocity rows show. BFLIPX and
    // BFLIPY yield a single leaf with no child for the setting. "BBLINK(6)" keeps the parentheses
    // inside the expression's text "(6)", and in the ANIMATE row the VARIANCE modifier nests
    // inside the FRAMERATE value.
    expect_outcomes(
        Rule::behavior_command,
        {
            {"BMOVE 10, 20",
             "behavior_command(bmove_cmd(variant_expression(\"10\") variant_expression(\"20\")))"},
            {"BMOVE ABSOLUTEX 100, ABSOLUTEY 50",
             "behavior_command(bmove_cmd(absolutex_mod\"ABSOLUTEX\" variant_expression(\"100\") "
             "absolutey_mod\"ABSOLUTEY\" variant_expression(\"50\")))"},
            // No word-end test: the variable ABSOLUTEXPOS cannot be written here.
            {"BMOVE absolutexpos, 0",
             "behavior_command(bmove_cmd(absolutex_mod\"absolutex\" variant_expression(\"pos\") "
             "variant_expression(\"0\")))"},
            {"BVELOCITY 2, -1",
             "behavior_command(bvelocity_cmd(variant_expression(\"2\") "
             "variant_expression(\"-1\")))"},
            {"BACCELERATION 0, 0.5",
             "behavior_command(bacceleration_cmd(variant_expression(\"0\") "
             "variant_expression(\"0.5\")))"},
            {"PATH (0, 0), (100, 0), (100, 100) SPEED 2 LOOP",
             "behavior_command(path_cmd(path_point_list(path_point(\"0\" \"0\") path_point(\"100\" "
             "\"0\") path_point(\"100\" \"100\")) path_speed_mod(variant_expression(\"2\")) "
             "path_loop_mod\"LOOP\"))"},
            {"PATH ABSOLUTE (0, 0) PINGPONG",
             "behavior_command(path_cmd(path_absolute_mod\"ABSOLUTE\" "
             "path_point_list(path_point(\"0\" "
             "\"0\")) path_pingpong_mod\"PINGPONG\"))"},
            {"BALPHA 0 TO 1 DURATION 30 LOOP",
             "behavior_command(balpha_cmd(variant_expression(\"0\") variant_expression(\"1\") "
             "variant_expression(\"30\") behavior_loop_mod\"LOOP\"))"},
            {"BSCALE 1, 1 TO 2, 2 DURATION 30",
             "behavior_command(bscale_cmd(variant_expression(\"1\") variant_expression(\"1\") "
             "variant_expression(\"2\") variant_expression(\"2\") variant_expression(\"30\")))"},
            // Without TO: two values, the target angle and the duration.
            {"BROTATE 360 DURATION 120 LOOP",
             "behavior_command(brotate_cmd(variant_expression(\"360\") variant_expression(\"120\") "
             "behavior_loop_mod\"LOOP\"))"},
            {"BROTATE 0 TO 90 DURATION 30",
             "behavior_command(brotate_cmd(variant_expression(\"0\") variant_expression(\"90\") "
             "variant_expression(\"30\")))"},
            {"BORIGIN 8, 8",
             "behavior_command(borigin_cmd(variant_expression(\"8\") variant_expression(\"8\")))"},
            // ON or OFF lives only in the text.
            {"BFLIPX ON", "behavior_command(bflipx_cmd\"BFLIPX ON\")"},
            {"bflipy off", "behavior_command(bflipy_cmd\"bflipy off\")"},
            {"BFOLLOW leader DISTANCE 20",
             "behavior_command(bfollow_cmd(\"leader\" variant_expression(\"20\")))"},
            {"BFOLLOW leader DISTANCE 20 SPEED 4",
             "behavior_command(bfollow_cmd(\"leader\" variant_expression(\"20\") "
             "variant_expression(\"4\")))"},
            {"BORBIT SPRITE leader DISTANCE 40 SPEED 3 COUNTERCLOCKWISE DECAY 0.5",
             "behavior_command(borbit_cmd(\"leader\" variant_expression(\"40\") "
             "variant_expression(\"3\") orbit_direction_mod\"COUNTERCLOCKWISE\" "
             "variant_expression(\"0.5\")))"},
            {"BORBIT (320, 240) DISTANCE 100 CLOCKWISE",
             "behavior_command(borbit_cmd(\"320\" \"240\" variant_expression(\"100\") "
             "orbit_direction_mod\"CLOCKWISE\"))"},
            {"BORBIT SPRITE 1 DISTANCE 9 DECAY 2",
             "behavior_command(borbit_cmd(\"1\" variant_expression(\"9\") "
             "variant_expression(\"2\")))"},
            {"BOSCILLATE AMPLITUDE 10, 0 SPEED 2 DECAY 0.1 PERSISTENT",
             "behavior_command(boscillate_cmd(variant_expression(\"10\") variant_expression(\"0\") "
             "boscillate_speed_mod(variant_expression(\"2\")) "
             "boscillate_decay_mod(variant_expression(\"0.1\")) persistent_mod\"PERSISTENT\"))"},
            {"BSHAKE AMPLITUDE 3", "behavior_command(bshake_cmd(variant_expression(\"3\")))"},
            {"BBLINK 6", "behavior_command(bblink_cmd(variant_expression(\"6\")))"},
            {"BIMAGE hero, 3", "behavior_command(bimage_cmd(\"hero\" \"3\"))"},
            {"BSHADER pulse @strength = 0 TO 1 DURATION 60 LOOP",
             "behavior_command(bshader_cmd(\"pulse\" ident\"strength\" variant_expression(\"0\") "
             "variant_expression(\"1\") variant_expression(\"60\") behavior_loop_mod\"LOOP\"))"},
            {"ANIMATE walk, 0 TO 3, 7 EVENTSON(1, 2) FRAMERATE 8 VARIANCE(1, 2)",
             "behavior_command(animate_cmd(\"walk\" animate_frame_item(animate_frame_range(\"0\" "
             "\"3\")) animate_frame_item(\"7\") eventson_clause(\"1\" \"2\") "
             "variant_expression(\"8\" "
             "variance_mod(\"1\" \"2\"))))"},
            {"ANIMATE walk FRAMERATE 8",
             "behavior_command(animate_cmd(\"walk\" variant_expression(\"8\")))"},
            {"ANIMATE img EVENTSON() FRAMERATE 8",
             "behavior_command(animate_cmd(\"img\" eventson_clause\"EVENTSON()\" "
             "variant_expression(\"8\")))"},
            {"bvelocity @vx = 2, @vy = 0",
             "behavior_command(bvelocity_cmd(variant_expression(param_ref(ident\"vx\" \"2\")) "
             "variant_expression(param_ref(ident\"vy\" \"0\"))))"},
            // Keywords may touch their arguments.
            {"BBLINK(6)", "behavior_command(bblink_cmd(variant_expression(\"(6)\")))"},
        });
}

// In the "stops at" rows the command still matches and ends right before the misplaced part: after
// PINGPONG (20), after LOOP (28), after PERSISTENT (36). An out-of-order modifier is left to the
// caller rather than rejected by the command. "BFLIPX ONE" stops at 9 because ON matches without a
// word-end test, which leaves "E".
TEST(ParserDefinitionsBehavior, CommandRejections) {
    // Error rows put the column at the furthest place a rule was tried. "BALPHA 0 TO 1" reports
    // 1:14, just past its 13 characters, and lists only expression continuations and variance
    // modifiers; the missing DURATION is a keyword, so it is never named. "PATH SPEED 2" reports
    // column 6, where SPEED stands and a path point or ABSOLUTE was tried.
    expect_outcomes(
        Rule::behavior_command,
        {
            // A part out of its place ends the command before it.
            {"PATH (0, 0) PINGPONG LOOP", "stops at 20"},
            {"BROTATE 360 DURATION 60 LOOP ORIGIN(16, 16)", "stops at 28"},
            {"BOSCILLATE AMPLITUDE 1, 2 PERSISTENT SPEED 2", "stops at 36"},
            {"BORBIT SPRITE s DISTANCE 4 DECAY 1 SPEED 2", "stops at 35"},
            // A failing keyword is no rule, so the error stands where the command
            // begins unless a rule failed further on.
            {"PATH SPEED 2", "error 1:6 expected path_absolute_mod or path_point"},
            {"BORBIT leader DISTANCE 40", "error 1:1 expected behavior_command"},
            {"BFLIPX", "error 1:1 expected behavior_command"},
            {"BFLIPX 1", "error 1:1 expected behavior_command"},
            {"BFLIPX ONE", "stops at 9"},
            {"BALPHA 0 TO 1",
             "error 1:14 expected kw_or, kw_and, kw_mod, comparison_op, add_op, "
             "postfix_op, variance_mod, or varianceint_mod"},
            {"ANIMATE walk, 0 TO 3",
             "error 1:21 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or "
             "eventson_clause"},
            {"BOSCILLATE AMPLITUDE 10 SPEED 2",
             "error 1:25 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, "
             "variance_mod, or varianceint_mod"},
            {"BSHADER pulse strength = 0 TO 1 DURATION 60",
             "error 1:15 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
            {"REM note", "error 1:1 expected behavior_command"},
        });
}

// ORIGIN belongs between DURATION and LOOP. Written after LOOP, it ends the command at 32, just
// after LOOP. Its arguments stay whole expression texts such as "w / 2".
TEST(ParserDefinitionsBehavior, RotateOrigin) {
    // While the probe finds no origin_mod, the test is reported as skipped rather than passed or
    // failed.
    if (!origin_mod_exists()) GTEST_SKIP() << "the graphics rule origin_mod is not written yet";
    expect_outcomes(
        Rule::behavior_command,
        {
            {"BROTATE 0 TO 90 DURATION 30 ORIGIN(16, 16) LOOP",
             "behavior_command(brotate_cmd(variant_expression(\"0\") variant_expression(\"90\") "
             "variant_expression(\"30\") origin_mod(\"16\" \"16\") behavior_loop_mod\"LOOP\"))"},
            {"BROTATE 45 DURATION 10 ORIGIN(w / 2, h / 2)",
             "behavior_command(brotate_cmd(variant_expression(\"45\") variant_expression(\"10\") "
             "origin_mod(\"w / 2\" \"h / 2\")))"},
            {"BROTATE 0 TO 90 DURATION 30 LOOP ORIGIN(16, 16)", "stops at 32"},
        });
}

// A parameter reference is "@", a name, "=" and a value, and blanks may follow the "@". A bare
// "@speed" fails at column 1. Variance modifiers follow only ordinary expressions, and they take
// exactly two bounds.
TEST(ParserDefinitionsBehavior, VariantExpressions) {
    // Rows that stop after a value include the blank that follows it. "5 VARIANCE(1, 2, nonzero)"
    // stops at 2, after "5 ", and "@p = 5 VARIANCE(1, 2)" stops at 7, so the rejected modifier is
    // left unconsumed.
    expect_outcomes(
        Rule::variant_expression,
        {
            {"@speed = 4", "variant_expression(param_ref(ident\"speed\" \"4\"))"},
            {"@ speed = 4", "variant_expression(param_ref(ident\"speed\" \"4\"))"},
            {"@speed", "error 1:1 expected variant_expression"},
            {"5 VARIANCE(1, 2)", "variant_expression(\"5\" variance_mod(\"1\" \"2\"))"},
            // VARIANCE fails at the missing "(" and lets VARIANCEINT through.
            {"5 VARIANCEINT(1, 3)", "variant_expression(\"5\" varianceint_mod(\"1\" \"3\"))"},
            {"5 varianceint (1, 3, nonzero)",
             "variant_expression(\"5\" varianceint_mod(\"1\" \"3\"))"},
            {"x * 2 VARIANCE(-1, 1)", "variant_expression(\"x * 2\" variance_mod(\"-1\" \"1\"))"},
            // No variance after a parameter reference.
            {"@p = 5 VARIANCE(1, 2)", "stops at 7"},
            {"5 VARIANCE(1, 2, nonzero)", "stops at 2"},
            {"5 VARIANCEINT(1, 3, zero)", "stops at 2"},
        });
}

// EVENTSON needs parentheses and matches in any case. An empty EVENTSON() becomes a leaf with no
// values. A trailing comma and a line break inside the list both fail at column 12, where another
// value was wanted.
TEST(ParserDefinitionsBehavior, EventsOnClause) {
    expect_outcomes(Rule::eventson_clause,
                    {
                        {"EVENTSON()", "eventson_clause\"EVENTSON()\""},
                        {"eventson ( 1.5 , t * 2 )", "eventson_clause(\"1.5\" \"t * 2\")"},
                        {"EventsOn(cue)", "eventson_clause(\"cue\")"},
                        {"EVENTSON(1,)", "error 1:12 expected not_expr"},
                        {"EVENTSON 1, 2", "error 1:1 expected eventson_clause"},
                        // No line break inside the list.
                        {"EVENTSON(1,\n2)", "error 1:12 expected not_expr"},
                    });
}

// A body is either plain commands or named blocks, each opened by a name, a colon and a line end,
// even with a comment between the colon and the line end. A command on the same line after the
// colon selects the single form instead, and the colon then acts as a separator. END BEHAVIOR
// matches in any case, after leading blanks, and with or without its inner space.
TEST(ParserDefinitionsBehavior, DefinitionShapes) {
    // The "hop" row mixes blank lines, a tab-only line, comments, a colon separator and a "\r\n"
    // before the end. Only the comment standing on its own line becomes a block_comment node;
    // comments after a header or command leave no node. "stops at 23" shows that the line end
    // after END BEHAVIOR is not consumed.
    expect_outcomes(
        Rule::behavior_stmt,
        {
            {"BEHAVIOR b\nEND BEHAVIOR",
             "behavior_stmt(behavior_def(\"b\" behavior_body\"\" end_behavior\"END BEHAVIOR\"))"},
            {"BEHAVIOR walk:\n  BMOVE 1, 0\nrun:\n  BMOVE 2, 0\nEND BEHAVIOR",
             "behavior_stmt(behavior_def(behavior_named_block(\"walk\" "
             "behavior_body(behavior_command(bmove_cmd(variant_expression(\"1\") "
             "variant_expression(\"0\"))))) behavior_named_block(\"run\" "
             "behavior_body(behavior_command(bmove_cmd(variant_expression(\"2\") "
             "variant_expression(\"0\"))))) end_behavior\"END BEHAVIOR\"))"},
            // A name, a colon and a line end always make a named block.
            {"BEHAVIOR walk: ' first\n  BBLINK 2\nEND BEHAVIOR",
             "behavior_stmt(behavior_def(behavior_named_block(\"walk\" "
             "behavior_body(behavior_command(bblink_cmd(variant_expression(\"2\"))))) "
             "end_behavior\"END BEHAVIOR\"))"},
            // A command after the colon: the single form, the colon its separator.
            {"BEHAVIOR b: BMOVE 1, 0: END BEHAVIOR",
             "behavior_stmt(behavior_def(\"b\" behavior_body(behavior_command(bmove_cmd("
             "variant_expression(\"1\") variant_expression(\"0\")))) end_behavior\"END "
             "BEHAVIOR\"))"},
            {"BEHAVIOR b INCLUDES(base, other)\n  BBLINK 4\nEND BEHAVIOR",
             "behavior_stmt(behavior_def(\"b\" includes_clause(\"base\" \"other\") "
             "behavior_body(behavior_command(bblink_cmd(variant_expression(\"4\")))) "
             "end_behavior\"END BEHAVIOR\"))"},
            {"BEHAVIOR \"hop\" includes (\"base\") ' note\n\n \t\n  ' a note\n  BBLINK 10 ' blink\n"
             "  BBLINK 2 : BBLINK 3\r\n\tend behavior",
             "behavior_stmt(behavior_def(\"\"hop\"\" includes_clause(\"\"base\"\") "
             "behavior_body(block_comment\"' a note\" behavior_command(bblink_cmd("
             "variant_expression(\"10\"))) behavior_command(bblink_cmd(variant_expression(\"2\"))) "
             "behavior_command(bblink_cmd(variant_expression(\"3\")))) end_behavior\"end "
             "behavior\"))"},
            {"BEHAVIOR b\nENDBEHAVIOR",
             "behavior_stmt(behavior_def(\"b\" behavior_body\"\" end_behavior\"ENDBEHAVIOR\"))"},
            {"BEHAVIOR b\n   End Behavior",
             "behavior_stmt(behavior_def(\"b\" behavior_body\"\" end_behavior\"End Behavior\"))"},
            // The statement leaves the separator after END BEHAVIOR to its caller.
            {"BEHAVIOR b\nEND BEHAVIOR\n", "stops at 23"},
            // No word-end test after the keyword.
            {"BEHAVIORb\nEND BEHAVIOR",
             "behavior_stmt(behavior_def(\"b\" behavior_body\"\" end_behavior\"END BEHAVIOR\"))"},
        });
}

// END BEHAVIOR with two spaces or a tab between its words fails at 2:1, where the body tried its
// three alternatives, and a REM line is no block_comment here. The definition name must share the
// BEHAVIOR line, so the error sits at the line break in 1:9. INCLUDES() with no names fails at its
// ")" in column 21, unlike EVENTSON().
TEST(ParserDefinitionsBehavior, DefinitionErrors) {
    // When the text ends before END BEHAVIOR, the error sits at the end of the last command (2:13)
    // with expression continuations listed, since no rule was tried further on. Two commands on
    // one line fail where the second begins, at 2:12.
    expect_outcomes(
        Rule::behavior_stmt,
        {
            {"BEHAVIOR b\nEND  BEHAVIOR",
             "error 2:1 expected end_behavior, block_comment, or behavior_command"},
            {"BEHAVIOR b\nEND\tBEHAVIOR",
             "error 2:1 expected end_behavior, block_comment, or behavior_command"},
            {"BEHAVIOR walk:\n  BMOVE 1, 0\nEND  BEHAVIOR",
             "error 3:6 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
            {"BEHAVIOR b\n  REM a note\nEND BEHAVIOR",
             "error 2:3 expected end_behavior, block_comment, or behavior_command"},
            {"BEHAVIOR\nb\nEND BEHAVIOR", "error 1:9 expected not_expr"},
            {"BEHAVIOR b INCLUDES()\n  BBLINK 4\nEND BEHAVIOR", "error 1:21 expected not_expr"},
            {"BEHAVIOR b\n  BMOVE 1, 0",
             "error 2:13 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, "
             "variance_mod, or varianceint_mod"},
            {"BEHAVIOR b\n  PATH (0, 0) PINGPONG LOOP\nEND BEHAVIOR",
             "error 2:15 expected path_speed_mod or path_loop_mod"},
            {"BEHAVIOR b\n  BMOVE @p = 5 VARIANCE(1, 2), 0\nEND BEHAVIOR",
             "error 2:16 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
            {"BEHAVIOR b\n  BORBIT leader DISTANCE 40\nEND BEHAVIOR",
             "error 2:3 expected end_behavior, block_comment, or behavior_command"},
            // Two commands need a separator between them.
            {"BEHAVIOR b\n  BBLINK 2 BBLINK 3\nEND BEHAVIOR",
             "error 2:12 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, "
             "variance_mod, or varianceint_mod"},
        });
}

TEST(ParserDefinitionsBehavior, OtherLinesAreLeftToLaterStatements) {
    // A definition rule fails without consuming on any other line, and a
    // variable whose name begins with a definition keyword is still assigned.
    EXPECT_EQ(outcome(Rule::behavior_stmt, "PRINT 1"), "error 1:1 expected behavior_def");
    // The pattern and shader statements fail the same way, each naming its own definition rule.
    EXPECT_EQ(outcome(Rule::pattern_stmt, "PRINT 1"), "error 1:1 expected pattern_def");
    EXPECT_EQ(outcome(Rule::shader_stmt, "PRINT 1"), "error 1:1 expected shader_def");
    // Each name starts with a definition keyword, in upper or lower case. Although "BEHAVIORb" was
    // taken as a definition above, these lines must still parse as assignments.
    auto result = parse("BEHAVIORS = 2\nPATTERNX = 1\nshaders = 3\n");
    ASSERT_TRUE(result) << result.error().text();
    const auto statements = result->root().children().to_vector();
    // Three input lines give four top-level statements under the root, and only the first three
    // are checked.
    ASSERT_EQ(statements.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Each of the three lines must parse with an assignment as its statement's first child,
        // not a definition that took the name's prefix as its keyword.
        EXPECT_EQ(statements[i].child(0).rule(), Rule::assignment) << i;
    }
}

}  // namespace
}  // namespace vezezavor::parser
