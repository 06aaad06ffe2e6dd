// PRINT. On an open screen the text goes to the current layer's text
// cursor; without one it takes the standard-output road: a command without
// position, carried by the graphics channel to the player's main loop, or,
// while the context has no graphics bus, by the installed text output or
// straight to standard output.

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "executors.hpp"
#include "texts.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vozorode_protocol/service.hpp"

namespace vezezavor::exec {
namespace {

struct TextOutputSlot {
    std::mutex mutex;
    std::shared_ptr<TextOutput> output;
};

TextOutputSlot& text_output_slot() {
    static TextOutputSlot slot;
    return slot;
}

std::shared_ptr<TextOutput> current_text_output() {
    TextOutputSlot& slot = text_output_slot();
    std::lock_guard lock(slot.mutex);
    return slot.output;
}

class ChannelTextOutput final : public TextOutput {
public:
    explicit ChannelTextOutput(std::shared_ptr<vozorode_protocol::GfxServiceClient> client)
        : client_(std::move(client)) {}
    common::Result<void> print(vozorode_protocol::PrintCmd command) override {
        return client_->send(vozorode_protocol::GfxCommand(std::move(command)));
    }

private:
    std::shared_ptr<vozorode_protocol::GfxServiceClient> client_;
};

common::Result<void> print_to_stdout(const vozorode_protocol::PrintCmd& command) {
    std::string text = command.text;
    if (!command.no_newline) text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (command.no_newline) std::fflush(stdout);
    return {};
}

}  // namespace

void set_text_output(std::shared_ptr<TextOutput> output) {
    TextOutputSlot& slot = text_output_slot();
    std::lock_guard lock(slot.mutex);
    slot.output = std::move(output);
}

std::shared_ptr<TextOutput> text_output_over(std::shared_ptr<vozorode_protocol::GfxServiceClient> client) {
    return std::make_shared<ChannelTextOutput>(std::move(client));
}

// A rate keeps the low 32 bits of an Integer; a Float is clamped.
static std::uint32_t print_rate(const Value& v) {
    if (v.is_float()) {
        const double f = v.as_float();
        if (std::isnan(f) || f <= 0.0) return 0;
        if (f >= 4294967295.0) return 4294967295u;
        return static_cast<std::uint32_t>(f);
    }
    if (v.is_integer()) return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.as_integer()));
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
        if (rate && !text.empty()) input_state::set_typing(true);
        const common::Result<void> sent = bus->client().send(vozorode_protocol::GfxCommand(std::move(command)));
        if (!sent) {
            interp::runtime_error(ctx, texts::kPrintKeyword, sent.error());
            return;
        }
        const auto screen = ctx.get_screen_dimensions();
        (void)ctx.advance_cursor_for_text(layer, text, state.font_width, state.font_height,
                                          static_cast<std::int32_t>(screen.width), s.words, !s.no_newline);
        return;
    }

    command.text = std::move(text);
    common::Result<void> sent;
    if (bus) {
        sent = bus->client().send(vozorode_protocol::GfxCommand(std::move(command)));
    } else if (const std::shared_ptr<TextOutput> output = current_text_output()) {
        sent = output->print(std::move(command));
    } else {
        sent = print_to_stdout(command);
    }
    if (!sent) interp::runtime_error(ctx, texts::kPrintKeyword, sent.error());
}

}  // namespace vezezavor::exec
