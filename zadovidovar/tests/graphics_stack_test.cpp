// The whole graphics stack under a real window: the host loop makes it on
// the first window request, the program's drawing reaches the screen, and
// a screenshot is checked by a few pixels.

#include "graphics_stack.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "vezezavor/input_state/input_state.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace zadovidovar {
namespace {

namespace proto = vozorode_protocol;
using vezezavor::runtime::GraphicsEngine;

struct Screenshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

// Runs the host loop with the real factory and the given program; returns
// the engine the loop made, which stays after the loop.
std::unique_ptr<GraphicsEngine> run_program(
    const std::function<void(proto::GfxServiceClient&)>& program, std::string& err) {
    auto [gfx_host, gfx_client] = proto::gfx_channel();
    auto [system_host, system_client] = vezezavor::system_service::system_channel();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([&, finished, gfx = std::move(gfx_client)]() mutable {
        program(gfx);
        finished->store(true);
    });
    std::unique_ptr<GraphicsEngine> engine;
    vezezavor::runtime::HostLoopParts parts{gfx_host, system_host,
                                            engine,   graphics_factory(),
                                            {},       std::make_shared<std::atomic<bool>>(false)};
    ::testing::internal::CaptureStderr();
    (void)vezezavor::runtime::run_main_loop(
        std::move(parts), {[&thread] { thread.join(); }, finished},
        vezezavor::runtime::HostSettings{{{640, 480}}, false, true});
    err = ::testing::internal::GetCapturedStderr();
    return engine;
}

std::optional<Screenshot> screenshot(GraphicsStack& stack) {
    vozorode::Renderer& renderer = stack.engine().renderer();
    // The renderer captures the frame it presents after being asked.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto pixels = renderer.read_screen_pixels();
        if (pixels) {
            auto size = renderer.output_size();
            if (!size) return std::nullopt;
            return Screenshot{size->width, size->height, std::move(*pixels)};
        }
        stack.render();
        stack.present_screen();
    }
    return std::nullopt;
}

// The GL driver keeps allocations of its own past its unloading; they are
// not ours to free, so leak checking is off on the thread that talks to it.
struct DriverLeaksIgnored {
#if defined(__SANITIZE_ADDRESS__)
    DriverLeaksIgnored() {
        __lsan_disable();
    }
    ~DriverLeaksIgnored() {
        __lsan_enable();
    }
#endif
};

