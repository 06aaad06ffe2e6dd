// Assignment, DIM and REDIM, CONST, ERASE, SWAP, PUSH and QUEUE.

#include <fmt/format.h>

#include "eval_internal.hpp"
#include "executors.hpp"
#include "texts.hpp"
#include "thread_state.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

using ast::AssignTarget;

// The name shown in index errors for an element of an element, where no variable name applies.
constexpr std::string_view kNestedArrayName = "<nested array>";

// Subscript lists of up to this many indices are handled without allocating.
constexpr std::size_t kInlineSubscripts = 4;

// Evaluated subscripts, on the stack when there are few.
class Subscripts {
  public:
    // Up to four subscripts are evaluated in order into inline_; more go through eval_exprs_to_i64
    // into heap_. A(1,2,3) stays on the stack; A(1,2,3,4,5) allocates.
    Subscripts(std::span<const ast::Expr> exprs, ExecContext& ctx) : size_(exprs.size()) {
        if (size_ > kInlineSubscripts) {
            heap_ = eval_exprs_to_i64(exprs, ctx);
            return;
        }
        for (std::size_t i = 0; i < size_; ++i) inline_[i] = eval_expr(exprs[i], ctx).to_integer();
    }
    // The size test is the same one the constructor used, so the span always views the storage
    // that was filled.
    std::span<const std::int64_t> span() const {
        return size_ > kInlineSubscripts ? std::span<const std::int64_t>(heap_)
                                         : std::span<const std::int64_t>(inline_, size_);
    }

  private:
    std::size_t size_;
    // Slots past size_ are left unset and are never exposed by span().
    std::int64_t inline_[kInlineSubscripts];
    std::vector<std::int64_t> heap_;
};

// Stores x in the addressed element; false when a subscript is negative or
// the array refuses.
bool set_element(ArrayRef& array, std::span<const std::int64_t> subscripts, Value& x) {
    // More than four subscripts go through to_indices; otherwise they are converted on the stack,
    // and a negative one fails before the array is asked.
    if (subscripts.size() > kInlineSubscripts) {
        const auto indices = to_indices(subscripts);
        return indices && array.set(std::span<const std::size_t>(*indices), std::move(x));
    }
    std::size_t indices[kInlineSubscripts];
    for (std::size_t k = 0; k < subscripts.size(); ++k) {
        if (subscripts[k] < 0) return false;
        indices[k] = static_cast<std::size_t>(subscripts[k]);
    }
    return array.set(std::span<const std::size_t>(indices, subscripts.size()), std::move(x));
}

// Stores x in the addressed element; reports the index error otherwise.
void store_element(ArrayRef array, std::span<const std::int64_t> subscripts, Value x,
                   std::string_view name, bool with_shape, ExecContext& ctx) {
    // with_shape decides whether the error lists the array's dimensions; variable targets pass
    // true, elements reached through a field or another element pass false.
    if (set_element(array, subscripts, x)) return;
    if (with_shape) {
        const std::vector<std::size_t> shape = array.shape();
        interp::index_out_of_bounds_with_shape(ctx, name, subscripts,
                                               std::span<const std::size_t>(shape));
    } else {
        interp::index_out_of_bounds_with_shape(ctx, name, subscripts, std::nullopt);
    }
}

// An object subscripted with exactly one index addresses the member named
// by the index in decimal; any other subscript list addresses nothing.
void store_in_object(const Object& object, std::span<const std::int64_t> subscripts, Value x) {
    if (subscripts.size() != 1) return;
    Object(object).set(member_key(subscripts[0]), std::move(x));
}

// Arrays report index errors without shape, objects follow the one-index rule, and any other
// container drops the store silently.
void store_in_value(const Value& container, std::span<const std::int64_t> subscripts, Value x,
                    std::string_view name, ExecContext& ctx) {
    if (container.is_array()) {
        store_element(container.as_array(), subscripts, std::move(x), name, false, ctx);
    } else if (container.is_object()) {
        store_in_object(container.as_object(), subscripts, std::move(x));
    }
}

