// PutImage onto layers and virtual targets, and GetImage.
#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using test::EngineFixture;

// Registers three all-white images before each test: a 64 x 32 sheet of 16 x 16 frames, a
// frameless 10 x 10 picture and a 32 x 8 strip of 8 x 8 tiles. Clearing the call log afterwards
// means each test sees only the calls its own commands make.
struct PutFixture : EngineFixture {
    PutFixture() {
        add("sheet", 64, 32, 16, 16);
        add("ten", 10, 10, std::nullopt, std::nullopt);
        add("tiles8", 32, 8, 8, 8);
        renderer->clear_calls();
    }
    void add(const std::string& name, std::uint32_t w, std::uint32_t h,
             std::optional<std::uint32_t> fw, std::optional<std::uint32_t> fh) {
        // The byte count, four bytes per pixel, is computed in std::size_t starting from the first
        // factor.
        ASSERT_TRUE(engine->texture_store().insert_image_data(
            name, w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255), fw, fh, *renderer));
    }
    std::uint64_t handle(const std::string& name) {
        // Dereferences the optional sprite handle, so the image must already have one.
        return engine->texture_store().sprite_handle(name)->id;
    }
};

TEST(PutImage, SourceAndDestinationSizes) {
    struct Case {
        const char* name;
        proto::PutImageCmd command;
        std::string expected;  // "source destination"
    };
    // The expected strings give the source x y w h, then the destination x y w h. The sheet has 64
    // / 16 = 4 columns, so frame 5 is column 1, row 1, with source (16, 16). A scale of 2 x 0.5 on
    // the 10 x 10 picture draws 20 x 5. scale_to gives the size directly, and a negative width
    // saturates to 0. A region is two corners, (4, 2) to (12, 10), so 8 x 8; reversed corners give
    // zero size rather than being swapped.
    const Case cases[] = {
        {"frame 5 of a 4-column sheet",
         {.x = 1, .y = 2, .texture = "sheet", .frame = 5},
         "16 16 16 16 1 2 16 16"},
        {"scale", {.texture = "ten", .scale = proto::Vec2f{2, 0.5f}}, "0 0 10 10 0 0 20 5"},
        {"scale_to saturates",
         {.texture = "ten", .scale_to = proto::Vec2f{-3, 7}},
         "0 0 10 10 0 0 0 7"},
        {"region", {.texture = "sheet", .region = proto::Rect{4, 2, 12, 10}}, "4 2 8 8 0 0 8 8"},
        {"reversed region is empty",
         {.texture = "sheet", .region = proto::Rect{12, 10, 4, 2}},
         "12 10 0 0 0 0 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so exactly one copy is logged.
        PutFixture f;
        f.run(c.command);
        // The trailing space keeps copy_texture_quad and copy_texture_region out of the match.
        const auto copies = f.renderer->calls_starting("copy_texture ");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0],
                  fmt::format("copy_texture {} {}", f.handle(c.command.texture), c.expected));
    }
}

TEST(PutImage, TransformsTakeTheQuadPath) {
    PutFixture f;
    f.run(proto::PutImageCmd{.texture = "ten", .flip_x = true});
    f.run(proto::PutImageCmd{.texture = "ten", .rotate = 90});
    // A flip or a rotation switches the draw to a corner quad instead of a rectangle copy.
    EXPECT_EQ(f.renderer->calls_starting("copy_texture_quad").size(), 2u);
    EXPECT_TRUE(f.renderer->calls_starting("copy_texture ").empty());
}

