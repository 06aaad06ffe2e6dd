// Statements compiled to small functions.

#include "compiled_stmt.hpp"

#include <memory>

#include "block_runner.hpp"
#include "compiled_expr.hpp"
#include "executors.hpp"

namespace vezezavor::exec {
namespace {

using ast::AssignTarget;
using ast::Stmt;
using ast::StmtNode;
using interp::ExecContext;

using StmtCodePtr = std::unique_ptr<const StmtCode>;

// --- Assignment to a plain variable ------------------------------------------

struct AssignVarCode final : StmtCode {
    // Both fields are fixed when the statement is compiled: the symbol is resolved once from the
    // target's name, and `value` points at the assignment's own value expression, which is read
    // again on every run.
    AssignVarCode(Run r, ast::SymbolId s, const ast::Expr& v) : StmtCode(r), symbol(s), value(&v) {}
    ast::SymbolId symbol;
    const ast::Expr* value;
};

// Handles the three cases the fast path leaves: a value that is no number, a live by-reference
// binding, or a symbol with no assignable cell. Without a by-reference binding and with a cell,
// `store_num` writes the number or moves the spilled value straight in; otherwise `value_of` takes
// the spill and `ctx.assign` does the general store. Nothing is evaluated between the caller's
// read and here, so the spill slot still holds the value.
[[gnu::noinline]] void assign_var_the_long_way(const AssignVarCode& a, Num n, ExecContext& ctx) {
    if (!ctx.byref_live()) {
        if (Value* target = ctx.registry().assign_target(a.symbol)) {
            store_num(*target, n, ctx);
            return;
        }
    }
    Value x = value_of(n, ctx);
    ctx.assign(a.symbol, x);
}

// A number goes straight into the variable's cell; everything else (a
// by-reference parameter, a constant, a new name, a shared registry, a
// value that is no number) takes the context's assignment.
void run_assign_var(const StmtCode& code, const StmtNode&, ExecContext& ctx) {
    const auto& a = static_cast<const AssignVarCode&>(code);
    const Num n = run_compiled_num(*a.value, ctx);
    // Both conditions must hold before the cell is written directly; either failing sends the
    // assignment through `assign_var_the_long_way`.
    if (n.is_number() && !ctx.byref_live()) [[likely]] {
        if (Value* target = ctx.registry().assign_target(a.symbol)) [[likely]] {
            // The cell is overwritten in place with the number, so no `Value` is built for a
            // numeric result.
            if (n.kind == Num::Kind::Float) {
                target->set_float(n.f);
            } else {
                target->set_integer(n.i);
            }
            return;
        }
    }
    assign_var_the_long_way(a, n, ctx);
}

// --- Assignment to an array element ------------------------------------------

constexpr std::size_t kInPlaceSubscripts = 4;

// `compile_assignment` builds this only for a plain-variable target with one to
// `kInPlaceSubscripts` subscripts, so the fixed subscript array in `run_assign_element` always has
// room.
struct AssignElementCode final : StmtCode {
    AssignElementCode(Run r, const AssignTarget::Variable& v, const AssignTarget::Index& i,
                      const ast::Expr& x)
        : StmtCode(r), var(&v), symbol(v.symbol.get(v.name)), index(&i), value(&x) {}
    const AssignTarget::Variable* var;
    ast::SymbolId symbol;
    const AssignTarget::Index* index;
    const ast::Expr* value;
};

// The value, then the subscripts, then the variable, as the general
// assignment does; the element is written in place while the registry is
// unshared, and every other case (no array, a subscript out of range, other
// threads) takes the general store with its errors.
void run_assign_element(const StmtCode& code, const StmtNode&, ExecContext& ctx) {
    const auto& a = static_cast<const AssignElementCode&>(code);
    const Num n = run_compiled_num(*a.value, ctx);
    Value other;
    // A non-number is moved out of the spill slot at once, because evaluating the subscripts next
    // may leave other values there.
    if (!n.is_number()) other = std::move(ctx.spill());
    const auto& exprs = a.index->indices;
    const std::size_t count = exprs.size();
    std::int64_t subscripts[kInPlaceSubscripts];
    // Each subscript is converted with `to_integer` in source order, after the value and before
    // the variable is looked up.
    for (std::size_t k = 0; k < count; ++k) subscripts[k] = eval_integer(exprs[k], ctx);
    interp::Registry& registry = ctx.registry();
    // The variable is read in place and looked up only after the subscripts, so whatever the
    // subscript expressions did to it is seen.
    const Value* cell = registry.peek(a.symbol);
    if (cell && cell->is_array() && !registry.is_shared()) {
        Array* array = cell->unguarded_array();
        // `element_at` gives null for a negative or out-of-range subscript. For example, on a
        // one-dimensional array of size 5, subscript 5 fails `5 >= 5`, and the store falls through
        // to `store_subscripted`, which reports the error.
        if (Value* element = array ? element_at(*array, subscripts, count) : nullptr) {
            if (n.kind == Num::Kind::Integer) {
                element->set_integer(n.i);
            } else if (n.kind == Num::Kind::Float) {
                element->set_float(n.f);
            } else {
                *element = std::move(other);
            }
            return;
        }
    }
    // The subscripts already evaluated are passed on as they are, so no subscript expression runs
    // twice; a number is rebuilt as a `Value` here.
    store_subscripted(*a.var, std::span<const std::int64_t>(subscripts, count),
                      n.is_number() ? n.value() : std::move(other), ctx);
}

// --- Statements with an executor of their own --------------------------------

template <typename Payload, void (*exec)(const Payload&, ExecContext&)>
void run_direct(const StmtCode&, const StmtNode& node, ExecContext& ctx) {
    // Each instantiation is fixed to one payload type and executor, so no kind switch happens at
    // run time.
    exec(node.stmt.get<Payload>(), ctx);
}

void run_return(const StmtCode&, const StmtNode& node, ExecContext& ctx) {
    exec_return(node.stmt.get<Stmt::Return>().value, ctx);
}

// IF with its branches run by the block loop in place.
void run_if(const StmtCode&, const StmtNode& node, ExecContext& ctx) {
    const auto& s = node.stmt.get<Stmt::If>();
    // A numeric condition is tested without building a `Value`.
    if (eval_truthy(s.condition, ctx)) {
        // The then-block is run by the statement loop directly as a nested body.
        run_statements(s.then_block.statements, ctx, BodyKind::Nested);
        return;
    }
    // With no ELSEIF and no ELSE, a false condition leaves nothing to do. Otherwise the rest of
    // the IF continues after the condition already tested, without evaluating it again.
    if (!s.elseif_clauses.empty() || s.else_block) exec_if_after_condition(s, ctx);
}

void run_assign(const StmtCode&, const StmtNode& node, ExecContext& ctx) {
    const auto& a = node.stmt.get<Stmt::Assignment>();
    // Covers every assignment target `compile_assignment` does not specialise, such as an index on
    // something other than a plain variable, or more than four subscripts.
    exec_assign(a.target, a.value, ctx);
}

void run_dispatch(const StmtCode&, const StmtNode& node, ExecContext& ctx) {
    dispatch_stmt(node, ctx);
}

StmtCodePtr compile_assignment(const Stmt::Assignment& a) {
    if (const auto* var = a.target.get_if<AssignTarget::Variable>())
        return std::make_unique<AssignVarCode>(run_assign_var, var->symbol.get(var->name), a.value);
    if (const auto* index = a.target.get_if<AssignTarget::Index>()) {
        const auto* var = index->target->get_if<AssignTarget::Variable>();
        // For example, `A(i, j)` takes the in-place path, while `A(a, b, c, d, e)`, with five
        // subscripts, gets `run_assign`.
        if (var && !index->indices.empty() && index->indices.size() <= kInPlaceSubscripts)
            return std::make_unique<AssignElementCode>(run_assign_element, *var, *index, a.value);
    }
    return std::make_unique<StmtCode>(run_assign);
}

StmtCodePtr compile(const StmtNode& node) {
    const Stmt& s = node.stmt;
    switch (s.kind()) {
        case ast::StmtKind::Assignment:
            return compile_assignment(s.get<Stmt::Assignment>());
        case ast::StmtKind::For:
            return std::make_unique<StmtCode>(run_direct<Stmt::For, exec_for>);
        case ast::StmtKind::If:
            return std::make_unique<StmtCode>(run_if);
        case ast::StmtKind::While:
            return std::make_unique<StmtCode>(run_direct<Stmt::While, exec_while>);
        case ast::StmtKind::DoLoop:
            return std::make_unique<StmtCode>(run_direct<Stmt::DoLoop, exec_do_loop>);
        case ast::StmtKind::CallBasic:
            return std::make_unique<StmtCode>(run_direct<Stmt::CallBasic, exec_call>);
        case ast::StmtKind::Return:
            return std::make_unique<StmtCode>(run_return);
        // Every other statement kind uses `run_dispatch`, which chooses its executor again on each
        // run.
        default:
            break;
    }
    return std::make_unique<StmtCode>(run_dispatch);
}

}  // namespace

const StmtCode& compile_stmt_slow(const StmtNode& node) {
    // `release` hands the new code over to the node's slot; whatever pointer `install` gives back
    // is cast to `StmtCode` for the caller.
    return *static_cast<const StmtCode*>(node.code.install(compile(node).release()));
}

}  // namespace vezezavor::exec
