// The example games, run by the player's local run with the input state
// wired in as the executable wires it, and the real graphics engine drawing
// into a software renderer whose presented frames the test reads. Window
// input is scripted as raw renderer input, so it takes the engine's road to
// the program.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/test_paths.hpp"
#include "vezezavor/iap_client/testing/loopback_server.hpp"
#include "vezezavor/input_state/input_builtins.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/purchase/purchase.hpp"
#include "vezezavor/runtime/player.hpp"
#include "vozorode/engine.hpp"
#include "vozorode/testing/software_renderer.hpp"
#include "vozorode_protocol/palette.hpp"

namespace {

using namespace std::chrono_literals;
using vozorode::testing::Rgba8;
using vozorode::testing::SoftTexture;
using vozorode::testing::SoftwareRenderer;
namespace proto = vozorode_protocol;
namespace raw = vozorode::raw_input;

// Window input given to the renderer once `after` has passed since the
// previous step (the first step counts from the window's creation) and, when
// the step names a command, once the engine has executed one that matches.
struct InputStep {
    std::chrono::milliseconds after;
    std::vector<vozorode::RawInputEvent> events;
    std::function<bool(const proto::GfxCommand&)> awaited{};
    // When set, the step also waits until this holds (asked on the host's
    // thread at each poll).
    std::function<bool()> ready{};
};

// What the test keeps once the run has ended and the engine is gone.
struct Observed {
    std::mutex mutex;
    SoftTexture last_frame;
    std::size_t steps_given = 0;
};

class ScriptedEngine final : public vezezavor::runtime::GraphicsEngine {
  public:
    ScriptedEngine(std::vector<InputStep> steps, std::shared_ptr<Observed> observed)
        : steps_(std::move(steps)), observed_(std::move(observed)) {
        auto renderer = std::make_unique<SoftwareRenderer>();
        renderer_ = renderer.get();
        engine_ = std::make_unique<vozorode::GfxEngine>(std::move(renderer));
    }

    std::vector<proto::GfxEvent> poll_events() override {
        const auto now = std::chrono::steady_clock::now();
        if (window_ && next_ < steps_.size() && (!steps_[next_].awaited || awaited_seen_) &&
            now - last_step_ >= steps_[next_].after &&
            (!steps_[next_].ready || steps_[next_].ready())) {
            renderer_->script_events(steps_[next_].events);
            last_step_ = now;
            awaited_seen_ = false;
            ++next_;
            std::lock_guard lock(observed_->mutex);
            observed_->steps_given = next_;
        } else if (window_ && !gave_up_ && now - last_step_ >= kStallLimit) {
            // A run that makes no progress is closed, so the test fails here
            // and says where instead of hanging until ctest's timeout.
            gave_up_ = true;
            ADD_FAILURE() << "the run made no progress for " << kStallLimit.count()
                          << " s after input step " << next_ << " of " << steps_.size()
                          << (next_ < steps_.size() && steps_[next_].awaited && !awaited_seen_
                                  ? " (the step's command never came)"
                                  : "")
                          << "; closing the window";
            renderer_->script_events({vozorode::raw_input::CloseRequested{}});
        }
        return engine_->poll_events();
    }
    Outcome process_command(proto::GfxCommand command) override {
        const bool window = command.kind() == proto::GfxCommandKind::CreateWindow;
        if (next_ < steps_.size() && steps_[next_].awaited && steps_[next_].awaited(command))
            awaited_seen_ = true;
        auto outcome = engine_->process_command(std::move(command));
        if (window && !window_) {
            window_ = true;
            last_step_ = std::chrono::steady_clock::now();
        }
        return {std::move(outcome.events), std::move(outcome.reply)};
    }
    void render() override { engine_->render(); }
    void present_screen() override {
        engine_->present_screen();
        std::lock_guard lock(observed_->mutex);
        observed_->last_frame = renderer_->frame();
    }
    std::vector<proto::GfxEvent> drain_pending_events() override {
        return engine_->drain_pending_events();
    }
    bool show_exit_confirmation() override { return false; }
    std::optional<Login> show_login_dialog() override { return std::nullopt; }

