/*
 * Checks how LayerManager keeps layer descriptors, their render targets, tilemaps, shader
 * transitions and frame animations in step with a renderer. Each test builds a fresh fixture whose
 * manager reads time from a manual clock and draws textures from a budget. The renderer is passed
 * into every call that makes or frees textures, and the recording renderer lets the tests look
 * textures up by handle and see which ones are gone. Animations advance only when the test moves
 * the clock and calls tick_layer_animations, so each frame change happens at an exact step.
 */
#include "vozorode/layer_manager.hpp"
#include "vozorode/testing/manual_clock.hpp"
#include "vozorode/testing/recording_renderer.hpp"

#include <gtest/gtest.h>

namespace vozorode {
namespace {

using namespace std::chrono_literals;
using testing::Rgba8;

struct LayerManagerTest : ::testing::Test {
    testing::ManualClock clock;
    testing::RecordingRenderer renderer;
    TextureBudget budget;
    // Declared after clock and budget, so both exist before the manager that is handed references
    // to them, and both outlive it on destruction.
    LayerManager layers{clock, budget};

    // Dereferences both the target handle and the renderer's size lookup, so call it only for a
    // layer known to have a live target.
    PixelSize target_size(Layer id) { return *renderer.texture_size(*layers.target(id)); }
};

TEST_F(LayerManagerTest, EnsureCreatesOnceWithTheFirstDefaults) {
    // The first call fixes the size, and the descriptor otherwise keeps LayerInfo defaults.
    layers.ensure_layer(5, 640, 480, renderer);
    EXPECT_EQ(*layers.layer(5), (LayerInfo{.width = 640, .height = 480}));
    EXPECT_EQ(target_size(5), (PixelSize{640, 480}));
    const auto handle = layers.target(5);
    // A second ensure with a different size does nothing to an existing layer: the handle is the
    // same and the width is still 640.
    layers.ensure_layer(5, 320, 200, renderer);
    EXPECT_EQ(layers.target(5), handle);
    EXPECT_EQ(layers.layer(5)->width, 640u);
}

TEST_F(LayerManagerTest, CreateResizesAndResetsTheDescriptor) {
    layers.ensure_layer(5, 640, 480, renderer);
    // Fields are set away from their defaults so that the reset done by create_layer below can be
    // seen.
    layers.layer(5)->alpha = 0.5f;
    layers.layer(5)->scroll_x = 7;
    const auto old = *layers.target(5);
    // Unlike ensure_layer, create_layer replaces an existing layer: the old texture is freed and
    // the descriptor returns to defaults at 100 x 50, dropping alpha and scroll_x.
    ASSERT_TRUE(layers.create_layer(5, 100, 50, 640, 480, renderer));
    EXPECT_EQ(renderer.texture(old), nullptr);
    EXPECT_EQ(target_size(5), (PixelSize{100, 50}));
    EXPECT_EQ(*layers.layer(5), (LayerInfo{.width = 100, .height = 50}));
}

TEST_F(LayerManagerTest, TargetTheRendererLostIsRemade) {
    layers.ensure_layer(2, 10, 10, renderer);
    // The texture is destroyed behind the manager's back, and the next ensure finds the handle
    // dead and makes a new 10 x 10 target.
    renderer.destroy_texture(*layers.target(2));
    layers.ensure_layer(2, 10, 10, renderer);
    ASSERT_TRUE(layers.target(2).has_value());
    EXPECT_EQ(target_size(2), (PixelSize{10, 10}));
}

TEST_F(LayerManagerTest, FailedTargetLeavesNoEntry) {
    // A width of 100000 makes target creation fail; the descriptor is still recorded but no target
    // handle is kept.
    layers.ensure_layer(3, 100000, 10, renderer);
    EXPECT_NE(layers.layer(3), nullptr);
    EXPECT_FALSE(layers.target(3).has_value());
}

TEST_F(LayerManagerTest, DestroyRemovesFramesMapTextureAndTransitionShader) {
    ASSERT_TRUE(renderer.create_shader("fade", "", {}, {}, {}));
    layers.ensure_layer(1, 8, 8, renderer);
    layers.ensure_layer(10, 8, 8, renderer);
    const auto frame = *layers.target(10);
    // Layer 10 becomes the only frame of layer 1's animation, so destroying layer 1 must also free
    // layer 10's texture.
    layers.set_layer_animation(1, {10}, 100);
    layers.create_tilemap(1, 2, 1, 8, 8, 60.0f, "tiles", {1, 2}, {}, false, false);
    layers.tilemap_mut(1)->map_texture = *renderer.create_map_texture(2, 1, {1, 2});
    const auto map = *layers.tilemap_mut(1)->map_texture;
    // A transition on layer 1 plus a layer shader registered in the renderer; destroy_layer has to
    // drop the renderer-side shader as well.
    layers.shader_transitions[1] = ShaderTransition{.shader_name = "fade"};
    ASSERT_TRUE(renderer.set_layer_shader(1, "fade", {}, {}));

    layers.destroy_layer(1, renderer);
    EXPECT_EQ(layers.layer(1), nullptr);
    EXPECT_EQ(renderer.texture(frame), nullptr);
    EXPECT_EQ(renderer.texture(map), nullptr);
    EXPECT_EQ(layers.tilemap_mut(1), nullptr);
    EXPECT_FALSE(renderer.layer_shaders().contains(1));
}

TEST_F(LayerManagerTest, ResetLeavesOnlyLayerZeroAndTheShaderRegistry) {
    layers.ensure_layer(4, 8, 8, renderer);
    layers.current_layer = 4;
    layers.create_tilemap(4, 1, 1, 8, 8, 60.0f, "tiles", {1}, {}, false, false);
    layers.tilemap_mut(4)->map_texture = *renderer.create_map_texture(1, 1, {1});
    layers.registered_builtin_shaders.insert("fade");
    ASSERT_TRUE(renderer.create_shader("fade", "", {}, {}, {}));
    ASSERT_TRUE(renderer.set_layer_shader(4, "fade", {}, {}));
    layers.shader_transitions[4] = ShaderTransition{.shader_name = "fade"};
    // Only layer 0 remains, rebuilt at 800 x 600 with default fields and without a target, so no
    // texture stays live. Registered builtin shader names survive, while per-layer shaders,
    // transitions and tilemaps are cleared and current_layer returns to 0.
    layers.reset(800, 600, renderer);
    EXPECT_TRUE(layers.shader_transitions.empty());
    EXPECT_FALSE(renderer.layer_shaders().contains(4));
    EXPECT_EQ(layers.layers.size(), 1u);
    EXPECT_EQ(*layers.layer(0), (LayerInfo{.width = 800, .height = 600}));
    EXPECT_TRUE(layers.targets.empty());
    EXPECT_TRUE(layers.tilemaps.empty());
    EXPECT_EQ(layers.current_layer, 0);
    EXPECT_TRUE(layers.registered_builtin_shaders.contains("fade"));
    EXPECT_EQ(renderer.live_textures(), 0u);
}

TEST_F(LayerManagerTest, TilemapsReplaceAndDestroy) {
    layers.create_tilemap(7, 1, 1, 8, 8, 60.0f, "first", {1}, {}, false, false);
    // A second create_tilemap on the same layer replaces the first rather than failing.
    layers.create_tilemap(7, 1, 1, 8, 8, 60.0f, "second", {2}, {}, false, false);
    EXPECT_EQ(layers.tilemap_mut(7)->tileset, "second");
    // destroy_tilemap yields a value only while a tilemap exists, so repeating it on layer 7 gives
    // nullopt.
    EXPECT_TRUE(layers.destroy_tilemap(7).has_value());
    EXPECT_FALSE(layers.destroy_tilemap(7).has_value());
}

TEST_F(LayerManagerTest, AnimationCyclesThroughFrameLayersOnTheClock) {
    layers.ensure_layer(1, 1, 1, renderer);
    const Rgba8 colours[] = {{10, 0, 0, 255}, {11, 0, 0, 255}, {12, 0, 0, 255}};
    // Each frame layer gets a 1 x 1 target whose red channel, 10, 11 or 12, identifies it.
    for (Layer frame : {10, 11, 12}) {
        layers.ensure_layer(frame, 1, 1, renderer);
        const Rgba8 c = colours[frame - 10];
        (void)renderer.write_pixel(*layers.target(frame), 0, 0, c.r, c.g, c.b, c.a);
    }
    // Handing frames to the animation takes their descriptors out of the layer list, as the next
    // check shows.
    layers.set_layer_animation(1, {10, 11, 12}, 100);
    EXPECT_EQ(layers.layer(10), nullptr);
    const auto shown = [&] { return renderer.texture(*layers.target(1))->pixel(0, 0).r; };
    // The first tick only starts the timing at time zero, so layer 1 still shows its own empty
    // pixel.
    layers.tick_layer_animations(renderer);
    EXPECT_EQ(shown(), 0);
    // With a 100 ms period, each advance moves one frame: index 1 (11), index 2 (12), a wrap to
    // index 0 (10), then index 1 (11).
    const std::uint8_t expected[] = {11, 12, 10, 11};
    for (std::uint8_t e : expected) {
        clock.advance(100ms);
        layers.tick_layer_animations(renderer);
        EXPECT_EQ(shown(), e);
    }
    // After clearing, layer 1 keeps the last copied frame, 11, and the frame layers' targets are
    // not brought back.
    layers.clear_layer_animation(1, renderer);
    EXPECT_FALSE(layers.target(10).has_value());
    EXPECT_EQ(shown(), 11);
}

}  // namespace
}  // namespace vozorode
