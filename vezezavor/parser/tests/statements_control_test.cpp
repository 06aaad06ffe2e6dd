// Branches and loops: IF in both forms, WHILE, DO, the FOR forms, SELECT CASE,
// GOTO and labels. Bodies end where a closing word stands; the closing words
// begin no statement of their own.

#include <gtest/gtest.h>

#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::expect_outcomes;
using testing::OutcomeCase;

// Single-line IFs hold one inline statement per branch: at most two inline_statement children, the
// first for THEN and the second for ELSE. The block form is chosen when THEN is followed by a
// newline, a comment or a colon run, as in "IF A THEN: X = 1: END IF". An empty body prints as
// block"", and the closing words keep their spelling and case, such as ENDIF and End If.
TEST(ParserCoreControl, IfShapes) {
    // Each expected tree prints a node as rule(children), or as rule"text" when it has no
    // children, and separates top-level statements with " | ". The second case therefore yields
    // two statements, showing that PRINT 2 stands outside the IF.
    const OutcomeCase cases[] = {
        {"IF A THEN PRINT 1 ELSE PRINT 2",
         "control_stmt(if_stmt(if_singleline(ident\"A\" "
         "inline_statement(io_stmt(print_stmt(print_list(number\"1\")))) "
         "inline_statement(io_stmt(print_stmt(print_list(number\"2\")))))))"},
        // A colon ends the single-line IF: PRINT 2 always runs.
        {"IF A THEN PRINT 1: PRINT 2",
         "control_stmt(if_stmt(if_singleline(ident\"A\" "
         "inline_statement(io_stmt(print_stmt(print_list(number\"1\"))))))) | "
         "io_stmt(print_stmt(print_list(number\"2\")))"},
        {"IF A THEN EXIT FOR",
         "control_stmt(if_stmt(if_singleline(ident\"A\" inline_statement(exit_stmt(exit_for\"EXIT "
         "FOR\")))))"},
        {"IF A THEN RETURN 1",
         "control_stmt(if_stmt(if_singleline(ident\"A\" "
         "inline_statement(return_stmt(number\"1\")))))"},
        {"IF A THEN X = 1",
         "control_stmt(if_stmt(if_singleline(ident\"A\" "
         "inline_statement(assignment(lvalue(ident\"X\") number\"1\")))))"},
        {"IF A THEN CALL Go()",
         "control_stmt(if_stmt(if_singleline(ident\"A\" "
         "inline_statement(call_basic_stmt(ident\"Go\")))))"},
        {"IF A THEN PSET (1, 2)",
         "control_stmt(if_stmt(if_singleline(ident\"A\" "
         "inline_statement(graphics_stmt(pset_stmt(coord_literal(number\"1\" number\"2\")))))))"},
        {"IF A THEN STOPWAV W$ ELSE BEEP",
         "control_stmt(if_stmt(if_singleline(ident\"A\" "
         "inline_statement(audio_stmt(stopwav_stmt(ident\"W$\"))) "
         "inline_statement(audio_stmt(beep_stmt(word_boundary\"\"))))))"},
        // Assignment comes before the audio statements here.
        {"IF A THEN PLAYER = 1",
         "control_stmt(if_stmt(if_singleline(ident\"A\" "
         "inline_statement(assignment(lvalue(ident\"PLAYER\") number\"1\")))))"},
        // A separator run after THEN makes the block form.
        {"IF A THEN: X = 1: END IF",
         "control_stmt(if_stmt(if_multiline(ident\"A\" block(assignment(lvalue(ident\"X\") "
         "number\"1\")) end_if\"END IF\")))"},
        {"IF A THEN ' note\nX = 1\nEND IF",
         "control_stmt(if_stmt(if_multiline(ident\"A\" block(assignment(lvalue(ident\"X\") "
         "number\"1\")) end_if\"END IF\")))"},
        {"IF A THEN\nX = 1\nELSE: PRINT 1\nEND IF",
         "control_stmt(if_stmt(if_multiline(ident\"A\" block(assignment(lvalue(ident\"X\") "
         "number\"1\")) else_clause(block(io_stmt(print_stmt(print_list(number\"1\"))))) "
         "end_if\"END IF\")))"},
        {"IF A THEN\n X = 1\nELSEIF B THEN\n X = 2\nELSE\n X = 3\nEND IF",
         "control_stmt(if_stmt(if_multiline(ident\"A\" block(assignment(lvalue(ident\"X\") "
         "number\"1\")) elseif_clause(ident\"B\" block(assignment(lvalue(ident\"X\") "
         "number\"2\"))) else_clause(block(assignment(lvalue(ident\"X\") number\"3\"))) "
         "end_if\"END IF\")))"},
        {"IF A THEN\nENDIF",
         "control_stmt(if_stmt(if_multiline(ident\"A\" block\"\" end_if\"ENDIF\")))"},
        {"if a then\nEnd If",
         "control_stmt(if_stmt(if_multiline(ident\"a\" block\"\" end_if\"End If\")))"},
        // ELSE: at the end of a line is a label inside the THEN body.
        {"IF A THEN\nELSE:\nELSE\nEND IF",
         "control_stmt(if_stmt(if_multiline(ident\"A\" "
         "block(control_stmt(label_stmt(ident\"ELSE\"))) else_clause(block\"\") end_if\"END "
         "IF\")))"},
    };
    expect_outcomes(cases);
}

