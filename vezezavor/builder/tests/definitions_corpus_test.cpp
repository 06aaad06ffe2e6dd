// The game programs of the parser's corpus that lean on behaviour, pattern
// and shader definitions: every definition in them builds, and building the
// whole program never stops at a definition.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/test_paths.hpp"
#include "definitions_test_util.hpp"

namespace vezezavor::builder {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> definition_games() {
    std::vector<fs::path> games;
    for (const auto& entry :
         fs::directory_iterator((std::string(VZ_TEST_DIR) + "/../parser/tests/corpus"))) {
        const std::string name = entry.path().filename().string();
        const bool wanted = name.starts_with("behaviors_") || name.starts_with("patterns_") ||
                            name.starts_with("shaders_");
        if (wanted && entry.path().extension() == ".bas") games.push_back(entry.path());
    }
    std::sort(games.begin(), games.end());
    return games;
}

bool is_definition(parser::Rule rule) {
    return rule == parser::Rule::behavior_def || rule == parser::Rule::pattern_def ||
           rule == parser::Rule::shader_def;
}

void collect_definitions(ParseNode node, std::vector<ParseNode>& out) {
    if (is_definition(node.rule())) out.push_back(node);
    for (ParseNode child : node.children()) collect_definitions(child, out);
}

// The first failure of one game, or empty. Every definition is built on its
// own, so a game whose other statements cannot be built yet still checks
// all of its definitions.
std::string first_failure(const fs::path& game, int& definitions) {
    const std::string source = testing::read_text_file(game.string());
    if (source.empty()) return "empty or unreadable";
    auto tree = parser::parse(source);
    if (!tree) return "syntax error: " + tree.error().text();
    std::vector<ParseNode> nodes;
    collect_definitions(tree->root(), nodes);
    definitions = static_cast<int>(nodes.size());
    for (ParseNode node : nodes) {
        try {
            switch (node.rule()) {
                case parser::Rule::behavior_def:
                    (void)build_behavior_def(node);
                    break;
                case parser::Rule::pattern_def:
                    (void)build_pattern_def(node);
                    break;
                default:
                    (void)build_shader_def(node);
                    break;
            }
        } catch (const BuildFailure& failure) {
            return "line " + std::to_string(node.line()) + ": " + failure.what();
        }
    }
    auto program = build_ast(tree->root());
    if (!program) return program.error().message;
    return {};
}

TEST(BuilderDefinitionsCorpus, EveryDefinitionBuilds) {
    const std::vector<fs::path> games = definition_games();
    ASSERT_GE(games.size(), 3u) << "corpus not found in "
                                << (std::string(VZ_TEST_DIR) + "/../parser/tests/corpus");
    for (const fs::path& game : games) {
        int definitions = 0;
        const std::string failure = first_failure(game, definitions);
        EXPECT_EQ(failure, "") << game.filename();
        EXPECT_GT(definitions, 0) << game.filename();
    }
}

}  // namespace
}  // namespace vezezavor::builder
