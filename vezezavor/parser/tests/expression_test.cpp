/*
 * Checks the expression grammar through the public parser. Each table case starts Rule::expression
 * on a text and compares two things: the brief tree, and the byte where the match ended.
 * parse_expression turns a failed parse into its error message in angle brackets with end 0, so
 * failures sit in the same table as successes. The other two tests walk down from a parse of "1"
 * and from "a +  b  ". They show that every precedence level keeps its own node, and that inner
 * nodes keep trailing blanks in their text while leaves do not.
 */
#include <gtest/gtest.h>

#include "parse_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::brief;

// The brief tree of the longest expression at the start of `text`, and how
// far it reached (the rest is left over for the statement around it).
struct Parsed {
    // The brief rendering of the root, or "<message>" when the parse failed.
    std::string tree;
    // Byte offset where the root node ends, trailing blanks included; 0 on failure. For "10 MOD3"
    // it is 3, which covers "10" and one blank, because MOD3 is not read as the operator.
    std::size_t end = 0;
};

// Uses a fresh parser for each call. On error it returns the message in angle brackets with end 0,
// which is how "+x" yields "<expected not_expr>".
Parsed parse_expression(std::string_view text) {
    auto result = VezezAvorParser().parse(Rule::expression, text);
    if (!result) return {"<" + result.error().message + ">", 0};
    return {brief(result->root()), result->root().end()};
}

// An end shorter than the text shows how much is left for the statement around the expression. For
// example, "2 ^ 3" stops at 2, after "2 ", and "a < b < c" stops after the first comparison at 6.
TEST(ParserExpression, PrecedenceAndShapes) {
    struct Case {
        std::string_view text;
        std::string_view tree;
        std::size_t end;
    };
    const Case cases[] = {
        {"1 + 2", "additive_expr(number\"1\" add_op\"+\" number\"2\")", 5},
        {"1 - 2 - 3", "additive_expr(number\"1\" add_op\"-\" number\"2\" add_op\"-\" number\"3\")",
         9},
        {"a OR b AND c",
         "or_expr(ident\"a\" kw_or\"OR\" and_expr(ident\"b\" kw_and\"AND\" ident\"c\"))", 12},
        {"NOT a AND b", "and_expr(not_expr(kw_not\"NOT\" ident\"a\") kw_and\"AND\" ident\"b\")",
         11},
        {"NOT NOT a", "not_expr(kw_not\"NOT\" not_expr(kw_not\"NOT\" ident\"a\"))", 9},
        {"NOT a = b",
         "not_expr(kw_not\"NOT\" comparison_expr(ident\"a\" comparison_op\"=\" ident\"b\"))", 9},
        {"a = NOT b", "comparison_expr(ident\"a\" comparison_op\"=\" ident\"NOT\")", 8},
        {"NOT_FOUND", "ident\"NOT_FOUND\"", 9},
        {"NOTE", "ident\"NOTE\"", 4},
        {"10 MOD 3", "multiplicative_expr(number\"10\" mul_op(kw_mod\"MOD\") number\"3\")", 8},
        {"10 Mod(3)",
         "multiplicative_expr(number\"10\" mul_op(kw_mod\"Mod\") primary(number\"3\"))", 9},
        {"10 MOD3", "number\"10\"", 3},
        {"7 \\ 2", "multiplicative_expr(number\"7\" mul_op\"\\\" number\"2\")", 5},
        {"2 ^ 3", "number\"2\"", 2},
        {"-a * b", "multiplicative_expr(unary_expr(ident\"a\") mul_op\"*\" ident\"b\")", 6},
        {"--x", "unary_expr(unary_expr(ident\"x\"))", 3},
        {"2 - -3", "additive_expr(number\"2\" add_op\"-\" unary_expr(number\"3\"))", 6},
        {"+x", "<expected not_expr>", 0},
        {"a <> b", "comparison_expr(ident\"a\" comparison_op\"<>\" ident\"b\")", 6},
        {"a<=b", "comparison_expr(ident\"a\" comparison_op\"<=\" ident\"b\")", 4},
        {"a < > b", "ident\"a\"", 2},
        {"a =< b", "ident\"a\"", 2},
        {"a < b < c", "comparison_expr(ident\"a\" comparison_op\"<\" ident\"b\")", 6},
        {"a.b(1).c",
         "postfix_expr(ident\"a\" member_access(ident\"b\") subscript(arg_list(number\"1\")) "
         "member_access(ident\"c\"))",
         8},
        {"a . b", "postfix_expr(ident\"a\" member_access(ident\"b\"))", 5},
        {"f()", "postfix_expr(ident\"f\" subscript\"()\")", 3},
        {"f(1)(2)",
         "postfix_expr(ident\"f\" subscript(arg_list(number\"1\")) "
         "subscript(arg_list(number\"2\")))",
         7},
        {"1.x", "postfix_expr(number\"1\" member_access(ident\"x\"))", 3},
        {"f(1,)", "ident\"f\"", 1},
        {"f(,1)", "ident\"f\"", 1},
        {"()", "<expected not_expr>", 0},
        {"(0,0)-(639,479)",
         "range_literal(range_point(number\"0\" number\"0\") range_point(number\"639\" "
         "number\"479\"))",
         15},
        {"(1, 2, 3)-(4, 5, 6)",
         "range_literal(range_point(number\"1\" number\"2\" number\"3\") "
         "range_point(number\"4\" number\"5\" number\"6\"))",
         19},
        {"(0,0)", "coord_literal(number\"0\" number\"0\")", 5},
        {"(1, 2) - x",
         "additive_expr(coord_literal(number\"1\" number\"2\") add_op\"-\" ident\"x\")", 10},
        {"(1,2)-(3+1)",
         "additive_expr(coord_literal(number\"1\" number\"2\") add_op\"-\" primary("
         "additive_expr(number\"3\" add_op\"+\" number\"1\")))",
         11},
        {"(5)", "primary(number\"5\")", 3},
        {"((1,2))", "primary(coord_literal(number\"1\" number\"2\"))", 7},
        {"MUTATION((0,0),(10,5))",
         "mutation_literal(mutation_point_list(mutation_point(number\"0\" number\"0\") "
         "mutation_point(number\"10\" number\"5\")))",
         22},
        {"MUTATION()", "postfix_expr(ident\"MUTATION\" subscript\"()\")", 10},
        {"MUTATION(1)", "postfix_expr(ident\"MUTATION\" subscript(arg_list(number\"1\")))", 11},
        {"MUTATION", "ident\"MUTATION\"", 8},
        {"TRUEVAL", "true_lit\"TRUE\"", 4},
        {"\"a\" + B$", "additive_expr(string\"\"a\"\" add_op\"+\" ident\"B$\")", 8},
        {"(1 +\n2)", "<expected primary>", 0},
    };
    // The text is streamed into both checks, so a failing row names itself.
    for (const Case& c : cases) {
        const Parsed parsed = parse_expression(c.text);
        EXPECT_EQ(parsed.tree, c.tree) << c.text;
        EXPECT_EQ(parsed.end, c.end) << c.text;
    }
}

