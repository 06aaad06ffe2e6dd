/*
 * Tests the grammar loader and the machine it feeds, below the public parser. The embedded grammar
 * must load with no problem, and each Rule has a pinned number and a name that round-trips through
 * rule_from_name. detail::load_grammar is also given one-file grammars. Some must fail with an
 * exact "file:line" error. Others load, and a detail::Machine run from a start rule is compared on
 * matched, end offset and node count. The last test starts the public parser at every rule on a
 * few texts and only requires results and error positions to stay inside the text.
 */
#include <gtest/gtest.h>

#include "grammar.hpp"
#include "machine.hpp"
#include "vezezavor/parser/parser.hpp"

namespace vezezavor::parser {
namespace {

using detail::GrammarFile;

TEST(ParserGrammar, EmbeddedGrammarLoads) {
    // An empty string is how grammar_load_problem reports success.
    EXPECT_EQ(grammar_load_problem(), "");
}

// Pins selected enum values to their numbers and names. Since trailing_comment is 430 and is also
// the name at kRuleCount - 1, kRuleCount must be 431.
TEST(ParserGrammar, RuleNumbersAndNames) {
    struct Case {
        Rule rule;
        std::size_t number;
        std::string_view name;
    };
    const Case cases[] = {
        {Rule::EOI, 0, "EOI"},
        {Rule::string, 6, "string"},
        {Rule::expression, 10, "expression"},
        {Rule::arg_list, 36, "arg_list"},
        {Rule::graphics_stmt, 143, "graphics_stmt"},
        {Rule::behavior_stmt, 266, "behavior_stmt"},
        {Rule::swizzle_component, 351, "swizzle_component"},
        {Rule::audio_stmt, 358, "audio_stmt"},
        {Rule::program, 415, "program"},
        {Rule::assignment, 422, "assignment"},
        {Rule::EOL, 428, "EOL"},
        {Rule::trailing_comment, 430, "trailing_comment"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::size_t>(c.rule), c.number);
        EXPECT_EQ(rule_name(c.rule), c.name);
        EXPECT_EQ(rule_from_name(c.name), c.rule);
    }
    EXPECT_EQ(rule_name(static_cast<Rule>(kRuleCount - 1)), "trailing_comment");
    // An unknown name gives an empty result rather than some rule.
    EXPECT_FALSE(rule_from_name("no_such_rule"));
}

// A definition reads "name (number, mode): body". The name must be a known Rule with its own
// number, and ident must be atomic. Body errors add a column counted within the definition. A line
// starting with blanks continues the previous rule, so it fails when no rule precedes it. EOI
// cannot be defined.
TEST(ParserGrammar, LoaderRejectsMistakes) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"identx (4, atomic): \"a\"", "t.peg:1: unknown rule 'identx'"},
        {"ident (5, atomic): \"a\"", "t.peg:1: rule ident is number 4, not 5"},
        {"ident (4, normal): \"a\"", "t.peg:1: rule ident must be atomic, not normal"},
        {"ident (4, sticky): \"a\"", "t.peg:1: unknown mode 'sticky'"},
        {"ident (4, atomic): \"a\"\nident (4, atomic): \"b\"",
         "t.peg:2: rule ident is already defined at t.peg:1"},
        {"ident (4, atomic): (\"a\"",
         "t.peg:1: rule ident: at column 6 of the definition: missing ')'"},
        {"ident (4, atomic): \"a\" | ",
         "t.peg:1: rule ident: at column 8 of the definition: empty alternative"},
        {"ident (4, atomic): foo",
         "t.peg:1: rule ident: at column 5 of the definition: unknown rule 'foo'"},
        {"ident (4, atomic): \"\\q\"",
         "t.peg:1: rule ident: at column 5 of the definition: unknown escape \\q"},
        {"ident (4, atomic): 'z'..'a'",
         "t.peg:1: rule ident: at column 10 of the definition: empty character range"},
        {"  \"a\"", "t.peg:1: continuation line before any rule"},
        {"EOI (0, normal): \"a\"", "t.peg:1: EOI is built in"},
    };
    for (const Case& c : cases) {
        // The file name given here is the one the errors cite.
        const GrammarFile file{"t.peg", c.text};
        const auto grammar = detail::load_grammar(std::span(&file, 1));
        // ASSERT_FALSE ends the whole test at the first case that loads by mistake.
        ASSERT_FALSE(grammar) << c.text;
        EXPECT_EQ(grammar.error(), c.error) << c.text;
    }
}

// The notation's operators that the language grammar does not use yet are
// exercised on small grammars built from the rule names.
struct MiniGrammarCase {
    // One or more definitions separated by newlines. They reuse real rule names and numbers
    // because the loader checks both against Rule.
    std::string_view grammar;
    Rule start;
    std::string_view text;
    // Expected match length in bytes, or -1 when the start rule must fail.
    long end;  // -1: fails
    // Number of nodes the machine reports. An atomic rule gives 1, since inner rules make none,
    // while compound-atomic "11" gives 3: screen_stmt plus two cls_color.
    std::size_t nodes;
};