// Reads without reporting: a negative or out-of-range subscript, an object with other than one
// subscript, or a scalar container all give an empty Value.
Value element_of(const Value& container, std::span<const std::int64_t> subscripts) {
    if (container.is_array()) {
        const auto indices = to_indices(subscripts);
        if (!indices) return Value();
        return container.as_array().get(std::span<const std::size_t>(*indices)).value_or(Value());
    }
    if (container.is_object() && subscripts.size() == 1) {
        return container.as_object().get(member_key(subscripts[0])).value_or(Value());
    }
    return Value();
}

Object object_with(const std::string& member, Value x) {
    Object object;
    object.set(member, std::move(x));
    return object;
}

void assign_variable(const AssignTarget::Variable& var, Value& x, ExecContext& ctx) {
    ctx.assign(var.symbol.get(var.name), x);
}

void assign_index(const AssignTarget::Index& target, Value x, ExecContext& ctx) {
    const AssignTarget& inner = *target.target;
    // Three target shapes: V(i), a subscripted field such as O.F(i), and an element of an element
    // such as A(i)(j).
    if (const auto* var = inner.get_if<AssignTarget::Variable>()) {
        const Subscripts evaluated(target.indices, ctx);
        store_subscripted(*var, evaluated.span(), std::move(x), ctx);
        return;
    }
    if (const auto* member = inner.get_if<AssignTarget::Member>()) {
        // Subscripts are evaluated before the base is read; a missing base object or field drops
        // the assignment without error.
        const std::vector<std::int64_t> subscripts = eval_exprs_to_i64(target.indices, ctx);
        const Value base = get_target_value(*member->target, ctx);
        if (!base.is_object()) return;
        const std::optional<Value> field = base.as_object().get(member->member);
        if (!field) return;
        store_in_value(*field, subscripts, std::move(x), member->member, ctx);
        return;
    }
    // For A(2)(5) = x, the inner list [2] picks A(2) from the base array and the outer list [5]
    // addresses inside that element. The outer list is evaluated first, though it is applied last.
    const auto& nested = std::get<AssignTarget::Index>(inner.node);
    const std::vector<std::int64_t> outer = eval_exprs_to_i64(target.indices, ctx);
    const std::vector<std::int64_t> inner_subscripts = eval_exprs_to_i64(nested.indices, ctx);
    const Value base = get_target_value(*nested.target, ctx);
    // Only an array base is followed here; an object base drops the assignment.
    if (!base.is_array()) return;
    const auto indices = to_indices(inner_subscripts);
    if (!indices) return;
    const std::optional<Value> element =
        base.as_array().get(std::span<const std::size_t>(*indices));
    if (!element) return;
    store_in_value(*element, outer, std::move(x), kNestedArrayName, ctx);
}

