#pragma once
// Statements compiled as expressions are: each statement node becomes, the
// first time it runs, a small function chosen by its kind and the shape of
// its operands (an assignment to a plain variable or to an array element,
// FOR, IF, WHILE, DO, RETURN, CALL), holding what it needs of the node. The
// statement loop calls it after its own bookkeeping; kinds without a
// function of their own go through the dispatcher of every statement kind.
// The tree stays the program's record for positions, errors, the trace and
// the debugger.

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/interp/exec_context.hpp"

namespace vezezavor::exec {

struct StmtCode : ast::CompiledCode {
    using Run = void (*)(const StmtCode& code, const ast::StmtNode& node, interp::ExecContext& ctx);
    explicit StmtCode(Run r) : run(r) {}
    Run run;
};

const StmtCode& compile_stmt_slow(const ast::StmtNode& node);
inline const StmtCode& compiled_stmt(const ast::StmtNode& node) {
    if (const ast::CompiledCode* code = node.code.get()) return *static_cast<const StmtCode*>(code);
    return compile_stmt_slow(node);
}

// Runs the statement's own work, after the statement loop's bookkeeping.
inline void run_stmt_body(const ast::StmtNode& node, interp::ExecContext& ctx) {
    const StmtCode& code = compiled_stmt(node);
    code.run(code, node, ctx);
}

// The executor of every statement kind, chosen at each run (run.cpp).
void dispatch_stmt(const ast::StmtNode& node, interp::ExecContext& ctx);

}  // namespace vezezavor::exec