TEST(PutImage, RotatedImageLandsWhereTheQuadMathSays) {
    PutFixture f;
    // A 10 x 20 picture, top half red, turned 90 degrees at the origin:
    // the red half ends on the right.
    std::vector<std::uint8_t> pixels(10 * 20 * 4);
    for (std::size_t i = 0; i < 200; ++i) {
        const bool top = i < 100;
        // Pixels 0 to 99, the first ten rows, are red and the rest green; blue stays zero.
        pixels[i * 4] = top ? 255 : 0;
        pixels[i * 4 + 1] = top ? 0 : 255;
        pixels[i * 4 + 3] = 255;
    }
    ASSERT_TRUE(f.engine->texture_store().insert_image_data("tall", 10, 20, pixels, std::nullopt,
                                                            std::nullopt, *f.renderer));
    f.run(proto::PutImageCmd{.x = 10, .y = 10, .texture = "tall", .rotate = 90});
    // The pivot is (15, 20); the picture now spans x 5..25, y 15..25.
    EXPECT_EQ(f.layer_pixel(0, 20, 20), (test::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(f.layer_pixel(0, 8, 20), (test::Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(f.layer_pixel(0, 15, 12), (test::Rgba8{}));
}

TEST(PutImage, GridDrawsEachCellAndSkipsEmptyOnes) {
    PutFixture f;
    // The map rows are [0, -1] and [1]. Tile 0 goes at (4, 6), the -1 cell is skipped, and tile 1,
    // taken from x 8 of the strip, goes one row down at (4, 14).
    f.run(proto::PutImageCmd{.x = 4, .y = 6, .texture = "tiles8", .map = {{{0, -1}, {1}}}});
    const auto copies = f.renderer->calls_starting("copy_texture ");
    const auto id = f.handle("tiles8");
    EXPECT_EQ(copies, (std::vector<std::string>{
                          fmt::format("copy_texture {} 0 0 8 8 4 6 8 8", id),
                          fmt::format("copy_texture {} 8 0 8 8 4 14 8 8", id),
                      }));
    // Flipped, the grid is mirrored: cell (0, 0) moves to the right end.
    f.renderer->clear_calls();
    f.run(
        proto::PutImageCmd{.x = 0, .y = 0, .texture = "tiles8", .flip_x = true, .map = {{{2, 3}}}});
    // When flipped, each of the two cells goes through the quad path.
    EXPECT_EQ(f.renderer->calls_starting("copy_texture_quad").size(), 2u);
}

TEST(PutImage, VirtualTargetDrawsIntoItsImageAndRefreshesIt) {
    PutFixture f;
    f.add("canvas", 16, 16, std::nullopt, std::nullopt);
    // Binds layer 120 as a virtual target that draws into the canvas image.
    f.run(proto::SetRenderTargetCmd{.name = "canvas", .layer = 120});
    ASSERT_TRUE(f.engine->texture_store().ensure_sprite_handle("canvas", *f.renderer));
    // Drawing to the target gives the canvas a render handle and discards the sprite handle made
    // just before.
    f.run(proto::PutImageCmd{.texture = "ten", .layer = 120});
    EXPECT_TRUE(f.engine->texture_store().image_render_handle("canvas"));
    // The stale sprite texture of the image is dropped, to be made again.
    EXPECT_FALSE(f.engine->texture_store().sprite_handle("canvas"));
    // Unknown images and unbound virtual targets draw nothing.
    f.renderer->clear_calls();
    f.run(proto::PutImageCmd{.texture = "nothing"});
    // Layer 130 was never bound, so this draws nothing either.
    f.run(proto::PutImageCmd{.texture = "ten", .layer = 130});
    EXPECT_TRUE(f.renderer->calls_starting("draw_to_texture").empty());
}

TEST(PutImage, AnImageDrawnIntoIsCopiedFromItsTargetWithoutUploads) {
    PutFixture f;
    f.add("canvas", 16, 16, std::nullopt, std::nullopt);
    f.run(proto::SetRenderTargetCmd{.name = "canvas", .layer = 120});
    f.run(proto::PsetCmd{.x = 1, .y = 1, .color = 4, .layer = 120});
    // Layer 1 is drawn once before the texture count is taken, so any texture its first use makes
    // falls outside the comparison.
    f.run(proto::PsetCmd{.x = 0, .y = 0, .color = 0, .layer = 1});
    const auto made = f.renderer->counters().textures_created;
    for (int i = 0; i < 3; ++i) {
        f.run(proto::PsetCmd{.x = i, .y = 2, .color = 4, .layer = 120});
        f.renderer->clear_calls();
        // Each copy reads straight from the canvas's render handle, using its whole 16 x 16 area.
        f.run(proto::PutImageCmd{.x = 5, .y = 5, .texture = "canvas", .layer = 1});
        EXPECT_EQ(f.renderer->calls_starting("copy_texture "),
                  (std::vector<std::string>{
                      fmt::format("copy_texture {} 0 0 16 16 5 5 16 16",
                                  f.engine->texture_store().image_render_handle("canvas")->id)}));
    }
    EXPECT_EQ(f.renderer->counters().textures_created, made);
    // Canvas pixel (2, 2) was set to colour 4 in the last pass, and the canvas sits at (5, 5) on
    // layer 1.
    EXPECT_EQ(f.layer_pixel(1, 5 + 2, 5 + 2), test::rgba(f.engine->palette().color(4)));
}

TEST(GetImage, CopiesTheNormalisedRectangle) {
    PutFixture f;
    f.run(proto::ClsCmd{.color = 1});
    // The corners (10, 10) and (4, 2) are normalised to x 4 and y 2, with width 6 and height 8.
    auto reply = f.run(proto::GetImageCmd{.x1 = 10, .y1 = 10, .x2 = 4, .y2 = 2, .name = "grab"});
    EXPECT_EQ(reply, GfxEvent(GfxEvent::ResourceLoaded{"grab", 6, 8}));
    const auto copies = f.renderer->calls_starting("copy_texture_region");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0].find(" 4 2 6 8 ->"), std::string::npos) << copies[0];
    const ImageData* image = f.engine->texture_store().get_image_data("grab");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 6u);
    // Equal x coordinates give zero width, so no image is made and nothing is answered; layer 42
    // here gets the same empty answer.
    EXPECT_EQ(f.run(proto::GetImageCmd{.x1 = 3, .y1 = 0, .x2 = 3, .y2 = 9, .name = "flat"}),
              std::nullopt);
    EXPECT_EQ(
        f.run(proto::GetImageCmd{.x1 = 0, .y1 = 0, .x2 = 3, .y2 = 9, .name = "x", .layer = 42}),
        std::nullopt);
}

}  // namespace
}  // namespace vozorode
