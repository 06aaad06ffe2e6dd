// Gamepad and in-game purchase statements.

#include <gtest/gtest.h>

#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::expect_outcomes;
using testing::OutcomeCase;

// Each row gives a source program and the brief tree that outcome builds for it. The rows show
// that these keywords ignore case and need no blank between their words, as GAMEPADON and
// GAMEPADPHYSICALON show. A longer name such as GAMEPADX or PURCHASES, whose letters no statement
// here accepts, falls through to assignment.
TEST(ParserCoreGamepadPurchase, Shapes) {
    // Word-only forms end in an empty word_boundary node, and forms with no children, such as
    // PURCHASE RESTORE, show their matched text instead. ALPHA and NEW read the letters after them
    // as an operand, so GAMEPADALPHAX = 1 is an ALPHA of the comparison X = 1, not an assignment.
    // A FOR PURCHASE header not followed by a line break or colon gives the line to the counting
    // FOR.
    const OutcomeCase cases[] = {
        {"GAMEPAD ON", "gamepad_stmt(gamepad_on(word_boundary\"\"))"},
        {"gamepad on", "gamepad_stmt(gamepad_on(word_boundary\"\"))"},
        {"GAMEPADON", "gamepad_stmt(gamepad_on(word_boundary\"\"))"},
        {"GAMEPAD   ON 'show it\n", "gamepad_stmt(gamepad_on(word_boundary\"\"))"},
        {"GAMEPAD OFF", "gamepad_stmt(gamepad_off(word_boundary\"\"))"},
        {"GAMEPAD RESET", "gamepad_stmt(gamepad_reset(word_boundary\"\"))"},
        {"GAMEPAD PHYSICAL ON", "gamepad_stmt(gamepad_physical_on(word_boundary\"\"))"},
        {"GAMEPADPHYSICALON", "gamepad_stmt(gamepad_physical_on(word_boundary\"\"))"},
        {"GAMEPAD PHYSICAL OFF", "gamepad_stmt(gamepad_physical_off(word_boundary\"\"))"},
        {"GAMEPAD DPAD JOYSTICK", "gamepad_stmt(gamepad_dpad_joystick(word_boundary\"\"))"},
        {"gamepad dpad buttons", "gamepad_stmt(gamepad_dpad_buttons(word_boundary\"\"))"},
        {"GAMEPAD ALPHA 0.5", "gamepad_stmt(gamepad_alpha(number\"0.5\"))"},
        {"GAMEPAD ALPHA0.5", "gamepad_stmt(gamepad_alpha(number\"0.5\"))"},
        {"GAMEPADALPHAX = 1",
         "gamepad_stmt(gamepad_alpha(comparison_expr(ident\"X\" comparison_op\"=\" number\"1\")))"},
        {"GAMEPAD MAP \"A\", \"SPACE\"",
         "gamepad_stmt(gamepad_map(string\"\"A\"\" string\"\"SPACE\"\"))"},
        {"GAMEPAD SETIMAGE \"A\", \"img\"",
         "gamepad_stmt(gamepad_setimage(string\"\"A\"\" string\"\"img\"\"))"},
        {"PURCHASE NEW \"gems\"", "purchase_stmt(purchase_new_stmt(string\"\"gems\"\"))"},
        {"PURCHASENEWITEM = 5",
         "purchase_stmt(purchase_new_stmt(comparison_expr(ident\"ITEM\" comparison_op\"=\" "
         "number\"5\")))"},
        {"PURCHASE RESTORE", "purchase_stmt(purchase_restore_stmt\"PURCHASE RESTORE\")"},
        {"PURCHASE LOGIN", "purchase_stmt(purchase_login_stmt\"PURCHASE LOGIN\")"},
        {"PURCHASE LOGOUT", "purchase_stmt(purchase_logout_stmt\"PURCHASE LOGOUT\")"},
        {"FOR PURCHASE\n PRINT 1\nNEXT PURCHASE",
         "purchase_stmt(for_purchase_stmt(block(io_stmt(print_stmt(print_list(number\"1\"))))))"},
        {"FOR PURCHASE : PRINT 1 : NEXT PURCHASE",
         "purchase_stmt(for_purchase_stmt(block(io_stmt(print_stmt(print_list(number\"1\"))))))"},
        {"FOR PURCHASE\nNEXT PURCHASE", "purchase_stmt(for_purchase_stmt(block\"\"))"},
        {"FOR PURCHASE\n FOR PURCHASE\n NEXT PURCHASE\nNEXT PURCHASE",
         "purchase_stmt(for_purchase_stmt(block(purchase_stmt(for_purchase_stmt(block\"\")))))"},
        // Without a separator after its header FOR PURCHASE fails, and the counting FOR reads the
        // line.
        {"FOR PURCHASE = 1 TO 3\nNEXT",
         "control_stmt(for_stmt(ident\"PURCHASE\" number\"1\" number\"3\" block\"\"))"},
        {"FOR PURCHASEX = 1 TO 3\nNEXT",
         "control_stmt(for_stmt(ident\"PURCHASEX\" number\"1\" number\"3\" block\"\"))"},
        {"GAMEPADX = 1", "assignment(lvalue(ident\"GAMEPADX\") number\"1\")"},
        {"PURCHASES = 3", "assignment(lvalue(ident\"PURCHASES\") number\"3\")"},
        {"IF OK THEN: GAMEPAD ON: END IF",
         "control_stmt(if_stmt(if_multiline(ident\"OK\" "
         "block(gamepad_stmt(gamepad_on(word_boundary\"\"))) end_if\"END IF\")))"},
    };
    // EXPECT_EQ is non-fatal, so every row is checked and each mismatch is reported together with
    // its source text.
    expect_outcomes(cases);
}