TEST(GraphicsStack, AWindowOpensAndTheProgramsDrawingIsOnScreen) {
    // Tests run without a display unless one is chosen (xvfb-run sets one).
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DriverLeaksIgnored driver_leaks;
    std::string err;
    auto engine = run_program(
        [](proto::GfxServiceClient& gfx) {
            proto::CreateWindowCmd window;
            window.width = 320;
            window.height = 240;
            window.title = "Drawing";
            ASSERT_TRUE(gfx.send_blocking(proto::GfxCommand(window)));
            proto::ClsCmd cls;
            cls.color = 1;
            (void)gfx.send(proto::GfxCommand(cls));
            proto::LineCmd box;
            box.x1 = 40;
            box.y1 = 40;
            box.x2 = 120;
            box.y2 = 100;
            box.color = 14;
            box.is_box = true;
            box.fill = 14;
            (void)gfx.send(proto::GfxCommand(box));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        err);
    if (!engine) GTEST_SKIP() << "no display: " << err;
    auto* stack = dynamic_cast<GraphicsStack*>(engine.get());
    ASSERT_NE(stack, nullptr);
    const auto shot = screenshot(*stack);
    ASSERT_TRUE(shot);
    // A 320x240 screen in the 640x480 window: every game pixel is 2x2.
    ASSERT_EQ(shot->width, 640u);
    ASSERT_EQ(shot->height, 480u);
    if (const char* dir = std::getenv("VZ_SCREENSHOT_DIR")) {
        const auto file = std::filesystem::path(dir) / "drawing.png";
        stbi_write_png(file.c_str(), static_cast<int>(shot->width), static_cast<int>(shot->height),
                       4, shot->rgba.data(), static_cast<int>(shot->width * 4));
    }
    const auto background = shot->at(10, 10);
    const auto inside = shot->at(160, 140);  // game pixel (80, 70)
    const auto beyond = shot->at(300, 300);  // game pixel (150, 150)
    EXPECT_EQ(background, beyond);
    EXPECT_NE(background, inside);
    // Colour 1 is blue and colour 14 yellow in the standard palette.
    EXPECT_GT(background[2], background[0]);
    EXPECT_GT(inside[0], inside[2]);
    EXPECT_GT(inside[1], inside[2]);
}

SDL_Event key_press(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    return event;
}

TEST(GraphicsStack, EscapeDialogDrawsOnTheWindowAndTabThenSpaceConfirms) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DriverLeaksIgnored driver_leaks;
    std::string err;
    auto engine = run_program(
        [](proto::GfxServiceClient& gfx) {
            proto::CreateWindowCmd window;
            window.width = 640;
            window.height = 480;
            ASSERT_TRUE(gfx.send_blocking(proto::GfxCommand(window)));
        },
        err);
    if (!engine) GTEST_SKIP() << "no display: " << err;
    auto* stack = dynamic_cast<GraphicsStack*>(engine.get());
    ASSERT_NE(stack, nullptr);
    (void)stack->engine().renderer().read_screen_pixels();  // captures the next frame
    SDL_Event tab = key_press(SDLK_TAB);
    SDL_PushEvent(&tab);
    // Space follows once the dialog has taken Tab from the queue: it draws itself
    // with "Yes" selected before it polls again.
    std::thread later([] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0 &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SDL_Event space = key_press(SDLK_SPACE);
        SDL_PushEvent(&space);
    });
    const bool confirmed = stack->show_exit_confirmation();
    later.join();
    EXPECT_TRUE(confirmed);
    auto pixels = stack->engine().renderer().read_screen_pixels();
    ASSERT_TRUE(pixels);
    auto size = stack->engine().renderer().output_size();
    ASSERT_TRUE(size);
    ASSERT_EQ(size->width, 640u);
    const Screenshot shot{size->width, size->height, std::move(*pixels)};
    if (const char* dir = std::getenv("VZ_SCREENSHOT_DIR")) {
        const auto file = std::filesystem::path(dir) / "exit_dialog_gl.png";
        stbi_write_png(file.c_str(), 640, 480, 4, shot.rgba.data(), 640 * 4);
    }
    // The dialog's panel, its selected "Yes" and its "No", and the backdrop.
    EXPECT_EQ(shot.at(110, 150), (std::array<std::uint8_t, 3>{40, 40, 50}));
    EXPECT_EQ(shot.at(301, 276), (std::array<std::uint8_t, 3>{60, 120, 60}));
    EXPECT_EQ(shot.at(415, 276), (std::array<std::uint8_t, 3>{60, 60, 70}));
    EXPECT_EQ(shot.at(20, 20), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

SDL_Event typed(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
    return event;
}

// Letter keys as the window names them: by the character typed, so "y" in
// lower case unless Shift is held. Each is pushed as SDL delivers it, a key
// press followed by its text.
void type_key(SDL_Keycode key, const char* text) {
    SDL_Event press = key_press(key);
    SDL_PushEvent(&press);
    if (text == nullptr) return;
    SDL_Event characters = typed(text);
    SDL_PushEvent(&characters);
}

TEST(GraphicsStack, DialogsTakeLetterKeysInEitherCase) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DriverLeaksIgnored driver_leaks;
    std::string err;
    auto engine = run_program(
        [](proto::GfxServiceClient& gfx) {
            proto::CreateWindowCmd window;
            window.width = 640;
            window.height = 480;
            ASSERT_TRUE(gfx.send_blocking(proto::GfxCommand(window)));
        },
        err);
    if (!engine) GTEST_SKIP() << "no display: " << err;
    auto* stack = dynamic_cast<GraphicsStack*>(engine.get());
    ASSERT_NE(stack, nullptr);
    const struct {
        SDL_Keycode key;
        const char* text;
        bool confirmed;
    } cases[] = {
        {SDLK_y, "y", true},  {SDLK_y, "Y", true},     {SDLK_n, "n", false},
        {SDLK_n, "N", false}, {SDLK_y, nullptr, true},  // no text event: the key's own character
    };
    for (const auto& c : cases) {
        type_key(c.key, c.text);
        // A key the dialog ignores would leave it open for ever: after a
        // while the opposite answer is given, so the case fails instead.
        std::atomic<bool> decided{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 2000 && !decided; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (decided) return;
            if (c.confirmed) {
                type_key(SDLK_ESCAPE, nullptr);
            } else {
                type_key(SDLK_TAB, nullptr);
                type_key(SDLK_RETURN, nullptr);
            }
        });
        const bool confirmed = stack->show_exit_confirmation();
        decided = true;
        watchdog.join();
        EXPECT_EQ(confirmed, c.confirmed) << (c.text ? c.text : "none");
    }
    // The login dialog's fields keep what was typed, case and all.
    for (const char* letter : {"B", "o", "b"}) type_key(SDLK_b, letter);
    type_key(SDLK_TAB, nullptr);
    for (const char* letter : {"p", "W"}) type_key(SDLK_p, letter);
    type_key(SDLK_RETURN, nullptr);
    const auto login = stack->show_login_dialog();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->user_name, "Bob");
    EXPECT_EQ(login->password, "pW");
}

