#pragma once
// A readable text form of a built tree, for tests: one statement per line,
// nested bodies indented, expressions in a compact prefix form such as
// Binary(13, A, Binary(12, B, C)) or Index(Call(FOO, [1]), [2]).

#include <string>

#include "vezezavor/ast/ast.hpp"

namespace vezezavor::builder::testing {

std::string dump_expr(const ast::Expr& expr);
// The statement itself, without position or nested bodies' positions.
std::string dump_stmt(const ast::Stmt& stmt);
// Every statement as "line:column[ file] " and its dump, bodies indented.
std::string dump_program(const ast::Program& program);

}  // namespace vezezavor::builder::testing
