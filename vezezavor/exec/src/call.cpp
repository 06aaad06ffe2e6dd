// The language's one call path: user SUBs and FUNCTIONs, builtins, and
// element reads of arrays and objects written with call syntax.

#include <fmt/format.h>

#include <memory>
#include <new>

#include "block_runner.hpp"
#include "compiled_expr.hpp"
#include "eval_internal.hpp"
#include "texts.hpp"
#include "thread_state.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

std::vector<std::string> param_names(const std::vector<interp::Param>& params) {
    std::vector<std::string> names;
    names.reserve(params.size());
    for (const auto& p : params) names.push_back(p.name);
    return names;
}

void report_wrong_count(std::string_view name, const std::vector<interp::Param>& params,
                        std::size_t got, ExecContext& ctx) {
    const auto names = param_names(params);
    interp::wrong_arg_count(ctx, name, params.size(), got, names);
}

bool report_call_too_deep(std::string_view name, ExecContext& ctx) {
    if (thread_exec_state().call_depth < kMaxCallDepth) return false;
    interp::runtime_error(ctx, texts::kFunctionKeyword,
                          fmt::format(fmt::runtime(texts::kCallTooDeep), kMaxCallDepth, name),
                          texts::kCallTooDeepHint);
    return true;
}

ast::SymbolId symbol_of(const interp::Param& p) {
    return p.symbol != 0 ? p.symbol : ast::intern(p.name);
}

struct BoundArgument {
    Value value;
    // The caller's variable a by-reference parameter is bound to; 0 for none.
    ast::SymbolId caller_var = 0;
};

// Arguments of up to this many parameters are bound without allocating.
constexpr std::size_t kInlineArguments = 8;

// `count` default-made elements, on the stack when there are few; only the
// elements asked for are made.
template <typename T>
class SmallArray {
  public:
    explicit SmallArray(std::size_t count) : size_(count) {
        if (size_ > kInlineArguments) {
            heap_ = std::make_unique<T[]>(size_);
            data_ = heap_.get();
            return;
        }
        data_ = reinterpret_cast<T*>(storage_);
        for (std::size_t i = 0; i < size_; ++i) new (&data_[i]) T();
    }
    ~SmallArray() {
        if (heap_) return;
        for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
    }
    SmallArray(const SmallArray&) = delete;
    SmallArray& operator=(const SmallArray&) = delete;

    T& operator[](std::size_t i) { return data_[i]; }
    T* data() { return data_; }
    std::span<T> span() { return std::span<T>(data_, size_); }

  private:
    std::size_t size_;
    T* data_;
    alignas(T) unsigned char storage_[sizeof(T) * kInlineArguments];
    std::unique_ptr<T[]> heap_;
};

// Evaluated arguments in call order.
class ArgumentValues {
  public:
    ArgumentValues(std::span<const ast::Expr> args, ExecContext& ctx) : values_(args.size()) {
        for (std::size_t i = 0; i < args.size(); ++i) values_[i] = eval_expr(args[i], ctx);
    }
    std::span<Value> span() { return values_.span(); }

  private:
    SmallArray<Value> values_;
};

// A SUB or FUNCTION whose arguments are all passed by value: the common
// call, without by-reference bookkeeping.
// Binds the arguments by value, runs the body and hands `finish` the
// function's own name so it reads the result before the callee's scope
// goes; `halted` gives the result of a call stopped while its arguments
// were read.
template <typename Halted, typename Finish>
auto run_by_value(const interp::BasicFunction& fn, std::span<const ast::Expr> args,
                  ExecContext& ctx, Halted halted, Finish finish) -> decltype(halted()) {
    // Arguments are read in the caller's scope, before the callee's scope
    // exists, so F(B, A) passes the caller's B and A whatever the callee's
    // parameters are called.
    SmallArray<Value> values(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        values[i] = value_of(run_compiled_num(args[i], ctx), ctx);
    }
    if (ctx.is_halted()) return halted();

    interp::Registry& registry = ctx.registry();
    const interp::Param* params = fn.params.data();
    registry.enter_call(
        args.size(), [params](std::size_t i) { return symbol_of(params[i]); }, values.data());
    const ast::SymbolId own = fn.symbol != 0 ? fn.symbol : ast::intern(fn.name);
    ctx.push_call(own);

    run_procedure_body(*fn.body, ctx);

    auto result = finish(own);
    registry.drop_call_scope();
    ctx.pop_call();
    return result;
}

Value call_by_value(const interp::BasicFunction& fn, std::span<const ast::Expr> args,
                    ExecContext& ctx) {
    return run_by_value(
        fn, args, ctx, [] { return Value(); },
        [&ctx](ast::SymbolId own) {
            Value result;
            if (!ctx.take_return_value(result)) result = ctx.get(own);
            return result;
        });
}

bool binds_by_reference(const interp::BasicFunction& fn, std::span<const ast::Expr> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (fn.params[i].by_ref && args[i].is<ast::Expr::Variable>()) return true;
    }
    return false;
}

