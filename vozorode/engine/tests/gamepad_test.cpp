// The on-screen gamepad: geometry, touches, the joystick, its picture and
// its place in the engine (commands, window input, layer 255).
#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>
#include <functional>

#include <cmath>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using gamepad::Picture;
using gamepad::VirtualGamepad;
using test::EngineFixture;
using testing::Rgba8;
using KeyEvents = std::vector<std::pair<std::string, bool>>;

Rgba8 at(const Picture& picture, std::int32_t x, std::int32_t y) {
    // Pictures are row-major RGBA with 4 bytes per pixel. Example: (576, 355) on a 640-wide
    // picture starts at byte (355 × 640 + 576) × 4 = 911104.
    const std::size_t i = (std::size_t(y) * picture.width + x) * 4;
    return {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], picture.pixels[i + 3]};
}

void save_png(const std::string& name, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint8_t>& pixels) {
    // The PNG goes to the test temp directory for looking at by eye. Its return value is ignored,
    // so a failed write does not fail the test.
    const std::string path = ::testing::TempDir() + name;
    stbi_write_png(path.c_str(), int(width), int(height), 4, pixels.data(), int(width * 4));
}

VirtualGamepad shown_pad(std::uint32_t w = 640, std::uint32_t h = 480) {
    // The size given to the constructor is replaced by `show`, which is why the picture and
    // screen_width match the size passed to `show`.
    VirtualGamepad pad(800, 600);
    pad.show(w, h);
    return pad;
}

// Centre of a button of the table on a 640 x 480 screen.
std::pair<float, float> centre(std::string_view name) {
    // Table positions are fractions of the screen, scaled here to 640 by 480. An unknown name
    // gives (0, 0).
    for (const auto& b : gamepad::kButtons)
        if (b.name == name) return {b.x * 640.0f, b.y * 480.0f};
    return {0, 0};
}

TEST(VirtualGamepad, ButtonAOnA640By480Screen) {
    auto pad = shown_pad();
    const Picture& picture = *pad.render();
    ASSERT_EQ(picture.width, 640u);
    ASSERT_EQ(picture.height, 480u);
    save_png("virtual_gamepad.png", picture.width, picture.height, picture.pixels);
    const Rgba8 ring{0xCC, 0x66, 0x66, 255};
    const Rgba8 fill{0xAA, 0x44, 0x44, 255};
    const Rgba8 clear{0, 0, 0, 0};
    // Centre (576, 355), radius 31, a ring from 29 to 31 pixels out (thickness 2).
    const struct {
        std::int32_t x, y;
        Rgba8 expected;
    } cases[] = {
        {576, 355 - 31, ring},  {576, 355 - 32, clear}, {576 + 31, 355, ring},
        {576 + 32, 355, clear}, {576 - 29, 355, ring},  {576 - 28, 355, fill},
        {576 + 20, 355, fill},
    };
    for (const auto& c : cases) EXPECT_EQ(at(picture, c.x, c.y), c.expected) << c.x << "," << c.y;
    // The glyph box is 13 x 19 at (570, 346); its set cells are 2 x 2 blocks
    // placed every 2.74 pixels.
    const Rgba8 white{255, 255, 255, 255};
    // The sentinels start outside the 50 by 50 search square, so a missing glyph fails the left
    // and top checks.
    std::int32_t left = 640, top = 480, right = 0, bottom = 0;
    for (std::int32_t y = 330; y < 380; ++y)
        for (std::int32_t x = 550; x < 600; ++x)
            if (at(picture, x, y) == white) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(left, 570);
    EXPECT_EQ(top, 346);
    EXPECT_LT(right, 570 + 13);
    EXPECT_LT(bottom, 346 + 19);
    EXPECT_EQ(at(picture, 572, 346), white);  // row 1, column 2: ".###."
    EXPECT_EQ(at(picture, 573, 347), white);
    EXPECT_EQ(at(picture, 574, 346), fill);  // between two blocks
    EXPECT_EQ(at(picture, 571, 346), fill);  // column 1 is not set in row 1
}

