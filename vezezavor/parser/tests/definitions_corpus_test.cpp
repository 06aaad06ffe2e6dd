// Whole game programs that lean on behaviour, pattern and shader definitions:
// they parse, and copies broken on purpose fail where the mistake is.

#include <gtest/gtest.h>

#include "corpus_test_util.hpp"
#include "definitions_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::read_corpus;

// The games need the statement families around the definitions (SCREEN, SET
// SPRITE, SUB, IF, loops, PLAYMP3 ...); until those exist they cannot parse.
#define SKIP_WITHOUT_CORE_GRAMMAR()                                                            \
    do {                                                                                       \
        const std::string missing = definitions_testing::missing_core_family();                \
        if (!missing.empty()) GTEST_SKIP() << "the grammar cannot read " << missing << " yet"; \
    } while (false)

// Tally of the definition nodes in one parse tree, one counter per kind. Every counter starts at
// zero so that count_definitions can fill a fresh value.
struct DefinitionCount {
    int behaviors = 0;
    int patterns = 0;
    int shaders = 0;
};

// Walks the whole tree depth first and adds one to the matching counter for each node whose rule
// is a definition rule. It recurses into every child, so a definition anywhere below the root is
// counted.
void count_definitions(const ParseNode& node, DefinitionCount& count) {
    if (node.rule() == Rule::behavior_def) ++count.behaviors;
    if (node.rule() == Rule::pattern_def) ++count.patterns;
    if (node.rule() == Rule::shader_def) ++count.shaders;
    for (ParseNode child : node.children()) count_definitions(child, count);
}

// Each corpus game must parse completely and hold exactly the listed number of behaviour, pattern
// and shader definitions.
TEST(ParserDefinitionsCorpus, GamesParse) {
    SKIP_WITHOUT_CORE_GRAMMAR();
    struct Game {
        std::string_view file;
        DefinitionCount definitions;
    };
    // Counts follow DefinitionCount order: behaviours, patterns, shaders. So star patrol must hold
    // 4 behaviours, 4 patterns and no shader, and neon arcade 1 behaviour and 5 shaders.
    const Game games[] = {
        {"behaviors_cave_hopper.bas", {11, 0, 0}},
        {"patterns_star_patrol.bas", {4, 4, 0}},
        {"shaders_neon_arcade.bas", {1, 0, 5}},
    };
    for (const Game& game : games) {
        const std::string source = read_corpus(game.file);
        // An ASSERT inside the loop ends the whole test, so an empty read or a failed parse leaves
        // the later games unchecked.
        ASSERT_FALSE(source.empty()) << game.file;
        auto result = parse(source);
        // The error text is printed after the file name, so a failing game shows where parsing
        // gave up. Asserting here means result is never dereferenced while it holds an error.
        ASSERT_TRUE(result) << game.file << "\n" << result.error().text();
        // A fresh count for each game, because count_definitions only adds to the count it is
        // given.
        DefinitionCount count;
        count_definitions(result->root(), count);
        EXPECT_EQ(count.behaviors, game.definitions.behaviors) << game.file;
        EXPECT_EQ(count.patterns, game.definitions.patterns) << game.file;
        EXPECT_EQ(count.shaders, game.definitions.shaders) << game.file;
    }
}

// Each damaged copy must fail, and the expected message fixes both the line:column of the mistake
// and the rules the parser wanted there.
TEST(ParserDefinitionsCorpus, BrokenCopiesFailAtTheMistake) {
    SKIP_WITHOUT_CORE_GRAMMAR();
    // Each case names a corpus file, a piece of its text, what replaces it, and the expected
    // error. Doubling the space in END BEHAVIOR or END PATTERN breaks the closing line, just as
    // the pattern tests show. Dropping the parentheses around sample(...) before .r fails because
    // a call is no swizzle base. Giving RGB four parts fails at the default value.
    const testing::BrokenCopy cases[] = {
        {"behaviors_cave_hopper.bas", "    ' frames 4 to 9", "    REM frames 4 to 9",
         "21:5 expected end_behavior, block_comment, or behavior_command"},
        {"behaviors_cave_hopper.bas", "    BFLIPX ON", "    BFLIPX 1",
         "52:5 expected end_behavior, block_comment, or behavior_command"},
        {"behaviors_cave_hopper.bas", "ENDBEHAVIOR", "END  BEHAVIOR",
         "38:6 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"behaviors_cave_hopper.bas", "origin(8, 8) loop", "loop origin(8, 8)",
         "43:35 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, origin_mod, "
         "variance_mod, or varianceint_mod"},
        // A definition is no statement of a single-line IF.
        {"behaviors_cave_hopper.bas", "THEN SET SPRITE hero BEHAVIOR \"jump\"",
         "THEN BEHAVIOR \"hop\": BBLINK 2: END BEHAVIOR", "101:31 expected lvalue_postfix"},
        {"patterns_star_patrol.bas", "STEP \"strafe_left\" DURATION 40",
         "STEP \"strafe_left\" DURATION 40 WHEN phase = 2",
         "21:36 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"patterns_star_patrol.bas", "ENDPATTERN", "END  PATTERN",
         "35:6 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, "
         "pattern_duration_clause, or pattern_when_clause"},
        {"patterns_star_patrol.bas", "    FADE SPEED 0.05", "    FADE 0.05",
         "33:10 expected pattern_when_clause"},
        {"shaders_neon_arcade.bas", "n = (sample(noise, uv * 2 + vec2(time * 0.1, 0))).r",
         "n = sample(noise, uv * 2 + vec2(time * 0.1, 0)).r", "14:56 expected shader_binop"},
        {"shaders_neon_arcade.bas", "SHADER \"plain\"\n", "SHADER \"plain\"\nREM nothing yet\n",
         "46:1 expected end_shader, shader_comment, shader_use, or shader_when"},
        {"shaders_neon_arcade.bas", "USE COLOR edge DEFAULT RGB(0, 0, 0)",
         "USE COLOR edge DEFAULT RGB(0, 0, 0, 1)", "20:28 expected shader_default_value"},
    };
    // Runs every case above through the shared helper.
    testing::expect_broken_copies_fail(cases);
}

}  // namespace
}  // namespace vezezavor::parser
