// The example games in the player's own window: the player's local run with
// the graphics stack the executable makes (SDL window, OpenGL renderer,
// engine), under whichever video driver the environment names (offscreen
// when none). The presented frame is read back from the renderer and
// checked by a few pixels; with VZ_SCREENSHOT_DIR set it is also written
// there as a PNG.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/test_paths.hpp"
#include "graphics_stack.hpp"
#include "vezezavor/image_codec/png_encoder.hpp"
#include "vezezavor/input_state/input_builtins.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/runtime/player.hpp"

namespace {

using namespace std::chrono_literals;
namespace proto = vozorode_protocol;
using vezezavor::image_codec::RgbaImage;
using vezezavor::runtime::GraphicsEngine;

using Rgb = std::array<std::uint8_t, 3>;

// What the test keeps once the run has ended and the window is gone.
struct Observed {
    std::mutex mutex;
    bool window = false;
    std::string factory_error;
    RgbaImage shot;
};

// The player's graphics stack, watched: once the program has executed the
// awaited command and a few more frames were presented, the next presented
// frame is captured, and then the space bar is pressed and let go until the
// program ends.
class WatchedStack final : public GraphicsEngine {
  public:
    WatchedStack(std::unique_ptr<GraphicsEngine> inner,
                 std::function<bool(const proto::GfxCommand&)> awaited,
                 std::shared_ptr<Observed> observed)
        : inner_(std::move(inner)), awaited_(std::move(awaited)), observed_(std::move(observed)) {
        stack_ = dynamic_cast<zadovidovar::GraphicsStack*>(inner_.get());
    }

    std::vector<proto::GfxEvent> poll_events() override {
        std::vector<proto::GfxEvent> events = inner_->poll_events();
        const auto now = std::chrono::steady_clock::now();
        if (captured_ && now - last_key_ >= 200ms) {
            if (key_held_)
                events.emplace_back(proto::gfx_event::KeyUp{.key = "Space"});
            else
                events.emplace_back(proto::gfx_event::KeyDown{.key = "Space"});
            key_held_ = !key_held_;
            last_key_ = now;
        }
        return events;
    }
    Outcome process_command(proto::GfxCommand command) override {
        if (!awaited_seen_ && awaited_(command)) awaited_seen_ = true;
        return inner_->process_command(std::move(command));
    }
    void render() override { inner_->render(); }
    void present_screen() override {
        inner_->present_screen();
        if (captured_ || !awaited_seen_ || stack_ == nullptr) return;
        // The frames already queued behind the awaited command are drawn
        // first, so the captured one shows its effect.
        if (++presents_after_awaited_ < 4) return;
        vozorode::Renderer& renderer = stack_->engine().renderer();
        auto pixels = renderer.read_screen_pixels();
        if (!pixels) return;
        auto size = renderer.output_size();
        if (!size) return;
        std::lock_guard lock(observed_->mutex);
        observed_->shot = RgbaImage{size->width, size->height, std::move(*pixels)};
        captured_ = true;
        last_key_ = std::chrono::steady_clock::now();
    }
    std::vector<proto::GfxEvent> drain_pending_events() override {
        return inner_->drain_pending_events();
    }
    bool show_exit_confirmation() override { return false; }
    std::optional<Login> show_login_dialog() override { return std::nullopt; }

  private:
    std::unique_ptr<GraphicsEngine> inner_;
    zadovidovar::GraphicsStack* stack_ = nullptr;
    std::function<bool(const proto::GfxCommand&)> awaited_;
    std::shared_ptr<Observed> observed_;
    bool awaited_seen_ = false;
    int presents_after_awaited_ = 0;
    bool captured_ = false;
    bool key_held_ = false;
    std::chrono::steady_clock::time_point last_key_{};
};

int run_example(const std::string& folder, std::function<bool(const proto::GfxCommand&)> awaited,
                std::shared_ptr<Observed> observed) {
    vezezavor::runtime::PlayerWiring wiring;
    wiring.graphics_factory =
        [awaited = std::move(awaited), observed,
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
            std::make_unique<WatchedStack>(std::move(*made), awaited, observed));
    };
    wiring.input.process_input_event = vezezavor::input_state::process_input_event;
    wiring.input.clear_all = vezezavor::input_state::clear_all;
    wiring.run_options.input_source = vezezavor::input_state::pseudo_input_source();
    wiring.run_options.families.input = vezezavor::builtins::input::register_;
    vezezavor::runtime::GameRunRequest request;
    request.game_path = std::string(VZ_TEST_DIR) + "/" + folder;
    return vezezavor::runtime::run_game(request, std::move(wiring));
}

// The pixel at game coordinates (x, y) of a screen `game_width` wide.
Rgb at(const RgbaImage& shot, std::uint32_t game_width, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t scale = shot.width / game_width;
    const std::size_t i = (std::size_t{y * scale} * shot.width + x * scale) * 4;
    return {shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]};
}

