// DATA blocks and the statements on numbered file handles.

#include <gtest/gtest.h>

#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::expect_outcomes;
using testing::OutcomeCase;

// A DATA block names itself with a string on its first line. Then come lines of comma-separated
// values, closed by END DATA with any blanks between the two words. A file handle keeps its digits
// as written, so #007 stays #007. RESTORE may stand alone or take one handle. The last four cases
// show that names beginning with READ, CLOSE, OPEN or DATA still parse as assignments.
TEST(ParserCoreDataFile, Shapes) {
    // Value lines may be indented. A line holding only END is read as a value, not as the closer.
    const OutcomeCase cases[] = {
        {"DATA \"colors\"\n255, 0, 0\n0, 255, 0\nEND DATA",
         "data_stmt(data_block(string\"\"colors\"\" data_lines(data_line(number\"255\" number\"0\" "
         "number\"0\") data_line(number\"0\" number\"255\" number\"0\"))))"},
        {"DATA \"enemies\"\n  \"Goblin\", 10, 2\n  \"Orc\", 25, 5\nEND DATA",
         "data_stmt(data_block(string\"\"enemies\"\" data_lines(data_line(string\"\"Goblin\"\" "
         "number\"10\" number\"2\") data_line(string\"\"Orc\"\" number\"25\" number\"5\"))))"},
        // Blank lines leave no node.
        {"DATA \"c\"\n1, 2\n\n \t \n3\nEND DATA",
         "data_stmt(data_block(string\"\"c\"\" data_lines(data_line(number\"1\" number\"2\") "
         "data_line(number\"3\"))))"},
        {"DATA \"empty\"\nEND DATA", "data_stmt(data_block(string\"\"empty\"\" data_lines\"\"))"},
        {"DATA \"c\"\n1\n  END \t DATA",
         "data_stmt(data_block(string\"\"c\"\" data_lines(data_line(number\"1\"))))"},
        // A line that reads as values is a value line, also END; ENDDATA closes only at the end of
        // the text.
        {"DATA \"c\"\nEND\nENDDATA",
         "data_stmt(data_block(string\"\"c\"\" data_lines(data_line(ident\"END\"))))"},
        {"OPEN DATA \"colors\" AS #1",
         "data_stmt(open_stmt(open_data_stmt(string\"\"colors\"\" file_handle\"#1\")))"},
        {"OPEN \"scores.txt\" FOR APPEND AS #2",
         "data_stmt(open_stmt(open_file_stmt(string\"\"scores.txt\"\" file_mode\"APPEND\" "
         "file_handle\"#2\")))"},
        {"open \"a.txt\" for output as #3",
         "data_stmt(open_stmt(open_file_stmt(string\"\"a.txt\"\" file_mode\"output\" "
         "file_handle\"#3\")))"},
        {"OPEN data$ FOR INPUT AS #1",
         "data_stmt(open_stmt(open_file_stmt(ident\"data$\" file_mode\"INPUT\" "
         "file_handle\"#1\")))"},
        {"OPEN dataFile FOR INPUT AS #1",
         "data_stmt(open_stmt(open_file_stmt(ident\"dataFile\" file_mode\"INPUT\" "
         "file_handle\"#1\")))"},
        {"READ #1, r, g, b",
         "data_stmt(read_stmt(file_handle\"#1\" ident\"r\" ident\"g\" ident\"b\"))"},
        {"READ #007, x", "data_stmt(read_stmt(file_handle\"#007\" ident\"x\"))"},
        {"LINE INPUT #2, line$", "data_stmt(line_input_stmt(file_handle\"#2\" ident\"line$\"))"},
        {"PRINT #3, \"score:\"; score",
         "data_stmt(print_file_stmt(file_handle\"#3\" print_list(string\"\"score:\"\" "
         "print_sep\";\" ident\"score\")))"},
        {"CLOSE #1", "data_stmt(close_stmt(file_handle\"#1\"))"},
        {"CLOSE #1, #2, #3",
         "data_stmt(close_stmt(file_handle\"#1\" file_handle\"#2\" file_handle\"#3\"))"},
        {"RESTORE", "data_stmt(restore_stmt\"RESTORE\")"},
        {"RESTORE #1", "data_stmt(restore_stmt(file_handle\"#1\"))"},
        {"SAVETEXT \"notes.txt\", text$",
         "data_stmt(savetext_stmt(string\"\"notes.txt\"\" ident\"text$\"))"},
        {"SAVEJSON \"save.json\", player",
         "data_stmt(savejson_stmt(string\"\"save.json\"\" ident\"player\"))"},
        {"readme = 1", "assignment(lvalue(ident\"readme\") number\"1\")"},
        {"closeAll = 1", "assignment(lvalue(ident\"closeAll\") number\"1\")"},
        {"opened = 1", "assignment(lvalue(ident\"opened\") number\"1\")"},
        {"datafile = 2", "assignment(lvalue(ident\"datafile\") number\"2\")"},
    };
    expect_outcomes(cases);
}

// No comment may follow the block name or a value line. A value line may not end with a comma or
// hold a colon. In the ENDDATA case a newline follows ENDDATA, so ENDDATA is taken as a value and
// the parser fails at 4:1 looking for more. LINE INPUT takes one target. A PRINT to a handle needs
// items and may not end with ";". CLOSE needs a handle. READ targets are plain names, so a(1)
// stops at column 11.
TEST(ParserCoreDataFile, SyntaxErrors) {
    // Unlike readme, RESTORE runs into the letters after it. "restored = 1" and even the label
    // "restorePoint:" both stop at column 8, the first letter after RESTORE.
    const OutcomeCase cases[] = {
        {"DATA 1, 2, 3", "1:6 expected string or lvalue_postfix"},
        {"DATA \"c\"\n1, 2 ' note\nEND DATA",
         "2:6 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"DATA \"c\" ' x\n1\nEND DATA", "1:6 expected lvalue_postfix"},
        {"DATA \"c\"\n1,\nEND DATA", "2:3 expected not_expr"},
        {"DATA \"c\"\n1: 2\nEND DATA",
         "2:2 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"DATA \"c\"\n1\nENDDATA\n", "4:1 expected not_expr"},
        {"LINE INPUT #2, a, b", "1:17 expected EOI"},
        {"PRINT #3, \"x\";", "1:15 expected not_expr"},
        {"PRINT #1", "1:7 expected EOI, not_expr, print_words, print_rate, or print_sep"},
        {"CLOSE", "1:6 expected file_handle or lvalue_postfix"},
        {"RESTORE #1, #2", "1:11 expected EOI"},
        {"restored = 1", "1:8 expected EOI or file_handle"},
        {"restorePoint:", "1:8 expected EOI or file_handle"},
        {"READ # 1, x", "1:6 expected file_handle or lvalue_postfix"},
        {"READ #f, x", "1:6 expected file_handle or lvalue_postfix"},
        {"READ #1, a(1)", "1:11 expected EOI"},
    };
    expect_outcomes(cases);
}

// "# 1" has a space between "#" and the digits, so no handle is read. The caret sits at column 6,
// where the handle was expected.
TEST(ParserCoreDataFile, GoldenSyntaxErrorText) {
    // A handle is "#" directly followed by digits.
    EXPECT_EQ(testing::error_text(Rule::program, "READ # 1, x"),
              " --> 1:6\n"
              "  |\n"
              "1 | READ # 1, x\n"
              "  |      ^---\n"
              "  |\n"
              "  = expected file_handle or lvalue_postfix");
}

}  // namespace
}  // namespace vezezavor::parser
