// The fixed order of the statement families: the first family whose statement
// matches the start of a line takes it, and no later family is tried again.

#include <gtest/gtest.h>

#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::expect_outcomes;
using testing::OutcomeCase;

TEST(ParserCoreStatementOrder, FirstMatchingFamilyWins) {
    const OutcomeCase cases[] = {
        // One statement node per line, each with exactly one child.
        {"PRINT 1\nPRINT 2",
         "io_stmt(print_stmt(print_list(number\"1\"))) | "
         "io_stmt(print_stmt(print_list(number\"2\")))"},
        // Comments come first: every line that begins with REM is one.
        {"REMAINING = 5", "comment_stmt\"REMAINING = 5\""},
        {"TYPEPOINT\nX AS INTEGER\nEND TYPE",
         "type_def(ident\"POINT\" type_field(ident\"X\" type_name(builtin_type\"INTEGER\")))"},
        // Procedures before runtime control, the network block and everything after.
        {"RETURNED = 1",
         "function_stmt(return_stmt(comparison_expr(ident\"ED\" comparison_op\"=\" number\"1\")))"},
        // The network group before the audio group, so STOP PLAYER is not STOP PLAY.
        {"STOP PLAYER \"p\"", "net_stmt(stop_player_stmt(string\"\"p\"\"))"},
        {"STOP PLAY", "audio_stmt(stop_play_stmt\"STOP PLAY\")"},
        // PRINT # before PRINT, LINE INPUT # before the graphics LINE.
        {"PRINT #1, X", "data_stmt(print_file_stmt(file_handle\"#1\" print_list(ident\"X\")))"},
        {"LINE INPUT #1, A$", "data_stmt(line_input_stmt(file_handle\"#1\" ident\"A$\"))"},
        {"OPEN DATA \"d\" AS #1",
         "data_stmt(open_stmt(open_data_stmt(string\"\"d\"\" file_handle\"#1\")))"},
        // Without the handle's digits right after "#" no file statement matches, and
        // nothing else reads a "#".
        {"PRINT# 1",
         "1:6 expected EOI, not_expr, print_words, print_rate, print_sep, or file_handle"},
        // Graphics before END: END FRAME is a graphics statement.
        {"END FRAME", "graphics_stmt(end_frame_stmt\"END FRAME\")"},
        // Audio before assignment.
        {"PLAYER = 1",
         "audio_stmt(play_stmt(comparison_expr(ident\"ER\" comparison_op\"=\" number\"1\")))"},
        // FOR PURCHASE before the counting FOR.
        {"FOR PURCHASE\nNEXT PURCHASE", "purchase_stmt(for_purchase_stmt(block\"\"))"},
        // Labels before PAUSE inside the control group.
        {"PAUSE:", "control_stmt(label_stmt(ident\"PAUSE\"))"},
        // Assignment before END.
        {"END = 5", "assignment(lvalue(ident\"END\") number\"5\")"},
        {"END", "end_stmt(word_boundary\"\")"},
    };
    expect_outcomes(cases);
}

TEST(ParserCoreStatementOrder, GoldenSyntaxErrorText) {
    // PRINT # matched and is not read again as a console PRINT.
    EXPECT_EQ(testing::error_text(Rule::program, "PRINT #1, X;"),
              " --> 1:13\n"
              "  |\n"
              "1 | PRINT #1, X;\n"
              "  |             ^---\n"
              "  |\n"
              "  = expected not_expr");
}

}  // namespace
}  // namespace vezezavor::parser
