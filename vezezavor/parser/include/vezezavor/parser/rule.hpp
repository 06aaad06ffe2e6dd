#pragma once
// The grammar's rules. Their numbers are stable (other code, and the tree
// builders' dispatch tables, index by them) and their names are what syntax
// errors print.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vezezavor/parser/rule_list.hpp"

namespace vezezavor::parser {

#define VZ_PARSER_RULE_ENUMERATOR(name) name,
enum class Rule : std::uint16_t { VZ_PARSER_RULE_LIST(VZ_PARSER_RULE_ENUMERATOR) };
#undef VZ_PARSER_RULE_ENUMERATOR

inline constexpr std::size_t kRuleCount = 431;

// The rule's name as written in the grammar ("EOI", "not_expr", ...).
std::string_view rule_name(Rule rule);

// The rule of that exact name, if there is one.
std::optional<Rule> rule_from_name(std::string_view name);

}  // namespace vezezavor::parser
