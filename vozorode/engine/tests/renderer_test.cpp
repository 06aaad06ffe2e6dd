// The interface's own defaults and value types, and the software renderer
// that every engine test stands on.
#include "vozorode/testing/software_renderer.hpp"

#include <gtest/gtest.h>

namespace vozorode {
namespace {

using testing::Rgba8;
using testing::SoftTexture;
using testing::SoftwareRenderer;

TEST(RendererInterface, Defaults) {
    SoftwareRenderer renderer;
    Renderer& base = renderer;
    // These are the base-class defaults: a handle prints its id, async reads report that they are
    // unsupported, and a confirmation dialog answers no.
    EXPECT_EQ(TextureHandle{12}.to_string(), "TextureHandle(12)");
    auto async = base.read_pixels_async({});
    ASSERT_FALSE(async.has_value());
    EXPECT_EQ(async.error(), "Async pixel reads not supported by this renderer");
    EXPECT_FALSE(base.show_confirmation_dialog("Quit?", "Really?"));
}

TEST(RendererInterface, MapTextureEncodesSignAndMagnitude) {
    // Each value becomes four bytes: the magnitude's low three bytes, lowest first, with 128 added
    // to the third byte for a negative value, then 255. So 5 gives 5 0 0 255, -5 gives 5 0 128
    // 255, and 0x123456 gives hex 56 34 12. INT32_MIN has no magnitude bits in the low three
    // bytes, so it gives only the sign: 0 0 128 255.
    EXPECT_EQ(Renderer::encode_map_pixels({5, -5, 0x123456, INT32_MIN}),
              (std::vector<std::uint8_t>{5, 0, 0, 255, 5, 0, 128, 255, 0x56, 0x34, 0x12, 255, 0, 0,
                                         128, 255}));
    SoftwareRenderer renderer;
    auto map = renderer.create_map_texture(2, 1, {5, -5});
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(renderer.texture(*map)->pixel(1, 0), (Rgba8{5, 0, 128, 255}));
}

struct SoftwareRendererTest : ::testing::Test {
    SoftwareRenderer renderer;
    // Every test draws into a fresh 8 x 8 render target.
    TextureHandle target = *renderer.create_render_target(8, 8);
    const SoftTexture& pixels() { return *renderer.texture(target); }
    void draw(const DrawProcedure& procedure) {
        // Fails the test if the renderer refuses the draw.
        ASSERT_TRUE(renderer.draw_to_texture(target, procedure));
    }
};

TEST_F(SoftwareRendererTest, ShapesCoverTheirPixels) {
    draw([](DrawingContext& c) {
        c.set_color(255, 0, 0, 255);
        c.draw_rect(0, 0, 3, 3);
        c.draw_line(4, 0, 7, 3);
        c.fill_polygon({{0, 4}, {4, 4}, {4, 8}, {0, 8}});
    });
    const Rgba8 red{255, 0, 0, 255}, none{};
    const struct {
        int x, y;
        Rgba8 expected;
    } cases[] = {{0, 0, red}, {2, 2, red}, {1, 1, none}, {4, 0, red}, {7, 3, red},
                 {5, 1, red}, {0, 4, red}, {3, 7, red},  {4, 4, none}};
    for (const auto& c : cases)
        EXPECT_EQ(pixels().pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(SoftwareRendererTest, TranslucentDrawsBlendAndClearReplaces) {
    draw([](DrawingContext& c) {
        c.set_color(0, 0, 255, 255);
        c.clear();
        c.set_color(255, 0, 0, 128);
        c.draw_rect(0, 0, 2, 2);  // corners drawn once each
        c.set_color(0, 0, 0, 0);
        c.draw_point(5, 5);
    });
    // Half-transparent red over opaque blue gives red 255 × 128 / 255 = 128 and blue 255 × 127 /
    // 255 = 127, while alpha stays 255.
    EXPECT_EQ(pixels().pixel(0, 0), (Rgba8{128, 0, 127, 255}));
    EXPECT_EQ(pixels().pixel(1, 1), (Rgba8{128, 0, 127, 255}));
    // A point with alpha 0 leaves the blue beneath it.
    EXPECT_EQ(pixels().pixel(5, 5), (Rgba8{0, 0, 255, 255}));
    draw([](DrawingContext& c) {
        c.set_color(0, 0, 0, 0);
        c.clear();
    });
    // clear writes its colour outright, so a clear with alpha 0 empties the pixel instead of
    // blending.
    EXPECT_EQ(pixels().pixel(0, 0), Rgba8{});
}

TEST_F(SoftwareRendererTest, CopiesScaleMirrorAndBlendByTextureAlpha) {
    auto source = renderer.create_texture_from_pixels(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    ASSERT_TRUE(source.has_value());
    // The 2 x 1 source is stretched to 4 x 2, so each source pixel fills a 2 x 2 block, red on the
    // left and green on the right.
    draw([&](DrawingContext& c) { c.copy_texture(*source, std::nullopt, Rect{0, 0, 4, 2}); });
    EXPECT_EQ(pixels().pixel(1, 1), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(pixels().pixel(2, 0), (Rgba8{0, 255, 0, 255}));
    const CornerQuad corners = {Vec2{0, 4}, Vec2{2, 4}, Vec2{0, 5}, Vec2{2, 5}};
    // The texture corners are swapped left for right, so the copy comes out mirrored: green at x
    // 0, red at x 1.
    const CornerQuad mirrored = {Vec2{1, 0}, Vec2{0, 0}, Vec2{1, 1}, Vec2{0, 1}};
    draw([&](DrawingContext& c) { c.copy_texture_quad(*source, std::nullopt, corners, mirrored); });
    EXPECT_EQ(pixels().pixel(0, 4), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(pixels().pixel(1, 4), (Rgba8{255, 0, 0, 255}));
    // With its alpha set to 0, copying the texture leaves the red already there unchanged.
    renderer.set_texture_alpha(*source, 0);
    draw([&](DrawingContext& c) { c.copy_texture(*source, std::nullopt, Rect{0, 0, 4, 2}); });
    EXPECT_EQ(pixels().pixel(1, 1), (Rgba8{255, 0, 0, 255}));
}

TEST_F(SoftwareRendererTest, FarAwayLineEndsCostNothing) {
    // With no colour set, drawing uses opaque white, and ends at the int32 extremes still cover
    // the whole row of the target.
    draw([](DrawingContext& c) { c.draw_line(INT32_MIN, 3, INT32_MAX, 3); });
    EXPECT_EQ(pixels().pixel(0, 3), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(pixels().pixel(7, 3), (Rgba8{255, 255, 255, 255}));
}

TEST_F(SoftwareRendererTest, PixelTransfers) {
    // A 2 x 2 texture needs 16 bytes, so 15 is refused; 10 bytes is refused as an update too.
    EXPECT_FALSE(renderer.create_texture_from_pixels(2, 2, std::vector<std::uint8_t>(15)));
    EXPECT_FALSE(renderer.update_texture_pixels(target, std::vector<std::uint8_t>(10), 32));
    ASSERT_TRUE(renderer.write_pixel(target, 1, 2, 1, 2, 3, 4));
    // A write outside the texture still reports success.
    EXPECT_TRUE(renderer.write_pixel(target, -1, 0, 1, 2, 3, 4));
    auto read = renderer.read_pixels(target, Rect{1, 2, 1, 1});
    EXPECT_EQ(*read, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    auto copy = renderer.copy_texture_region(target, Rect{1, 2, 2, 2});
    EXPECT_EQ(renderer.texture(*copy)->pixel(0, 0), (Rgba8{1, 2, 3, 4}));
    // A zero-width region is an error.
    EXPECT_EQ(renderer.copy_texture_region(target, Rect{0, 0, 0, 1}).error(),
              "Cannot copy zero-size region");
}

TEST(SoftwareRendererScreen, PresentComposesTheRecordedFrame) {
    SoftwareRenderer renderer;
    ASSERT_TRUE(renderer.create_window(4, 4, "t", 1, 1, false));
    auto layer = renderer.create_texture_from_pixels(1, 1, {0, 0, 255, 128});
    renderer.clear_screen(255, 255, 255, 255);
    ASSERT_TRUE(renderer.copy_to_screen(*layer, std::nullopt, Rect{0, 0, 2, 2}));
    // Nothing reaches the frame until present is called.
    EXPECT_EQ(renderer.frame_pixel(0, 0), Rgba8{});
    renderer.present();
    // Half-transparent blue over the white clear gives 255 × 127 / 255 = 127 for red and green;
    // the 1 x 1 layer stretched to 2 x 2 leaves (3, 3) white.
    EXPECT_EQ(renderer.frame_pixel(1, 1), (Rgba8{127, 127, 255, 255}));
    EXPECT_EQ(renderer.frame_pixel(3, 3), (Rgba8{255, 255, 255, 255}));
    // A second present with nothing recorded since shows opaque black, so each present consumes
    // its recorded frame.
    renderer.present();
    EXPECT_EQ(renderer.frame_pixel(3, 3), (Rgba8{0, 0, 0, 255}));
}

}  // namespace
}  // namespace vozorode
