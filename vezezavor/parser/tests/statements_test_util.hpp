#pragma once
// The outcome of parsing a whole program, compact enough for one table row.

#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "parse_test_util.hpp"

namespace vezezavor::parser::testing {

// The brief form of each statement, joined by " | " (the `statement` node
// itself and the final EOI are left out), or, when the parse fails, the
// error as "line:column message".
inline std::string outcome(std::string_view source) {
    auto result = parse(source);
    if (!result) return error_line(result.error());
    std::string out;
    for (ParseNode node : result->root().children()) {
        if (node.rule() == Rule::EOI) continue;
        if (!out.empty()) out += " | ";
        out += brief(node);
    }
    return out;
}

struct OutcomeCase {
    std::string_view source;
    std::string_view outcome;
};

inline void expect_outcomes(std::span<const OutcomeCase> cases) {
    for (const OutcomeCase& c : cases) EXPECT_EQ(outcome(c.source), c.outcome) << c.source;
}

}  // namespace vezezavor::parser::testing
