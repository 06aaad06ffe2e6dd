// The window under SDL's offscreen driver: synthetic key presses arrive as
// key names.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "vozorode/window/window.hpp"

namespace vozorode::window {
namespace {

TEST(Window, SyntheticKeyPressesArriveAsKeyNames) {
    // Tests run without a display unless one is chosen.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto opened = Window::open({"Keys", 320, 240, false, 0});
    // A failed open skips rather than fails, so the test passes where no video driver works.
    if (!opened) GTEST_SKIP() << "no display: " << opened.error();
    Window& window = **opened;
    (void)window.poll_events();

    // The window ID ties each event to this window, and state is set to match the event type.
    const auto push_key = [&](Uint32 type, SDL_Keycode sym, SDL_Scancode sc) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(window.sdl_window());
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = sc;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    // Built ahead of the pushes so it can go between the press and the release of q, the order SDL
    // delivers typing in.
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    SDL_strlcpy(typed.text.text, "q", sizeof(typed.text.text));
    push_key(SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q);
    ASSERT_EQ(SDL_PushEvent(&typed), 1);
    push_key(SDL_KEYUP, SDLK_q, SDL_SCANCODE_Q);
    push_key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);

    // Only key and text events are kept, so whatever else poll_events reports cannot upset the
    // comparison.
    std::vector<RawInputEvent> keys;
    for (const RawInputEvent& e : window.poll_events()) {
        if (std::holds_alternative<raw_input::KeyDown>(e) ||
            std::holds_alternative<raw_input::KeyUp>(e) ||
            std::holds_alternative<raw_input::TextInput>(e)) {
            keys.push_back(e);
        }
    }
    // The order must match the pushes, and each key event carries its key name, q or Escape.
    EXPECT_EQ(keys, (std::vector<RawInputEvent>{
                        raw_input::KeyDown{35, 0, "q"}, raw_input::TextInput{"q"},
                        raw_input::KeyUp{35, 0, "q"}, raw_input::KeyDown{114, 0, "Escape"}}));
}

}  // namespace
}  // namespace vozorode::window
