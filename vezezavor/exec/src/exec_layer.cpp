// CREATE LAYER, SET LAYER (with its SHADER part), RESET LAYERS, CREATE MAP,
// SET SCROLL and SET CURSOR. Layer numbers are never range-checked: every
// value is brought into 0..255.

#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "exec_shader.hpp"
#include "executors_image.hpp"
#include "gfx_support.hpp"
#include "texts_image.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/messages.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/net_state/net_state.hpp"

namespace vezezavor::exec {
namespace {

using namespace vozorode_protocol;

// Frames per second passed to the engine when CREATE MAP has no speed.
constexpr float kDefaultMapSpeed = 60.0f;

// Keeps the low eight bits of to_size, so 257 becomes layer 1 and 256 becomes layer 0.
Layer to_layer(const Value& value) {
    return static_cast<Layer>(to_size(value) & 0xFF);
}

// Only integer and float values are tested; any other value goes straight on to to_size.
bool is_negative(const Value& value) {
    if (value.is_integer()) return value.to_integer() < 0;
    if (value.is_float()) return value.to_float() < 0.0;
    return false;
}

// A negative size would wrap to about four billion pixels; it is refused
// before anything reaches the engine.
std::optional<std::uint32_t> eval_layer_size(const ast::Expr& expr, std::string_view what,
                                             ExecContext& ctx) {
    const Value value = eval_expr(expr, ctx);
    if (is_negative(value)) {
        interp::runtime_error(
            ctx, texts::kCreateLayerKeyword,
            fmt::format(fmt::runtime(texts::kNegativeSize), what, value.display_text()),
            texts::kNegativeSizeHint);
        // No value tells the caller to stop; the error has already been reported.
        return std::nullopt;
    }
    return to_size(value);
}

// Reports the missing screen once and returns null, so each caller only has to return on null.
GraphicsBus* bus_or_report(ExecContext& ctx, std::string_view keyword) {
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr)
        interp::graphics_error(ctx, keyword, graphics_bus_text::kScreenNotInitialized);
    return bus;
}

void set_layer_shader(Layer layer, const ast::LayerShaderOp& op, ExecContext& ctx) {
    GraphicsBus* bus = bus_or_report(ctx, texts::kSetLayerShaderKeyword);
    if (bus == nullptr) return;
    // Removal sends no shader name and empty number and image maps.
    if (std::holds_alternative<ast::LayerShaderOp::Remove>(op.node)) {
        const GraphicsBus::Status removed = bus->set_layer_shader(layer, std::nullopt, {}, {});
        if (!removed) interp::runtime_error(ctx, texts::kSetLayerShaderKeyword, removed.error());
        return;
    }
    const auto& attach = std::get<ast::LayerShaderOp::Attach>(op.node);
    // Any value is accepted as a shader name through its display text. The parameters are
    // evaluated before anything is sent.
    const std::string name = eval_expr(attach.shader, ctx).display_text();
    shader::ShaderParamMaps params = eval_shader_params(attach.params, ctx);
    const GraphicsBus::Status set =
        bus->set_layer_shader(layer, name, std::move(params.numbers), std::move(params.images));
    if (set) {
        // The scene records the layer's shader only after the engine accepted it.
        ctx.scene_track_layer_shader(layer);
        return;
    }
    // An engine error containing the not-found text is reported as a missing shader under the
    // evaluated name. Every other failure is reported with the engine's own text.
    if (set.error().find(texts::kNotFound) != std::string::npos) {
        interp::shader_not_found(ctx, texts::kSetLayerShaderKeyword, name, {});
        return;
    }
    interp::runtime_error(ctx, texts::kSetLayerShaderKeyword, set.error());
}

}  // namespace

void exec_create_layer(const ast::Expr& id, const ast::Expr& width, const ast::Expr& height,
                       ExecContext& ctx) {
    // Evaluation runs id, width, height. A negative width returns before the height expression is
    // evaluated.
    const Layer layer = to_layer(eval_expr(id, ctx));
    const std::optional<std::uint32_t> w = eval_layer_size(width, "Width", ctx);
    if (!w) return;
    const std::optional<std::uint32_t> h = eval_layer_size(height, "Height", ctx);
    if (!h) return;
    // Refused here, with the program's line, as the engine would refuse it
    // without one.
    if (!layer_size_allowed(*w, *h)) {
        interp::runtime_error(
            ctx, texts::kCreateLayerKeyword,
            fmt::format(fmt::runtime(kLayerTooLarge), *w, *h, kMaxScreenSide, kMaxScreenPixels),
            texts::kLayerTooLargeHint);
        return;
    }
    // The screen is checked only after the size checks, so size errors are reported even when no
    // screen exists.
    GraphicsBus* bus = bus_or_report(ctx, texts::kCreateLayerKeyword);
    if (bus == nullptr) return;
    const common::Result<void> sent =
        bus->client().send(CreateLayerCmd{.id = layer, .width = *w, .height = *h});
    if (!sent) {
        interp::graphics_error(ctx, texts::kCreateLayerKeyword, sent.error());
        return;
    }
    // The scene tracks the layer only after the command was sent successfully.
    ctx.scene_track_layer(layer);
}