  private:
    std::vector<InputStep> steps_;
    std::shared_ptr<Observed> observed_;
    SoftwareRenderer* renderer_ = nullptr;
    std::unique_ptr<vozorode::GfxEngine> engine_;
    static constexpr std::chrono::seconds kStallLimit{60};
    bool window_ = false;
    bool gave_up_ = false;
    bool awaited_seen_ = false;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point last_step_{};
};

// Runs an example folder to its end; returns the exit status.
int run_example(const std::string& folder, std::vector<InputStep> steps,
                std::shared_ptr<Observed> observed) {
    vezezavor::runtime::PlayerWiring wiring;
    wiring.graphics_factory =
        [steps = std::move(steps),
         observed]() -> common::Result<std::unique_ptr<vezezavor::runtime::GraphicsEngine>> {
        return std::unique_ptr<vezezavor::runtime::GraphicsEngine>(
            std::make_unique<ScriptedEngine>(steps, observed));
    };
    wiring.input.process_input_event = vezezavor::input_state::process_input_event;
    wiring.input.clear_all = vezezavor::input_state::clear_all;
    wiring.run_options.input_source = vezezavor::input_state::pseudo_input_source();
    wiring.run_options.families.input = vezezavor::builtins::input::register_;
    vezezavor::runtime::GameRunRequest request;
    // A relative folder is one of the examples beside the tests.
    request.game_path = (std::filesystem::path(VZ_TEST_DIR) / folder).string();
    return vezezavor::runtime::run_game(request, std::move(wiring));
}

Rgba8 entry(std::size_t index) {
    const proto::PaletteColor c = proto::default_palette()[index];
    return {c.r, c.g, c.b, c.a};
}

raw::KeyDown key_down(std::string key) {
    return raw::KeyDown{.key = std::move(key)};
}
raw::KeyUp key_up(std::string key) {
    return raw::KeyUp{.key = std::move(key)};
}

// PAUSE counts only presses made after it began, and the program may reach
// it after the first ones, so the key is pressed again until the run ends.
std::vector<InputStep> space_presses() {
    std::vector<InputStep> presses;
    for (int i = 0; i < 20; ++i) {
        presses.push_back({300ms, {key_down("Space")}});
        presses.push_back({200ms, {key_up("Space")}});
    }
    return presses;
}

struct PixelCase {
    const char* what;
    std::int32_t x, y;
    Rgba8 color;
};

void expect_pixels(const SoftTexture& frame, std::initializer_list<PixelCase> cases) {
    for (const PixelCase& c : cases) EXPECT_EQ(frame.pixel(c.x, c.y), c.color) << c.what;
}

TEST(Examples, DrawingPresentsItsShapesAndEndsOnAKey) {
    auto observed = std::make_shared<Observed>();
    const int status = run_example("drawing", space_presses(), observed);
    EXPECT_EQ(status, 0);
    std::lock_guard lock(observed->mutex);
    const SoftTexture& frame = observed->last_frame;
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 200u);
    expect_pixels(frame, {
                             {"filled box", 35, 25, entry(4)},
                             {"box corner", 10, 10, entry(4)},
                             {"outlined box edge", 80, 25, entry(1)},
                             {"outlined box inside", 105, 25, entry(0)},
                             {"circle fill", 200, 100, entry(2)},
                             {"circle outline", 230, 100, entry(14)},
                             {"point", 300, 190, entry(15)},
                             {"line in a changed palette entry", 160, 199, Rgba8{255, 128, 0, 255}},
                             {"background", 5, 100, entry(0)},
                         });
}

// Bright pixels (white glyphs, partly covered edges included) in a band of
// rows of the frame.
int lit_pixels(const SoftTexture& frame, std::int32_t top, std::int32_t bottom) {
    int count = 0;
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(frame.width); ++x) {
            const Rgba8 p = frame.pixel(x, y);
            count += p.r > 100 && p.g > 100 && p.b > 100;
        }
    return count;
}

