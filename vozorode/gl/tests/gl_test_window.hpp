#pragma once
// A hidden SDL window with a WgpuRenderer on it, for tests that draw on the
// GPU and read the pixels back. Runs under SDL's offscreen video driver
// unless the environment chooses another.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "vozorode/gl/wgpu_renderer.hpp"

namespace vozorode::gl::testing {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VZ_GL_TEST_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VZ_GL_TEST_LSAN 1
#endif

#ifdef VZ_GL_TEST_LSAN
struct ScopedLeakCheckOff {
    ScopedLeakCheckOff() { __lsan_disable(); }
    ~ScopedLeakCheckOff() { __lsan_enable(); }
};
#else
struct ScopedLeakCheckOff {};
#endif

using Pixels = std::vector<std::uint8_t>;
// The interface's point, not the plain layer's.
using Vec2 = ::vozorode::Vec2;

class GlWindowTest : public ::testing::Test {
  protected:
    // Mesa's llvmpipe keeps allocations of its own (shader variants compiled
    // at the first draws, driver state) past its unloading; they are not
    // ours to free, so leak checking is off while a GL test runs.
    void SetUp() override {
        leak_check_off_ = std::make_unique<ScopedLeakCheckOff>();
        open(64, 48);
    }

    void TearDown() override {
        close();
        leak_check_off_.reset();
    }

    // A fresh window of (w x scale_x) by (h x scale_y) pixels with a renderer
    // whose logical size is w x h. The offscreen driver keeps a window's
    // surface at its first size, so every size gets its own window.
    void open(std::uint32_t w, std::uint32_t h, float scale_x = 1.0f, float scale_y = 1.0f) {
        close();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        WgpuRenderer::request_gl_attributes();
        window_ =
            SDL_CreateWindow("gl test", 0, 0, static_cast<int>(w * scale_x),
                             static_cast<int>(h * scale_y), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        renderer_ = std::make_unique<WgpuRenderer>(window_);
        auto info = renderer_->create_window(w, h, "gl test", scale_x, scale_y, false);
        ASSERT_TRUE(info) << info.error();
        renderer_->set_vsync(false);
    }

    void close() {
        if (window_ == nullptr) return;
        renderer_.reset();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    WgpuRenderer& r() { return *renderer_; }

    TextureHandle target(std::uint32_t w, std::uint32_t h) {
        auto t = r().create_render_target(w, h);
        EXPECT_TRUE(t) << t.error();
        return t ? *t : TextureHandle{};
    }

    TextureHandle from_pixels(std::uint32_t w, std::uint32_t h, const Pixels& pixels) {
        auto t = r().create_texture_from_pixels(w, h, pixels);
        EXPECT_TRUE(t) << t.error();
        return t ? *t : TextureHandle{};
    }

    Pixels read(TextureHandle t, std::optional<Rect> region = std::nullopt) {
        auto p = r().read_pixels(t, region);
        EXPECT_TRUE(p) << p.error();
        return p ? *p : Pixels{};
    }

    // Presents and returns the frame captured by that present.
    Pixels present_and_capture() {
        (void)r().read_screen_pixels();  // requests the capture
        r().present();
        auto frame = r().read_screen_pixels();
        EXPECT_TRUE(frame) << frame.error();
        return frame ? *frame : Pixels{};
    }

    std::unique_ptr<ScopedLeakCheckOff> leak_check_off_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<WgpuRenderer> renderer_;
};

// Pictures in tests: one character a pixel, rows from the top, each
// character mapped to RGBA by the palette.
using Palette = std::map<char, std::array<std::uint8_t, 4>>;

inline const Palette& default_palette() {
    static const Palette palette{
        {'.', {0, 0, 0, 0}},       {'W', {255, 255, 255, 255}}, {'R', {255, 0, 0, 255}},
        {'G', {0, 255, 0, 255}},   {'B', {0, 0, 255, 255}},     {'K', {0, 0, 0, 255}},
        {'Y', {255, 255, 0, 255}}, {'M', {255, 0, 255, 255}},   {'C', {0, 255, 255, 255}},
    };
    return palette;
}

inline Pixels picture(const std::vector<std::string>& rows,
                      const Palette& palette = default_palette()) {
    Pixels out;
    for (const std::string& row : rows) {
        for (char c : row) {
            const auto& px = palette.at(c);
            out.insert(out.end(), px.begin(), px.end());
        }
    }
    return out;
}

// The picture back as characters; pixels not in the palette show as '?'.
inline std::vector<std::string> unpicture(const Pixels& pixels, std::uint32_t width,
                                          const Palette& palette = default_palette()) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if ((i / 4) % width == 0) rows.emplace_back();
        char c = '?';
        for (const auto& [ch, px] : palette) {
            if (px[0] == pixels[i] && px[1] == pixels[i + 1] && px[2] == pixels[i + 2] &&
                px[3] == pixels[i + 3]) {
                c = ch;
                break;
            }
        }
        rows.back().push_back(c);
    }
    return rows;
}

}  // namespace vozorode::gl::testing

namespace vozorode::gl::testing {

// Every pixel as "r,g,b,a", one string a row: readable failures for
// pictures with arbitrary colours.
inline std::vector<std::string> unpicture_exact(const Pixels& pixels, std::uint32_t width) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if ((i / 4) % width == 0) rows.emplace_back();
        std::string& row = rows.back();
        if (!row.empty()) row += ' ';
        row += std::to_string(pixels[i]) + "," + std::to_string(pixels[i + 1]) + "," +
               std::to_string(pixels[i + 2]) + "," + std::to_string(pixels[i + 3]);
    }
    return rows;
}

}  // namespace vozorode::gl::testing
