/*
 * The binary operators are applied through `apply_binary`, a template with one `if constexpr`
 * branch per operator, so each instantiation holds only its own operator's code. The overload that
 * takes the operator at run time switches to the matching instantiation. Shared helpers in
 * `binary_detail` report division by zero and failed products, and give integers an exact path
 * before falling back to floats. On an error the runtime error is raised and a placeholder value
 * is returned, so the caller can finish its step.
 */
#pragma once
// The binary operators of the language, one function per operator, shared
// by the tree evaluator and the compiled expressions. Both operands are
// already evaluated, left first: AND and OR do not short-circuit.

#include <compare>
#include <cstdint>
#include <limits>

#include "texts.hpp"
#include "vezezavor/ast/expr.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::exec {

namespace binary_detail {

// Both integer-division paths test for this value because the quotient of the smallest 64-bit
// integer by -1 does not fit, and computing it with `/` or `%` is undefined in C++.
inline constexpr std::int64_t kMinInteger = std::numeric_limits<std::int64_t>::min();

// Cold and never inlined, so the error report stays out of every operator body that may reach it.
// The empty first argument means no keyword is given.
[[gnu::cold, gnu::noinline]] inline void division_by_zero(interp::ExecContext& ctx) {
    interp::runtime_error(ctx, "", texts::kDivisionByZero, texts::kDivisionByZeroHint);
}

// Only reached when a `Mul` operand is not a number; `checked_mul` can then fail, and its error is
// reported while an empty value stands in as the result.
[[gnu::cold, gnu::noinline]] inline Value checked_product(const Value& left, const Value& right,
                                                          interp::ExecContext& ctx) {
    auto product = checked_mul(left, right);
    if (!product) {
        interp::runtime_error(ctx, "", product.error());
        return Value();
    }
    return std::move(*product);
}

// Truth values are the integers 1 and 0, never floats.
inline Value int_value(bool b) {
    return Value(b ? 1 : 0);
}

// The language's order of two numbers, as `partial_cmp` gives it; the
// caller has checked both are numbers.
inline std::partial_ordering number_order(const Value& l, const Value& r) {
    // Two integers compare exactly; any other pair of numbers compares as doubles, e.g. 3 and 2.5
    // as 3.0 > 2.5. A NaN gives `unordered`, which every comparison operator below turns into 0.
    if (l.is_integer() && r.is_integer()) return l.as_integer() <=> r.as_integer();
    return l.to_float() <=> r.to_float();
}

// Any pair with a non-number, text included, is ordered by `partial_cmp`.
inline std::partial_ordering order(const Value& l, const Value& r) {
    if (l.is_number() && r.is_number()) return number_order(l, r);
    return partial_cmp(l, r);
}

// Mixed integer and float compare as doubles, so 2 = 2.0 yields 1; anything else goes to `eq`.
inline bool equal(const Value& l, const Value& r) {
    if (l.is_integer() && r.is_integer()) return l.as_integer() == r.as_integer();
    if (l.is_number() && r.is_number()) return l.to_float() == r.to_float();
    return eq(l, r);
}

}  // namespace binary_detail

// Operands arrive already evaluated; only `Div`, `IntDiv`, `Mod` and a non-number `Mul` can raise
// an error here.
template <ast::BinaryOp op>
inline Value apply_binary(const Value& left, const Value& right, interp::ExecContext& ctx) {
    using ast::BinaryOp;
    using namespace binary_detail;
    if constexpr (op == BinaryOp::Add) {
        return add(left, right);
    } else if constexpr (op == BinaryOp::Sub) {
        return sub(left, right);
    } else if constexpr (op == BinaryOp::Mul) {
        // Two numbers take plain `mul`; a non-number operand goes through the checked path.
        if (left.is_number() && right.is_number()) return mul(left, right);
        return checked_product(left, right, ctx);
    } else if constexpr (op == BinaryOp::Div) {
        // The divisor is tested after conversion to float, so both 0 and 0.0 raise the error; 0.0
        // is returned in its place.
        if (right.to_float() == 0.0) {
            division_by_zero(ctx);
            return Value(0.0);
        }
        return div(left, right);
    } else if constexpr (op == BinaryOp::IntDiv) {
        const std::int64_t l = left.to_integer();
        const std::int64_t r = right.to_integer();
        if (r == 0) {
            division_by_zero(ctx);
            return Value();
        }
        // The one quotient that does not fit wraps to itself.
        if (r == -1) return Value(l == kMinInteger ? kMinInteger : -l);
        return Value(l / r);
    } else if constexpr (op == BinaryOp::Mod) {
        const std::int64_t l = left.to_integer();
        const std::int64_t r = right.to_integer();
        if (r == 0) {
            division_by_zero(ctx);
            return Value();
        }
        // Any integer modulo -1 is 0, and answering directly avoids the undefined `kMinInteger %
        // -1`. Otherwise the sign follows the dividend: -7 MOD 3 gives -1.
        if (r == -1) return Value(0);
        return Value(l % r);
    } else if constexpr (op == BinaryOp::Eq) {
        return int_value(equal(left, right));
    } else if constexpr (op == BinaryOp::Ne) {
        return int_value(!equal(left, right));
    } else if constexpr (op == BinaryOp::Lt) {
        return int_value(order(left, right) == std::partial_ordering::less);
    } else if constexpr (op == BinaryOp::Le) {
        // With an unordered pair (a NaN) neither case holds, so `Le` gives 0, as does `Ge` below.
        const auto o = order(left, right);
        return int_value(o == std::partial_ordering::less ||
                         o == std::partial_ordering::equivalent);
    } else if constexpr (op == BinaryOp::Gt) {
        return int_value(order(left, right) == std::partial_ordering::greater);
    } else if constexpr (op == BinaryOp::Ge) {
        const auto o = order(left, right);
        return int_value(o == std::partial_ordering::greater ||
                         o == std::partial_ordering::equivalent);
    } else if constexpr (op == BinaryOp::And) {
        // Only truthiness counts, so 2 AND 3 gives 1, not a bitwise result.
        return int_value(left.is_truthy() && right.is_truthy());
    } else {
        static_assert(op == BinaryOp::Or);
        return int_value(left.is_truthy() || right.is_truthy());
    }
}

// The same with the operator known only at run time.
inline Value apply_binary(ast::BinaryOp op, const Value& left, const Value& right,
                          interp::ExecContext& ctx) {
    using ast::BinaryOp;
    // Every enumerator has its case; the macro expands each to a call of its instantiation.
    switch (op) {
#define VZ_BINARY_CASE(name) \
    case BinaryOp::name:     \
        return apply_binary<BinaryOp::name>(left, right, ctx);
        VZ_BINARY_CASE(Add)
        VZ_BINARY_CASE(Sub)
        VZ_BINARY_CASE(Mul)
        VZ_BINARY_CASE(Div)
        VZ_BINARY_CASE(IntDiv)
        VZ_BINARY_CASE(Mod)
        VZ_BINARY_CASE(Eq)
        VZ_BINARY_CASE(Ne)
        VZ_BINARY_CASE(Lt)
        VZ_BINARY_CASE(Le)
        VZ_BINARY_CASE(Gt)
        VZ_BINARY_CASE(Ge)
        VZ_BINARY_CASE(And)
        VZ_BINARY_CASE(Or)
#undef VZ_BINARY_CASE
    }
    // Reached only for a value outside the enumeration, which yields an empty value.
    return Value();
}

}  // namespace vezezavor::exec