TEST(GraphicsStack, OnScreenGamepadIsComposedOverTheGame) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DriverLeaksIgnored driver_leaks;
    std::string err;
    auto engine = run_program(
        [](proto::GfxServiceClient& gfx) {
            proto::CreateWindowCmd window;
            window.width = 640;
            window.height = 480;
            ASSERT_TRUE(gfx.send_blocking(proto::GfxCommand(window)));
            proto::ClsCmd cls;
            cls.color = 1;
            (void)gfx.send(proto::GfxCommand(cls));
            (void)gfx.send(proto::GfxCommand(proto::VirtualGamepadVisibleCmd{true}));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        err);
    if (!engine) GTEST_SKIP() << "no display: " << err;
    auto* stack = dynamic_cast<GraphicsStack*>(engine.get());
    ASSERT_NE(stack, nullptr);
    const auto shot = screenshot(*stack);
    ASSERT_TRUE(shot);
    if (const char* dir = std::getenv("VZ_SCREENSHOT_DIR")) {
        const auto file = std::filesystem::path(dir) / "gamepad_gl.png";
        stbi_write_png(file.c_str(), 640, 480, 4, shot->rgba.data(), 640 * 4);
    }
    // Button A's face at (596, 355) over the blue background at (300, 100).
    EXPECT_EQ(shot->at(596, 355), (std::array<std::uint8_t, 3>{0xAA, 0x44, 0x44}));
    EXPECT_EQ(shot->at(300, 100), (std::array<std::uint8_t, 3>{0, 0, 170}));
}