TEST(VirtualGamepad, HitTestReachesThirtyPercentBeyondTheRadius) {
    auto pad = shown_pad();
    const auto [x, y] = centre("A");
    // r = 31.2, the button radius seen in the picture. The reach is 1.3 r = 40.56, so 1.25 r = 39
    // is inside it and 1.35 r = 42.12 is outside.
    const float r = 0.065f * 480.0f;
    EXPECT_EQ(pad.hit_test_button(x + 1.25f * r, y), std::optional<std::string_view>("A"));
    EXPECT_EQ(pad.hit_test_button(x + 1.35f * r, y), std::nullopt);
}

TEST(VirtualGamepad, SlidingFromButtonToButtonAndOff) {
    auto pad = shown_pad();
    // Button names are matched case-blind ("a" is A), and keys come out upper-cased ("z" gives
    // "Z").
    pad.map_button("a", "z");
    pad.map_button("B", "x");
    const auto [ax, ay] = centre("A");
    const auto [bx, by] = centre("B");
    pad.handle_touch_start(7, ax, ay);
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"Z", true}}));
    pad.handle_touch_move(7, bx, by);
    // Sliding onto another button releases the old key before pressing the new one.
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"Z", false}, {"X", true}}));
    pad.handle_touch_move(7, 320, 50);
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"X", false}}));
    // A touch that slid off is forgotten: back on A it presses nothing.
    pad.handle_touch_move(7, ax, ay);
    pad.handle_touch_end(7);
    EXPECT_EQ(pad.take_key_events(), KeyEvents{});
    EXPECT_TRUE(pad.pressed_buttons().empty());
}

TEST(VirtualGamepad, MappingsAreLookedUpAtPressAndAtRelease) {
    auto pad = shown_pad();
    const auto [ax, ay] = centre("A");
    pad.handle_touch_start(1, ax, ay);
    EXPECT_TRUE(pad.pressed_buttons().contains("A"));
    EXPECT_EQ(pad.take_key_events(), KeyEvents{});  // unmapped: drawn pressed, no key
    pad.handle_touch_end(1);
    pad.map_button("A", "SPACE");
    pad.handle_touch_start(1, ax, ay);
    // Clearing the mapping while A is held means its release finds no key and sends no up event.
    pad.reset_mapping();
    pad.handle_touch_end(1);
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"SPACE", true}}));
    // Two touches on one button press it once; either end releases it.
    pad.map_button("A", "SPACE");
    pad.handle_touch_start(1, ax, ay);
    pad.handle_touch_start(2, ax + 3, ay);
    pad.handle_touch_end(2);
    // The second touch adds no second press, and ending it releases A even though touch 1 is still
    // on the button.
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"SPACE", true}, {"SPACE", false}}));
}

TEST(VirtualGamepad, JoystickDirectionsDeadZoneAndReach) {
    auto pad = shown_pad();
    pad.map_button("UP", "w");
    pad.map_button("RIGHT", "d");
    pad.map_button("A", "z");
    pad.set_dpad_mode(true);
    // cx = 115.2, cy = 355.2, base = 57.6, so the dead zone reaches 11.52 pixels and 0.15 base =
    // 8.64 is inside it.
    const float cx = 0.18f * 640, cy = 0.74f * 480, base = 0.12f * 480;
    // Within the dead zone (0.2 base radii) nothing is pushed.
    pad.handle_touch_start(3, cx + 0.15f * base, cy);
    EXPECT_EQ(pad.joystick_touch(), std::optional<std::uint64_t>(3));
    EXPECT_TRUE(pad.joystick_directions().empty());
    // 45 degrees up and to the right pushes two directions at once.
    const float d = 0.5f * base / std::sqrt(2.0f);
    pad.handle_touch_move(3, cx + d, cy - d);
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"D", true}, {"W", true}}));
    // At about 6 degrees above the horizontal only right stays pushed, so W is released.
    pad.handle_touch_move(3, cx + base, cy - 0.1f * base);
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"W", false}}));
    pad.handle_touch_end(3);
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"D", false}}));
    // Beyond 1.2 base radii the touch is a button press instead.
    EXPECT_TRUE(pad.hit_test_button(centre("A").first, centre("A").second));
    pad.handle_touch_start(4, centre("A").first, centre("A").second);
    EXPECT_EQ(pad.joystick_touch(), std::nullopt);
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"Z", true}}));
    // The directional buttons are gone in joystick mode.
    EXPECT_EQ(pad.hit_test_button(centre("UP").first, centre("UP").second), std::nullopt);
}

