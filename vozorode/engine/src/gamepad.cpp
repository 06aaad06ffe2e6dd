/*
 * Draws an on-screen gamepad into an RGBA picture and turns touches on it into key presses and
 * releases. Touch handlers use hit_test_button, or a drag on the joystick base, to map each touch
 * id to a button or to the joystick. press_button and release_button keep the set of held buttons
 * and queue key events for mapped buttons. Button positions and radii are fractions of the screen
 * size and of its shorter side. render redraws everything from that state, and look_ is bumped
 * whenever something it draws changes. hide and set_dpad_mode release whatever is held so that no
 * key stays down.
 */
#include "vozorode/gamepad.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vozorode::gamepad {
namespace {

constexpr std::array<std::string_view, 4> kDirections = {"UP", "DOWN", "LEFT", "RIGHT"};
// Colours are packed 0xRRGGBB; the channels are pulled out by shifts in blend_pixel and lifted.
constexpr std::uint32_t kLabelColour = 0xFFFFFF;
constexpr std::uint32_t kJoystickBaseFill = 0x333333;
constexpr std::uint32_t kJoystickBaseRing = 0x666666;
constexpr std::uint32_t kJoystickKnobFill = 0x555555;
constexpr std::uint32_t kJoystickKnobRing = 0x888888;
// A pressed button is drawn this much lighter in each channel.
constexpr float kPressedLift = 76.5f;

// Truncates toward zero, saturating; NaN gives 0.
std::int32_t to_i32(float value) {
    // Values at or above the upper threshold saturate to the maximum, and the cast truncates
    // toward zero, e.g. -2.7 gives -2.
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    if (value >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::uint8_t to_byte(float value) {
    // The negated test catches NaN as well as zero and negatives; values above 255 cap, and
    // fractions truncate, so 127.9 gives 127.
    if (!(value > 0.0f)) return 0;
    return static_cast<std::uint8_t>(std::min(value, 255.0f));
}

std::uint8_t alpha_byte(float alpha) {
    // For example, an alpha of 0.5 gives 127.5, which truncates to 127.
    return to_byte(alpha * 255.0f);
}

// Only ASCII letters are changed; other bytes, including UTF-8 sequences, pass through.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Composites with straight, non-premultiplied alpha. Out-of-bounds coordinates and a pixel buffer
// shorter than width*height*4 are both ignored.
void blend_pixel(Picture& picture, std::int64_t x, std::int64_t y, std::uint32_t colour,
                 std::uint8_t alpha) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
    const std::size_t at = static_cast<std::size_t>((y * picture.width + x) * 4);
    if (at + 4 > picture.pixels.size()) return;
    std::uint8_t* pixel = &picture.pixels[at];
    const float a = static_cast<float>(alpha) / 255.0f;
    const float da = static_cast<float>(pixel[3]) / 255.0f;
    // Over a transparent pixel (da 0) with alpha 128, o is about 0.5 and each channel works out to
    // the source colour unchanged. With alpha 255, o is 1 and the source replaces the pixel.
    const float o = (1.0f - a) * da + a;
    // When both alphas are zero, o is 0, and returning here avoids dividing by it.
    if (!(o > 0.0f)) return;
    const float source[3] = {static_cast<float>((colour >> 16) & 0xFF),
                             static_cast<float>((colour >> 8) & 0xFF),
                             static_cast<float>(colour & 0xFF)};
    for (int k = 0; k < 3; ++k)
        pixel[k] = to_byte((static_cast<float>(pixel[k]) * da * (1.0f - a) + source[k] * a) / o);
    pixel[3] = to_byte(o * 255.0f);
}

// The double square root is corrected in both directions so that root*root <= value < (root+1)^2
// holds exactly, e.g. 24 gives 4 and 25 gives 5.
std::int64_t isqrt(std::int64_t value) {
    if (value <= 0) return 0;
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(value)));
    while (root * root > value) --root;
    while ((root + 1) * (root + 1) <= value) ++root;
    return root;
}

// A 5-column by 7-row bitmap in which '#' marks a lit cell; draw_label reads the first five
// characters of each row.
struct Glyph {
    std::string_view label;
    std::array<std::string_view, 7> rows;
};

