// The translation of SDL events into RawInputEvents, event by event.

#include <gtest/gtest.h>

#include "vozorode/window/window.hpp"

namespace vozorode::window {
namespace {

using Events = std::vector<RawInputEvent>;

SDL_Event key(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode) {
    // Zero-initialised, so unused fields stay 0. Mouse events then do not carry SDL_TOUCH_MOUSEID,
    // and wheels are not flipped.
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    return e;
}
SDL_Event down(SDL_Keycode sym, SDL_Scancode sc) {
    return key(SDL_KEYDOWN, sym, sc);
}
SDL_Event up(SDL_Keycode sym, SDL_Scancode sc) {
    return key(SDL_KEYUP, sym, sc);
}
SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // SDL_strlcpy fits the text into the event's fixed buffer and keeps it NUL-terminated.
    SDL_strlcpy(e.text.text, t, sizeof(e.text.text));
    return e;
}
SDL_Event motion(Sint32 x, Sint32 y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event button(Uint32 type, Uint8 b) {
    SDL_Event e{};
    e.type = type;
    e.button.button = b;
    return e;
}
SDL_Event wheel(float x, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    // The collector reads only the precise fields.
    e.wheel.x = static_cast<Sint32>(x);
    e.wheel.y = static_cast<Sint32>(y);
    return e;
}
SDL_Event window_event(Uint8 what, Sint32 a = 0, Sint32 b = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
}
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    // Finger coordinates are fractions of the output size, not pixels.
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// Runs one batch the way Window::poll_events does: every event goes through handle, then finish is
// called once. This emits a waiting key press and resets the close flag between calls.
Events collect(EventCollector& collector, std::initializer_list<SDL_Event> events) {
    Events out;
    for (const SDL_Event& e : events) collector.handle(e, out);
    collector.finish(out);
    return out;
}

// The collector writes 0 in the second field of every key event, so expected values use 0 too.
RawInputEvent kd(std::string k, std::uint32_t sc) {
    return raw_input::KeyDown{sc, 0, std::move(k)};
}
RawInputEvent ku(std::string k, std::uint32_t sc) {
    return raw_input::KeyUp{sc, 0, std::move(k)};
}
RawInputEvent ti(std::string t) {
    return raw_input::TextInput{std::move(t)};
}

struct KeyCase {
    const char* what;
    std::vector<SDL_Event> events;
    Events expected;
};

TEST(EventCollector, KeysAreNamedByWhatTheyTypeAndReleasedUnderTheSameName) {
    // The scancodes are whatever scancode_index gives. The names show the rules: a character key
    // takes the text that follows it, its release repeats that name, a keypad key without text
    // produces nothing, and control text is dropped.
    const std::vector<KeyCase> cases = {
        {"shift alone", {down(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT)}, {kd("Shift", 60)}},
        {"shifted letter", {down(SDLK_a, SDL_SCANCODE_A), text("A")}, {kd("A", 19), ti("A")}},
        {"release says what the press said",
         {down(SDLK_a, SDL_SCANCODE_A), text("A"), up(SDLK_a, SDL_SCANCODE_A),
          up(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT)},
         {kd("A", 19), ti("A"), ku("A", 19), ku("Shift", 60)}},
        {"character without text falls back to the key",
         {down(SDLK_1, SDL_SCANCODE_1)},
         {kd("1", 6)}},
        {"shifted digit", {down(SDLK_1, SDL_SCANCODE_1), text("!")}, {kd("!", 6), ti("!")}},
        {"enter passes a carriage return",
         {down(SDLK_RETURN, SDL_SCANCODE_RETURN)},
         {kd("Enter", 57), ti("\r")}},
        {"escape has no text", {down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)}, {kd("Escape", 114)}},
        {"space and its text",
         {down(SDLK_SPACE, SDL_SCANCODE_SPACE), text(" ")},
         {kd("Space", 62), ti(" ")}},
        {"tab, backspace",
         {down(SDLK_TAB, SDL_SCANCODE_TAB), down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)},
         {kd("Tab", 63), kd("Backspace", 52)}},
        {"arrow up", {down(SDLK_UP, SDL_SCANCODE_UP)}, {kd("Up", 82)}},
        {"F12", {down(SDLK_F12, SDL_SCANCODE_F12)}, {kd("F12", 170)}},
        {"F13 and Num Lock give nothing",
         {down(SDLK_F13, SDL_SCANCODE_F13), up(SDLK_F13, SDL_SCANCODE_F13),
          down(SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR)},
         {}},
        {"keypad digit with text",
         {down(SDLK_KP_5, SDL_SCANCODE_KP_5), text("5")},
         {kd("5", 89), ti("5")}},
        {"keypad digit without text",
         {down(SDLK_KP_5, SDL_SCANCODE_KP_5), up(SDLK_KP_5, SDL_SCANCODE_KP_5)},
         {}},
        {"repeat presses",
         {down(SDLK_LEFT, SDL_SCANCODE_LEFT), down(SDLK_LEFT, SDL_SCANCODE_LEFT)},
         {kd("Left", 80), kd("Left", 80)}},
        {"text of its own", {text("\xC3\xA9")}, {ti("\xC3\xA9")}},
        {"control text is not text", {text("\x1b")}, {}},
        {"unknown physical key", {down(SDLK_a, SDL_SCANCODE_UNKNOWN)}, {kd("a", 0)}},
    };
    for (const auto& c : cases) {
        // A fresh collector per case keeps held keys and a waiting press out of the next case.
        EventCollector collector;
        Events out;
        for (const SDL_Event& e : c.events) collector.handle(e, out);
        collector.finish(out);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(EventCollector, PointerPositionsGoThroughTheLetterbox) {
    EventCollector collector;
    collector.set_logical_size({640, 480});
    // The scale is min(1280/640, 1080/480) = 2, with a 60-pixel bar above and below. So y 50 maps
    // to (50-60)/2 = -5, and (1279, 1019) maps to (639.5, 479.5), truncated to (639, 479).
    collector.set_output_size({1280, 1080});
    EXPECT_EQ(collect(collector, {motion(100, 50), motion(1279, 1019)}),
              (Events{raw_input::MouseMove{50, -5}, raw_input::MouseMove{639, 479}}));
    // Buttons carry the last motion's position. Middle is numbered 1 and X2 is 4.
    EXPECT_EQ(collect(collector, {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE),
                                  button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2)}),
              (Events{raw_input::MouseDown{1, 639, 479}, raw_input::MouseUp{4, 639, 479}}));

