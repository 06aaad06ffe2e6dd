// The graphics engine on the OpenGL renderer: what its commands cost the GPU
// (counted by the renderer) and what they leave in the textures.

#include <gtest/gtest.h>

#include <memory>

#include "gl_test_window.hpp"
#include "vozorode/engine.hpp"

namespace vozorode::gl::testing {
namespace {

namespace proto = vozorode_protocol;

// The fixture opens a 320x200 window and hands its renderer to a GfxEngine. It keeps a raw pointer
// so tests can read pixels and work counters straight from the renderer.
class EngineGl : public GlWindowTest {
  protected:
    void SetUp() override {
        GlWindowTest::SetUp();
        open(320, 200);
        // Taken before the move, since renderer_ no longer owns the renderer afterwards; gl_ stays
        // valid only while engine_ lives.
        gl_ = renderer_.get();
        engine_ = std::make_unique<GfxEngine>(std::move(renderer_));
        run(proto::CreateWindowCmd{.width = 320, .height = 200});
    }
    void TearDown() override {
        // The engine, and the renderer it owns, are destroyed before the window fixture tears
        // down.
        engine_.reset();
        GlWindowTest::TearDown();
    }

    void run(proto::GfxCommand command) { (void)engine_->process_command(std::move(command)); }
    Pixels read_back(TextureHandle texture, Rect region) {
        auto pixels = gl_->read_pixels(texture, region);
        EXPECT_TRUE(pixels) << pixels.error();
        return pixels ? *pixels : Pixels{};
    }

    // The renderer's transfers and draw calls for one frame of `count` PSETs
    // (every fifth one a PRESET) on the current layer and on an image.
    struct FrameCost {
        std::uint64_t texture_uploads = 0;
        std::uint64_t vertex_uploads = 0;
        bool operator==(const FrameCost&) const = default;
    };
    // Each call is one frame: count PSETs on layer 0, then count more into the image bound to
    // layer 150. It returns how many texture and vertex uploads that frame added.
    FrameCost pset_frame(int count) {
        const GpuWorkStats before = gl_->gpu_work_stats();
        run(proto::BeginFrameCmd{});
        for (int i = 0; i < count; ++i) {
            // Every fifth index (i % 5 == 4) uses colour -1, PRESET's transparent pixel; the
            // others cycle through colours 1 to 14.
            const proto::ColorIndex color = i % 5 == 4 ? -1 : 1 + i % 14;
            run(proto::PsetCmd{.x = i % 320, .y = (i / 320) % 200, .color = color});
        }
        for (int i = 0; i < count; ++i)
            run(proto::PsetCmd{.x = i % 16, .y = (i / 16) % 16, .color = 4, .layer = 150});
        run(proto::EndFrameCmd{});
        const GpuWorkStats after = gl_->gpu_work_stats();
        return {after.texture_uploads - before.texture_uploads,
                after.vertex_uploads - before.vertex_uploads};
    }