constexpr std::array<Glyph, 9> kGlyphs = {{
    {"A", {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "....."}},
    {"B", {"####.", "#...#", "####.", "#...#", "#...#", "####.", "....."}},
    {"X", {"#...#", ".#.#.", "..#..", ".#.#.", "#...#", ".....", "....."}},
    {"Y", {"#...#", ".#.#.", "..#..", "..#..", "..#..", ".....", "....."}},
    {"START", {".###.", "#....", ".##..", "...#.", "###..", ".....", "....."}},
    {"\u25B2", {"..#..", ".###.", "#####", ".###.", ".###.", "..#..", "....."}},
    {"\u25BC", {".....", "..#..", ".###.", ".###.", "#####", ".###.", "..#.."}},
    {"\u25C4", {"..#..", ".##..", "#####", "#####", ".##..", "..#..", "....."}},
    {"\u25BA", {"..#..", "..##.", "#####", "#####", "..##.", "..#..", "....."}},
}};

// Each channel gains kPressedLift and is capped at 255, then truncated; for example, a channel of
// 0 becomes 76.
std::uint32_t lifted(std::uint32_t colour) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const float channel = static_cast<float>((colour >> shift) & 0xFF) + kPressedLift;
        out |= std::uint32_t{to_byte(std::min(channel, 255.0f))} << shift;
    }
    return out;
}

std::string_view arrow_label(std::string_view direction) {
    // Only the first kDirectionalButtons rows of kButtons are searched, so a name outside them
    // gives an empty label.
    for (std::size_t i = 0; i < kDirectionalButtons; ++i)
        if (kButtons[i].name == direction) return kButtons[i].label;
    return {};
}

}  // namespace

// Each row's half-width is the integer square root of r² - dy². For example, with r 3 at dy 1 that
// is isqrt(8) = 2, so five pixels are filled. A negative radius draws nothing.
void draw_filled_circle(Picture& picture, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                        std::uint32_t colour, std::uint8_t alpha) {
    const std::int64_t r = radius;
    for (std::int64_t dy = -r; dy <= r; ++dy) {
        const std::int64_t half = isqrt((r - dy) * (r + dy));
        for (std::int64_t dx = -half; dx <= half; ++dx)
            blend_pixel(picture, cx + dx, cy + dy, colour, alpha);
    }
}

void draw_circle_stroke(Picture& picture, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                        std::uint32_t colour, std::uint8_t alpha, std::int32_t thickness) {
    const std::int64_t r = radius;
    // The ring covers the pixels whose squared distance lies between (r - thickness)² and r², both
    // inclusive; for example, r 10 with thickness 1 keeps squared distances 81 to 100.
    const std::int64_t inner = (r - thickness) * (r - thickness);
    for (std::int64_t dy = -r; dy <= r; ++dy)
        for (std::int64_t dx = -r; dx <= r; ++dx) {
            const std::int64_t d2 = dx * dx + dy * dy;
            if (d2 >= inner && d2 <= r * r) blend_pixel(picture, cx + dx, cy + dy, colour, alpha);
        }
}

void draw_label(Picture& picture, std::int32_t cx, std::int32_t cy, float m, std::string_view label,
                std::uint32_t colour, std::uint8_t alpha) {
    const Glyph* glyph = nullptr;
    for (const Glyph& candidate : kGlyphs)
        if (candidate.label == label) glyph = &candidate;
    if (!glyph) return;
    // Scale, e.g. a shorter side of 700 gives s 4: a 20 by 28 box made of 4-pixel blocks, never
    // below 1 pixel per cell.
    const float s = std::max(m * 0.04f / 7.0f, 1.0f);
    const std::int32_t box_width = to_i32(5.0f * s);
    const std::int32_t box_height = to_i32(7.0f * s);
    const std::int64_t left = std::int64_t{cx} - box_width / 2;
    const std::int64_t top = std::int64_t{cy} - box_height / 2;
    const std::int32_t block = to_i32(s);
    for (std::size_t i = 0; i < glyph->rows.size(); ++i)
        for (std::size_t j = 0; j < 5; ++j) {
            if (glyph->rows[i][j] != '#') continue;
            const std::int64_t x0 = left + to_i32(static_cast<float>(j) * s);
            const std::int64_t y0 = top + to_i32(static_cast<float>(i) * s);
            for (std::int32_t by = 0; by < block; ++by)
                for (std::int32_t bx = 0; bx < block; ++bx)
                    blend_pixel(picture, x0 + bx, y0 + by, colour, alpha);
        }
}

