// The QUASONET block and the multiplayer handler statements.

#include <gtest/gtest.h>

#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::expect_outcomes;
using testing::OutcomeCase;

// A QUASONET block opens with the keyword and a word boundary, holds items one per line or between
// colons, and closes with END QUASONET or ENDQUASONET. Items may repeat and come in any order, as
// the two TICK RATE lines show, and the tree keeps them in source order. Blank lines, blank-only
// lines and apostrophe comments ending the header or an item line are skipped.
TEST(ParserCoreNetwork, Shapes) {
    // Blanks inside item keywords and before TO and COUNT are optional, as PLAYERSPRITES 1TO
    // 8COUNT 2 shows. The END of a data block allows tabs and several blanks between its words,
    // unlike END QUASONET. A data field's type is either a builtin such as COORD or COORDINATE or
    // a plain name such as ITEMLIST, and an empty data block shows its matched text instead of
    // children. A CALL HOST or CALL PLAYER without a handler name and AS id falls to the plain
    // CALL.
    const OutcomeCase cases[] = {
        {"QUASONET\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" end_quasonet\"END QUASONET\"))"},
        {"QUASONET: TICK RATE 30: END QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" "
         "quasonet_item(quasonet_tick_rate(number\"30\")) end_quasonet\"END QUASONET\"))"},
        {"QUASONET\nENDQUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" end_quasonet\"ENDQUASONET\"))"},
        {"QUASONET\n PLAYER SPRITES 1 TO 8 COUNT 2\n HOST SPRITES 9 TO 12\n PARTICLES\n TICK RATE "
         "20\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" "
         "quasonet_item(quasonet_player_sprites(number\"1\" number\"8\" number\"2\")) "
         "quasonet_item(quasonet_host_sprites(number\"9\" number\"12\")) "
         "quasonet_item(quasonet_particles(word_boundary\"\")) "
         "quasonet_item(quasonet_tick_rate(number\"20\")) end_quasonet\"END QUASONET\"))"},
        {"QUASONET\nPLAYERSPRITES 1TO 8COUNT 2\nTICKRATE 20\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" "
         "quasonet_item(quasonet_player_sprites(number\"1\" number\"8\" number\"2\")) "
         "quasonet_item(quasonet_tick_rate(number\"20\")) end_quasonet\"END QUASONET\"))"},
        {"QUASONET\nTICK RATE 2.5\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" "
         "quasonet_item(quasonet_tick_rate(number\"2.5\")) end_quasonet\"END QUASONET\"))"},
        {"QUASONET\nTICK RATE 1\nTICK RATE 2\nHOST SPRITES 1 TO 2\nPLAYER SPRITES 3 TO 4 COUNT "
         "1\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" quasonet_item(quasonet_tick_rate(number\"1\")) "
         "quasonet_item(quasonet_tick_rate(number\"2\")) "
         "quasonet_item(quasonet_host_sprites(number\"1\" number\"2\")) "
         "quasonet_item(quasonet_player_sprites(number\"3\" number\"4\" number\"1\")) "
         "end_quasonet\"END QUASONET\"))"},
        {"QUASONET ' net\nTICK RATE 1\n\n \t \nPARTICLES ' note\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" quasonet_item(quasonet_tick_rate(number\"1\")) "
         "quasonet_item(quasonet_particles(word_boundary\"\")) end_quasonet\"END QUASONET\"))"},
        {"QUASONET\n PLAYER DATA\n  SCORE AS INTEGER\n  NAME$ AS STRING\n  INV AS ITEMLIST\n END "
         "PLAYER DATA\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" "
         "quasonet_item(quasonet_player_data(quasonet_data_field(ident\"SCORE\" "
         "type_name(builtin_type\"INTEGER\")) quasonet_data_field(ident\"NAME$\" "
         "type_name(builtin_type\"STRING\")) quasonet_data_field(ident\"INV\" "
         "type_name(ident\"ITEMLIST\")))) end_quasonet\"END QUASONET\"))"},
        {"QUASONET\nPLAYER DATA\nENDPLAYERDATA\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" quasonet_item(quasonet_player_data\"PLAYER "
         "DATA\nENDPLAYERDATA\") end_quasonet\"END QUASONET\"))"},
        {"QUASONET\nHOST DATA\nPOS AS COORD\nP2 AS COORDINATE\nEND \t HOST   DATA\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" "
         "quasonet_item(quasonet_host_data(quasonet_data_field(ident\"POS\" "
         "type_name(builtin_type\"COORD\")) quasonet_data_field(ident\"P2\" "
         "type_name(builtin_type\"COORDINATE\")))) end_quasonet\"END QUASONET\"))"},
        // A field may be named END.
        {"QUASONET\nPLAYER DATA\nEND AS INTEGER\nEND PLAYER DATA\nEND QUASONET",
         "net_stmt(quasonet_block(word_boundary\"\" "
         "quasonet_item(quasonet_player_data(quasonet_data_field(ident\"END\" "
         "type_name(builtin_type\"INTEGER\")))) end_quasonet\"END QUASONET\"))"},
        {"SUB S()\n QUASONET\n END QUASONET\nEND SUB",
         "function_stmt(sub_def(ident\"S\" block(net_stmt(quasonet_block(word_boundary\"\" "
         "end_quasonet\"END QUASONET\"))) end_sub\"END SUB\"))"},
        {"QUASONET = 5", "assignment(lvalue(ident\"QUASONET\") number\"5\")"},
        {"SYNC", "net_stmt(sync_stmt(word_boundary\"\"))"},
        {"CALL HOST OnJoin() AS \"join\"",
         "net_stmt(call_host_stmt(ident\"OnJoin\" string\"\"join\"\"))"},
        {"CALL HOST OnJoin(1, X) AS \"join\"",
         "net_stmt(call_host_stmt(ident\"OnJoin\" arg_list(number\"1\" ident\"X\") "
         "string\"\"join\"\"))"},
        {"CALL PLAYER OnMove() AS \"move\"",
         "net_stmt(call_player_stmt(ident\"OnMove\" string\"\"move\"\"))"},
        // Without a handler name it is the plain CALL of a SUB named HOST.
        {"CALL HOST(1)",
         "function_stmt(call_stmt(call_basic_stmt(ident\"HOST\" arg_list(number\"1\"))))"},
        {"CALL PLAYER(1)",
         "function_stmt(call_stmt(call_basic_stmt(ident\"PLAYER\" arg_list(number\"1\"))))"},
        {"STOP PLAYER \"p\"", "net_stmt(stop_player_stmt(string\"\"p\"\"))"},
        {"STOP HOST \"h\"", "net_stmt(stop_host_stmt(string\"\"h\"\"))"},
    };
    expect_outcomes(cases);
}

// Several rows fail at column 1 of an item's line rather than at the offending token. Both TICK
// RATE 10 + 10 and an item followed by REM report 2:1 with end_quasonet or quasonet_item expected.
// A negative or named rate, by contrast, reports the rate's own column, 11.
TEST(ParserCoreNetwork, SyntaxErrors) {
    // TICK RATE takes only an unsigned numeric literal. Inside the block, a line holding only an
    // apostrophe comment is an error, as is a comment after a colon or a comment line inside
    // PLAYER DATA. A handler CALL needs its AS id. In the single-line IF the network statements
    // are not offered: STOP PLAYER "p" matches as STOP PLAY and leaves ER at column 20, and SYNC
    // stops expecting an lvalue_postfix.
    const OutcomeCase cases[] = {
        {"QUASONET\nEND  QUASONET", "2:1 expected end_quasonet or quasonet_item"},
        {"QUASONET\nEND\tQUASONET", "2:1 expected end_quasonet or quasonet_item"},
        {"QUASONET TICK RATE 30", "1:10 expected word_boundary or lvalue_postfix"},
        {"QUASONET\nTICK RATE -20\nEND QUASONET", "2:11 expected number"},
        {"QUASONET\nTICK RATE N\nEND QUASONET", "2:11 expected number"},
        {"QUASONET\nTICK RATE 10 + 10\nEND QUASONET", "2:1 expected end_quasonet or quasonet_item"},
        {"QUASONET\nPARTICLES ON\nEND QUASONET", "2:11 expected word_boundary"},
        {"QUASONET\nTICK RATE 1\n' c\nEND QUASONET", "3:1 expected end_quasonet or quasonet_item"},
        {"QUASONET\nTICK RATE 1: ' c\nEND QUASONET", "2:14 expected end_quasonet or quasonet_item"},
        {"QUASONET\nTICK RATE 1 REM c\nEND QUASONET", "2:1 expected end_quasonet or quasonet_item"},
        {"QUASONET\nPLAYER DATA\n' c\nEND PLAYER DATA\nEND QUASONET", "3:1 expected ident"},
        {"QUASONET\nPLAYER DATA\nPOS AS COORDS\nEND PLAYER DATA\nEND QUASONET",
         "3:1 expected quasonet_data_field"},
        {"QUASONET\nEND QUASONETX", "2:13 expected EOI"},
        {"SYNC 1", "1:6 expected word_boundary or lvalue_postfix"},
        {"CALL HOST OnJoin()", "1:18 expected not_expr"},
        {"CALL HOST OnJoin AS \"join\"", "1:6 expected lvalue_postfix"},
        {"STOP PLAYER P$", "1:13 expected string"},
        {"STOP HOST H$", "1:11 expected string"},
        {"IF A THEN STOP PLAYER \"p\"", "1:20 expected EOI"},
        {"IF A THEN SYNC", "1:15 expected lvalue_postfix"},
    };
    expect_outcomes(cases);
}

TEST(ParserCoreNetwork, GoldenSyntaxErrorText) {
    // END QUASONET allows at most one space between its words.
    EXPECT_EQ(testing::error_text(Rule::program, "QUASONET\nEND  QUASONET"),
              " --> 2:1\n"
              "  |\n"
              "2 | END  QUASONET\n"
              "  | ^---\n"
              "  |\n"
              "  = expected end_quasonet or quasonet_item");
}

}  // namespace
}  // namespace vezezavor::parser