// The text examples print line by line and, in a window, wait for a key
// under a prompt a person can read. The default font draws 8-pixel text on
// 10-pixel lines.
TEST(Examples, TextExamplesPrintLineByLineAndWaitUnderAPrompt) {
    struct TextCase {
        const char* folder;
        std::uint32_t width;
        std::vector<std::pair<std::int32_t, std::int32_t>> lines;  // rows with text
        std::int32_t empty_from;                                   // nothing from this row
    };
    const TextCase cases[] = {
        // Two lines, an empty one, then "Press any key".
        {"text", 320, {{0, 10}, {10, 20}, {30, 40}}, 44},
        // Three lines on the default screen, an empty one, then the prompt.
        {"hello", 640, {{0, 10}, {10, 20}, {20, 30}, {40, 50}}, 54},
        // Five lines as the sound plays (with SDL's dummy audio driver).
        {"sound", 640, {{0, 10}, {10, 20}, {20, 30}, {30, 40}, {40, 50}, {60, 70}}, 74},
    };
    for (const TextCase& c : cases) {
        auto observed = std::make_shared<Observed>();
        const int status = run_example(c.folder, space_presses(), observed);
        EXPECT_EQ(status, 0) << c.folder;
        std::lock_guard lock(observed->mutex);
        const SoftTexture& frame = observed->last_frame;
        ASSERT_EQ(frame.width, c.width) << c.folder;
        for (const auto& [top, bottom] : c.lines)
            EXPECT_GT(lit_pixels(frame, top, bottom), 40) << c.folder << " line at " << top;
        EXPECT_EQ(lit_pixels(frame, c.lines.back().first - 10, c.lines.back().first), 0)
            << c.folder << ": an empty line before the prompt";
        EXPECT_EQ(lit_pixels(frame, c.empty_from, static_cast<std::int32_t>(frame.height)), 0)
            << c.folder << ": nothing further down";
        EXPECT_GE(observed->steps_given, 1u) << c.folder << " ended before a key was pressed";
    }
}

// Pixels of palette entry `index` in the rectangle [x0, x1) x [y0, y1).
int pixels_of(const SoftTexture& frame, std::size_t index, std::int32_t x0, std::int32_t y0,
              std::int32_t x1, std::int32_t y1) {
    int count = 0;
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x) count += frame.pixel(x, y) == entry(index);
    return count;
}

TEST(Examples, KeysMoveTheDotUntilQ) {
    auto observed = std::make_shared<Observed>();
    // Each arrow is pressed once the dot has been drawn where the last one
    // took it, and let go once the dot has gone far enough, whatever the
    // machine's speed: right from (160, 100), then down, left and up.
    const auto drawn = [](std::function<bool(const proto::PsetCmd&)> where) {
        return [where](const proto::GfxCommand& command) {
            const auto* pset = command.get_if<proto::PsetCmd>();
            return pset && where(*pset);
        };
    };
    const auto x_at_least = [&](std::int32_t x) {
        return drawn([x](const proto::PsetCmd& p) { return p.x >= x; });
    };
    const auto x_at_most = [&](std::int32_t x) {
        return drawn([x](const proto::PsetCmd& p) { return p.x <= x; });
    };
    const auto y_at_least = [&](std::int32_t y) {
        return drawn([y](const proto::PsetCmd& p) { return p.y >= y; });
    };
    const auto y_at_most = [&](std::int32_t y) {
        return drawn([y](const proto::PsetCmd& p) { return p.y <= y; });
    };
    const int status = run_example("keys",
                                   {{300ms, {key_down("Right")}, x_at_least(160)},
                                    {0ms, {key_up("Right"), key_down("Down")}, x_at_least(170)},
                                    {0ms, {key_up("Down"), key_down("Left")}, y_at_least(110)},
                                    {0ms, {key_up("Left"), key_down("Up")}, x_at_most(164)},
                                    {0ms, {key_up("Up")}, y_at_most(104)},
                                    {100ms, {key_down("Q")}}},
                                   observed);
    EXPECT_EQ(status, 0);
    std::lock_guard lock(observed->mutex);
    EXPECT_EQ(observed->steps_given, 6u);
    const SoftTexture& frame = observed->last_frame;
    ASSERT_EQ(frame.width, 320u);
    EXPECT_EQ(frame.pixel(160, 100), entry(14)) << "where the dot starts";
    EXPECT_EQ(frame.pixel(162, 100), entry(14)) << "the first step right";
    EXPECT_EQ(frame.pixel(170, 100), entry(14)) << "further right";
    EXPECT_EQ(frame.pixel(158, 100), entry(0)) << "it never went left of the start";
    // Each leg ends where the program saw the key let go, so each is looked
    // for in the band only it crosses.
    EXPECT_GE(pixels_of(frame, 14, 170, 102, 200, 109), 3) << "down, right of x 170";
    EXPECT_GE(pixels_of(frame, 14, 165, 110, 170, 140), 2) << "left, below y 110";
    EXPECT_GE(pixels_of(frame, 14, 130, 105, 165, 109), 2) << "up, left of x 165";
}