// A variable holding an object gets the member set; a variable holding anything else is replaced
// by a new object with only that member, so X = 5 then X.a = 1 leaves X as an object.
void assign_member(const AssignTarget::Member& target, Value x, ExecContext& ctx) {
    const AssignTarget& inner = *target.target;
    if (const auto* var = inner.get_if<AssignTarget::Variable>()) {
        const Value current = ctx.get(var->name);
        if (current.is_object()) {
            current.as_object().set(target.member, std::move(x));
        } else {
            ctx.set(var->name, Value(object_with(target.member, std::move(x))));
        }
        return;
    }
    if (const auto* index = inner.get_if<AssignTarget::Index>()) {
        const std::vector<std::int64_t> subscripts = eval_exprs_to_i64(index->indices, ctx);
        const Value base = get_target_value(*index->target, ctx);
        // An array element gets the member only if it is already an object; no object is created
        // in the array.
        if (base.is_array()) {
            const Value element = element_of(base, subscripts);
            if (element.is_object()) element.as_object().set(target.member, std::move(x));
            return;
        }
        // An object base needs exactly one subscript; a missing key gets a new object holding the
        // member, and an existing non-object field is left unchanged.
        if (!base.is_object() || subscripts.size() != 1) return;
        const std::string key = member_key(subscripts[0]);
        Object object = base.as_object();
        const std::optional<Value> field = object.get(key);
        if (!field) {
            object.set(key, Value(object_with(target.member, std::move(x))));
        } else if (field->is_object()) {
            field->as_object().set(target.member, std::move(x));
        }
        return;
    }
    // For a.b.c = x: a missing field b becomes a new object; a non-object b is left unchanged.
    const auto& member = std::get<AssignTarget::Member>(inner.node);
    const Value base = get_target_value(*member.target, ctx);
    if (!base.is_object()) return;
    Object object = base.as_object();
    const std::optional<Value> field = object.get(member.member);
    if (!field) {
        object.set(member.member, Value(object_with(target.member, std::move(x))));
    } else if (field->is_object()) {
        field->as_object().set(target.member, std::move(x));
    }
}

// Element value for DIM: no declared type gives an empty object, the integer kinds and Boolean 0,
// the float kinds 0.0, a String the empty text.
Value default_of(const std::optional<ast::BasicType>& type) {
    if (!type) return Value(Object());
    switch (*type) {
        case ast::BasicType::Integer:
        case ast::BasicType::Long:
        case ast::BasicType::Boolean:
            return Value(0);
        case ast::BasicType::Float:
        case ast::BasicType::Double:
        case ast::BasicType::Single:
            return Value(0.0);
        case ast::BasicType::String:
            return Value("");
        case ast::BasicType::Mutation:
            return Value(Mutation{});
        case ast::BasicType::Coordinate:
            return Value(Coordinate{{0.0, 0.0}});
    }
    return Value(Object());
}

// Element count of one bound. A single size at or below 0 gives 0; a range counts inclusively in
// either order, so 1 TO 10 and 10 TO 1 both give 10 and 5 TO 5 gives 1. The difference is taken in
// uint64, so even the widest range cannot overflow.
std::size_t bound_size(const ast::ArrayBound& bound, ExecContext& ctx) {
    if (const auto* single = std::get_if<ast::ArrayBound::Single>(&bound.node)) {
        const std::int64_t n = eval_expr(single->size, ctx).to_integer();
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    const auto& range = std::get<ast::ArrayBound::Range>(bound.node);
    const std::int64_t lower = eval_expr(range.lower, ctx).to_integer();
    const std::int64_t upper = eval_expr(range.upper, ctx).to_integer();
    const std::uint64_t span =
        lower > upper ? static_cast<std::uint64_t>(lower) - static_cast<std::uint64_t>(upper)
                      : static_cast<std::uint64_t>(upper) - static_cast<std::uint64_t>(lower);
    // The largest span saturates; the array size limit refuses it anyway.
    return span == std::numeric_limits<std::uint64_t>::max() ? static_cast<std::size_t>(span)
                                                             : static_cast<std::size_t>(span + 1);
}

}  // namespace

// An array variable gets an element store whose error includes its shape; an object uses the
// one-index rule; anything else is replaced by a new object, so V(3) = x on an unset V makes V an
// object. With other than one subscript, that object stays empty.
void store_subscripted(const AssignTarget::Variable& var, std::span<const std::int64_t> subscripts,
                       Value x, ExecContext& ctx) {
    const Value current = ctx.get(var.symbol.get(var.name));
    if (current.is_array()) {
        store_element(current.as_array(), subscripts, std::move(x), var.name, true, ctx);
    } else if (current.is_object()) {
        store_in_object(current.as_object(), subscripts, std::move(x));
    } else {
        Object object;
        store_in_object(object, subscripts, std::move(x));
        ctx.set(var.name, Value(std::move(object)));
    }
}

