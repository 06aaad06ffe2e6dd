// SHADER definitions and the expressions of the embedded shader language.
// Operator chains fold strictly from the left with no precedence, the way
// the language defines them; the shader translator writes every binary node
// in parentheses, so the shader computes exactly this grouping.

#include <array>
#include <charconv>
#include <utility>

#include "builders.hpp"

namespace vezezavor::builder {

using ast::ShaderBinaryOp;
using ast::ShaderBuiltin;
using ast::ShaderDefault;
using ast::ShaderExpr;
using ast::ShaderFunc;
using ast::ShaderParamType;
using ast::ShaderStmt;

namespace {

// By name; the numbers are those of `ShaderFunc`, not the grammar's order of
// trial (OWNTEXTURE is tried after SAMPLE but numbered 23).
constexpr std::array<std::pair<std::string_view, ShaderFunc>, ast::kShaderFuncCount> kFunctions = {{
    {"RGBA", ShaderFunc::Rgba},
    {"RGB", ShaderFunc::Rgb},
    {"SIN", ShaderFunc::Sin},
    {"COS", ShaderFunc::Cos},
    {"ABS", ShaderFunc::Abs},
    {"MIN", ShaderFunc::Min},
    {"MAX", ShaderFunc::Max},
    {"CLAMP", ShaderFunc::Clamp},
    {"FLOOR", ShaderFunc::Floor},
    {"FRACT", ShaderFunc::Fract},
    {"MIX", ShaderFunc::Mix},
    {"SAMPLE", ShaderFunc::Sample},
    {"PX", ShaderFunc::Px},
    {"VEC2", ShaderFunc::Vec2},
    {"VEC3", ShaderFunc::Vec3},
    {"VEC4", ShaderFunc::Vec4},
    {"LENGTH", ShaderFunc::Length},
    {"NORMALIZE", ShaderFunc::Normalize},
    {"DOT", ShaderFunc::Dot},
    {"POW", ShaderFunc::Pow},
    {"SQRT", ShaderFunc::Sqrt},
    {"STEP", ShaderFunc::Step},
    {"SMOOTHSTEP", ShaderFunc::Smoothstep},
    {"OWNTEXTURE", ShaderFunc::Owntexture},
    {"RND", ShaderFunc::Rnd},
}};

// Linear search over the table, which expects the name already upper-cased. An unknown name falls
// back to Rgba, so the result cannot tell an unknown name apart from RGBA.
ShaderFunc function_of(std::string_view upper_name) {
    for (const auto& [name, func] : kFunctions) {
        if (name == upper_name) return func;
    }
    return ShaderFunc::Rgba;
}

// Locale-independent; 0 for text that is not a number, which the grammar's
// unsigned numbers never are.
double parse_double(std::string_view text) {
    double value = 0.0;
    // from_chars must consume the whole text. "1.5x" parses only in part, so it gives 0.0 instead
    // of 1.5, and text out of range also gives 0.0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return 0.0;
    return value;
}

ShaderExpr number(double value) {
    return ShaderExpr{ShaderExpr::Number{value}};
}

// Any text other than "-", "*" or "/" becomes Add, and that includes "+".
ShaderBinaryOp binary_op_of(std::string_view text) {
    if (text == "-") return ShaderBinaryOp::Sub;
    if (text == "*") return ShaderBinaryOp::Mul;
    if (text == "/") return ShaderBinaryOp::Div;
    return ShaderBinaryOp::Add;
}

// The base is whichever ident, nested expression or builtin child comes last. The swizzle letters
// are lower-cased, so "XY" becomes "xy".
ShaderExpr build_swizzle(ParseNode node) {
    std::optional<ShaderExpr> base;
    std::string letters;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::ident:
                base = ShaderExpr{ShaderExpr::Variable{name_of(child)}};
                break;
            case Rule::shader_expr:
                base = build_shader_expr(child);
                break;
            case Rule::shader_builtin:
                base = build_shader_builtin(child);
                break;
            case Rule::shader_swizzle:
                letters = to_lower(trimmed_text(child));
                break;
            default:
                break;
        }
    }
    // A swizzle with no base builds the number 0 and spends no operator budget.
    if (!base) return number(0.0);
    // The swizzle counts against the operator budget like a binary operator or a negation, but
    // only once a base exists.
    spend_operator();
    return ShaderExpr{ShaderExpr::Swizzle{std::move(*base), std::move(letters)}};
}

