// IF, WHILE, DO, FOR, SELECT CASE, GOTO and labels.

#include "builders.hpp"

namespace vezezavor::builder {

namespace {

// Prefix of the error raised when an IF holds neither a single-line nor a multi-line form.
inline constexpr std::string_view kUnexpectedIfVariant = "Unexpected if variant: ";

// A branch of a single-line IF: one statement.
Block inline_branch(ParseNode inline_statement) {
    // Wrapping the one statement in a Block lets single-line and multi-line IF fill the same
    // then_block and else_block fields.
    Block block;
    block.statements.push_back(build_inline_statement(inline_statement));
    return block;
}

// The children are positional: 0 is the condition, 1 is the THEN branch and the optional 2 is the
// ELSE branch. child(2) returns an invalid node when there is no ELSE, so the valid() test decides
// whether else_block is set.
Stmt build_if_singleline(ParseNode node) {
    Stmt::If s;
    s.condition = build_expression(required_child(node, 0));
    s.then_block = inline_branch(required_child(node, 1));
    if (ParseNode otherwise = node.child(2); otherwise.valid())
        s.else_block = inline_branch(otherwise);
    return s;
}

Stmt build_if_multiline(ParseNode node) {
    Stmt::If s;
    s.condition = build_expression(required_child(node, 0));
    s.then_block = build_block(required_child(node, 1));
    // The first two children are the condition and the THEN block already built above. Every later
    // child is an ELSEIF or ELSE clause, handled in source order so that elseif_clauses keeps the
    // order in which they are tested.
    std::size_t index = 0;
    for (ParseNode child : node.children()) {
        if (index++ < 2) continue;
        if (child.rule() == Rule::elseif_clause) {
            s.elseif_clauses.push_back(ast::ElseIfClause{build_expression(required_child(child, 0)),
                                                         build_block(required_child(child, 1))});
        } else if (child.rule() == Rule::else_clause) {
            s.else_block = build_block(required_child(child, 0));
        }
    }
    return s;
}

// `until` separates the UNTIL form (true) from the WHILE form (false); the node's single child is
// the test.
ast::DoCondition loop_test(ParseNode node, bool until) {
    return ast::DoCondition{until, build_expression(required_child(node))};
}

// Each text is compared exactly, so the order of the tests does not matter. "=" and any
// unrecognised text fall through to Eq.
ast::BinaryOp case_comparison(std::string_view text) {
    using ast::BinaryOp;
    if (text == "<>") return BinaryOp::Ne;
    if (text == "<=") return BinaryOp::Le;
    if (text == ">=") return BinaryOp::Ge;
    if (text == "<") return BinaryOp::Lt;
    if (text == ">") return BinaryOp::Gt;
    return BinaryOp::Eq;
}

// The first child picks the CASE form. A range takes its last two expressions as low and high, and
// a missing bound becomes 0. An IS form starts as "= 0" and is overwritten by whatever operator
// and value it holds. Any other form matches the value 0.
ast::CaseExpr build_case_expr(ParseNode node) {
    using ast::CaseExpr;
    ParseNode first = node.child(0);
    switch (first.rule()) {
        case Rule::expression:
            return CaseExpr{CaseExpr::Value{build_expression(first)}};
        case Rule::case_range: {
            std::vector<Expr> bounds = collect_expressions(first);
            Expr high = bounds.empty() ? Expr::number(0.0) : std::move(bounds.back());
            Expr low = bounds.size() < 2 ? Expr::number(0.0) : std::move(bounds[bounds.size() - 2]);
            return CaseExpr{CaseExpr::Range{std::move(low), std::move(high)}};
        }
        case Rule::case_is: {
            CaseExpr::Is is{ast::BinaryOp::Eq, Expr::number(0.0)};
            for (ParseNode child : first.children()) {
                if (child.rule() == Rule::expression)
                    is.value = build_expression(child);
                else if (child.rule() == Rule::compare_op)
                    is.op = case_comparison(trimmed_text(child));
            }
            return CaseExpr{std::move(is)};
        }
        default:
            return CaseExpr{CaseExpr::Value{Expr::number(0.0)}};
    }
}

// Every case_expr of every list becomes one matcher, in source order. The body comes from the
// block child; when there is none, the clause keeps its default body.
ast::CaseClause build_case_clause(ParseNode node) {
    ast::CaseClause clause;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::case_expr_list) {
            for (ParseNode item : child.children()) {
                if (item.rule() == Rule::case_expr)
                    clause.matchers.push_back(build_case_expr(item));
            }
        } else if (child.rule() == Rule::block) {
            clause.body = build_block(child);
        }
    }
    return clause;
}