TEST(VirtualGamepad, ModeSwitchAndHidingReleaseHeldButtons) {
    auto pad = shown_pad();
    pad.map_button("LEFT", "a");
    pad.map_button("B", "x");
    pad.handle_touch_start(1, centre("LEFT").first, centre("LEFT").second);
    // Joystick mode removes LEFT, so its held key is released at once.
    pad.set_dpad_mode(true);
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"A", true}, {"A", false}}));
    pad.handle_touch_start(2, centre("B").first, centre("B").second);
    pad.hide();
    EXPECT_EQ(pad.take_key_events(), (KeyEvents{{"X", true}, {"X", false}}));
    // Hidden: touches change nothing and there is no picture.
    pad.handle_touch_start(3, centre("B").first, centre("B").second);
    EXPECT_TRUE(pad.pressed_buttons().empty());
    EXPECT_EQ(pad.render(), nullptr);
}

TEST(VirtualGamepad, KnobFollowsTheFingerUpToItsReach) {
    auto pad = shown_pad();
    pad.set_dpad_mode(true);
    // The integer centre is truncated from 115.2 and 355.2. Only red channels are compared below.
    const std::int32_t cx = 115, cy = 355;  // trunc(0.18 x 640), trunc(0.74 x 480)
    const Rgba8 knob{0x55, 0x55, 0x55};
    pad.handle_touch_start(1, cx + 20.0f, cy);
    auto picture = pad.render();
    // The knob (radius 24) is centred on the finger; its middle carries the
    // pushed direction's arrow.
    EXPECT_EQ(at(*picture, cx + 20 + 15, cy).r, knob.r);
    EXPECT_EQ(at(*picture, cx + 20 - 15, cy).r, knob.r);
    // Far to the right the knob stops at base - knob = 57 - 24 = 33 pixels.
    pad.handle_touch_move(1, cx + 50.0f, cy);
    picture = pad.render();
    const Rgba8 knob_ring{0x88, 0x88, 0x88};
    EXPECT_EQ(at(*picture, cx + 33 + 24, cy).r, knob_ring.r);
    EXPECT_NE(at(*picture, cx + 33 + 26, cy).r, knob_ring.r);
    save_png("virtual_gamepad_joystick.png", picture->width, picture->height, picture->pixels);
}

TEST(VirtualGamepad, ButtonsWithImagesAreListedNotDrawn) {
    auto pad = shown_pad();
    // Names are matched case-blind here too. A button with an image is left out of the picture,
    // and its place and pressed state are listed for the caller to draw.
    pad.set_button_texture("a", "ButtonA");
    pad.set_button_texture("up", "Arrow");
    const auto [ax, ay] = centre("A");
    pad.handle_touch_start(1, ax, ay);
    EXPECT_EQ(pad.get_custom_texture_buttons(),
              (std::vector<gamepad::CustomImageButton>{{"Arrow", 115, 273, 67, false},
                                                       {"ButtonA", 576, 355, 62, true}}));
    EXPECT_EQ(at(*pad.render(), 576, 355), (Rgba8{0, 0, 0, 0}));
    pad.set_dpad_mode(true);
    // Joystick mode drops UP, leaving only A's entry.
    EXPECT_EQ(pad.get_custom_texture_buttons().size(), 1u);
}

