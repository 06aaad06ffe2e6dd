// Frame composition: layer, z and slot order, sprite sheets, transforms,
// tile maps drawn tile by tile, layer animations, and a steady frame that
// neither sorts nor grows anything.
#include "engine_test_support.hpp"
#include "vozorode/frame_renderer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using namespace std::chrono_literals;
using test::EngineFixture;
using test::Rgba8;

// Drives the engine through EngineFixture with protocol commands, shows a frame and reads pixels
// back from the test renderer to check how sprites, tile maps and layers are composed. Helpers
// build solid images and a 64 x 32 sprite sheet in which each 16 x 16 frame has its own colour, so
// one sampled pixel tells which frame was drawn; kBlack is the colour where nothing is drawn. Each
// test builds its own fixture and registers textures before sending sprite commands that name
// them. Each test calls show_frame before it reads frame_pixel. The quad math is checked directly,
// and the engine's sort counter shows when the sprite order is rebuilt.
const Rgba8 kBlack{0, 0, 0, 255};

// Packs w * h copies of c as RGBA bytes, row after row: a 4 x 4 image gives 64 bytes, and a zero
// width or height gives an empty vector.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba8 c) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    return pixels;
}

// Frame k of a sheet of 16 x 16 frames, 4 to a row, is filled with this.
Rgba8 frame_colour(std::uint32_t k) {
    // k is a frame index from 0 to 7 of the sheet built by add_sheet. For k 5 the colour is (110,
    // 100, 195, 255). The red channel is 150 at most, so it stays inside 8 bits and no two frames
    // share a colour.
    return {static_cast<std::uint8_t>(10 + k * 20), 100, static_cast<std::uint8_t>(200 - k), 255};
}

void add_sheet(EngineFixture& f, const std::string& name) {
    // 64 x 32 pixels of 4 bytes each. With 16 x 16 frames this makes 4 columns by 2 rows, which
    // are frames 0 to 7.
    std::vector<std::uint8_t> pixels(64 * 32 * 4);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            // Pixel (x, y) lies in frame (y / 16) * 4 + x / 16. For x 20 and y 17 that is 1 * 4 +
            // 1 = 5.
            const Rgba8 c = frame_colour((y / 16) * 4 + x / 16);
            std::memcpy(&pixels[(y * 64 + x) * 4], &c, 4);
        }
    // The two 16s give the frame size that turns the image into a sheet. add_image passes
    // std::nullopt there instead, for a plain single image.
    ASSERT_TRUE(
        f.engine->texture_store().insert_image_data(name, 64, 32, pixels, 16, 16, *f.renderer));
}

void add_image(EngineFixture& f, const std::string& name, std::uint32_t w, std::uint32_t h,
               Rgba8 c) {
    ASSERT_TRUE(f.engine->texture_store().insert_image_data(
        name, w, h, solid(w, h, c), std::nullopt, std::nullopt, *f.renderer));
}

// Sets only id, position, texture and visibility. Layer, z, frame, flips, rotation and scale keep
// their SetSpriteCmd defaults, and the tests change them on the returned command.
proto::SetSpriteCmd sprite(proto::SpriteId id, float x, float y, std::string image) {
    return proto::SetSpriteCmd{
        .id = id, .x = x, .y = y, .texture = std::move(image), .visible = true};
}

TEST(FrameComposition, SpriteSheetFrameIsDrawnAtItsPosition) {
    EngineFixture f;
    add_sheet(f, "sheet");
    auto cmd = sprite(0, 10, 10, "sheet");
    cmd.frame = 5;
    f.run(cmd);
    f.show_frame();
    // A 16 x 16 frame placed at (10, 10) covers pixels 10 to 25 on both axes. So 25 is its last
    // pixel, and 9 and 26 lie just outside.
    EXPECT_EQ(f.renderer->frame_pixel(10, 10), frame_colour(5));
    EXPECT_EQ(f.renderer->frame_pixel(25, 25), frame_colour(5));
    EXPECT_EQ(f.renderer->frame_pixel(9, 10), kBlack);
    EXPECT_EQ(f.renderer->frame_pixel(26, 25), kBlack);
    // A frame beyond the sheet shows frame 0.
    cmd.frame = 8;
    // The sheet has frames 0 to 7, so 8 is the first index past its end.
    f.run(cmd);
    f.show_frame();
    EXPECT_EQ(f.renderer->frame_pixel(10, 10), frame_colour(0));
}

