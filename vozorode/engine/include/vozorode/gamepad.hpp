#pragma once
// The on-screen gamepad: a directional pad (or an analogue joystick), four
// face buttons and START drawn over the game. Touches press its buttons;
// a pressed button that GAMEPAD MAP gave a key name becomes a key press of
// that name, so programs read the pad exactly like the keyboard. It draws
// itself into a CPU picture that composition puts on the top layer.
// Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vozorode::gamepad {

// One row of the button table. Positions are fractions of the screen, the
// radius a fraction of its smaller side; colours are packed 0xRRGGBB.
struct ButtonSpec {
    std::string_view name;
    std::string_view label;
    float x;
    float y;
    float r;
    std::uint32_t fill;
    std::uint32_t ring;
};

// In hit-testing, drawing and image-listing order; the first four are the
// directional buttons, which the joystick replaces in joystick mode.
inline constexpr std::array<ButtonSpec, 9> kButtons = {{
    {"UP", "\u25B2", 0.18f, 0.57f, 0.07f, 0x333333, 0x666666},
    {"DOWN", "\u25BC", 0.18f, 0.91f, 0.07f, 0x333333, 0x666666},
    {"LEFT", "\u25C4", 0.10f, 0.74f, 0.07f, 0x333333, 0x666666},
    {"RIGHT", "\u25BA", 0.26f, 0.74f, 0.07f, 0x333333, 0x666666},
    {"Y", "Y", 0.82f, 0.57f, 0.065f, 0x4444AA, 0x6666CC},
    {"X", "X", 0.74f, 0.74f, 0.065f, 0x44AA44, 0x66CC66},
    {"A", "A", 0.90f, 0.74f, 0.065f, 0xAA4444, 0xCC6666},
    {"B", "B", 0.82f, 0.91f, 0.065f, 0xAAAA44, 0xCCCC66},
    {"START", "START", 0.50f, 0.74f, 0.045f, 0x555555, 0x888888},
}};
inline constexpr std::size_t kDirectionalButtons = 4;

inline constexpr float kJoystickX = 0.18f;
inline constexpr float kJoystickY = 0.74f;
inline constexpr float kJoystickBaseRadius = 0.12f;
inline constexpr float kJoystickKnobRadius = 0.05f;
// A touch hits a button a little outside its drawn circle.
inline constexpr float kHitSlack = 1.3f;
// The joystick takes touches up to this many base radii from its centre.
inline constexpr float kJoystickGrab = 1.2f;
// Base radii around the centre in which the joystick pushes nothing.
inline constexpr float kDeadZone = 0.2f;
// |cos| or |sin| of the stick's angle beyond which it pushes that way; the
// bands overlap, so diagonals push two directions.
inline constexpr float kDirectionBand = 0.38f;

// RGBA, straight alpha, rows from the top.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels{};
};

struct CustomImageButton {
    std::string image{};
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t size = 0;
    bool pressed = false;
    bool operator==(const CustomImageButton&) const = default;
};

// Drawing into a picture; every pixel is blended over what it holds and
// pixels outside the picture are skipped.
void draw_filled_circle(Picture& picture, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                        std::uint32_t colour, std::uint8_t alpha);
void draw_circle_stroke(Picture& picture, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                        std::uint32_t colour, std::uint8_t alpha, std::int32_t thickness);
// Built-in 5 x 7 glyphs scaled with the screen's smaller side `m`; a label
// without a glyph draws nothing.
void draw_label(Picture& picture, std::int32_t cx, std::int32_t cy, float m, std::string_view label,
                std::uint32_t colour, std::uint8_t alpha);

class VirtualGamepad {
  public:
    using KeyEvent = std::pair<std::string, bool>;

    VirtualGamepad(std::uint32_t width, std::uint32_t height)
        : screen_width_(width), screen_height_(height) {}

    void map_button(std::string_view button, std::string_view key);
    void reset_mapping() { button_keys_.clear(); }
    void set_button_texture(std::string_view button, std::string image);
    void set_dpad_mode(bool joystick);
    void set_alpha(float alpha);
    // Shows the pad on a screen of this size.
    void show(std::uint32_t width, std::uint32_t height);
    void hide();

    void press_button(std::string_view name);
    void release_button(std::string_view name);
    std::optional<std::string_view> hit_test_button(float x, float y) const;

    void handle_touch_start(std::uint64_t id, float x, float y);
    void handle_touch_move(std::uint64_t id, float x, float y);
    void handle_touch_end(std::uint64_t id);
    void update_joystick(float x, float y);
    void release_joystick();

    // The pad's picture, or nothing while hidden. The picture is kept and
    // redrawn in place from frame to frame.
    const Picture* render();
    std::vector<CustomImageButton> get_custom_texture_buttons() const;

    // Key events waiting for the engine, oldest first; taking leaves none.
    std::vector<KeyEvent> take_key_events() { return std::exchange(key_events_, {}); }

    bool visible() const { return visible_; }
    bool joystick_mode() const { return joystick_mode_; }
    float alpha() const { return alpha_; }
    std::uint32_t screen_width() const { return screen_width_; }
    std::uint32_t screen_height() const { return screen_height_; }
    const std::set<std::string, std::less<>>& pressed_buttons() const { return pressed_buttons_; }
    const std::set<std::string, std::less<>>& joystick_directions() const {
        return joystick_directions_;
    }
    const std::map<std::string, std::string, std::less<>>& button_keys() const {
        return button_keys_;
    }
    std::optional<std::uint64_t> joystick_touch() const { return joystick_touch_; }
    // Changes whenever something the pad's picture or its image buttons show
    // changes, so the picture is drawn again only then.
    std::uint64_t look() const { return look_; }

  private:
    float min_side() const;
    bool skipped(std::size_t row) const { return joystick_mode_ && row < kDirectionalButtons; }
    void draw_joystick(std::uint8_t normal_alpha, std::uint8_t pressed_alpha,
                       std::int32_t thickness);

    std::optional<std::uint64_t> joystick_touch_{};
    std::vector<KeyEvent> key_events_{};
    std::map<std::string, std::string, std::less<>> button_keys_{};
    std::set<std::string, std::less<>> pressed_buttons_{};
    std::map<std::uint64_t, std::string> touch_buttons_{};
    std::set<std::string, std::less<>> joystick_directions_{};
    std::map<std::string, std::string, std::less<>> button_images_{};
    std::uint32_t screen_width_;
    std::uint32_t screen_height_;
    float knob_x_ = 0.0f;
    float knob_y_ = 0.0f;
    float alpha_ = 1.0f;
    bool visible_ = false;
    bool joystick_mode_ = false;
    std::uint64_t look_ = 0;
    Picture picture_{};
};

}  // namespace vozorode::gamepad
