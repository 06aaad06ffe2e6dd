#include "vozorode/physical_gamepad.hpp"

namespace vozorode::physical_gamepad {
namespace {

// The left stick pushes a direction only beyond half way, strictly.
constexpr float kStickThreshold = 0.5f;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::string_view control_name(PadControl control) {
    switch (control) {
        case PadControl::South:
            return "A";
        case PadControl::East:
            return "B";
        case PadControl::North:
            return "Y";
        case PadControl::West:
            return "X";
        case PadControl::LeftShoulder:
            return "LB";
        case PadControl::RightShoulder:
            return "RB";
        case PadControl::Select:
            return "SELECT";
        case PadControl::Start:
            return "START";
        case PadControl::DpadUp:
            return "UP";
        case PadControl::DpadDown:
            return "DOWN";
        case PadControl::DpadLeft:
            return "LEFT";
        case PadControl::DpadRight:
            return "RIGHT";
        case PadControl::Other:
            return {};
    }
    return {};
}

void PhysicalGamepad::set_enabled(bool enabled) {
    enabled_ = enabled;
    // A failed open is retried on the next enable.
    if (enabled && !library_ && opener_) library_ = opener_();
}

void PhysicalGamepad::map_button(std::string_view button, std::string_view key) {
    button_keys_.insert_or_assign(upper(button), upper(key));
}

void PhysicalGamepad::append_if_mapped(std::string_view name, bool pressed) {
    if (auto key = button_keys_.find(name); key != button_keys_.end())
        key_events_.emplace_back(key->second, pressed);
}

// Neither checks the pressed set first: poll calls them only on changes,
// while the window layer calls them for every report it gets.
void PhysicalGamepad::press_button(std::string_view name) {
    pressed_buttons_.emplace(name);
    append_if_mapped(name, true);
}

void PhysicalGamepad::release_button(std::string_view name) {
    if (auto pressed = pressed_buttons_.find(name); pressed != pressed_buttons_.end())
        pressed_buttons_.erase(pressed);
    append_if_mapped(name, false);
}

void PhysicalGamepad::set_axis(std::uint32_t axis, float value) {
    if (axis < axes_.size()) axes_[axis] = value;
}

void PhysicalGamepad::poll() {
    if (!enabled_) return;
    if (library_) {
        while (auto event = library_->next_event()) {
            switch (event->kind) {
                case PadEvent::Kind::ButtonPressed:
                    held_by_pad_[event->pad].insert(event->control);
                    break;
                case PadEvent::Kind::ButtonReleased:
                    if (auto pad = held_by_pad_.find(event->pad); pad != held_by_pad_.end())
                        pad->second.erase(event->control);
                    break;
                case PadEvent::Kind::Disconnected:
                    held_by_pad_.erase(event->pad);
                    break;
                case PadEvent::Kind::Other:
                    break;
            }
        }
    }
    std::set<std::string, std::less<>> held;
    for (const auto& [pad, controls] : held_by_pad_)
        for (PadControl control : controls)
            if (auto name = control_name(control); !name.empty()) held.emplace(name);
    for (const auto& name : held)
        if (!pressed_buttons_.contains(name)) press_button(name);
    std::vector<std::string> released;
    for (const auto& name : pressed_buttons_)
        if (!held.contains(name)) released.push_back(name);
    for (const auto& name : released) release_button(name);

    const auto sticks = library_ ? library_->first_connected_sticks() : std::nullopt;
    axes_ = sticks.value_or(StickValues{});

    std::set<std::string, std::less<>> directions;
    if (axes_[0] < -kStickThreshold) directions.emplace("LEFT");
    if (axes_[0] > kStickThreshold) directions.emplace("RIGHT");
    if (axes_[1] > kStickThreshold) directions.emplace("UP");
    if (axes_[1] < -kStickThreshold) directions.emplace("DOWN");
    // A direction also held on the pad's own buttons is reported by them.
    for (const auto& direction : directions)
        if (!stick_directions_.contains(direction) && !pressed_buttons_.contains(direction))
            append_if_mapped(direction, true);
    for (const auto& direction : stick_directions_)
        if (!directions.contains(direction) && !pressed_buttons_.contains(direction))
            append_if_mapped(direction, false);
    stick_directions_ = std::move(directions);
}

}  // namespace vozorode::physical_gamepad