Value call_user(const interp::BasicFunction& fn, std::span<const ast::Expr> args,
                ExecContext& ctx) {
    if (fn.params.size() != args.size()) {
        report_wrong_count(fn.name, fn.params, args.size(), ctx);
        return Value();
    }
    if (report_call_too_deep(fn.name, ctx)) return Value();

    if (!binds_by_reference(fn, args)) return call_by_value(fn, args, ctx);

    // Arguments are read in the caller's scope, before the callee's scope
    // exists, so F(B, A) passes the caller's B and A whatever the callee's
    // parameters are called.
    SmallArray<BoundArgument> bound(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto* var = args[i].get_if<ast::Expr::Variable>();
        if (fn.params[i].by_ref && var) {
            bound[i].caller_var = var->symbol.get(var->name);
            bound[i].value = ctx.get(bound[i].caller_var);
        } else {
            bound[i].value = eval_expr(args[i], ctx);
        }
    }
    if (ctx.is_halted()) return Value();

    interp::Registry& registry = ctx.registry();
    registry.push_call_scope();
    ctx.push_call(fn.symbol != 0 ? fn.symbol : ast::intern(fn.name));
    // Only a call with a by-reference argument has a frame of bindings.
    ctx.push_byref_frame();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const ast::SymbolId param = symbol_of(fn.params[i]);
        if (bound[i].caller_var != 0) ctx.add_byref_binding(param, bound[i].caller_var);
        registry.assign_local(param, bound[i].value);
    }

    run_procedure_body(*fn.body, ctx);

    for (std::size_t i = 0; i < args.size(); ++i) {
        if (bound[i].caller_var != 0) bound[i].value = ctx.get(symbol_of(fn.params[i]));
    }
    Value result;
    if (!ctx.take_return_value(result))
        result = ctx.get(fn.symbol != 0 ? fn.symbol : ast::intern(fn.name));
    registry.drop_call_scope();

    // Written back once the callee's scope is gone, so the value reaches the
    // caller's variable even when the caller has a local of the parameter's
    // name. A constant passed by reference keeps its value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (bound[i].caller_var != 0)
            (void)registry.set(bound[i].caller_var, std::move(bound[i].value));
    }
    ctx.drop_byref_frame();
    ctx.pop_call();
    return result;
}

}  // namespace

Num call_user_num(const interp::BasicFunction& fn, std::span<const ast::Expr> args,
                  ExecContext& ctx) {
    if (fn.params.size() != args.size() || thread_exec_state().call_depth >= kMaxCallDepth ||
        binds_by_reference(fn, args)) [[unlikely]]
        return spill_unless_number(call_user(fn, args, ctx), ctx);

    return run_by_value(
        fn, args, ctx, [&ctx] { return spill_unless_number(Value(), ctx); },
        [&ctx](ast::SymbolId own) {
            // Read before the callee's scope goes, as the value path reads
            // its result.
            if (Value* returned = ctx.take_return_in_place()) {
                const Num result = num_of(*returned);
                if (!result.is_number()) ctx.spill() = std::move(*returned);
                return result;
            }
            return spill_unless_number(ctx.get(own), ctx);
        });
}

void report_undefined_function(std::string_view name, ExecContext& ctx) {
    interp::runtime_error(ctx, texts::kFunctionKeyword,
                          fmt::format(fmt::runtime(texts::kUndefinedFunction), name),
                          texts::kUndefinedFunctionHint);
}

Value read_with_call_syntax(ast::SymbolId symbol, std::string_view name,
                            std::span<const ast::Expr> args, ExecContext& ctx) {
    const Value variable = ctx.get(symbol);
    if (variable.is_array() || variable.is_object()) {
        ArgumentValues values(args, ctx);
        return subscript_container(variable, values.span());
    }
    report_undefined_function(name, ctx);
    return Value();
}

Value call_function(const interp::Function& fn, std::span<const ast::Expr> args, ExecContext& ctx) {
    if (const auto* native = std::get_if<interp::NativeFunction>(&fn)) {
        if (!native->variadic && native->params.size() != args.size()) {
            report_wrong_count(native->name, native->params, args.size(), ctx);
            return Value();
        }
        ArgumentValues values(args, ctx);
        return (*native->body)(ctx, values.span());
    }
    return call_user(std::get<interp::BasicFunction>(fn), args, ctx);
}

Value call_function_with_loc(std::string_view name, std::span<const ast::Expr> args,
                             ExecContext& ctx) {
    return call_function_with_loc(ast::intern(name), name, args, ctx);
}

Value call_function_with_loc(ast::SymbolId symbol, std::string_view name,
                             std::span<const ast::Expr> args, ExecContext& ctx) {
    if (const interp::Function* fn = ctx.functions().find(symbol))
        return call_function(*fn, args, ctx);
    return read_with_call_syntax(symbol, name, args, ctx);
}

}  // namespace vezezavor::exec
