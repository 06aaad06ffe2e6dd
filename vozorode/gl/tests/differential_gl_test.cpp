// The same scenes drawn by the GL renderer and by the engine's software
// renderer give the same pixels.

#include <gtest/gtest.h>

#include <functional>

#include "gl_test_window.hpp"
#include "vozorode/testing/software_renderer.hpp"

namespace vozorode::gl::testing {
namespace {

// Runs each scene in the table twice, once through the test window's GL renderer and once through
// a fresh software renderer, then compares every texture the scene returns and finally the screen.
// A scene builds all its inputs through the shared Renderer and DrawingContext interface, so one
// lambda serves both renderers. Each scene reopens the window at kScreen by kScreen and makes a
// new software renderer, so no textures or screen contents carry over from earlier scenes. Pixel
// buffers are compared as the output of unpicture_exact at the texture's width.
constexpr std::uint32_t kScreen = 16;

// A scene draws through the interface only and returns the textures whose
// pixels are compared; the screen is compared after a present.
struct Scene {
    // Appended to every failure message so a mismatch names its scene.
    const char* name;
    // The returned handles are paired by index between the two runs, so a scene must return the
    // same number of textures in the same order on both renderers.
    std::function<std::vector<TextureHandle>(Renderer&)> draw;
};

// The texture is as wide as the first row and as tall as the row count, so {"RGBY", "CMKW"} gives
// 4 by 2; the creation result is dereferenced without a check.
TextureHandle make(Renderer& r, const std::vector<std::string>& rows) {
    return *r.create_texture_from_pixels(static_cast<std::uint32_t>(rows[0].size()),
                                         static_cast<std::uint32_t>(rows.size()), picture(rows));
}

// Creates a w by h render target and draws fn into it; a false result from draw_to_texture is
// recorded as a non-fatal failure, and the handle is returned either way.
TextureHandle drawn(Renderer& r, std::uint32_t w, std::uint32_t h,
                    const std::function<void(DrawingContext&)>& fn) {
    const TextureHandle t = *r.create_render_target(w, h);
    EXPECT_TRUE(r.draw_to_texture(t, fn));
    return t;
}

// Texture coordinates for the corners in the order the destination quads list them (top-left,
// top-right, bottom-left, bottom-right), with u swapped so the image is mirrored left to right.
constexpr CornerQuad kMirrorX{Vec2{1, 0}, Vec2{0, 0}, Vec2{1, 1}, Vec2{0, 1}};

const std::vector<Scene>& scenes() {
    // Built once, on the first call, and shared by every later call.
    static const std::vector<Scene> table{
        {"rectangles, outlines and clipping",
         [](Renderer& r) {
             return std::vector{drawn(r, 12, 10, [](DrawingContext& c) {
                 c.set_color(10, 200, 30, 255);
                 // Starts at -2,-2 and so is clipped at the top and left; the outline at 11,8 runs
                 // past the right and bottom edges, and the 1 by 1 outline is a single pixel.
                 c.fill_rect(-2, -2, 6, 5);
                 c.set_color(250, 20, 90, 255);
                 c.draw_rect(3, 2, 7, 6);
                 c.draw_rect(11, 8, 4, 4);
                 c.draw_rect(0, 9, 1, 1);
             })};
         }},
        // Lines of other slopes differ by design: the GPU covers the pixel
        // centres within a one-pixel-wide band along the line, the software
        // renderer steps one pixel along the major axis.
        {"lines: axis-aligned, diagonal, reversed and points",
         [](Renderer& r) {
             return std::vector{drawn(r, 12, 12, [](DrawingContext& c) {
                 // Horizontal, reversed horizontal, vertical drawn upwards, then the two 45-degree
                 // diagonals, a point and a zero-length line: the cases where both renderers must
                 // agree.
                 c.draw_line(1, 1, 10, 1);
                 c.draw_line(10, 3, 2, 3);
                 c.draw_line(0, 11, 0, 5);
                 c.draw_line(2, 5, 8, 11);
                 c.draw_line(11, 4, 5, 10);
                 c.draw_point(11, 11);
                 c.draw_line(6, 6, 6, 6);
             })};
         }},
        {"translucent colours blend over opaque and transparent pixels",
         [](Renderer& r) {
             return std::vector{drawn(r, 8, 4, [](DrawingContext& c) {
                 c.set_color(0, 0, 255, 255);
                 c.fill_rect(0, 0, 4, 4);
                 for (int i = 0; i < 8; ++i) {
                     // Alpha runs 17, 47, ... 227 for i from 0 to 7; columns 0 to 3 fall on the
                     // opaque blue fill, columns 4 to 7 on pixels the scene never drew.
                     c.set_color(255, static_cast<std::uint8_t>(30 * i), 60,
                                 static_cast<std::uint8_t>(17 + 30 * i));
                     c.fill_rect(i, 0, 1, 2);
                     c.draw_point(i, 3);
                 }
             })};
         }},
        {"convex polygons",
         [](Renderer& r) {
             return std::vector{drawn(r, 12, 12, [](DrawingContext& c) {
                 c.set_color(255, 255, 0, 255);
                 c.fill_polygon({{1, 1}, {7, 1}, {7, 5}, {1, 5}});
                 c.set_color(0, 255, 255, 255);
                 c.fill_polygon({{2, 11}, {11, 11}, {11, 6}});
                 // A two-vertex polygon, a degenerate input both renderers must treat alike.
                 c.fill_polygon({{0, 0}, {1, 1}});
             })};
         }},
        {"clears",
         [](Renderer& r) {
             return std::vector{drawn(r, 6, 6, [](DrawingContext& c) {
                 // Drawn with whatever colour the context starts with, so the result depends on
                 // how clear treats that fill and the translucent clear colour.
                 c.fill_rect(0, 0, 6, 6);
                 c.set_color(20, 40, 60, 80);
                 c.clear();
                 c.set_color(255, 0, 0, 255);
                 c.fill_rect(2, 2, 2, 2);
             })};
         }},
        {"texture copies: scaled, regions, mirrored, textured polygons",
         [](Renderer& r) {
             const TextureHandle src = make(r, {"RGBY", "CMKW"});
             return std::vector{drawn(r, 16, 12, [&](DrawingContext& c) {
                 // Scales the whole 4 by 2 source by 2 to 8 by 4; the next copy takes the 2 by 2
                 // region at column 1 and scales it by 2 to 4 by 4.
                 c.copy_texture(src, std::nullopt, Rect{0, 0, 8, 4});
                 c.copy_texture(src, Rect{1, 0, 2, 2}, Rect{8, 0, 4, 4});
                 c.copy_texture_quad(src, std::nullopt,
                                     {Vec2{0, 4}, Vec2{8, 4}, Vec2{0, 8}, Vec2{8, 8}}, kMirrorX);
                 // The texture coordinates span the whole source, mapped onto the 8 by 8 square at
                 // 8,4.
                 c.textured_polygon(src, {{8, 4}, {16, 4}, {16, 12}, {8, 12}},
                                    {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
             })};
         }},
        {"texture alpha and non-blended copies",
         [](Renderer& r) {
             const TextureHandle src = make(r, {"RG", "BW"});
             // The texture alpha applies to every copy below: the first lands on black, the second
             // on undrawn pixels, and the third is drawn with blending turned off.
             r.set_texture_alpha(src, 100);
             return std::vector{drawn(r, 8, 2, [&](DrawingContext& c) {
                 c.set_color(0, 0, 0, 255);
                 c.fill_rect(0, 0, 4, 2);
                 c.copy_texture(src, std::nullopt, Rect{0, 0, 2, 2});
                 c.copy_texture(src, std::nullopt, Rect{4, 0, 2, 2});
                 c.set_blend_mode(false);
                 c.copy_texture(src, std::nullopt, Rect{2, 0, 2, 2});
             })};
         }},
        {"region copies and pixel writes",
         [](Renderer& r) {
             const TextureHandle src = make(r, {"RGBY", "CMKW", "YBGR"});
             // The write happens before the region copy, which covers columns 0 to 2 of rows 1 and
             // 2, so the copy has to see it.
             EXPECT_TRUE(r.write_pixel(src, 0, 2, 9, 8, 7, 6));
             const TextureHandle part = *r.copy_texture_region(src, Rect{0, 1, 3, 2});
             // Nothing is drawn to the screen here, so the screen comparison only sees the opaque
             // black clear.
             return std::vector{src, part};
         }},
        // A third of the size, so that every pixel centre samples the middle
        // of a texel rather than a texel edge.
        {"a picture kept as tiles, scaled down",
         [](Renderer& r) {
             std::vector<std::uint8_t> pixels;
             // 600 by 2 pixels: red is x modulo 256, green steps by 60 for each full 256 columns
             // (0, 60, 120), blue is 0 on row 0 and 200 on row 1.
             for (int y = 0; y < 2; ++y) {
                 for (int x = 0; x < 600; ++x) {
                     pixels.insert(pixels.end(), {std::uint8_t(x % 256), std::uint8_t(x / 256 * 60),
                                                  std::uint8_t(y * 200), 255});
                 }
             }
             const TextureHandle tiled = *r.create_texture_from_pixels(600, 2, pixels);
             // 600 to 200 is a factor of 3: destination column x has its centre at x + 0.5, which
             // maps to 3x + 1.5, the middle of source texel 3x + 1.
             return std::vector{drawn(r, 200, 2, [&](DrawingContext& c) {
                 c.copy_texture(tiled, std::nullopt, Rect{0, 0, 200, 2});
             })};
         }},
        // Every coverage from 0 to 255 and a colour picture, coloured with
        // and without a background, over opaque and transparent pixels and
        // clipped at the target's edges: the integer arithmetic of text.
        {"glyphs from an atlas",
         [](Renderer& r) {
             std::vector<std::uint8_t> pixels;
             // Each loop fills 256 texels, 16 atlas rows of 16: rows 0 to 15 are white with alpha
             // 0 to 255, rows 16 to 31 are a coloured picture with the same alpha ramp.
             for (int i = 0; i < 256; ++i)
                 pixels.insert(pixels.end(), {255, 255, 255, std::uint8_t(i)});
             for (int i = 0; i < 256; ++i)
                 pixels.insert(pixels.end(), {std::uint8_t(i * 7), std::uint8_t(255 - i),
                                              std::uint8_t(i * 3), std::uint8_t(i)});
             const TextureHandle atlas = *r.create_texture_from_pixels(16, 32, pixels);
             return std::vector{drawn(r, 40, 40, [&](DrawingContext& c) {
                 c.set_color(90, 160, 30, 255);
                 // Only the top 20 rows are painted opaque; the rest of the target is left as it
                 // was created.
                 c.fill_rect(0, 0, 40, 20);
                 c.draw_glyph(atlas, Rect{0, 0, 16, 16}, 2, 2, {250, 100, 7}, {0, 0, 0});
                 // Rows 12 to 27 straddle the border between the painted top half and the undrawn
                 // bottom half.
                 c.draw_glyph(atlas, Rect{0, 0, 16, 16}, 20, 12, {13, 200, 255}, {170, 0, 170});
                 c.draw_glyph(atlas, Rect{0, 16, 16, 16}, 2, 22, {255, 255, 255}, {0, 0, 170});
                 // A 9 by 7 sub-rectangle placed at 33,35 overruns both the right and bottom edges
                 // of the 40 by 40 target; the next glyph starts at x = -6 and overruns the left
                 // and bottom edges.
                 c.draw_glyph(atlas, Rect{3, 5, 9, 7}, 33, 35, {255, 255, 85}, {0, 0, 0});
                 c.draw_glyph(atlas, Rect{0, 0, 16, 16}, -6, 30, {1, 2, 3}, {4, 5, 6});
             })};
         }},
        {"screen: clear, layer, sprites and a non-blending texture",
         [](Renderer& r) {
             // The layer is drawn into a render target the size of the screen, then copied over
             // the whole screen.
             const TextureHandle layer = drawn(r, kScreen, kScreen, [](DrawingContext& c) {
                 c.set_color(40, 80, 120, 255);
                 c.fill_rect(0, 8, 16, 8);
                 c.set_color(255, 255, 255, 128);
                 c.draw_line(0, 0, 15, 15);
             });
             const TextureHandle sprite = make(r, {"R.", ".G"});
             const TextureHandle solid = make(r, {".B"});
             // With blending off, copies of this texture replace the screen's pixels instead of
             // mixing with them.
             r.set_texture_blend(solid, false);
             r.clear_screen(10, 20, 30, 255);
             EXPECT_TRUE(r.copy_to_screen(layer, std::nullopt, Rect{0, 0, kScreen, kScreen}));
             EXPECT_TRUE(r.copy_to_screen(sprite, std::nullopt, Rect{2, 2, 4, 4}));
             EXPECT_TRUE(r.copy_to_screen_quad(sprite, std::nullopt,
                                               {Vec2{10, 2}, Vec2{14, 2}, Vec2{10, 6}, Vec2{14, 6}},
                                               kMirrorX));
             EXPECT_TRUE(r.copy_to_screen(solid, std::nullopt, Rect{4, 10, 4, 2}));
             // No textures to compare; this scene is checked only through the screen.
             return std::vector<TextureHandle>{};
         }},
    };
    return table;
}

// The first read's result is discarded; the second, taken after present, is dereferenced without a
// check.
std::vector<std::uint8_t> screen_after_present(Renderer& r) {
    (void)r.read_screen_pixels();  // the GL renderer captures on request
    r.present();
    return *r.read_screen_pixels();
}

using DifferentialGl = GlWindowTest;

TEST_F(DifferentialGl, SameScenesSamePixels) {
    for (const Scene& scene : scenes()) {
        // Reopened for every scene so that the GL side also starts with no textures from earlier
        // scenes.
        open(kScreen, kScreen);
        vozorode::testing::SoftwareRenderer soft;
        ASSERT_TRUE(soft.create_window(kScreen, kScreen, "soft", 1, 1, false));

        // Both start from an opaque black frame.
        r().clear_screen(0, 0, 0, 255);
        soft.clear_screen(0, 0, 0, 255);
        // Each renderer creates its own textures, so handles are only meaningful within their own
        // renderer.
        const auto gl_textures = scene.draw(r());
        const auto soft_textures = scene.draw(soft);
        ASSERT_EQ(gl_textures.size(), soft_textures.size()) << scene.name;
        for (std::size_t i = 0; i < gl_textures.size(); ++i) {
            // The GL texture's width is used to lay out both buffers, so a software texture of a
            // different size shows up as unequal rows.
            const auto size = r().texture_size(gl_textures[i]);
            ASSERT_TRUE(size) << scene.name;
            EXPECT_EQ(
                unpicture_exact(read(gl_textures[i]), size->width),
                unpicture_exact(*soft.read_pixels(soft_textures[i], std::nullopt), size->width))
                << scene.name << ", texture " << i;
        }
        // Presents both renderers and compares the frames they show.
        EXPECT_EQ(unpicture_exact(screen_after_present(r()), kScreen),
                  unpicture_exact(screen_after_present(soft), kScreen))
            << scene.name << ", screen";
    }
}

}  // namespace
}  // namespace vozorode::gl::testing
