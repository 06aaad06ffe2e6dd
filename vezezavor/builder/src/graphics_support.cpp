/*
 * Helpers the graphics builders share to read positional expression children and the option
 * keywords written between them. Built expressions are gathered into lists from which nth_or,
 * nth_optional and pair_of move items out, so each index may be read only once. words_between and
 * words_before_first turn raw source text between absolute child offsets into a compact upper-case
 * string, which starts_with and ends_with then test for option words.
 */
#include "graphics_support.hpp"

namespace vezezavor::builder::graphics {

Expr nth_or(std::vector<Expr>& items, std::size_t index, Expr fallback) {
    // The item is moved out, leaving a moved-from Expr in the list; a second read of the same
    // index gets that moved-from value.
    return index < items.size() ? std::move(items[index]) : std::move(fallback);
}

std::optional<Expr> nth_optional(std::vector<Expr>& items, std::size_t index) {
    if (index < items.size()) return std::move(items[index]);
    return std::nullopt;
}

std::optional<Expr> first_expression(ParseNode node) {
    if (std::optional<ParseNode> child = find_child(node, Rule::expression))
        return build_expression(*child);
    return std::nullopt;
}

std::optional<ast::ExprPair> pair_of(std::vector<Expr>& items) {
    // Both items are moved out; items beyond the second are untouched.
    if (items.size() < 2) return std::nullopt;
    return ast::ExprPair{std::move(items[0]), std::move(items[1])};
}

std::optional<ast::Rotation> build_rotation(ParseNode rotate_mod) {
    std::vector<Expr> e = collect_expressions(rotate_mod);
    if (e.empty()) return std::nullopt;
    ast::Rotation rotation{std::move(e[0]), std::nullopt};
    // Two expressions give only the angle, the second being ignored; three or more set the origin
    // from items 1 and 2.
    if (e.size() >= 3) rotation.origin = ast::ExprPair{std::move(e[1]), std::move(e[2])};
    return rotation;
}

std::string words_between(ParseNode node, std::size_t from, std::size_t to) {
    const std::string_view text = node.text();
    // Offsets are absolute while text is node-relative: with the node at 100, from 104 and to 110
    // read text[4..10); offsets before the node clamp to 0 and reading stops at the text's end.
    const std::size_t begin = from < node.start() ? 0 : from - node.start();
    const std::size_t end = to < node.start() ? 0 : to - node.start();
    std::string out;
    for (std::size_t i = begin; i < end && i < text.size(); ++i) {
        char c = text[i];
        // Only spaces and tabs are dropped; newlines and punctuation stay, and only ASCII letters
        // are upper-cased.
        if (c == ' ' || c == '\t') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out += c;
    }
    return out;
}

std::string words_before_first(ParseNode node, Rule rule) {
    std::optional<ParseNode> child = find_child(node, rule);
    return words_between(node, node.start(), child ? child->start() : node.end());
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace vezezavor::builder::graphics