// Errors read "line:column expected ...", with both numbers counting from 1. They report the
// furthest position any named rule reached and the names tried there. For "IF A THEN GOTO Done",
// GOTO is not one of the inline kinds, so the branch is read as an assignment to a name GOTO. It
// stops at column 16, where "Done" stands.
TEST(ParserCoreControl, IfSyntaxErrors) {
    // The last two cases show that NOT may not open the right side of a comparison and that
    // comparisons do not chain. In "IF a < b < c", column 10 is the second "<".
    const OutcomeCase cases[] = {
        // Only seven kinds of statement may stand in a single-line branch.
        {"IF A THEN GOTO Done", "1:16 expected lvalue_postfix"},
        {"IF A THEN END", "1:14 expected lvalue_postfix"},
        {"IF A THEN IF B THEN X = 1", "1:14 expected lvalue_postfix"},
        {"IF A THEN DIM X AS INTEGER", "1:15 expected lvalue_postfix"},
        // Only a separator or a comment may follow BEEP, not ELSE.
        {"IF A THEN BEEP ELSE STOPWAV", "1:16 expected word_boundary or lvalue_postfix"},
        // Only the plain CALL.
        {"IF ok THEN CALL TIMER t() EVERY 1 SECOND AS \"a\"", "1:17 expected lvalue_postfix"},
        {"IF ok THEN PRINT #1, x",
         "1:18 expected EOI, not_expr, print_words, print_rate, print_sep, or lvalue_postfix"},
        {"IF A THEN X = 1: END IF", "1:22 expected word_boundary or lvalue_postfix"},
        {"IF A THEN REM note", "1:15 expected lvalue_postfix"},
        {"IF A THEN\nX = 1\nELSE PRINT 1\nEND IF", "3:6 expected lvalue_postfix"},
        {"IF A THEN\n X = 1\nELSE IF B THEN\n X = 2\nELSE\n X = 3\nEND IF",
         "3:6 expected lvalue_postfix"},
        {"IF A THEN\n X = 1\nELSE\n X = 3\nELSEIF B THEN\n X = 2\nEND IF",
         "5:8 expected lvalue_postfix"},
        // The closing words allow at most one space.
        {"IF A THEN\nEND  IF", "2:6 expected word_boundary or lvalue_postfix"},
        {"IF A THEN\nEND\tIF", "2:5 expected word_boundary or lvalue_postfix"},
        {"IF A THEN\nX = 1\n", "3:1 expected elseif_clause, else_clause, end_if, or statement"},
        {"IF a = NOT b THEN X = 1", "1:12 expected kw_or, kw_and, kw_mod, add_op, or postfix_op"},
        {"IF a < b < c THEN X = 1", "1:10 expected kw_or, kw_and, kw_mod, add_op, or postfix_op"},
    };
    expect_outcomes(cases);
}

