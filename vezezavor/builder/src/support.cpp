/*
 * Builder helpers: failures become a thrown BuildFailure carrying a message, with an optional rule
 * name appended. Children are fetched either by a required index or as the first child of a given
 * rule. Names are compared after trailing blanks are cut and ASCII letters upper-cased.
 */
#include "support.hpp"

namespace vezezavor::builder {

void internal_error(std::string message) {
    throw BuildFailure(std::move(message));
}

void internal_error(std::string_view prefix, Rule rule) {
    std::string message(prefix);
    message += parser::rule_name(rule);
    internal_error(std::move(message));
}

ParseNode required_child(ParseNode node, std::size_t index) {
    ParseNode child = node.child(index);
    // An invalid child means a tree shape the grammar cannot make, so the build stops.
    if (!child.valid()) internal_error(errors::kMissingChild, node.rule());
    return child;
}

std::optional<ParseNode> find_child(ParseNode node, Rule rule) {
    for (ParseNode child : node.children()) {
        if (child.rule() == rule) return child;
    }
    return std::nullopt;
}

std::string_view trimmed_text(ParseNode node) {
    std::string_view text = node.text();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes outside a–z, including UTF-8 bytes, are left unchanged.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string name_of(ParseNode node) {
    return to_upper(trimmed_text(node));
}

}  // namespace vezezavor::builder
