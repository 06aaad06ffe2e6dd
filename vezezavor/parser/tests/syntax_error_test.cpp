#include <gtest/gtest.h>

#include "parse_test_util.hpp"

namespace vezezavor::parser {
namespace {

TEST(ParserSyntaxError, MessageWording) {
    struct Case {
        std::vector<Rule> expected;
        std::vector<Rule> unexpected;
        std::string_view message;
    };
    const Case cases[] = {
        {{}, {}, "unknown parsing error"},
        {{Rule::statement}, {}, "expected statement"},
        {{Rule::statement, Rule::EOI, Rule::statement}, {}, "expected EOI or statement"},
        {{Rule::primary, Rule::ident, Rule::EOI}, {}, "expected EOI, ident, or primary"},
        {{}, {Rule::kw_or}, "unexpected kw_or"},
        {{Rule::ident}, {Rule::kw_and, Rule::kw_or}, "unexpected kw_or or kw_and; expected ident"},
    };
    for (const Case& c : cases) {
        const SyntaxError error = make_syntax_error("x", 0, c.expected, c.unexpected);
        EXPECT_EQ(error.message, c.message);
    }
    const SyntaxError error =
        make_syntax_error("x", 0, {Rule::statement, Rule::EOI, Rule::statement}, {});
    EXPECT_EQ(error.expected, (std::vector<Rule>{Rule::EOI, Rule::statement}));
}

TEST(ParserSyntaxError, ShownLineAndPosition) {
    struct Case {
        std::string_view text;
        std::size_t position;
        std::string_view form;
    };
    const Case cases[] = {
        // On a line break the breaks of the line are drawn; elsewhere they are dropped.
        {"ab\r\ncd", 2, " --> 1:3\n  |\n1 | ab\u240D\u240A\n  |   ^---\n  |\n  = expected EOI"},
        {"ab\r\ncd", 1, " --> 1:2\n  |\n1 | ab\n  |  ^---\n  |\n  = expected EOI"},
        {"ab\ncd", 4, " --> 2:2\n  |\n2 | cd\n  |  ^---\n  |\n  = expected EOI"},
        // The end of a text that ends in a line break: an empty line after it.
        {"ab\n", 3, " --> 2:1\n  |\n2 | \n  | ^---\n  |\n  = expected EOI"},
        {"", 0, " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected EOI"},
        {"a\tb\xE2\x82\xAC"
         "c",
         6,
         " --> 1:5\n  |\n1 | a\tb\xE2\x82\xAC"
         "c\n  |  \t  ^---\n  |\n  = expected EOI"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make_syntax_error(c.text, c.position, {Rule::EOI}, {}).text(), c.form) << c.text;
    }
    std::string long_text(9, '\n');
    long_text += "x";
    EXPECT_EQ(make_syntax_error(long_text, 9, {Rule::EOI}, {}).text(),
              "  --> 10:1\n   |\n10 | x\n   | ^---\n   |\n   = expected EOI");
}

TEST(ParserSyntaxError, MissingEndIfStyleErrorAtEndOfText) {
    // A program whose last line ends in a line break and then fails at the
    // very end reports the empty line after it.
    auto result = parse("X = 1\nY = (1,\n");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().line, 2u);
}

}  // namespace
}  // namespace vezezavor::parser