void save_screenshot(const RgbaImage& shot, const std::string& name) {
    const char* dir = std::getenv("VZ_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    RgbaImage opaque = shot;
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    auto png = vezezavor::image_codec::encode_png(opaque);
    ASSERT_TRUE(png) << png.error();
    std::ofstream(std::filesystem::path(dir) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
}

TEST(ExamplesInTheWindow, TheTileMapScrollsUnderTheHero) {
    // Tests run without a display unless one is chosen (xvfb-run sets one).
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto observed = std::make_shared<Observed>();
    const auto scrolled_to_40 = [](const proto::GfxCommand& command) {
        const auto* scroll = command.get_if<proto::SetScrollCmd>();
        return scroll && scroll->x == 40;
    };
    const int status = run_example("tilemap", scrolled_to_40, observed);
    std::lock_guard lock(observed->mutex);
    if (!observed->window) GTEST_SKIP() << "no window: " << observed->factory_error;
    EXPECT_EQ(status, 0);
    const RgbaImage& shot = observed->shot;
    ASSERT_GE(shot.width, 320u);
    ASSERT_EQ(shot.width * 200, shot.height * 320) << shot.width << "x" << shot.height;
    save_screenshot(shot, "tilemap.png");

    // The map's columns alternate in bands of five tiles, grass then water,
    // and it has scrolled 40 pixels: screen x 50 is map x 90, in the first
    // water band, where it would be grass unscrolled.
    const auto green = [](Rgb c) { return c[1] > c[0] + 40 && c[1] > c[2] + 40; };
    const auto blue = [](Rgb c) { return c[2] > c[0] + 80 && c[2] > c[1] + 40; };
    const auto yellow = [](Rgb c) { return c[0] > 200 && c[1] > 150 && c[2] < 100; };
    EXPECT_TRUE(green(at(shot, 320, 2, 150)));
    EXPECT_TRUE(blue(at(shot, 320, 50, 150)));
    EXPECT_TRUE(green(at(shot, 320, 130, 20)));
    EXPECT_TRUE(yellow(at(shot, 320, 160, 100))) << "the hero in the middle";
}

// Text through the player's window: the title card's texts, in the default
// font and in a proportional one drawn from the glyph atlas, are on the
// screen once the program has drawn its square after them.
TEST(ExamplesInTheWindow, TheTitleCardShowsItsTexts) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto observed = std::make_shared<Observed>();
    const auto polygon = [](const proto::GfxCommand& command) {
        return command.get_if<proto::PolygonCmd>() != nullptr;
    };
    const int status = run_example("titlecard", polygon, observed);
    std::lock_guard lock(observed->mutex);
    if (!observed->window) GTEST_SKIP() << "no window: " << observed->factory_error;
    EXPECT_EQ(status, 0);
    const RgbaImage& shot = observed->shot;
    ASSERT_EQ(shot.width * 200, shot.height * 320) << shot.width << "x" << shot.height;
    save_screenshot(shot, "titlecard.png");

    // White letters on the blue the fade ended in: "HIGH SCORE 12000" on
    // the second text row of 8 by 10 cells (LOCATE counts from 1), the
    // second line in Liberation Sans at 20 on the third row of 25 pixels.
    const auto white_in = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                              std::uint32_t y1) {
        int count = 0;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x)
                count += at(shot, 320, x, y) == Rgb{255, 255, 255};
        return count;
    };
    EXPECT_GT(white_in(16, 10, 150, 20), 40) << "HIGH SCORE";
    EXPECT_GT(white_in(0, 50, 320, 75), 100) << "Press any key to play again";
    EXPECT_EQ(at(shot, 320, 300, 10), (Rgb{0, 0, 170})) << "the blue of the fade";
}

// Without a sound device the sound example still runs in its window to its
// end: its text is shown, line by line, and a key ends it.
TEST(ExamplesInTheWindow, TheSoundExampleRunsSilentWithoutASoundDevice) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::string audio_driver =
        std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    auto observed = std::make_shared<Observed>();
    const auto prompt = [](const proto::GfxCommand& command) {
        const auto* print = command.get_if<proto::PrintCmd>();
        return print && print->text == "Press any key";
    };
    const int status = run_example("sound", prompt, observed);
    if (audio_driver.empty())
        unsetenv("SDL_AUDIODRIVER");
    else
        setenv("SDL_AUDIODRIVER", audio_driver.c_str(), 1);
    std::lock_guard lock(observed->mutex);
    if (!observed->window) GTEST_SKIP() << "no window: " << observed->factory_error;
    EXPECT_EQ(status, 0);
    const RgbaImage& shot = observed->shot;
    ASSERT_EQ(shot.width * 480, shot.height * 640) << shot.width << "x" << shot.height;
    save_screenshot(shot, "sound-without-device.png");

    // Four lines of 10 pixels, an empty one, then the prompt, in white on
    // black; nothing below.
    const auto lit = [&](std::uint32_t y0, std::uint32_t y1) {
        int count = 0;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = 0; x < 640; ++x) {
                const Rgb c = at(shot, 640, x, y);
                count += c[0] > 100 && c[1] > 100 && c[2] > 100;
            }
        return count;
    };
    for (const std::uint32_t line : {0u, 10u, 20u, 30u, 50u})
        EXPECT_GT(lit(line, line + 10), 40) << "line at " << line;
    EXPECT_EQ(lit(40, 50), 0) << "the empty line";
    EXPECT_EQ(lit(64, 480), 0) << "nothing further down";
}

}  // namespace