// DO takes its condition after DO, after LOOP, or in both places, and LOOPUNTIL needs no space.
// NEXT may omit its name, and the name is not checked against the FOR variable, so NEXT J closes
// FOR I. A bare NEXT closes the innermost open FOR. The game-state loops close with NEXT SPRITE,
// NEXT COLLISION and NEXT MAPDATA. FOR COLLISIONS takes two or three names, and FOR MAPDATA takes
// an optional LAYER followed by three or four names.
TEST(ParserCoreControl, LoopShapes) {
    const OutcomeCase cases[] = {
        {"WHILE N < 3: N = N + 1: WEND",
         "control_stmt(while_stmt(comparison_expr(ident\"N\" comparison_op\"<\" number\"3\") "
         "block(assignment(lvalue(ident\"N\") additive_expr(ident\"N\" add_op\"+\" "
         "number\"1\")))))"},
        // WEND: at the end of a line is a label; the loop needs another WEND.
        {"WHILE A\nWEND:\nWEND",
         "control_stmt(while_stmt(ident\"A\" block(control_stmt(label_stmt(ident\"WEND\")))))"},
        {"DO\nLOOP", "control_stmt(do_loop_stmt(block\"\"))"},
        {"DO WHILE X\nLOOP", "control_stmt(do_loop_stmt(do_while_cond(ident\"X\") block\"\"))"},
        {"DO UNTIL X\nLOOP", "control_stmt(do_loop_stmt(do_until_cond(ident\"X\") block\"\"))"},
        {"DO\nLOOP WHILE X", "control_stmt(do_loop_stmt(block\"\" loop_while_cond(ident\"X\")))"},
        {"DO\nLOOP UNTIL X", "control_stmt(do_loop_stmt(block\"\" loop_until_cond(ident\"X\")))"},
        {"DO WHILE A\nLOOP UNTIL B",
         "control_stmt(do_loop_stmt(do_while_cond(ident\"A\") block\"\" "
         "loop_until_cond(ident\"B\")))"},
        {"DO\nLOOPUNTIL X", "control_stmt(do_loop_stmt(block\"\" loop_until_cond(ident\"X\")))"},
        {"FOR I = 1 TO 10 STEP 2\n PRINT I\nNEXT I",
         "control_stmt(for_stmt(ident\"I\" number\"1\" number\"10\" number\"2\" "
         "block(io_stmt(print_stmt(print_list(ident\"I\")))) ident\"I\"))"},
        {"FOR I = 1 TO 10\nNEXT",
         "control_stmt(for_stmt(ident\"I\" number\"1\" number\"10\" block\"\"))"},
        {"FOR I = 1 TO 10\nNEXT J",
         "control_stmt(for_stmt(ident\"I\" number\"1\" number\"10\" block\"\" ident\"J\"))"},
        {"FOR SPRITES S, T$\nNEXT SPRITE",
         "control_stmt(for_sprites_stmt(ident\"S\" ident\"T$\" block\"\"))"},
        {"FOR COLLISIONS A, B\nNEXT COLLISION",
         "control_stmt(for_collisions_stmt(ident\"A\" ident\"B\" block\"\"))"},
        {"FOR COLLISIONS A, B, T\nNEXT COLLISION",
         "control_stmt(for_collisions_stmt(ident\"A\" ident\"B\" ident\"T\" block\"\"))"},
        {"FOR MAPDATA LAYER 2 (0,0)-(9,9) AS X, Y, M, T\nNEXT MAPDATA",
         "control_stmt(for_mapdata_stmt(for_mapdata_layer(number\"2\") "
         "range_literal(range_point(number\"0\" number\"0\") range_point(number\"9\" number\"9\")) "
         "ident\"X\" ident\"Y\" ident\"M\" ident\"T\" block\"\"))"},
        {"FOR MAPDATA LAYER L (0,0)-(9,9) AS X, Y, M\nNEXT MAPDATA",
         "control_stmt(for_mapdata_stmt(for_mapdata_layer(ident\"L\") "
         "range_literal(range_point(number\"0\" number\"0\") range_point(number\"9\" number\"9\")) "
         "ident\"X\" ident\"Y\" ident\"M\" block\"\"))"},
        {"FOR MAPDATA (0,0)-(9,9) AS X, Y, M\nNEXT MAPDATA",
         "control_stmt(for_mapdata_stmt(range_literal(range_point(number\"0\" number\"0\") "
         "range_point(number\"9\" number\"9\")) ident\"X\" ident\"Y\" ident\"M\" block\"\"))"},
        // The game-state forms fail at their second word; the counting FOR follows.
        {"FOR SPRITES = 1 TO 3\nNEXT",
         "control_stmt(for_stmt(ident\"SPRITES\" number\"1\" number\"3\" block\"\"))"},
        {"FOR I = 1 TO 2\n FOR J = 1 TO 2\n NEXT\nNEXT",
         "control_stmt(for_stmt(ident\"I\" number\"1\" number\"2\" "
         "block(control_stmt(for_stmt(ident\"J\" number\"1\" number\"2\" block\"\")))))"},
    };
    expect_outcomes(cases);
}