// For example, "a"{2,3} on "aaaa" takes three bytes and leaves the fourth, giving end 3 with one
// node. On "a" it fails, because the lower bound is 2.
TEST(ParserGrammar, NotationSemantics) {
    const MiniGrammarCase cases[] = {
        // Counted repetitions stop at the upper bound and fail below the lower.
        {"screen_stmt (146, atomic): \"a\"{2,3}", Rule::screen_stmt, "aaaa", 3, 1},
        {"screen_stmt (146, atomic): \"a\"{2,3}", Rule::screen_stmt, "a", -1, 0},
        {"screen_stmt (146, atomic): \"a\"{2}", Rule::screen_stmt, "aaa", 2, 1},
        // Normal rules skip blanks between items, atomic ones do not.
        {"screen_text_stmt (144, normal): \"a\" \"b\"", Rule::screen_text_stmt, "a \t b", 5, 1},
        {"screen_stmt (146, atomic): \"a\" \"b\"", Rule::screen_stmt, "a b", -1, 0},
        // Compound-atomic: no blanks skipped, but inner rules make nodes.
        {"screen_stmt (146, compound-atomic): cls_color cls_color\ncls_color (150, normal): \"1\"",
         Rule::screen_stmt, "11", 2, 3},
        {"screen_stmt (146, compound-atomic): cls_color cls_color\ncls_color (150, normal): \"1\"",
         Rule::screen_stmt, "1 1", -1, 0},
        // Non-atomic restores skipping inside an atomic rule.
        {"screen_stmt (146, atomic): \"x\" cls_color\ncls_color (150, non-atomic): \"1\" \"2\"",
         Rule::screen_stmt, "x1 2", 4, 1},
        // A repetition of something that matches nothing ends.
        {"screen_text_stmt (144, normal): word_boundary*\nword_boundary (1, normal): !\"x\"",
         Rule::screen_text_stmt, "", 0, 2},
        // Case-folded literals fold ASCII only.
        {"screen_stmt (146, atomic): ^\"\xC3\xA9t\xC3\xA9\"", Rule::screen_stmt,
         "\xC3\xA9T\xC3\xA9", 5, 1},
        {"screen_stmt (146, atomic): ^\"\xC3\xA9\"", Rule::screen_stmt, "\xC3\x89", -1, 0},
        // Ranges take whole characters.
        {"screen_stmt (146, atomic): '\xC3\xA0'..'\xC3\xBF' \"!\"", Rule::screen_stmt, "\xC3\xA9!",
         3, 1},
        {"screen_stmt (146, atomic): ANY ANY", Rule::screen_stmt,
         "\xE2\x82\xAC"
         "a",
         4, 1},
        {"screen_stmt (146, atomic): NEWLINE NEWLINE", Rule::screen_stmt, "\r\n\r", 3, 1},
        {"screen_stmt (146, atomic): SOI \"a\" EOI", Rule::screen_stmt, "a", 1, 1},
        {"screen_stmt (146, atomic): &\"a\" ANY", Rule::screen_stmt, "a", 1, 1},
        {"screen_stmt (146, atomic): !!\"a\" ANY", Rule::screen_stmt, "b", -1, 0},
    };
    // Each case runs a Machine directly on the loaded grammar with an empty third argument,
    // bypassing VezezAvorParser.
    for (const MiniGrammarCase& c : cases) {
        const GrammarFile file{"mini.peg", c.grammar};
        const auto grammar = detail::load_grammar(std::span(&file, 1));
        ASSERT_TRUE(grammar) << grammar.error();
        detail::Machine machine(*grammar, c.text, {});
        const detail::MachineOutcome outcome = machine.run(c.start);
        if (c.end < 0) {
            EXPECT_FALSE(outcome.matched) << c.grammar << " on " << c.text;
            continue;
        }
        ASSERT_TRUE(outcome.matched) << c.grammar << " on " << c.text;
        ASSERT_FALSE(outcome.nodes.empty());
        // The first reported node's end is compared with the expected length.
        EXPECT_EQ(outcome.nodes.front().end, static_cast<std::uint32_t>(c.end)) << c.grammar;
        EXPECT_EQ(outcome.nodes.size(), c.nodes) << c.grammar;
    }
}

// ident matches "x", so "!ident" fails before number is tried. make_syntax_error then builds its
// message from the negatives list, giving "unexpected ident" rather than an expected-number
// message.
TEST(ParserGrammar, NegativeLookaheadRecordsUnexpectedRules) {
    // A rule that succeeds inside "!" is what was found unexpectedly.
    const GrammarFile file{"mini.peg",
                           "expression (10, normal): !ident number\nident (4, atomic): 'a'..'z'\n"
                           "number (5, atomic): '0'..'9'"};
    const auto grammar = detail::load_grammar(std::span(&file, 1));
    ASSERT_TRUE(grammar) << grammar.error();
    detail::Machine machine(*grammar, "x", {});
    const auto outcome = machine.run(Rule::expression);
    ASSERT_FALSE(outcome.matched);
    const SyntaxError error =
        make_syntax_error("x", outcome.position, outcome.positives, outcome.negatives);
    EXPECT_EQ(error.message, "unexpected ident");
}

// Every rule number from 0 to kRuleCount - 1 is a start rule, tried on an empty text and on texts
// with line ends, a comment and a colon. Only bounds are checked: no node may end past the text,
// and every error must have a position inside it and a non-empty text.
TEST(ParserGrammar, EveryRuleCanBeTheStartRule) {
    const std::string_view texts[] = {"", "X = 1\n", "  (1, 2)-(3, 4) ' c", "\"s\"", "END\r\n:"};
    const VezezAvorParser parser;
    for (std::size_t i = 0; i < kRuleCount; ++i) {
        for (std::string_view text : texts) {
            auto result = parser.parse(static_cast<Rule>(i), text);
            if (result) {
                // top_level may yield several nodes, so each one is checked.
                for (ParseNode node : result->top_level()) EXPECT_LE(node.end(), text.size());
            } else {
                EXPECT_LE(result.error().position, text.size());
                EXPECT_FALSE(result.error().text().empty());
            }
        }
    }
}

}  // namespace
}  // namespace vezezavor::parser
