#pragma once
// Helpers for the definition builder tests: parse a piece of text from one
// grammar rule and build it with the builder of that piece.

#include <gtest/gtest.h>

#include <optional>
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

}  // namespace vezezavor::builder::testing
