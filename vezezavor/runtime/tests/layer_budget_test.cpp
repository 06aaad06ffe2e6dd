// The texture budget as the player's runs meet it: a game server's
// CreateLayer messages in the remote run and a program's layer and image
// statements in the local run, on the real graphics engine drawing into a
// software renderer whose budget the test chooses.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "process_runner.hpp"
#include "vezezavor/image_codec/png_encoder.hpp"
#include "vezezavor/image_codec/testing/aseprite_writer.hpp"
#include "vezezavor/remote_client/testing/script_server.hpp"
#include "vezezavor/runtime/player.hpp"
#include "vozorode/engine.hpp"
#include "vozorode/testing/software_renderer.hpp"
#include "vozorode_protocol/palette.hpp"

namespace vezezavor::runtime::testing {
namespace {

namespace proto = vozorode_protocol;
using namespace std::chrono_literals;
using remote_client::testing::ScriptServer;

constexpr std::uint32_t kSide = 64;
constexpr std::uint64_t kLayerBytes = std::uint64_t{kSide} * kSide * 4;
// Room, from the first CreateLayer or CreateTexture on, for four layers or
// images of 64 x 64 (the screen's own layer is not the program's to spend).
constexpr std::uint64_t kRoomForFour = 4 * kLayerBytes;
// And for the two images of 32 x 32 that let passes go by (kPassesGoBy).
constexpr std::uint64_t kRoomForFourAndPasses = kRoomForFour + 2 * 32 * 32 * 4;

// The layers with a texture after the last CreateLayer, and their sizes;
// the screen as composed once the last box was drawn. (The end of a run
// resets the graphics.)
struct Seen {
    std::mutex mutex;
    std::map<int, vozorode::PixelSize> targets;
    vozorode::testing::SoftTexture screen;
};

class SoftEngine final : public GraphicsEngine {
  public:
    SoftEngine(std::optional<std::uint64_t> room, std::shared_ptr<Seen> seen)
        : room_(room), seen_(std::move(seen)) {
        auto renderer = std::make_unique<vozorode::testing::SoftwareRenderer>();
        renderer_ = renderer.get();
        engine_ = std::make_unique<vozorode::GfxEngine>(std::move(renderer));
    }
    std::vector<proto::GfxEvent> poll_events() override { return engine_->poll_events(); }
    Outcome process_command(proto::GfxCommand command) override {
        const auto kind = command.kind();
        if (room_ && (kind == proto::GfxCommandKind::CreateLayer ||
                      kind == proto::GfxCommandKind::CreateTexture)) {
            // What earlier windows left for the renderer to release goes
            // first, so that the room is exactly the test's.
            engine_->render();
            engine_->present_screen();
            vozorode::TextureBudget& budget = engine_->texture_budget();
            budget.set_budget(budget.used() + *room_);
            room_.reset();
        }
        if (const auto* line = command.get_if<proto::LineCmd>(); line && line->is_box)
            box_drawn_ = true;
        // A drawing statement's frame ends after it: the box is shown then.
        const bool box_shown = box_drawn_ && kind == proto::GfxCommandKind::EndFrame;
        auto outcome = engine_->process_command(std::move(command));
        if (kind == proto::GfxCommandKind::CreateLayer) {
            std::lock_guard lock(seen_->mutex);
            seen_->targets.clear();
            for (const auto& [id, handle] : engine_->layer_manager().targets)
                seen_->targets[id] = *engine_->renderer().texture_size(handle);
        }
        if (box_shown) {
            box_drawn_ = false;
            engine_->render();
            engine_->present_screen();
            std::lock_guard lock(seen_->mutex);
            seen_->screen = renderer_->frame();
        }
        return {std::move(outcome.events), std::move(outcome.reply)};
    }
    void render() override { engine_->render(); }
    void present_screen() override { engine_->present_screen(); }
    std::vector<proto::GfxEvent> drain_pending_events() override {
        return engine_->drain_pending_events();
    }
    bool show_exit_confirmation() override { return false; }
    std::optional<Login> show_login_dialog() override { return std::nullopt; }

