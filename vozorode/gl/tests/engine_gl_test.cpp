// The graphics engine on the OpenGL renderer: what its commands cost the GPU
// (counted by the renderer) and what they leave in the textures.

#include <gtest/gtest.h>

#include <memory>

#include "gl_test_window.hpp"
#include "vozorode/engine.hpp"

namespace vozorode::gl::testing {
namespace {

namespace proto = vozorode_protocol;

class EngineGl : public GlWindowTest {
  protected:
    void SetUp() override {
        GlWindowTest::SetUp();
        open(320, 200);
        gl_ = renderer_.get();
        engine_ = std::make_unique<GfxEngine>(std::move(renderer_));
        run(proto::CreateWindowCmd{.width = 320, .height = 200});
    }
    void TearDown() override {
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
    FrameCost pset_frame(int count) {
        const GpuWorkStats before = gl_->gpu_work_stats();
        run(proto::BeginFrameCmd{});
        for (int i = 0; i < count; ++i) {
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
    EXPECT_EQ(many.texture_uploads, 0u);
    EXPECT_LE(many.vertex_uploads, 2u) << "one point batch per run of pixels";

    // The last write of each texel stayed, PRESET's transparent included.
    const auto layer = engine_->layer_manager().target(0);
    ASSERT_TRUE(layer);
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
    EXPECT_EQ(read_back(*canvas, Rect{15, 15, 1, 1}), rgba(4));
}

}  // namespace
}  // namespace vozorode::gl::testing