TEST(GraphicsStack, HighSpriteIdsAreOnScreen) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DriverLeaksIgnored driver_leaks;
    std::string err;
    auto engine = run_program(
        [](proto::GfxServiceClient& gfx) {
            proto::CreateWindowCmd window;
            window.width = 320;
            window.height = 240;
            ASSERT_TRUE(gfx.send_blocking(proto::GfxCommand(window)));
            (void)gfx.send(proto::GfxCommand(
                proto::CreateTextureCmd{.name = "dot", .width = 10, .height = 10, .color = 14}));
            // Ids from the first slots, past them and near the top of the range.
            for (const auto& [id, x] : {std::pair{5000, 40}, {60000, 160}, {7, 260}})
                (void)gfx.send(
                    proto::GfxCommand(proto::SetSpriteCmd{.id = static_cast<proto::SpriteId>(id),
                                                          .x = static_cast<float>(x),
                                                          .y = 100,
                                                          .texture = "dot",
                                                          .visible = true}));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        err);
    if (!engine) GTEST_SKIP() << "no display: " << err;
    auto* stack = dynamic_cast<GraphicsStack*>(engine.get());
    ASSERT_NE(stack, nullptr);
    const auto shot = screenshot(*stack);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, 640u);
    if (const char* dir = std::getenv("VZ_SCREENSHOT_DIR")) {
        const auto file = std::filesystem::path(dir) / "high_sprite_ids.png";
        stbi_write_png(file.c_str(), 640, 480, 4, shot->rgba.data(), 640 * 4);
    }
    // Every game pixel is 2x2: a sprite at game (x, 100) covers window
    // (2x + 10, 210). Colour 14 is yellow.
    const std::array<std::uint8_t, 3> yellow{0xFF, 0xFF, 0x55};
    EXPECT_EQ(shot->at(2 * 40 + 10, 210), yellow) << "sprite 5000";
    EXPECT_EQ(shot->at(2 * 160 + 10, 210), yellow) << "sprite 60000";
    EXPECT_EQ(shot->at(2 * 260 + 10, 210), yellow) << "sprite 7";
    EXPECT_NE(shot->at(2 * 100, 210), yellow);
}

}  // namespace

TEST(GraphicsStack, PrintedTextIsOnScreen) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DriverLeaksIgnored driver_leaks;
    std::string err;
    auto engine = run_program(
        [](proto::GfxServiceClient& gfx) {
            proto::CreateWindowCmd window;
            window.width = 320;
            window.height = 240;
            window.title = "Text";
            ASSERT_TRUE(gfx.send_blocking(proto::GfxCommand(window)));
            proto::SetTextColorCmd color;
            color.fg = 14;
            (void)gfx.send(proto::GfxCommand(color));
            proto::SetFontCmd font;
            font.name = "IBM EGA 8x8";
            font.size = 16;
            (void)gfx.send(proto::GfxCommand(font));
            proto::PrintCmd print;
            print.text = "Hello, world!";
            (void)gfx.send(proto::GfxCommand(print));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        err);
    if (!engine) GTEST_SKIP() << "no display: " << err;
    auto* stack = dynamic_cast<GraphicsStack*>(engine.get());
    ASSERT_NE(stack, nullptr);
    const auto shot = screenshot(*stack);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, 640u);
    if (const char* dir = std::getenv("VZ_SCREENSHOT_DIR")) {
        const auto file = std::filesystem::path(dir) / "text.png";
        stbi_write_png(file.c_str(), static_cast<int>(shot->width), static_cast<int>(shot->height),
                       4, shot->rgba.data(), static_cast<int>(shot->width * 4));
    }
    // Yellow glyph pixels on the first text line (game rows 0-19), none below.
    const auto yellow = [&](std::uint32_t top, std::uint32_t bottom) {
        int count = 0;
        for (std::uint32_t y = top; y < bottom; ++y)
            for (std::uint32_t x = 0; x < shot->width; ++x) {
                const auto p = shot->at(x, y);
                count += p[0] > 200 && p[1] > 200 && p[2] < 100;
            }
        return count;
    };
    EXPECT_GT(yellow(0, 40), 200);
    EXPECT_EQ(yellow(60, 480), 0);
}