  private:
    std::optional<std::uint64_t> room_;
    std::shared_ptr<Seen> seen_;
    vozorode::testing::SoftwareRenderer* renderer_ = nullptr;
    std::unique_ptr<vozorode::GfxEngine> engine_;
    bool box_drawn_ = false;
};

PlayerWiring soft_wiring(std::optional<std::uint64_t> room, std::shared_ptr<Seen> seen) {
    PlayerWiring wiring;
    wiring.graphics_factory = [room, seen]() -> common::Result<std::unique_ptr<GraphicsEngine>> {
        return std::unique_ptr<GraphicsEngine>(std::make_unique<SoftEngine>(room, seen));
    };
    return wiring;
}

std::map<int, vozorode::PixelSize> targets(Seen& seen) {
    std::lock_guard lock(seen.mutex);
    return seen.targets;
}

struct LayerCase {
    std::uint32_t width, height;
    // The start of the error's message; empty when the layer is made.
    std::string refused;
};

// The terminal runs the server's CreateLayer messages, each expecting an
// answer, and the server closes once it has the last one. The answers by
// request id, and the layers with a texture at the end.
std::pair<std::map<int, std::string>, std::map<int, vozorode::PixelSize>> remote_layers(
    const std::vector<LayerCase>& cases, std::optional<std::uint64_t> room) {
    nlohmann::json script = nlohmann::json::array(
        {{{"wait", {{"kind", "text"}}}},
         {{"gfx", {{"createWindow", {{"width", 64}, {"height", 48}}}}}, {"id", 1}, {"flags", 2}}});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        script.push_back(
            {{"gfx",
              {{"createLayer",
                {{"id", i + 1}, {"width", cases[i].width}, {"height", cases[i].height}}}}},
             {"id", 100 + i},
             {"flags", 2}});
    }
    script.push_back({{"wait", {{"kind", "binary"}, {"id", 100 + cases.size() - 1}}}});
    script.push_back({{"close", true}});
    std::string error;
    auto server = ScriptServer::start(script.dump(), {}, error);
    EXPECT_TRUE(server) << error;
    if (!server) return {};
    ScratchDir folder;
    auto seen = std::make_shared<Seen>();
    RemoteRunRequest request{server->url(), std::nullopt, std::nullopt, folder.path().string(), {}};
    EXPECT_EQ(run_remote(request, soft_wiring(room, seen)), 0);

    std::map<int, std::string> answers;
    const auto log = server->wait_for(
        [](const auto& lines) { return remote_client::testing::log_has(lines, "closed"); }, 20s);
    for (const std::string& line : log) {
        const auto entry = nlohmann::json::parse(line);
        if (entry.value("kind", "") != "binary" || entry.value("flags", 0) != 1) continue;
        const auto& event = entry["event"];
        answers[entry["id"]] = event.contains("error") ? event["error"].value("message", "") : "";
    }
    return {answers, targets(*seen)};
}

void expect_layers(
    const std::vector<LayerCase>& cases,
    const std::pair<std::map<int, std::string>, std::map<int, vozorode::PixelSize>>& outcome) {
    const auto& [answers, made] = outcome;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const LayerCase& c = cases[i];
        const std::string what = "layer " + std::to_string(i + 1) + " of " +
                                 std::to_string(c.width) + "x" + std::to_string(c.height);
        const auto answer = answers.find(static_cast<int>(100 + i));
        ASSERT_NE(answer, answers.end()) << what;
        const auto target = made.find(static_cast<int>(i + 1));
        if (c.refused.empty()) {
            // A made layer has no answer of its own.
            EXPECT_EQ(answer->second, "No response from graphics engine") << what;
            ASSERT_NE(target, made.end()) << what;
            EXPECT_EQ(target->second, (vozorode::PixelSize{c.width, c.height})) << what;
        } else {
            EXPECT_EQ(answer->second.rfind(c.refused, 0), 0u) << what << ": " << answer->second;
            EXPECT_EQ(target, made.end()) << what;
        }
    }
}

const std::string kLimits =
    " is too large (at most 16384 pixels a side and 33554432 pixels in all)";
const std::string kNoRoom = "No room for an image of 64x64: the images and layers of this run";

TEST(LayerBudget, AServersLayersAreHeldToThePictureLimits) {
    const std::vector<LayerCase> cases = {
        {16384, 16384, "Layer size 16384x16384" + kLimits},
        {16385, 1, "Layer size 16385x1" + kLimits},
        {1, 16385, "Layer size 1x16385" + kLimits},
        {16384, 2049, "Layer size 16384x2049" + kLimits},
        {8192, 8192, "Layer size 8192x8192" + kLimits},
        {16384, 1, ""},
        {kSide, kSide, ""},
    };
    expect_layers(cases, remote_layers(cases, std::nullopt));
}

