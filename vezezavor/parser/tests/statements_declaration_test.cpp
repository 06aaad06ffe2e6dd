// Declarations, TYPE definitions and the console statements: the node shapes
// the tree builder reads, the lines that are syntax errors, and the keywords
// that run together with the letters after them.

#include <gtest/gtest.h>

#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::expect_outcomes;
using testing::OutcomeCase;

TEST(ParserCoreDeclaration, NodeShapes) {
    const OutcomeCase cases[] = {
        {"DIM A(10) AS INTEGER",
         "dim_stmt(dim_decl(ident\"A\" array_bounds(bound_spec(number\"10\")) "
         "type_name(builtin_type\"INTEGER\")))"},
        {"DIM A(1 TO 10, 0 TO 5) AS FLOAT",
         "dim_stmt(dim_decl(ident\"A\" array_bounds(bound_spec(number\"1\" number\"10\") "
         "bound_spec(number\"0\" number\"5\")) type_name(builtin_type\"FLOAT\")))"},
        {"DIM X AS INTEGER, Y AS STRING",
         "dim_stmt(dim_decl(ident\"X\" type_name(builtin_type\"INTEGER\")) dim_decl(ident\"Y\" "
         "type_name(builtin_type\"STRING\")))"},
        {"REDIM A(20) AS INTEGER",
         "redim_stmt(dim_decl(ident\"A\" array_bounds(bound_spec(number\"20\")) "
         "type_name(builtin_type\"INTEGER\")))"},
        {"DIM P AS Point", "dim_stmt(dim_decl(ident\"P\" type_name(ident\"Point\")))"},
        {"CONST MAX = 10 * 2",
         "const_stmt(ident\"MAX\" multiplicative_expr(number\"10\" mul_op\"*\" number\"2\"))"},
        {"ERASE A, B, C", "erase_stmt(ident\"A\" ident\"B\" ident\"C\")"},
        {"SWAP A, B", "swap_stmt(ident\"A\" ident\"B\")"},
        {"PUSH Q, X + 1",
         "push_stmt(ident\"Q\" additive_expr(ident\"X\" add_op\"+\" number\"1\"))"},
        {"QUEUE Q, X + 1",
         "queue_stmt(ident\"Q\" additive_expr(ident\"X\" add_op\"+\" number\"1\"))"},
        {"PRINT", "io_stmt(print_stmt\"PRINT\")"},
        {"PRINT A; B, C;",
         "io_stmt(print_stmt(print_list(ident\"A\" print_sep\";\" ident\"B\" print_sep\",\" "
         "ident\"C\") print_sep\";\"))"},
        {"PRINT ;", "io_stmt(print_stmt(print_sep\";\"))"},
        // "=" inside the items is a comparison.
        {"PRINT X = 1",
         "io_stmt(print_stmt(print_list(comparison_expr(ident\"X\" comparison_op\"=\" "
         "number\"1\"))))"},
        {"PRINT WORDS RATE(20) A$",
         "io_stmt(print_stmt(print_words\"WORDS\" print_rate(number\"20\") "
         "print_list(ident\"A$\")))"},
        {"PRINT WORDS", "io_stmt(print_stmt(print_words\"WORDS\"))"},
        {"PRINT WORDSX", "io_stmt(print_stmt(print_words\"WORDS\" print_list(ident\"X\")))"},
        // RATE is the option only with its parenthesis.
        {"PRINT RATE", "io_stmt(print_stmt(print_list(ident\"RATE\")))"},
        {"PRINT RATE(2) WORDS",
         "io_stmt(print_stmt(print_rate(number\"2\") print_list(ident\"WORDS\")))"},
        {"INPUT N$", "io_stmt(input_stmt(ident\"N$\"))"},
        {"INPUT \"Name\"; N$, AGE",
         "io_stmt(input_stmt(input_prompt(string\"\"Name\"\") ident\"N$\" ident\"AGE\"))"},
        {"INPUT WITH CURSOR(\"_\") N$",
         "io_stmt(input_stmt(input_with_cursor(string\"\"_\"\") ident\"N$\"))"},
        {"INPUT WITHCURSOR  (\"_\") \"p\"; X",
         "io_stmt(input_stmt(input_with_cursor(string\"\"_\"\") input_prompt(string\"\"p\"\") "
         "ident\"X\"))"},
        {"RANDOMIZE", "io_stmt(randomize_stmt\"RANDOMIZE\")"},
        {"RANDOMIZE 42", "io_stmt(randomize_stmt(number\"42\"))"},
        // Indented fields and blank lines.
        {"TYPE P\n  X AS INTEGER\n\n  Y AS STRING\nEND TYPE",
         "type_def(ident\"P\" type_field(ident\"X\" type_name(builtin_type\"INTEGER\")) "
         "type_field(ident\"Y\" type_name(builtin_type\"STRING\")))"},
        {"TYPE P: X AS INTEGER: Y AS INTEGER: END TYPE",
         "type_def(ident\"P\" type_field(ident\"X\" type_name(builtin_type\"INTEGER\")) "
         "type_field(ident\"Y\" type_name(builtin_type\"INTEGER\")))"},
        {"TYPE P ' c\n X AS INTEGER ' d\nENDTYPE",
         "type_def(ident\"P\" type_field(ident\"X\" type_name(builtin_type\"INTEGER\")))"},
        // END TYPE allows any blanks between its words.
        {"TYPE P\nEND \t  TYPE", "type_def(ident\"P\")"},
    };
    expect_outcomes(cases);
}

