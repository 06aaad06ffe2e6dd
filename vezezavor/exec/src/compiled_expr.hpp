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
// Every compiled node can be run two ways: for a `Value`, or for a `Num`,
// which carries an Integer or a Float in registers and builds no `Value`.
// Arithmetic, comparisons and variable reads go the second way, so a
// numeric expression makes a `Value` only where it is stored. A node asked
// for a `Num` whose result is no number leaves the result in the context's
// spill slot and says so; the asker takes it from there at once, before it
// evaluates anything else.
//
// Variables are read in place through the registry's cell for the calling
// thread (`Registry::peek`), without copying the value; array elements are
// read and written in place while a single interpreter thread runs.
//
// The compiled form is kept in the expression's slot (ast/code_slot.hpp),
// made the first time the expression is evaluated.

#include <cstdint>
#include <span>
#include <utility>

#include "vezezavor/ast/expr.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::exec {

// A number as the compiled code passes it, or word that the result is
// elsewhere (`Other`: in the context's spill slot). Trivially copyable, so
// it travels in registers.
struct Num {
    enum class Kind : std::uint8_t { Integer, Float, Other };
    union {
        std::int64_t i;
        double f;
    };
    Kind kind;

    static Num integer(std::int64_t v) {
        Num n;
        n.i = v;
        n.kind = Kind::Integer;
        return n;
    }
    static Num real(double v) {
        Num n;
        n.f = v;
        n.kind = Kind::Float;
        return n;
    }
    static Num other() {
        Num n;
        n.i = 0;
        n.kind = Kind::Other;
        return n;
    }

    bool is_number() const { return kind != Kind::Other; }
    bool is_integer() const { return kind == Kind::Integer; }
    // For numbers: the value as `to_float` gives it.
    double as_double() const { return kind == Kind::Integer ? static_cast<double>(i) : f; }
    // For numbers: the value as `to_integer` gives it.
    std::int64_t as_integer() const {
        if (kind == Kind::Integer) return i;
        // Inside the 64-bit range truncation is the whole conversion.
        if (f > -9.2e18 && f < 9.2e18) return static_cast<std::int64_t>(f);
        return float_to_integer(f);
    }
    [[gnu::noinline]] static std::int64_t float_to_integer(double v) {
        return Value(v).to_integer();
    }
    // For numbers: as `is_truthy` gives it.
    bool truthy() const { return kind == Kind::Integer ? i != 0 : f != 0.0; }
    // For numbers.
    Value value() const { return kind == Kind::Integer ? Value(i) : Value(f); }
};

static_assert(sizeof(Num) == 16);

// A number read in place; `Other` for any other value (nothing is spilled).
inline Num num_of(const Value& v) {
    if (v.is_integer()) return Num::integer(v.as_integer());
    if (v.is_float()) return Num::real(v.as_float());
    return Num::other();
}

// The number of a value, or the value spilled.
inline Num spill_unless_number(Value&& v, interp::ExecContext& ctx) {
    if (v.is_integer()) return Num::integer(v.as_integer());
    if (v.is_float()) return Num::real(v.as_float());
    ctx.spill() = std::move(v);
    return Num::other();
}

// The value a `Num` stands for, taking a spilled one.
inline Value value_of(Num n, interp::ExecContext& ctx) {
    if (n.kind == Num::Kind::Integer) return Value(n.i);
    if (n.kind == Num::Kind::Float) return Value(n.f);
    return std::move(ctx.spill());
}

// Stores the number or the spilled value into `target`.
inline void store_num(Value& target, Num n, interp::ExecContext& ctx) {
    if (n.kind == Num::Kind::Integer) {
        target.set_integer(n.i);
    } else if (n.kind == Num::Kind::Float) {
        target.set_float(n.f);
    } else {
        target = std::move(ctx.spill());
    }
}

struct Code : ast::CompiledCode {
    using Run = Value (*)(const Code& code, interp::ExecContext& ctx);
    using RunNum = Num (*)(const Code& code, interp::ExecContext& ctx);
    Code(Run r, RunNum n, bool p) : run(r), num(n), pure(p) {}
    Run run;
    RunNum num;
    // Running it changes no variable and has no effect on anything the
    // program reads back: literals, variables and operators over them. A
    // pure operand may be evaluated before or after a variable read.
    bool pure;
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

// A user FUNCTION called from compiled code, its number handed back without
// building a value; any other result spilled (call.cpp).
Num call_user_num(const interp::BasicFunction& fn, std::span<const ast::Expr> args,
                  interp::ExecContext& ctx);

inline Num run_compiled_num(const ast::Expr& expr, interp::ExecContext& ctx) {
    const Code& code = compiled(expr);
    return code.num(code, ctx);
}

// `to_float` of an expression's value.
inline double eval_float(const ast::Expr& expr, interp::ExecContext& ctx) {
    const Num n = run_compiled_num(expr, ctx);
    if (n.is_number()) return n.as_double();
    return std::move(ctx.spill()).to_float();
}

// `is_truthy` of an expression's value.
inline bool eval_truthy(const ast::Expr& expr, interp::ExecContext& ctx) {
    const Num n = run_compiled_num(expr, ctx);
    if (n.is_number()) return n.truthy();
    const Value v = std::move(ctx.spill());
    return v.is_truthy();
}

// `to_integer` of an expression's value.
inline std::int64_t eval_integer(const ast::Expr& expr, interp::ExecContext& ctx) {
    const Num n = run_compiled_num(expr, ctx);
    if (n.is_number()) return n.as_integer();
    const Value v = std::move(ctx.spill());
    return v.to_integer();
}

// The tree evaluator, for the kinds that keep it (eval.cpp).
Value eval_tree(const ast::Expr& expr, interp::ExecContext& ctx);

// The element of a one- or more-dimensional array at the given subscripts
// as `ArrayRef::get` finds it; null where it finds none (a negative
// subscript included).
inline Value* element_at(Array& array, const std::int64_t* subscripts, std::size_t count) {
    if (count == 1 && array.dimensions.size() == 1) {
        const std::int64_t i = subscripts[0];
        if (i < 0) return nullptr;
        const auto at = static_cast<std::size_t>(i);
        if (at >= array.dimensions[0] || at >= array.data.size()) return nullptr;
        return &array.data[at];
    }
    std::size_t indices[4];
    if (count > 4) return nullptr;
    for (std::size_t k = 0; k < count; ++k) {
        if (subscripts[k] < 0) return nullptr;
        indices[k] = static_cast<std::size_t>(subscripts[k]);
    }
    const auto at = array.position(std::span<const std::size_t>(indices, count));
    return at ? &array.data[*at] : nullptr;
}

}  // namespace vezezavor::exec
