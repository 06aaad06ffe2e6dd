// Screen transitions stepped by the frame clock, the built-in transition
// shaders, and baking a tile map into its layer before a transition.
#include "engine_test_support.hpp"
#include "glslang.hpp"
#include "vozorode/builtin_shaders.hpp"
#include "vozorode/wgsl/translate.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using namespace std::chrono_literals;
using test::Rgba8;

// Keeps the progress values sent to each layer's shader.
class ProgressRenderer final : public testing::SoftwareRenderer {
  public:
    // Only calls whose params carry "progress" are recorded; the base renderer still handles every
    // call.
    common::Result<void> update_layer_shader_params(std::uint8_t layer,
                                                    const ShaderParams& params) override {
        if (auto it = params.find("progress"); it != params.end())
            progress[layer].push_back(it->second);
        return SoftwareRenderer::update_layer_shader_params(layer, params);
    }
    // Lets a test check how often, and under which name, a built-in shader is registered.
    common::Result<void> create_shader(const std::string& name, const std::string& source,
                                       const ShaderSlots& slots, const ShaderParams& defaults,
                                       const ShaderSlots& images) override {
        created.push_back(name);
        return SoftwareRenderer::create_shader(name, source, slots, defaults, images);
    }
    std::map<std::uint8_t, std::vector<float>> progress;
    std::vector<std::string> created;
};

// Builds a GfxEngine that owns a ProgressRenderer, on a manually stepped clock, with a 32x24
// window and a layer 1 of the same size.
struct TransitionFixture {
    TransitionFixture() {
        auto owned = std::make_unique<ProgressRenderer>();
        // The raw pointer is taken before ownership moves into the engine; it stays valid only
        // while engine lives.
        renderer = owned.get();
        // clock is declared before engine, so it is built first and destroyed last, outliving the
        // engine that was given it.
        engine = std::make_unique<GfxEngine>(std::move(owned), clock);
        (void)engine->process_command(proto::CreateWindowCmd{.width = 32, .height = 24});
        (void)engine->process_command(proto::CreateLayerCmd{.id = 1, .width = 32, .height = 24});
        clock.advance(100ms);
    }
    std::vector<GfxEvent> run(GfxCommand command) {
        // Returns only the events the command produced at once; events from later frames come
        // through step().
        return engine->process_command(std::move(command)).events;
    }
    // One transition step: 16 ms later, a rendered frame.
    std::vector<GfxEvent> step() {
        clock.advance(16ms);
        engine->render();
        // Events raised while rendering are queued by the engine and read back here.
        return engine->drain_pending_events();
    }
    Rgba8 layer_pixel(Layer layer) {
        // Samples the layer's render target at (3, 3) to see what the layer currently shows.
        return renderer->texture(*engine->layer_manager().target(layer))->pixel(3, 3);
    }
    Rgba8 colour(int index) { return test::rgba(engine->palette().entry(index)); }

    testing::ManualClock clock;
    ProgressRenderer* renderer = nullptr;
    std::unique_ptr<GfxEngine> engine;
};

