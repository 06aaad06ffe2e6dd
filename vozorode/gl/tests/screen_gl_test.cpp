/*
 * Tests screen drawing end to end on the GPU through GlWindowTest: each test draws into render
 * targets or onto the screen, presents, reads the captured frame back and compares it as palette
 * characters. A call to open first replaces the default 64 x 48 window with one of the given
 * logical size. Frame order, letterboxing, frames with more than 16384 quads, the capture
 * handshake, refused shader draws, the tilemap and wrapped-layer passes and the custom cursor are
 * covered, and gpu_work_stats checks draw-call counts and buffer growth.
 */
#include <gtest/gtest.h>

#include <functional>

#include "gl_test_window.hpp"

namespace vozorode::gl::testing {
namespace {

using Rows = std::vector<std::string>;
using ScreenGl = GlWindowTest;

// The line from 0,0 to 3,0 fills the top row and the point at 3,2 is the bottom-right pixel;
// everything else shows the black screen clear.
TEST_F(ScreenGl, DrawToTextureThenCopyToScreen) {
    open(4, 3);
    const TextureHandle layer = target(4, 3);
    ASSERT_TRUE(r().draw_to_texture(layer, [](DrawingContext& c) {
        c.set_color(255, 0, 0, 255);
        c.draw_line(0, 0, 3, 0);
        c.set_color(0, 0, 255, 255);
        c.draw_point(3, 2);
    }));
    r().clear_screen(0, 0, 0, 255);
    ASSERT_TRUE(r().copy_to_screen(layer, std::nullopt, Rect{0, 0, 4, 3}));
    EXPECT_EQ(unpicture(present_and_capture(), 4), (Rows{"RRRR", "KKKK", "KKKB"}));
}

// For each write path, a fresh target costs no draw call, writing it costs exactly one, clearing
// it to transparent makes it blank and free again, and clearing it to opaque red shows over the
// blue screen. The stats read after present_and_capture describe the frame just presented.
TEST_F(ScreenGl, AnUntouchedLayerCostsNoDrawAndEveryWriteShows) {
    open(2, 1);
    const auto red_pixel = [](DrawingContext& c) {
        c.set_color(255, 0, 0, 255);
        c.draw_point(0, 0);
    };
    struct Case {
        const char* name;
        std::function<void(TextureHandle)> write;
    };
    const Case cases[] = {
        {"draw_to_texture", [&](TextureHandle t) { (void)r().draw_to_texture(t, red_pixel); }},
        {"write_pixel", [&](TextureHandle t) { (void)r().write_pixel(t, 0, 0, 255, 0, 0, 255); }},
        {"write_pixels",
         [&](TextureHandle t) {
             (void)r().write_pixels(t, std::vector<PixelWrite>{{0, 0, 255, 0, 0, 255}});
         }},
        {"update_texture_pixels",
         [&](TextureHandle t) { (void)r().update_texture_pixels(t, picture({"R."}), 8); }},
    };
    const auto frame = [&](TextureHandle layer) {
        r().clear_screen(0, 0, 255, 255);
        EXPECT_TRUE(r().copy_to_screen(layer, std::nullopt, Rect{0, 0, 2, 1}));
        return unpicture(present_and_capture(), 2);
    };
    for (const Case& c : cases) {
        const TextureHandle layer = target(2, 1);
        EXPECT_EQ(frame(layer), (Rows{"BB"})) << c.name;
        EXPECT_EQ(r().gpu_work_stats().draw_calls, 0u) << c.name << ": a new layer is blank";
        c.write(layer);
        EXPECT_EQ(frame(layer), (Rows{"RB"})) << c.name;
        EXPECT_EQ(r().gpu_work_stats().draw_calls, 1u) << c.name;
        // Cleared to transparent, it is blank again; cleared to a colour, not.
        (void)r().draw_to_texture(layer, [](DrawingContext& d) {
            d.set_color(0, 0, 0, 0);
            d.clear();
        });
        EXPECT_EQ(frame(layer), (Rows{"BB"})) << c.name;
        EXPECT_EQ(r().gpu_work_stats().draw_calls, 0u) << c.name;
        (void)r().draw_to_texture(layer, [](DrawingContext& d) {
            d.set_color(255, 0, 0, 255);
            d.clear();
        });
        EXPECT_EQ(frame(layer), (Rows{"RR"})) << c.name;
    }
}

// The second clear drops the red copy recorded before it; green lands on pixel 1,0, and the red
// quad covers x 2..4 on row 1.
TEST_F(ScreenGl, FrameOrderClearsAndQuads) {
    open(4, 2);
    const TextureHandle red = from_pixels(1, 1, picture({"R"}));
    const TextureHandle green = from_pixels(1, 1, picture({"G"}));
    r().clear_screen(255, 255, 255, 255);
    ASSERT_TRUE(r().copy_to_screen(red, std::nullopt, Rect{0, 0, 2, 2}));
    r().clear_screen(0, 0, 0, 255);  // erases the first copy
    ASSERT_TRUE(r().copy_to_screen(green, std::nullopt, Rect{1, 0, 1, 1}));
    ASSERT_TRUE(r().copy_to_screen_quad(red, std::nullopt,
                                        {Vec2{2, 1}, Vec2{4, 1}, Vec2{2, 2}, Vec2{4, 2}},
                                        {Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}}));
    EXPECT_EQ(unpicture(present_and_capture(), 4), (Rows{"KGKK", "KKRR"}));
}

// A 2 x 3 scale makes a 64 x 48 window. The letterbox scale is min(2, 3) = 2, giving 64 x 32 with
// (48 - 32) / 2 = 8 bar rows, so logical pixel 31,0 becomes pixels 62..63 on rows 8 and 9.
TEST_F(ScreenGl, LetterboxedScreenAndBars) {
    // Logical 32 x 16 in a 64 x 48 window: scale 2, bars of 8 rows above and below.
    open(32, 16, 2.0f, 3.0f);
    EXPECT_EQ(r().get_viewport_info(), (ViewportInfo{0.0f, 8.0f, 2.0f}));
    EXPECT_EQ(*r().output_size(), (PixelSize{64, 48}));
    const TextureHandle green = from_pixels(1, 1, picture({"G"}));
    r().clear_screen(255, 0, 0, 255);
    ASSERT_TRUE(r().copy_to_screen(green, std::nullopt, Rect{31, 0, 1, 1}));
    const Rows frame = unpicture(present_and_capture(), 64);
    ASSERT_EQ(frame.size(), 48u);
    EXPECT_EQ(frame[0], std::string(64, 'R'));  // the bar takes the clear colour
    EXPECT_EQ(frame[8], std::string(62, 'R') + "GG");
    EXPECT_EQ(frame[9], std::string(62, 'R') + "GG");
    EXPECT_EQ(frame[10], std::string(64, 'R'));
}

// Pixel i goes to column i % 200 and row i / 200, so the 20000 copies cover each of the 200 x 100
// pixels once, and the frame must be entirely white.
TEST_F(ScreenGl, MoreThan16384QuadsInOneFrame) {
    open(200, 100);
    const TextureHandle white = from_pixels(1, 1, picture({"W"}));
    r().clear_screen(0, 0, 0, 255);
    for (std::int32_t i = 0; i < 20000; ++i) {
        ASSERT_TRUE(r().copy_to_screen(white, std::nullopt, Rect{i % 200, i / 200, 1, 1}));
    }
    const Pixels frame = present_and_capture();
    EXPECT_EQ(frame, Pixels(200 * 100 * 4, 255));
}

// The failed first read is what requests the capture, so the present after it records the frame.
// The captured frame is handed out once; with no further present the next read fails.
TEST_F(ScreenGl, ScreenCaptureNeedsARequestingCall) {
    open(2, 2);
    auto first = r().read_screen_pixels();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), wgpu_renderer_text::kNoCapturedFrame);
    r().clear_screen(0, 255, 0, 255);
    r().present();
    auto second = r().read_screen_pixels();
    ASSERT_TRUE(second);
    EXPECT_EQ(unpicture(*second, 2), (Rows{"GG", "GG"}));
    EXPECT_FALSE(r().read_screen_pixels());
}

