// PAUSE, DELAY, YIELD, DEBUGGER, COOLDOWN and the EXIT forms.

#include <gtest/gtest.h>

#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::expect_outcomes;
using testing::OutcomeCase;

// Only PAUSE, YIELD and DEBUGGER end in a word boundary; DELAY takes the letters
// after it as its operand.

TEST(ParserCorePause, PauseDelayYieldDebugger) {
    // PAUSE: and PAUSE : are read as the label PAUSE, since labels are tried before PAUSE, so no
    // statement may follow them on that line. X = 1: PAUSE works because PAUSE comes last. DELAY
    // needs an operand, and DELAY_MS = 500 is an assignment because the underscore makes DELAY_MS
    // one longer name.
    const OutcomeCase cases[] = {
        {"PAUSE", "control_stmt(pause_stmt(word_boundary\"\"))"},
        {"Yield", "control_stmt(yield_stmt(word_boundary\"\"))"},
        {"DEBUGGER ' stop here\n", "control_stmt(debugger_stmt(word_boundary\"\"))"},
        {"X = 1: PAUSE",
         "assignment(lvalue(ident\"X\") number\"1\") | "
         "control_stmt(pause_stmt(word_boundary\"\"))"},
        {"PAUSE 5", "1:7 expected word_boundary or lvalue_postfix"},
        {"PAUSE: X = 1", "1:8 expected EOI"},
        {"PAUSE : X = 1", "1:9 expected EOI"},
        {"PAUSED = 1", "assignment(lvalue(ident\"PAUSED\") number\"1\")"},
        {"DELAY 500", "control_stmt(delay_stmt(number\"500\"))"},
        {"DELAY T * 2",
         "control_stmt(delay_stmt(multiplicative_expr(ident\"T\" mul_op\"*\" number\"2\")))"},
        {"DELAY100", "control_stmt(delay_stmt(number\"100\"))"},
        {"DELAY", "1:6 expected not_expr or lvalue_postfix"},
        // A DELAY of the comparison MS = 500; nothing is assigned.
        {"DELAYMS = 500",
         "control_stmt(delay_stmt(comparison_expr(ident\"MS\" comparison_op\"=\" number\"500\")))"},
        {"DELAY_MS = 500", "assignment(lvalue(ident\"DELAY_MS\") number\"500\")"},
        {"DELAY 10: X = 1",
         "control_stmt(delay_stmt(number\"10\")) | assignment(lvalue(ident\"X\") number\"1\")"},
    };
    expect_outcomes(cases);
}

// The header number must be followed by a line break or a colon before the body, so COOLDOWN 30
// PRINT 1 fails at PRINT in column 13. The closer accepts one blank or none between END and
// COOLDOWN; two blanks or a tab fail right after END.
TEST(ParserCorePause, Cooldown) {
    const OutcomeCase cases[] = {
        {"COOLDOWN 30\n PRINT 1\nEND COOLDOWN",
         "control_stmt(cooldown_stmt(number\"30\" "
         "block(io_stmt(print_stmt(print_list(number\"1\")))) end_cooldown\"END COOLDOWN\"))"},
        {"COOLDOWN 30\nENDCOOLDOWN",
         "control_stmt(cooldown_stmt(number\"30\" block\"\" end_cooldown\"ENDCOOLDOWN\"))"},
        {"COOLDOWN 30: PRINT 1: END COOLDOWN",
         "control_stmt(cooldown_stmt(number\"30\" "
         "block(io_stmt(print_stmt(print_list(number\"1\")))) end_cooldown\"END COOLDOWN\"))"},
        {"COOLDOWN 30\nEND  COOLDOWN", "2:6 expected word_boundary or lvalue_postfix"},
        {"COOLDOWN 30\nEND\tCOOLDOWN", "2:5 expected word_boundary or lvalue_postfix"},
        {"COOLDOWN 30 PRINT 1\nEND COOLDOWN",
         "1:13 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"COOLDOWNS = 1", "assignment(lvalue(ident\"COOLDOWNS\") number\"1\")"},
    };
    expect_outcomes(cases);
}

// Only FOR, DO, WHILE, SUB and FUNCTION may follow EXIT, with or without a blank. EXITDONE = 1
// matches EXIT DO and then fails on the N at column 7. The single-line IF takes EXIT but none of
// PAUSE, DELAY or YIELD, each of which fails where an lvalue_postfix was wanted.
TEST(ParserCorePause, ExitForms) {
    const OutcomeCase cases[] = {
        {"EXIT FOR", "control_stmt(exit_stmt(exit_for\"EXIT FOR\"))"},
        {"EXIT DO", "control_stmt(exit_stmt(exit_do\"EXIT DO\"))"},
        {"EXIT WHILE", "control_stmt(exit_stmt(exit_while\"EXIT WHILE\"))"},
        {"EXIT SUB", "control_stmt(exit_stmt(exit_sub\"EXIT SUB\"))"},
        {"EXIT FUNCTION", "control_stmt(exit_stmt(exit_function\"EXIT FUNCTION\"))"},
        {"EXITFOR", "control_stmt(exit_stmt(exit_for\"EXITFOR\"))"},
        {"EXIT SELECT", "1:6 expected lvalue_postfix"},
        {"EXIT", "1:5 expected lvalue_postfix"},
        {"EXITDONE = 1", "1:7 expected EOI"},
        {"IF A THEN EXIT DO",
         "control_stmt(if_stmt(if_singleline(ident\"A\" inline_statement(exit_stmt(exit_do\"EXIT "
         "DO\")))))"},
        {"IF A THEN PAUSE", "1:16 expected lvalue_postfix"},
        {"IF A THEN DELAY 10", "1:17 expected lvalue_postfix"},
        {"IF A THEN YIELD", "1:16 expected lvalue_postfix"},
    };
    expect_outcomes(cases);
}

// The caret sits under column 7, the 5, because PAUSE takes no operand.
TEST(ParserCorePause, GoldenSyntaxErrorText) {
    // A wait of a given length is written with DELAY.
    EXPECT_EQ(testing::error_text(Rule::program, "PAUSE 5"),
              " --> 1:7\n"
              "  |\n"
              "1 | PAUSE 5\n"
              "  |       ^---\n"
              "  |\n"
              "  = expected word_boundary or lvalue_postfix");
}

}  // namespace
}  // namespace vezezavor::parser