// At the default speed a fade runs 60 rising steps, a midpoint step where the layer takes the new
// colour, 60 falling steps, and finishes on step 122: 60 + 1 + 60 + 1.
TEST(ScreenTransitions, FadeRunsTwoPhasesAndDetachesItsShader) {
    TransitionFixture f;
    f.run(proto::ClsCmd{.color = 2, .layer = 1});
    auto started =
        f.run(proto::ClsCmd{.color = 4, .layer = 1, .effect = proto::TransitionEffect::Fade});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], GfxEvent(GfxEvent::TransitionStarted{1, "FADE"}));
    EXPECT_EQ(f.renderer->layer_shaders().at(1), "_cls_fade");
    // The layer keeps its picture while the shader mixes.
    EXPECT_EQ(f.layer_pixel(1), f.colour(2));
    // Each step sends one progress value, and none of the first 60 raises an event.
    for (int step = 1; step <= 60; ++step) ASSERT_TRUE(f.step().empty()) << step;
    const auto& sent = f.renderer->progress[1];
    ASSERT_EQ(sent.size(), 60u);
    // Progress moves in steps of 1/60: about 0.0167 first, just under 1 at step 60.
    EXPECT_NEAR(sent.front(), 1.0f / 60.0f, 1e-6);
    EXPECT_LT(sent.back(), 1.0f);
    EXPECT_GT(sent.back(), 0.98f);
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));

    EXPECT_TRUE(f.step().empty());  // step 61: the midpoint
    // At the midpoint progress drops to 0 and the layer has been cleared to colour 4.
    EXPECT_EQ(sent.back(), 0.0f);
    EXPECT_EQ(f.layer_pixel(1), f.colour(4));
    for (int step = 62; step <= 121; ++step) ASSERT_TRUE(f.step().empty()) << step;
    // sent[61] is step 62's value: the second phase counts down from 1 − 1/60 ≈ 0.983.
    EXPECT_NEAR(sent[61], 1.0f - 1.0f / 60.0f, 1e-6);
    EXPECT_GT(sent[61], sent.back());

    auto finished = f.step();  // step 122
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], GfxEvent(GfxEvent::TransitionFinished{1}));
    // After the finished event the shader is detached and the layer alpha is back to 1.
    EXPECT_FALSE(f.renderer->layer_shaders().contains(1));
    EXPECT_EQ(f.layer_pixel(1), f.colour(4));
    EXPECT_EQ(f.engine->layer_manager().layer(1)->alpha, 1.0f);
    // Once the transition has finished, further frames raise no events.
    EXPECT_TRUE(f.step().empty());
    // The built-in shader was registered once, with its own name.
    EXPECT_EQ(f.renderer->created, std::vector<std::string>{"_cls_fade"});
}

TEST(ScreenTransitions, StepsComeAtMostEvery16Milliseconds) {
    TransitionFixture f;
    // Speed 0 is treated as speed 1, the slowest rate.
    f.run(proto::ClsCmd{.layer = 1, .effect = proto::TransitionEffect::WipeX, .speed = 0});
    f.step();
    f.clock.advance(10ms);
    // Only 10 ms have passed since the last step, under 16 ms, so this render sends no progress
    // value.
    f.engine->render();
    EXPECT_EQ(f.renderer->progress[1].size(), 1u);
    // Speed 0 counts as 1: 3600 steps and one more.
    for (int step = 2; step <= 3600; ++step) ASSERT_TRUE(f.step().empty()) << step;
    // Step 3601 raises the finished event.
    EXPECT_EQ(f.step().size(), 1u);
}

TEST(ScreenTransitions, FastTransitionEndsOnItsFirstStepWithTheTargetImage) {
    TransitionFixture f;
    std::vector<std::uint8_t> grey(16, 200);
    // Sets every fourth byte (3, 7, 11, 15), the alpha of each RGBA pixel, to 255 so the image is
    // opaque grey.
    for (std::size_t i = 3; i < grey.size(); i += 4) grey[i] = 255;
    ASSERT_TRUE(f.engine->texture_store().insert_image_data("pic", 2, 2, grey, std::nullopt,
                                                            std::nullopt, *f.renderer));
    f.run(proto::ClsCmd{.layer = 1,
                        .effect = proto::TransitionEffect::Dissolve,
                        .speed = 5000,
                        .target_image = "pic"});
    // At speed 5000 the very first step ends the transition.
    auto finished = f.step();
    ASSERT_EQ(finished.size(), 1u);
    // The layer ends with the target image's grey rather than a cleared colour.
    EXPECT_EQ(f.layer_pixel(1), (Rgba8{200, 200, 200, 255}));
}

TEST(ScreenTransitions, ANewTransitionReplacesTheRunningOne) {
    TransitionFixture f;
    f.run(proto::ClsCmd{.layer = 1, .effect = proto::TransitionEffect::Melt, .speed = 1800});
    // Starting Block on the same layer replaces Melt's shader, and only one finished event
    // follows, so Melt's end is never reported.
    f.run(proto::ClsCmd{.layer = 1, .effect = proto::TransitionEffect::Block, .speed = 1800});
    EXPECT_EQ(f.renderer->layer_shaders().at(1), "_cls_block");
    EXPECT_TRUE(f.step().empty());
    auto finished = f.step();
    EXPECT_EQ(finished, std::vector<GfxEvent>{GfxEvent::TransitionFinished{1}});
    EXPECT_TRUE(f.step().empty());
}