// Gives an empty name when the node has no ident child.
std::string first_ident_name(ParseNode node) {
    std::optional<ParseNode> ident = find_child(node, Rule::ident);
    return ident ? name_of(*ident) : std::string();
}

}  // namespace

// The single child of the IF node is one of the two forms.
Stmt build_if(ParseNode node) {
    ParseNode form = required_child(node);
    switch (form.rule()) {
        case Rule::if_singleline:
            return build_if_singleline(form);
        case Rule::if_multiline:
            return build_if_multiline(form);
        default:
            internal_error(kUnexpectedIfVariant, form.rule());
    }
}

Stmt build_while(ParseNode node) {
    return Stmt::While{build_expression(required_child(node, 0)),
                       build_block(required_child(node, 1))};
}

// A loop may carry both a top test and a bottom test. If two tests of the same position appeared,
// the later one would win.
Stmt build_do_loop(ParseNode node) {
    Stmt::DoLoop s;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::do_while_cond:
                s.top_condition = loop_test(child, false);
                break;
            case Rule::do_until_cond:
                s.top_condition = loop_test(child, true);
                break;
            case Rule::loop_while_cond:
                s.bottom_condition = loop_test(child, false);
                break;
            case Rule::loop_until_cond:
                s.bottom_condition = loop_test(child, true);
                break;
            case Rule::block:
                s.body = build_block(child);
                break;
            default:
                break;
        }
    }
    return s;
}

// The start, end and optional step expressions are gathered in order before use. For FOR I = 1 TO
// 10 STEP 2, expressions is [1, 10, 2].
Stmt build_for(ParseNode node) {
    Stmt::For s;
    std::vector<Expr> expressions;
    for (ParseNode child : node.children()) {
        // Only the first name counts: the one after NEXT is not checked.
        if (child.rule() == Rule::ident && s.variable.empty())
            s.variable = name_of(child);
        else if (child.rule() == Rule::expression)
            expressions.push_back(build_expression(child));
        else if (child.rule() == Rule::block)
            s.body = build_block(child);
    }
    // The size is checked before expressions[0] and [1] are moved out, so a FOR missing its start
    // or end ends the build instead of indexing past the vector.
    if (expressions.size() < 2) internal_error(errors::kMissingChild, node.rule());
    // The loop variable's name is interned here, alongside the name itself, for later lookups by
    // symbol.
    s.variable_symbol.set(ast::intern(s.variable));
    s.start = std::move(expressions[0]);
    s.end = std::move(expressions[1]);
    if (expressions.size() > 2) s.step = std::move(expressions[2]);
    return s;
}

// Clauses are kept in source order. A CASE ELSE with no block still sets case_else, to an empty
// Block, so its presence is recorded even when it holds no statements.
Stmt build_select_case(ParseNode node) {
    Stmt::SelectCase s;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::expression:
                s.selector = build_expression(child);
                break;
            case Rule::case_clause:
                s.cases.push_back(build_case_clause(child));
                break;
            case Rule::case_else_clause:
                if (std::optional<ParseNode> body = find_child(child, Rule::block))
                    s.case_else = build_block(*body);
                else
                    s.case_else = Block{};
                break;
            default:
                break;
        }
    }
    return s;
}

Stmt build_goto(ParseNode node) {
    return Stmt::Goto{first_ident_name(node)};
}

Stmt build_label(ParseNode node) {
    return Stmt::Label{first_ident_name(node)};
}

}  // namespace vezezavor::builder
