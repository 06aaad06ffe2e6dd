/*
 * Runs protocol commands against a budgeted renderer whose texture budget it also hands to the
 * layer manager and texture store, and turns raw input and finished background work into events.
 * Every path appends to pending_events_, and the list is handed over by swapping in an empty one,
 * so each event leaves once. process_command flushes collected text unless the command keeps it,
 * handles the command, and shows the events to the optional tap before returning them. render
 * advances transitions, animations, the typewriter, the line-input cursor and shaders, and
 * composes a frame only when no program frame is open.
 */
#include "vozorode/engine.hpp"

#include "vozorode/error.hpp"
#include "vozorode/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace vozorode {

using vozorode_protocol::Layer;

// The same texture budget is passed to the renderer wrapper, the layer manager and the texture
// store.
GfxEngine::GfxEngine(std::unique_ptr<Renderer> renderer, const Clock& clock)
    : renderer_(std::make_unique<BudgetedRenderer>(std::move(renderer), texture_budget_)),
      clock_(&clock),
      layer_manager_(clock, texture_budget_),
      texture_store_(texture_budget_),
      line_input_(clock.now()) {}

std::vector<GfxEvent> GfxEngine::take_pending_events() {
    return std::exchange(pending_events_, std::vector<GfxEvent>());
}

namespace {

// Commands that neither draw into a target nor read one: collected text
// stays collected across them, so that the texts of a frame are drawn in
// one go.
bool keeps_collected_text(vozorode_protocol::GfxCommandKind kind) {
    using K = vozorode_protocol::GfxCommandKind;
    // Any kind not listed flushes collected text first.
    switch (kind) {
        case K::BeginFrame:
        case K::EndFrame:
        case K::SetFont:
        case K::SetTextColor:
        case K::SetTextWindow:
        case K::ResetTextWindow:
        case K::Locate:
        case K::Print:
        case K::PrintAt:
        case K::SetScroll:
        case K::MoveSprite:
        case K::HideSprite:
        case K::ShowSprite:
        case K::SetSpriteAlpha:
        case K::SetSpriteTag:
        case K::SpriteStateUpdate:
            return true;
        default:
            return false;
    }
}

}  // namespace

GfxEngine::CommandOutcome GfxEngine::process_command(GfxCommand command) {
    // Flushing before handling puts text collected earlier beneath whatever this command draws.
    if (!keeps_collected_text(command.kind())) flush_text();
    auto reply = handle_command(std::move(command));
    auto events = take_pending_events();
    if (event_tap_)
        for (const auto& event : events) event_tap_(event);
    return {std::move(events), std::move(reply)};
}

// Input is pumped before the gamepads tick, and async reads are drained last; all their events
// come back in one list.
std::vector<GfxEvent> GfxEngine::poll_events() {
    pump_events();
    tick_virtual_gamepad();
    tick_physical_gamepad();
    drain_async_pixel_reads_to_events();
    return take_pending_events();
}

// Like poll_events, without reading input or ticking gamepads.
std::vector<GfxEvent> GfxEngine::drain_pending_events() {
    drain_async_pixel_reads_to_events();
    return take_pending_events();
}

// Each finished read becomes a PixelsReady event carrying its pixels, or on failure a logged error
// plus a ReadPixels error event.
void GfxEngine::drain_async_pixel_reads_to_events() {
    for (auto& read : renderer_->drain_async_pixel_reads()) {
        if (read.pixels) {
            pending_events_.push_back(GfxEvent::PixelsReady{
                read.request_id, read.width, read.height, std::move(read.pixels).value()});
            continue;
        }
        log::write(
            log::Level::Error, "vozorode::engine",
            fmt::format(fmt::runtime(kAsyncPixelReadFailed), read.request_id, read.pixels.error()));
        pending_events_.push_back(error::make_error("ReadPixels", read.pixels.error()));
    }
}

void GfxEngine::render() {
    flush_text();
    // Each finished transition yields a TransitionFinished event for its layer, even while a frame
    // is open.
    for (Layer finished : layer_manager_.tick_transitions(*renderer_))
        pending_events_.push_back(GfxEvent::TransitionFinished{finished});
    layer_manager_.tick_layer_animations(*renderer_);
    tick_typewriter();
    if (line_input_.active) {
        const Instant now = clock_->now();
        // The cursor toggles once at least 500 ms have passed and the timer restarts from now, so
        // each phase lasts at least 500 ms.
        if (elapsed_ms(line_input_.blink_time, now) >= 500) {
            line_input_.cursor_visible = !line_input_.cursor_visible;
            line_input_.blink_time = now;
        }
    }
    tick_shaders();
    // While a program's frame is open nothing is shown and the next
    // composition starts afresh: composing now would only be thrown away.
    if (state_.frame_depth != 0) return;
    flush_text();  // what the typewriter drew
    render_frame();
}