// A WEND followed by a colon is a label, so that loop is still open at the end of the text and
// fails at 3:1. DO must end its line before LOOP. NEXT takes one name, and FOR SPRITES closes only
// with the singular SPRITE. END WHILE is not a closing word.
TEST(ParserCoreControl, LoopSyntaxErrors) {
    // FOR MAPDATA with two names after AS fails at the AS itself, column 25.
    const OutcomeCase cases[] = {
        {"WHILE A\nWEND:\n", "3:1 expected statement"},
        {"DO LOOP", "1:4 expected do_while_cond, do_until_cond, or lvalue_postfix"},
        {"FOR I = 1 TO 10\nNEXT I, J", "2:7 expected EOI"},
        {"FOR SPRITES S, T$\nNEXT SPRITES", "2:12 expected EOI"},
        {"FOR COLLISIONS A, B, T, U\nNEXT COLLISION", "1:5 expected lvalue_postfix"},
        {"FOR MAPDATA (0,0)-(9,9) AS X, Y\nNEXT MAPDATA",
         "1:25 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        // LAYER is tried before the region: LAYER S, then the region AS.
        {"FOR MAPDATA LAYERS AS X, Y, M\nNEXT MAPDATA",
         "1:23 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"WHILE A\nEND WHILE", "2:5 expected word_boundary or lvalue_postfix"},
    };
    expect_outcomes(cases);
}

// A CASE line lists values, TO ranges and IS comparisons, separated by commas. A single trailing
// colon may end that line, but a statement on the same line needs a double colon, as "CASE 1::
// PRINT 1" shows. A SELECT with no clauses is allowed. CASEELSE and ENDSELECT need no space.
TEST(ParserCoreControl, SelectCaseShapes) {
    const OutcomeCase cases[] = {
        {"SELECT CASE X\nCASE 1\nEND SELECT",
         "control_stmt(select_case_stmt(ident\"X\" "
         "case_clause(case_expr_list(case_expr(number\"1\")) block\"\") end_select\"END "
         "SELECT\"))"},
        {"SELECT CASE X\nCASE 1:\nEND SELECT",
         "control_stmt(select_case_stmt(ident\"X\" "
         "case_clause(case_expr_list(case_expr(number\"1\")) block\"\") end_select\"END "
         "SELECT\"))"},
        {"SELECT CASE X\nCASE 1, 3, 5 TO 7, IS >= 10\nEND SELECT",
         "control_stmt(select_case_stmt(ident\"X\" "
         "case_clause(case_expr_list(case_expr(number\"1\") case_expr(number\"3\") "
         "case_expr(case_range(number\"5\" number\"7\")) case_expr(case_is(compare_op\">=\" "
         "number\"10\"))) block\"\") end_select\"END SELECT\"))"},
        {"SELECT CASE X\nCASE 1:: PRINT 1\nEND SELECT",
         "control_stmt(select_case_stmt(ident\"X\" "
         "case_clause(case_expr_list(case_expr(number\"1\")) "
         "block(io_stmt(print_stmt(print_list(number\"1\"))))) end_select\"END SELECT\"))"},
        {"SELECT CASE X ' note\nCASE 1\nEND SELECT",
         "control_stmt(select_case_stmt(ident\"X\" "
         "case_clause(case_expr_list(case_expr(number\"1\")) block\"\") end_select\"END "
         "SELECT\"))"},
        {"SELECT CASE X\nEND SELECT",
         "control_stmt(select_case_stmt(ident\"X\" end_select\"END SELECT\"))"},
        {"SELECT CASE X\nCASEELSE\nENDSELECT",
         "control_stmt(select_case_stmt(ident\"X\" case_else_clause(block\"\") "
         "end_select\"ENDSELECT\"))"},
        // Comment lines after the first CASE belong to the clause before them.
        {"SELECT CASE X\nCASE IS > 5\n PRINT 1\n' c\nCASE ELSE:\n PRINT 2\nEND SELECT",
         "control_stmt(select_case_stmt(ident\"X\" "
         "case_clause(case_expr_list(case_expr(case_is(compare_op\">\" number\"5\"))) "
         "block(io_stmt(print_stmt(print_list(number\"1\"))) comment_stmt\"' c\")) "
         "case_else_clause(block(io_stmt(print_stmt(print_list(number\"2\"))))) end_select\"END "
         "SELECT\"))"},
        {"SELECT CASE X\nCASE IS <> 1, IS = 2, IS < 3, IS <= 4, IS > 5\nEND SELECT",
         "control_stmt(select_case_stmt(ident\"X\" "
         "case_clause(case_expr_list(case_expr(case_is(compare_op\"<>\" number\"1\")) "
         "case_expr(case_is(compare_op\"=\" number\"2\")) case_expr(case_is(compare_op\"<\" "
         "number\"3\")) case_expr(case_is(compare_op\"<=\" number\"4\")) "
         "case_expr(case_is(compare_op\">\" number\"5\"))) block\"\") end_select\"END SELECT\"))"},
    };
    expect_outcomes(cases);
}

// A comment line before the first CASE is an error at 2:1. Any CASE after CASE ELSE stops at
// column 6 of its line. CASE ELSEVALUE is neither an ELSE clause nor a value clause. END SELECT
// allows one space only.
TEST(ParserCoreControl, SelectCaseSyntaxErrors) {
    const OutcomeCase cases[] = {
        {"SELECT CASE X\nCASE 1: PRINT 1\nEND SELECT",
         "2:7 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"SELECT CASE X\n' c\nCASE 1\nEND SELECT",
         "2:1 expected case_clause, case_else_clause, or end_select"},
        {"SELECT CASE X\nCASE ELSE\nCASE 1\nEND SELECT", "3:6 expected lvalue_postfix"},
        {"SELECT CASE X\nCASE ELSE\nCASE ELSE\nEND SELECT", "3:6 expected lvalue_postfix"},
        {"SELECT CASE X\nCASE ELSEVALUE\nEND SELECT",
         "2:1 expected case_clause, case_else_clause, or end_select"},
        {"SELECT CASE X\nCASE 1\nEND  SELECT", "3:6 expected word_boundary or lvalue_postfix"},
    };
    expect_outcomes(cases);
}

// A label is a name and a colon with nothing else after it except a further colon. "Start: PRINT
// 1" stops at column 8. The parser keeps a label's case and a GOTO target's case as written and
// does not match them. GOTO takes a name, never a line number. It runs into the letters after it,
// so GOTOLOOP1 jumps to LOOP1, and "GOTOX = 1" leaves "= 1" over at column 7.
TEST(ParserCoreControl, LabelsAndGoto) {
    const OutcomeCase cases[] = {
        {"Start:\nGOTO start",
         "control_stmt(label_stmt(ident\"Start\")) | control_stmt(goto_stmt(ident\"start\"))"},
        {"Start:: PRINT 1",
         "control_stmt(label_stmt(ident\"Start\")) | io_stmt(print_stmt(print_list(number\"1\")))"},
        {"Start: PRINT 1", "1:8 expected EOI"},
        // A name and a colon is a label, before PAUSE, YIELD, DEBUGGER and END are tried.
        {"PAUSE:", "control_stmt(label_stmt(ident\"PAUSE\"))"},
        {"YIELD :", "control_stmt(label_stmt(ident\"YIELD\"))"},
        {"DEBUGGER:", "control_stmt(label_stmt(ident\"DEBUGGER\"))"},
        {"END:", "control_stmt(label_stmt(ident\"END\"))"},
        {"GOTO 10", "1:6 expected ident or lvalue_postfix"},
        {"GOTOLOOP1", "control_stmt(goto_stmt(ident\"LOOP1\"))"},
        {"GOTOX = 1", "1:7 expected EOI"},
    };
    expect_outcomes(cases);
}

TEST(ParserCoreControl, GoldenSyntaxErrorText) {
    // An IF whose END IF is missing at the end of the text: the shown line is empty.
    EXPECT_EQ(testing::error_text(Rule::program, "IF A THEN\nX = 1\n"),
              " --> 3:1\n"
              "  |\n"
              "3 | \n"
              "  | ^---\n"
              "  |\n"
              "  = expected elseif_clause, else_clause, end_if, or statement");
}

}  // namespace
}  // namespace vezezavor::parser
