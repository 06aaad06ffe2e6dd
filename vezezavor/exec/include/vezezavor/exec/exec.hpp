#pragma once
// The tree-walking interpreter: the run loop, the statement executor and the
// expression evaluator with the language's one call path.
//
// Every statement runs through `exec_stmt`, which records the position,
// enforces the statement budget, writes the optional trace and dispatches on
// the statement kind. Bodies of loops and branches run through `exec_block`;
// SUB, FUNCTION and state bodies and pattern handlers through
// `exec_function_body`. Nothing here fails outward: errors go through
// `interp::runtime_error`, which halts the context, and an evaluation then
// yields a placeholder so that the caller can finish its step.
//
// Control transfers (RETURN, EXIT, GOTO) are pending marks in the context;
// a block stops before its next statement while one is pending, and the
// construct that owns the mark clears it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/value/value.hpp"
#include "vozorode_protocol/gfx_command.hpp"

namespace vozorode_protocol {
class GfxServiceClient;
}

namespace vezezavor::exec {

using interp::ExecContext;

// The statement budget: the statement this many statements after the last
// reset is refused with the YIELD error.
inline constexpr std::uint64_t kStatementBudget = 100000;

// How many SUB and FUNCTION calls may be running at once on one thread; one
// more is a runtime error rather than a stack overflow.
inline constexpr std::size_t kMaxCallDepth = 2000;

// The stack of the thread that `run_with_context` starts for the program;
// sized for `kMaxCallDepth` nested calls.
inline constexpr std::size_t kInterpreterStackBytes = std::size_t{512} << 20;

// Runs the whole program on a thread of its own with a stack large enough
// for the call-depth limit, waits for it, then stops what the program left
// running. The host reads the context's halted flag afterwards.
void run_with_context(const ast::Program& program, ExecContext& ctx);

// Runs one statement.
void exec_stmt(const ast::StmtNode& node, ExecContext& ctx);

// Runs a nested body. A GOTO whose label is not in it stays pending for the
// enclosing block.
void exec_block(const ast::Block& block, ExecContext& ctx);
void exec_block(std::span<const ast::StmtNode> statements, ExecContext& ctx);

// Runs the body of a SUB, FUNCTION, state or pattern handler. A GOTO whose
// label is not in the body is a runtime error.
void exec_function_body(const ast::Block& block, ExecContext& ctx);

// Resets the statement budget shared by every context of the run.
void reset_statement_budget(ExecContext& ctx);

// --- Expressions -------------------------------------------------------------

Value eval_expr(const ast::Expr& expr, ExecContext& ctx);
std::vector<Value> eval_exprs(std::span<const ast::Expr> exprs, ExecContext& ctx);
std::vector<std::int64_t> eval_exprs_to_i64(std::span<const ast::Expr> exprs, ExecContext& ctx);
std::vector<std::string> eval_exprs_to_text(std::span<const ast::Expr> exprs, ExecContext& ctx);
std::vector<Coord2D> eval_mutation_points(std::span<const std::pair<ast::Expr, ast::Expr>> pairs,
                                          ExecContext& ctx);

// Calls a SUB, FUNCTION or builtin by its upper-cased name with unevaluated
// arguments; without a callable of that name, reads an element of the array
// or object variable of that name.
Value call_function_with_loc(std::string_view name, std::span<const ast::Expr> args,
                             ExecContext& ctx);
// The same for a name already interned (the call nodes carry their symbol).
Value call_function_with_loc(ast::SymbolId symbol, std::string_view name,
                             std::span<const ast::Expr> args, ExecContext& ctx);

// --- Trace -------------------------------------------------------------------

// Whether VEZEZAVOR_TRACE is set (to valid UTF-8, the empty text included).
// The executor re-reads the variable every few hundred statements per
// thread and at the start of every run.
bool trace_enabled_now();

// Appends the upper-cased names an expression or target reads.
void collect_vars_from_expr(const ast::Expr& expr, std::vector<std::string>& names);
void collect_vars_from_target(const ast::AssignTarget& target, std::vector<std::string>& names);

// The names a statement reads, first occurrences only, in trace order.
std::vector<std::string> trace_names(const ast::Stmt& stmt);

// The trace line without its line end.
std::string format_trace_line(ExecContext& ctx, const ast::StmtNode& node,
                              const std::optional<std::string>& source_line);

}  // namespace vezezavor::exec
