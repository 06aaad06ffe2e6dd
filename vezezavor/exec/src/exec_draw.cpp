// PSET, PRESET, LINE and CIRCLE: each evaluates its arguments once, reads
// the current layer after them, and sends one command inside an automatic
// frame. Nothing is range-checked: the engine decides what negative
// coordinates, radii or colours outside the palette mean.

#include "executors_graphics.hpp"
#include "gfx_support.hpp"

namespace vezezavor::exec {
namespace {

using namespace vozorode_protocol;

// The colour used when PSET, LINE or CIRCLE gives none.
constexpr ColorIndex kDefaultColor = 15;
// PRESET draws the background.
constexpr ColorIndex kPresetColor = -1;

// The colour expression is evaluated only when present.
ColorIndex color_or_default(const std::optional<ast::Expr>& color, ExecContext& ctx) {
    return color ? to_palette_index(eval_expr(*color, ctx)) : kDefaultColor;
}

}  // namespace

// The point is evaluated before the colour; the layer is read after both.
void exec_pset(const ast::Expr& point, const std::optional<ast::Expr>& color, ExecContext& ctx) {
    const Point at = eval_point(point, ctx);
    const ColorIndex c = color_or_default(color, ctx);
    send_pixel_in_auto_frame(
        ctx, PsetCmd{.x = at.x, .y = at.y, .color = c, .layer = ctx.get_current_layer()});
}

// PRESET takes no colour, so every pixel it sends carries kPresetColor.
void exec_preset(const ast::Expr& point, ExecContext& ctx) {
    const Point at = eval_point(point, ctx);
    send_pixel_in_auto_frame(
        ctx,
        PsetCmd{.x = at.x, .y = at.y, .color = kPresetColor, .layer = ctx.get_current_layer()});
}

// Both box styles set is_box. Only FilledBox fills, and it fills with the outline colour, so a
// filled box in colour 4 is drawn and filled with 4.
void exec_line(const ast::Expr& range, const std::optional<ast::Expr>& color, ast::LineStyle style,
               ExecContext& ctx) {
    const LineEnds ends = to_line_ends(eval_expr(range, ctx));
    const ColorIndex c = color_or_default(color, ctx);
    send_in_auto_frame(ctx,
                       LineCmd{
                           .x1 = ends.x1,
                           .y1 = ends.y1,
                           .x2 = ends.x2,
                           .y2 = ends.y2,
                           .color = c,
                           .is_box = style != ast::LineStyle::Line,
                           .fill = style == ast::LineStyle::FilledBox ? std::optional<ColorIndex>(c)
                                                                      : std::nullopt,
                           .layer = ctx.get_current_layer(),
                       });
}

// The arguments are evaluated in the order centre, radius, colour, fill. The fill is evaluated
// only when given.
void exec_circle(const ast::Expr& center, const ast::Expr& radius,
                 const std::optional<ast::Expr>& color, const std::optional<ast::Expr>& fill,
                 ExecContext& ctx) {
    const Point at = to_point(eval_expr(center, ctx));
    // The radius goes through the same integer conversion as colours.
    const std::int32_t r = to_palette_index(eval_expr(radius, ctx));
    const ColorIndex c = color_or_default(color, ctx);
    std::optional<ColorIndex> fill_color;
    if (fill) fill_color = to_palette_index(eval_expr(*fill, ctx));
    send_in_auto_frame(ctx, CircleCmd{.x = at.x,
                                      .y = at.y,
                                      .radius = r,
                                      .color = c,
                                      .fill = fill_color,
                                      .layer = ctx.get_current_layer()});
}

}  // namespace vezezavor::exec