// Each sprite and layer reported as ticked gets an update with empty parameters.
void GfxEngine::tick_shaders() {
    const auto ticks = state_.tick_shaders();
    // The renderer keeps each attachment's frame tick itself.
    for (const auto& [id, tick] : ticks.sprites)
        (void)renderer_->update_sprite_shader_params(id, {});
    for (const auto& [id, tick] : ticks.layers) (void)renderer_->update_layer_shader_params(id, {});
}

void GfxEngine::present_screen() {
    // Nothing is presented while a program frame is open.
    if (state_.frame_depth == 0) renderer_->present();
}

// Rejects sizes the protocol disallows before opening anything. On success it records the screen
// size, resets the layers, registers layer 0 at the window size and makes its texture at once. The
// Ready event always reports is_mobile false and no cache manifest.
GfxEvent GfxEngine::create_window(std::uint32_t width, std::uint32_t height,
                                  const std::string& title, float scale_x, float scale_y,
                                  bool fullscreen) {
    if (!vozorode_protocol::screen_size_allowed(width, height))
        return error::make_error(
            "CreateWindow",
            fmt::format(fmt::runtime(vozorode_protocol::kScreenTooLarge), width, height,
                        vozorode_protocol::kMaxScreenSide, vozorode_protocol::kMaxScreenPixels),
            std::string(kScreenTooLargeHint));
    auto opened = renderer_->create_window(width, height, title, scale_x, scale_y, fullscreen);
    if (!opened)
        return error::make_error("CreateWindow", opened.error(), std::string(kCreateWindowHint));
    state_.screen_width = width;
    state_.screen_height = height;
    layer_manager_.reset(width, height, *renderer_);
    layer_manager_.layers.insert_or_assign(0, LayerInfo{.width = width, .height = height});
    make_screen_layer();
    return GfxEvent::Ready{
        .width = width, .height = height, .is_mobile = false, .cache_manifest = std::nullopt};
}

void GfxEngine::make_screen_layer() {
    // Made on first use instead, it would be refused once the program's
    // layers and images took the whole budget, and the screen would show
    // nothing for the rest of the run.
    if (state_.screen_width == 0 || state_.screen_height == 0) return;
    // The layer is made while the EngineOwn guard is alive.
    BudgetedRenderer::EngineOwn own(*renderer_);
    layer_manager_.ensure_layer(0, state_.screen_width, state_.screen_height, *renderer_);
}

namespace {
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Touches and the left mouse button act as this touch on the on-screen gamepad.
constexpr std::uint64_t kMouseTouchId = ~std::uint64_t{0};
}  // namespace

