/*
 * Turns program values and expressions into the integers, floats, points and line ends that
 * graphics commands carry, and sends those commands to the graphics bus. The conversions never
 * fail: a value of the wrong kind gives zero or a default-built result. The senders report
 * problems as graphics errors on the context and then return. send_in_auto_frame wraps a lone
 * command in a frame of its own when none is open, and send_or_report sends with no frame handling
 * at all.
 */
#include "gfx_support.hpp"

#include <cmath>
#include <limits>

#include "texts_graphics.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/messages.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

template <typename Int>
Int saturate(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(truncated);
}

// Wraps instead of clamping: -1 gives 4294967295 and 4294967296 gives 0.
std::uint32_t low_32_bits(std::int64_t value) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
}

}  // namespace

// Floats saturate but integers wrap, so 4294967297.0 gives the int32 maximum while 4294967297
// gives 1.
std::int32_t to_palette_index(const Value& value) {
    if (value.is_float()) return saturate<std::int32_t>(value.as_float());
    if (value.is_integer()) return static_cast<std::int32_t>(low_32_bits(value.as_integer()));
    return 0;
}

// Same split: an integer -1 gives 4294967295, a float -1.0 gives 0.
std::uint32_t to_size(const Value& value) {
    if (value.is_float()) return saturate<std::uint32_t>(value.as_float());
    if (value.is_integer()) return low_32_bits(value.as_integer());
    return 0;
}

// No clamping; the number is only narrowed to float.
float to_scale(const Value& value) {
    if (value.is_float()) return static_cast<float>(value.as_float());
    if (value.is_integer()) return static_cast<float>(value.as_integer());
    return 0.0f;
}

double to_float_or_zero(const Value& value) {
    if (value.is_float()) return value.as_float();
    if (value.is_integer()) return static_cast<double>(value.as_integer());
    return 0.0;
}

// A coordinate with one component leaves y at its default, and components past the second are
// ignored.
Point to_point(const Value& value) {
    if (!value.is_coordinate()) return {};
    const std::vector<double>& c = value.as_coordinate().components;
    Point point;
    if (!c.empty()) point.x = saturate<std::int32_t>(c[0]);
    if (c.size() > 1) point.y = saturate<std::int32_t>(c[1]);
    return point;
}

Point eval_point(const ast::Expr& expr, ExecContext& ctx) {
    // A coordinate literal is read component by component without building a coordinate value; any
    // other expression is evaluated and then converted.
    if (expr.kind() != ast::ExprKind::Coordinate) return to_point(eval_expr(expr, ctx));
    Point point;
    std::size_t index = 0;
    // Every component is evaluated, in order, as the literal's value would be.
    for (const ast::Expr& component : expr.get<ast::Expr::Coordinate>().components) {
        const double v = eval_expr(component, ctx).to_float();
        if (index == 0) point.x = saturate<std::int32_t>(v);
        if (index == 1) point.y = saturate<std::int32_t>(v);
        ++index;
    }
    return point;
}

// Needs at least two start and two end components, else every field stays at its default; each
// component wraps to 32 bits.
LineEnds to_line_ends(const Value& value) {
    if (!value.is_range()) return {};
    const Range& range = value.as_range();
    if (range.start.size() < 2 || range.end.size() < 2) return {};
    const auto low = [](std::int64_t v) { return static_cast<std::int32_t>(low_32_bits(v)); };
    return {low(range.start[0]), low(range.start[1]), low(range.end[0]), low(range.end[1])};
}

// Uses to_palette_index, so float elements saturate and integer ones wrap.
std::vector<std::int32_t> eval_exprs_to_i32(std::span<const ast::Expr> exprs, ExecContext& ctx) {
    std::vector<std::int32_t> out;
    out.reserve(exprs.size());
    for (const ast::Expr& expr : exprs) out.push_back(to_palette_index(eval_expr(expr, ctx)));
    return out;
}

// `out` is not cleared: existing names stay, and a repeated name keeps the last value.
void eval_named_floats(std::span<const ast::ParamAssignment> params, ExecContext& ctx,
                       std::map<std::string, double>& out) {
    for (const ast::ParamAssignment& param : params)
        out.insert_or_assign(param.name, to_float_or_zero(eval_expr(param.value, ctx)));
}

// In each pair the first expression is evaluated before the second, and the output keeps the input
// order.
std::vector<std::pair<double, double>> eval_float_pairs(std::span<const ast::ExprPair> pairs,
                                                        ExecContext& ctx) {
    std::vector<std::pair<double, double>> out;
    out.reserve(pairs.size());
    for (const ast::ExprPair& pair : pairs) {
        const double first = to_float_or_zero(eval_expr(pair.first, ctx));
        const double second = to_float_or_zero(eval_expr(pair.second, ctx));
        out.emplace_back(first, second);
    }
    return out;
}

void send_in_auto_frame(ExecContext& ctx, vozorode_protocol::GfxCommand command) {
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr) {
        // Without a graphics engine there is no screen to draw on.
        interp::graphics_error(ctx, texts::kAutoFrameBegin,
                               graphics_bus_text::kScreenNotInitialized);
        return;
    }
    // A command sent inside a frame the program already opened joins that frame and leaves it
    // open.
    const bool opened = !bus->in_frame();
    if (opened) {
        const GraphicsBus::Status begun = bus->begin_frame();
        if (!begun) {
            interp::graphics_error(ctx, texts::kAutoFrameBegin, begun.error());
            return;
        }
    }
    // A failed send is reported, but the frame opened here is still ended so it is not left open.
    const common::Result<void> sent = bus->client().send(std::move(command));
    if (!sent) interp::graphics_error(ctx, texts::kDraw, sent.error());
    if (!opened) return;
    const GraphicsBus::Status ended = bus->end_frame(vozorode_protocol::FrameEnd::Automatic);
    if (!ended) interp::graphics_error(ctx, texts::kAutoFrameEnd, ended.error());
}

void send_pixel_in_auto_frame(ExecContext& ctx, const vozorode_protocol::PsetCmd& pixel) {
    if (GraphicsBus* bus = ctx.graphics()) {
        // An empty optional means the pixel was not batched, so it falls through to the
        // one-command frame; a present result is the batch outcome.
        if (const auto batched = bus->batch_pixel(pixel)) {
            if (!*batched) interp::graphics_error(ctx, texts::kDraw, batched->error());
            return;
        }
    }
    send_in_auto_frame(ctx, pixel);
}

// Sends with no frame handling and reports any error under the caller's keyword.
void send_or_report(ExecContext& ctx, std::string_view keyword,
                    vozorode_protocol::GfxCommand command) {
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr) {
        interp::graphics_error(ctx, keyword, graphics_bus_text::kScreenNotInitialized);
        return;
    }
    const common::Result<void> sent = bus->client().send(std::move(command));
    if (!sent) interp::graphics_error(ctx, keyword, sent.error());
}

}  // namespace vezezavor::exec