TEST_F(ScreenGl, ShaderDrawsAreRefused) {
    auto result = r().copy_to_screen_with_shader({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), wgpu_renderer_text::kShaderDrawUnsupported);
}

// The map's tiles 2, 1, 0 draw green, red and nothing. Scroll -2 shifts the map two pixels right;
// with wrap, scroll 2 starts at map column 2 and wraps round to tile 2 for the last two pixels.
TEST_F(ScreenGl, TileMapPass) {
    open(6, 2);
    // Tiles 1 (red) and 2 (green), 2 x 2 pixels each.
    const TextureHandle tileset = from_pixels(4, 2, picture({"RRGG", "RRGG"}));
    auto map = r().create_map_texture(3, 1, {2, 1, 0});
    ASSERT_TRUE(map);
    struct Case {
        std::int32_t scroll_x;
        bool wrap_x;
        std::vector<float> animations;
        Rows expected;
    };
    const Case cases[] = {
        {0, false, {}, {"GGRRKK", "GGRRKK"}},
        {-2, false, {}, {"KKGGRR", "KKGGRR"}},
        {-2, true, {}, {"KKGGRR", "KKGGRR"}},
        {2, true, {}, {"RRKKGG", "RRKKGG"}},
        // Tile 2 animates to tile 1 in its first frame of 100 ms.
        {0, false, {2, 100, 2, 1, 2, 0, 0, 0}, {"RRRRKK", "RRRRKK"}},
    };
    for (const Case& c : cases) {
        r().clear_screen(0, 0, 0, 255);
        // The arguments are map size 3 x 1, tile size 2 x 2, tileset size 4 x 2, scroll,
        // destination, time 50 ms and the wrap flags; 50 ms lies inside the animation's first
        // frame of 100 ms.
        ASSERT_TRUE(r().render_tilemap(tileset, *map, 3, 1, 2, 2, 4, 2, c.scroll_x, 0,
                                       Rect{0, 0, 6, 2}, 50, c.animations, c.wrap_x, false));
        EXPECT_EQ(unpicture(present_and_capture(), 6), c.expected)
            << "scroll " << c.scroll_x << " wrap " << c.wrap_x;
    }
}