// Turns each raw event into engine events and gamepad input. mouse_buttons holds one bit per
// button modulo 8 (button 9 shares bit 1). Touches act as button 0, so a touch also sets bit 0 and
// reports mouse moves, downs and ups.
void GfxEngine::pump_events() {
    auto& input = state_.input;
    for (auto& raw : renderer_->poll_events()) {
        std::visit(
            Overloaded{
                [&](raw_input::CloseRequested&) {
                    pending_events_.push_back(GfxEvent::WindowClosed{});
                },
                [&](raw_input::KeyDown& key) {
                    // Keys go to line input first. Only when it is inactive does a key become a
                    // KeyDown, and only on its first press: a key already in keys_down is not
                    // reported again until released.
                    auto outcome = line_input_.handle_key(key.key);
                    if (std::holds_alternative<line_input_outcome::Inactive>(outcome)) {
                        if (input.keys_down.insert(key.key).second)
                            pending_events_.push_back(
                                GfxEvent::KeyDown{key.key, key.scancode, key.modifiers});
                    } else if (std::holds_alternative<line_input_outcome::Submitted>(outcome)) {
                        // A submitted line only stops text input here; its text is drawn and
                        // reported after the loop.
                        renderer_->stop_text_input();
                    } else if (std::holds_alternative<line_input_outcome::Cancelled>(outcome)) {
                        renderer_->stop_text_input();
                        pending_events_.push_back(GfxEvent::LineInputCancelled{});
                    }
                },
                [&](raw_input::KeyUp& key) {
                    // A release is reported only for a key recorded as down.
                    if (input.keys_down.erase(key.key) > 0)
                        pending_events_.push_back(
                            GfxEvent::KeyUp{key.key, key.scancode, key.modifiers});
                },
                [&](raw_input::TextInput& text) {
                    // Typed text is kept only while line input is active.
                    if (line_input_.active) line_input_.buffer += text.text;
                },
                [&](raw_input::MouseMove& move) {
                    pending_events_.push_back(GfxEvent::MouseMove{move.x, move.y});
                    // The mouse drives the on-screen gamepad only while bit 0 is set.
                    if (input.mouse_buttons & 1u)
                        virtual_gamepad_.handle_touch_move(
                            kMouseTouchId, static_cast<float>(move.x), static_cast<float>(move.y));
                },
                [&](raw_input::MouseDown& down) {
                    input.mouse_buttons |= static_cast<std::uint8_t>(1u << (down.button % 8));
                    pending_events_.push_back(GfxEvent::MouseDown{down.button, down.x, down.y});
                    if (down.button == 0)
                        virtual_gamepad_.handle_touch_start(
                            kMouseTouchId, static_cast<float>(down.x), static_cast<float>(down.y));
                },
                [&](raw_input::MouseUp& up) {
                    input.mouse_buttons &= static_cast<std::uint8_t>(~(1u << (up.button % 8)));
                    pending_events_.push_back(GfxEvent::MouseUp{up.button, up.x, up.y});
                    if (up.button == 0) virtual_gamepad_.handle_touch_end(kMouseTouchId);
                },
                [&](raw_input::MouseWheel& wheel) {
                    pending_events_.push_back(GfxEvent::MouseWheel{wheel.delta_x, wheel.delta_y});
                },
                [&](raw_input::TouchStart& touch) {
                    input.mouse_buttons |= 1u;
                    pending_events_.push_back(GfxEvent::MouseMove{touch.x, touch.y});
                    pending_events_.push_back(GfxEvent::MouseDown{0, touch.x, touch.y});
                    virtual_gamepad_.handle_touch_start(touch.id, static_cast<float>(touch.x),
                                                        static_cast<float>(touch.y));
                },
                [&](raw_input::TouchMove& touch) {
                    pending_events_.push_back(GfxEvent::MouseMove{touch.x, touch.y});
                    virtual_gamepad_.handle_touch_move(touch.id, static_cast<float>(touch.x),
                                                       static_cast<float>(touch.y));
                },
                [&](raw_input::TouchEnd& touch) {
                    input.mouse_buttons &= static_cast<std::uint8_t>(~1u);
                    pending_events_.push_back(GfxEvent::MouseUp{0, touch.x, touch.y});
                    virtual_gamepad_.handle_touch_end(touch.id);
                },
                [&](raw_input::Resized& resized) {
                    pending_events_.push_back(
                        GfxEvent::WindowResized{resized.width, resized.height});
                },
                [&](raw_input::FocusGained&) {},
                [&](raw_input::RedrawRequested&) {},
                [&](raw_input::GamepadButtonDown& button) {
                    // Pad events are ignored while the physical gamepad is disabled.
                    if (physical_gamepad_.enabled()) physical_gamepad_.press_button(button.button);
                },
                [&](raw_input::GamepadButtonUp& button) {
                    if (physical_gamepad_.enabled())
                        physical_gamepad_.release_button(button.button);
                },
                [&](raw_input::GamepadAxis& axis) {
                    if (physical_gamepad_.enabled())
                        physical_gamepad_.set_axis(axis.axis, axis.value);
                },
                [&](raw_input::GamepadConnected& connected) {
                    log::write(log::Level::Info, "vozorode::event_handler",
                               fmt::format(fmt::runtime(kGamepadConnected), connected.name));
                },
                [&](raw_input::GamepadDisconnected&) {
                    log::write(log::Level::Info, "vozorode::event_handler", kGamepadDisconnected);
                },
            },
            raw);
    }
    // A submitted line is drawn in its layer's text colours at the input position, each coordinate
    // clamped to int32 max, and then reported. An empty line draws nothing but still reports
    // LineInputComplete.
    if (line_input_.result) {
        std::string text = std::move(*line_input_.result);
        line_input_.result.reset();
        if (!text.empty()) {
            const auto& style = state_.text_state(line_input_.layer);
            const auto fg = palette_.color(style.fg_color);
            std::optional<text_renderer::Rgba> bg;
            if (style.bg_color) {
                const auto c = palette_.color(*style.bg_color);
                bg = text_renderer::Rgba{c.r, c.g, c.b, c.a};
            }
            render_text_to_layer(line_input_.layer, text,
                                 static_cast<std::int32_t>(std::min<std::uint32_t>(
                                     line_input_.x, std::numeric_limits<std::int32_t>::max())),
                                 static_cast<std::int32_t>(std::min<std::uint32_t>(
                                     line_input_.y, std::numeric_limits<std::int32_t>::max())),
                                 {fg.r, fg.g, fg.b, fg.a}, bg);
        }
        pending_events_.push_back(GfxEvent::LineInputComplete{std::move(text)});
    }
}

// An explicit layer wins; otherwise the layer manager's current layer is used.
Layer GfxEngine::resolve_target(std::optional<Layer> layer) const {
    return layer.value_or(layer_manager_.current_layer);
}

}  // namespace vozorode
