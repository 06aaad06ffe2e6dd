// Screens, CLS, the drawing statements, COLOR, PALETTE and POLYGON.

#include "graphics_support.hpp"

namespace vezezavor::builder {

using namespace graphics;

// The number of expressions decides the form. One is a mode, and two are width and height. Three
// add a title, and four or more add the scale pair and then an optional title. So SCREEN 640, 480,
// 2, 2, "x" fills all five fields.
Stmt build_screen(ParseNode node) {
    Stmt::Screen s;
    std::vector<Expr> e = collect_expressions(node);
    // SCREEN NATIVE leaves no node: the word follows the keyword directly.
    if (starts_with(words_before_first(node, Rule::expression), "SCREENNATIVE")) {
        s.native = true;
        s.title = nth_optional(e, 0);
        return s;
    }
    // A single expression sets only the mode; width and height stay unset.
    if (e.size() == 1) {
        s.mode = std::move(e[0]);
        return s;
    }
    s.width = nth_optional(e, 0);
    s.height = nth_optional(e, 1);
    // The scale factors are only ever written as a pair, so an odd third
    // expression is the title.
    if (e.size() == 3) {
        s.title = std::move(e[2]);
    } else if (e.size() >= 4) {
        s.scale_x = std::move(e[2]);
        s.scale_y = std::move(e[3]);
        s.title = nth_optional(e, 4);
    }
    return s;
}

// Columns and rows default to 80 and 25 when not written. The mode child sets modern only when its
// word is MODERN; any other word sets it false.
Stmt build_screen_text(ParseNode node) {
    Stmt::ScreenText s;
    std::vector<Expr> e;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression)
            e.push_back(build_expression(child));
        else if (child.rule() == Rule::screen_text_mode)
            s.modern = name_of(child) == "MODERN";
    }
    s.columns = nth_or(e, 0, Expr::number(80));
    s.rows = nth_or(e, 1, Expr::number(25));
    s.scale_x = nth_optional(e, 2);
    s.scale_y = nth_optional(e, 3);
    return s;
}

// A missing point defaults to the number 0, and the second expression is optional.
Stmt build_pset(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::Pset{nth_or(e, 0, Expr::number(0)), nth_optional(e, 1)};
}

Stmt build_preset(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::Preset{nth_or(e, 0, Expr::number(0))};
}

// Only the words B and BF change the style; any other line_style word leaves it as it was. Points
// default to 0, and the second expression is optional.
Stmt build_line(ParseNode node) {
    Stmt::Line s;
    std::vector<Expr> e;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression) {
            e.push_back(build_expression(child));
        } else if (child.rule() == Rule::line_style) {
            const std::string word = name_of(child);
            if (word == "B")
                s.style = ast::LineStyle::Box;
            else if (word == "BF")
                s.style = ast::LineStyle::FilledBox;
        }
    }
    s.points = nth_or(e, 0, Expr::number(0));
    s.color = nth_optional(e, 1);
    return s;
}

// The first expression defaults to 0 and the second to 10. The third and fourth stay unset when
// not written.
Stmt build_circle(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::Circle{nth_or(e, 0, Expr::number(0)), nth_or(e, 1, Expr::number(10)),
                        nth_optional(e, 2), nth_optional(e, 3)};
}

Stmt build_gfx_color(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::GfxColor{nth_or(e, 0, Expr::number(0)), nth_optional(e, 1)};
}

// The first expression is the index, and all the rest become components in order. PALETTE 3, r, g,
// b gives index 3 with three components.
Stmt build_palette(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    Stmt::Palette s;
    s.index = nth_or(e, 0, Expr::number(0));
    for (std::size_t i = 1; i < e.size(); ++i) s.components.push_back(std::move(e[i]));
    return s;
}

// -- CLS

namespace {

// Every child is scanned, and the last recognised effect wins. A string child becomes a shader
// name with its quotes removed. An unknown builtin word changes nothing, so the result can be
// empty.
std::optional<ast::ClsEffect> build_cls_effect_type(ParseNode effect_type) {
    std::optional<ast::ClsEffect> effect;
    for (ParseNode child : effect_type.children()) {
        if (child.rule() == Rule::string) {
            effect =
                ast::ClsEffect{ast::ClsEffect::Shader{parse_string_literal(trimmed_text(child))}};
        } else if (child.rule() == Rule::cls_builtin_effect) {
            const std::string word = name_of(child);
            if (word == "FADE")
                effect = ast::ClsEffect{ast::ClsEffect::Fade{}};
            else if (word == "MELT")
                effect = ast::ClsEffect{ast::ClsEffect::Melt{}};
            else if (word == "BLOCK")
                effect = ast::ClsEffect{ast::ClsEffect::Block{}};
            else if (word == "DISSOLVE")
                effect = ast::ClsEffect{ast::ClsEffect::Dissolve{}};
            else if (word == "WIPEX")
                effect = ast::ClsEffect{ast::ClsEffect::WipeX{}};
            else if (word == "WIPEY")
                effect = ast::ClsEffect{ast::ClsEffect::WipeY{}};
        }
    }
    return effect;
}

}  // namespace

