#pragma once
// A real game controller driving the program like the on-screen gamepad:
// its buttons, and the left stick pushed past half way, become presses of
// the key names GAMEPAD MAP assigned, and while enabled the four stick axes
// are reported every frame. Controllers are read through a GamepadLibrary,
// which the engine opens on the first enable. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vozorode::physical_gamepad {

// The standard positions a library reports; Other stands for every control
// the pad ignores (the analogue triggers among them). The stick clicks and
// the mode button have a button number but no button name.
enum class PadControl : std::uint8_t {
    South,
    East,
    North,
    West,
    LeftShoulder,
    RightShoulder,
    Select,
    Start,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    LeftStick,
    RightStick,
    Mode,
    Other,
};

// The button name of a control; empty for the controls without one.
std::string_view control_name(PadControl control);
// The control's number in the standard gamepad layout (0 south, 1 east,
// 2 west, 3 north, 4 and 5 the shoulders, 8 select, 9 start, 10 and 11 the
// stick clicks, 12 to 15 up, down, left, right, 16 the mode button; 6 and 7,
// the triggers, are axes here); nothing for Other.
std::optional<std::uint8_t> standard_button(PadControl control);

struct PadEvent {
    enum class Kind : std::uint8_t {
        ButtonPressed,
        ButtonReleased,
        Connected,
        Disconnected,
        Other
    };
    Kind kind = Kind::Other;
    std::uint32_t pad = 0;
    PadControl control = PadControl::Other;
    bool operator==(const PadEvent&) const = default;
};

// What the program hears of the controllers themselves, whether or not the
// pad drives keys: a pad coming or going, and a standard button going down
// or up. A button counts as down while any pad holds it.
struct PadReport {
    enum class Kind : std::uint8_t { Connected, Disconnected, Button };
    Kind kind = Kind::Connected;
    std::uint32_t pad = 0;
    std::uint8_t button = 0;
    bool pressed = false;
    bool operator==(const PadReport&) const = default;
};

// Left stick x, left stick y, right stick x, right stick y, each -1 to 1,
// the vertical axes positive upward.
using StickValues = std::array<float, 4>;

// What the engine needs of a gamepad input library.
class GamepadLibrary {
  public:
    virtual ~GamepadLibrary() = default;
    // The next pending event, oldest first, without waiting.
    virtual std::optional<PadEvent> next_event() = 0;
    // The sticks of the first connected pad the library lists; nothing when
    // no pad is connected.
    virtual std::optional<StickValues> first_connected_sticks() = 0;
};

// Opens a connection to the library; nothing when that fails.
using GamepadLibraryOpener = std::function<std::unique_ptr<GamepadLibrary>()>;

class PhysicalGamepad {
  public:
    using KeyEvent = std::pair<std::string, bool>;

    // Without an opener no pad is ever connected.
    explicit PhysicalGamepad(GamepadLibraryOpener opener = {}) : opener_(std::move(opener)) {}

    void set_opener(GamepadLibraryOpener opener) { opener_ = std::move(opener); }
    // Opens the library without enabling the pad, so that controllers are
    // followed from the start; a failure is retried by the next enable.
    void watch();
    void set_enabled(bool enabled);
    void map_button(std::string_view button, std::string_view key);
    void reset_mapping() { button_keys_.clear(); }
    void press_button(std::string_view name);
    void release_button(std::string_view name);
    // Axis 0 to 3 as the window layer reported it; other numbers are ignored.
    void set_axis(std::uint32_t axis, float value);
    void poll();

    std::vector<KeyEvent> take_key_events() { return std::exchange(key_events_, {}); }
    std::vector<PadReport> take_reports() { return std::exchange(reports_, {}); }

    bool enabled() const { return enabled_; }
    bool connected() const { return library_ != nullptr; }
    const StickValues& axes() const { return axes_; }
    const std::set<std::string, std::less<>>& pressed_buttons() const { return pressed_buttons_; }
    const std::map<std::string, std::string, std::less<>>& button_keys() const {
        return button_keys_;
    }

  private:
    void append_if_mapped(std::string_view name, bool pressed);
    void take_library_events();
    void report_button_changes(std::uint32_t pad);

    GamepadLibraryOpener opener_;
    std::unique_ptr<GamepadLibrary> library_{};
    std::map<std::uint32_t, std::set<PadControl>> held_by_pad_{};
    std::vector<KeyEvent> key_events_{};
    std::map<std::string, std::string, std::less<>> button_keys_{};
    std::set<std::string, std::less<>> pressed_buttons_{};
    std::set<std::string, std::less<>> stick_directions_{};
    StickValues axes_{};
    std::vector<PadReport> reports_{};
    std::set<std::uint32_t> connected_pads_{};
    // The standard buttons last reported down, one bit each.
    std::uint32_t reported_buttons_ = 0;
    bool enabled_ = false;
};

}  // namespace vozorode::physical_gamepad
