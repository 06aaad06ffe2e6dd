#pragma once
// The block loop shared by nested blocks, procedure bodies and the program,
// inline so that a loop statement runs its body without a call per pass.
// While nothing needs a look, a statement costs its position, its count
// and its compiled function; one test after it covers the stop and pause
// flags, a halt, a pending return, exit or GOTO, and the debugger.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "compiled_stmt.hpp"
#include "thread_state.hpp"
#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/interp/exec_context.hpp"

namespace vezezavor::exec {

// A GOTO whose label a nested block lacks is passed out to the enclosing
// block; a procedure body or the program itself is as far as it may go.
enum class BodyKind { Nested, Outermost };

// The statement budget, counted with the context's batch (see
// `ExecContext::StatementCount`) when the batch runs out: false when the
// budget refuses the statement (run.cpp).
bool refuel(interp::ExecContext& ctx, const ast::StmtNode& node);

// Counts the statement; false when the budget refuses it.
[[gnu::always_inline]] inline bool take_statement(interp::ExecContext& ctx,
                                                  const ast::StmtNode& node) {
    if (--ctx.statement_count().fuel > 0) [[likely]]
        return true;
    return refuel(ctx, node);
}

// Before a statement of a block while the context needs a look: false when
// the block ends here (a stop, a return, an exit), after a pause, and after
// the debugger's turn at the statement (run.cpp).
bool ready_for(const ast::StmtNode& node, interp::ExecContext& ctx);

// After a statement left a GOTO pending: the index of its label in this
// block, or none when the block ends (the label is elsewhere) (run.cpp).
std::optional<std::size_t> follow_goto(std::span<const ast::StmtNode> statements,
                                       interp::ExecContext& ctx, BodyKind kind);

// `look`: whether the context needs a look before the first statement,
// when the caller has just found out.
[[gnu::always_inline]] inline void run_statements(std::span<const ast::StmtNode> statements,
                                                  interp::ExecContext& ctx, BodyKind kind,
                                                  bool look) {
    const std::size_t size = statements.size();
    if (size == 0) return;
    std::size_t index = 0;
    if (look && !ready_for(statements[0], ctx)) return;
    while (true) {
        const ast::StmtNode& node = statements[index];
        if (node.has_position()) ctx.set_position(node);
        if (take_statement(ctx, node)) run_stmt_body(node, ctx);
        ++index;
        if (ctx.needs_attention()) [[unlikely]] {
            // A RETURN or an EXIT ends every block up to its owner.
            constexpr std::uint32_t kLeave =
                interp::ExecContext::kReturning | interp::ExecContext::kExitingAny;
            if (ctx.attention() & kLeave) return;
            if (ctx.has_goto_target()) {
                const std::optional<std::size_t> found = follow_goto(statements, ctx, kind);
                if (!found) return;
                index = *found;
            }
            if (index >= size || !ready_for(statements[index], ctx)) return;
        } else if (index >= size) {
            return;
        }
    }
}

[[gnu::always_inline]] inline void run_statements(std::span<const ast::StmtNode> statements,
                                                  interp::ExecContext& ctx, BodyKind kind) {
    run_statements(statements, ctx, kind, ctx.needs_attention());
}

// The body of a user SUB or FUNCTION called on this thread, as
// `exec_function_body` runs it, for the call path.
[[gnu::always_inline]] inline void run_procedure_body(const ast::Block& block,
                                                      interp::ExecContext& ctx) {
    ThreadExecState& state = thread_exec_state();
    const LoopDepths outer_loops = state.loops;
    state.loops = {};
    ++state.body_depth;
    ++state.call_depth;
    const interp::ExecContext::SavedPosition caller = ctx.save_position();
    run_statements(block.statements, ctx, BodyKind::Outermost);
    // The statement that called is current again: an error in the rest of
    // it is reported there.
    ctx.restore_position(caller);
    --state.call_depth;
    --state.body_depth;
    state.loops = outer_loops;
}

}  // namespace vezezavor::exec
