#pragma once
// Helpers that print parse trees compactly for table-driven tests.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vezezavor/parser/parser.hpp"

namespace vezezavor::parser::testing {

// rule(child child) with each leaf as rule"text". `own` may show a node its
// own way: it returns that text, or nullopt to leave the node to this form.
template <typename Own>
std::string render_tree(const ParseNode& node, const Own& own) {
    if (std::optional<std::string> shown = own(node)) return std::move(*shown);
    std::string out(rule_name(node.rule()));
    if (node.children().empty()) return out + "\"" + std::string(node.text()) + "\"";
    out += "(";
    bool first = true;
    for (ParseNode child : node.children()) {
        if (!first) out += " ";
        first = false;
        out += render_tree(child, own);
    }
    return out + ")";
}

// rule(child child) with leaf text in quotes: number"1".
inline std::string dump(const ParseNode& node) {
    return render_tree(node,
                       [](const ParseNode&) -> std::optional<std::string> { return std::nullopt; });
}

// The text without the blanks a node may end with.
inline std::string_view without_trailing_blanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Like dump, but the single-child steps of the precedence ladder are left
// out, so "1 + 2" shows as additive_expr(number"1" add_op"+" number"2"). A
// primary is kept only around a parenthesised expression: "(5)" shows as
// primary(number"5").
inline std::string brief(const ParseNode& node) {
    return render_tree(node, [](const ParseNode& n) -> std::optional<std::string> {
        if (n.child_count() != 1) return std::nullopt;
        const Rule rule = n.rule();
        const Rule child = n.child(0).rule();
        const bool ladder =
            rule == Rule::expression || rule == Rule::or_expr || rule == Rule::and_expr ||
            rule == Rule::not_expr || rule == Rule::comparison_expr ||
            rule == Rule::additive_expr || rule == Rule::multiplicative_expr ||
            rule == Rule::postfix_expr || rule == Rule::postfix_op ||
            (rule == Rule::unary_expr && child == Rule::postfix_expr) ||
            (rule == Rule::primary && child != Rule::expression) || rule == Rule::statement;
        if (ladder) return brief(n.child(0));
        return std::nullopt;
    });
}

// A syntax error as one line: "line:column message".
inline std::string error_line(const SyntaxError& error) {
    return std::to_string(error.line) + ":" + std::to_string(error.column) + " " + error.message;
}

// How far `start` matched `text`, or -1 when it failed.
inline long matched_length(Rule start, std::string_view text) {
    auto result = VezezAvorParser().parse(start, text);
    if (!result) return -1;
    long end = 0;
    for (ParseNode node : result->top_level()) end = static_cast<long>(node.end());
    return end;
}

inline std::string error_text(Rule start, std::string_view text) {
    auto result = VezezAvorParser().parse(start, text);
    return result ? std::string("<parsed>") : result.error().text();
}

}  // namespace vezezavor::parser::testing
