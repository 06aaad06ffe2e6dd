// RETURN, EXIT SUB/FUNCTION, SUB and FUNCTION definitions, CALL and
// SET STATE.

#include <fmt/format.h>

#include "compiled_expr.hpp"
#include "executors.hpp"
#include "texts.hpp"
#include "thread_state.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::exec {
namespace {

// A RETURN or EXIT SUB of the main program outside every procedure body has
// nothing to leave; left pending it would stop every later block.
bool outside_any_procedure(const ExecContext& ctx) {
    // Outside means the context is the main program and no procedure body is running (body depth
    // 0). Inside a procedure or in another context, RETURN always takes effect.
    const ThreadExecState& state = thread_exec_state();
    return state.main_program == &ctx && state.body_depth == 0;
}

// Names and parameter names are upper-cased before interning, so lookups do not depend on case.
// With by_value set, every parameter is passed by value whatever its by_ref flag says.
interp::BasicFunction make_function(const std::string& name,
                                    const std::vector<ast::ParamDef>& params,
                                    const ast::SharedBlock& body, const ast::SourceLoc& location,
                                    bool by_value) {
    interp::BasicFunction fn;
    fn.name = to_upper(name);
    fn.symbol = ast::intern(fn.name);
    fn.params.reserve(params.size());
    for (const auto& p : params) {
        std::string upper = to_upper(p.name);
        const ast::SymbolId symbol = ast::intern(upper);
        fn.params.push_back(interp::Param{std::move(upper), by_value ? false : p.by_ref, symbol});
    }
    // The body is shared rather than copied, so the registered function keeps it alive.
    fn.body = body.share();
    fn.location = location;
    return fn;
}

}  // namespace

void exec_return(const std::optional<ast::Expr>& value, ExecContext& ctx) {
    if (value) {
        // Integer and float results take fast paths without building a Value. Any other kind is
        // read through spill.
        const Num n = run_compiled_num(*value, ctx);
        if (n.kind == Num::Kind::Integer) [[likely]] {
            if (!outside_any_procedure(ctx)) ctx.set_returning_integer(n.i);
            return;
        }
        if (n.kind == Num::Kind::Float) {
            if (!outside_any_procedure(ctx)) ctx.set_returning_float(n.f);
            return;
        }
        // The spilled value is moved out before the outside check, so it never stays in the
        // context.
        Value v = std::move(ctx.spill());
        if (outside_any_procedure(ctx)) return;
        ctx.set_returning(std::move(v));
        return;
    }
    // A bare RETURN ends the procedure with no value.
    if (outside_any_procedure(ctx)) return;
    ctx.set_returning_void();
}

void exec_exit_procedure(ExecContext& ctx) {
    if (outside_any_procedure(ctx)) return;
    ctx.set_returning_void();
}

// SUB definitions keep each parameter's own BYREF or BYVAL choice.
void exec_sub_def(const ast::Stmt::SubDef& s, const ast::SourceLoc& location, ExecContext& ctx) {
    ctx.functions().register_basic(make_function(s.name, s.params, s.body, location, false));
}

void exec_function_def(const ast::Stmt::FunctionDef& s, const ast::SourceLoc& location,
                       ExecContext& ctx) {
    // Only an explicitly written BYREF is refused. A parameter that is by reference by default is
    // quietly made by value by make_function.
    for (const auto& p : s.params) {
        if (p.by_ref && p.mode_given) {
            interp::runtime_error(ctx, texts::kFunctionKeyword,
                                  fmt::format(fmt::runtime(texts::kByrefInFunction), p.name),
                                  texts::kByrefInFunctionHint);
            return;
        }
    }
    ctx.functions().register_basic(make_function(s.name, s.params, s.body, location, true));
}

// The call's result is discarded.
void exec_call(const std::string& name, std::span<const ast::Expr> args, ExecContext& ctx) {
    (void)call_function_with_loc(name, args, ctx);
}

void exec_call(const ast::Stmt::CallBasic& s, ExecContext& ctx) {
    (void)call_function_with_loc(s.symbol.get(s.name), s.name, s.args, ctx);
}

void exec_set_state(const ast::Expr& state_expr, ExecContext& ctx) {
    const std::string name = eval_expr(state_expr, ctx).display_text();
    // The state name is looked up exactly as written.
    const std::optional<interp::Function> fn = ctx.functions().get(name);
    if (!fn) {
        interp::runtime_error(ctx, texts::kSetStateKeyword,
                              fmt::format(fmt::runtime(texts::kSetStateNotFound), name),
                              texts::kSetStateNotFoundHint);
        return;
    }
    // A native function cannot serve as a state, only a BASIC SUB or FUNCTION.
    const auto* sub = std::get_if<interp::BasicFunction>(&*fn);
    if (!sub) {
        interp::runtime_error(ctx, texts::kSetStateKeyword,
                              fmt::format(fmt::runtime(texts::kSetStateNative), name),
                              texts::kSetStateNativeHint);
        return;
    }
    ThreadExecState& state = thread_exec_state();
    // State calls count against the same depth limit as ordinary calls.
    if (state.call_depth >= kMaxCallDepth) {
        interp::runtime_error(ctx, texts::kFunctionKeyword,
                              fmt::format(fmt::runtime(texts::kCallTooDeep), kMaxCallDepth, name),
                              texts::kCallTooDeepHint);
        return;
    }
    // Setup runs in the order state, expected state, scope, depth. Teardown undoes it in reverse,
    // so the scope and depth stay balanced even when the body returns early.
    ctx.set_current_state(name);
    ctx.push_expected_state(name);
    ctx.registry().push_scope();
    ++state.call_depth;
    exec_function_body(*sub->body, ctx);
    --state.call_depth;
    ctx.registry().drop_scope();
    (void)ctx.pop_expected_state();
    // A RETURN or EXIT SUB inside the state SUB ends that SUB only; left
    // pending it would stop the loops of the statement's caller.
    (void)ctx.take_return_value();
}

}  // namespace vezezavor::exec