// Follows child(0) from the root until node.valid() is false. For the single token "1" each level
// has exactly one child, so the chain lists the eleven rules from expression down to number. Code
// that descends by a fixed depth, like the next test, relies on no level being folded away.
TEST(ParserExpression, EveryLadderRuleMakesANode) {
    auto result = VezezAvorParser().parse(Rule::expression, "1");
    ASSERT_TRUE(result);
    std::vector<Rule> chain;
    for (ParseNode node = result->root(); node.valid(); node = node.child(0))
        chain.push_back(node.rule());
    const std::vector<Rule> expected = {Rule::expression,
                                        Rule::or_expr,
                                        Rule::and_expr,
                                        Rule::not_expr,
                                        Rule::comparison_expr,
                                        Rule::additive_expr,
                                        Rule::multiplicative_expr,
                                        Rule::unary_expr,
                                        Rule::postfix_expr,
                                        Rule::primary,
                                        Rule::number};
    EXPECT_EQ(chain, expected);
}

// The root's text runs to the end, including the two trailing blanks.
TEST(ParserExpression, NodeTextsEndAfterTrailingBlanksButLeavesDoNot) {
    auto result = VezezAvorParser().parse(Rule::expression, "a +  b  ");
    ASSERT_TRUE(result);
    const ParseNode root = result->root();
    EXPECT_EQ(root.text(), "a +  b  ");
    // Five child(0) steps lead from expression through or, and, not and comparison to
    // additive_expr, per the chain pinned above.
    const ParseNode additive = root.child(0).child(0).child(0).child(0).child(0);
    ASSERT_EQ(additive.rule(), Rule::additive_expr);
    EXPECT_EQ(additive.child(1).text(), "+");
    // The operand node keeps its trailing blanks, but the ident leaf found below it stops at "b".
    EXPECT_EQ(additive.child(2).text(), "b  ");
    ParseNode leaf = additive.child(2);
    while (!leaf.children().empty()) leaf = leaf.child(0);
    EXPECT_EQ(leaf.rule(), Rule::ident);
    EXPECT_EQ(leaf.text(), "b");
}

}  // namespace
}  // namespace vezezavor::parser
