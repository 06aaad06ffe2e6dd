// The image statements, PUTIMAGE with its modifiers, and FREE.

#include "graphics_support.hpp"

namespace vezezavor::builder {

using namespace graphics;

namespace {

// AS SPRITESHEET(w, h), kept only when it holds both sizes.
std::optional<ast::ExprPair> sprite_sheet_of(ParseNode node) {
    // Only the statement's direct expression children are collected by the callers, so the sizes
    // inside this clause never shift their positional indexes.
    std::optional<ParseNode> clause = find_child(node, Rule::spritesheet_clause);
    if (!clause) return std::nullopt;
    std::vector<Expr> e = collect_expressions(*clause);
    return pair_of(e);
}

}  // namespace

// Both expressions default to an empty string when not written.
Stmt build_loadimg(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::LoadImg{nth_or(e, 0, Expr::string("")), nth_or(e, 1, Expr::string("")),
                         sprite_sheet_of(node)};
}

// The first two expressions default to 100, the third to 0 and the fourth to an empty string.
// NEWIMAGE 32, 16 gives 32, 16, 0 and "".
Stmt build_newimage(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::NewImage{nth_or(e, 0, Expr::number(100)), nth_or(e, 1, Expr::number(100)),
                          nth_or(e, 2, Expr::number(0)), nth_or(e, 3, Expr::string("")),
                          sprite_sheet_of(node)};
}

// The two string expressions default to empty and the two numbers default to 8.
Stmt build_asimage(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::AsImage{nth_or(e, 0, Expr::string("")), nth_or(e, 1, Expr::string("")),
                         nth_or(e, 2, Expr::number(8)), nth_or(e, 3, Expr::number(8))};
}

Stmt build_getimage(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::GetImage{nth_or(e, 0, Expr::number(0)), nth_or(e, 1, Expr::string(""))};
}

// A missing expression becomes an empty string.
Stmt build_setimage(ParseNode node) {
    return Stmt::SetImage{first_expression(node).value_or(Expr::string(""))};
}

Stmt build_texttoimage(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::TextToImage{nth_or(e, 0, Expr::string("")), nth_or(e, 1, Expr::string("")),
                             nth_optional(e, 2), nth_optional(e, 3)};
}

// The first expression is the output name, and every later one is added as a source image, in
// order.
Stmt build_tospritesheet(ParseNode node) {
    std::vector<Expr> e = collect_expressions(node);
    Stmt::ToSpriteSheet s;
    s.output_name = nth_or(e, 0, Expr::string(""));
    for (std::size_t i = 1; i < e.size(); ++i) s.source_images.push_back(std::move(e[i]));
    return s;
}

// The rule of the single form child picks the kind, and the expression is taken from inside that
// child, not from the statement node.
Stmt build_free(ParseNode node) {
    ParseNode form = required_child(node);
    ast::FreeKind kind{};
    switch (form.rule()) {
        case Rule::free_mp3_stmt:
            kind = ast::FreeKind::Mp3;
            break;
        case Rule::free_wav_stmt:
            kind = ast::FreeKind::Wav;
            break;
        case Rule::free_image_stmt:
            kind = ast::FreeKind::Image;
            break;
        case Rule::free_layer_stmt:
            kind = ast::FreeKind::Layer;
            break;
        default:
            internal_error(gfx_errors::kUnexpectedFreeRule, form.rule());
    }
    return Stmt::Free{first_expression(form).value_or(Expr::string("")), kind};
}

// -- PUTIMAGE

namespace {

// Flags, ALPHA and ROTATE return early. The remaining clauses need their expressions: REGION uses
// the first four and MAP the first five. Any extra expressions are ignored, and fewer leave the
// field unset.
void apply_image_modifier(ParseNode clause, ast::ImageModifiers& m) {
    switch (clause.rule()) {
        case Rule::alpha_mod:
            if (std::optional<Expr> e = first_expression(clause)) m.alpha = std::move(e);
            return;
        case Rule::rotate_mod:
            if (std::optional<ast::Rotation> r = build_rotation(clause)) m.rotate = std::move(r);
            return;
        case Rule::flipx_mod:
            m.flip_x = true;
            return;
        case Rule::flipy_mod:
            m.flip_y = true;
            return;
        default:
            break;
    }
    std::vector<Expr> e = collect_expressions(clause);
    switch (clause.rule()) {
        case Rule::scale_mod:
            if (std::optional<ast::ExprPair> p = pair_of(e)) m.scale = std::move(p);
            break;
        case Rule::scaleto_mod:
            if (std::optional<ast::ExprPair> p = pair_of(e)) m.scale_to = std::move(p);
            break;
        case Rule::region_mod:
            if (e.size() >= 4)
                m.region = ast::ExprQuad{std::move(e[0]), std::move(e[1]), std::move(e[2]),
                                         std::move(e[3])};
            break;
        case Rule::map_mod:
            if (e.size() >= 5)
                m.map = ast::ExprQuint{std::move(e[0]), std::move(e[1]), std::move(e[2]),
                                       std::move(e[3]), std::move(e[4])};
            break;
        default:  // ORIGIN has no field: the pivot is the origin inside ROTATE
            break;
    }
}

}  // namespace

// Only direct expression children are positional: the first is the position (default 0) and the
// second the image (default ""). Frame and modifier expressions sit inside their own children and
// do not count.
Stmt build_putimage(ParseNode node) {
    Stmt::PutImage s;
    std::vector<Expr> e;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression) {
            e.push_back(build_expression(child));
        } else if (child.rule() == Rule::putimage_frame) {
            if (std::optional<Expr> frame = first_expression(child)) s.frame = std::move(frame);
        } else if (child.rule() == Rule::putimage_modifier) {
            for (ParseNode clause : child.children()) apply_image_modifier(clause, s.modifiers);
        }
    }
    s.position = nth_or(e, 0, Expr::number(0));
    s.image = nth_or(e, 1, Expr::string(""));
    return s;
}

}  // namespace vezezavor::builder
