// Layers, tile maps, scrolling and the pointer image.

#include "graphics_support.hpp"

namespace vezezavor::builder {

using namespace graphics;

// All three expressions default to 0 when not written.
Stmt build_create_layer(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::CreateLayer{nth_or(e, 0, Expr::number(0)), nth_or(e, 1, Expr::number(0)),
                             nth_or(e, 2, Expr::number(0))};
}

namespace {

// WRAPX, WRAPX ON and WRAPX OFF: the node ends with the word written.
bool wrap_on(ParseNode wrap) {
    // Only a trailing OFF turns wrapping off, so a bare WRAPX and WRAPX ON both give true.
    return !ends_with(words_between(wrap, wrap.start(), wrap.end()), "OFF");
}

// With a name, parameters are read only when a shader_params child exists; otherwise the list is
// empty.
ast::LayerShaderOp build_layer_shader(ParseNode shader) {
    std::optional<Expr> name = first_expression(shader);
    // SHADER NONE is the one form without a name expression.
    if (!name) return ast::LayerShaderOp{ast::LayerShaderOp::Remove{}};
    std::vector<ast::ParamAssignment> params;
    if (std::optional<ParseNode> list = find_child(shader, Rule::shader_params))
        params = build_shader_params(*list);
    return ast::LayerShaderOp{ast::LayerShaderOp::Attach{std::move(*name), std::move(params)}};
}

}  // namespace

// With several expression children, the last one becomes the layer. Wrap flags and alpha are set
// only when their clause is present.
Stmt build_set_layer(ParseNode node) {
    Stmt::SetLayer s;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::expression:
                s.layer = build_expression(child);
                break;
            case Rule::set_layer_modifier:
                for (ParseNode option : child.children()) {
                    if (option.rule() == Rule::alpha_mod) {
                        if (std::optional<Expr> e = first_expression(option))
                            s.alpha = std::move(e);
                    } else if (option.rule() == Rule::set_layer_wrapx) {
                        s.wrap_x = wrap_on(option);
                    } else if (option.rule() == Rule::set_layer_wrapy) {
                        s.wrap_y = wrap_on(option);
                    }
                }
                break;
            case Rule::set_layer_shader:
                s.shader = build_layer_shader(child);
                break;
            default:
                break;
        }
    }
    return s;
}

// With three or more expressions, the second is the map layer and the third the layer. Otherwise
// the second is the layer, defaulting to 0, so CREATE MAP "f", 2 gives layer 2 and no map layer.
Stmt build_create_map(ParseNode node) {
    Stmt::CreateMap s;
    std::vector<Expr> e;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::expression:
                e.push_back(build_expression(child));
                break;
            case Rule::create_map_speed:
                if (std::optional<Expr> speed = first_expression(child)) s.speed = std::move(speed);
                break;
            case Rule::create_map_wrapx:
                s.wrap_x = true;
                break;
            case Rule::create_map_wrapy:
                s.wrap_y = true;
                break;
            default:
                break;
        }
    }
    s.file = nth_or(e, 0, Expr::string(""));
    if (e.size() >= 3) {
        s.map_layer = std::move(e[1]);
        s.layer = std::move(e[2]);
    } else {
        s.layer = nth_or(e, 1, Expr::number(0));
    }
    return s;
}

// Two or more expressions are cut to the first two and wrapped as a coordinate. One is kept as is,
// and none gives 0.
Stmt build_set_scroll(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    if (e.size() >= 2) {
        e.resize(2);
        return Stmt::SetScroll{Expr{Expr::Coordinate{std::move(e)}}};
    }
    return Stmt::SetScroll{nth_or(e, 0, Expr::number(0))};
}

// Each of the three expressions is optional and stays unset when not written.
Stmt build_set_cursor(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::SetCursor{nth_optional(e, 0), nth_optional(e, 1), nth_optional(e, 2)};
}

}  // namespace vezezavor::builder