TEST(ScreenTransitions, ATransitionThatCannotStartIsFinishedAtOnce) {
    TransitionFixture f;
    // No shader named "never_made" exists, so the transition starts and finishes within this one
    // command, the layer is cleared to colour 4 and nothing is left running.
    auto events = f.run(proto::ClsCmd{.color = 4, .layer = 1, .custom_shader = "never_made"});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], GfxEvent(GfxEvent::TransitionStarted{1, "never_made"}));
    EXPECT_EQ(events[1], GfxEvent(GfxEvent::TransitionFinished{1}));
    EXPECT_EQ(f.layer_pixel(1), f.colour(4));
    EXPECT_TRUE(f.engine->layer_manager().shader_transitions.empty());
    // A user shader that exists runs like a one-phase effect.
    ASSERT_TRUE(f.renderer->create_shader("mine", "src", {}, {}, {}));
    // At speed 3600 the custom shader finishes on its first step.
    events = f.run(proto::ClsCmd{.layer = 1, .speed = 3600, .custom_shader = "mine"});
    EXPECT_EQ(events, (std::vector<GfxEvent>{GfxEvent::TransitionStarted{1, "mine"}}));
    EXPECT_EQ(f.step(), std::vector<GfxEvent>{GfxEvent::TransitionFinished{1}});
}

TEST(BuiltinShaders, NamesInAnyCaseAndEverySourceTranslates) {
    // Lookup ignores case and accepts the name with or without the "_cls_" prefix, always
    // returning the lowercase prefixed name.
    for (std::string_view name : {"fade", "FADE", "_CLS_FADE", "_cls_fade"}) {
        auto shader = builtin_shaders::get_builtin_cls_shader(name);
        ASSERT_TRUE(shader) << name;
        EXPECT_EQ(shader->name, "_cls_fade");
    }
    // Near matches are refused: the name must equal a word or the prefixed word exactly.
    EXPECT_FALSE(builtin_shaders::get_builtin_cls_shader("FADES"));
    EXPECT_FALSE(builtin_shaders::get_builtin_cls_shader("_CLS_FADEX"));
    for (std::string_view word : builtin_shaders::kEffectWords) {
        auto shader = builtin_shaders::get_builtin_cls_shader(word);
        ASSERT_TRUE(shader) << word;
        // Every built-in effect shares one parameter layout, with use_target_image in slot 8 and
        // target_a defaulting to 1.
        EXPECT_EQ(shader->param_slots.at("use_target_image"), 8u);
        EXPECT_EQ(shader->param_defaults.at("target_a"), 1.0f);
        auto glsl = wgsl::translate_to_glsl(shader->source);
        ASSERT_TRUE(glsl) << word << ": " << glsl.error();
        // Validation with glslang runs only where it is available; the translation itself is
        // checked everywhere.
        if (!wgsl::testing::glslang_available()) continue;
        const auto errors = wgsl::testing::glslang_errors(*glsl);
        EXPECT_FALSE(errors) << word << ": " << errors.value_or("");
    }
}

