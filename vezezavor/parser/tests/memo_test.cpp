/*
 * Checks that memoizing expression parses changes nothing that can be observed. Random token soup
 * and random well-formed expressions go through a memoizing parser and through one with
 * memoization off, and their full outcomes must be equal as strings. Further tests drive the depth
 * guard: very deep nesting must end in the nesting-too-deep message, moderate nesting must parse,
 * and a syntax error buried in brackets must give the same message at any depth below the limit.
 */
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "parse_test_util.hpp"

namespace vezezavor::parser {
namespace {

// Everything a parse yields, in one comparable string.
std::string outcome_of(const VezezAvorParser& parser, Rule start, const std::string& text) {
    // An error is rendered with its byte position, its full text and the expected (+) and
    // unexpected (-) rule lists. A tree is rendered as each record's rule, start, end and subtree
    // end, in record order. Two parsers therefore match only if every one of these parts agrees.
    auto result = parser.parse(start, text);
    if (!result) {
        std::string out = "error " + std::to_string(result.error().position) + "\n" +
                          result.error().text() + "\n+";
        for (Rule rule : result.error().expected) out += " " + std::string(rule_name(rule));
        out += "\n-";
        for (Rule rule : result.error().unexpected) out += " " + std::string(rule_name(rule));
        return out;
    }
    std::string out = "tree";
    for (const NodeRecord& node : result->records()) {
        out += " " + std::string(rule_name(node.rule)) + ":" + std::to_string(node.start) + "-" +
               std::to_string(node.end) + "/" + std::to_string(node.subtree_end);
    }
    return out;
}

// Random text over the expression alphabet: mostly nonsense, which is what
// exercises the attempt record.
std::string random_text(std::mt19937& random) {
    // The brackets appear twice, so they are drawn more often than other tokens. A text has 0 to
    // 24 tokens, so the empty text also occurs.
    static const char* const kTokens[] = {
        "(",    ")",     "(",  ")",   ",",    "-",   "+",     "*",        "\\",  "NOT ", " AND ",
        " OR ", " MOD ", "1",  "2.5", "x",    "a.b", "\"s\"", "MUTATION", " ",   "\t",   "=",
        "<",    "<>",    "\n", "f(",  "TRUE", "'",   ":",     ".",        "END", "$"};
    std::uniform_int_distribution<std::size_t> length(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1);
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += kTokens[pick(random)];
    return text;
}

// Random well-formed expressions with nested parentheses and literals.
std::string random_expression(std::mt19937& random, int depth) {
    // At depth 0 only choices 0 to 2 exist, and all of them are leaves, which bounds the
    // recursion. Above depth 0, choices 3 to 9 recurse one level shallower; the default branch
    // covers 9.
    std::uniform_int_distribution<int> choice(0, depth > 0 ? 9 : 2);
    switch (choice(random)) {
        case 0:
            return "1";
        case 1:
            return "x";
        case 2:
            return "\"t\"";
        case 3:
            return "(" + random_expression(random, depth - 1) + ")";
        case 4:
            return "(" + random_expression(random, depth - 1) + ", " +
                   random_expression(random, depth - 1) + ")";
        case 5:
            return "(" + random_expression(random, depth - 1) + "," +
                   random_expression(random, depth - 1) + ")-(" +
                   random_expression(random, depth - 1) + "," +
                   random_expression(random, depth - 1) + ")";
        case 6:
            return random_expression(random, depth - 1) + " + " +
                   random_expression(random, depth - 1);
        case 7:
            return "NOT " + random_expression(random, depth - 1);
        case 8:
            return "f(" + random_expression(random, depth - 1) + ")";
        default:
            return "MUTATION((" + random_expression(random, depth - 1) + ", 1))";
    }
}

TEST(ParserMemo, SameTreesAndErrorsAsThePlainMachine) {
    const VezezAvorParser memo;
    // Only the plain parser gets explicit options: a depth limit of 1000 and no memo. The memo
    // parser uses the default options.
    const VezezAvorParser plain(ParseOptions{.max_rule_depth = 1000, .memoize_expressions = false});
    const Rule starts[] = {Rule::program, Rule::expression, Rule::primary, Rule::arg_list,
                           Rule::statement};
    // A fixed seed makes any mismatch reproducible from the reported text.
    std::mt19937 random(20261213);
    for (int i = 0; i < 4000; ++i) {
        // Even iterations use token soup, odd ones use expressions up to 4 levels deep. Every
        // fifth text gets an assignment prefix, so the program and statement starts see a real
        // statement.
        std::string text = i % 2 == 0 ? random_text(random) : random_expression(random, 4);
        if (i % 5 == 0) text = "X = " + text;
        // Damage some well-formed ones so they fail deep inside.
        if (i % 4 == 1 && !text.empty()) text.erase(random() % text.size(), 1);
        // Each text is tried from five start rules, so the memo is exercised both inside and
        // outside statement context.
        for (Rule start : starts) {
            ASSERT_EQ(outcome_of(memo, start, text), outcome_of(plain, start, text))
                << "start " << rule_name(start) << " on \"" << text << "\"";
        }
    }
}

TEST(ParserMemo, DepthGuardGivesTheSameAnswerWithAndWithoutMemo) {
    // Both parsers share a depth limit of 80 and differ only in memoization. Any 6-level
    // expression that reaches the limit must fail in the same way in both.
    const VezezAvorParser memo(ParseOptions{.max_rule_depth = 80, .memoize_expressions = true});
    const VezezAvorParser plain(ParseOptions{.max_rule_depth = 80, .memoize_expressions = false});
    std::mt19937 random(7);
    for (int i = 0; i < 600; ++i) {
        const std::string text = "X = " + random_expression(random, 6);
        ASSERT_EQ(outcome_of(memo, Rule::program, text), outcome_of(plain, Rule::program, text))
            << text;
    }
}

TEST(ParserMemo, DeepNestingEndsInACleanError) {
    const std::string cases[] = {
        "X = " + std::string(100000, '('),
        "X = " + std::string(100000, '(') + "1" + std::string(100000, ')'),
        [] {
            std::string text = "X = ";
            for (int i = 0; i < 100000; ++i) text += "- ";
            return text + "1";
        }(),
        [] {
            std::string text = "X = ";
            for (int i = 0; i < 100000; ++i) text += "NOT ";
            return text + "1";
        }(),
    };
    for (const std::string& text : cases) {
        auto result = parse(text);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, kNestingTooDeepMessage);
        EXPECT_EQ(result.error().line, 1u);
    }
}

TEST(ParserMemo, ModerateNestingParses) {
    // Depth 1 gives two primaries: the bracketed one and the one around the number. Each further
    // bracket adds one primary, so the count is depth + 1.
    for (int depth : {1, 30, 60}) {
        const std::string text = "X = " + std::string(depth, '(') + "1" + std::string(depth, ')');
        auto result = parse(text);
        ASSERT_TRUE(result) << depth << ": " << result.error().text();
        // The innermost number sits under `depth` parenthesised primaries.
        std::size_t primaries = 0;
        for (const NodeRecord& node : result->records())
            primaries += node.rule == Rule::primary ? 1 : 0;
        EXPECT_EQ(primaries, static_cast<std::size_t>(depth) + 1);
    }
    // 200 unary minus signs in a row must stay within the default depth limit, while the 100000
    // above must not.
    std::string negations = "X = ";
    for (int i = 0; i < 200; ++i) negations += "-";
    EXPECT_TRUE(parse(negations + "1"));
}

}  // namespace
}  // namespace vezezavor::parser