// Each clause is optional, and a clause without its value leaves the field unchanged. When a
// clause is repeated, the last one written wins.
Stmt build_cls(ParseNode node) {
    Stmt::Cls s;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::cls_color:
                if (std::optional<Expr> e = first_expression(child)) s.color = std::move(e);
                break;
            case Rule::cls_toimage:
                if (std::optional<ParseNode> literal = find_child(child, Rule::string))
                    s.target_image = parse_string_literal(trimmed_text(*literal));
                break;
            case Rule::cls_effect:
                if (std::optional<ParseNode> type = find_child(child, Rule::cls_effect_type))
                    if (std::optional<ast::ClsEffect> effect = build_cls_effect_type(*type))
                        s.effect = std::move(effect);
                break;
            case Rule::cls_speed:
                if (std::optional<Expr> e = first_expression(child)) s.speed = std::move(e);
                break;
            default:  // SIZE is accepted and not kept
                break;
        }
    }
    return s;
}

// -- POLYGON

namespace {

// The SCALE, SCALETO, ROTATE and OFFSET clauses shared by POLYGON and its
// UV(...) modifier; the last clause of a kind wins.
template <typename Modifiers>
void apply_transform(ParseNode clause, Modifiers& m) {
    // ROTATE has its own builder. The other clauses need a pair of expressions, and when pair_of
    // yields none the field is left as it was.
    if (clause.rule() == Rule::rotate_mod) {
        if (std::optional<ast::Rotation> r = build_rotation(clause)) m.rotate = std::move(r);
        return;
    }
    std::vector<Expr> e = collect_expressions(clause);
    std::optional<ast::ExprPair> pair = pair_of(e);
    if (!pair) return;
    switch (clause.rule()) {
        case Rule::scale_mod:
            m.scale = std::move(pair);
            break;
        case Rule::scaleto_mod:
            m.scale_to = std::move(pair);
            break;
        case Rule::offset_mod:
            m.offset = std::move(pair);
            break;
        // Any other clause rule that reaches here is ignored.
        default:
            break;
    }
}

// The source is a coordinate list or a variable name, and the last one written wins. Without a
// source, the UV modifiers are dropped and m.uv is not touched.
void apply_uv(ParseNode uv_mod, ast::PolygonModifiers& m) {
    std::optional<ast::PolygonUvSource> source;
    ast::UvModifiers modifiers;
    for (ParseNode child : uv_mod.children()) {
        if (child.rule() == Rule::uv_coord_list) {
            source =
                ast::PolygonUvSource{ast::PolygonUvSource::Coordinates{collect_expressions(child)}};
        } else if (child.rule() == Rule::ident) {
            source = ast::PolygonUvSource{ast::PolygonUvSource::Variable{name_of(child)}};
        } else if (child.rule() == Rule::uv_modifier) {
            for (ParseNode clause : child.children()) apply_transform(clause, modifiers);
        }
    }
    if (source) m.uv = ast::PolygonUv{std::move(*source), std::move(modifiers)};
}

}  // namespace

// The first expression defaults to 0, and the second is optional.
ast::PolygonVertex build_polygon_vertex(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return ast::PolygonVertex{nth_or(e, 0, Expr::number(0)), nth_optional(e, 1)};
}

// The source starts as an empty vertex list, so a POLYGON without one still has Vertices. A later
// list or variable replaces it.
Stmt build_polygon(ParseNode node) {
    Stmt::Polygon s;
    s.source = ast::PolygonSource{ast::PolygonSource::Vertices{}};
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::polygon_vertex_list: {
                ast::PolygonSource::Vertices vertices;
                for (ParseNode vertex : child.children())
                    if (vertex.rule() == Rule::polygon_vertex)
                        vertices.vertices.push_back(build_polygon_vertex(vertex));
                s.source = ast::PolygonSource{std::move(vertices)};
                break;
            }
            case Rule::ident:
                s.source = ast::PolygonSource{ast::PolygonSource::Variable{name_of(child)}};
                break;
            // A bare expression child is the colour; when there are several, the last one is kept.
            case Rule::expression:
                s.color = build_expression(child);
                break;
            case Rule::polygon_opt_fill_texture: {
                std::vector<Expr> e = collect_expressions(child);
                s.fill = nth_optional(e, 0);
                s.texture = nth_optional(e, 1);
                break;
            }
            // uv_mod clauses go to apply_uv. All others go to apply_transform, which writes the
            // polygon's own fields.
            case Rule::polygon_modifier:
                for (ParseNode clause : child.children()) {
                    if (clause.rule() == Rule::uv_mod)
                        apply_uv(clause, s.modifiers);
                    else
                        apply_transform(clause, s.modifiers);
                }
                break;
            default:
                break;
        }
    }
    return s;
}

}  // namespace vezezavor::builder