ShaderExpr build_call(ParseNode node) {
    ShaderExpr::Call call;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::shader_func) {
            // Without a function child, call.func keeps its default. A later function child would
            // replace an earlier one.
            call.func = function_of(name_of(child));
        } else if (child.rule() == Rule::shader_args) {
            for (ParseNode arg : child.children()) {
                // Only expression children of the argument list become arguments, kept in source
                // order, so separator tokens are skipped.
                if (arg.rule() == Rule::shader_expr) call.args.push_back(build_shader_expr(arg));
            }
        }
    }
    return ShaderExpr{std::move(call)};
}

// The parameter type word; any word but COLOR and IMAGE is a number.
ShaderParamType param_type_of(ParseNode node) {
    const std::string word = name_of(node);
    // The comparison is exact, so case matters as name_of returns the word.
    if (word == "COLOR") return ShaderParamType::Color;
    if (word == "IMAGE") return ShaderParamType::Image;
    return ShaderParamType::Number;
}

ShaderDefault build_default(ParseNode node) {
    ParseNode value = required_child(node);
    // Any default that is not a colour literal is parsed as a plain number.
    if (value.rule() != Rule::shader_color_literal)
        return ShaderDefault{ShaderDefault::Number{parse_double(trimmed_text(value))}};
    std::vector<double> channels;
    for (ParseNode child : value.children()) {
        if (child.rule() == Rule::number) channels.push_back(parse_double(trimmed_text(child)));
    }
    // Channels stay as written, unscaled; an RGB literal is opaque.
    const bool rgba = to_upper(value.text().substr(0, 4)) == "RGBA";
    // Channels are padded with zeros or cut to four. For RGB(255, 0, 0), the channels {255, 0, 0}
    // become {255, 0, 0, 0}, and alpha is then set to 1, giving Color{255, 0, 0, 1}.
    channels.resize(4, 0.0);
    if (!rgba) channels[3] = 1.0;
    return ShaderDefault{ShaderDefault::Color{channels[0], channels[1], channels[2], channels[3]}};
}

// Each recognised child overwrites its field, and fields with no child keep the declaration's own
// defaults.
ast::ShaderParamDecl build_use(ParseNode node) {
    ast::ShaderParamDecl decl;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::ident:
                decl.name = name_of(child);
                break;
            case Rule::shader_param_type:
                decl.param_type = param_type_of(child);
                break;
            case Rule::shader_default_value:
                decl.default_ = build_default(child);
                break;
            default:
                break;
        }
    }
    return decl;
}

// Flattens every statement block in order into one list. Lines other than a colour set or an
// assignment are ignored.
std::vector<ShaderStmt> build_when(ParseNode node) {
    std::vector<ShaderStmt> statements;
    for (ParseNode stmts : node.children()) {
        if (stmts.rule() != Rule::shader_stmts) continue;
        for (ParseNode line : stmts.children()) {
            if (line.rule() != Rule::shader_stmt_line) continue;
            for (ParseNode s : line.children()) {
                if (s.rule() == Rule::shader_set_color) {
                    ParseNode value = required_child(s);
                    statements.push_back(
                        ShaderStmt{ShaderStmt::SetColor{build_shader_expr(value)}});
                } else if (s.rule() == Rule::shader_assign) {
                    statements.push_back(ShaderStmt{ShaderStmt::Assign{
                        name_of(required_child(s, 0)), build_shader_expr(required_child(s, 1))}});
                }
            }
        }
    }
    return statements;
}

}  // namespace

