#pragma once
// Helpers for the graphics grammar tables: a statement's node shape with
// every expression shown as one leaf, a syntax error as one line, and a
// table of programs checked against their shapes.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "parse_test_util.hpp"

namespace vezezavor::parser::testing {

// rule(child child); an expression is expr"text" and any other leaf is
// rule"text", both without the blanks a node may end with.
inline std::string shape(const ParseNode& node) {
    return render_tree(node, [](const ParseNode& n) -> std::optional<std::string> {
        const std::string text(without_trailing_blanks(n.text()));
        if (n.rule() == Rule::expression) return "expr\"" + text + "\"";
        if (n.children().empty()) return std::string(rule_name(n.rule())) + "\"" + text + "\"";
        return std::nullopt;
    });
}

// The program's statements as shapes joined by " | ", each graphics
// statement shown as the statement rule it chose; "error L:C message" when
// the parse fails.
inline std::string program_shape(std::string_view source) {
    auto result = parse(source);
    if (!result) return "error " + error_line(result.error());
    std::string out;
    for (ParseNode statement : result->root().children()) {
        if (statement.rule() == Rule::EOI) break;
        ParseNode shown = statement.rule() == Rule::statement ? statement.child(0) : statement;
        if (shown.rule() == Rule::graphics_stmt) {
            if (shown.child_count() != 1)
                return "graphics_stmt with " + std::to_string(shown.child_count()) + " children";
            shown = shown.child(0);
        }
        if (!out.empty()) out += " | ";
        out += shape(shown);
    }
    return out;
}

struct Case {
    std::string_view source;
    std::string_view shape;  // program_shape: statement shapes, or "error L:C message"
};

inline void expect_shapes(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(program_shape(c.source), c.shape) << c.source;
}

}  // namespace vezezavor::parser::testing