TEST(Examples, TitleCardFadesToBlueAndTurnsItsSquareIntoADiamond) {
    auto observed = std::make_shared<Observed>();
    const int status = run_example("titlecard", space_presses(), observed);
    EXPECT_EQ(status, 0);
    std::lock_guard lock(observed->mutex);
    const SoftTexture& frame = observed->last_frame;
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 200u);
    // The square (140, 120)-(180, 160) turned by 45 degrees about its centre
    // is a diamond whose corners reach about 28 pixels from (160, 140).
    expect_pixels(frame, {
                             {"diamond fill", 160, 140, entry(4)},
                             {"near the top corner", 160, 115, entry(4)},
                             {"near the right corner", 185, 140, entry(4)},
                             {"a corner of the square before turning", 142, 122, entry(1)},
                             {"background after the fade", 5, 190, entry(1)},
                         });
}

TEST(Examples, GamepadButtonsActAsMappedKeys) {
    auto observed = std::make_shared<Observed>();
    // On a 320 x 200 screen A is at (288, 148) and START at (160, 148). A is
    // touched once the dot has been drawn where it starts, after every
    // GAMEPAD statement, and let go once it has reached x 170, whatever the
    // machine's speed.
    const auto reached = [](std::int32_t x) {
        return [x](const proto::GfxCommand& command) {
            const auto* pset = command.get_if<proto::PsetCmd>();
            return pset && pset->x >= x;
        };
    };
    const int status = run_example("gamepad",
                                   {{300ms, {raw::TouchStart{1, 288, 148}}, reached(160)},
                                    {0ms, {raw::TouchEnd{1, 288, 148}}, reached(170)},
                                    {100ms, {raw::MouseDown{0, 160, 148}}}},
                                   observed);
    EXPECT_EQ(status, 0);
    std::lock_guard lock(observed->mutex);
    EXPECT_EQ(observed->steps_given, 3u);
    const SoftTexture& frame = observed->last_frame;
    ASSERT_EQ(frame.width, 320u);
    EXPECT_EQ(frame.pixel(170, 100), entry(14)) << "the dot moved right";
    EXPECT_EQ(frame.pixel(158, 100), entry(0)) << "it never went left";
    EXPECT_EQ(frame.pixel(288 + 8, 148), (Rgba8{0xAA, 0x44, 0x44, 255})) << "the A button";
}