    // With no output size set, positions pass through unscaled, and a button before any motion
    // reports (0, 0).
    EventCollector unsized;
    unsized.set_logical_size({640, 480});
    EXPECT_EQ(collect(unsized, {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), motion(7, 9)}),
              (Events{raw_input::MouseDown{0, 0, 0}, raw_input::MouseMove{7, 9}}));
    // Truncation is toward zero, so -3.9 gives -3, not -4.
    EXPECT_EQ(to_logical(2.7, -3.9, {0, 0}, {640, 480}),
              (std::pair<std::int32_t, std::int32_t>{2, -3}));
}

TEST(EventCollector, WheelTouchAndWindowEvents) {
    EventCollector collector;
    collector.set_logical_size({320, 240});
    collector.set_output_size({640, 480});
    // 0.5 gives 0, 2.7 gives 2 and -12.9 gives -12, all truncated toward zero.
    EXPECT_EQ(collect(collector, {wheel(0, 0.5f), wheel(0, -3), wheel(2.7f, -12.9f)}),
              (Events{raw_input::MouseWheel{0, 0}, raw_input::MouseWheel{0, -3},
                      raw_input::MouseWheel{2, -12}}));
    // The output is exactly twice the logical size, so x 0.5 lands at 320 output pixels and 160
    // logical, and x 0.25 at 160 and 80.
    EXPECT_EQ(collect(collector, {finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f),
                                  finger(SDL_FINGERMOTION, 7, 0.25f, 0.5f),
                                  finger(SDL_FINGERUP, 7, 0.25f, 0.5f)}),
              (Events{raw_input::TouchStart{7, 160, 120}, raw_input::TouchMove{7, 80, 120},
                      raw_input::TouchEnd{7, 80, 120}}));
    // Touch events do not move the stored mouse position.
    EXPECT_EQ(collector.mouse_position(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
    // Focus loss and moves produce nothing; the resize also replaces the collector's output size.
    EXPECT_EQ(collect(collector, {window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600),
                                  window_event(SDL_WINDOWEVENT_FOCUS_GAINED),
                                  window_event(SDL_WINDOWEVENT_FOCUS_LOST),
                                  window_event(SDL_WINDOWEVENT_EXPOSED),
                                  window_event(SDL_WINDOWEVENT_MOVED, 5, 5)}),
              (Events{raw_input::Resized{800, 600}, raw_input::FocusGained{},
                      raw_input::RedrawRequested{}}));
    EXPECT_EQ(collector.output_size(), (PixelSize{800, 600}));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // A window close and a quit in one batch merge into one request. The next batch reports quit
    // again because finish reset the flag.
    EXPECT_EQ(collect(collector, {window_event(SDL_WINDOWEVENT_CLOSE), quit}),
              (Events{raw_input::CloseRequested{}}));
    EXPECT_EQ(collect(collector, {quit}), (Events{raw_input::CloseRequested{}}));
}

TEST(EventCollector, ScancodeTableCoversTheListsEnds) {
    // Grave and an unknown scancode both map to 0, which is why the unknown-key case expects
    // scancode 0.
    EXPECT_EQ(scancode_index(SDL_SCANCODE_GRAVE), 0u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_0), 5u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_9), 14u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_Z), 44u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_LALT), 50u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_DELETE), 72u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_KP_9), 93u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_KP_MINUS), 113u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_F1), 159u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_F24), 182u);
    EXPECT_EQ(scancode_index(SDL_SCANCODE_UNKNOWN), 0u);
}

}  // namespace
}  // namespace vozorode::window
