/*
 * Checks the pattern grammar one rule at a time. Each test hands expect_outcomes a start rule and
 * pairs of input and expected outcome. An outcome is either a rendered tree, "stops at N" when
 * reading ends at byte offset N before the end of the input, or an error giving line:column and
 * the rules wanted there. StepShapes and StepRejections read single steps on their own, while
 * DefinitionShapes and DefinitionErrors read whole PATTERN ... END PATTERN statements, so the same
 * slip shows once as a short stop and once as a hard error inside a body.
 */
#include <gtest/gtest.h>

#include "definitions_test_util.hpp"

namespace vezezavor::parser {
namespace {

using definitions_testing::expect_outcomes;

// Command words are read in lower case too, as "disable" shows. A quoted behaviour name keeps its
// quotes in the node text. FADE with SPEED becomes a node that holds only the speed value instead
// of the keyword text.
TEST(ParserDefinitionsPattern, StepShapes) {
    expect_outcomes(
        Rule::pattern_step,
        {
            {"walk", "pattern_step(pattern_behavior_step(\"walk\"))"},
            {"STEP walk DURATION 30",
             "pattern_step(pattern_step_keyword\"STEP\" pattern_behavior_step(\"walk\" "
             "pattern_duration_clause(\"30\")))"},
            {"\"walk\" WHEN THISSPRITE > 3",
             "pattern_step(pattern_behavior_step(\"\"walk\"\" pattern_when_clause(\"THISSPRITE > "
             "3\")))"},
            // STEP needs no word end: STEPWALK is STEP and WALK.
            {"STEPWALK DURATION 5",
             "pattern_step(pattern_step_keyword\"STEP\" pattern_behavior_step(\"WALK\" "
             "pattern_duration_clause(\"5\")))"},
            {"SHOW", "pattern_step(pattern_command_step(pattern_show_cmd\"SHOW\"))"},
            {"STEP HIDE",
             "pattern_step(pattern_step_keyword\"STEP\" "
             "pattern_command_step(pattern_hide_cmd\"HIDE\"))"},
            {"SHOW WHEN HP < 10",
             "pattern_step(pattern_command_step(pattern_show_cmd\"SHOW\" pattern_when_clause(\"HP "
             "< "
             "10\")))"},
            {"disable", "pattern_step(pattern_command_step(pattern_disable_cmd\"disable\"))"},
            {"SOLID WHEN a",
             "pattern_step(pattern_command_step(pattern_solid_cmd\"SOLID\" "
             "pattern_when_clause(\"a\")))"},
            {"GHOST", "pattern_step(pattern_command_step(pattern_ghost_cmd\"GHOST\"))"},
            {"FADE", "pattern_step(pattern_command_step(pattern_fade_cmd\"FADE\"))"},
            {"FADE SPEED 2", "pattern_step(pattern_command_step(pattern_fade_cmd(\"2\")))"},
            {"RETAG \"enemy\"",
             "pattern_step(pattern_command_step(pattern_retag_cmd(\"\"enemy\"\")))"},
            {"GOTOPATTERN \"flee\" WHEN hp < 5",
             "pattern_step(pattern_command_step(pattern_gotopattern_cmd(\"\"flee\"\") "
             "pattern_when_clause(\"hp < 5\")))"},
            {"BEVENT \"boom\"",
             "pattern_step(pattern_command_step(pattern_bevent_cmd(\"\"boom\"\")))"},
        });
}

// "STEP W DURATION 30 WHEN X > 1" stops at 19, the W of WHEN, once the one clause has been read.
// "FADE 2" stops at 5, in front of the 2, because a speed needs its SPEED word. SHOWTIME and HIDER
// stop at 4, right after the command word. A lone STEP fails at column 5, the end of the input,
// where it wants a name or a command.
TEST(ParserDefinitionsPattern, StepRejections) {
    expect_outcomes(Rule::pattern_step,
                    {
                        // One clause at most.
                        {"STEP W DURATION 30 WHEN X > 1", "stops at 19"},
                        {"FADE 2", "stops at 5"},
                        // A command word at the start of a longer word is that command.
                        {"SHOWTIME", "stops at 4"},
                        {"HIDER", "stops at 4"},
                        // A command without its argument fails, and the word is read as the
                        // name of a behaviour.
                        {"RETAG", "pattern_step(pattern_behavior_step(\"RETAG\"))"},
                        {"STEP", "error 1:5 expected not_expr or pattern_command_step"},
                    });
}

// The comment on the header line and a comment after a step leave no node. A whole-line comment
// becomes a block_comment and a blank line leaves nothing. "A : B" gives two steps, and an empty
// body still gives an empty pattern_body. For the stops: "PATTERN P\n" is 10 bytes and "  walk\n"
// is 7, so ENDPATTERN ends at 27 and END PATTERN at 28. The statement leaves the final newline and
// anything after it unread.
TEST(ParserDefinitionsPattern, DefinitionShapes) {
    expect_outcomes(
        Rule::pattern_stmt,
        {
            {"PATTERN P\nEND PATTERN",
             "pattern_stmt(pattern_def(\"P\" pattern_body\"\" end_pattern\"END PATTERN\"))"},
            {"PATTERN P INCLUDES(Q) LOOP\nEND PATTERN",
             "pattern_stmt(pattern_def(\"P\" includes_clause(\"Q\") pattern_loop_mod\"LOOP\" "
             "pattern_body\"\" end_pattern\"END PATTERN\"))"},
            {"pattern \"guard\" loop ' header note\n"
             "  ' comment line\n"
             "\n"
             "  STEP \"walk\" DURATION 30 ' after a step\n"
             "  FADE SPEED 2 : HIDE\n"
             "\tend pattern",
             "pattern_stmt(pattern_def(\"\"guard\"\" pattern_loop_mod\"loop\" "
             "pattern_body(block_comment\"' comment line\" "
             "pattern_step(pattern_step_keyword\"STEP\" "
             "pattern_behavior_step(\"\"walk\"\" pattern_duration_clause(\"30\"))) "
             "pattern_step(pattern_command_step(pattern_fade_cmd(\"2\"))) "
             "pattern_step(pattern_command_step(pattern_hide_cmd\"HIDE\"))) "
             "end_pattern\"end pattern\"))"},
            {"PATTERN P\n  walk\nENDPATTERN",
             "pattern_stmt(pattern_def(\"P\" pattern_body(pattern_step(pattern_behavior_step("
             "\"walk\"))) end_pattern\"ENDPATTERN\"))"},
            // ENDPATTERN closes the body even where a line follows it, instead of
            // being read as a step that names a behaviour ENDPATTERN.
            {"PATTERN P\n  walk\nENDPATTERN\nX = 1\n", "stops at 27"},
            {"PATTERN P\n  walk\nEND PATTERN\n", "stops at 28"},
        });
}

// Inside a body a bad step is a hard error, not a short stop. "  SHOWTIME" fails at 2:7, the T
// after SHOW, and "  FADE 2" fails at 2:8, the 2, and both report pattern_when_clause as expected.
// LOOP before INCLUDES fails at 1:11, where LOOP begins. A body with no closing line fails at 3:1,
// and a header with no name fails at 1:8.
TEST(ParserDefinitionsPattern, DefinitionErrors) {
    expect_outcomes(
        Rule::pattern_stmt,
        {
            {"PATTERN P LOOP INCLUDES(Q)\nEND PATTERN",
             "error 1:11 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or "
             "includes_clause"},
            {"PATTERN P\n  STEP W DURATION 30 WHEN X > 1\nEND PATTERN",
             "error 2:22 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
            {"PATTERN P\n  FADE 2\nEND PATTERN", "error 2:8 expected pattern_when_clause"},
            {"PATTERN P\n  SHOWTIME\nEND PATTERN", "error 2:7 expected pattern_when_clause"},
            // REM is no comment here: it reads as a behaviour named REM with text
            // left over.
            {"PATTERN P\n  REM note\nEND PATTERN",
             "error 2:7 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, "
             "pattern_duration_clause, or pattern_when_clause"},
            {"PATTERN P\n  walk\nEND  PATTERN",
             "error 3:6 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, "
             "pattern_duration_clause, or pattern_when_clause"},
            {"PATTERN P\n  walk\n",
             "error 3:1 expected block_comment, end_pattern, or pattern_step"},
            {"PATTERN\nEND PATTERN", "error 1:8 expected not_expr"},
        });
}

}  // namespace
}  // namespace vezezavor::parser
