/*
 * Tests how parser failure text and preprocessor messages become friendly Markdown reports.
 * Helpers build parser-style text: a position arrow, the source line with a caret, and an "=
 * expected" list. The tests then check the heading, a Location line built from the position and an
 * optional source map, a headline chosen from the expected list or from an unclosed quote or
 * parenthesis in the failing line, the tip, and the raw text kept in a collapsible details block.
 */
#include "quasoerror/parse_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quasoerror {
namespace {

// The source line and the caret are fixed; only the position and the expected list vary.
std::string parser_text(const std::string& position, const std::string& expected) {
    return " --> " + position + "\n  |\n1 | PRINT (\n  |        ^---\n  |\n  = expected " +
           expected + "\n";
}

// Wraps the raw parser text in a collapsed HTML details block with a code fence; a full report
// ends with it.
std::string details(const std::string& text) {
    return "<details>\n<summary>Details</summary>\n\n```\n" + text + "```\n\n</details>\n";
}

// The parts come in a fixed order: heading, location, headline, a rule, the tip, the F1 hint, then
// the details block.
TEST(QuasoerrorParseError, FullReportWithoutSourceMap) {
    const std::string text = parser_text("1:8", "expression");
    EXPECT_EQ(humanize_parse_error(text),
              "## Vodad-tan here!\n\n**Location:** line 1, column 8\n\nI was expecting a value or "
              "expression here."
              "\n\n---\n\n**Vodad-tan's Tip:** This could be a number, string, variable, or "
              "calculation.\n\n"
              "Press **F1** for help\n\n" +
                  details(text));
}

TEST(QuasoerrorParseError, HeadlineRows) {
    struct HeadRow {
        std::string expected;
        std::string headline;
    };
    const std::vector<HeadRow> rows = {
        {"string_content", "Looks like a string isn't closed — missing a quote mark (`\"`)?"},
        {"double_quote or EOI", "Looks like a string isn't closed — missing a quote mark (`\"`)?"},
        {"EOI or statement", "There's something unexpected at the end of this line."},
        {"expression", "I was expecting a value or expression here."},
        {"expression or statement", "I don't recognize this as a valid statement."},
        {"ident", "I need a name (variable, function, etc.) here."},
        {"float_number", "I was expecting a number here."},
        {"THEN", "I need a `THEN` after your `IF` condition!"},
        {"WEND", "Looks like a block isn't closed properly."},
        {"right_paren or left_paren", "Looks like there's a missing closing parenthesis."},
        {"kw_or, comma, or add_op", "I was expecting a comma here to separate values."},
        {"left_paren, right_paren", "Looks like there's a missing closing parenthesis."},
        {"left_paren", "I was expecting an opening parenthesis here."},
        {"something", "I got confused by the syntax here."},
    };
    for (const auto& row : rows) {
        // At 2:3 the failure comes before the "(" at column 7 of the fixed line, and a parenthesis
        // opened after the failure says nothing, so each headline here comes from the expected
        // text alone.
        const std::string report = humanize_parse_error(parser_text("2:3", row.expected));
        EXPECT_NE(report.find("column 3\n\n" + row.headline + "\n\n---"), std::string::npos)
            << row.expected;
    }
    // Without an "= expected" line the report falls back to the confused headline and a generic
    // tip.
    const std::string no_expected = humanize_parse_error(" --> 2:3\n");
    EXPECT_NE(
        no_expected.find(
            "I got confused by the syntax here.\n\n---\n\n**Vodad-tan's Tip:** Double-check the "
            "spelling and structure of this line.\n\n"),
        std::string::npos);
    const std::string quote = humanize_parse_error(parser_text("2:3", "string_content"));
    EXPECT_NE(quote.find(
                  "**Vodad-tan's Tip:** Strings need a `\"` at both the start and end.\n\nExample: "
                  "`PRINT \"Hello, World!\"`\n\n"),
              std::string::npos);
}

// The parser's text for a failure at `column` of `line` on line 3.
std::string failure_on(const std::string& line, int column, const std::string& expected) {
    // The caret line pads column - 1 spaces under the gutter, so column must be at least 1. No
    // newline follows the expected list.
    return " --> 3:" + std::to_string(column) + "\n  |\n3 | " + line + "\n  | " +
           std::string(static_cast<std::size_t>(column - 1), ' ') + "^---\n  |\n  = expected " +
           expected;
}

// The expected rules never name a quote, a parenthesis or a comma that is
// missing, and a list of three or more is itself joined with commas: the
// headline for a missing quote or parenthesis comes from the failing line.
TEST(QuasoerrorParseError, HeadlinesFromTheFailingLine) {
    const std::string quote = "Looks like a string isn't closed — missing a quote mark (`\"`)?";
    const std::string paren = "Looks like there's a missing closing parenthesis.";
    const std::string confused = "I got confused by the syntax here.";
    // None of these rules names a parenthesis, so a parenthesis headline for this list can only
    // come from the line itself.
    const std::string operators = "kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op";
    // Worked cases: in A$ = "say ""hi"" the five quote marks leave the string opened at column 6
    // unclosed. In PRINT "é" + "b the last quote is character 13 but byte 14, since é takes two
    // bytes, so counting bytes would put it after the failure. In PRINT "a" "b an open quote
    // outweighs the EOI in the expected list.
    const struct {
        std::string line;
        int column;
        std::string expected;
        std::string headline;
    } cases[] = {
        {"PRINT \"unclosed", 7, "EOI, not_expr, print_words, print_rate, print_sep, or file_handle",
         quote},
        {"PRINT \"a", 7, "not_expr, print_words, print_rate, print_sep, or file_handle", quote},
        {"A$ = \"say \"\"hi\"\"", 6, "not_expr", quote},
        {"X = (1 + 2\u240A", 11, operators, paren},
        {"X = FOO(1, 2", 13, operators, paren},
        {"X = (\")\" + 1", 13, operators, paren},  // no parenthesis counts inside a string
        // A closed string, a closed parenthesis or one opened after the
        // failure says nothing of its own.
        {"CIRCLE (1 2), 3", 11, operators, confused},
        {"PRINT 1 2 (", 9, "EOI, kw_or, or print_sep",
         "There's something unexpected at the end of this line."},
        {"PRINT \"a\" \"b", 11, "EOI or print_sep", quote},
        {"PRINT \"é\" + \"b", 13, "primary", quote},  // columns count characters
        {"X = behave(1 2)", 14, "pattern_command_step or kw_or", confused},
    };
    for (const auto& c : cases) {
        const std::string report = humanize_parse_error(failure_on(c.line, c.column, c.expected));
        EXPECT_NE(report.find("column " + std::to_string(c.column) + "\n\n" + c.headline + "\n\n"),
                  std::string::npos)
            << c.line << "\n"
            << report;
    }
    // The parenthesis headline brings its own tip.
    const std::string tip = humanize_parse_error(failure_on("X = (1 + 2", 11, operators));
    EXPECT_NE(tip.find("**Vodad-tan's Tip:** Every `(` needs a matching `)` somewhere.\n\n"),
              std::string::npos);
}

TEST(QuasoerrorParseError, Locations) {
    const std::vector<SourceLine> map = {{"main.bas", 1}, {"lib.bas", 7}, {"main.bas", 0}};
    auto head = [&](const std::string& position, bool with_map) {
        const std::string report = with_map
                                       ? humanize_parse_error(parser_text(position, "EOI"), map)
                                       : humanize_parse_error(parser_text(position, "EOI"));
        // Keeps only the heading and location by cutting at the EOI headline, which starts with
        // "There's".
        return report.substr(0, report.find("There's"));
    };
    EXPECT_EQ(head("2:5", true),
              "## Vodad-tan here!\n\n**Location:** `lib.bas` line 7, column 5\n\n");
    EXPECT_EQ(head("3:5", true), "## Vodad-tan here!\n\n");  // entry with line 0
    EXPECT_EQ(head("9:5", true), "## Vodad-tan here!\n\n**Location:** line 9, column 5\n\n");
    EXPECT_EQ(head("+4:1", false), "## Vodad-tan here!\n\n**Location:** line 4, column 1\n\n");
    EXPECT_EQ(head("0:5", false), "## Vodad-tan here!\n\n");
    EXPECT_EQ(head("x:5", false), "## Vodad-tan here!\n\n");
    EXPECT_EQ(head("+:5", false), "## Vodad-tan here!\n\n");
    EXPECT_EQ(head("99999999999999999999:5", false), "## Vodad-tan here!\n\n");
    EXPECT_EQ(head("7", false), "## Vodad-tan here!\n\n");
}

// Leading spaces of the parser text survive, and each CR LF line ending becomes a plain LF inside
// the details block.
TEST(QuasoerrorParseError, DetailsKeepIndentationAndDropCarriageReturns) {
    const std::string report = humanize_parse_error("  --> 1:2\r\n   | x\r\n");
    EXPECT_NE(report.find(details("  --> 1:2\n   | x\n")), std::string::npos);
}

TEST(QuasoerrorPreprocessError, EveryRow) {
    struct PreRow {
        std::string message;
        std::string expected;
    };
    // A "Cannot read" message yields its quoted file name. Not-found and circular messages keep
    // the original in parentheses, a missing quoted filename gets the syntax hint, and the last
    // message follows a generic prefix.
    const std::vector<PreRow> rows = {
        {"Cannot read 'lib.bas': permission denied",
         "I can't find the file `lib.bas` — is the path right?"},
        {"Import file not found: lib (tried lib.bas)",
         "I can't find that file — is the path right? (Import file not found: lib (tried "
         "lib.bas))"},
        {"Circular import detected: a.bas",
         "Uh oh, there's a circular import loop! That would go on forever. (Circular import "
         "detected: a.bas)"},
        {"IMPORT requires a quoted filename: IMPORT x",
         "The `IMPORT` line doesn't look right — it should be: `IMPORT \"filename\"`"},
        {"Invalid IMPORT syntax: IMPORT",
         "Something went wrong loading the file: Invalid IMPORT syntax: IMPORT"},
    };
    for (const auto& row : rows) EXPECT_EQ(humanize_preprocess_error(row.message), row.expected);
}

}  // namespace
}  // namespace quasoerror
