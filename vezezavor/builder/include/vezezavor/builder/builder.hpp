#pragma once
// The syntax-tree builder: turns the parse tree of a whole program into the
// `ast::Program` the interpreter runs.
//
// Positions are first those of the combined preprocessed text (line counted
// at line feeds only, column in characters from 1, a tab being one);
// `build_ast_with_source_map` then rewrites each statement's file and line to
// the file the statement came from.
//
// The grammar only produces shapes the builder knows. A shape it cannot
// produce is an internal error, returned as a `BuildError`; nothing in here
// aborts or throws to the caller.

#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "vezezavor/ast/ast.hpp"
#include "vezezavor/parser/parse_tree.hpp"
#include "vezezavor/preprocess/preprocess.hpp"

namespace vezezavor::builder {

// Texts of the internal errors; each is followed by a rule's grammar name or
// the offending text.
namespace errors {
inline constexpr std::string_view kUnexpectedStatementRule = "Unexpected statement rule: ";
inline constexpr std::string_view kUnexpectedInlineStatement = "Unexpected inline statement: ";
inline constexpr std::string_view kExpectedProgram =
    "Expected the rule program at the top of the parse tree, found ";
inline constexpr std::string_view kMissingChild = "Missing child in ";
}  // namespace errors

struct BuildError {
    std::string message;
};

using BuildResult = common::Result<ast::Program, BuildError>;

// `program` must be the `program` node of a successful parse. Positions stay
// in the combined text and carry no file.
BuildResult build_ast(parser::ParseNode program);

// As `build_ast`, then every statement's file and line are taken from the
// source map (entry i describes combined line i + 1). Nodes without a
// position, and lines beyond the map, keep what they have. The position kept
// inside a COOLDOWN is its identity and is not rewritten.
BuildResult build_ast_with_source_map(parser::ParseNode program,
                                      const preprocess::SourceMap& source_map);

// Rewrites the position of `node` and of every statement nested in it.
void resolve_stmt_location(ast::StmtNode& node, const preprocess::SourceMap& source_map);

}  // namespace vezezavor::builder
