#include <gtest/gtest.h>

#include "gl_test_window.hpp"

namespace vozorode::gl::testing {
namespace {

namespace text = wgpu_renderer_text;

TEST(RendererWithoutWindow, AnswersWithoutTouchingTheGpu) {
    WgpuRenderer r;
    EXPECT_FALSE(r.has_window());
    EXPECT_TRUE(r.poll_events().empty());
    EXPECT_EQ(r.create_render_target(4, 4).error(), text::kGpuNotInitialized);
    EXPECT_EQ(r.create_shader("S", "", {}, {}, {}).error(), text::kGpuNotInitialized);
    EXPECT_EQ(r.draw_to_texture({1}, [](DrawingContext&) {}).error(), text::kTargetTextureNotFound);
    r.clear_screen(1, 2, 3, 4);
    r.present();  // no surface yet: the clock still runs
    EXPECT_FLOAT_EQ(r.shader_time(), 1.0f / 60.0f);
    EXPECT_EQ(r.get_viewport_info(), (ViewportInfo{0.0f, 0.0f, 1.0f}));
    EXPECT_FALSE(r.show_confirmation_dialog("Quit?", "Really?"));
    EXPECT_EQ(r.raw_window_ptr(), nullptr);
    EXPECT_EQ(std::any_cast<WgpuRenderer*>(r.as_any_mut()), &r);
}

using RendererGl = GlWindowTest;

TEST_F(RendererGl, OpensItsOwnWindowWhenGivenNone) {
    close();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WgpuRenderer own;
    auto info = own.create_window(8, 4, "own", 2.0f, 2.0f, false);
    ASSERT_TRUE(info) << info.error();
    EXPECT_TRUE(own.has_window());
    EXPECT_EQ(info->width, 16u);
    EXPECT_EQ(info->scale, 2.0f);
    auto t = own.create_render_target(2, 2);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, 1u);
}

// The offscreen driver's swap waits for no display, as a virtual display's
// may not: the renderer itself keeps the driver from queueing frames
// without end. Once present returns, all but the last two frames presented
// are finished, so a fence set after one frame has signalled three frames
// later.
TEST_F(RendererGl, OnlyTheLastFramesPresentedMayBeUnfinished) {
    r().set_vsync(true);  // no pacing of the renderer's own
    const TextureHandle layer = target(64, 48);
    ASSERT_TRUE(r().draw_to_texture(layer, [](DrawingContext& c) {
        c.set_color(255, 0, 0, 255);
        c.fill_rect(0, 0, 64, 48);
    }));
    const auto frame = [&] {
        r().clear_screen(0, 0, 0, 255);
        ASSERT_TRUE(r().copy_to_screen(layer, std::nullopt, Rect{0, 0, 64, 48}));
        r().present();
    };
    for (int round = 0; round < 20; ++round) {
        frame();
        const GLsync mark = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        for (int later = 0; later < 3; ++later) frame();
        GLint status = GL_UNSIGNALED;
        glGetSynciv(mark, GL_SYNC_STATUS, 1, nullptr, &status);
        glDeleteSync(mark);
        EXPECT_EQ(status, GL_SIGNALED) << "round " << round;
    }
}

TEST_F(RendererGl, SecondCreateWindowReconfigures) {
    auto info = r().create_window(32, 24, "again", 2.0f, 2.0f, false);
    ASSERT_TRUE(info) << info.error();
    EXPECT_TRUE(r().has_window());
    EXPECT_EQ(r().get_viewport_info().scale, 2.0f);  // 32 x 24 in the 64 x 48 window
    ASSERT_TRUE(r().set_window_title("renamed"));
    EXPECT_STREQ(SDL_GetWindowTitle(window_), "renamed");
}

// A window the player resizes is centred on its display again; one asked
// for the size it has stays where it is. Full screen covers the display,
// and the letterbox is computed for the display's size.
TEST_F(RendererGl, ResizedWindowsAreCentredAndFullScreenCoversTheDisplay) {
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0) << SDL_GetError();
    const auto position = [&] {
        std::pair<int, int> at;
        SDL_GetWindowPosition(window_, &at.first, &at.second);
        return at;
    };
    ASSERT_TRUE(r().create_window(100, 50, "bigger", 2.0f, 2.0f, false));
    EXPECT_EQ(position(), (std::pair{(display.w - 200) / 2, (display.h - 100) / 2}));
    EXPECT_EQ(*r().output_size(), (PixelSize{200, 100}));
    SDL_SetWindowPosition(window_, 5, 7);
    ASSERT_TRUE(r().create_window(200, 100, "same size", 1.0f, 1.0f, false));
    EXPECT_EQ(position(), (std::pair{5, 7}));

    auto full = r().create_window(320, 200, "full", 1.0f, 1.0f, true);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(position(), (std::pair{display.x, display.y}));
    const PixelSize covered{static_cast<std::uint32_t>(display.w),
                            static_cast<std::uint32_t>(display.h)};
    EXPECT_EQ(*r().output_size(), covered);
    const float scale = std::min(display.w / 320.0f, display.h / 200.0f);
    EXPECT_EQ(r().get_viewport_info(),
              (ViewportInfo{(display.w - 320 * scale) / 2, (display.h - 200 * scale) / 2, scale}));
}

TEST_F(RendererGl, GlErrorsNameTheOperation) {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    auto huge = r().create_render_target(static_cast<std::uint32_t>(max_size) + 1, 1);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().rfind("create_render_target: GL_", 0), 0u) << huge.error();
    // The renderer goes on working.
    auto t = r().create_render_target(1, 1);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(read(*t), (Pixels{0, 0, 0, 0}));
}

TEST_F(RendererGl, InputFromTheEventSourceKeepsSizesInStep) {
    std::vector<RawInputEvent> pending{raw_input::Resized{128, 96}, raw_input::KeyDown{19, 0, "a"}};
    r().set_event_source([&] { return std::exchange(pending, {}); });
    const auto events = r().poll_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(*r().output_size(), (PixelSize{128, 96}));
    EXPECT_TRUE(r().poll_events().empty());
    // The letterbox follows the new size: 64 x 48 in 128 x 96 is scale 2.
    EXPECT_EQ(r().get_viewport_info(), (ViewportInfo{0.0f, 0.0f, 2.0f}));
    pending = {raw_input::Resized{64, 96}};
    (void)r().poll_events();
    // Scale 1 with bars of 24 rows above and below.
    EXPECT_EQ(r().get_viewport_info(), (ViewportInfo{0.0f, 24.0f, 1.0f}));
}

}  // namespace
}  // namespace vozorode::gl::testing
