/*
 * Checks the token-level rules in isolation: how many bytes each rule takes from a short text, the
 * node shapes a few of them build, that a silent start rule makes no nodes, and how a failing
 * token is reported. Each test starts the parser at the chosen rule instead of at program, so no
 * statement context is involved.
 */
#include <gtest/gtest.h>

#include "parse_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::matched_length;

// matched_length returns the end of the last top-level node, so a rule that matches only a prefix
// reports that prefix. For example, "A$B" gives 2 because an identifier stops after its dollar
// sign, and "1e5" gives 1 because the number rule stops before the e.
TEST(ParserLexical, HowFarEachTokenRuleMatches) {
    struct Case {
        Rule rule;
        std::string_view text;
        long length;  // -1: no match
    };
    // A keyword fails when a letter or digit follows it (NOTE, ORDER, MOD3), but not when an
    // underscore, dollar sign or bracket follows. The TRUE literal still matches in TRUEX, while
    // word_boundary itself rejects "$", "_" and letters.
    const Case cases[] = {
        {Rule::ident, "A$", 2},
        {Rule::ident, "A$B", 2},
        {Rule::ident, "A $", 1},
        {Rule::ident, "X_1", 3},
        {Rule::ident, "x1y2", 4},
        {Rule::ident, "_X", -1},
        {Rule::ident, "1X", -1},
        {Rule::ident, "ab\xC3\xA9", 2},
        {Rule::ident, "PRINT", 5},
        {Rule::number, "10", 2},
        {Rule::number, "1.5", 3},
        {Rule::number, "0.25", 4},
        {Rule::number, ".5", 2},
        {Rule::number, "1.", 1},
        {Rule::number, "1e5", 1},
        {Rule::number, "-1", -1},
        {Rule::number, "&H10", -1},
        {Rule::number, ".", -1},
        {Rule::string, "\"say \"\"hi\"\"\"", 12},
        {Rule::string, "\"\"\"\"", 4},
        {Rule::string, "\"\"", 2},
        {Rule::string, "\"\"\"\n\"", -1},
        {Rule::string, "\"a\tb\xC3\xA9\\\"", 8},
        {Rule::string, "\"a\nb\"", -1},
        {Rule::string, "\"a\rb\"", -1},
        {Rule::string, "\"open", -1},
        {Rule::true_lit, "TRUE", 4},
        {Rule::true_lit, "true", 4},
        {Rule::true_lit, "True", 4},
        {Rule::true_lit, "TRUEX", 4},
        {Rule::false_lit, "fAlSe", 5},
        {Rule::kw_not, "NOTE", -1},
        {Rule::kw_not, "NOT_FOUND", 3},
        {Rule::kw_not, "not", 3},
        {Rule::kw_or, "ORDER", -1},
        {Rule::kw_or, "OR_X", 2},
        {Rule::kw_or, "or$", 2},
        {Rule::kw_mod, "MOD3", -1},
        {Rule::kw_and, "And(", 3},
        {Rule::word_boundary, "", 0},
        {Rule::word_boundary, "\t", 0},
        {Rule::word_boundary, ":", 0},
        {Rule::word_boundary, "'", 0},
        {Rule::word_boundary, "(", 0},
        {Rule::word_boundary, "$", -1},
        {Rule::word_boundary, "_", -1},
        {Rule::word_boundary, "a", -1},
        {Rule::type_name, "BOOLEAN", 7},
        {Rule::type_name, "Integer", 7},
        {Rule::type_name, "LONGNAME", 4},
        {Rule::type_name, "MyType", 6},
        {Rule::type_name, "COORDINATE", 10},
        {Rule::type_name, "coord", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matched_length(c.rule, c.text), c.length)
            << rule_name(c.rule) << " on " << c.text;
    }
}

// Leaf text leaves out trailing blanks, so "Mod " shows as kw_mod"Mod". word_boundary matches
// empty text, so its leaf is empty. AS is not a builtin type, so it becomes an ident under
// type_name.
TEST(ParserLexical, NodeShapes) {
    using testing::dump;
    struct Case {
        Rule rule;
        std::string_view text;
        std::string_view tree;
    };
    const Case cases[] = {
        {Rule::type_name, "AS", "type_name(ident\"AS\")"},
        {Rule::type_name, "BOOLEAN", "type_name(builtin_type\"BOOLEAN\")"},
        // Inner string rules make no nodes: the literal is one leaf.
        {Rule::string, "\"a\"\"b\"", "string\"\"a\"\"b\"\""},
        {Rule::kw_mod, "Mod ", "kw_mod\"Mod\""},
        {Rule::word_boundary, " ", "word_boundary\"\""},
    };
    for (const Case& c : cases) {
        auto result = VezezAvorParser().parse(c.rule, c.text);
        ASSERT_TRUE(result) << c.text;
        EXPECT_EQ(dump(result->root()), c.tree);
    }
}

// A comment line, a blank line and a colon are all taken as EOL without creating a node, so the
// top level is empty and root() hands back an invalid handle.
TEST(ParserLexical, SilentStartRuleMakesNoNodes) {
    auto result = VezezAvorParser().parse(Rule::EOL, "' c\n \n:");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->top_level().empty());
    EXPECT_FALSE(result->root().valid());
}

// The unterminated literal only fails at the end of the text, yet the error is placed at offset 0
// and names string, not one of its inner rules.
TEST(ParserLexical, ErrorsNameTheTokenRuleNotItsInnerRules) {
    auto result = VezezAvorParser().parse(Rule::string, "\"open");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "expected string");
    EXPECT_EQ(result.error().position, 0u);
}

}  // namespace
}  // namespace vezezavor::parser