    std::unique_ptr<GfxEngine> engine_;
    WgpuRenderer* gl_ = nullptr;
};

TEST_F(EngineGl, APixelBatchCostsTheSameTransfersHoweverLarge) {
    run(proto::CreateTextureCmd{.name = "canvas", .width = 16, .height = 16, .color = -1});
    run(proto::SetRenderTargetCmd{.name = "canvas", .layer = 150});
    (void)pset_frame(1);  // the image's render target is made and filled once

    const FrameCost few = pset_frame(100);
    const FrameCost many = pset_frame(10000);
    EXPECT_EQ(many, few);
    EXPECT_LE(many.texture_uploads, 4u) << "one stamp (colours and mask) per run of pixels";
    EXPECT_EQ(many.vertex_uploads, 0u);

    // The last write of each texel stayed, PRESET's transparent included.
    const auto layer = engine_->layer_manager().target(0);
    ASSERT_TRUE(layer);
    // In the 10000-PSET frame, row 0 is reached only for i < 320, since (i/320) % 200 is 0 only
    // there. So pixel x is written by PSET x alone, and x = 4 is the transparent one.
    const Pixels row = read_back(*layer, Rect{0, 0, 5, 1});
    const auto rgba = [&](proto::ColorIndex c) {
        const auto p = engine_->palette().color(c);
        return std::vector<std::uint8_t>{p.r, p.g, p.b, p.a};
    };
    // Pixel x of row 0 was written by PSET number x alone.
    for (int x = 0; x < 5; ++x) {
        const int i = x;
        const auto expected = i % 5 == 4 ? std::vector<std::uint8_t>{0, 0, 0, 0} : rgba(1 + i % 14);
        EXPECT_EQ(std::vector<std::uint8_t>(row.begin() + x * 4, row.begin() + x * 4 + 4), expected)
            << x;
    }
    const auto canvas = engine_->texture_store().image_render_handle("canvas");
    ASSERT_TRUE(canvas);
    // Texel (15,15) of the 16x16 image was last written with colour 4, like every texel of it.
    EXPECT_EQ(read_back(*canvas, Rect{15, 15, 1, 1}), rgba(4));
}

// Lines, circles, pixels, boxes and polygons after a CLS, all into one
// layer: the frame draws them in one pass (it stays below the length at
// which the renderer draws its queue on its own).
TEST_F(EngineGl, AFrameOfShapesIntoOneLayerIsOnePass) {
    // Forty rounds of five shapes each. The counter must not move before render and present, and
    // then rise by exactly one.
    const std::uint64_t before = gl_->gpu_work_stats().texture_passes;
    run(proto::BeginFrameCmd{});
    run(proto::ClsCmd{.color = 1});
    for (std::int32_t i = 0; i < 40; ++i) {
        const std::int32_t x = i * 37 % 300;
        const std::int32_t y = i * 53 % 180;
        const proto::ColorIndex color = 2 + i % 13;
        run(proto::LineCmd{.x1 = x, .y1 = y, .x2 = x + 20, .y2 = y + i % 15, .color = color});
        run(proto::CircleCmd{.x = 300 - x, .y = y, .radius = 3 + i % 6, .color = color});
        // Every fifth a PRESET's transparent pixel.
        run(proto::PsetCmd{.x = x, .y = y + 10, .color = i % 5 == 4 ? -1 : color});
        run(proto::LineCmd{
            .x1 = x, .y1 = y, .x2 = x + 6, .y2 = y + 4, .color = color, .is_box = true, .fill = 4});
        run(proto::PolygonCmd{
            .vertices = {{float(x), float(y)}, {float(x + 8), float(y)}, {float(x), float(y + 8)}},
            .color = color,
            .fill = 5});
    }
    run(proto::EndFrameCmd{});
    EXPECT_EQ(gl_->gpu_work_stats().texture_passes, before) << "nothing drawn inside the frame";
    engine_->render();
    engine_->present_screen();
    EXPECT_EQ(gl_->gpu_work_stats().texture_passes, before + 1);
}

TEST_F(EngineGl, GetImageBetweenTwoShapesSeesTheFirst) {
    run(proto::BeginFrameCmd{});
    run(proto::LineCmd{.x1 = 0, .y1 = 0, .x2 = 3, .y2 = 0, .color = 15});
    (void)engine_->process_command(
        proto::GetImageCmd{.x1 = 0, .y1 = 0, .x2 = 4, .y2 = 2, .name = "first"});
    run(proto::LineCmd{.x1 = 0, .y1 = 1, .x2 = 3, .y2 = 1, .color = 15});
    run(proto::EndFrameCmd{});
    const auto image = engine_->texture_store().sprite_handle("first");
    ASSERT_TRUE(image);
    const std::vector<std::uint8_t> white{255, 255, 255, 255};
    const std::vector<std::uint8_t> clear{0, 0, 0, 0};
    // Colour 15 reads back as opaque white. The grabbed image has the first line in row 0 but
    // nothing in row 1, since the second line came after the grab; the layer has both.
    EXPECT_EQ(read_back(*image, Rect{0, 0, 1, 1}), white);
    EXPECT_EQ(read_back(*image, Rect{0, 1, 1, 1}), clear);
    const auto layer = engine_->layer_manager().target(0);
    ASSERT_TRUE(layer);
    EXPECT_EQ(read_back(*layer, Rect{0, 1, 1, 1}), white);
}

TEST_F(EngineGl, TileQuadsDrawTheSamePictureAsTheOnePassMap) {
    // Two 4 x 4 tiles of many colours with transparent holes.
    run(proto::CreateTextureCmd{.name = "tiles", .width = 8, .height = 4, .color = -1});
    run(proto::SetRenderTargetCmd{.name = "tiles", .layer = 150});
    run(proto::BeginFrameCmd{});
    for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t x = 0; x < 8; ++x) {
            // Texels where (x + y) % 7 == 0 are PRESET holes; the rest take colours 1 to 14 mixed
            // by position.
            const proto::ColorIndex color = (x + y) % 7 == 0 ? -1 : 1 + (x * 3 + y * 5) % 14;
            run(proto::PsetCmd{.x = x, .y = y, .color = color, .layer = 150});
        }
    }
    run(proto::EndFrameCmd{});
    const auto tileset = engine_->texture_store().image_render_handle("tiles");
    ASSERT_TRUE(tileset);

    struct Case {
        std::int32_t scroll_x, scroll_y;
        bool wrap_x, wrap_y;
    };
    // Scrolls include negative values, offsets beyond the 12x8-pixel map (3 tiles of 4 by 2 tiles
    // of 4), and every combination of wrapping on each axis.
    const Case cases[] = {{0, 0, false, false},
                          {-5, 3, false, false},
                          {13, -7, true, true},
                          {-30, 9, true, false},
                          {6, 250, false, true}};
    for (const Case& c : cases) {
        run(proto::CreateTilemapCmd{.layer_id = 1,
                                    .width = 3,
                                    .height = 2,
                                    .tile_width = 4,
                                    .tile_height = 4,
                                    .tileset = "tiles",
                                    .tiles = {1, 2, 0, -2, 2, 1},
                                    .wrap_x = c.wrap_x,
                                    .wrap_y = c.wrap_y});
        run(proto::SetScrollCmd{.x = c.scroll_x, .y = c.scroll_y, .layer = 1});
        (void)gl_->read_screen_pixels();
        engine_->render();
        engine_->present_screen();
        const auto quads = gl_->read_screen_pixels();
        ASSERT_TRUE(quads);

        const TilemapState* map = engine_->layer_manager().tilemap_mut(1);
        ASSERT_TRUE(map && map->map_texture);
        (void)gl_->read_screen_pixels();
        gl_->clear_screen(0, 0, 0, 255);
        // The map is 3x2 tiles of 4x4 from an 8x4 tileset, drawn with the same scroll and wrap as
        // the engine's frame. Its screen must equal the one the engine drew.
        ASSERT_TRUE(gl_->render_tilemap(*tileset, *map->map_texture, 3, 2, 4, 4, 8, 4, c.scroll_x,
                                        c.scroll_y, Rect{0, 0, 320, 200}, 0, {}, c.wrap_x,
                                        c.wrap_y));
        gl_->present();
        const auto one_pass = gl_->read_screen_pixels();
        ASSERT_TRUE(one_pass);
        EXPECT_EQ(*quads, *one_pass) << "scroll " << c.scroll_x << "," << c.scroll_y;
    }
}

}  // namespace
}  // namespace vozorode::gl::testing
