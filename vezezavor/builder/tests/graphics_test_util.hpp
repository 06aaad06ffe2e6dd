#pragma once
// Helpers of the graphics builder tests: the dump of a one-statement program.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "builder_test_util.hpp"

namespace vezezavor::builder::testing {

// The dump of the one statement `source` builds into, without its position.
inline std::string stmt_of(std::string_view source) {
    ast::Program program = build_source(source);
    if (program.statements.size() != 1) {
        ADD_FAILURE() << "not one statement: " << source;
        return {};
    }
    return dump_stmt(program.statements[0].stmt);
}

struct StmtCase {
    std::string_view source;
    std::string_view dump;
};

inline void check_stmt_cases(std::initializer_list<StmtCase> cases) {
    for (const StmtCase& c : cases) EXPECT_EQ(stmt_of(c.source), c.dump) << c.source;
}

}  // namespace vezezavor::builder::testing
