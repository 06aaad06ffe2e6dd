#pragma once
// Helpers for the graphics grammar tables: a statement's node shape with
// every expression shown as one leaf, and a syntax error as one line.

#include <string>
#include <string_view>

#include "parse_test_util.hpp"

namespace vezezavor::parser::testing {

inline std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// rule(child child); an expression is expr"text" and any other leaf is
// rule"text", both without the blanks a node may end with.
inline std::string shape(const ParseNode& node) {
    if (node.rule() == Rule::expression)
        return "expr\"" + std::string(trim_blanks(node.text())) + "\"";
    std::string out(rule_name(node.rule()));
    if (node.children().empty()) return out + "\"" + std::string(trim_blanks(node.text())) + "\"";
    out += "(";
    bool first = true;
    for (ParseNode child : node.children()) {
        if (!first) out += " ";
        first = false;
        out += shape(child);
    }
    return out + ")";
}

// The program's statements as shapes joined by " | ", each graphics
// statement shown as the statement rule it chose; "error L:C message" when
// the parse fails.
inline std::string program_shape(std::string_view source) {
    auto result = parse(source);
    if (!result) {
        const SyntaxError& error = result.error();
        return "error " + std::to_string(error.line) + ":" + std::to_string(error.column) + " " +
               error.message;
    }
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

}  // namespace vezezavor::parser::testing
