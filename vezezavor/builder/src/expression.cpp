// Expressions: one operation per precedence level of the grammar, each
// folding its chain left to right. Nothing is evaluated or folded here.

#include <cstdlib>
#include <string>

#include "builders.hpp"

namespace vezezavor::builder {

using ast::BinaryOp;
using ast::UnaryOp;

namespace {

// The message prefixes below are joined with the offending text or rule and passed to
// internal_error. The one exception is kTooManyOperators, which spend_operator raises as a
// BuildFailure.
inline constexpr std::string_view kUnknownComparisonOp = "Unknown comparison op: ";
inline constexpr std::string_view kUnexpectedNotChild = "Unexpected not_expr child: ";
inline constexpr std::string_view kUnexpectedAddOp = "Unexpected add_op: ";
inline constexpr std::string_view kUnexpectedInAdditive = "Unexpected in additive: ";
inline constexpr std::string_view kUnexpectedMulOp = "Unexpected mul_op: ";
inline constexpr std::string_view kUnexpectedInMultiplicative = "Unexpected in multiplicative: ";
inline constexpr std::string_view kUnexpectedUnaryChild = "Unexpected unary_expr child: ";
inline constexpr std::string_view kUnexpectedPrimaryChild = "Unexpected primary child: ";
inline constexpr std::string_view kUnexpectedPostfixChild = "Unexpected postfix_expr child: ";
inline constexpr std::string_view kUnexpectedPostfixOpChild = "Unexpected postfix_op child: ";
inline constexpr std::string_view kTooManyOperators =
    "Expression too long: more than 10000 operators in one expression";
inline constexpr std::string_view kShortStringLiteral = "String literal shorter than its quotes: ";

// Maps the comparison token to its BinaryOp by exact match, so the text must already be trimmed.
// "<>" gives Ne. Any other text ends in internal_error, so no value is returned for it.
BinaryOp comparison_code(std::string_view text) {
    if (text == "=") return BinaryOp::Eq;
    if (text == "<>") return BinaryOp::Ne;
    if (text == "<") return BinaryOp::Lt;
    if (text == "<=") return BinaryOp::Le;
    if (text == ">") return BinaryOp::Gt;
    if (text == ">=") return BinaryOp::Ge;
    internal_error(std::string(kUnknownComparisonOp) + std::string(text));
}

// The view is copied into a std::string because strtod needs a null-terminated buffer, and a
// string_view need not end in one.
double parse_number(std::string_view text) {
    // Digits with at most one point: strtod cannot fail on it, and a value
    // beyond the float range becomes infinity.
    return std::strtod(std::string(text).c_str(), nullptr);
}

// Builds the leaf of an expression from the primary node's single child. TRUE and FALSE become the
// numbers 1 and 0. A parenthesised expression goes back to build_expression, and coordinate, range
// and mutation literals build their nested expressions through the same entry point.
Expr build_primary(ParseNode primary) {
    ParseNode inner = required_child(primary);
    switch (inner.rule()) {
        case Rule::true_lit:
            return Expr::number(1.0);
        case Rule::false_lit:
            return Expr::number(0.0);
        case Rule::ident: {
            std::string name = name_of(inner);
            // The name is interned before it is moved into the Variable, so the id is taken from
            // the intact string and kept in the SymbolSlot next to it.
            const ast::SymbolId symbol = ast::intern(name);
            return Expr{Expr::Variable{std::move(name), ast::SymbolSlot(symbol)}};
        }
        case Rule::number:
            return Expr::number(parse_number(trimmed_text(inner)));
        case Rule::string:
            return Expr::string(parse_string_literal(trimmed_text(inner)));
        case Rule::expression:
            return build_expression(inner);
        case Rule::coord_literal:
            return Expr{Expr::Coordinate{collect_expressions(inner)}};
        case Rule::range_literal:
            // A range literal has two child lists, at index 0 and 1, and each is gathered into its
            // own vector. required_child turns a missing one into an internal error.
            return Expr{Expr::Range{collect_expressions(required_child(inner, 0)),
                                    collect_expressions(required_child(inner, 1))}};
        case Rule::mutation_literal: {
            Expr::Mutation mutation;
            // Only mutation_point_list children are read, and inside them only mutation_point
            // nodes, so separators are skipped. Points from several lists are appended in source
            // order.
            for (ParseNode list : inner.children()) {
                if (list.rule() != Rule::mutation_point_list) continue;
                for (ParseNode point : list.children()) {
                    if (point.rule() != Rule::mutation_point) continue;
                    ParseNode x = point.child(0);
                    ParseNode y = point.child(1);
                    // A coordinate that is not present (an invalid child) becomes the number 0, so
                    // a point with only its first value written yields (x, 0).
                    mutation.points.emplace_back(
                        x.valid() ? build_expression(x) : Expr::number(0.0),
                        y.valid() ? build_expression(y) : Expr::number(0.0));
                }
            }
            return Expr{std::move(mutation)};
        }
        default:
            internal_error(kUnexpectedPrimaryChild, inner.rule());
    }
}

// These counters are per thread. expression_nesting counts the OperatorBudget objects alive.
// operators_used counts the operators spent since the outermost of them was opened.
thread_local std::size_t expression_nesting = 0;
thread_local std::size_t operators_used = 0;

// Every binary node built by the precedence levels is charged here before it is created. If
// spend_operator throws, the node is never built.
Expr chain(BinaryOp op, Expr left, Expr right) {
    spend_operator();
    return Expr::binary(op, std::move(left), std::move(right));
}

}  // namespace

// Only the outermost budget in a thread resets the count. Nested levels, including whole
// expressions inside call arguments or literals, share it. So 6000 operators in the outer
// expression plus 5000 inside one argument count as 11000 in a single budget.
OperatorBudget::OperatorBudget() {
    if (expression_nesting++ == 0) operators_used = 0;
}

// Only the depth goes down here. The count stays until the next outermost constructor clears it.
// This also runs while unwinding from a BuildFailure, so the depth returns to zero.
OperatorBudget::~OperatorBudget() {
    --expression_nesting;
}

// The count is incremented before the test, so the throw comes on the first operator past
// kMaxOperators. The BuildFailure then unwinds every open budget.
void spend_operator() {
    if (++operators_used > kMaxOperators) throw BuildFailure(std::string(kTooManyOperators));
}

// This is the top precedence level. The or_expr child holds and_expr operands between kw_or
// tokens, and they are folded to the left: "a OR b OR c" becomes Or(Or(a, b), c).
Expr build_expression(ParseNode expression) {
    const OperatorBudget budget;
    ParseNode or_expr = required_child(expression);
    auto it = or_expr.children().begin();
    const auto end = or_expr.children().end();
    // The grammar is expected to give at least one operand, so an empty or_expr is treated as an
    // internal error, not a user error.
    if (it == end) internal_error(errors::kMissingChild, or_expr.rule());
    Expr result = build_and_expr(*it);
    for (++it; it != end; ++it) {
        // Keyword children are skipped and every other child is built as an operand, so the loop
        // does not depend on strict alternation.
        if ((*it).rule() == Rule::kw_or) continue;
        result = chain(BinaryOp::Or, std::move(result), build_and_expr(*it));
    }
    return result;
}

// Uses the same left fold with kw_and separators and not_expr operands. Each AND chain is complete
// before the OR level combines them, which is why AND binds tighter.
Expr build_and_expr(ParseNode node) {
    const OperatorBudget budget;
    auto it = node.children().begin();
    const auto end = node.children().end();
    if (it == end) internal_error(errors::kMissingChild, node.rule());
    Expr result = build_not_expr(*it);
    for (++it; it != end; ++it) {
        if ((*it).rule() == Rule::kw_and) continue;
        result = chain(BinaryOp::And, std::move(result), build_not_expr(*it));
    }
    return result;
}

// NOT is right-recursive, so "NOT NOT x" becomes Not(Not(x)) with a budget opened at each level. A
// comparison_expr is read only at children 0 to 2, so it builds at most one comparison operator.
Expr build_not_expr(ParseNode node) {
    const OperatorBudget budget;
    ParseNode first = required_child(node);
    switch (first.rule()) {
        case Rule::kw_not:
            // The operand of NOT is the second child, index 1, which follows the keyword at index
            // 0.
            return Expr::unary(UnaryOp::Not, build_not_expr(required_child(node, 1)));
        case Rule::comparison_expr: {
            Expr left = build_additive_expr(required_child(first, 0));
            ParseNode op = first.child(1);
            // With no operator child, the comparison is just its additive operand. It is returned
            // as is, with no binary node and nothing spent from the budget.
            if (!op.valid()) return left;
            const BinaryOp code = comparison_code(trimmed_text(op));
            return chain(code, std::move(left), build_additive_expr(required_child(first, 2)));
        }
        default:
            internal_error(kUnexpectedNotChild, first.rule());
    }
}

// Builds the first operand, then reads each add_op together with the operand that follows it,
// advancing the iterator inside the loop. So "a - b + c" folds to Add(Sub(a, b), c).
Expr build_additive_expr(ParseNode node) {
    const OperatorBudget budget;
    auto it = node.children().begin();
    const auto end = node.children().end();
    if (it == end) internal_error(errors::kMissingChild, node.rule());
    Expr result = build_multiplicative_expr(*it);
    for (++it; it != end; ++it) {
        ParseNode child = *it;
        // An operand reached here had no add_op before it, so it is skipped rather than built.
        if (child.rule() == Rule::multiplicative_expr) continue;
        if (child.rule() != Rule::add_op) internal_error(kUnexpectedInAdditive, child.rule());
        const std::string_view text = trimmed_text(child);
        BinaryOp op = BinaryOp::Add;
        if (text == "-")
            op = BinaryOp::Sub;
        else if (text != "+")
            internal_error(std::string(kUnexpectedAddOp) + std::string(text));
        // An operator must be followed by an operand, so a trailing add_op is an internal error.
        // The operand is consumed here, which means the loop's own increment lands on the next
        // operator.
        if (++it == end) internal_error(errors::kMissingChild, node.rule());
        result = chain(op, std::move(result), build_multiplicative_expr(*it));
    }
    return result;
}

// Same shape as the additive level, with unary_expr operands. The operator is upper-cased, so
// "mod", "Mod" and "MOD" all give Mod, and a backslash gives IntDiv.
Expr build_multiplicative_expr(ParseNode node) {
    const OperatorBudget budget;
    auto it = node.children().begin();
    const auto end = node.children().end();
    if (it == end) internal_error(errors::kMissingChild, node.rule());
    Expr result = build_unary_expr(*it);
    for (++it; it != end; ++it) {
        ParseNode child = *it;
        if (child.rule() == Rule::unary_expr) continue;
        if (child.rule() != Rule::mul_op) internal_error(kUnexpectedInMultiplicative, child.rule());
        // to_upper returns an owned string, used only for matching; the error message reports the
        // text as written.
        const std::string text = to_upper(trimmed_text(child));
        BinaryOp op = BinaryOp::Mul;
        if (text == "/")
            op = BinaryOp::Div;
        else if (text == "\\")
            op = BinaryOp::IntDiv;
        else if (text == "MOD")
            op = BinaryOp::Mod;
        else if (text != "*")
            internal_error(std::string(kUnexpectedMulOp) + std::string(trimmed_text(child)));
        if (++it == end) internal_error(errors::kMissingChild, node.rule());
        result = chain(op, std::move(result), build_unary_expr(*it));
    }
    return result;
}

// A unary_expr whose first child is another unary_expr is a negation, so each nesting adds one
// Negate: two levels over x give Negate(Negate(x)).
Expr build_unary_expr(ParseNode node) {
    ParseNode first = required_child(node);
    switch (first.rule()) {
        case Rule::unary_expr:
            return Expr::unary(UnaryOp::Negate, build_unary_expr(first));
        case Rule::postfix_expr:
            return build_postfix_expr(first);
        default:
            internal_error(kUnexpectedUnaryChild, first.rule());
    }
}

// Starts from the primary and applies each postfix_op from left to right. "a.b(1).c" becomes
// Member(a, "b"), then Index(Member(a, "b"), [1]), then Member of that Index with "c".
Expr build_postfix_expr(ParseNode node) {
    const OperatorBudget budget;
    auto it = node.children().begin();
    const auto end = node.children().end();
    if (it == end) internal_error(errors::kMissingChild, node.rule());
    Expr result = build_primary(*it);
    for (++it; it != end; ++it) {
        ParseNode op = *it;
        if (op.rule() != Rule::postfix_op) internal_error(kUnexpectedPostfixChild, op.rule());
        ParseNode inner = required_child(op);
        if (inner.rule() == Rule::member_access) {
            // The member name is the trimmed text of the ident child. It is stored as a plain
            // string, with no symbol slot.
            std::optional<ParseNode> ident = find_child(inner, Rule::ident);
            if (!ident) internal_error(errors::kMissingChild, inner.rule());
            spend_operator();
            result = Expr{Expr::Member{std::move(result), std::string(trimmed_text(*ident))}};
        } else if (inner.rule() == Rule::subscript) {
            std::optional<ParseNode> list = find_child(inner, Rule::arg_list);
            // A subscript without an arg_list gives an empty argument vector, so "f()" becomes a
            // Call with no arguments.
            std::vector<Expr> args = list ? build_arg_list(*list) : std::vector<Expr>{};
            // The test is on the expression built so far: "(foo)(1)" is a
            // call as well, and "foo(1)(2)" indexes the call's result.
            if (Expr::Variable* variable = result.get_if<Expr::Variable>()) {
                // The symbol id is read from the Variable's slot before its name is moved into the
                // Call, so the slot filled by build_primary is reused.
                const ast::SymbolId symbol = variable->symbol.get(variable->name);
                result = Expr{Expr::Call{std::move(variable->name), std::move(args),
                                         ast::SymbolSlot(symbol)}};
            } else {
                // Only the Index form is charged against the budget; turning a variable into a
                // Call spends nothing.
                spend_operator();
                result = Expr{Expr::Index{std::move(result), std::move(args)}};
            }
        } else {
            internal_error(kUnexpectedPostfixOpChild, inner.rule());
        }
    }
    return result;
}

std::vector<Expr> build_arg_list(ParseNode arg_list) {
    return collect_expressions(arg_list);
}

// Only direct expression children are built, in order. Separators and any other rule are dropped,
// so a node without expressions yields an empty vector.
std::vector<Expr> collect_expressions(ParseNode node) {
    std::vector<Expr> out;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression) out.push_back(build_expression(child));
    }
    return out;
}