TEST(VirtualGamepad, PressedAndTranslucentColours) {
    auto pad = shown_pad();
    pad.set_alpha(0.5f);
    const auto [bx, by] = centre("B");
    // Normal alpha 127; pressed alpha trunc(0.7 x 255) = 178 and fill lifted
    // by 76.5 a channel.
    const auto near = [](Rgba8 got, Rgba8 want) {
        return std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 &&
               std::abs(got.b - want.b) <= 1 && got.a == want.a;
    };
    EXPECT_PRED2(near, at(*pad.render(), 525, 436 + 20), (Rgba8{0xAA, 0xAA, 0x44, 127}));
    pad.handle_touch_start(1, bx, by);
    // 0xAA + 76.5 = 246.5 and 0x44 + 76.5 = 144.5, both truncated.
    EXPECT_PRED2(near, at(*pad.render(), 525, 436 + 20), (Rgba8{246, 246, 144, 178}));
}

// In the engine: commands, window input and layer 255.
struct PadEngine : EngineFixture {
    // A 640 by 480 window, so the pad's geometry matches the shown_pad tests.
    PadEngine() : EngineFixture(640, 480) {}
    std::vector<GfxEvent> pump(std::vector<RawInputEvent> raw) {
        renderer->script_events(std::move(raw));
        return engine->poll_events();
    }
};

TEST(VirtualGamepadInEngine, ShowMapAndPressWithTheMouse) {
    PadEngine f;
    f.run(proto::VirtualGamepadVisibleCmd{true});
    f.run(proto::GamepadMapButtonCmd{"A", "z"});
    EXPECT_EQ(f.engine->virtual_gamepad().screen_width(), 640u);
    const auto events =
        f.pump({raw_input::MouseDown{0, 576, 355}, raw_input::MouseUp{0, 576, 355}});
    const std::vector<GfxEvent> expected = {
        GfxEvent::MouseDown{0, 576, 355}, GfxEvent::MouseUp{0, 576, 355},
        GfxEvent::KeyDown{"Z", 0, 0}, GfxEvent::KeyUp{"Z", 0, 0}};
    EXPECT_EQ(events, expected);
    // A touch elsewhere holding the left button slides onto the pad.
    const auto slide =
        f.pump({raw_input::TouchStart{5, 300, 10}, raw_input::TouchMove{5, 576, 355}});
    EXPECT_EQ(slide.back(), (GfxEvent{GfxEvent::MouseMove{576, 355}}));
    EXPECT_FALSE(f.engine->virtual_gamepad().pressed_buttons().contains("A"));
}

TEST(VirtualGamepadInEngine, AlphaIsClampedAndResetKeepsImages) {
    PadEngine f;
    f.run(proto::GamepadSetAlphaCmd{1.7f});
    // Alpha is clamped to the range 0 to 1.
    EXPECT_EQ(f.engine->virtual_gamepad().alpha(), 1.0f);
    f.run(proto::GamepadSetAlphaCmd{-0.2f});
    EXPECT_EQ(f.engine->virtual_gamepad().alpha(), 0.0f);
    f.run(proto::GamepadMapButtonCmd{"B", "x"});
    f.run(proto::GamepadSetButtonImageCmd{"B", "pic"});
    f.run(proto::GamepadResetCmd{});
    EXPECT_TRUE(f.engine->virtual_gamepad().button_keys().empty());
    EXPECT_TRUE(f.engine->physical_gamepad().button_keys().empty());
    f.run(proto::VirtualGamepadVisibleCmd{true});
    // Reset clears both pads' key mappings but keeps B's image, which is listed again once the pad
    // is shown.
    EXPECT_EQ(f.engine->virtual_gamepad().get_custom_texture_buttons().size(), 1u);
}