void exec_set_layer(const ast::Expr& layer, const std::optional<ast::Expr>& alpha,
                    std::optional<bool> wrap_x, std::optional<bool> wrap_y,
                    const std::optional<ast::LayerShaderOp>& shader, ExecContext& ctx) {
    // The id wraps into 0..255 like every layer number here.
    const Layer id = to_layer(eval_expr(layer, ctx));
    std::optional<float> alpha_value;
    // Without ALPHA the command carries no alpha value.
    if (alpha) alpha_value = to_scale(eval_expr(*alpha, ctx));
    // The current layer changes before the command is sent, so it has changed even if sending
    // fails. The shader part that follows also runs after this.
    ctx.set_current_layer(id);
    send_or_report(ctx, texts::kSetLayerKeyword,
                   SetLayerCmd{.id = id, .alpha = alpha_value, .wrap_x = wrap_x, .wrap_y = wrap_y});
    // SHADER is applied after SetLayerCmd, to the same wrapped id.
    if (shader) set_layer_shader(id, *shader, ctx);
}

void exec_reset_layers(ExecContext& ctx) {
    // After the reset request, the program's current layer returns to 0 whether or not sending
    // succeeded.
    send_or_report(ctx, texts::kResetLayersKeyword, ResetLayersCmd{});
    ctx.set_current_layer(0);
}

void exec_create_map(const ast::Expr& file, const std::optional<ast::Expr>& map_layer,
                     const ast::Expr& layer, const std::optional<ast::Expr>& speed, bool wrap_x,
                     bool wrap_y, ExecContext& ctx) {
    // Evaluation order is file, map layer, target layer, speed; all of them run before the screen
    // check.
    const std::string path = eval_expr(file, ctx).display_text();
    std::optional<std::uint32_t> index;
    // The map layer index is not masked to eight bits, unlike the target layer id. Whether it was
    // given is passed separately, so index 0 and no index stay distinct.
    if (map_layer) index = to_size(eval_expr(*map_layer, ctx));
    const Layer id = to_layer(eval_expr(layer, ctx));
    const float fps = speed ? to_scale(eval_expr(*speed, ctx)) : kDefaultMapSpeed;
    GraphicsBus* bus = bus_or_report(ctx, texts::kCreateMapKeyword);
    if (bus == nullptr) return;
    const GraphicsBus::Status made =
        bus->create_map(path, index.has_value(), index.value_or(0), fps, id, wrap_x, wrap_y);
    if (!made) {
        interp::graphics_error(ctx, texts::kCreateMapKeyword, made.error());
        return;
    }
    ctx.scene_track_layer(id);
}

void exec_set_scroll(const ast::Expr& offset, ExecContext& ctx) {
    // Scrolling always applies to the current layer.
    const Point at = to_point(eval_expr(offset, ctx));
    const Layer layer = ctx.get_current_layer();
    // A local bus is updated at once when present. In a multiplayer session the player's scroll is
    // also recorded in the net state. The command is then sent inside an automatic frame.
    if (GraphicsBus* bus = ctx.graphics()) bus->set_layer_scroll(layer, at.x, at.y);
    if (NetState* net = ctx.net_state(); net && ctx.is_multiplayer())
        net->set_player_scroll(ctx.player(), layer, at.x, at.y);
    send_in_auto_frame(ctx, SetScrollCmd{.x = at.x, .y = at.y, .layer = layer});
}

void exec_set_cursor(const std::optional<ast::Expr>& image,
                     const std::optional<ast::Expr>& hotspot_x,
                     const std::optional<ast::Expr>& hotspot_y, ExecContext& ctx) {
    // Without an image the texture field keeps its default.
    SetCursorCmd cmd;
    if (image) cmd.texture = eval_expr(*image, ctx).display_text();
    // The y hotspot is read only when an x hotspot was given, and both go through
    // to_palette_index.
    if (hotspot_x) {
        cmd.hotspot_x = to_palette_index(eval_expr(*hotspot_x, ctx));
        if (hotspot_y) cmd.hotspot_y = to_palette_index(eval_expr(*hotspot_y, ctx));
    }
    send_or_report(ctx, texts::kSetCursorKeyword, std::move(cmd));
}

}  // namespace vezezavor::exec
