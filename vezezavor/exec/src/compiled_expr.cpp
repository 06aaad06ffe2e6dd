// Expressions compiled to a tree of small functions.

#include "compiled_expr.hpp"

#include <memory>
#include <utility>

#include "binary_ops.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {
namespace {

using ast::BinaryOp;
using ast::Expr;
using interp::ExecContext;

using CodePtr = std::unique_ptr<const Code>;

struct ConstCode final : Code {
    ConstCode(Run r, Value v) : Code(r), value(std::move(v)) {}
    Value value;
};

struct VarCode final : Code {
    VarCode(Run r, ast::SymbolId s) : Code(r), symbol(s) {}
    ast::SymbolId symbol;
};

struct UnaryCode final : Code {
    UnaryCode(Run r, CodePtr o) : Code(r), operand(std::move(o)) {}
    CodePtr operand;
};

struct BinaryCode final : Code {
    BinaryCode(Run r, CodePtr a, CodePtr b) : Code(r), left(std::move(a)), right(std::move(b)) {}
    CodePtr left;
    CodePtr right;
};

struct CallCode final : Code {
    CallCode(Run r, const Expr::Call& c) : Code(r), call(&c), symbol(c.symbol.get(c.name)) {}
    const Expr::Call* call;
    ast::SymbolId symbol;
};

struct TreeCode final : Code {
    TreeCode(Run r, const Expr& e) : Code(r), source(&e) {}
    const Expr* source;
};

// --- Leaves ------------------------------------------------------------------

Value run_const(const Code& code, ExecContext&) {
    return static_cast<const ConstCode&>(code).value;
}

Value run_var(const Code& code, ExecContext& ctx) {
    return ctx.get(static_cast<const VarCode&>(code).symbol);
}

Value run_call(const Code& code, ExecContext& ctx) {
    const auto& c = static_cast<const CallCode&>(code);
    return call_function_with_loc(c.symbol, c.call->name, c.call->args, ctx);
}

Value run_tree(const Code& code, ExecContext& ctx) {
    return eval_tree(*static_cast<const TreeCode&>(code).source, ctx);
}

// --- Operands: read in place when the shape allows -------------------------

struct AnyOperand {
    [[gnu::always_inline]] static Value get(const Code& code, ExecContext& ctx) {
        return code.run(code, ctx);
    }
};
struct VarOperand {
    [[gnu::always_inline]] static Value get(const Code& code, ExecContext& ctx) {
        return ctx.get(static_cast<const VarCode&>(code).symbol);
    }
};
struct ConstOperand {
    static const Value& get(const Code& code, ExecContext&) {
        return static_cast<const ConstCode&>(code).value;
    }
};

// --- Operators ---------------------------------------------------------------

Value run_negate(const Code& code, ExecContext& ctx) {
    const auto& u = static_cast<const UnaryCode&>(code);
    const Value operand = u.operand->run(*u.operand, ctx);
    if (operand.is_integer()) return Value(detail::wrapping_sub(0, operand.as_integer()));
    if (operand.is_float()) return Value(-operand.as_float());
    return neg(operand);
}

Value run_not(const Code& code, ExecContext& ctx) {
    const auto& u = static_cast<const UnaryCode&>(code);
    return Value(u.operand->run(*u.operand, ctx).is_truthy() ? 0 : 1);
}

template <BinaryOp op, typename L, typename R>
Value run_binary(const Code& code, ExecContext& ctx) {
    const auto& b = static_cast<const BinaryCode&>(code);
    // Left first: a pseudo-variable or a call may have effects.
    const auto& left = L::get(*b.left, ctx);
    const auto& right = R::get(*b.right, ctx);
    return apply_binary<op>(left, right, ctx);
}

enum class Shape { Any, Var, Const };

Shape shape_of(const Code& code) {
    if (code.run == run_var) return Shape::Var;
    if (code.run == run_const) return Shape::Const;
    return Shape::Any;
}

template <BinaryOp op, typename L>
Code::Run pick_right(Shape right) {
    switch (right) {
        case Shape::Var:
            return run_binary<op, L, VarOperand>;
        case Shape::Const:
            return run_binary<op, L, ConstOperand>;
        case Shape::Any:
            break;
    }
    return run_binary<op, L, AnyOperand>;
}

template <BinaryOp op>
Code::Run pick(Shape left, Shape right) {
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

Code::Run binary_run(BinaryOp op, Shape left, Shape right) {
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
    return pick<BinaryOp::Add>(left, right);
}

// --- The compiler ------------------------------------------------------------

CodePtr compile(const Expr& expr) {
    switch (expr.kind()) {
        case ast::ExprKind::Number:
            return std::make_unique<ConstCode>(run_const, Value(expr.get<Expr::Number>().value));
        case ast::ExprKind::String:
            return std::make_unique<ConstCode>(run_const, Value(expr.get<Expr::String>().value));
        case ast::ExprKind::Variable: {
            const auto& v = expr.get<Expr::Variable>();
            return std::make_unique<VarCode>(run_var, v.symbol.get(v.name));
        }
        case ast::ExprKind::Call:
            return std::make_unique<CallCode>(run_call, expr.get<Expr::Call>());
        case ast::ExprKind::Unary: {
            const auto& u = expr.get<Expr::Unary>();
            return std::make_unique<UnaryCode>(u.op == ast::UnaryOp::Not ? run_not : run_negate,
                                               compile(*u.operand));
        }
        case ast::ExprKind::Binary: {
            const auto& b = expr.get<Expr::Binary>();
            CodePtr left = compile(*b.left);
            CodePtr right = compile(*b.right);
            const Code::Run run = binary_run(b.op, shape_of(*left), shape_of(*right));
            return std::make_unique<BinaryCode>(run, std::move(left), std::move(right));
        }
        case ast::ExprKind::Range:
        case ast::ExprKind::Coordinate:
        case ast::ExprKind::Mutation:
        case ast::ExprKind::Member:
        case ast::ExprKind::Index:
            break;
    }
    return std::make_unique<TreeCode>(run_tree, expr);
}

}  // namespace

const Code& compile_slow(const Expr& expr) {
    return *static_cast<const Code*>(expr.code.install(compile(expr).release()));
}

}  // namespace vezezavor::exec
