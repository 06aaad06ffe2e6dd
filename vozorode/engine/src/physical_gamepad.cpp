/*
 * Turns gamepad library events and direct button calls into named key events, controller reports
 * and stick axes. poll drains the library's events into held_by_pad_ and, while enabled, compares
 * the held button names with the pressed set to queue mapped key presses and releases. It also
 * reads the first connected pad's sticks into axes_ and treats the left stick as directional
 * buttons. report_button_changes separately turns held controls into per-bit Button reports, using
 * the standard button numbers.
 */
#include "vozorode/physical_gamepad.hpp"

namespace vozorode::physical_gamepad {
namespace {

// The left stick pushes a direction only beyond half way, strictly.
constexpr float kStickThreshold = 0.5f;

// Only ASCII letters are uppercased; every other byte is copied unchanged.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

// Sticks, Mode and Other have no name, so poll never turns them into key events.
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
        case PadControl::LeftStick:
        case PadControl::RightStick:
        case PadControl::Mode:
        case PadControl::Other:
            return {};
    }
    return {};
}

// Numbers 6 and 7 are never produced; every other number fits below 32, the width of the button
// bitmask.
std::optional<std::uint8_t> standard_button(PadControl control) {
    switch (control) {
        case PadControl::South:
            return 0;
        case PadControl::East:
            return 1;
        case PadControl::West:
            return 2;
        case PadControl::North:
            return 3;
        case PadControl::LeftShoulder:
            return 4;
        case PadControl::RightShoulder:
            return 5;
        case PadControl::Select:
            return 8;
        case PadControl::Start:
            return 9;
        case PadControl::LeftStick:
            return 10;
        case PadControl::RightStick:
            return 11;
        case PadControl::DpadUp:
            return 12;
        case PadControl::DpadDown:
            return 13;
        case PadControl::DpadLeft:
            return 14;
        case PadControl::DpadRight:
            return 15;
        case PadControl::Mode:
            return 16;
        case PadControl::Other:
            return std::nullopt;
    }
    return std::nullopt;
}

// Opens the library only once: later calls keep the instance already held.
void PhysicalGamepad::watch() {
    if (!library_ && opener_) library_ = opener_();
}

void PhysicalGamepad::set_enabled(bool enabled) {
    enabled_ = enabled;
    // A failed open is retried on the next enable.
    if (enabled && !library_ && opener_) library_ = opener_();
}

// Both sides are uppercased, so map_button("a", "z") binds the name "A", which is what
// control_name returns.
void PhysicalGamepad::map_button(std::string_view button, std::string_view key) {
    button_keys_.insert_or_assign(upper(button), upper(key));
}

// Unmapped names queue no key event, though they are still tracked as pressed.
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

// An index outside axes_ is ignored. poll overwrites all axes on every enabled call.
void PhysicalGamepad::set_axis(std::uint32_t axis, float value) {
    if (axis < axes_.size()) axes_[axis] = value;
}

// Drains every pending event in one call.
void PhysicalGamepad::take_library_events() {
    while (auto event = library_->next_event()) {
        switch (event->kind) {
            case PadEvent::Kind::ButtonPressed:
                held_by_pad_[event->pad].insert(event->control);
                report_button_changes(event->pad);
                break;
            case PadEvent::Kind::ButtonReleased:
                if (auto pad = held_by_pad_.find(event->pad); pad != held_by_pad_.end())
                    pad->second.erase(event->control);
                report_button_changes(event->pad);
                break;
            case PadEvent::Kind::Connected:
                // The connected set keeps a repeated Connected or Disconnected event from being
                // reported twice.
                if (connected_pads_.insert(event->pad).second)
                    reports_.push_back({PadReport::Kind::Connected, event->pad});
                break;
            case PadEvent::Kind::Disconnected:
                // Dropping the pad's held controls before reporting makes its buttons show as
                // released.
                held_by_pad_.erase(event->pad);
                report_button_changes(event->pad);
                if (connected_pads_.erase(event->pad) != 0)
                    reports_.push_back({PadReport::Kind::Disconnected, event->pad});
                break;
            case PadEvent::Kind::Other:
                break;
        }
    }
}

// The mask is the union over all pads, while each report carries only the given pad. If pad 0
// holds South (bit 0) and pad 1 presses South, the mask is unchanged and nothing is reported.
void PhysicalGamepad::report_button_changes(std::uint32_t pad) {
    std::uint32_t held = 0;
    for (const auto& [id, controls] : held_by_pad_)
        for (PadControl control : controls)
            if (auto button = standard_button(control)) held |= std::uint32_t{1} << *button;
    // XOR with the last reported mask leaves only bits that flipped, and each becomes one Button
    // report with its new state.
    const std::uint32_t changed = held ^ reported_buttons_;
    reported_buttons_ = held;
    for (std::uint8_t button = 0; button < 32; ++button) {
        const std::uint32_t bit = std::uint32_t{1} << button;
        if ((changed & bit) != 0)
            reports_.push_back({PadReport::Kind::Button, pad, button, (held & bit) != 0});
    }
}

// The library's events are taken whether or not the pad is enabled, so the
// program hears of controllers without driving keys; while disabled the
// pressed buttons stay as they were until the next enable.
void PhysicalGamepad::poll() {
    if (library_) take_library_events();
    if (!enabled_) return;
    // Names are gathered over all pads, so a button held on two pads counts once.
    std::set<std::string, std::less<>> held;
    for (const auto& [pad, controls] : held_by_pad_)
        for (PadControl control : controls)
            if (auto name = control_name(control); !name.empty()) held.emplace(name);
    for (const auto& name : held)
        if (!pressed_buttons_.contains(name)) press_button(name);
    // Released names are gathered first because release_button erases from pressed_buttons_ while
    // it is being iterated. Any pressed name not held on a library pad is released here, however
    // it was pressed.
    std::vector<std::string> released;
    for (const auto& name : pressed_buttons_)
        if (!held.contains(name)) released.push_back(name);
    for (const auto& name : released) release_button(name);

    // With no library or no connected pad, every axis falls back to zero.
    const auto sticks = library_ ? library_->first_connected_sticks() : std::nullopt;
    axes_ = sticks.value_or(StickValues{});

    std::set<std::string, std::less<>> directions;
    if (axes_[0] < -kStickThreshold) directions.emplace("LEFT");
    if (axes_[0] > kStickThreshold) directions.emplace("RIGHT");
    // A positive second axis means up.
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