TEST(LayerBudget, AServersLayersShareTheRunsBudget) {
    const std::vector<LayerCase> cases = {
        {kSide, kSide, ""}, {kSide, kSide, ""},      {kSide, kSide, ""},
        {kSide, kSide, ""}, {kSide, kSide, kNoRoom}, {kSide, kSide, kNoRoom},
    };
    expect_layers(cases, remote_layers(cases, kRoomForFour));
}

// A program's layers share the budget the same way: a layer without room
// is not made, and told of once a run; resetting the layers gives their
// room back; a layer beyond the picture limits stops the program.
// Two statements that wait for the engine's answer: the second is answered
// in a later pass than everything sent before the first is carried out in,
// and every pass ends with the frame that gives the room of destroyed
// textures back.
const std::string kPassesGoBy = "TEXTTOIMAGE \"a\", \"pass\"\nTEXTTOIMAGE \"b\", \"pass\"\n";

TEST(LayerBudget, AProgramsLayersShareTheRunsBudget) {
    ScratchDir game;
    game.write("main.bas",
               "SCREEN 64, 48\n"
               "FOR I = 1 TO 6\nCREATE LAYER I, 64, 64\nNEXT I\n"
               "SET LAYER 5\nPSET (1, 1)\nSET LAYER 5\nPSET (2, 2)\n"
               "RESET LAYERS\n" +
                   kPassesGoBy + "FOR I = 1 TO 4\nCREATE LAYER I, 64, 64\nNEXT I\n" + kPassesGoBy +
                   "CREATE LAYER 7, 16384, 16384\n");
    auto seen = std::make_shared<Seen>();
    GameRunRequest request;
    request.game_path = game.path().string();
    ::testing::internal::CaptureStderr();
    const int status = run_game(request, soft_wiring(kRoomForFourAndPasses, seen));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << err;
    const std::size_t at =
        err.find("[quasogfx] Failed to create layer 5 texture (64x64): " + kNoRoom);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(kNoRoom, err.find(kNoRoom, at) + 1), std::string::npos)
        << "told once a run\n"
        << err;
    EXPECT_NE(err.find("Layer size 16384x16384" + kLimits), std::string::npos) << err;
    const auto made = targets(*seen);
    for (int layer = 1; layer <= 4; ++layer) {
        ASSERT_TRUE(made.contains(layer)) << layer;
        EXPECT_EQ(made.at(layer), (vozorode::PixelSize{kSide, kSide})) << layer;
    }
    EXPECT_FALSE(made.contains(5));
    EXPECT_FALSE(made.contains(7));
}

vozorode::testing::Rgba8 colour(std::size_t index) {
    const auto entry = proto::default_palette()[index];
    return {entry.r, entry.g, entry.b, entry.a};
}

