// CLS: clears the current layer, optionally with a transition. The layer's
// text state returns to its default and the transition is recorded in the
// input state before the command leaves, so TRANSITION reports it as soon as
// the statement is over.
//
// Without a screen CLS clears the text console instead. Its escape codes take
// the same road as PRINT text without a screen, so they stay in order with
// text still queued for the host, and a host that owns standard output (the
// debug adapter) decides where they go.

#include <type_traits>
#include <variant>

#include "executors_text.hpp"
#include "gfx_support.hpp"
#include "texts_text.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/input_state/input_state.hpp"

namespace vezezavor::exec {
namespace {

using vozorode_protocol::TransitionEffect;

struct EffectChoice {
    std::optional<TransitionEffect> builtin;
    std::optional<std::string> shader;
    // What TRANSITION$ reports for the layer.
    std::string recorded;
};

// The built-in alternatives stand in the order of the transition codes.
static_assert(std::variant_size_v<decltype(ast::ClsEffect::node)> ==
              vozorode_protocol::kTransitionEffectCount + 1);
static_assert(std::is_same_v<std::variant_alternative_t<5, decltype(ast::ClsEffect::node)>,
                             ast::ClsEffect::WipeY>);

EffectChoice choose_effect(ast::ClsEffect effect) {
    if (auto* shader = std::get_if<ast::ClsEffect::Shader>(&effect.node)) {
        std::string recorded = shader->name;
        return {std::nullopt, std::move(shader->name), std::move(recorded)};
    }
    const auto builtin = static_cast<TransitionEffect>(effect.node.index());
    return {builtin, std::nullopt, std::string(vozorode_protocol::transition_effect_name(builtin))};
}

// The engine takes an unsigned speed; a negative one means the slowest.
std::uint32_t to_speed(std::int32_t speed) {
    return speed < 0 ? 0u : static_cast<std::uint32_t>(speed);
}

}  // namespace

void exec_cls(const std::optional<ast::Expr>& color, const std::optional<std::string>& target_image,
              std::optional<ast::ClsEffect> effect, const std::optional<ast::Expr>& speed,
              ExecContext& ctx) {
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr || !bus->is_screen_initialized()) {
        vozorode_protocol::PrintCmd clear;
        clear.text = texts::kConsoleClear;
        clear.no_newline = true;
        // Like a failed flush of the terminal, a console that cannot take the
        // clear is not the program's error.
        (void)ctx.text_output().print(std::move(clear));
        return;
    }

    vozorode_protocol::ClsCmd command;
    if (color) command.color = to_palette_index(eval_expr(*color, ctx));
    const std::uint8_t layer = ctx.get_current_layer();
    ctx.reset_layer_text_state(layer);
    if (effect) {
        EffectChoice chosen = choose_effect(std::move(*effect));
        input_state::set_transition(layer, std::move(chosen.recorded));
        command.effect = chosen.builtin;
        command.custom_shader = std::move(chosen.shader);
    }
    if (speed) command.speed = to_speed(to_palette_index(eval_expr(*speed, ctx)));
    command.layer = layer;
    command.target_image = target_image;
    send_in_auto_frame(ctx, std::move(command));
}

}  // namespace vezezavor::exec