// An offset of 1 starts the layer at G; with wrap_x the four pixels repeat across all eight, and
// without it only G, B, Y are drawn over the black clear.
TEST_F(ScreenGl, WrappedLayerPass) {
    open(8, 1);
    const TextureHandle layer = from_pixels(4, 1, picture({"RGBY"}));
    r().clear_screen(0, 0, 0, 255);
    ASSERT_TRUE(r().render_wrapped_layer(layer, 1, 0, 4, 1, true, false, 8, 1));
    EXPECT_EQ(unpicture(present_and_capture(), 8), (Rows{"GBYRGBYR"}));
    r().clear_screen(0, 0, 0, 255);
    ASSERT_TRUE(r().render_wrapped_layer(layer, 1, 0, 4, 1, false, false, 8, 1));
    EXPECT_EQ(unpicture(present_and_capture(), 8), (Rows{"GBYKKKKK"}));
}

// The mouse moves to 2,3 through the event source. The second cursor's hotspot 1,1 puts its single
// yellow pixel at 2 - 1, 3 - 1, which is column 1 of row 2.
TEST_F(ScreenGl, CustomCursorIsDrawnOnTop) {
    open(4, 4);
    std::vector<RawInputEvent> pending{raw_input::MouseMove{2, 3}};
    r().set_event_source([&] { return std::exchange(pending, {}); });
    EXPECT_EQ(r().poll_events().size(), 1u);
    ASSERT_TRUE(r().set_custom_cursor(picture({"RR"}), 2, 1, 0, 0));
    // The test takes the id one below that of a newly created target as the first cursor's
    // texture.
    const TextureHandle first{r().create_render_target(1, 1)->id - 1};
    ASSERT_TRUE(r().set_custom_cursor(picture({"Y"}), 1, 1, 1, 1));
    r().clear_screen(0, 0, 0, 255);
    EXPECT_EQ(unpicture(present_and_capture(), 4), (Rows{"KKKK", "KKKK", "KYKK", "KKKK"}));
    EXPECT_EQ(r().texture_size(first), std::nullopt);  // the replaced image is released
    r().reset_cursor();
    r().clear_screen(0, 0, 0, 255);
    EXPECT_EQ(unpicture(present_and_capture(), 4), (Rows{"KKKK", "KKKK", "KKKK", "KKKK"}));
}

}  // namespace
}  // namespace vozorode::gl::testing

namespace vozorode::gl::testing {
namespace {

// The copies a, a, b, a form three runs of one texture each, hence three draw calls.
TEST_F(ScreenGl, OneDrawCallPerRunOfQuadsSharingATexture) {
    const TextureHandle a = from_pixels(1, 1, picture({"R"}));
    const TextureHandle b = from_pixels(1, 1, picture({"G"}));
    r().clear_screen(0, 0, 0, 255);
    for (TextureHandle t : {a, a, b, a}) {
        ASSERT_TRUE(r().copy_to_screen(t, std::nullopt, Rect{0, 0, 1, 1}));
    }
    r().present();
    EXPECT_EQ(r().gpu_work_stats().draw_calls, 3u);

    // A count of 2 means the two solid shapes go as one draw and the two copies of a as another.
    const TextureHandle layer = target(4, 4);
    ASSERT_TRUE(r().draw_to_texture(layer, [&](DrawingContext& c) {
        c.fill_rect(0, 0, 1, 1);
        c.draw_line(0, 2, 3, 2);
        c.copy_texture(a, std::nullopt, Rect{1, 1, 1, 1});
        c.copy_texture(a, std::nullopt, Rect{2, 2, 1, 1});
    }));
    EXPECT_EQ(r().gpu_work_stats().draw_calls, 2u);
}

// The buffer sizes grow for the 20000-quad frame and stay at that size when a later frame needs
// less.
TEST_F(ScreenGl, GeometryBuffersGrowAndAreReused) {
    const TextureHandle t = from_pixels(1, 1, picture({"W"}));
    const auto frame = [&](int quads) {
        for (int i = 0; i < quads; ++i) {
            // Positions wrap within the default 64 x 48 window.
            EXPECT_TRUE(r().copy_to_screen(t, std::nullopt, Rect{i % 64, i / 64 % 48, 1, 1}));
        }
        r().present();
        const GpuWorkStats stats = r().gpu_work_stats();
        return std::pair{stats.screen_vertex_buffer, stats.screen_index_buffer};
    };
    const auto small = frame(10);
    EXPECT_EQ(small, (std::pair<std::size_t, std::size_t>{4096, 2048}));
    EXPECT_EQ(frame(20000), (std::pair<std::size_t, std::size_t>{2097152, 524288}));
    EXPECT_EQ(frame(10), (std::pair<std::size_t, std::size_t>{2097152, 524288}));
}

}  // namespace
}  // namespace vozorode::gl::testing
