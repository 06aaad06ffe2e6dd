/*
 * GL tests that draw through a real window fixture into render targets and read the pixels back as
 * rows of letters, where '.' is transparent and each letter is a colour. The scenes check
 * rasterising rules such as inclusive line ends, half-open fills, clipping and scaled copies.
 * Further tests check blend arithmetic, texture alpha, tiled pictures and drawing a texture into
 * itself. The rest cover queue_draw_to_texture: its queued drawings are drawn later, in one pass,
 * by whichever call first needs their result. gpu_work_stats().texture_passes counts those passes,
 * so the tests can tell when the queue was drawn.
 */
#include <gtest/gtest.h>

#include <functional>

#include "gl_test_window.hpp"

namespace vozorode::gl::testing {
namespace {

using Rows = std::vector<std::string>;

// SetUp builds quad, a 2x2 picture with red and green on top and blue and yellow below, which the
// copy scenes sample.
struct DrawToTextureGl : GlWindowTest {
    void SetUp() override {
        GlWindowTest::SetUp();
        quad = from_pixels(2, 2, picture({"RG", "BY"}));
    }
    // Draws into a fresh w x h render target and returns its pixels.
    Rows draw(std::uint32_t w, std::uint32_t h, const std::function<void(DrawingContext&)>& fn) {
        const TextureHandle t = target(w, h);
        // A failed draw is reported, but the target is still read so the scene comparison shows
        // what it holds.
        auto ok = r().draw_to_texture(t, fn);
        EXPECT_TRUE(ok) << ok.error();
        return unpicture(read(t), w);
    }
    TextureHandle quad;
};

// Corner quads list texture coordinates as top-left, top-right, bottom-left, bottom-right.
// kMirrorX swaps left and right, so the quad "RG"/"BY" comes out as "GR"/"YB".
constexpr CornerQuad kFull{Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}};
constexpr CornerQuad kMirrorX{Vec2{1, 0}, Vec2{0, 0}, Vec2{1, 1}, Vec2{0, 1}};

// Builds destination corners in the same top-left, top-right, bottom-left, bottom-right order as
// the texture quads.
CornerQuad corners(float x, float y, float w, float h) {
    return {Vec2{x, y}, Vec2{x + w, y}, Vec2{x, y + h}, Vec2{x + w, y + h}};
}

// Every scene draws into a fresh 6x6 target, starting in opaque white (see the uncoloured point).
// Lines cover both ends whatever their direction, so (3,4) to (3,1) fills rows 1 to 4. Fills are
// half-open, so the square polygon from 1 to 5 covers columns and rows 1 to 4. The rectangle at
// (4,-1) with width 5 clips to columns 4 and 5, rows 0 and 1.
TEST_F(DrawToTextureGl, Scenes) {
    struct Scene {
        const char* name;
        std::function<void(DrawingContext&)> draw;
        Rows expected;
    };
    const Scene scenes[] = {
        {"vertical line drawn upwards covers both ends",
         [](DrawingContext& c) {
             c.set_color(255, 0, 0, 255);
             c.draw_line(3, 4, 3, 1);
         },
         {"......", "...R..", "...R..", "...R..", "...R..", "......"}},
        {"horizontal line",
         [](DrawingContext& c) {
             c.set_color(0, 255, 0, 255);
             c.draw_line(1, 2, 5, 2);
         },
         {"......", "......", ".GGGGG", "......", "......", "......"}},
        {"one-point line and a point",
         [](DrawingContext& c) {
             c.draw_line(2, 2, 2, 2);
             c.draw_point(0, 5);
         },
         {"......", "......", "..W...", "......", "......", "W....."}},
        {"diagonal line",
         [](DrawingContext& c) {
             c.set_color(0, 0, 255, 255);
             c.draw_line(0, 0, 5, 5);
         },
         {"B.....", ".B....", "..B...", "...B..", "....B.", ".....B"}},
        {"rectangles clip at the edges",
         [](DrawingContext& c) {
             c.fill_rect(4, -1, 5, 3);
             c.set_color(255, 0, 0, 255);
             c.fill_rect(1, 3, 2, 2);
         },
         {"....WW", "....WW", "......", ".RR...", ".RR...", "......"}},
        {"outline",
         [](DrawingContext& c) {
             c.set_color(255, 255, 0, 255);
             c.draw_rect(1, 1, 4, 3);
         },
         {"......", ".YYYY.", ".Y..Y.", ".YYYY.", "......", "......"}},
        {"polygon",
         [](DrawingContext& c) {
             c.fill_polygon({{1, 1}, {5, 1}, {5, 5}, {1, 5}});
         },
         {"......", ".WWWW.", ".WWWW.", ".WWWW.", ".WWWW.", "......"}},
        {"triangle",
         [](DrawingContext& c) {
             c.set_color(0, 255, 255, 255);
             c.fill_polygon({{0, 0}, {6, 0}, {0, 6}});
         },
         {"CCCCC.", "CCCC..", "CCC...", "CC....", "C.....", "......"}},
        {"clear replaces everything before it",
         [](DrawingContext& c) {
             c.fill_rect(0, 0, 6, 6);
             c.set_color(0, 0, 0, 255);
             c.clear();
             c.set_color(255, 0, 0, 255);
             c.fill_rect(5, 5, 1, 1);
         },
         {"KKKKKK", "KKKKKK", "KKKKKK", "KKKKKK", "KKKKKK", "KKKKKR"}},
        {"transparent clear",
         [](DrawingContext& c) {
             c.fill_rect(0, 0, 6, 6);
             c.set_color(0, 0, 0, 0);
             c.clear();
         },
         {"......", "......", "......", "......", "......", "......"}},
        {"texture copy scaled",
         [this](DrawingContext& c) {
             // A 2x2 source scaled to 4x4 gives each texel a 2x2 block.
             c.copy_texture(quad, std::nullopt, Rect{1, 1, 4, 4});
         },
         {"......", ".RRGG.", ".RRGG.", ".BBYY.", ".BBYY.", "......"}},
        {"texture copy of a region",
         [this](DrawingContext& c) {
             // The source region x 1, width 1 is the right column: green over yellow.
             c.copy_texture(quad, Rect{1, 0, 1, 2}, Rect{0, 0, 1, 2});
         },
         {"G.....", "Y.....", "......", "......", "......", "......"}},
        {"mirrored quad",
         [this](DrawingContext& c) {
             c.copy_texture_quad(quad, std::nullopt, corners(0, 0, 2, 2), kMirrorX);
         },
         {"GR....", "YB....", "......", "......", "......", "......"}},
        {"textured polygon",
         [this](DrawingContext& c) {
             c.textured_polygon(quad, {{2, 2}, {4, 2}, {4, 4}, {2, 4}},
                                {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
         },
         {"......", "......", "..RG..", "..BY..", "......", "......"}},
        {"unknown texture leaves the target unchanged",
         [](DrawingContext& c) {
             c.copy_texture(TextureHandle{999}, std::nullopt, Rect{0, 0, 6, 6});
         },
         {"......", "......", "......", "......", "......", "......"}},
        {"record order across colours and textures",
         [this](DrawingContext& c) {
             c.set_color(255, 0, 255, 255);
             c.fill_rect(0, 0, 3, 1);
             // Drawn in record order: the quad covers columns 1 and 2 of the magenta row, and the
             // next fill covers its yellow texel at (2,1).
             c.copy_texture(quad, std::nullopt, Rect{1, 0, 2, 2});
             c.fill_rect(2, 1, 3, 1);
         },
         {"MRG...", ".BMMM.", "......", "......", "......", "......"}},
    };
    for (const Scene& s : scenes) {
        EXPECT_EQ(draw(6, 6, s.draw), s.expected) << s.name;
    }
}

// Red at alpha 128 over opaque blue gives red 255*128/255 = 128, blue 255*(1 - 128/255) = 127, and
// alpha 128/255 + 1*(1 - 128/255) = 1, that is 255.
TEST_F(DrawToTextureGl, AlphaBlending) {
    const TextureHandle t = target(2, 1);
    ASSERT_TRUE(r().draw_to_texture(t, [](DrawingContext& c) {
        c.set_color(0, 0, 255, 255);
        c.fill_rect(0, 0, 2, 1);
        c.set_color(255, 0, 0, 128);
        c.fill_rect(0, 0, 1, 1);
    }));
    // Colour: source x alpha + destination x (1 - alpha); alpha: source +
    // destination x (1 - alpha).
    EXPECT_EQ(read(t), (Pixels{128, 0, 127, 255, 0, 0, 255, 255}));

    // Onto transparent black the colour is premultiplied by its alpha.
    const TextureHandle clear = target(1, 1);
    ASSERT_TRUE(r().draw_to_texture(clear, [](DrawingContext& c) {
        c.set_color(255, 255, 255, 51);
        c.fill_rect(0, 0, 1, 1);
    }));
    // White at alpha 51 over (0,0,0,0) gives 255*51/255 = 51 in every colour channel and 51 in
    // alpha.
    EXPECT_EQ(read(clear), (Pixels{51, 51, 51, 51}));
}

TEST_F(DrawToTextureGl, TextureAlphaAndBlendSettings) {
    const TextureHandle half = from_pixels(1, 1, {255, 0, 0, 255});
    // Alpha 51 is 20%: red over blue blends to 255*0.2 = 51 red and 255*0.8 = 204 blue.
    r().set_texture_alpha(half, 51);
    const TextureHandle t = target(2, 1);
    ASSERT_TRUE(r().draw_to_texture(t, [&](DrawingContext& c) {
        c.set_color(0, 0, 255, 255);
        c.fill_rect(0, 0, 2, 1);
        c.copy_texture(half, std::nullopt, Rect{0, 0, 1, 1});
        c.set_blend_mode(false);
        c.copy_texture(half, std::nullopt, Rect{1, 0, 1, 1});
    }));
    // Blended at 20%, then replaced outright (alpha included) without blending.
    EXPECT_EQ(read(t), (Pixels{51, 0, 204, 255, 255, 0, 0, 51}));
}

TEST_F(DrawToTextureGl, TiledTexturesDrawPerTile) {
    // 600 x 2: columns 0..511 red in the first tile, 512..599 green in the second.
    Pixels pixels;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 600; ++x) {
            const bool first = x < 512;
            pixels.insert(pixels.end(),
                          {std::uint8_t(first ? 255 : 0), std::uint8_t(first ? 0 : 255), 0, 255});
        }
    }
    // At 600 columns the picture is stored in tiles, as the 513-column picture in the error test
    // already is; the three draws cross the tile seam at column 512.
    const TextureHandle tiled = from_pixels(600, 2, pixels);
    // Scaled to 75 x 1: 512/8 = 64 red columns, then 11 green.
    Rows copied = draw(75, 1, [&](DrawingContext& c) {
        c.copy_texture(tiled, std::nullopt, Rect{0, 0, 75, 1});
    });
    EXPECT_EQ(copied, (Rows{std::string(64, 'R') + std::string(11, 'G')}));
    Rows mirrored = draw(75, 1, [&](DrawingContext& c) {
        // Mirrored, the 88 green columns (88/8 = 11 pixels) come first.
        c.copy_texture_quad(tiled, std::nullopt, corners(0, 0, 75, 1), kMirrorX);
    });
    EXPECT_EQ(mirrored, (Rows{std::string(11, 'G') + std::string(64, 'R')}));
    Rows polygon = draw(75, 1, [&](DrawingContext& c) {
        c.textured_polygon(tiled, {{0, 0}, {75, 0}, {75, 1}, {0, 1}},
                           {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    });
    EXPECT_EQ(polygon, (Rows{std::string(64, 'R') + std::string(11, 'G')}));
}

// The source texel (0,0) is read from the same texture the pass writes into, and lands at (1,0),
// giving "RR".
TEST_F(DrawToTextureGl, DrawingATextureIntoItself) {
    const TextureHandle t = from_pixels(2, 1, picture({"RG"}));
    ASSERT_TRUE(r().draw_to_texture(t, [&](DrawingContext& c) {
        c.copy_texture(t, Rect{0, 0, 1, 1}, Rect{1, 0, 1, 1});
    }));
    EXPECT_EQ(unpicture(read(t), 2), (Rows{"RR"}));
}

// Drawings of one target queued one after another are drawn in one pass,
// into the picture the same drawings make one draw_to_texture each.
TEST_F(DrawToTextureGl, QueuedDrawingsAreOnePassOfTheSamePicture) {
    using Drawing = std::function<void(DrawingContext&, TextureHandle self)>;
    // Some drawings depend on earlier ones: a translucent fill, a polygon over them, and a copy
    // from the target itself. So one combined pass must keep record order and let later drawings
    // see earlier results.
    const std::vector<Drawing> drawings = {
        [](DrawingContext& c, TextureHandle) {
            c.set_color(0, 0, 255, 255);
            c.clear();
        },
        [](DrawingContext& c, TextureHandle) {
            c.set_color(255, 0, 0, 255);
            c.draw_line(0, 0, 7, 5);
            c.draw_point(7, 7);
        },
        [](DrawingContext& c, TextureHandle) {
            c.set_color(0, 255, 0, 128);
            c.fill_rect(2, 2, 4, 4);
        },
        // Each drawing starts in white, whatever the one before it set.
        [](DrawingContext& c, TextureHandle) { c.draw_rect(0, 0, 8, 8); },
        [&](DrawingContext& c, TextureHandle) {
            c.copy_texture(quad, std::nullopt, Rect{5, 5, 2, 2});
        },
        [](DrawingContext& c, TextureHandle) {
            c.set_color(255, 255, 0, 200);
            c.fill_polygon({{1, 6}, {4, 3}, {4, 7}});
        },
        [](DrawingContext& c, TextureHandle self) {
            // Copies the top-left 3x3 of the target as the earlier drawings left it to its
            // top-right corner.
            c.copy_texture(self, Rect{0, 0, 3, 3}, Rect{5, 0, 3, 3});
        },
        [](DrawingContext& c, TextureHandle) {
            c.set_color(255, 0, 255, 255);
            c.draw_line(7, 2, 1, 2);
        },
    };
    const TextureHandle one_by_one = target(8, 8);
    for (const Drawing& d : drawings)
        ASSERT_TRUE(r().draw_to_texture(one_by_one, [&](DrawingContext& c) { d(c, one_by_one); }));
    const TextureHandle queued = target(8, 8);
    const std::uint64_t before = r().gpu_work_stats().texture_passes;
    for (const Drawing& d : drawings)
        ASSERT_TRUE(r().queue_draw_to_texture(queued, [&](DrawingContext& c) { d(c, queued); }));
    // Queueing draws nothing; reading the queued target is what draws all eight drawings, in
    // exactly one pass.
    EXPECT_EQ(r().gpu_work_stats().texture_passes, before) << "nothing drawn yet";
    const Pixels picture = read(queued);
    EXPECT_EQ(r().gpu_work_stats().texture_passes, before + 1);
    EXPECT_EQ(unpicture_exact(picture, 8), unpicture_exact(read(one_by_one), 8));
}

// Whatever writes, reads, shows or changes what the queue may sample first
// draws the queue (a few pixel writes join it instead), so it sees or comes
// after the queued drawings.
TEST_F(DrawToTextureGl, TheQueueIsDrawnBeforeAnythingThatNeedsIt) {
    // Captured by reference in the cases and replaced on every round, so each case's queue copies
    // a texture that nothing else has touched.
    TextureHandle green;  // a fresh one for each case
    struct Case {
        const char* name;
        std::function<void(TextureHandle)> then;
        Rows expected;
        // write_pixels counts 0 because its writes join the queue, which is only drawn by the read
        // after the measured call. draw_to_texture counts 2: the queue, then its own pass.
        // destroy_texture counts 0 because the texture is kept until the next present. Queueing
        // into another target draws the pending queue first.
        std::uint64_t passes;  // drawn by `then`, the queue's included
    };
    const Case cases[] = {
        {"read_pixels",
         [&](TextureHandle t) { EXPECT_EQ(unpicture(read(t), 2), (Rows{"RG"})); },
         {"RG"},
         1},
        {"copy_texture_region",
         [&](TextureHandle t) {
             auto copy = r().copy_texture_region(t, Rect{0, 0, 2, 1});
             ASSERT_TRUE(copy) << copy.error();
             EXPECT_EQ(unpicture(read(*copy), 2), (Rows{"RG"}));
         },
         {"RG"},
         1},
        {"write_pixel",
         [&](TextureHandle t) { ASSERT_TRUE(r().write_pixel(t, 0, 0, 0, 0, 255, 255)); },
         {"BG"},
         1},
        {"write_pixels, which joins the queue",
         [&](TextureHandle t) {
             ASSERT_TRUE(r().write_pixels(t, std::vector<PixelWrite>{{0, 0, 0, 0, 255, 255}}));
         },
         {"BG"},
         0},
        {"update_texture_pixels",
         [&](TextureHandle t) { ASSERT_TRUE(r().update_texture_pixels(t, picture({"KK"}), 8)); },
         {"KK"},
         1},
        {"draw_to_texture",
         [&](TextureHandle t) {
             ASSERT_TRUE(r().draw_to_texture(t, [](DrawingContext& c) {
                 c.set_color(0, 0, 255, 255);
                 c.draw_point(0, 0);
             }));
         },
         {"BG"},
         2},
        {"a queued drawing into another target",
         [&](TextureHandle) {
             ASSERT_TRUE(r().queue_draw_to_texture(target(1, 1),
                                                   [](DrawingContext& c) { c.draw_point(0, 0); }));
         },
         {"RG"},
         1},
        {"set_texture_alpha of a texture copied in the queue",
         [&](TextureHandle) { r().set_texture_alpha(green, 0); },
         {"RG"},
         1},
        // A destroyed texture lives on until the next present, which draws
        // the queue first.
        {"destroy_texture of a texture copied in the queue",
         [&](TextureHandle) { r().destroy_texture(green); },
         {"RG"},
         0},
        {"present",
         [&](TextureHandle t) {
             r().clear_screen(0, 0, 0, 255);
             ASSERT_TRUE(r().copy_to_screen(t, std::nullopt, Rect{0, 0, 2, 1}));
             const Pixels screen = present_and_capture();
             EXPECT_EQ(unpicture(Pixels(screen.begin(), screen.begin() + 8), 2), (Rows{"RG"}));
         },
         {"RG"},
         1},
    };
    for (const Case& c : cases) {
        green = from_pixels(1, 1, picture({"G"}));
        const TextureHandle t = target(2, 1);
        ASSERT_TRUE(r().queue_draw_to_texture(t, [&](DrawingContext& d) {
            d.set_color(255, 0, 0, 255);
            d.draw_point(0, 0);
            d.copy_texture(green, std::nullopt, Rect{1, 0, 1, 1});
        }));
        // Taken after queueing, so the count covers only what the case's call caused.
        const std::uint64_t before = r().gpu_work_stats().texture_passes;
        c.then(t);
        EXPECT_EQ(r().gpu_work_stats().texture_passes - before, c.passes) << c.name;
        // This read also draws any queue still pending, such as the one the pixel writes joined.
        EXPECT_EQ(unpicture(read(t), 2), c.expected) << c.name;
    }
}

// A few pixel writes into the target of the queued drawings join their
// pass, each replacing its texel; a large batch draws the queue first and
// then goes on its own.
TEST_F(DrawToTextureGl, FewPixelWritesJoinTheQueuedPass) {
    const auto passes = [&] { return r().gpu_work_stats().texture_passes; };
    const TextureHandle t = target(4, 1);
    const std::uint64_t before = passes();
    ASSERT_TRUE(r().queue_draw_to_texture(t, [](DrawingContext& c) {
        c.set_color(255, 0, 0, 255);
        c.draw_line(0, 0, 3, 0);
    }));
    // Pixel writes are {x, y, r, g, b, a} and replace rather than blend. Texel 1 becomes
    // transparent, and texel 2, written twice, keeps the later green. The point queued afterwards
    // then paints texel 3 blue, giving "R.GB" in a single pass.
    ASSERT_TRUE(r().write_pixels(
        t, std::vector<PixelWrite>{
               {1, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 255, 255}, {2, 0, 0, 255, 0, 255}}));
    ASSERT_TRUE(r().queue_draw_to_texture(t, [](DrawingContext& c) {
        c.set_color(0, 0, 255, 255);
        c.draw_point(3, 0);
    }));
    EXPECT_EQ(passes(), before);
    EXPECT_EQ(unpicture(read(t), 4), (Rows{"R.GB"}));
    EXPECT_EQ(passes(), before + 1);

    const TextureHandle big = target(80, 80);
    ASSERT_TRUE(r().queue_draw_to_texture(big, [](DrawingContext& c) { c.draw_point(0, 0); }));
    std::vector<PixelWrite> green;
    // Index i visits each texel of the 80x80 target once, column i % 80 and row i / 80.
    for (std::int32_t i = 0; i < 80 * 80; ++i) green.push_back({i % 80, i / 80, 0, 255, 0, 255});
    ASSERT_TRUE(r().write_pixels(big, green));
    // 6400 writes count as a large batch: the queue is drawn first as its own pass, then the green
    // writes replace the queued point.
    EXPECT_EQ(passes(), before + 2) << "the queue, drawn before the batch";
    EXPECT_EQ(unpicture(read(big), 80), Rows(80, std::string(80, 'G')));
}

// A frame that never ends cannot make the queue grow without bound: a long
// queue is drawn on its own.
TEST_F(DrawToTextureGl, ALongQueueIsDrawnOnItsOwn) {
    const TextureHandle t = target(64, 48);
    const std::uint64_t before = r().gpu_work_stats().texture_passes;
    // The points cycle over all 64 x 48 = 3072 texels several times. The pass count rises before
    // any read, so the queue was drawn once it grew long.
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(r().queue_draw_to_texture(t, [i](DrawingContext& c) {
            c.set_color(255, 0, 0, 255);
            c.draw_point(i % 64, i / 64 % 48);
        }));
    }
    EXPECT_GT(r().gpu_work_stats().texture_passes, before);
    EXPECT_EQ(unpicture(read(t), 64), Rows(48, std::string(64, 'R')));
}

// An unknown target fails with kTargetTextureNotFound without calling the drawing, both directly
// and when queued.
TEST_F(DrawToTextureGl, UnknownTargetIsAnError) {
    bool called = false;
    auto result = r().draw_to_texture(TextureHandle{77}, [&](DrawingContext&) { called = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), wgpu_renderer_text::kTargetTextureNotFound);
    EXPECT_FALSE(called);
    // A tiled picture is not a drawable target either.
    const TextureHandle tiled = from_pixels(513, 1, Pixels(513 * 4, 255));
    EXPECT_FALSE(r().draw_to_texture(tiled, [](DrawingContext&) {}));
    auto queued =
        r().queue_draw_to_texture(TextureHandle{77}, [&](DrawingContext&) { called = true; });
    ASSERT_FALSE(queued);
    EXPECT_EQ(queued.error(), wgpu_renderer_text::kTargetTextureNotFound);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vozorode::gl::testing
