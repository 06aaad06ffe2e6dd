#pragma once
// The text form of the BEHAVIOR, PATTERN and SHADER definition records, for
// the tree dump: a header after the statement's kind, then one line per
// definition, command, step, parameter and shader statement.

#include <string>
#include <vector>

#include "vezezavor/ast/ast.hpp"

namespace vezezavor::builder::testing {

std::string dump_variant(const ast::VariantExpr& value);
std::string dump_behavior_command(const ast::BehaviorCommand& command);
std::string dump_pattern_step(const ast::PatternStep& step);
std::string dump_shader_expr(const ast::ShaderExpr& expr);

// What follows the kind on the statement's own line.
std::string definition_header(const ast::Stmt::BehaviorDef& s);
std::string definition_header(const ast::Stmt::PatternDef& s);
std::string definition_header(const ast::Stmt::ShaderDef& s);

// The lines below the statement's line, each with its own indentation of
// two spaces per level (relative to the statement).
std::vector<std::string> definition_lines(const ast::Stmt& stmt);

}  // namespace vezezavor::builder::testing
