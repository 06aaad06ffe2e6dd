// The remote-terminal run in the player's own window: the scripted game
// server draws through the real graphics stack, the window's key presses
// reach the server, and closing the window ends the run at once even while
// the server floods the terminal. The presented frame is read back from the
// renderer; with VZ_SCREENSHOT_DIR set it is also written there as a PNG.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "bundle_writer.hpp"
#include "common/testing/test_paths.hpp"
#include "graphics_stack.hpp"
#include "vezezavor/image_codec/png_encoder.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/remote_client/testing/script_server.hpp"
#include "vezezavor/runtime/player.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace std::chrono_literals;
namespace proto = vozorode_protocol;
namespace fs = std::filesystem;
using vezezavor::image_codec::RgbaImage;
using vezezavor::remote_client::testing::ScriptServer;
using vezezavor::runtime::GraphicsEngine;
using Clock = std::chrono::steady_clock;

using Rgb = std::array<std::uint8_t, 3>;

// Shared between the test thread and the player's graphics engine, which reaches it through the
// factory lambda and WatchedStack; every field is read or written under `mutex`. A default time
// point means that moment never happened.
struct Observed {
    std::mutex mutex;
    bool window = false;
    std::string factory_error;
    std::vector<proto::CreateWindowCmd> windows;
    int sprite_commands = 0;
    RgbaImage shot;
    Clock::time_point close_sent{};
    Clock::time_point loop_left{};
};

// What the test does to the window: capture the frame once the awaited
// command has been drawn, then press "A"; or close the window once the
// server's flood is under way.
struct Plan {
    // Checked against each command the engine processes; the first match starts the count of
    // presents that leads to the capture.
    std::function<bool(const proto::GfxCommand&)> awaited;
    bool close_during_flood = false;
};

// Wraps the engine the real factory made and forwards each call to it, while counting commands,
// reading back the screen and adding key and close events to what the window reports. The player
// owns it, so the destructor marks when the run let go of its engine.
class WatchedStack final : public GraphicsEngine {
  public:
    WatchedStack(std::unique_ptr<GraphicsEngine> inner, Plan plan,
                 std::shared_ptr<Observed> observed)
        : inner_(std::move(inner)), plan_(std::move(plan)), observed_(std::move(observed)) {
        // Null when the inner engine is not a GraphicsStack; then present_screen never captures
        // and `shot` stays empty.
        stack_ = dynamic_cast<zadovidovar::GraphicsStack*>(inner_.get());
    }
    // The flood test measures from `close_sent` to this moment to see how long the loop took to
    // leave after the close.
    ~WatchedStack() override {
        std::lock_guard lock(observed_->mutex);
        observed_->loop_left = Clock::now();
    }