TEST(ParserCoreDeclaration, SyntaxErrors) {
    const OutcomeCase cases[] = {
        // Every declared name needs its own AS.
        {"DIM X, Y AS INTEGER", "1:6 expected array_bounds"},
        {"DIM A(10)", "1:9 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"DIM A() AS INTEGER", "1:7 expected not_expr"},
        {"DIM X AS INTEGER = 5", "1:18 expected EOI"},
        {"SWAP A(1), A(2)", "1:6 expected lvalue_postfix"},
        // After RATE(...), WORDS is an item.
        {"PRINT RATE(20) WORDS A$",
         "1:22 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or "
         "print_sep"},
        {"PRINT A B",
         "1:9 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or "
         "print_sep"},
        {"PRINT A;;B", "1:9 expected EOI or not_expr"},
        {"INPUT A(1)", "1:8 expected EOI"},
        {"INPUT \"a\", X",
         "1:7 expected ident, input_with_cursor, input_prompt, or lvalue_postfix"},
        // No comment line inside a TYPE body.
        {"TYPE P\n  X AS INTEGER\n  ' c\n  Y AS STRING\nEND TYPE", "3:3 expected ident"},
        {"TYPE P\n X(3) AS INTEGER\nEND TYPE", "2:2 expected type_field"},
    };
    expect_outcomes(cases);
}

// No keyword here tests for the end of a word, and these statements are tried
// before assignment, which is never tried again once a keyword matched.

TEST(ParserCoreDeclaration, KeywordsSwallowFollowingLetters) {
    const OutcomeCase cases[] = {
        {"PRINTX = 1",
         "io_stmt(print_stmt(print_list(comparison_expr(ident\"X\" comparison_op\"=\" "
         "number\"1\"))))"},
        {"PRINTING = 1",
         "io_stmt(print_stmt(print_list(comparison_expr(ident\"ING\" comparison_op\"=\" "
         "number\"1\"))))"},
        {"CONSTANT = 5", "const_stmt(ident\"ANT\" number\"5\")"},
        {"CONSTS = 1", "const_stmt(ident\"S\" number\"1\")"},
        {"DIMX AS INTEGER", "dim_stmt(dim_decl(ident\"X\" type_name(builtin_type\"INTEGER\")))"},
        {"RANDOMIZER = 5",
         "io_stmt(randomize_stmt(comparison_expr(ident\"R\" comparison_op\"=\" number\"5\")))"},
        {"TYPEPOINT\nX AS INTEGER\nEND TYPE",
         "type_def(ident\"POINT\" type_field(ident\"X\" type_name(builtin_type\"INTEGER\")))"},
        // INPUT S matches and "= 5" is left over.
        {"INPUTS = 5", "1:8 expected EOI"},
        {"ERASED = 1", "1:8 expected EOI"},
        // The rest does not fit the keyword's statement.
        {"DIMENSION = 3", "assignment(lvalue(ident\"DIMENSION\") number\"3\")"},
        {"REDIMS = 2", "assignment(lvalue(ident\"REDIMS\") number\"2\")"},
        {"SWAPPED = 1", "assignment(lvalue(ident\"SWAPPED\") number\"1\")"},
        {"PUSHED = 1", "assignment(lvalue(ident\"PUSHED\") number\"1\")"},
        {"QUEUED = 1", "assignment(lvalue(ident\"QUEUED\") number\"1\")"},
        {"TYPED = 1", "assignment(lvalue(ident\"TYPED\") number\"1\")"},
    };
    expect_outcomes(cases);
}

TEST(ParserCoreDeclaration, GoldenSyntaxErrorText) {
    // X has no AS; the bounds were the last thing tried there.
    EXPECT_EQ(testing::error_text(Rule::program, "DIM X, Y AS INTEGER"),
              " --> 1:6\n"
              "  |\n"
              "1 | DIM X, Y AS INTEGER\n"
              "  |      ^---\n"
              "  |\n"
              "  = expected array_bounds");
}

}  // namespace
}  // namespace vezezavor::parser