// The 64x32 tileset holds 4 × 2 tiles of 16x16, numbered from 1 in reading order with 0 empty.
// Tile 5 is index 4, column 0, row 1, at source (0, 16); tile 7 is index 6, at source (32, 16).
TEST(TilemapBaking, VisibleTilesAreDrawnWithTheScrollAndTheScrollIsReset) {
    test::EngineFixture f;
    ASSERT_TRUE(f.engine->texture_store().insert_image_data(
        "tiles", 64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 255), std::nullopt, std::nullopt,
        *f.renderer));
    f.run(proto::CreateLayerCmd{.id = 3, .width = 64, .height = 48});
    // Row of 8: tile 5 (source (0, 16)), an empty cell, then tile 1s.
    f.run(proto::CreateTilemapCmd{
        .layer_id = 3,
        .width = 8,
        .height = 1,
        .tile_width = 16,
        .tile_height = 16,
        .tileset = "tiles",
        .tiles = {1, 5, 0, 3, 1, 1, 1, 1},
        .animations = {{.base_tile = 3, .frames = {3, 7}, .frame_time_ms = 250}}});
    // Scroll 20 puts column 0 at x = −20..−4, wholly off screen, so it gets no copy, and column 1
    // lands at 16 − 20 = −4.
    f.run(proto::SetScrollCmd{.x = 20, .y = 0, .layer = 3});
    // At 0.3 s, tile 3's animation (frames 3 and 7, 250 ms each) is in frame 300 / 250 = 1, so it
    // shows tile 7.
    f.renderer->advance_shader_time(0.3f);
    // Clears the recorded calls so that only the copies made by the bake are seen.
    f.renderer->clear_calls();
    // A transition on a layer that has a tile map bakes the map into the layer first.
    f.run(proto::ClsCmd{.layer = 3, .effect = proto::TransitionEffect::Dissolve});
    const auto tileset = f.engine->texture_store().sprite_handle("tiles")->id;
    const auto copies = f.renderer->calls_starting("copy_texture ");
    ASSERT_GE(copies.size(), 2u);
    // Column 1 (tile 5) lands at x = -4; column 2 is empty; column 3 holds
    // tile 3 shown as tile 7 at t = 300 ms.
    EXPECT_EQ(copies[0], fmt::format("copy_texture {} 0 16 16 16 -4 0 16 16", tileset));
    EXPECT_EQ(copies[1], fmt::format("copy_texture {} 32 16 16 16 28 0 16 16", tileset));
    // Six columns cover a 64-pixel screen; one of them is empty.
    EXPECT_EQ(copies.size(), 5u);
    // Baking resets the layer scroll to 0 and removes the tile map, leaving its tiles drawn into
    // the layer.
    EXPECT_EQ(f.engine->layer_manager().layer(3)->scroll_x, 0);
    EXPECT_FALSE(f.engine->layer_manager().tilemap_mut(3));
    EXPECT_EQ(f.queued, (std::vector<GfxEvent>{GfxEvent::TransitionStarted{3, "DISSOLVE"}}));
}

TEST(TilemapBaking, NegativeScrollWrapsOrSkipsTheFirstColumn) {
    // Runs the same map twice, once without and once with horizontal wrapping.
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap);
        test::EngineFixture f(32, 16);
        ASSERT_TRUE(f.engine->texture_store().insert_image_data(
            "tiles", 64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 255), std::nullopt,
            std::nullopt, *f.renderer));
        f.run(proto::CreateTilemapCmd{.layer_id = 0,
                                      .width = 3,
                                      .height = 1,
                                      .tile_width = 16,
                                      .tile_height = 16,
                                      .tileset = "tiles",
                                      .tiles = {1, 2, 4},
                                      .wrap_x = wrap});
        // Scroll −5 shifts column 0 to x = 5, which leaves pixels 0..4 uncovered.
        f.run(proto::SetScrollCmd{.x = -5, .y = 0, .layer = 0});
        f.renderer->clear_calls();
        f.engine->bake_tilemap_to_layer(0);
        const auto copies = f.renderer->calls_starting("copy_texture ");
        const auto id = f.engine->texture_store().sprite_handle("tiles")->id;
        ASSERT_FALSE(copies.empty());
        // With wrapping, the last column (tile 4, index 3, source (48, 0)) fills the gap at x =
        // −16 + 5 = −11; without it, the first copy is tile 1 at x = 5.
        if (wrap)
            EXPECT_EQ(copies[0], fmt::format("copy_texture {} 48 0 16 16 -11 0 16 16", id));
        else
            EXPECT_EQ(copies[0], fmt::format("copy_texture {} 0 0 16 16 5 0 16 16", id));
    }
}

}  // namespace
}  // namespace vozorode