// A 16 x 16 picture, as PNG and as an Aseprite file of two 8 x 8 frames.
std::string picture_png() {
    image_codec::RgbaImage image{
        .width = 16, .height = 16, .pixels = std::vector<std::uint8_t>(16 * 16 * 4, 200)};
    const auto png = image_codec::encode_png(image);
    EXPECT_TRUE(png);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

std::string picture_aseprite() {
    using namespace image_codec::testing;
    AseDocument doc{.width = 8, .height = 8, .depth = 32, .layers = {AseLayer{}}};
    for (int frame = 0; frame < 2; ++frame)
        doc.frames.push_back({{AseCel{
            .width = 8, .height = 8, .pixels = std::vector<std::uint8_t>(8 * 8 * 4, 90)}}});
    const std::vector<std::uint8_t> bytes = write_aseprite(doc);
    return std::string(bytes.begin(), bytes.end());
}

// A program that takes the whole budget, with layers or with images, is
// told so once and goes on, and its screen still shows what it draws next.
// A statement that waits for the engine's answer goes on too, without its
// image: a later use of the name is a use of an image never made.
TEST(LayerBudget, AProgramThatTookTheWholeBudgetStillShowsItsScreen) {
    const std::string images = "FOR I = 1 TO 4\nNEWIMAGE 64, 64, 2, \"img\" + STR$(I)\nNEXT I\n";
    const std::string waiting =
        "LOADIMG \"pic.png\", \"pic\"\n"
        "LOADIMG \"pic.png\", \"sheet\" AS SPRITESHEET(8, 8)\n"
        "LOADIMG \"walk.aseprite\", \"walk\"\n"
        "TEXTTOIMAGE \"hello\", \"label\"\n"
        "TOSPRITESHEET \"joined\", \"img1\", \"img2\"\n";
    std::string using_them;
    for (const char* name : {"pic", "sheet", "walk", "label", "joined"})
        using_them += std::string("PUTIMAGE (0, 0), \"") + name + "\"\nSET SPRITE 1, 100, 20, \"" +
                      name + "\"\n";
    const std::string no_room = "No room for an image of ";
    const struct {
        std::string taking;
        std::string refused;
    } cases[] = {
        {"FOR I = 1 TO 6\nCREATE LAYER I + 1, 64, 64\nNEXT I\n",
         "[quasogfx] Failed to create layer 6 texture (64x64): " + kNoRoom},
        {"FOR I = 1 TO 8\nNEWIMAGE 64, 64, 2, \"img\" + STR$(I)\nNEXT I\n",
         "[quasogfx] Failed to create image 'img5' (64x64): " + kNoRoom},
        {images + "LOADIMG \"pic.png\", \"pic\"\n",
         "[quasogfx] Failed to create image 'pic' (16x16): " + no_room + "16x16: "},
        {images + "LOADIMG \"pic.png\", \"sheet\" AS SPRITESHEET(8, 8)\n",
         "[quasogfx] Failed to create image 'sheet' (16x16): " + no_room + "16x16: "},
        {images + "LOADIMG \"walk.aseprite\", \"walk\"\n",
         "[quasogfx] Failed to create image 'walk' (16x8): " + no_room + "16x8: "},
        {images + "TEXTTOIMAGE \"hello\", \"label\"\n",
         "[quasogfx] Failed to create image 'label' ("},
        {images + "TOSPRITESHEET \"joined\", \"img1\", \"img2\"\n",
         "[quasogfx] Failed to create image 'joined' (128x64): " + no_room + "128x64: "},
        // After an image that waits for no answer was refused and told of,
        // each of these is refused untold.
        {images + "NEWIMAGE 64, 64, 2, \"img5\"\n" + waiting,
         "[quasogfx] Failed to create image 'img5' (64x64): " + kNoRoom},
    };
    for (const auto& c : cases) {
        ScratchDir game;
        game.write("pic.png", picture_png());
        game.write("walk.aseprite", picture_aseprite());
        game.write("main.bas", "SCREEN 320, 200\n" + c.taking + using_them +
                                   "SET LAYER 0\nCLS 1\nGPRINT \"still running\"\n"
                                   "LINE (10, 100)-(60, 150), 4, BF\n");
        auto seen = std::make_shared<Seen>();
        GameRunRequest request;
        request.game_path = game.path().string();
        ::testing::internal::CaptureStderr();
        const int status = run_game(request, soft_wiring(kRoomForFour, seen));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0) << c.taking << err;
        EXPECT_NE(err.find(c.refused), std::string::npos) << c.taking << err;
        std::size_t told = 0;
        for (auto at = err.find(no_room); at != std::string::npos; at = err.find(no_room, at + 1))
            ++told;
        EXPECT_EQ(told, 1u) << "told once a run\n" << c.taking << err;

        std::lock_guard lock(seen->mutex);
        const vozorode::testing::SoftTexture& screen = seen->screen;
        ASSERT_EQ(screen.width, 320u) << c.taking;
        const vozorode::testing::Rgba8 blue = colour(1);
        EXPECT_EQ(screen.pixel(200, 60), blue) << c.taking;
        EXPECT_EQ(screen.pixel(35, 125), colour(4)) << c.taking;
        bool text = false;
        for (std::int32_t y = 0; y < 8; ++y)
            for (std::int32_t x = 0; x < 100; ++x) text |= screen.pixel(x, y) != blue;
        EXPECT_TRUE(text) << c.taking;
    }
}

}  // namespace
}  // namespace vezezavor::runtime::testing
