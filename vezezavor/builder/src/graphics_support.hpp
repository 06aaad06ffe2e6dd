#pragma once
// Helpers shared by the graphics and sprite statement builders
// (graphics_*.cpp).
//
// Expression children are taken by position: a builder collects them in
// source order and reads the list by index. A missing item falls back to a
// default only on trees the grammar does not make.
//
// Option words such as NATIVE, NONE, DELETE, SOLID and LAYER leave no node of
// their own. They are recognised in the source text between two child nodes
// (or between a child and either end of the statement), which holds only
// keywords, punctuation and blanks, so letters inside a name or a string can
// never select such a form.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builders.hpp"

namespace vezezavor::builder::graphics {

// Texts of the internal errors of the graphics builders; each is followed by
// the offending rule's grammar name.
namespace gfx_errors {
inline constexpr std::string_view kUnexpectedFreeRule = "Unexpected free sub-rule: ";
inline constexpr std::string_view kUnexpectedBoundaryRule =
    "internal error: entered unreachable code: Unexpected boundary rule: ";
}  // namespace gfx_errors

// Item `index` of a built list, moved out, or `fallback` when the list is
// shorter.
Expr nth_or(std::vector<Expr>& items, std::size_t index, Expr fallback);
std::optional<Expr> nth_optional(std::vector<Expr>& items, std::size_t index);

// The first `expression` child of `node`, built.
std::optional<Expr> first_expression(ParseNode node);

// Items 0 and 1 as a pair when there are at least two.
std::optional<ast::ExprPair> pair_of(std::vector<Expr>& items);

// ROTATE(angle [, x, y]): the angle, and the origin when three expressions
// are written; nothing without an expression.
std::optional<ast::Rotation> build_rotation(ParseNode rotate_mod);

// The keywords and punctuation of `node` between byte offsets `from` and
// `to`, upper-cased, with spaces and tabs removed: "BEHAVIOR DELETE " gives
// "BEHAVIORDELETE".
std::string words_between(ParseNode node, std::size_t from, std::size_t to);

// The words from the start of `node` up to its first child of `rule` (or to
// its end when it has none).
std::string words_before_first(ParseNode node, Rule rule);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace vezezavor::builder::graphics
