#pragma once
// Parse-and-build helpers for the builder tests, and their golden fixtures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "common/testing/test_paths.hpp"
#include "tree_dump.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/parser/parser.hpp"

namespace vezezavor::builder::testing {

// The program built from `source`, or a failed test.
inline ast::Program build_source(std::string_view source) {
    auto tree = parser::parse(source);
    if (!tree) {
        ADD_FAILURE() << "syntax error in:\n" << source << "\n" << tree.error().text();
        return {};
    }
    auto program = build_ast(tree->root());
    if (!program) {
        ADD_FAILURE() << "build error: " << program.error().message;
        return {};
    }
    return std::move(*program);
}

// The dump of `source` built as a whole program.
inline std::string dump_source(std::string_view source) {
    return dump_program(build_source(source));
}

// The dump of the value of "x = <source>".
inline std::string expr_of(std::string_view source) {
    ast::Program program = build_source("x = " + std::string(source));
    if (program.statements.size() != 1 || !program.statements[0].stmt.is<ast::Stmt::Assignment>()) {
        ADD_FAILURE() << "not one assignment: " << source;
        return {};
    }
    return dump_expr(program.statements[0].stmt.get<ast::Stmt::Assignment>().value);
}

inline std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// fixtures/<name>.bas built and dumped equals fixtures/<name>.dump. With
// VZ_UPDATE_GOLDEN set the dump is rewritten instead (then review the diff).
inline void check_golden(const std::string& name) {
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

}  // namespace vezezavor::builder::testing
