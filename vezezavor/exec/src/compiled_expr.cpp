// Expressions compiled to a tree of small functions.

#include "compiled_expr.hpp"

#include <memory>
#include <utility>

#include "binary_ops.hpp"
#include "eval_internal.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {
namespace {

using ast::BinaryOp;
using ast::Expr;
using interp::ExecContext;

using CodePtr = std::unique_ptr<const Code>;

// The numeric form is computed once at construction, so asking a constant for a number costs no
// conversion on each run.
struct ConstCode final : Code {
    ConstCode(Run r, RunNum n, Value v)
        : Code(r, n, true), value(std::move(v)), number(num_of(value)) {}
    Value value;
    // The value as a number, `Other` for a text.
    Num number;
};

// The symbol is resolved once at compile time; a variable read counts as pure.
struct VarCode final : Code {
    VarCode(Run r, RunNum n, ast::SymbolId s) : Code(r, n, true), symbol(s) {}
    ast::SymbolId symbol;
};

// Pure exactly when its operand is.
struct UnaryCode final : Code {
    UnaryCode(Run r, RunNum n, CodePtr o) : Code(r, n, o->pure), operand(std::move(o)) {}
    CodePtr operand;
};

// Pure only when both operands are; a call operand makes the whole expression impure.
struct BinaryCode final : Code {
    BinaryCode(Run r, RunNum n, CodePtr a, CodePtr b)
        : Code(r, n, a->pure && b->pure), left(std::move(a)), right(std::move(b)) {}
    CodePtr left;
    CodePtr right;
};

// Never pure, since a call may run user code. `call` points into the AST node this code was
// compiled from, so that node must outlive the code.
struct CallCode final : Code {
    CallCode(Run r, RunNum n, const Expr::Call& c, bool subscript)
        : Code(r, n, false), call(&c), symbol(c.symbol.get(c.name)), pure_subscript(subscript) {}
    const Expr::Call* call;
    ast::SymbolId symbol;
    // One to four arguments, all pure: when no callable has the name, the
    // arguments may be evaluated before the variable is read, and an array
    // element is then read in place.
    bool pure_subscript;
};

// The catch-all for expression kinds the compiler does not handle: each run walks the source node
// with `eval_tree`.
struct TreeCode final : Code {
    TreeCode(Run r, RunNum n, const Expr& e) : Code(r, n, false), source(&e) {}
    const Expr* source;
};

// Any node asked for a number: its value, spilled unless a number.
template <Code::Run run>
Num num_by_value(const Code& code, ExecContext& ctx) {
    // Every Num of kind `Other` means the real value waits in `ctx.spill()`; that slot is how a
    // non-number travels through the numeric path.
    return spill_unless_number(run(code, ctx), ctx);
}

// Any node asked for a value: its number, or the spilled value.
template <Code::RunNum num>
Value value_by_num(const Code& code, ExecContext& ctx) {
    // `value_of` turns the Num back into a value, taking it from the spill slot when the Num is
    // `Other`.
    return value_of(num(code, ctx), ctx);
}

// --- Leaves ------------------------------------------------------------------

Value run_const(const Code& code, ExecContext&) {
    // Returns a copy of the stored value on each run.
    return static_cast<const ConstCode&>(code).value;
}

[[gnu::always_inline]] inline Num num_const_inline(const Code& code, ExecContext& ctx) {
    const auto& c = static_cast<const ConstCode&>(code);
    // A text constant has an `Other` number, so a copy of its value is placed in the spill slot
    // before the caller reads it.
    if (!c.number.is_number()) [[unlikely]]
        ctx.spill() = c.value;
    return c.number;
}

Num num_const(const Code& code, ExecContext& ctx) {
    return num_const_inline(code, ctx);
}

// A cell that exists and holds no mutation is copied straight from the registry; a missing cell or
// a mutation goes through `ctx.get`.
Value run_var(const Code& code, ExecContext& ctx) {
    const ast::SymbolId symbol = static_cast<const VarCode&>(code).symbol;
    if (const Value* cell = ctx.registry().peek(symbol); cell && !cell->is_mutation()) return *cell;
    return ctx.get(symbol);
}

// Kept out of line so the inline fast path stays small; the value is spilled unless it is a
// number.
[[gnu::noinline]] Num num_var_the_long_way(ast::SymbolId symbol, ExecContext& ctx) {
    return spill_unless_number(ctx.get(symbol), ctx);
}

[[gnu::always_inline]] inline Num num_var_inline(const Code& code, ExecContext& ctx) {
    const ast::SymbolId symbol = static_cast<const VarCode&>(code).symbol;
    // Float and integer cells are returned without building a value; text, containers and missing
    // variables take the long way.
    if (const Value* cell = ctx.registry().peek(symbol)) [[likely]] {
        if (cell->is_float()) return Num::real(cell->as_float());
        if (cell->is_integer()) return Num::integer(cell->as_integer());
    }
    return num_var_the_long_way(symbol, ctx);
}

// Kept free of calls but the last, so that it needs no frame of its own.
Num num_var(const Code& code, ExecContext& ctx) {
    return num_var_inline(code, ctx);
}

// The whole subtree is evaluated by the tree walker, with no numeric shortcut.
Value run_tree(const Code& code, ExecContext& ctx) {
    return eval_tree(*static_cast<const TreeCode&>(code).source, ctx);
}

// --- Calls and subscripts ----------------------------------------------------

// A variable read with call syntax, its arguments evaluated: the element of
// an array, the member of an object, else the undefined-function error.
Value subscript_read(const CallCode& c, const Value& variable, std::span<const Value> args,
                     ExecContext& ctx) {
    // Reached once the arguments hold values; any other variable kind reports the
    // undefined-function error and yields an empty value.
    if (variable.is_array() || variable.is_object()) return subscript_container(variable, args);
    report_undefined_function(c.call->name, ctx);
    return Value();
}

// How far the in-place read of a pure subscript came.
enum class Subscript {
    Element,    // the element, or none
    NotNumber,  // argument `count` is no number and lies spilled
    NotInPlace  // every argument a number, the variable no array to read in place
};

// Evaluates the arguments, left to right, until one is no number; with all
// numbers, finds the element of the array variable in place while the
// registry is unshared. The variable is read after the arguments: they are
// pure, so the order makes no difference.
Subscript subscript_in_place(const CallCode& c, ExecContext& ctx, Num (&nums)[4],
                             std::size_t& count, const Value*& element) {
    const auto& exprs = c.call->args;
    // Four slots suffice because `compile` marks a subscript pure only with one to four arguments.
    std::int64_t subscripts[4];
    for (count = 0; count < exprs.size(); ++count) {
        nums[count] = run_compiled_num(exprs[count], ctx);
        // On a non-number, `count` stays at that argument's index and its value is left in the
        // spill slot for the long way.
        if (!nums[count].is_number()) return Subscript::NotNumber;
        subscripts[count] = nums[count].as_integer();
    }
    interp::Registry& registry = ctx.registry();
    const Value* cell = registry.peek(c.symbol);
    // No in-place read when the variable is missing, is not an array, or the registry is shared;
    // `NotInPlace` then carries every argument as a number.
    if (!cell || !cell->is_array() || registry.is_shared()) return Subscript::NotInPlace;
    Array* array = cell->unguarded_array();
    // A null array pointer, or an index that `element_at` rejects, leaves `element` null; callers
    // then return an empty value or 0.
    element = array ? element_at(*array, subscripts, count) : nullptr;
    return Subscript::Element;
}

// The rest of a pure subscript read the long way: the arguments evaluated
// so far, the spilled one, then the others.
[[gnu::noinline]] Value subscript_the_long_way(const CallCode& c, ExecContext& ctx,
                                               const Num (&nums)[4], std::size_t count,
                                               Subscript how) {
    const auto& exprs = c.call->args;
    Value args[4];
    // Numbers already computed are turned back into values; after `NotInPlace`, `count` equals the
    // argument count, so this loop fills them all.
    for (std::size_t k = 0; k < count; ++k) args[k] = nums[k].value();
    if (how == Subscript::NotNumber) {
        // The spilled argument must be taken before the later arguments run, since any of them may
        // spill again and overwrite the slot.
        args[count] = std::move(ctx.spill());
        for (std::size_t k = count + 1; k < exprs.size(); ++k)
            args[k] = run_compiled(exprs[k], ctx);
    }
    // The variable is read only after all arguments, matching the order of the in-place path.
    const Value variable = ctx.get(c.symbol);
    return subscript_read(c, variable, std::span<const Value>(args, exprs.size()), ctx);
}

Value run_call(const Code& code, ExecContext& ctx) {
    const auto& c = static_cast<const CallCode&>(code);
    // Functions are looked up on every run, so a callable defined after compilation takes
    // precedence over a variable of the same name.
    const interp::Function* fn = ctx.functions().find(c.symbol);
    if (fn) return call_function(*fn, c.call->args, ctx);
    // An impure or argument-less call syntax takes the general route, which evaluates arguments
    // only after finding the container.
    if (!c.pure_subscript) return read_with_call_syntax(c.symbol, c.call->name, c.call->args, ctx);
    Num nums[4];
    std::size_t count = 0;
    const Value* element = nullptr;
    const Subscript how = subscript_in_place(c, ctx, nums, count, element);
    if (how != Subscript::Element) [[unlikely]]
        return subscript_the_long_way(c, ctx, nums, count, how);
    // A missing element reads as an empty value here, whereas `num_call` returns the integer 0.
    return element ? *element : Value();
}

Num num_call(const Code& code, ExecContext& ctx) {
    const auto& c = static_cast<const CallCode&>(code);
    if (const interp::Function* fn = ctx.functions().find(c.symbol)) {
        // User functions return through `call_user_num`, which hands back a Num without building a
        // value on the by-value path.
        if (const auto* user = std::get_if<interp::BasicFunction>(fn)) [[likely]]
            return call_user_num(*user, c.call->args, ctx);
        return spill_unless_number(call_function(*fn, c.call->args, ctx), ctx);
    }
    if (!c.pure_subscript)
        return spill_unless_number(read_with_call_syntax(c.symbol, c.call->name, c.call->args, ctx),
                                   ctx);
    Num nums[4];
    std::size_t count = 0;
    const Value* element = nullptr;
    const Subscript how = subscript_in_place(c, ctx, nums, count, element);
    if (how != Subscript::Element) [[unlikely]]
        return spill_unless_number(subscript_the_long_way(c, ctx, nums, count, how), ctx);
    // A missing element counts as 0 on the numeric path.
    if (!element) return Num::integer(0);
    const Num n = num_of(*element);
    // A text or container element is copied into the spill slot and travels as `Other`.
    if (!n.is_number()) ctx.spill() = *element;
    return n;
}

// --- Operands: read in place when the shape allows -------------------------

struct AnyOperand {
    // The general operand calls through the node's `num` pointer; the two policies below inline
    // the variable and constant reads instead.
    [[gnu::always_inline]] static Num get(const Code& code, ExecContext& ctx) {
        return code.num(code, ctx);
    }
};
struct VarOperand {
    [[gnu::always_inline]] static Num get(const Code& code, ExecContext& ctx) {
        return num_var_inline(code, ctx);
    }
};
struct ConstOperand {
    [[gnu::always_inline]] static Num get(const Code& code, ExecContext& ctx) {
        return num_const_inline(code, ctx);
    }
};

// --- Operators ---------------------------------------------------------------

Num num_negate(const Code& code, ExecContext& ctx) {
    const auto& u = static_cast<const UnaryCode&>(code);
    const Num n = u.operand->num(*u.operand, ctx);
    // Integer negation wraps, so negating the smallest integer gives itself back; a float just
    // flips its sign.
    if (n.kind == Num::Kind::Integer) return Num::integer(detail::wrapping_sub(0, n.i));
    if (n.kind == Num::Kind::Float) return Num::real(-n.f);
    // For a non-number, the spilled value is taken and negated on values, and the result is
    // spilled again unless it is a number.
    const Value operand = std::move(ctx.spill());
    return spill_unless_number(neg(operand), ctx);
}

Num num_not(const Code& code, ExecContext& ctx) {
    const auto& u = static_cast<const UnaryCode&>(code);
    const Num n = u.operand->num(*u.operand, ctx);
    // NOT yields 1 for a falsy operand and 0 otherwise; a non-number is judged by the spilled
    // value's truthiness.
    if (n.is_number()) return Num::integer(n.truthy() ? 0 : 1);
    const Value operand = std::move(ctx.spill());
    return Num::integer(operand.is_truthy() ? 0 : 1);
}

// The operator on two numbers, as `apply_binary` computes it for them.
template <BinaryOp op>
[[gnu::always_inline]] inline Num numeric(Num l, Num r, ExecContext& ctx) {
    using namespace binary_detail;
    // Integer arithmetic is used only when both sides are integers; otherwise both become doubles,
    // e.g. 1 + 2.5 gives 3.5.
    const bool ints = l.kind == Num::Kind::Integer && r.kind == Num::Kind::Integer;
    if constexpr (op == BinaryOp::Add) {
        // Integer `+`, `-` and `*` wrap on overflow instead of raising an error.
        if (ints) return Num::integer(detail::wrapping_add(l.i, r.i));
        return Num::real(l.as_double() + r.as_double());
    } else if constexpr (op == BinaryOp::Sub) {
        if (ints) return Num::integer(detail::wrapping_sub(l.i, r.i));
        return Num::real(l.as_double() - r.as_double());
    } else if constexpr (op == BinaryOp::Mul) {
        if (ints) return Num::integer(detail::wrapping_mul(l.i, r.i));
        return Num::real(l.as_double() * r.as_double());
    } else if constexpr (op == BinaryOp::Div) {
        const double divisor = r.as_double();
        if (divisor == 0.0) {
            division_by_zero(ctx);
            return Num::real(0.0);
        }
        return Num::real(l.as_double() / divisor);
    } else if constexpr (op == BinaryOp::IntDiv || op == BinaryOp::Mod) {
        const std::int64_t a = l.as_integer();
        const std::int64_t b = r.as_integer();
        if (b == 0) {
            division_by_zero(ctx);
            return Num::integer(0);
        }
        if constexpr (op == BinaryOp::IntDiv) {
            // The one quotient that does not fit wraps to itself.
            if (b == -1) return Num::integer(a == kMinInteger ? kMinInteger : -a);
            return Num::integer(a / b);
        } else {
            if (b == -1) return Num::integer(0);
            return Num::integer(a % b);
        }
    } else if constexpr (op == BinaryOp::Eq || op == BinaryOp::Ne) {
        // `Eq` and `Ne` share one test: the result is 1 when the equality matches the operator's
        // sense.
        const bool equal = ints ? l.i == r.i : l.as_double() == r.as_double();
        return Num::integer((op == BinaryOp::Eq) == equal ? 1 : 0);
    } else if constexpr (op == BinaryOp::Lt) {
        return Num::integer((ints ? l.i < r.i : l.as_double() < r.as_double()) ? 1 : 0);
    } else if constexpr (op == BinaryOp::Le) {
        return Num::integer((ints ? l.i <= r.i : l.as_double() <= r.as_double()) ? 1 : 0);
    } else if constexpr (op == BinaryOp::Gt) {
        return Num::integer((ints ? l.i > r.i : l.as_double() > r.as_double()) ? 1 : 0);
    } else if constexpr (op == BinaryOp::Ge) {
        return Num::integer((ints ? l.i >= r.i : l.as_double() >= r.as_double()) ? 1 : 0);
    } else if constexpr (op == BinaryOp::And) {
        return Num::integer(l.truthy() && r.truthy() ? 1 : 0);
    } else {
        static_assert(op == BinaryOp::Or);
        return Num::integer(l.truthy() || r.truthy() ? 1 : 0);
    }
}

// An operand is not a number: the operator on values. The left operand has
// been evaluated (as `left`, or spilled); the right one is evaluated here
// unless it already was.
template <BinaryOp op>
[[gnu::noinline]] Num general_after_left(const BinaryCode& b, ExecContext& ctx) {
    // The spilled left value is moved out before the right operand runs, because the right side's
    // own numeric path may spill and overwrite the slot.
    const Value left = std::move(ctx.spill());
    const Value right = b.right->run(*b.right, ctx);
    return spill_unless_number(apply_binary<op>(left, right, ctx), ctx);
}

template <BinaryOp op>
[[gnu::noinline]] Num general_after_right(Num l, ExecContext& ctx) {
    // The left side was a number and is boxed again; only the right one waits in the spill slot.
    const Value left = l.value();
    const Value right = std::move(ctx.spill());
    return spill_unless_number(apply_binary<op>(left, right, ctx), ctx);
}

template <BinaryOp op, typename L, typename R>
Num num_binary(const Code& code, ExecContext& ctx) {
    const auto& b = static_cast<const BinaryCode&>(code);
    // Left first: a pseudo-variable or a call may have effects.
    const Num l = L::get(*b.left, ctx);
    // The left operand is evaluated first and the right one only afterward, so the effects of
    // calls happen in source order.
    if (l.kind == Num::Kind::Other) [[unlikely]]
        return general_after_left<op>(b, ctx);
    const Num r = R::get(*b.right, ctx);
    if (r.kind == Num::Kind::Other) [[unlikely]]
        return general_after_right<op>(l, ctx);
    return numeric<op>(l, r, ctx);
}

template <BinaryOp op, typename L, typename R>
Value run_binary(const Code& code, ExecContext& ctx) {
    // The value entry shares the numeric body and boxes its result, spilled values included.
    return value_of(num_binary<op, L, R>(code, ctx), ctx);
}

// The shape of an operand decides which policy reads it in `num_binary`.
enum class Shape { Any, Var, Const };

// Leaves are recognised by their numeric function pointer, which only `VarCode` and `ConstCode`
// nodes carry.
Shape shape_of(const Code& code) {
    if (code.num == num_var) return Shape::Var;
    if (code.num == num_const) return Shape::Const;
    return Shape::Any;
}

struct BinaryRuns {
    Code::Run run;
    Code::RunNum num;
};

// Each operator has nine combinations of operand shapes, so 14 operators give 126 pairs of run and
// numeric functions.
template <BinaryOp op, typename L, typename R>
BinaryRuns runs_of() {
    return BinaryRuns{run_binary<op, L, R>, num_binary<op, L, R>};
}

template <BinaryOp op, typename L>
BinaryRuns pick_right(Shape right) {
    switch (right) {
        case Shape::Var:
            return runs_of<op, L, VarOperand>();
        case Shape::Const:
            return runs_of<op, L, ConstOperand>();
        case Shape::Any:
            break;
    }
    return runs_of<op, L, AnyOperand>();
}

template <BinaryOp op>
BinaryRuns pick(Shape left, Shape right) {
    switch (left) {
        case Shape::Var:
            return pick_right<op, VarOperand>(right);
        case Shape::Const:
            return pick_right<op, ConstOperand>(right);
        case Shape::Any:
            break;
    }
    return pick_right<op, AnyOperand>(right);
}

BinaryRuns binary_runs(BinaryOp op, Shape left, Shape right) {
    switch (op) {
#define VZ_PICK_CASE(name) \
    case BinaryOp::name:   \
        return pick<BinaryOp::name>(left, right);
        VZ_PICK_CASE(Add)
        VZ_PICK_CASE(Sub)
        VZ_PICK_CASE(Mul)
        VZ_PICK_CASE(Div)
        VZ_PICK_CASE(IntDiv)
        VZ_PICK_CASE(Mod)
        VZ_PICK_CASE(Eq)
        VZ_PICK_CASE(Ne)
        VZ_PICK_CASE(Lt)
        VZ_PICK_CASE(Le)
        VZ_PICK_CASE(Gt)
        VZ_PICK_CASE(Ge)
        VZ_PICK_CASE(And)
        VZ_PICK_CASE(Or)
#undef VZ_PICK_CASE
    }
    // Reached only for a value outside the enumeration, which is then treated as `Add`.
    return pick<BinaryOp::Add>(left, right);
}

// --- The compiler ------------------------------------------------------------

constexpr std::size_t kInPlaceSubscripts = 4;

// Children are compiled before their parent, so a binary node can pick its specialisation from its
// operands' shapes.
CodePtr compile(const Expr& expr) {
    switch (expr.kind()) {
        case ast::ExprKind::Number:
            return std::make_unique<ConstCode>(run_const, num_const,
                                               Value(expr.get<Expr::Number>().value));
        case ast::ExprKind::String:
            return std::make_unique<ConstCode>(run_const, num_const,
                                               Value(expr.get<Expr::String>().value));
        case ast::ExprKind::Variable: {
            const auto& v = expr.get<Expr::Variable>();
            return std::make_unique<VarCode>(run_var, num_var, v.symbol.get(v.name));
        }
        case ast::ExprKind::Call: {
            const auto& call = expr.get<Expr::Call>();
            // A subscript counts as pure only with one to four arguments, each compiled to pure
            // code; `subscript_in_place` relies on that bound.
            bool pure = !call.args.empty() && call.args.size() <= kInPlaceSubscripts;
            for (const Expr& arg : call.args) pure = pure && compiled(arg).pure;
            return std::make_unique<CallCode>(run_call, num_call, call, pure);
        }
        case ast::ExprKind::Unary: {
            const auto& u = expr.get<Expr::Unary>();
            // Every unary operator other than `Not` is compiled as negation.
            if (u.op == ast::UnaryOp::Not)
                return std::make_unique<UnaryCode>(value_by_num<num_not>, num_not,
                                                   compile(*u.operand));
            return std::make_unique<UnaryCode>(value_by_num<num_negate>, num_negate,
                                               compile(*u.operand));
        }
        case ast::ExprKind::Binary: {
            const auto& b = expr.get<Expr::Binary>();
            CodePtr left = compile(*b.left);
            CodePtr right = compile(*b.right);
            const BinaryRuns runs = binary_runs(b.op, shape_of(*left), shape_of(*right));
            return std::make_unique<BinaryCode>(runs.run, runs.num, std::move(left),
                                                std::move(right));
        }
        // These kinds get no compiled form and fall through to the tree fallback below.
        case ast::ExprKind::Range:
        case ast::ExprKind::Coordinate:
        case ast::ExprKind::Mutation:
        case ast::ExprKind::Member:
        case ast::ExprKind::Index:
            break;
    }
    return std::make_unique<TreeCode>(run_tree, num_by_value<run_tree>, expr);
}

}  // namespace

// Ownership of the new tree is released into the expression's `code` slot, and the caller gets
// back the code that `install` returns.
const Code& compile_slow(const Expr& expr) {
    return *static_cast<const Code*>(expr.code.install(compile(expr).release()));
}

}  // namespace vezezavor::exec
