// The language's one call path: user SUBs and FUNCTIONs, builtins, and
// element reads of arrays and objects written with call syntax.

#include <fmt/format.h>

#include <new>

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
            heap_.resize(size_);
            data_ = heap_.data();
            return;
        }
        data_ = reinterpret_cast<T*>(storage_);
        for (std::size_t i = 0; i < size_; ++i) new (&data_[i]) T();
    }
    ~SmallArray() {
        if (size_ > kInlineArguments) return;
        for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
    }
    SmallArray(const SmallArray&) = delete;
    SmallArray& operator=(const SmallArray&) = delete;

    T& operator[](std::size_t i) { return data_[i]; }
    std::span<T> span() { return std::span<T>(data_, size_); }

  private:
    std::size_t size_;
    T* data_;
    alignas(T) unsigned char storage_[sizeof(T) * kInlineArguments];
    std::vector<T> heap_;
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

Value call_user(const interp::BasicFunction& fn, std::span<const ast::Expr> args,
                ExecContext& ctx) {
    if (fn.params.size() != args.size()) {
        report_wrong_count(fn.name, fn.params, args.size(), ctx);
        return Value();
    }
    if (report_call_too_deep(fn.name, ctx)) return Value();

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
    ctx.push_byref_frame();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const ast::SymbolId param = symbol_of(fn.params[i]);
        if (bound[i].caller_var != 0) ctx.add_byref_binding(param, bound[i].caller_var);
        registry.assign_local(param, bound[i].value);
    }

    ThreadExecState& state = thread_exec_state();
    ++state.call_depth;
    exec_function_body(*fn.body, ctx);
    --state.call_depth;

    for (std::size_t i = 0; i < args.size(); ++i) {
        if (bound[i].caller_var != 0) bound[i].value = ctx.get(symbol_of(fn.params[i]));
    }
    std::optional<Value> returned = ctx.take_return_value();
    Value result = returned ? std::move(*returned)
                            : ctx.get(fn.symbol != 0 ? fn.symbol : ast::intern(fn.name));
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

Value call_function_with_loc(std::string_view name, std::span<const ast::Expr> args,
                             ExecContext& ctx) {
    return call_function_with_loc(ast::intern(name), name, args, ctx);
}

Value call_function_with_loc(ast::SymbolId symbol, std::string_view name,
                             std::span<const ast::Expr> args, ExecContext& ctx) {
    const interp::Function* fn = ctx.functions().find(symbol);
    if (!fn) {
        const Value variable = ctx.get(symbol);
        if (variable.is_array() || variable.is_object()) {
            ArgumentValues values(args, ctx);
            return subscript_container(variable, values.span());
        }
        interp::runtime_error(ctx, texts::kFunctionKeyword,
                              fmt::format(fmt::runtime(texts::kUndefinedFunction), name),
                              texts::kUndefinedFunctionHint);
        return Value();
    }
    if (const auto* native = std::get_if<interp::NativeFunction>(fn)) {
        if (!native->variadic && native->params.size() != args.size()) {
            report_wrong_count(native->name, native->params, args.size(), ctx);
            return Value();
        }
        ArgumentValues values(args, ctx);
        return (*native->body)(ctx, values.span());
    }
    return call_user(std::get<interp::BasicFunction>(*fn), args, ctx);
}

}  // namespace vezezavor::exec
