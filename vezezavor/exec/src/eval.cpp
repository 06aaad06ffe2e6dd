// The expression evaluator.

#include <fmt/format.h>

#include <limits>

#include "binary_ops.hpp"
#include "compiled_expr.hpp"
#include "eval_internal.hpp"
#include "texts.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

using ast::Expr;

Value int_value(bool b) {
    // Truth values are the Integers 1 and 0.
    return Value(b ? 1 : 0);
}

// The target is evaluated first, through its compiled form. An object gives the named member, or
// an empty `Value` if there is none. An array gives an empty `Value` with no error. A coordinate
// accepts only a single letter.
[[gnu::noinline]] Value eval_member(const Expr::Member& m, ExecContext& ctx) {
    const Value target = eval_expr(*m.target, ctx);
    switch (target.tag()) {
        case Value::Tag::Object:
            return target.as_object().get(m.member).value_or(Value());
        case Value::Tag::Array:
            return Value();
        case Value::Tag::Coordinate: {
            if (m.member.size() == 1) {
                // 4 means "no component letter", which routes to the error below.
                std::size_t component = 4;
                switch (m.member[0]) {
                    case 'x':
                    case 'X':
                        component = 0;
                        break;
                    case 'y':
                    case 'Y':
                        component = 1;
                        break;
                    case 'z':
                    case 'Z':
                        component = 2;
                        break;
                    case 'w':
                    case 'W':
                        component = 3;
                        break;
                    default:
                        break;
                }
                if (component < 4) {
                    const auto& parts = target.as_coordinate().components;
                    // A letter past the stored components reads as 0.0; for example, `.z` on a
                    // two-component coordinate gives 0.0.
                    return Value(component < parts.size() ? parts[component] : 0.0);
                }
            }
            interp::runtime_error(
                ctx, texts::kCoordinateKeyword,
                fmt::format(fmt::runtime(texts::kCoordinateNoProperty), m.member));
            return Value();
        }
        default:
            break;
    }
    // An Integer 0 target gets its own message and hint; any other type is named in the message.
    if (target.is_integer() && target.as_integer() == 0) {
        interp::runtime_error(ctx, texts::kDimKeyword,
                              fmt::format(fmt::runtime(texts::kMemberOfZero), m.member),
                              texts::kMemberOfZeroHint);
    } else {
        interp::runtime_error(
            ctx, texts::kDimKeyword,
            fmt::format(fmt::runtime(texts::kMemberOfOther), m.member, target.type_name()),
            texts::kMemberOfOtherHint);
    }
    return Value();
}

// Lists the values for error messages, separated by ", "; for example, 1 and 2 give "1, 2".
std::string joined_display(std::span<const Value> values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        values[i].append_display(out);
    }
    return out;
}

[[gnu::noinline]] Value eval_index(const Expr::Index& ix, ExecContext& ctx) {
    const Value target = eval_expr(*ix.target, ctx);
    // All subscripts are evaluated before the target's type is checked, so their effects happen
    // even when an error follows.
    std::vector<Value> args = eval_exprs(ix.args, ctx);
    if (target.is_array() || target.is_object()) return subscript_container(target, args);
    if (target.is_integer() && target.as_integer() == 0) {
        interp::runtime_error(ctx, texts::kDimKeyword,
                              fmt::format(fmt::runtime(texts::kIndexOfZero), joined_display(args)),
                              texts::kIndexOfZeroHint);
    } else {
        interp::runtime_error(ctx, texts::kDimKeyword,
                              fmt::format(fmt::runtime(texts::kIndexOfOther), joined_display(args),
                                          target.type_name()),
                              texts::kIndexOfOtherHint);
    }
    return Value();
}

[[gnu::noinline]] Value eval_range(const Expr::Range& r, ExecContext& ctx) {
    Range range;
    range.start = eval_exprs_to_i64(r.start, ctx);
    range.end = eval_exprs_to_i64(r.end, ctx);
    // For example, two start bounds and three end bounds raise the dimension error and give an
    // empty `Value`.
    if (range.start.size() != range.end.size()) {
        interp::runtime_error(ctx, texts::kRangeKeyword,
                              fmt::format(fmt::runtime(texts::kRangeDimensions), range.start.size(),
                                          range.end.size()),
                              texts::kRangeDimensionsHint);
        return Value();
    }
    return Value(std::move(range));
}

}  // namespace

// Returns nullopt as soon as any index is negative; an empty span gives an empty vector.
std::optional<std::vector<std::size_t>> to_indices(std::span<const std::int64_t> indices) {
    std::vector<std::size_t> out;
    out.reserve(indices.size());
    for (const std::int64_t i : indices) {
        if (i < 0) return std::nullopt;
        out.push_back(static_cast<std::size_t>(i));
    }
    return out;
}

std::string member_key(std::int64_t index) {
    // The index in decimal; for example, -3 gives "-3".
    return fmt::format("{}", index);
}

