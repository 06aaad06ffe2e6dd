// Every game program of the parser's corpus parses and builds; the first
// one that does not is named with its error.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/test_paths.hpp"
#include "graphics_test_util.hpp"

namespace vezezavor::builder::testing {
namespace {

TEST(BuilderGraphicsCorpus, EveryGameBuilds) {
    std::vector<std::filesystem::path> games;
    for (const auto& entry : std::filesystem::directory_iterator(
             (std::string(VZ_TEST_DIR) + "/../parser/tests/corpus")))
        if (entry.path().extension() == ".bas") games.push_back(entry.path());
    std::sort(games.begin(), games.end());
    ASSERT_FALSE(games.empty()) << (std::string(VZ_TEST_DIR) + "/../parser/tests/corpus");

    for (const std::filesystem::path& game : games) {
        const std::string source = read_text_file(game.string());
        auto tree = parser::parse(source);
        ASSERT_TRUE(tree) << game.filename() << "\n" << tree.error().text();
        auto program = build_ast(tree->root());
        ASSERT_TRUE(program) << game.filename() << ": " << program.error().message;
        EXPECT_FALSE(program->statements.empty()) << game.filename();
    }
}

}  // namespace
}  // namespace vezezavor::builder::testing
