// The gamepad commands, the gamepads' ticks and the on-screen gamepad's
// layer in frame composition.
#include "vozorode/engine.hpp"

namespace vozorode {

namespace proto = vozorode_protocol;

namespace {
using state::kGamepadLayer;
// Opacity of a button picture while its button is pressed.
constexpr std::uint8_t kPressedImageAlpha = 180;

// Each pair becomes a KeyDown when its flag is set and a KeyUp otherwise, in the order given. The
// vector is taken by value so each key string can be moved into its event.
void append_key_events(std::vector<std::pair<std::string, bool>> key_events,
                       std::vector<GfxEvent>& pending) {
    for (auto& [key, pressed] : key_events) {
        if (pressed)
            pending.push_back(GfxEvent::KeyDown{std::move(key), 0, 0});
        else
            pending.push_back(GfxEvent::KeyUp{std::move(key), 0, 0});
    }
}
}  // namespace

// Dispatches on the command's type, and a command of none of these types does nothing. Mapping and
// reset go to both pads. Visibility, d-pad mode, button images and alpha touch only the on-screen
// pad, and enabling touches only the physical one. The result is always empty.
std::optional<GfxEvent> GfxEngine::exec_gamepad(GfxCommand& command) {
    if (auto* visible = command.get_if<proto::VirtualGamepadVisibleCmd>()) {
        // Showing passes the current screen size, so the pad is laid out for the screen as it is
        // at that moment.
        if (visible->visible)
            virtual_gamepad_.show(state_.screen_width, state_.screen_height);
        else
            virtual_gamepad_.hide();
    } else if (auto* map = command.get_if<proto::GamepadMapButtonCmd>()) {
        // The same mapping goes to both pads, so a button gives the same key whichever pad it is
        // pressed on.
        virtual_gamepad_.map_button(map->button, map->key);
        physical_gamepad_.map_button(map->button, map->key);
    } else if (command.get_if<proto::GamepadResetCmd>()) {
        virtual_gamepad_.reset_mapping();
        physical_gamepad_.reset_mapping();
    } else if (auto* physical = command.get_if<proto::PhysicalGamepadEnabledCmd>()) {
        physical_gamepad_.set_enabled(physical->enabled);
    } else if (auto* mode = command.get_if<proto::GamepadDpadModeCmd>()) {
        virtual_gamepad_.set_dpad_mode(mode->joystick);
    } else if (auto* image = command.get_if<proto::GamepadSetButtonImageCmd>()) {
        virtual_gamepad_.set_button_texture(image->button, std::move(image->texture));
    } else if (auto* alpha = command.get_if<proto::GamepadSetAlphaCmd>()) {
        virtual_gamepad_.set_alpha(alpha->alpha);
    }
    return std::nullopt;
}

// Moves the on-screen pad's pending key presses into the engine's event queue.
void GfxEngine::tick_virtual_gamepad() {
    append_key_events(virtual_gamepad_.take_key_events(), pending_events_);
}

void GfxEngine::tick_physical_gamepad() {
    // Polling comes first so that the reports and key events taken below include this tick's
    // changes.
    physical_gamepad_.poll();
    using Report = physical_gamepad::PadReport;
    for (const Report& report : physical_gamepad_.take_reports()) {
        // The protocol numbers pads with eight bits; the program only asks
        // whether any pad is there.
        const auto id = static_cast<std::uint8_t>(report.pad);
        switch (report.kind) {
            case Report::Kind::Connected:
                pending_events_.push_back(GfxEvent::GamepadConnected{id});
                break;
            case Report::Kind::Disconnected:
                pending_events_.push_back(GfxEvent::GamepadDisconnected{id});
                break;
            case Report::Kind::Button:
                pending_events_.push_back(
                    GfxEvent::GamepadButton{id, report.button, report.pressed});
                break;
        }
    }
    // Key events are queued after the connection and button reports, and whether or not the pad is
    // enabled.
    append_key_events(physical_gamepad_.take_key_events(), pending_events_);
    // Axis events are queued only while the physical pad is enabled: one event per axis on every
    // tick, always under pad number 0.
    if (!physical_gamepad_.enabled()) return;
    const auto& axes = physical_gamepad_.axes();
    for (std::uint8_t axis = 0; axis < axes.size(); ++axis)
        pending_events_.push_back(GfxEvent::GamepadAxis{0, axis, axes[axis]});
}

void GfxEngine::compose_gamepad_layer() {
    // A hidden pad has no layer. Forgetting the drawn record makes the next visible frame compare
    // unequal and redraw onto a fresh layer.
    if (!virtual_gamepad_.visible()) {
        layer_manager_.destroy_layer(kGamepadLayer, *renderer_);
        gamepad_drawn_.reset();
        return;
    }
    // Each custom image gets a sprite handle before the handles are collected for comparison and
    // drawing below.
    const auto buttons = virtual_gamepad_.get_custom_texture_buttons();
    for (const auto& button : buttons)
        if (!texture_store_.sprite_handle(button.image))
            (void)texture_store_.ensure_sprite_handle(button.image, *renderer_);
    const std::uint32_t width = state_.screen_width;
    const std::uint32_t height = state_.screen_height;
    // The pad's layer and picture are the engine's own, shown however much
    // of the budget the program took; its button images are the program's.
    BudgetedRenderer::EngineOwn own(*renderer_);
    // The layer's record is rewritten to the current screen size on every visible frame, before
    // ensure_layer is asked for it.
    layer_manager_.layers.insert_or_assign(kGamepadLayer,
                                           LayerInfo{.width = width, .height = height});
    layer_manager_.ensure_layer(kGamepadLayer, width, height, *renderer_);
    const auto target = layer_manager_.target(kGamepadLayer);
    // Without a target nothing is drawn and the drawn record stays as it was, so the next frame
    // tries again.
    if (!target) return;
    // The layer keeps its picture until the pad or its images change.
    GamepadLayerDrawn now{virtual_gamepad_.look(), *target, {}};
    for (const auto& button : buttons)
        now.images.push_back(texture_store_.sprite_handle(button.image));
    // The redraw is skipped when the pad's look, the target and every image handle equal those of
    // the last drawing.
    if (gamepad_drawn_ == now) return;
    gamepad_drawn_ = std::move(now);
    (void)renderer_->draw_to_texture(*target, [](DrawingContext& context) {
        context.set_color(0, 0, 0, 0);
        context.clear();
    });
    // The pad's picture is uploaded into a short-lived texture, drawn at its own size from the
    // layer's corner, then destroyed. When render gives nothing, only the button images are drawn.
    if (const gamepad::Picture* picture = virtual_gamepad_.render()) {
        if (auto texture = renderer_->create_texture_from_pixels(picture->width, picture->height,
                                                                 picture->pixels)) {
            renderer_->set_texture_blend(*texture, true);
            const Rect whole{0, 0, picture->width, picture->height};
            (void)renderer_->draw_to_texture(*target, [&](DrawingContext& context) {
                context.copy_texture(*texture, std::nullopt, whole);
            });
            renderer_->destroy_texture(*texture);
        }
    }
    for (const auto& button : buttons) {
        const auto texture = texture_store_.sprite_handle(button.image);
        if (!texture) continue;
        renderer_->set_texture_blend(*texture, true);
        // Alpha is set before every draw because the texture is the program's and may be shared.
        // For example, a pressed button draws at 180 of 255.
        renderer_->set_texture_alpha(*texture, button.pressed ? kPressedImageAlpha : 255);
        // A negative size is clamped to 0 for the unsigned width, and the square is centred on the
        // button. For example, size 64 at (100, 200) gives the rect 68, 168, 64, 64.
        const auto size = static_cast<std::uint32_t>(std::max(button.size, 0));
        const Rect square{button.x - button.size / 2, button.y - button.size / 2, size, size};
        (void)renderer_->draw_to_texture(*target, [&](DrawingContext& context) {
            context.copy_texture(*texture, std::nullopt, square);
        });
    }
}

}  // namespace vozorode