float VirtualGamepad::min_side() const {
    return std::min(static_cast<float>(screen_width_), static_cast<float>(screen_height_));
}

// Both names are upper-cased, so lookups by the upper-case names in kButtons and kDirections find
// mappings however they were written; a new mapping overwrites the old one.
void VirtualGamepad::map_button(std::string_view button, std::string_view key) {
    button_keys_.insert_or_assign(upper(button), upper(key));
}

void VirtualGamepad::set_button_texture(std::string_view button, std::string image) {
    button_images_.insert_or_assign(upper(button), std::move(image));
    ++look_;
}

void VirtualGamepad::set_alpha(float alpha) {
    alpha_ = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    ++look_;
}

void VirtualGamepad::show(std::uint32_t width, std::uint32_t height) {
    screen_width_ = width;
    screen_height_ = height;
    visible_ = true;
    ++look_;
}

void VirtualGamepad::press_button(std::string_view name) {
    // Pressing a held button again does nothing, so only one key-down is queued per hold.
    if (pressed_buttons_.contains(name)) return;
    pressed_buttons_.emplace(name);
    ++look_;
    if (auto key = button_keys_.find(name); key != button_keys_.end())
        key_events_.emplace_back(key->second, true);
}

void VirtualGamepad::release_button(std::string_view name) {
    auto pressed = pressed_buttons_.find(name);
    // Releasing a button that is not held does nothing, so set_dpad_mode and release_joystick can
    // release freely.
    if (pressed == pressed_buttons_.end()) return;
    pressed_buttons_.erase(pressed);
    ++look_;
    // Looked up again: a mapping reset while the button was held sends no
    // key-up for it.
    if (auto key = button_keys_.find(name); key != button_keys_.end())
        key_events_.emplace_back(key->second, false);
}

std::optional<std::string_view> VirtualGamepad::hit_test_button(float x, float y) const {
    const float w = static_cast<float>(screen_width_);
    const float h = static_cast<float>(screen_height_);
    const float m = min_side();
    for (std::size_t row = 0; row < kButtons.size(); ++row) {
        if (skipped(row)) continue;
        const ButtonSpec& button = kButtons[row];
        const float dx = x - button.x * w;
        const float dy = y - button.y * h;
        // Buttons are tried in kButtons order and the first inside its slackened radius wins; the
        // radius scales with the shorter screen side while the centre scales with width and
        // height.
        if (std::sqrt(dx * dx + dy * dy) <= button.r * m * kHitSlack) return button.name;
    }
    return std::nullopt;
}

void VirtualGamepad::handle_touch_start(std::uint64_t id, float x, float y) {
    if (!visible_) return;
    // While no touch holds the joystick, a touch near its base takes it ahead of any button under
    // the same point.
    if (joystick_mode_ && !joystick_touch_) {
        const float dx = x - kJoystickX * static_cast<float>(screen_width_);
        const float dy = y - kJoystickY * static_cast<float>(screen_height_);
        if (std::sqrt(dx * dx + dy * dy) <= kJoystickBaseRadius * min_side() * kJoystickGrab) {
            joystick_touch_ = id;
            update_joystick(x, y);
            return;
        }
    }
    if (auto hit = hit_test_button(x, y)) {
        touch_buttons_.insert_or_assign(id, std::string(*hit));
        press_button(*hit);
    }
}

void VirtualGamepad::handle_touch_move(std::uint64_t id, float x, float y) {
    if (!visible_) return;
    if (joystick_touch_ == id) {
        update_joystick(x, y);
        return;
    }
    auto held = touch_buttons_.find(id);
    if (held == touch_buttons_.end()) return;
    const auto hit = hit_test_button(x, y);
    // Moving within the same button changes nothing; moving off it releases it, and moving onto
    // another button presses that one under the same touch id.
    if (hit && *hit == held->second) return;
    const std::string old = std::move(held->second);
    touch_buttons_.erase(held);
    release_button(old);
    if (hit) {
        touch_buttons_.emplace(id, std::string(*hit));
        press_button(*hit);
    }
}

