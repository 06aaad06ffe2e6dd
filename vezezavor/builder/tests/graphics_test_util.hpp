#pragma once
// Helpers of the graphics builder tests: golden fixtures and the dump of a
// one-statement program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "builder_test_util.hpp"

namespace vezezavor::builder::testing {

inline std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds fixtures/<name>.bas and compares its dump with fixtures/<name>.dump;
// with VZ_UPDATE_GOLDEN set the dump is rewritten instead (then review it).
inline void check_graphics_golden(const std::string& name) {
    SCOPED_TRACE(name);
    const std::string base = std::string(VZ_TEST_DIR) + "/tests/fixtures/" + name;
    const std::string source = read_text_file(base + ".bas");
    ASSERT_FALSE(source.empty()) << base << ".bas";
    const std::string dump = dump_source(source);
    if (std::getenv("VZ_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(base + ".dump", std::ios::binary) << dump;
        return;
    }
    EXPECT_EQ(dump, read_text_file(base + ".dump"));
}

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