TEST(FrameComposition, LayersThenZThenSlotDecideWhatIsOnTop) {
    const Rgba8 red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    struct Case {
        const char* name;
        proto::SpriteId first_id;
        std::int32_t first_z;
        Layer first_layer;
        proto::SpriteId second_id;
        std::int32_t second_z;
        Layer second_layer;
        Rgba8 expected;  // the first is red, the second green
    };
    // With layer and z equal, the sprite with the higher id wins even when its command runs first.
    // A lower z goes under even with the higher id, and a higher layer wins over any z.
    const Case cases[] = {
        {"equal keys: the later slot on top", 3, 0, 1, 7, 0, 1, green},
        {"equal keys, slots swapped", 7, 0, 1, 3, 0, 1, red},
        {"lower z under, whatever the slot", 1, 0, 1, 5, -1, 1, red},
        {"higher layer over a higher z", 1, 9, 2, 5, -3, 1, red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        add_image(f, "red", 8, 8, red);
        add_image(f, "green", 8, 8, green);
        // Both layers get descriptors, because sprites on a layer without one are not drawn, as
        // the second half of this test shows.
        for (Layer layer : {Layer{1}, Layer{2}})
            f.run(proto::CreateLayerCmd{.id = layer, .width = 64, .height = 48});
        auto first = sprite(c.first_id, 4, 4, "red");
        first.z_order = c.first_z;
        first.layer = c.first_layer;
        auto second = sprite(c.second_id, 4, 4, "green");
        second.z_order = c.second_z;
        second.layer = c.second_layer;
        f.run(first);
        f.run(second);
        f.show_frame();
        EXPECT_EQ(f.renderer->frame_pixel(6, 6), c.expected);
    }
    // A higher layer's own picture covers the sprites of the layers below it;
    // sprites of a layer without a descriptor are not drawn at all.
    EngineFixture f;
    add_image(f, "red", 8, 8, red);
    f.run(proto::CreateLayerCmd{.id = 2, .width = 64, .height = 48});
    f.run(proto::CreateLayerCmd{.id = 3, .width = 64, .height = 48});
    // Clearing layer 3 to palette entry 1 fills its whole 64 x 48 picture, and that picture lies
    // over everything on layer 2.
    f.run(proto::ClsCmd{.color = 1, .layer = 3});
    auto under = sprite(0, 4, 4, "red");
    under.layer = 2;
    f.run(under);
    auto orphan = sprite(1, 40, 4, "red");
    // Layer 9 is never created. The sprite sits at x 40, away from the other one, so pixel (42, 6)
    // could only come from it.
    orphan.layer = 9;
    f.run(orphan);
    f.show_frame();
    EXPECT_EQ(f.renderer->frame_pixel(6, 6), test::rgba(f.engine->palette().entry(1)));
    f.run(proto::DestroyLayerCmd{.id = 3});
    f.show_frame();
    // With layer 3 destroyed, nothing covers layer 2 and the red sprite shows again.
    EXPECT_EQ(f.renderer->frame_pixel(6, 6), red);
    // Still black: the sprite on the undescribed layer 9 stays undrawn even when nothing covers
    // it.
    EXPECT_EQ(f.renderer->frame_pixel(42, 6), kBlack);
    (void)blue;
}

TEST(FrameComposition, QuadMathTurnsClockwiseAndFlipsOnlyTextureCoordinates) {
    // Rotate 90 about the centre of a 10 x 20 rectangle at the origin: the
    // pivot is (5, 10) and the top-left corner lands at (15, 5).
    auto turned =
        compute_transformed_quad_with_origin(std::nullopt, false, false, 0, 0, 10, 20, 90);
    // Corners run top-left, top-right, bottom-left, bottom-right. The top-left corner lies at (-5,
    // -10) from the pivot. A clockwise quarter turn with y pointing down maps (dx, dy) to (-dy,
    // dx), which gives (10, -5), and adding the pivot gives (15, 5).
    EXPECT_NEAR(turned.corners[0].x, 15.0f, 1e-4);
    EXPECT_NEAR(turned.corners[0].y, 5.0f, 1e-4);
    // The bottom-right corner lies at (5, 10) from the pivot and maps to (-10, 5), which lands on
    // (-5, 15), left of the origin.
    EXPECT_NEAR(turned.corners[3].x, -5.0f, 1e-4);
    EXPECT_NEAR(turned.corners[3].y, 15.0f, 1e-4);
    // A square turned about its centre: top-left goes to the top-right.
    auto square =
        compute_transformed_quad_with_origin(std::pair{0.5f, 0.5f}, false, false, 0, 0, 16, 16, 90);
    EXPECT_NEAR(square.corners[0].x, 16.0f, 1e-4);
    EXPECT_NEAR(square.corners[0].y, 0.0f, 1e-4);
    // Below the threshold nothing turns.
    auto still =
        compute_transformed_quad_with_origin(std::nullopt, false, false, 3, 4, 10, 20, 0.00005f);
    // This is an exact compare with no tolerance. Below the threshold the corners are the plain
    // rectangle from (3, 4) to (13, 24), with no rounding from a sine or cosine.
    EXPECT_EQ(still.corners, (CornerQuad{Vec2{3, 4}, Vec2{13, 4}, Vec2{3, 24}, Vec2{13, 24}}));
    struct Case {
        bool flip_x, flip_y;
        CornerQuad tex;
    };
    const Case flips[] = {
        {false, false, {Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}}},
        {true, false, {Vec2{1, 0}, Vec2{0, 0}, Vec2{1, 1}, Vec2{0, 1}}},
        {false, true, {Vec2{0, 1}, Vec2{1, 1}, Vec2{0, 0}, Vec2{1, 0}}},
        {true, true, {Vec2{1, 1}, Vec2{0, 1}, Vec2{1, 0}, Vec2{0, 0}}},
    };
    // flip_x swaps only the u values and flip_y only the v values. The corners stay those of the
    // unturned quad.
    for (const auto& c : flips) {
        auto quad =
            compute_transformed_quad_with_origin(std::nullopt, c.flip_x, c.flip_y, 3, 4, 10, 20, 0);
        EXPECT_EQ(quad.tex_coords, c.tex);
        EXPECT_EQ(quad.corners, still.corners);
    }
}