void VirtualGamepad::handle_touch_end(std::uint64_t id) {
    if (!visible_) return;
    if (joystick_touch_ == id) {
        release_joystick();
        return;
    }
    auto held = touch_buttons_.find(id);
    if (held == touch_buttons_.end()) return;
    // The name is moved out before erasing because `held` no longer points to a live entry after
    // the erase.
    const std::string button = std::move(held->second);
    touch_buttons_.erase(held);
    release_button(button);
}

void VirtualGamepad::update_joystick(float x, float y) {
    knob_x_ = x;
    knob_y_ = y;
    ++look_;
    const float dx = x - kJoystickX * static_cast<float>(screen_width_);
    const float dy = y - kJoystickY * static_cast<float>(screen_height_);
    const float distance = std::sqrt(dx * dx + dy * dy);
    std::set<std::string, std::less<>> now;
    // Inside the dead zone the set stays empty, so every held direction is released below.
    if (distance > kJoystickBaseRadius * min_side() * kDeadZone) {
        const float angle = std::atan2(dy, dx);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // Diagonals press two directions when both the cosine and the sine clear kDirectionBand; a
        // push straight right gives cosine 1 and sine 0, which is RIGHT only for any band between
        // 0 and 1.
        if (c > kDirectionBand) now.emplace("RIGHT");
        if (c < -kDirectionBand) now.emplace("LEFT");
        // Screen y grows downward.
        if (s > kDirectionBand) now.emplace("DOWN");
        if (s < -kDirectionBand) now.emplace("UP");
    }
    // New directions are pressed before old ones are released, so when changing direction the
    // key-down events are queued before the key-ups.
    for (const auto& direction : now)
        if (!joystick_directions_.contains(direction)) press_button(direction);
    for (const auto& direction : joystick_directions_)
        if (!now.contains(direction)) release_button(direction);
    joystick_directions_ = std::move(now);
}

void VirtualGamepad::release_joystick() {
    // Releasing goes through release_button, which queues key-ups only for directions that are
    // mapped and still held.
    for (const auto& direction : joystick_directions_) release_button(direction);
    joystick_touch_.reset();
    knob_x_ = 0.0f;
    knob_y_ = 0.0f;
    joystick_directions_.clear();
    ++look_;
}

void VirtualGamepad::set_dpad_mode(bool joystick) {
    if (joystick == joystick_mode_) return;
    // Directions held by either the buttons or the joystick are released before the mode flips, so
    // no key-down outlives the control that made it.
    for (std::string_view direction : kDirections) release_button(direction);
    joystick_mode_ = joystick;
    ++look_;
    release_joystick();
}

void VirtualGamepad::hide() {
    if (!visible_) return;
    visible_ = false;
    ++look_;
    // Copied first because release_button erases from pressed_buttons_, which would invalidate the
    // iteration.
    const std::vector<std::string> held(pressed_buttons_.begin(), pressed_buttons_.end());
    for (const auto& button : held) release_button(button);
    pressed_buttons_.clear();
    touch_buttons_.clear();
    release_joystick();
}