ShaderExpr build_shader_expr(ParseNode node) {
    // The budget object lives for this whole call, spanning the chain and every nested build made
    // while it is folded.
    const OperatorBudget budget;
    std::vector<ShaderExpr> operands;
    std::vector<ShaderBinaryOp> operators;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::shader_unary:
                operands.push_back(build_shader_unary(child));
                break;
            case Rule::shader_term:
                operands.push_back(build_shader_term(child));
                break;
            case Rule::shader_binop:
                // Counted as it is met, so a chain past the cap stops here.
                spend_operator();
                operators.push_back(binary_op_of(trimmed_text(child)));
                break;
            default:
                break;
        }
    }
    // An expression with no operands builds the number 0.
    if (operands.empty()) return number(0.0);
    ShaderExpr result = std::move(operands[0]);
    // Folds from the left. For a - b * c, the operands are [a, b, c] and the operators are [Sub,
    // Mul], giving ((a - b) * c). The loop stops when either list runs out, so a trailing operator
    // with no operand is dropped.
    for (std::size_t i = 0; i < operators.size() && i + 1 < operands.size(); ++i) {
        result = ShaderExpr{
            ShaderExpr::Binary{operators[i], std::move(result), std::move(operands[i + 1])}};
    }
    return result;
}

ShaderExpr build_shader_unary(ParseNode node) {
    const std::string_view text = trimmed_text(node);
    // The minus is read from the first character of the node's own trimmed text. The operand may
    // itself be a unary node built recursively, so each nested minus adds one more Negate.
    const bool negate = !text.empty() && text.front() == '-';
    for (ParseNode child : node.children()) {
        if (child.rule() != Rule::shader_unary && child.rule() != Rule::shader_term) continue;
        ShaderExpr operand = child.rule() == Rule::shader_unary ? build_shader_unary(child)
                                                                : build_shader_term(child);
        // A unary without a minus passes its operand through and spends no budget.
        if (!negate) return operand;
        spend_operator();
        return ShaderExpr{ShaderExpr::Negate{std::move(operand)}};
    }
    // A unary node with no operand child builds the number 0.
    return number(0.0);
}

ShaderExpr build_shader_term(ParseNode node) {
    // The first recognised child decides the term. A parenthesised expression arrives as a nested
    // shader_expr.
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::shader_expr:
                return build_shader_expr(child);
            case Rule::shader_builtin:
                return build_shader_builtin(child);
            case Rule::ident:
                return ShaderExpr{ShaderExpr::Variable{name_of(child)}};
            case Rule::number:
                return number(parse_double(trimmed_text(child)));
            case Rule::shader_swizzle_expr:
                return build_swizzle(child);
            case Rule::shader_call:
                return build_call(child);
            default:
                break;
        }
    }
    return number(0.0);
}

ShaderExpr build_shader_builtin(ParseNode node) {
    const std::string word = name_of(node);
    // Any word that matches no other builtin, IMAGE included, gives Image.
    ShaderBuiltin builtin = ShaderBuiltin::Image;
    if (word == "UV")
        builtin = ShaderBuiltin::Uv;
    else if (word == "SCREEN")
        builtin = ShaderBuiltin::Screen;
    else if (word == "SCREEN_SIZE")
        builtin = ShaderBuiltin::ScreenSize;
    else if (word == "TIME")
        builtin = ShaderBuiltin::Time;
    else if (word == "TICK")
        builtin = ShaderBuiltin::Tick;
    return ShaderExpr{ShaderExpr::Builtin{builtin}};
}

Stmt build_shader_def(ParseNode node) {
    Stmt::ShaderDef stmt;
    ast::ShaderDef& def = stmt.definition;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression) {
            // A later expression child replaces the name, and def.name keeps its default when
            // there is none.
            def.name = build_expression(child);
        } else if (child.rule() == Rule::shader_body) {
            for (ParseNode part : child.children()) {
                if (part.rule() == Rule::shader_use) def.params.push_back(build_use(part));
                // Parameters are added in order. A later when part replaces the statements of an
                // earlier one instead of adding to them.
                if (part.rule() == Rule::shader_when) def.body.statements = build_when(part);
            }
        }
    }
    return stmt;
}

}  // namespace vezezavor::builder
