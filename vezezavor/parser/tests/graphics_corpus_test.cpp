// Whole game programs built on the graphics and sprite statements: they
// parse, and copies broken on purpose fail where the mistake is.

#include <gtest/gtest.h>

#include "corpus_test_util.hpp"
#include "graphics_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::read_corpus;

// Counts nodes of the given rule in the whole subtree, the node itself included. It recurses once
// per tree level.
std::size_t count_rule(const ParseNode& node, Rule rule) {
    std::size_t count = node.rule() == rule ? 1 : 0;
    for (ParseNode child : node.children()) count += count_rule(child, rule);
    return count;
}

// The graphics_stmt count for each program is pinned, so a grammar change that reads one of those
// statements as some other rule changes the total even if the file still parses.
TEST(ParserGraphicsCorpus, GamesParse) {
    struct Game {
        std::string_view file;
        std::size_t graphics_statements;
    };
    const Game games[] = {
        {"graphics_drawing.bas", 27}, {"graphics_images_layers.bas", 37},
        {"graphics_tilemap.bas", 14}, {"graphics_text_fonts.bas", 29},
        {"graphics_sprites.bas", 34},
    };
    for (const Game& game : games) {
        const std::string source = read_corpus(game.file);
        // An empty source means the corpus file was not read, which is asserted before parsing.
        ASSERT_FALSE(source.empty()) << game.file;
        auto result = parse(source);
        ASSERT_TRUE(result) << game.file << "\n" << result.error().text();
        EXPECT_EQ(count_rule(result->root(), Rule::graphics_stmt), game.graphics_statements)
            << game.file;
    }
}

TEST(ParserGraphicsCorpus, BrokenCopiesFailAtTheMistake) {
    const testing::BrokenCopy cases[] = {
        // Two spaces between END and SCENE close nothing.
        {"graphics_drawing.bas", "END SCENE", "END  SCENE",
         "27:6 expected word_boundary or lvalue_postfix"},
        {"graphics_drawing.bas", "SCALE(1.5, 1.5)", "SCALE 1.5", "39:44 expected polygon_modifier"},
        // A frame variable whose name begins with a modifier word is refused.
        {"graphics_images_layers.bas", "frame MOD 8 SCALE(2, 2)", "scaledFrame",
         "45:36 unexpected putimage_modifier_kw; expected putimage_modifier"},
        {"graphics_images_layers.bas", "SET LAYER 2, WRAPX", "SET LAYER 2 WRAPX",
         "30:13 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or "
         "set_layer_shader"},
        {"graphics_tilemap.bas", "AS LAYER 1, SPEED 0.5", "AS LAYER 1 SPEED 0.5",
         "4:44 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"graphics_text_fonts.bas", "GPRINT \"Score: \"; score; \" / 3\";",
         "GPRINT \"Score: \", score",
         "43:17 expected EOI, kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, postfix_op, or gfx_print_sep"},
        {"graphics_sprites.bas", ", 1 SOLID ENCLOSURE", ", SOLID ENCLOSURE",
         "22:42 unexpected boundary_modifier_kw"},
        {"graphics_sprites.bas", "SET SPRITE PLAYER TAG \"player\"",
         "SET SPRITE PLAYER TAG \"player\" SOLID",
         "9:32 expected EOI, kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, or postfix_op"},
    };
    // The shared helper applies each edit, parses, and compares the error line.
    testing::expect_broken_copies_fail(cases);
}

}  // namespace
}  // namespace vezezavor::parser