    // Injected events go after the real ones. The key press waits until a frame has been captured,
    // so the server only gets "A" after the drawing is on record, and `pressed_` keeps it to a
    // single press. The close is added once, after 2000 MoveSprite commands, so it arrives while
    // the flood is still running.
    std::vector<proto::GfxEvent> poll_events() override {
        std::vector<proto::GfxEvent> events = inner_->poll_events();
        std::lock_guard lock(observed_->mutex);
        if (captured_ && !pressed_) {
            events.emplace_back(proto::gfx_event::KeyDown{.key = "A"});
            events.emplace_back(proto::gfx_event::KeyUp{.key = "A"});
            pressed_ = true;
        }
        if (plan_.close_during_flood && observed_->sprite_commands >= 2000 && !closed_) {
            events.emplace_back(proto::gfx_event::WindowClosed{});
            observed_->close_sent = Clock::now();
            closed_ = true;
        }
        return events;
    }
    // The counters are updated before the command is forwarded, so a command is counted even if
    // the inner engine fails on it.
    Outcome process_command(proto::GfxCommand command) override {
        {
            std::lock_guard lock(observed_->mutex);
            if (const auto* window = command.get_if<proto::CreateWindowCmd>())
                observed_->windows.push_back(*window);
            if (command.get_if<proto::MoveSpriteCmd>()) ++observed_->sprite_commands;
        }
        // `plan_` and `awaited_seen_` belong to this object alone, so this check needs no lock.
        if (plan_.awaited && !awaited_seen_ && plan_.awaited(command)) awaited_seen_ = true;
        return inner_->process_command(std::move(command));
    }
    void render() override { inner_->render(); }
    // The counter only moves once the awaited command has been seen, and the screen is read on the
    // fourth present after that. If the read or the size fails, `captured_` stays false and every
    // later present tries again.
    void present_screen() override {
        inner_->present_screen();
        if (captured_ || !awaited_seen_ || stack_ == nullptr) return;
        if (++presents_after_awaited_ < 4) return;
        vozorode::Renderer& renderer = stack_->engine().renderer();
        auto pixels = renderer.read_screen_pixels();
        auto size = renderer.output_size();
        if (!pixels || !size) return;
        std::lock_guard lock(observed_->mutex);
        observed_->shot = RgbaImage{size->width, size->height, std::move(*pixels)};
        captured_ = true;
    }
    std::vector<proto::GfxEvent> drain_pending_events() override {
        return inner_->drain_pending_events();
    }
    // Every exit is confirmed and every login dialog is answered with none, so no dialog can block
    // the run.
    bool show_exit_confirmation() override { return true; }
    std::optional<Login> show_login_dialog() override { return std::nullopt; }

  private:
    std::unique_ptr<GraphicsEngine> inner_;
    zadovidovar::GraphicsStack* stack_ = nullptr;
    Plan plan_;
    std::shared_ptr<Observed> observed_;
    bool awaited_seen_ = false;
    int presents_after_awaited_ = 0;
    bool captured_ = false;
    bool pressed_ = false;
    bool closed_ = false;
};

// Under AddressSanitizer, LeakSanitizer is off while this object lives, so allocations made by the
// video and audio drivers in that span are not reported. In other builds the object does nothing.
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

// Gives the player a factory that calls the real one and records the result in `observed`: an
// error string, or `window` set and the engine wrapped in a WatchedStack with its own copy of the
// plan. The value returned is player_main's exit status.
int run_remote(std::vector<std::string> args, Plan plan, std::shared_ptr<Observed> observed) {
    vezezavor::runtime::PlayerWiring wiring;
    wiring.graphics_factory =
        [plan = std::move(plan), observed,
         real =
             zadovidovar::graphics_factory()]() -> common::Result<std::unique_ptr<GraphicsEngine>> {
        auto made = real();
        std::lock_guard lock(observed->mutex);
        if (!made) {
            observed->factory_error = made.error();
            return common::unexpected(made.error());
        }
        observed->window = true;
        return std::unique_ptr<GraphicsEngine>(
            std::make_unique<WatchedStack>(std::move(*made), plan, observed));
    };
    wiring.input.process_input_event = vezezavor::input_state::process_input_event;
    wiring.input.clear_all = vezezavor::input_state::clear_all;
    return vezezavor::runtime::player_main(args, std::move(wiring));
}

// If the server fails to start, the EXPECT records the error and null is returned, which the
// callers then ASSERT on.
std::unique_ptr<ScriptServer> serve(const std::string& script) {
    std::string error;
    auto server = ScriptServer::start(script, {}, error);
    EXPECT_TRUE(server) << error;
    return server;
}

// Returns a side-by-side opaque square of one colour, encoded as PNG bytes in a string. For
// example, side 8 gives 64 pixels, which is 256 RGBA bytes before encoding.
std::string png_text(std::uint32_t side, Rgb colour) {
    RgbaImage image{side, side, {}};
    for (std::uint32_t i = 0; i < side * side; ++i)
        image.pixels.insert(image.pixels.end(), {colour[0], colour[1], colour[2], 255});
    auto png = vezezavor::image_codec::encode_png(image);
    return std::string(png->begin(), png->end());
}

