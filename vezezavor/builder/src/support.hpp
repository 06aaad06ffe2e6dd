#pragma once
// Helpers shared by every builder file.
//
// The builders return plain values, as the tree shapes they read are fixed
// by the grammar. A shape the grammar cannot produce ends the whole build:
// `internal_error` throws `BuildFailure`, which never leaves this library
// (`build_ast` catches it and returns a `BuildError`).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/parser/parse_tree.hpp"
#include "vezezavor/parser/rule.hpp"

namespace vezezavor::builder {

using parser::ParseNode;
using parser::Rule;

class BuildFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void internal_error(std::string message);
// The message and the rule's grammar name.
[[noreturn]] void internal_error(std::string_view prefix, Rule rule);

// The i-th child, which the grammar guarantees; its absence is an internal
// error naming the parent's rule.
ParseNode required_child(ParseNode node, std::size_t index = 0);

// The first child of that rule, if any.
std::optional<ParseNode> find_child(ParseNode node, Rule rule);

// The node's text without the blanks a node may end in.
std::string_view trimmed_text(ParseNode node);

// Identifiers and keywords are ASCII by the grammar, so ASCII case mapping
// is the full mapping for them.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// The upper-cased text of a name node.
std::string name_of(ParseNode node);

}  // namespace vezezavor::builder
