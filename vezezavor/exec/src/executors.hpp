#pragma once
// The executors of the statement families, called by `exec_stmt`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {

// True once the run is stopped or this context has halted on an error: every
// loop and wait checks it so a stop takes effect promptly.
inline bool must_stop(const ExecContext& ctx) {
    return ctx.is_stopped() || ctx.is_halted();
}

// Control flow (exec_control.cpp).
void exec_if(const ast::Stmt::If& s, ExecContext& ctx);
// The ELSEIF and ELSE part, once the condition was not truthy.
void exec_if_after_condition(const ast::Stmt::If& s, ExecContext& ctx);
void exec_while(const ast::Stmt::While& s, ExecContext& ctx);
void exec_do_loop(const ast::Stmt::DoLoop& s, ExecContext& ctx);
void exec_for(const ast::Stmt::For& s, ExecContext& ctx);
void exec_select_case(const ast::Stmt::SelectCase& s, ExecContext& ctx);
void exec_pause(ExecContext& ctx);
void exec_cooldown(const ast::Stmt::Cooldown& s, ExecContext& ctx);
void exec_for_mapdata(const ast::Stmt::ForMapData& s, ExecContext& ctx);
// Sprite loops (exec_collisions.cpp).
void exec_for_sprites(const ast::Stmt::ForSprites& s, ExecContext& ctx);
void exec_for_collisions(const ast::Stmt::ForCollisions& s, ExecContext& ctx);
void exec_yield(ExecContext& ctx);
void exec_end(ExecContext& ctx);
void exec_exit_for(ExecContext& ctx);
void exec_exit_do(ExecContext& ctx);
void exec_exit_while(ExecContext& ctx);

// Variables (exec_vars.cpp).
void exec_assign(const ast::AssignTarget& target, const ast::Expr& value, ExecContext& ctx);
Value get_target_value(const ast::AssignTarget& target, ExecContext& ctx);
// The store of `name(subscripts) = x` once x and the subscripts are
// evaluated: into the array or object the variable holds, else into a new
// object that becomes the variable.
void store_subscripted(const ast::AssignTarget::Variable& var,
                       std::span<const std::int64_t> subscripts, Value x, ExecContext& ctx);
void exec_dim(std::span<const ast::DimDecl> decls, ExecContext& ctx);
void exec_const(const std::string& name, const ast::Expr& value, ExecContext& ctx);
void exec_erase(std::span<const std::string> names, ExecContext& ctx);
void exec_swap(const std::string& first, const std::string& second, ExecContext& ctx);
void exec_push(const std::string& name, const ast::Expr& value, ExecContext& ctx);

// Procedures (exec_procs.cpp).
void exec_return(const std::optional<ast::Expr>& value, ExecContext& ctx);
void exec_exit_procedure(ExecContext& ctx);
void exec_sub_def(const ast::Stmt::SubDef& s, const ast::SourceLoc& location, ExecContext& ctx);
void exec_function_def(const ast::Stmt::FunctionDef& s, const ast::SourceLoc& location,
                       ExecContext& ctx);
void exec_call(const std::string& name, std::span<const ast::Expr> args, ExecContext& ctx);
void exec_call(const ast::Stmt::CallBasic& s, ExecContext& ctx);
void exec_set_state(const ast::Expr& state, ExecContext& ctx);

// Console (exec_console.cpp).
void exec_print(const ast::Stmt::Print& s, ExecContext& ctx);

// Reports a statement whose executor is not part of this player yet.
void exec_not_supported(ast::StmtKind kind, ExecContext& ctx);

}  // namespace vezezavor::exec