const Picture* VirtualGamepad::render() {
    if (!visible_) return nullptr;
    picture_.width = screen_width_;
    picture_.height = screen_height_;
    // The whole picture is cleared to transparent black on every call, so nothing drawn earlier
    // carries over.
    picture_.pixels.assign(std::size_t{screen_width_} * screen_height_ * 4, 0);
    const float w = static_cast<float>(screen_width_);
    const float h = static_cast<float>(screen_height_);
    const float m = min_side();
    const std::uint8_t normal = alpha_byte(alpha_);
    // Pressed buttons are drawn 0.2 more opaque, capped at 1, and the stroke is at least one
    // pixel: a shorter side of 720 gives 3.6, which truncates to 3.
    const std::uint8_t pressed = alpha_byte(std::min(alpha_ + 0.2f, 1.0f));
    const std::int32_t thickness = to_i32(std::max(0.005f * m, 1.0f));
    for (std::size_t row = 0; row < kButtons.size(); ++row) {
        if (skipped(row)) continue;
        const ButtonSpec& button = kButtons[row];
        // Buttons with a custom image are not drawn here; get_custom_texture_buttons reports them
        // so they can be drawn separately.
        if (button_images_.contains(button.name)) continue;
        const std::int32_t cx = to_i32(button.x * w);
        const std::int32_t cy = to_i32(button.y * h);
        const std::int32_t radius = to_i32(button.r * m);
        const bool down = pressed_buttons_.contains(button.name);
        const std::uint32_t fill = down ? lifted(button.fill) : button.fill;
        const std::uint8_t alpha = down ? pressed : normal;
        draw_filled_circle(picture_, cx, cy, radius, fill, alpha);
        draw_circle_stroke(picture_, cx, cy, radius, button.ring, alpha, thickness);
        draw_label(picture_, cx, cy, m, button.label, kLabelColour, alpha);
    }
    if (joystick_mode_) draw_joystick(normal, pressed, thickness);
    return &picture_;
}

void VirtualGamepad::draw_joystick(std::uint8_t normal_alpha, std::uint8_t pressed_alpha,
                                   std::int32_t thickness) {
    const float m = min_side();
    const float centre_x = kJoystickX * static_cast<float>(screen_width_);
    const float centre_y = kJoystickY * static_cast<float>(screen_height_);
    const std::int32_t cx = to_i32(centre_x);
    const std::int32_t cy = to_i32(centre_y);
    const std::int32_t base = to_i32(kJoystickBaseRadius * m);
    const std::int32_t knob = to_i32(kJoystickKnobRadius * m);
    const bool pushed = !joystick_directions_.empty();
    const std::uint8_t base_alpha =
        pushed ? alpha_byte(std::min(alpha_ * 0.8f + 0.1f, 1.0f)) : alpha_byte(alpha_ * 0.7f);
    const std::uint8_t knob_alpha = pushed ? pressed_alpha : normal_alpha;
    draw_filled_circle(picture_, cx, cy, base, kJoystickBaseFill, base_alpha);
    draw_circle_stroke(picture_, cx, cy, base, kJoystickBaseRing, base_alpha, thickness);
    std::int32_t kx = cx;
    std::int32_t ky = cy;
    if (joystick_touch_) {
        float x = knob_x_;
        float y = knob_y_;
        const float dx = x - centre_x;
        const float dy = y - centre_y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // The knob is kept inside the base: its centre can travel at most base minus knob radius.
        // For example, with base 100 and knob 40, a touch 150 pixels right puts the knob 60 pixels
        // right.
        const float reach = static_cast<float>(base - knob);
        if (distance > reach && distance > 0.0f) {
            x = centre_x + dx / distance * reach;
            y = centre_y + dy / distance * reach;
        }
        kx = to_i32(x);
        ky = to_i32(y);
    }
    draw_filled_circle(picture_, kx, ky, knob, kJoystickKnobFill, knob_alpha);
    draw_circle_stroke(picture_, kx, ky, knob, kJoystickKnobRing, knob_alpha, thickness);
    if (!pushed) return;
    std::string label;
    for (std::string_view direction : kDirections)
        if (joystick_directions_.contains(direction)) label += arrow_label(direction);
    draw_label(picture_, kx, ky, m, label, kLabelColour, knob_alpha);
}

std::vector<CustomImageButton> VirtualGamepad::get_custom_texture_buttons() const {
    std::vector<CustomImageButton> out;
    if (!visible_ || button_images_.empty()) return out;
    const float w = static_cast<float>(screen_width_);
    const float h = static_cast<float>(screen_height_);
    const float m = min_side();
    for (std::size_t row = 0; row < kButtons.size(); ++row) {
        if (skipped(row)) continue;
        const ButtonSpec& button = kButtons[row];
        auto image = button_images_.find(button.name);
        if (image == button_images_.end()) continue;
        out.push_back(CustomImageButton{
            .image = image->second,
            .x = to_i32(button.x * w),
            .y = to_i32(button.y * h),
            .size = to_i32(button.r * 2.0f * m),
            .pressed = pressed_buttons_.contains(button.name),
        });
    }
    return out;
}

}  // namespace vozorode::gamepad