// mkdtemp fills in the XXXXXX of the pattern in place. The destructor removes the folder with all
// its contents and ignores any error.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vz-remote-gl-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Does nothing unless VZ_SCREENSHOT_DIR is set. It sets every alpha byte (index 3, 7, 11, ...) to
// 255 so the written PNG is opaque whatever alpha the readback held.
void save_screenshot(const RgbaImage& shot, const std::string& name) {
    const char* dir = std::getenv("VZ_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    RgbaImage opaque = shot;
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    auto png = vezezavor::image_codec::encode_png(opaque);
    ASSERT_TRUE(png) << png.error();
    std::ofstream(fs::path(dir) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
}

// Pixels are RGBA, row by row. For example, (300, 10) in a 320-wide shot starts at (10·320+300)·4
// = 14000. There is no bounds check.
Rgb pixel(const RgbaImage& shot, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * shot.width + x) * 4;
    return {shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]};
}

TEST(RemoteRunInTheWindow, TheServersDrawingIsOnScreenAndKeysReachTheServer) {
    // An overwrite flag of 0 keeps any driver already named in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    DriverLeaksIgnored driver_leaks;
    // The sprite's picture is in the bundle only: the server sends its
    // name without the bytes.
    TempFolder folder;
    vezezavor::rorozaduv::bundle_test::BundleWriter writer;
    // The bundle holds a one-line program and an 8x8 red PNG that the server only names.
    writer.add("main.bas", "PRINT 1\n").add("gfx/dot.png", png_text(8, {255, 0, 0}));
    const auto bytes = writer.build().bytes;
    const fs::path bundle = folder.path() / "game.rorozaduv";
    std::ofstream(bundle, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::string secret;
    // Each byte becomes two lowercase hex digits, high nibble first; for example, 0x3a becomes
    // "3a".
    for (const auto b : vezezavor::rorozaduv::bundle_test::kTestSecret) {
        static constexpr char digits[] = "0123456789abcdef";
        secret += digits[b >> 4];
        secret += digits[b & 0xF];
    }
    setenv("VEZEZAVOR_BUNDLE_SECRET", secret.c_str(), 1);

    // The server waits for the client's first text, creates a 160x120 window, draws one frame and
    // then changes the title. It waits for a key-up of "A", reports a full room and sleeps.
    auto server = serve(R"([
        {"wait": {"kind": "text"}},
        {"gfx": {"createWindow": {"width": 160, "height": 120, "title": "remote"}}, "id": 1, "flags": 2},
        {"gfx": {"loadTexture": {"name": "gfx/dot.png"}}, "id": 2, "flags": 2},
        {"gfx": {"beginFrame": {}}},
        {"gfx": {"cls": {"color": 1}}},
        {"gfx": {"line": {"x1": 10, "y1": 10, "x2": 49, "y2": 39, "color": 14, "isBox": true, "fill": 14}}},
        {"gfx": {"setSprite": {"id": 1, "x": 100, "y": 60, "texture": "gfx/dot.png", "visible": true,
                               "scale": {"x": 2, "y": 2}}}},
        {"gfx": {"endFrame": {}}},
        {"gfx": {"setWindowTitle": {"title": "drawn"}}},
        {"wait": {"kind": "binary", "channel": 1, "event": {"keyUp": {"key": "A"}}}},
        {"text": "{\"type\":\"net_room_full\"}"},
        {"sleep": 5}
    ])");
    ASSERT_TRUE(server);
    auto observed = std::make_shared<Observed>();
    Plan plan;
    // The title change comes after endFrame, so the presents counted from it show the finished
    // frame.
    plan.awaited = [](const proto::GfxCommand& c) { return c.get_if<proto::SetWindowTitleCmd>(); };
    ::testing::internal::CaptureStderr();
    const int status = run_remote(
        {"--remote", server->url(), bundle.string(), "--window-size", "320x240"}, plan, observed);
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("VEZEZAVOR_BUNDLE_SECRET");
    std::lock_guard lock(observed->mutex);
    // Without a display the factory fails and the test is skipped rather than failed.
    if (!observed->window) GTEST_SKIP() << "no window: " << observed->factory_error;
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("[remote] Server room is full\n"), std::string::npos) << err;

    // The window shows the game's 160x120 screen at the command line's size.
    ASSERT_EQ(observed->windows.size(), 1u);
    // 320 / 160 = 2 and 240 / 120 = 2.
    EXPECT_EQ(observed->windows[0].scale_x, 2.0f);
    EXPECT_EQ(observed->windows[0].scale_y, 2.0f);
    EXPECT_FALSE(observed->windows[0].fullscreen);

    const RgbaImage& shot = observed->shot;
    ASSERT_EQ(shot.width, 320u);
    ASSERT_EQ(shot.height, 240u);
    save_screenshot(shot, "remote.png");
    // Game pixels are 2x2: blue background, the yellow box, the red sprite
    // of 16x16 game pixels from (100, 60).
    const Rgb background = pixel(shot, 2 * 150, 2 * 5);
    const Rgb box = pixel(shot, 2 * 30, 2 * 25);
    const Rgb sprite = pixel(shot, 2 * 108, 2 * 68);
    // Colours are compared by margins between channels rather than exact palette values.
    EXPECT_GT(background[2], background[0] + 60) << "blue";
    EXPECT_GT(box[0], box[2] + 60) << "yellow";
    EXPECT_GT(box[1], box[2] + 60) << "yellow";
    EXPECT_GT(sprite[0], 200) << "red";
    EXPECT_LT(sprite[1], 60) << "red";
    EXPECT_EQ(pixel(shot, 2 * 120, 2 * 90), background) << "beyond the sprite";

    // Waits up to 10 s for the server to log the close, so the whole session is in the log before
    // it is searched.
    const auto log = server->wait_for(
        [](const auto& lines) {
            return vezezavor::remote_client::testing::log_has(lines, "closed");
        },
        10s);
    // The injected key reached the server, and so did the client's report that it loaded the
    // texture from the bundle.
    EXPECT_TRUE(vezezavor::remote_client::testing::log_has(log, R"("keyDown": {"key": "A")"));
    EXPECT_TRUE(vezezavor::remote_client::testing::log_has(log, R"("resourceLoaded")"));
}

