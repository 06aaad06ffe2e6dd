// PRINT. On an open screen the text goes to the current layer's text
// cursor; without one it takes the run's text-output road (in the player a
// command without position, carried by the graphics channel to the main
// loop, which writes it to standard output while no window exists).

#include <fmt/format.h>

#include <cmath>

#include "executors.hpp"
#include "executors_text.hpp"
#include "texts.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vozorode_protocol/service.hpp"

namespace vezezavor::exec {

// A rate keeps the low 32 bits of an Integer; a Float is clamped.
static std::uint32_t print_rate(const Value& v) {
    if (v.is_float()) {
        const double f = v.as_float();
        if (std::isnan(f) || f <= 0.0) return 0;
        if (f >= 4294967295.0) return 4294967295u;
        return static_cast<std::uint32_t>(f);
    }
    if (v.is_integer())
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.as_integer()));
    return 0;
}

void exec_print(const ast::Stmt::Print& s, ExecContext& ctx) {
    std::string text;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        if (i > 0) text += ' ';
        eval_expr(s.items[i], ctx).append_display(text);
    }
    std::optional<std::uint32_t> rate;
    if (s.rate) rate = print_rate(eval_expr(*s.rate, ctx));

    vozorode_protocol::PrintCmd command;
    command.no_newline = s.no_newline;
    GraphicsBus* bus = ctx.graphics();
    if (bus && bus->is_screen_initialized()) {
        if (!drawn_text_fits(text, texts::kPrintKeyword, ctx)) return;
        const std::uint8_t layer = ctx.get_current_layer();
        const interp::LayerTextState state = ctx.get_layer_text_state(layer);
        command.text = text;
        command.x = state.origin_x + state.cursor_x;
        command.y = state.origin_y + state.cursor_y;
        command.rate = rate;
        if (state.window) {
            command.window_x1 = state.window->x1;
            command.window_y1 = state.window->y1;
            command.window_x2 = state.window->x2;
            command.window_y2 = state.window->y2;
        }
        command.layer = layer;
        command.word_wrap = s.words;
        // Set before the send, so that TYPING reads 1 as soon as the
        // statement is over, before the engine reports the typewriter's start.
        // A rate of 0 prints at once and the engine never reports the end of
        // typing, so it must not raise the flag.
        if (rate && *rate != 0 && !text.empty()) input_state::set_typing(true);
        const common::Result<void> sent =
            bus->client().send(vozorode_protocol::GfxCommand(std::move(command)));
        if (!sent) {
            interp::runtime_error(ctx, texts::kPrintKeyword, sent.error());
            return;
        }
        const auto screen = ctx.get_screen_dimensions();
        (void)ctx.advance_cursor_for_text(layer, text, state.font_width, state.font_height,
                                          static_cast<std::int32_t>(screen.width), s.words,
                                          !s.no_newline);
        return;
    }

    command.text = std::move(text);
    const common::Result<void> sent = ctx.text_output().print(std::move(command));
    if (!sent) interp::runtime_error(ctx, texts::kPrintKeyword, sent.error());
}

}  // namespace vezezavor::exec