// Flattens the expressions of every arg_list child into one vector, keeping their order. Lists (1,
// 2) and (3) give [1, 2, 3].
std::vector<Expr> collect_subscript_expressions(ParseNode node) {
    std::vector<Expr> out;
    for (ParseNode child : node.children()) {
        if (child.rule() != Rule::arg_list) continue;
        for (Expr& e : collect_expressions(child)) out.push_back(std::move(e));
    }
    return out;
}

// A variant value is either an expression with an optional variance modifier or a param reference.
// Any other first child yields a fixed 0 instead of an error.
ast::VariantExpr build_variant_expression(ParseNode node) {
    using ast::VariantExpr;
    ParseNode first = required_child(node);
    switch (first.rule()) {
        case Rule::expression: {
            Expr base = build_expression(first);
            ParseNode modifier = node.child(1);
            // The modifier is the second child, and its rule alone picks the form. Without one,
            // the expression is kept as a Fixed value.
            if (modifier.valid() && modifier.rule() == Rule::variance_mod) {
                return VariantExpr{VariantExpr::Variance{
                    std::move(base), build_expression(required_child(modifier, 0)),
                    build_expression(required_child(modifier, 1))}};
            }
            if (modifier.valid() && modifier.rule() == Rule::varianceint_mod) {
                // high.end() and modifier.start() are offsets into the same source text. A
                // modifier starting at 40 whose high bound ends at 52 is therefore searched from
                // its 12th character on.
                ParseNode low = required_child(modifier, 0);
                ParseNode high = required_child(modifier, 1);
                // NONZERO is a keyword after the two bounds; a bound whose
                // variable merely contains those letters does not ask for it.
                const std::string_view after_bounds =
                    modifier.text().substr(high.end() - modifier.start());
                // The rest of the text is upper-cased first, so the keyword counts in any letter
                // case.
                const bool nonzero = to_upper(after_bounds).find("NONZERO") != std::string::npos;
                return VariantExpr{VariantExpr::VarianceInt{std::move(base), build_expression(low),
                                                            build_expression(high), nonzero}};
            }
            return VariantExpr{VariantExpr::Fixed{std::move(base)}};
        }
        // The first child gives the parameter name, and the second is built as an ordinary
        // expression.
        case Rule::param_ref:
            return VariantExpr{VariantExpr::Param{ast::ParamRef{
                name_of(required_child(first, 0)), build_expression(required_child(first, 1))}}};
        default:
            return VariantExpr::fixed(0.0);
    }
}

// Removes one quote from each end and turns each doubled quote inside into one. The six-character
// literal "a""b" has the inner text a""b and yields a"b.
std::string parse_string_literal(std::string_view literal) {
    // Fewer than two characters cannot hold both delimiting quotes.
    if (literal.size() < 2) internal_error(std::string(kShortStringLiteral) + std::string(literal));
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        // The first quote of a pair is appended and the index skips the second. A lone quote is
        // kept as is.
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return out;
}

}  // namespace vezezavor::builder