Value subscript_container(const Value& target, std::span<const Value> args) {
    if (target.is_array()) {
        // Up to four subscripts sit on the stack; more go into `large`.
        std::size_t small[4];
        std::vector<std::size_t> large;
        std::size_t* indices = small;
        if (args.size() > 4) {
            large.resize(args.size());
            indices = large.data();
        }
        for (std::size_t k = 0; k < args.size(); ++k) {
            const std::int64_t i = args[k].to_integer();
            // A negative subscript or an element that `get` cannot find gives an empty `Value`,
            // not an error.
            if (i < 0) return Value();
            indices[k] = static_cast<std::size_t>(i);
        }
        return target.as_array()
            .get(std::span<const std::size_t>(indices, args.size()))
            .value_or(Value());
    }
    if (target.is_object() && args.size() == 1) {
        // An object takes exactly one subscript, looked up by its display text; any other count
        // gives an empty `Value`.
        return target.as_object().get(args[0].display_text()).value_or(Value());
    }
    return Value();
}

namespace {

[[gnu::noinline]] Value eval_coordinate(const Expr::Coordinate& coordinate, ExecContext& ctx) {
    Coordinate c;
    for (const Expr& e : coordinate.components)
        c.components.push_back(eval_expr(e, ctx).to_float());
    return Value(std::move(c));
}

[[gnu::noinline]] Value eval_mutation(const Expr::Mutation& mutation, ExecContext& ctx) {
    Mutation m;
    m.coords = eval_mutation_points(mutation.points, ctx);
    return Value(std::move(m));
}

}  // namespace

// Each call dispatches on the node's kind. The compiled code sends its rarer kinds here, and
// operands are evaluated back through `eval_expr`.
Value eval_tree(const Expr& expr, ExecContext& ctx) {
    switch (expr.kind()) {
        case ast::ExprKind::Number:
            return Value(expr.get<Expr::Number>().value);
        case ast::ExprKind::String:
            return Value(expr.get<Expr::String>().value);
        case ast::ExprKind::Variable: {
            const auto& v = expr.get<Expr::Variable>();
            // The symbol is resolved from the name, and the value is returned through the
            // context's `get`.
            return ctx.get(v.symbol.get(v.name));
        }
        case ast::ExprKind::Range:
            return eval_range(expr.get<Expr::Range>(), ctx);
        case ast::ExprKind::Coordinate:
            return eval_coordinate(expr.get<Expr::Coordinate>(), ctx);
        case ast::ExprKind::Mutation:
            return eval_mutation(expr.get<Expr::Mutation>(), ctx);
        case ast::ExprKind::Call: {
            const auto& call = expr.get<Expr::Call>();
            return call_function_with_loc(call.symbol.get(call.name), call.name, call.args, ctx);
        }
        case ast::ExprKind::Member:
            return eval_member(expr.get<Expr::Member>(), ctx);
        case ast::ExprKind::Index:
            return eval_index(expr.get<Expr::Index>(), ctx);
        case ast::ExprKind::Unary: {
            const auto& u = expr.get<Expr::Unary>();
            const Value operand = eval_expr(*u.operand, ctx);
            // NOT gives 1 or 0; the only other unary operator takes `neg`.
            if (u.op == ast::UnaryOp::Not) return int_value(!operand.is_truthy());
            return neg(operand);
        }
        case ast::ExprKind::Binary: {
            const auto& b = expr.get<Expr::Binary>();
            // Both operands always run, left first: AND and OR do not
            // short-circuit.
            const Value left = eval_expr(*b.left, ctx);
            const Value right = eval_expr(*b.right, ctx);
            return apply_binary(b.op, left, right, ctx);
        }
    }
    // Reached only for a kind the switch does not list.
    return Value();
}

Value eval_expr(const Expr& expr, ExecContext& ctx) {
    // Always goes through the compiled form, which calls `eval_tree` back for the kinds it does
    // not compile.
    return run_compiled(expr, ctx);
}

std::vector<Value> eval_exprs(std::span<const Expr> exprs, ExecContext& ctx) {
    std::vector<Value> out;
    out.reserve(exprs.size());
    for (const Expr& e : exprs) out.push_back(eval_expr(e, ctx));
    return out;
}

std::vector<std::int64_t> eval_exprs_to_i64(std::span<const Expr> exprs, ExecContext& ctx) {
    std::vector<std::int64_t> out;
    out.reserve(exprs.size());
    // Each value is converted with `to_integer`, in source order.
    for (const Expr& e : exprs) out.push_back(eval_expr(e, ctx).to_integer());
    return out;
}

std::vector<std::string> eval_exprs_to_text(std::span<const Expr> exprs, ExecContext& ctx) {
    std::vector<std::string> out;
    out.reserve(exprs.size());
    for (const Expr& e : exprs) out.push_back(eval_expr(e, ctx).display_text());
    return out;
}

std::vector<Coord2D> eval_mutation_points(std::span<const std::pair<Expr, Expr>> pairs,
                                          ExecContext& ctx) {
    std::vector<Coord2D> out;
    out.reserve(pairs.size());
    for (const auto& [x, y] : pairs) {
        // Within each pair, x is evaluated before y, and the pairs are taken in order.
        const std::int64_t px = eval_expr(x, ctx).to_integer();
        const std::int64_t py = eval_expr(y, ctx).to_integer();
        out.push_back(Coord2D{px, py});
    }
    return out;
}

}  // namespace vezezavor::exec
