/*
 * Rule names come from one X-macro list expanded into a constexpr array indexed by the enum value.
 * A static_assert checks the list's length against kRuleCount. Lookups by value index the array;
 * lookups by name go through a map built once, on first use.
 */
#include "vezezavor/parser/rule.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vezezavor::parser {
namespace {

// The size is spelled out: deducing it from 400-odd elements passes clang's
// fold-expression nesting limit.
#define VZ_PARSER_RULE_NAME(name) std::string_view(#name),
// Each entry is the rule's identifier spelled as a string, so entry i names the Rule whose value
// is i.
constexpr std::array<std::string_view, kRuleCount> kRuleNames{
    VZ_PARSER_RULE_LIST(VZ_PARSER_RULE_NAME)};
#undef VZ_PARSER_RULE_NAME

#define VZ_PARSER_RULE_ONE(name) +1
// This expands to 0 +1 +1 ..., with one term per rule, so a list and a kRuleCount that disagree
// fail to compile.
static_assert(0 VZ_PARSER_RULE_LIST(VZ_PARSER_RULE_ONE) == kRuleCount);
#undef VZ_PARSER_RULE_ONE

}  // namespace

std::string_view rule_name(Rule rule) {
    const auto index = static_cast<std::size_t>(rule);
    // A value outside the list, for example one made by a cast, gives "?" instead of reading past
    // the array.
    return index < kRuleNames.size() ? kRuleNames[index] : std::string_view("?");
}

std::optional<Rule> rule_from_name(std::string_view name) {
    // The lambda runs once, on the first call, and C++ makes that initialisation thread-safe.
    static const auto* const by_name = [] {
        // The map is never freed, so it outlives static destruction; its keys view the constexpr
        // array's strings, which live for the whole program.
        auto* map = new std::unordered_map<std::string_view, Rule>();
        for (std::size_t i = 0; i < kRuleNames.size(); ++i) {
            map->emplace(kRuleNames[i], static_cast<Rule>(i));
        }
        return map;
    }();
    const auto found = by_name->find(name);
    if (found == by_name->end()) return std::nullopt;
    return found->second;
}

}  // namespace vezezavor::parser
