// SUB and FUNCTION definitions, DEFINE and DECLARE, RETURN and plain CALL.

#include "builders.hpp"

namespace vezezavor::builder {

namespace {

// Parts of a SUB or FUNCTION head gathered from one parse node; the return type and the body stay
// parse nodes until a builder turns them into AST values.
struct Signature {
    std::string name;
    std::vector<ast::ParamDef> params;
    std::optional<ParseNode> type_name;
    std::optional<ParseNode> body;
};

// Walks the node's children once, in order. Rules it does not know, such as keywords, are skipped.
// A repeated param_list, type_name or block child replaces the earlier one.
Signature read_signature(ParseNode node) {
    Signature sig;
    bool named = false;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::ident:
                // Only the first identifier names the procedure. Any later ident child is ignored,
                // so the name cannot be replaced by a second one.
                if (!named) sig.name = name_of(child);
                named = true;
                break;
            case Rule::param_list:
                sig.params = build_param_list(child);
                break;
            case Rule::type_name:
                sig.type_name = child;
                break;
            case Rule::block:
                sig.body = child;
                break;
            default:
                break;
        }
    }
    return sig;
}

// With no block child the result is a default-constructed SharedBlock, not an empty built block.
ast::SharedBlock body_of(const Signature& sig) {
    return sig.body ? ast::SharedBlock(build_block(*sig.body)) : ast::SharedBlock();
}

}  // namespace

Stmt build_function_def(ParseNode node) {
    Signature sig = read_signature(node);
    return Stmt::FunctionDef{std::move(sig.name), std::move(sig.params), body_of(sig)};
}

Stmt build_sub_def(ParseNode node) {
    Signature sig = read_signature(node);
    return Stmt::SubDef{std::move(sig.name), std::move(sig.params), body_of(sig)};
}

Stmt build_define_function(ParseNode node) {
    Signature sig = read_signature(node);
    std::optional<ast::BasicType> return_type;
    // Uses the trimmed text as written, not name_of, so the type text reaches from_str without
    // upper-casing. Without an AS type, return_type stays empty.
    if (sig.type_name) return_type = ast::BasicType::from_str(trimmed_text(*sig.type_name));
    Stmt::DefineFunction s{std::move(sig.name), std::move(sig.params), return_type};
    return s;
}

Stmt build_define_sub(ParseNode node) {
    Signature sig = read_signature(node);
    return Stmt::DefineSub{std::move(sig.name), std::move(sig.params)};
}

// Only `param` children become entries, so separators between them are skipped. A list with no
// params gives an empty vector.
std::vector<ast::ParamDef> build_param_list(ParseNode node) {
    std::vector<ast::ParamDef> params;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::param) params.push_back(build_param(child));
    }
    return params;
}

// Each ident child overwrites the name, so the last one wins. by_ref is true only when the mode
// text upper-cases to BYREF; any other mode keyword sets mode_given with by_ref false.
ast::ParamDef build_param(ParseNode node) {
    ast::ParamDef param;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::ident) {
            param.name = name_of(child);
        } else if (child.rule() == Rule::param_mode) {
            param.mode_given = true;
            param.by_ref = name_of(child) == "BYREF";
        }
    }
    return param;
}

Stmt build_return(ParseNode node) {
    // A bare RETURN has no expression child and leaves value unset.
    std::optional<ParseNode> value = find_child(node, Rule::expression);
    Stmt::Return s;
    if (value) s.value = build_expression(*value);
    return s;
}

Stmt build_call_basic(ParseNode node) {
    Stmt::CallBasic s;
    // Child 0 must exist. Its upper-cased text is both the stored name and the interned symbol, so
    // a call written in any letter case gets one symbol.
    s.name = name_of(required_child(node, 0));
    s.symbol.set(ast::intern(s.name));
    if (std::optional<ParseNode> args = find_child(node, Rule::arg_list))
        s.args = build_arg_list(*args);
    return s;
}

}  // namespace vezezavor::builder