TEST(RemoteRunInTheWindow, ClosingTheWindowEndsTheRunWhileTheServerFloods) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    DriverLeaksIgnored driver_leaks;
    TempFolder folder;
    // The game folder is empty. The server floods 200000 MoveSprite commands right after the
    // window, and the close is injected at 2000.
    auto server = serve(R"([
        {"wait": {"kind": "text"}},
        {"gfx": {"createWindow": {"width": 160, "height": 120, "title": "flood"}}},
        {"flood": {"moveSprite": {"id": 1, "x": 5, "y": 5}}, "count": 200000}
    ])");
    ASSERT_TRUE(server);
    auto observed = std::make_shared<Observed>();
    Plan plan;
    plan.close_during_flood = true;
    ::testing::internal::CaptureStderr();
    const int status =
        run_remote({"--remote", server->url(), folder.path().string()}, plan, observed);
    // Taken straight after the run returns, before any other work.
    const auto ended = Clock::now();
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::lock_guard lock(observed->mutex);
    if (!observed->window) GTEST_SKIP() << "no window: " << observed->factory_error;
    EXPECT_EQ(status, 0) << err;
    // A zero time point would mean the close was never injected.
    ASSERT_NE(observed->close_sent, Clock::time_point{});
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(ended - observed->close_sent);
    // Both latencies are printed and neither is bounded; the check that follows only requires that
    // the flood was not drained.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(observed->loop_left -
                                                                            observed->close_sent);
    std::printf("closing under a flood: the loop left after %lld ms, the run ended after %lld ms\n",
                static_cast<long long>(left.count()), static_cast<long long>(took.count()));
    // The run does not drain the server first.
    EXPECT_LT(observed->sprite_commands, 200000);
}

}  // namespace