// Reads the current value without creating anything; here the base is read before the subscripts
// are evaluated.
Value get_target_value(const AssignTarget& target, ExecContext& ctx) {
    if (const auto* var = target.get_if<AssignTarget::Variable>())
        return ctx.get(var->symbol.get(var->name));
    if (const auto* index = target.get_if<AssignTarget::Index>()) {
        const Value base = get_target_value(*index->target, ctx);
        const std::vector<std::int64_t> subscripts = eval_exprs_to_i64(index->indices, ctx);
        return element_of(base, subscripts);
    }
    const auto& member = std::get<AssignTarget::Member>(target.node);
    const Value base = get_target_value(*member.target, ctx);
    if (!base.is_object()) return Value();
    return base.as_object().get(member.member).value_or(Value());
}

// The right-hand side is evaluated before any subscript or base of the target.
void exec_assign(const AssignTarget& target, const ast::Expr& value, ExecContext& ctx) {
    Value x = eval_expr(value, ctx);
    switch (target.kind()) {
        case ast::AssignTargetKind::Variable:
            assign_variable(std::get<AssignTarget::Variable>(target.node), x, ctx);
            return;
        case ast::AssignTargetKind::Index:
            assign_index(std::get<AssignTarget::Index>(target.node), std::move(x), ctx);
            return;
        case ast::AssignTargetKind::Member:
            assign_member(std::get<AssignTarget::Member>(target.node), std::move(x), ctx);
            return;
    }
}

// Declarations are handled one by one; a refused array is reported and the loop goes on, leaving
// that name unchanged.
void exec_dim(std::span<const ast::DimDecl> decls, ExecContext& ctx) {
    for (const auto& decl : decls) {
        Value fill = default_of(decl.declared_type);
        const bool scalar_only =
            decl.declared_type && (*decl.declared_type == ast::BasicType::Mutation ||
                                   *decl.declared_type == ast::BasicType::Coordinate);
        // Mutation and Coordinate are always scalar: their bounds are ignored.
        if (scalar_only || decl.bounds.empty()) {
            ctx.set(decl.name, std::move(fill));
            continue;
        }
        std::vector<std::size_t> sizes;
        sizes.reserve(decl.bounds.size());
        for (const auto& bound : decl.bounds) sizes.push_back(bound_size(bound, ctx));
        // One size per bound, in declaration order, with fill as the starting element value.
        auto array = ArrayRef::new_with_dimensions(std::move(sizes), fill);
        if (!array) {
            interp::runtime_error(ctx, texts::kDimKeyword, array.error(),
                                  texts::kArrayTooLargeHint);
            continue;
        }
        ctx.set(decl.name, Value(std::move(*array)));
    }
}

void exec_const(const std::string& name, const ast::Expr& value, ExecContext& ctx) {
    Value v = eval_expr(value, ctx);
    ctx.registry().set_const(name, std::move(v));
}

// ERASE stores an empty Value under each name rather than removing it.
void exec_erase(std::span<const std::string> names, ExecContext& ctx) {
    for (const auto& name : names) ctx.set(name, Value());
}

// Both values are read before either write, so swapping a name with itself leaves it unchanged.
void exec_swap(const std::string& first, const std::string& second, ExecContext& ctx) {
    Value a = ctx.get(first);
    Value b = ctx.get(second);
    ctx.set(first, std::move(b));
    ctx.set(second, std::move(a));
}

// The value is evaluated first; a name that holds no array, unset or scalar, is replaced by a
// one-element array and any scalar it held is lost.
void exec_push(const std::string& name, const ast::Expr& value, ExecContext& ctx) {
    Value v = eval_expr(value, ctx);
    const Value current = ctx.get(name);
    if (current.is_array()) {
        current.as_array().push(std::move(v));
        return;
    }
    std::vector<Value> elements;
    elements.push_back(std::move(v));
    ctx.set(name, Value(ArrayRef::new_1d(std::move(elements))));
}

}  // namespace vezezavor::exec
