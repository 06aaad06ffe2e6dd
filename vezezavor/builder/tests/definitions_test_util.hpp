#pragma once
// Helpers for the definition builder tests: parse a piece of text from one
// grammar rule and build it with the builder of that piece, or compare a
// whole program's dump with a golden file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "builder_test_util.hpp"
#include "builders.hpp"
#include "definitions_dump.hpp"
#include "vezezavor/parser/parser.hpp"

namespace vezezavor::builder::testing {

// The tree of `text` parsed from `start`, which must take the whole text.
inline std::optional<parser::ParseTree> parse_piece(parser::Rule start, std::string_view text) {
    auto tree = parser::VezezAvorParser().parse(start, text);
    if (!tree) {
        ADD_FAILURE() << "syntax error in: " << text << "\n" << tree.error().text();
        return std::nullopt;
    }
    if (tree->root().end() != text.size()) {
        ADD_FAILURE() << "only " << tree->root().end() << " bytes taken of: " << text;
        return std::nullopt;
    }
    return std::move(*tree);
}

// One behaviour command line, built and dumped.
inline std::string command_of(std::string_view text) {
    auto tree = parse_piece(parser::Rule::behavior_command, text);
    if (!tree) return {};
    auto command = build_behavior_command(tree->root().child(0));
    if (!command) return "no command";
    return dump_behavior_command(*command);
}

// One shader expression, built and dumped.
inline std::string shader_expr_of(std::string_view text) {
    auto tree = parse_piece(parser::Rule::shader_expr, text);
    if (!tree) return {};
    return dump_shader_expr(build_shader_expr(tree->root()));
}

// One pattern step line, built and dumped.
inline std::string step_of(std::string_view text) {
    auto tree = parse_piece(parser::Rule::pattern_step, text);
    if (!tree) return {};
    auto step = build_pattern_step(tree->root());
    if (!step) return "no step";
    return dump_pattern_step(*step);
}

inline std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// fixtures/<name>.bas built and dumped equals fixtures/<name>.dump. With
// VZ_UPDATE_GOLDEN set the dump is rewritten instead (then review the diff).
inline void check_definitions_golden(const std::string& name) {
    SCOPED_TRACE(name);
    const std::string base = std::string(VZ_TEST_DIR) + "/tests/fixtures/" + name;
    const std::string source = read_text_file(base + ".bas");
    ASSERT_FALSE(source.empty()) << base << ".bas";
    const std::string dump = dump_source(source);
    if (std::getenv("VZ_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(base + ".dump", std::ios::binary) << dump;
        return;
    }
    EXPECT_EQ(dump, read_text_file(base + ".dump"));
}

}  // namespace vezezavor::builder::testing
