// DIM, REDIM, CONST, ERASE, SWAP, PUSH, QUEUE, TYPE and the assignment.

#include "builders.hpp"

namespace vezezavor::builder {

namespace {

// Only dim_decl children become declarations, in source order; commas and keywords between them
// are skipped.
std::vector<ast::DimDecl> collect_dim_decls(ParseNode node) {
    std::vector<ast::DimDecl> decls;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::dim_decl) decls.push_back(build_dim_decl(child));
    }
    return decls;
}

// NAME, value: CONST, PUSH and QUEUE.
std::pair<std::string, Expr> name_and_value(ParseNode node) {
    return {name_of(required_child(node, 0)), build_expression(required_child(node, 1))};
}

}  // namespace

Stmt build_dim(ParseNode node) {
    return Stmt::Dim{collect_dim_decls(node)};
}

Stmt build_redim(ParseNode node) {
    return Stmt::Redim{collect_dim_decls(node)};
}

// The type is Integer unless a type_name child is written. Bounds are cleared on each array_bounds
// child, so only the last one counts, and its bound_spec children give one bound per dimension in
// order.
ast::DimDecl build_dim_decl(ParseNode node) {
    ast::DimDecl decl;
    decl.declared_type = ast::BasicType::Integer;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::ident:
                decl.name = name_of(child);
                break;
            case Rule::type_name:
                decl.declared_type = ast::BasicType::from_str(trimmed_text(child));
                break;
            case Rule::array_bounds:
                decl.bounds.clear();
                for (ParseNode bound : child.children()) {
                    if (bound.rule() == Rule::bound_spec)
                        decl.bounds.push_back(build_bound_spec(bound));
                }
                break;
            default:
                break;
        }
    }
    return decl;
}

// One expression is a single bound and two are a low-to-high range. Any other count falls back to
// a single bound of 0.
ast::ArrayBound build_bound_spec(ParseNode node) {
    std::vector<Expr> expressions = collect_expressions(node);
    if (expressions.size() == 1)
        return ast::ArrayBound{ast::ArrayBound::Single{std::move(expressions[0])}};
    if (expressions.size() == 2) {
        return ast::ArrayBound{
            ast::ArrayBound::Range{std::move(expressions[0]), std::move(expressions[1])}};
    }
    return ast::ArrayBound{ast::ArrayBound::Single{Expr::number(0.0)}};
}

Stmt build_const(ParseNode node) {
    auto [name, value] = name_and_value(node);
    return Stmt::Const{std::move(name), std::move(value)};
}

Stmt build_erase(ParseNode node) {
    Stmt::Erase s;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::ident) s.names.push_back(name_of(child));
    }
    return s;
}

// Both operands must be present as children 0 and 1; each is taken by name only.
Stmt build_swap(ParseNode node) {
    return Stmt::Swap{name_of(required_child(node, 0)), name_of(required_child(node, 1))};
}

Stmt build_push(ParseNode node) {
    auto [name, value] = name_and_value(node);
    return Stmt::Push{std::move(name), std::move(value)};
}

Stmt build_queue(ParseNode node) {
    auto [name, value] = name_and_value(node);
    return Stmt::Queue{std::move(name), std::move(value)};
}

// Only the type's name is kept; it is empty when no ident child exists.
Stmt build_type_def(ParseNode node) {
    std::optional<ParseNode> ident = find_child(node, Rule::ident);
    return Stmt::TypeDef{ident ? name_of(*ident) : std::string()};
}

// The target is built from the inside out: each postfix wraps the target built so far. For A.B(1,
// 2) = 5, this gives Index{Member{Variable A, "B"}, [1, 2]}, with the value 5 from child 1.
Stmt build_assignment(ParseNode node) {
    using ast::AssignTarget;
    ParseNode lvalue = required_child(node, 0);
    ParseNode name = required_child(lvalue, 0);
    // The lvalue must start with a plain name; the symbol is interned from that name before any
    // member or index wraps it.
    if (name.rule() != Rule::ident) internal_error(errors::kMissingChild, lvalue.rule());
    std::string variable = name_of(name);
    const ast::SymbolId symbol = ast::intern(variable);
    AssignTarget target{AssignTarget::Variable{std::move(variable), ast::SymbolSlot(symbol)}};
    for (ParseNode postfix : lvalue.children()) {
        if (postfix.rule() != Rule::lvalue_postfix) continue;
        ParseNode inner = required_child(postfix);
        if (inner.rule() == Rule::lvalue_member) {
            std::optional<ParseNode> member = find_child(inner, Rule::ident);
            if (!member) internal_error(errors::kMissingChild, inner.rule());
            target = AssignTarget{AssignTarget::Member{std::move(target), name_of(*member)}};
        } else if (inner.rule() == Rule::lvalue_subscript) {
            target = AssignTarget{
                AssignTarget::Index{std::move(target), collect_subscript_expressions(inner)}};
        }
    }
    return Stmt::Assignment{std::move(target), build_expression(required_child(node, 1))};
}

}  // namespace vezezavor::builder