TEST(FrameComposition, FlippedAndTurnedSpritesShowTheirPixelsMirrored) {
    EngineFixture f;
    // Left half red, right half green.
    std::vector<std::uint8_t> pixels(8 * 8 * 4);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const Rgba8 c = x < 4 ? Rgba8{255, 0, 0, 255} : Rgba8{0, 255, 0, 255};
            std::memcpy(&pixels[(y * 8 + x) * 4], &c, 4);
        }
    ASSERT_TRUE(f.engine->texture_store().insert_image_data("halves", 8, 8, pixels, std::nullopt,
                                                            std::nullopt, *f.renderer));
    auto cmd = sprite(0, 10, 10, "halves");
    cmd.flip_x = true;
    f.run(cmd);
    f.show_frame();
    // The 8 x 8 sprite covers x 10 to 17. Flipped, its first column shows the green right half and
    // its last column the red left half.
    EXPECT_EQ(f.renderer->frame_pixel(10, 12), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(f.renderer->frame_pixel(17, 12), (Rgba8{255, 0, 0, 255}));
    // Turned 90 degrees clockwise: the left half goes to the top.
    cmd.flip_x = false;
    cmd.rotate = 90;
    f.run(cmd);
    f.show_frame();
    // The square turns about its centre and keeps its footprint, so its top row is now red and its
    // bottom row green.
    EXPECT_EQ(f.renderer->frame_pixel(12, 10), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(f.renderer->frame_pixel(12, 17), (Rgba8{0, 255, 0, 255}));
}

TEST(FrameComposition, SizeAlphaOriginAndScroll) {
    EngineFixture f;
    add_image(f, "white", 4, 4, Rgba8{255, 255, 255, 255});
    f.run(proto::CreateLayerCmd{.id = 1, .width = 64, .height = 48});
    f.run(proto::SetScrollCmd{.x = 2, .y = 0, .layer = 1});
    auto cmd = sprite(0, 20, 20, "white");
    cmd.layer = 1;
    // The scale doubles only the width, so the 4 x 4 image is drawn 8 x 4.
    cmd.scale = proto::Vec2f{2.0f, 1.0f};
    f.run(cmd);
    // The state update sets the origin. The scale stays as the sprite command set it, since the
    // drawn width is still 8.
    f.run(proto::SpriteStateUpdateCmd{
        .updates = {{.id = 0, .x = 20, .y = 20, .origin = proto::Vec2f{0.5f, 0.0f}}}});
    f.show_frame();
    // 8 x 4, centred on x 20, moved left by the layer's scroll.
    EXPECT_EQ(f.renderer->frame_pixel(14, 20), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(f.renderer->frame_pixel(21, 23), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(f.renderer->frame_pixel(13, 20), kBlack);
    EXPECT_EQ(f.renderer->frame_pixel(22, 20), kBlack);
    // A negative scale draws nothing.
    cmd.scale = proto::Vec2f{-1.0f, 1.0f};
    f.run(cmd);
    f.show_frame();
    // Pixel (16, 21) was inside the earlier sprite.
    EXPECT_EQ(f.renderer->frame_pixel(16, 21), kBlack);
    // A layer at alpha 0.5 is drawn with texture alpha 127.
    f.run(proto::SetLayerCmd{.id = 1, .alpha = 0.5f});
    f.show_frame();
    auto target = f.engine->layer_manager().target(1);
    // 0.5 * 255 is 127.5, and the layer's target texture carries 127, with the fraction dropped.
    EXPECT_EQ(f.renderer->texture(*target)->alpha, 127);
}

TEST(FrameComposition, TileMapIsDrawnTileByTileWhenTheRendererHasNoMapPass) {
    EngineFixture f;
    add_sheet(f, "tiles");
    f.run(proto::CreateLayerCmd{.id = 1, .width = 64, .height = 48});
    // Tiles 1 and 6, an empty cell and tile 3 animated to 7 after 250 ms.
    f.run(proto::CreateTilemapCmd{
        .layer_id = 1,
        .width = 4,
        .height = 1,
        .tile_width = 16,
        .tile_height = 16,
        .tileset = "tiles",
        .tiles = {1, 6, 0, 3},
        .animations = {{.base_tile = 3, .frames = {3, 7}, .frame_time_ms = 250}}});
    // Tile animation follows the renderer's shader time, not the fixture clock. 0.3 s is past the
    // 250 ms frame time, so tile 3 shows as tile 7.
    f.renderer->advance_shader_time(0.3f);
    f.show_frame();
    // Tile numbers count from 1: tile 1 draws sheet frame 0, tile 6 draws frame 5 and tile 7 draws
    // frame 6, while 0 leaves the cell empty.
    EXPECT_EQ(f.renderer->frame_pixel(1, 1), frame_colour(0));
    EXPECT_EQ(f.renderer->frame_pixel(17, 1), frame_colour(5));
    EXPECT_EQ(f.renderer->frame_pixel(33, 1), kBlack);
    EXPECT_EQ(f.renderer->frame_pixel(49, 1), frame_colour(6));
    f.run(proto::SetScrollCmd{.x = 4, .y = 0, .layer = 1});
    f.show_frame();
    // Scrolled by 4, the second cell spans x 12 to 27, so x 12 now shows tile 6.
    EXPECT_EQ(f.renderer->frame_pixel(12, 1), frame_colour(5));
}

TEST(FrameComposition, WrappedLayerIsStillDrawnWhenTheRendererHasNoWrapPass) {
    EngineFixture f;
    f.run(proto::CreateLayerCmd{.id = 1, .width = 64, .height = 48});
    f.run(proto::ClsCmd{.color = 3, .layer = 1});
    // Turning on horizontal wrap must not drop the layer: its clear colour still fills the frame.
    f.run(proto::SetLayerCmd{.id = 1, .wrap_x = true});
    f.show_frame();
    EXPECT_EQ(f.renderer->frame_pixel(5, 5), test::rgba(f.engine->palette().entry(3)));
}

TEST(FrameComposition, LayerAnimationShowsItsFramesInOrder) {
    EngineFixture f;
    const Layer frames[] = {10, 11, 12};
    for (std::size_t i = 0; i < 3; ++i) {
        f.run(proto::CreateLayerCmd{.id = frames[i], .width = 64, .height = 48});
        f.run(proto::ClsCmd{.color = static_cast<std::int32_t>(i + 1), .layer = frames[i]});
    }
    f.run(proto::CreateLayerCmd{.id = 1, .width = 64, .height = 48});
    f.run(proto::SetLayerAnimationCmd{
        .layer_id = 1, .frame_layer_ids = {10, 11, 12}, .frame_time = 100});
    const auto colour = [&](int index) { return test::rgba(f.engine->palette().entry(index)); };
    // The frame layers are no longer composed; layer 1 shows its own picture.
    f.show_frame();
    // No frame layer shows before any time passes, and layer 1 itself was never cleared, so the
    // pixel is black.
    EXPECT_EQ(f.renderer->frame_pixel(5, 5), kBlack);
    // Each 100 ms step moves one frame on and wraps after the last. At 100 ms the frame is layer
    // 11 (colour 2), at 200 ms layer 12 (3), at 300 ms layer 10 (1) and at 400 ms layer 11 (2).
    for (int expected : {2, 3, 1, 2}) {
        f.clock.advance(100ms);
        f.show_frame();
        EXPECT_EQ(f.renderer->frame_pixel(5, 5), colour(expected));
    }
}

TEST(FrameComposition, SteadyFramesReuseTheSortedOrder) {
    EngineFixture f;
    add_image(f, "dot", 2, 2, Rgba8{255, 255, 255, 255});
    for (proto::SpriteId id = 0; id < 50; ++id) {
        auto cmd = sprite(id, id, id, "dot");
        // z runs from 50 for id 0 down to 1 for id 49, the reverse of id order, so the first frame
        // has to sort.
        cmd.z_order = 50 - id;
        f.run(cmd);
    }
    f.show_frame();
    const auto sorts = f.engine->sprite_sorts();
    // The first frame sorts once, and the five identical frames after it add no sorts.
    EXPECT_EQ(sorts, 1u);
    for (int i = 0; i < 5; ++i) f.show_frame();
    EXPECT_EQ(f.engine->sprite_sorts(), sorts);
    // Moving sprites does not change their order.
    f.run(proto::MoveSpriteCmd{.id = 3, .x = 30, .y = 1});
    f.show_frame();
    EXPECT_EQ(f.engine->sprite_sorts(), sorts);
    f.run(proto::SpriteStateUpdateCmd{
        .updates = {{.id = 60, .x = 1, .y = 1, .texture = std::string("dot")}}});
    f.show_frame();
    // A new sprite below the others changes the order once.
    EXPECT_EQ(f.engine->sprite_sorts(), sorts + 1);
    f.show_frame();
    // The order is settled again, so one more frame does not sort.
    EXPECT_EQ(f.engine->sprite_sorts(), sorts + 1);
}

}  // namespace
}  // namespace vozorode