// Each expected string is "line:column message" with 1-based columns. In GAMEPAD ONE, for example,
// G is column 1 and the trailing E is column 11, where the boundary after ON fails.
TEST(ParserCoreGamepadPurchase, SyntaxErrors) {
    // GAMEPADON = 1 fails at the '=' in column 11 because GAMEPADON already matched a whole
    // statement. PURCHASERESTORED = 1 fails at the D in column 16 because the statement ends right
    // after RESTORE. The last two rows show that the single-line IF does not offer these
    // statements: it stops after GAMEPAD or PURCHASE expecting an lvalue_postfix.
    const OutcomeCase cases[] = {
        {"GAMEPAD ONE", "1:11 expected word_boundary"},
        {"GAMEPAD ON X", "1:12 expected word_boundary"},
        {"GAMEPAD MAP \"A\"",
         "1:16 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"GAMEPADON = 1", "1:11 expected EOI"},
        {"PURCHASERESTORED = 1", "1:16 expected EOI"},
        {"PURCHASE NEW", "1:13 expected not_expr"},
        {"PURCHASE NEW \"gems\", 5",
         "1:20 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"FOR PURCHASE\nNEXT PURCHASES", "2:14 expected EOI"},
        {"FOR PURCHASE\nNEXT", "2:5 expected lvalue_postfix"},
        {"IF OK THEN GAMEPAD ON", "1:20 expected lvalue_postfix"},
        {"IF OK THEN PURCHASE RESTORE", "1:21 expected lvalue_postfix"},
    };
    expect_outcomes(cases);
}

// The whole rendered message is compared, so any change to the gutter, the caret line or the
// wording breaks this test. The caret line has one separator blank and eleven padding blanks
// before ^---, which puts the caret under column 12.
TEST(ParserCoreGamepadPurchase, GoldenSyntaxErrorText) {
    // After the blanks, the word boundary meets the letter X.
    EXPECT_EQ(testing::error_text(Rule::program, "GAMEPAD ON X"),
              " --> 1:12\n"
              "  |\n"
              "1 | GAMEPAD ON X\n"
              "  |            ^---\n"
              "  |\n"
              "  = expected word_boundary");
}

}  // namespace
}  // namespace vezezavor::parser