// Emoji followed by a variation selector or joined by the zero-width joiner
// are drawn as their colour pictures and nothing else: no box for the marks.
TEST(GraphicsStack, EmojiWithZeroWidthMarksDrawOnlyTheirPictures) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DriverLeaksIgnored driver_leaks;
    std::string err;
    auto engine = run_program(
        [](proto::GfxServiceClient& gfx) {
            proto::CreateWindowCmd window;
            window.width = 320;
            window.height = 240;
            ASSERT_TRUE(gfx.send_blocking(proto::GfxCommand(window)));
            proto::SetFontCmd font;
            font.name = "IBM EGA 8x8";
            font.size = 16;
            (void)gfx.send(proto::GfxCommand(font));
            // Heart, sun, check mark, each asking for its emoji picture,
            // then a man and a woman joined: six pictures of 16 pixels.
            proto::PrintCmd print;
            print.text =
                "\u2764\uFE0F\u2600\uFE0F\u2714\uFE0F\U0001F468\u200D\U0001F469\u200D"
                "\U0001F467";
            (void)gfx.send(proto::GfxCommand(print));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        err);
    if (!engine) GTEST_SKIP() << "no display: " << err;
    auto* stack = dynamic_cast<GraphicsStack*>(engine.get());
    ASSERT_NE(stack, nullptr);
    const auto shot = screenshot(*stack);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, 640u);
    if (const char* dir = std::getenv("VZ_SCREENSHOT_DIR")) {
        const auto file = std::filesystem::path(dir) / "emoji.png";
        stbi_write_png(file.c_str(), static_cast<int>(shot->width), static_cast<int>(shot->height),
                       4, shot->rgba.data(), static_cast<int>(shot->width * 4));
    }
    // Window pixels: each game pixel is 2 x 2, each picture 32 window pixels.
    const auto lit = [&](std::uint32_t left, std::uint32_t right) {
        int count = 0;
        for (std::uint32_t y = 0; y < 40; ++y)
            for (std::uint32_t x = left; x < right; ++x) {
                const auto p = shot->at(x, y);
                count += p[0] + p[1] + p[2] > 60;
            }
        return count;
    };
    for (std::uint32_t picture = 0; picture < 6; ++picture)
        EXPECT_GT(lit(picture * 32, picture * 32 + 32), 100) << "picture " << picture;
    EXPECT_EQ(lit(6 * 32, 640), 0) << "nothing after the six pictures";
    const auto p = shot->at(16, 14);  // inside the heart
    EXPECT_GT(p[0], 180);
    EXPECT_LT(p[1], 90);
}

// A controller reaches the program's input state through the player's own
// graphics stack, with the physical gamepad never switched on: plugged in,
// a button pressed and let go, unplugged. SDL's virtual joystick stands in.
TEST(GraphicsStack, ControllerEventsReachTheInputState) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DriverLeaksIgnored driver_leaks;
    // SDL holds controller buttons back from a window without keyboard
    // focus, and the offscreen window never has it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    auto made = graphics_factory()();
    if (!made) GTEST_SKIP() << "no display: " << made.error();
    GraphicsEngine& stack = **made;
    namespace input = vezezavor::input_state;
    input::reset_for_tests();
    std::vector<proto::GfxEventKind> seen;
    // The window's events are taken until `done` holds, for at most ten
    // seconds, however slowly SDL hands them over.
    const auto pump_until = [&](const std::function<bool()>& done) {
        for (int pass = 0; pass < 2000; ++pass) {
            for (const proto::GfxEvent& event : stack.poll_events()) {
                seen.push_back(event.kind());
                input::process_input_event(event);
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    int passes = 0;
    pump_until([&] { return ++passes == 5; });
    EXPECT_FALSE(input::is_gamepad_connected()) << "no controller yet";
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "virtual pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    EXPECT_TRUE(pump_until([] { return input::is_gamepad_connected(); }));
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
    EXPECT_TRUE(pump_until([] { return input::is_gamepad_button_pressed(1); })) << "B is button 1";
    EXPECT_FALSE(input::is_gamepad_button_pressed(0));
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 0);
    EXPECT_TRUE(pump_until([] { return !input::is_gamepad_button_pressed(1); }));
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    EXPECT_TRUE(pump_until([] { return !input::is_gamepad_connected(); }));
    EXPECT_EQ(seen,
              (std::vector<proto::GfxEventKind>{
                  proto::GfxEventKind::GamepadConnected, proto::GfxEventKind::GamepadButton,
                  proto::GfxEventKind::GamepadButton, proto::GfxEventKind::GamepadDisconnected}));
    input::reset_for_tests();
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
}

}  // namespace zadovidovar
