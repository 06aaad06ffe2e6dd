#pragma once
// Expressions compiled to a tree of small functions, made once per node.
//
// The evaluator of the syntax tree dispatches on the node's kind and on the
// operator at every evaluation and walks leaves through the same switch.
// The compiled form decides all of that once: each node becomes a function
// chosen for its kind, operator and the shape of its operands (a variable or
// a literal operand is read in place), holding the symbol or the literal
// value it needs. What it computes is exactly what the tree evaluator
// computes, in the same order; the rarer kinds (ranges, coordinates,
// mutation literals, members, indexing) run the tree evaluator on their node.
//
// The compiled form is kept in the expression's slot (ast/code_slot.hpp),
// made the first time the expression is evaluated.

#include "vezezavor/ast/expr.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::exec {

struct Code : ast::CompiledCode {
    using Run = Value (*)(const Code& code, interp::ExecContext& ctx);
    explicit Code(Run r) : run(r) {}
    Run run;
};

// The compiled form of an expression, made on first use.
const Code& compile_slow(const ast::Expr& expr);
inline const Code& compiled(const ast::Expr& expr) {
    if (const ast::CompiledCode* code = expr.code.get()) return *static_cast<const Code*>(code);
    return compile_slow(expr);
}

inline Value run_compiled(const ast::Expr& expr, interp::ExecContext& ctx) {
    const Code& code = compiled(expr);
    return code.run(code, ctx);
}

// The tree evaluator, for the kinds that keep it (eval.cpp).
Value eval_tree(const ast::Expr& expr, interp::ExecContext& ctx);

}  // namespace vezezavor::exec