TEST(VirtualGamepadInEngine, ComposedOnLayer255FromTheNextFrame) {
    PadEngine f;
    f.run(proto::VirtualGamepadVisibleCmd{true});
    f.show_frame();
    EXPECT_TRUE(f.engine->layer_manager().target(255).has_value());
    // On the first frame the layer exists but the screen is still black at the pad; the picture
    // appears from the second frame on.
    EXPECT_EQ(f.renderer->frame_pixel(576 + 20, 355), (Rgba8{0, 0, 0, 255}));
    f.show_frame();
    EXPECT_EQ(f.renderer->frame_pixel(576 + 20, 355), (Rgba8{0xAA, 0x44, 0x44, 255}));
    // Away from the buttons the pad's picture is transparent, so the black background shows.
    EXPECT_EQ(f.renderer->frame_pixel(300, 100), (Rgba8{0, 0, 0, 255}));
    save_png("virtual_gamepad_frame.png", 640, 480, f.renderer->frame().pixels);
    const auto live = f.renderer->live_textures();
    f.show_frame();
    // Showing another frame leaves the same live textures, so no picture texture is left behind
    // after each frame.
    EXPECT_EQ(f.renderer->live_textures(), live);  // the pad's picture is not kept
    f.run(proto::VirtualGamepadVisibleCmd{false});
    f.show_frame();
    // Hiding the pad removes layer 255 altogether, not only its target.
    EXPECT_FALSE(f.engine->layer_manager().target(255).has_value());
    EXPECT_FALSE(f.engine->layer_manager().layers.contains(255));
}

TEST(VirtualGamepadInEngine, ItsLayerIsDrawnAgainOnlyWhenThePadChanges) {
    PadEngine f;
    f.run(proto::VirtualGamepadVisibleCmd{true});
    // Counts the picture uploads caused by one step plus the frame shown after it.
    const auto pictures_after = [&](const std::function<void()>& step) {
        f.renderer->clear_calls();
        step();
        f.show_frame();
        return f.renderer->calls_starting("create_texture_from_pixels").size();
    };
    EXPECT_EQ(pictures_after([] {}), 1u);
    EXPECT_EQ(pictures_after([] {}), 0u);
    EXPECT_EQ(pictures_after([] {}), 0u);
    EXPECT_EQ(f.renderer->frame_pixel(576 + 20, 355), (Rgba8{0xAA, 0x44, 0x44, 255}));
    // Pressing A shows it pressed; a mouse moving with no button held
    // changes nothing.
    EXPECT_EQ(pictures_after([&] { f.pump({raw_input::MouseDown{0, 576, 355}}); }), 1u);
    // Pressed fill: 0xAA + 76 = 0xF6 and 0x44 + 76 = 0x90.
    EXPECT_EQ(f.renderer->frame_pixel(576 + 20, 355), (Rgba8{0xF6, 0x90, 0x90, 255}));
    EXPECT_EQ(pictures_after([&] { f.pump({raw_input::MouseUp{0, 576, 355}}); }), 1u);
    EXPECT_EQ(pictures_after([&] { f.pump({raw_input::MouseMove{300, 10}}); }), 0u);
    EXPECT_EQ(pictures_after([&] { f.run(proto::GamepadSetAlphaCmd{0.5f}); }), 1u);
    EXPECT_EQ(pictures_after([&] { f.run(proto::GamepadDpadModeCmd{true}); }), 1u);
    // Drawing over the pad's layer lasts only until the pad is drawn again.
    EXPECT_EQ(pictures_after([&] {
                  f.run(proto::LineCmd{
                      .x1 = 300, .y1 = 100, .x2 = 310, .y2 = 100, .color = 15, .layer = 255});
              }),
              1u);
    // The line's pixels at (300, 100) are gone, because the pad's picture was uploaded again over
    // them.
    EXPECT_EQ(f.renderer->frame_pixel(300, 100), (Rgba8{0, 0, 0, 255}));
    f.run(proto::VirtualGamepadVisibleCmd{false});
    f.show_frame();
    // Showing the pad again after hiding it always uploads a fresh picture.
    EXPECT_EQ(pictures_after([&] { f.run(proto::VirtualGamepadVisibleCmd{true}); }), 1u);
}

}  // namespace
}  // namespace vozorode