namespace vezezavor::parser {
namespace {

// A syntax error deep inside parentheses: the memo keeps its cost linear
// and the message is the one a shallow nesting gives.
TEST(ParserMemo, SyntaxErrorDeepInsideParenthesesIsCheap) {
    // The plain parser's message at nesting 6 is the reference. The memo parser must give that
    // same message at depths 6 to 60, and at 1000 it must report nesting too deep instead.
    const VezezAvorParser memo;
    const VezezAvorParser plain(ParseOptions{.max_rule_depth = 1000, .memoize_expressions = false});
    const auto open = [](int depth) { return "X = " + std::string(depth, '(') + "1"; };
    const auto closed_wrong = [](int depth) {
        return "X = " + std::string(depth, '(') + "1 +" + std::string(depth, ')');
    };
    const auto statement = [](int depth) { return "PRINT " + std::string(depth, '(') + "1"; };
    // The unary + turns each captureless lambda into a plain function pointer, so all three makers
    // have one type in the initializer list.
    for (const auto& make : {+open, +closed_wrong, +statement}) {
        // Every maker's text fails: an unclosed bracket, a dangling + before the closing brackets,
        // or an unclosed bracket after PRINT.
        const std::string shallow = plain.parse(Rule::program, make(6)).error().message;
        for (int depth : {6, 20, 40, 60}) {
            const std::string text = make(depth);
            auto result = memo.parse(Rule::program, text);
            ASSERT_FALSE(result) << text;
            EXPECT_EQ(result.error().message, shallow) << text;
        }
        auto result = memo.parse(Rule::program, make(1000));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, kNestingTooDeepMessage);
    }
}

}  // namespace
}  // namespace vezezavor::parser
