// Whole programs built on the core statements: they parse into the expected
// families, and copies broken on purpose fail on the line of the mistake.

#include <map>

#include <gtest/gtest.h>

#include "corpus_test_util.hpp"
#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::read_corpus;

// How many statements of each family the program holds, nested ones included,
// as "family:count" in rule order.
std::string family_counts(const ParseNode& root) {
    std::map<Rule, int> counts;
    auto walk = [&](auto& self, const ParseNode& node) -> void {
        if (node.rule() == Rule::statement) ++counts[node.child(0).rule()];
        for (ParseNode child : node.children()) self(self, child);
    };
    walk(walk, root);
    std::string out;
    for (const auto& [rule, count] : counts) {
        if (!out.empty()) out += " ";
        out += fmt::format("{}:{}", rule_name(rule), count);
    }
    return out;
}

TEST(ParserCoreCorpus, GamesParse) {
    struct Game {
        std::string_view file;
        std::string_view families;
    };
    const Game games[] = {
        {"core_quiz.bas",
         "dim_stmt:4 const_stmt:1 erase_stmt:1 swap_stmt:1 push_stmt:1 io_stmt:8 control_stmt:9 "
         "runtime_stmt:1 function_stmt:7 type_def:1 data_stmt:8 comment_stmt:1 assignment:12 "
         "end_stmt:1"},
        {"core_arena.bas",
         "io_stmt:2 control_stmt:9 runtime_stmt:1 function_stmt:3 audio_stmt:10 net_stmt:4 "
         "gamepad_stmt:5 purchase_stmt:3 comment_stmt:1 assignment:2 end_stmt:1"},
    };
    for (const Game& game : games) {
        const std::string source = read_corpus(game.file);
        ASSERT_FALSE(source.empty()) << game.file;
        auto result = parse(source);
        ASSERT_TRUE(result) << game.file << "\n" << result.error().text();
        EXPECT_EQ(family_counts(result->root()), game.families) << game.file;
    }
}

TEST(ParserCoreCorpus, BrokenCopiesFailAtTheMistake) {
    const testing::BrokenCopy cases[] = {
        {"core_quiz.bas", "END SELECT", "END  SELECT",
         "64:10 expected word_boundary or lvalue_postfix"},
        {"core_quiz.bas", "EVERY 1 SECOND", "EVERY 1 MILLISECOND",
         "40:27 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or time_unit"},
        // The comma after the handle is a literal, which is never named; the
        // furthest named attempt is the assignment target READ.
        {"core_quiz.bas", "READ #1, qtext$", "READ #1 qtext$", "44:10 expected lvalue_postfix"},
        {"core_quiz.bas", "\"2 + 2?\", \"4\", 5", "\"2 + 2?\", \"4\", 5 ' easy",
         "16:22 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"core_quiz.bas", "PRINT #2, \"score\"; score", "PRINT #2, \"score\"; score;",
         "77:26 expected not_expr"},
        {"core_arena.bas", "END QUASONET", "END  QUASONET",
         "14:1 expected end_quasonet or quasonet_item"},
        {"core_arena.bas", "LOOP VOLUME(0.6)", "VOLUME(0.6) LOOP",
         "33:29 expected EOI or eventson_clause"},
        {"core_arena.bas", "NEXT COLLISION", "NEXT COLLISIONS", "52:10 expected lvalue_postfix"},
        {"core_arena.bas", "GAMEPAD ON\n", "GAMEPAD ON 1\n", "37:12 expected word_boundary"},
        {"core_arena.bas", "CALL HOST OnJoin() AS \"join\"", "CALL HOST OnJoin()",
         "28:18 expected not_expr"},
    };
    testing::expect_broken_copies_fail(cases);
}

}  // namespace
}  // namespace vezezavor::parser