TEST(Examples, SpritesHeroCatchesTheSleepingBat) {
    auto observed = std::make_shared<Observed>();
    // Right is let go once the hero has passed the sleeping bat at x 120;
    // Q comes after the sparks of the catch have faded.
    const auto passed_the_bat = [](const proto::GfxCommand& command) {
        const auto* move = command.get_if<proto::MoveSpriteCmd>();
        return move && move->id == 1 && move->x >= 150;
    };
    const int status = run_example("sprites",
                                   {{500ms, {key_down("Right")}},
                                    {0ms, {key_up("Right")}, passed_the_bat},
                                    {1500ms, {key_down("Q")}}},
                                   observed);
    EXPECT_EQ(status, 0);
    std::lock_guard lock(observed->mutex);
    EXPECT_EQ(observed->steps_given, 3u);
    const SoftTexture& frame = observed->last_frame;
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 200u);
    const Rgba8 grass{0x2f, 0x7d, 0x32, 255};
    const Rgba8 wall{0x78, 0x71, 0x6c, 255};
    const Rgba8 hero{0xff, 0xd5, 0x4f, 255};
    expect_pixels(frame, {
                             {"one catch marked", 7, 7, entry(15)},
                             {"no second mark", 17, 7, wall},
                             {"the hero left its start", 48, 104, grass},
                             {"the caught bat is gone", 128, 104, grass},
                             {"the map's border wall", 2, 100, wall},
                         });
    // Where Right was let go depends on how far the program ran ahead of
    // the engine, so the hero is looked for along its row past the bat.
    bool hero_seen = false;
    for (std::int32_t x = 136; x < 320 && !hero_seen; ++x) hero_seen = frame.pixel(x, 104) == hero;
    EXPECT_TRUE(hero_seen) << "the hero past the caught bat";
}

// The store example against the loopback purchase server: its products are
// listed, B buys the gem through the checkout page, and the gem counts as
// bought once the server has confirmed it.
TEST(Examples, StoreBuysTheGemFromItsPurchaseServer) {
    namespace fs = std::filesystem;
    namespace store = vezezavor::purchase;
    std::string error;
    auto server = vezezavor::iap_client::testing::LoopbackServer::start({}, error);
    ASSERT_TRUE(server) << error;
    vezezavor::iap_client::testing::FakeOpener opener;

    // The example as it is, with iap.json naming the server's port.
    std::string pattern = (fs::temp_directory_path() / "vz-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path game = pattern;
    fs::copy(fs::path(VZ_TEST_DIR) / "store", game, fs::copy_options::recursive);
    std::stringstream config;
    config << std::ifstream(game / "iap.json").rdbuf();
    std::string text = config.str();
    const std::string example_endpoint = "ws://127.0.0.1:8765/iap";
    text.replace(text.find(example_endpoint), example_endpoint.size(), server->endpoint());
    std::ofstream(game / "iap.json") << text;

    const auto printed = [](std::string_view wanted) {
        return [wanted](const proto::GfxCommand& command) {
            const auto* print = command.get_if<proto::PrintCmd>();
            return print && print->text.find(wanted) != std::string::npos;
        };
    };
    auto observed = std::make_shared<Observed>();
    const int status =
        run_example(game.string(),
                    {{0ms, {}, printed("  Gem  $0.99")},
                     {0ms, {key_down("B")}},
                     // Held until the program has seen it, however
                     // slowly its loop comes round.
                     {100ms, {key_up("B")}, {}, [&server] { return !server->received().empty(); }},
                     {0ms, {}, printed("Bought: gem")},
                     {100ms, {key_down("Q")}}},
                    observed);
    EXPECT_EQ(status, 0);
    {
        std::lock_guard lock(observed->mutex);
        EXPECT_EQ(observed->steps_given, 5u);
    }
    EXPECT_EQ(server->received(), std::vector<std::string>{"purchase gem"});
    EXPECT_EQ(opener.wait_for_calls(1, 10s),
              (std::vector<std::vector<std::string>>{{"https://shop.example/checkout?item=gem"}}));
    ASSERT_EQ(store::purchase_item_count(), 2u);
    EXPECT_TRUE(store::get_purchase_item(0)->purchased);
    EXPECT_FALSE(store::get_purchase_item(1)->purchased);
    std::error_code ignored;
    fs::remove_all(game, ignored);
}

}  // namespace
