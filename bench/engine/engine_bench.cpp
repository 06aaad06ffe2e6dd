// Graphics engine: a frame of 100,000 single pixels through the pixel batch,
// and a frame of 1,000 textured layer quads, both on the software renderer.
// Counters give the renderer calls each frame costs.

#include "vozorode/engine.hpp"
#include "vozorode/testing/software_renderer.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

namespace proto = vozorode_protocol;
using vozorode::GfxEngine;
using vozorode::testing::SoftwareRenderer;

// With x = i % 640 and y = i / 640, the 100,000 pixels fill rows 0 to 156, since 99,999 / 640 =
// 156.
constexpr std::int64_t kPixelsPerFrame = 100'000;

// Arg 1: the renderer writes single pixels directly; 0: one draw call a run.
void BM_PsetsInOneFrame(benchmark::State& state) {
    auto owned = std::make_unique<SoftwareRenderer>();
    SoftwareRenderer* renderer = owned.get();
    renderer->set_fast_write_pixel(state.range(0) != 0);
    GfxEngine engine(std::move(owned));
    (void)engine.process_command(proto::CreateWindowCmd{.width = 640, .height = 480});
    // The count is reset at the start of each iteration, so after the loop the difference holds
    // the renderer calls of the last frame only.
    std::uint64_t calls_before = 0;
    for (auto _ : state) {
        const auto& counters = renderer->counters();
        calls_before = counters.write_pixel + counters.draw_to_texture;
        (void)engine.process_command(proto::BeginFrameCmd{});
        // The colour i & 15 cycles through 0 to 15 along each row.
        for (std::int64_t i = 0; i < kPixelsPerFrame; ++i)
            (void)engine.process_command(
                proto::PsetCmd{.x = static_cast<std::int32_t>(i % 640),
                               .y = static_cast<std::int32_t>(i / 640),
                               .color = static_cast<std::int32_t>(i & 15)});
        (void)engine.process_command(proto::EndFrameCmd{});
    }
    const auto& counters = renderer->counters();
    // This counter is per frame, not a total, because calls_before was taken at the start of the
    // final iteration.
    state.counters["renderer_calls_per_frame"] =
        static_cast<double>(counters.write_pixel + counters.draw_to_texture - calls_before);
    state.SetItemsProcessed(state.iterations() * kPixelsPerFrame);
}
BENCHMARK(BM_PsetsInOneFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

constexpr int kQuadsPerFrame = 1000;

// Times copying to the screen directly: the 1,000 32 x 32 targets are drawn once, before timing
// starts.
void BM_LayerQuadsPerFrame(benchmark::State& state) {
    SoftwareRenderer renderer;
    (void)renderer.create_window(640, 480, "bench", 1.0f, 1.0f, false);
    std::vector<vozorode::TextureHandle> layers;
    for (int i = 0; i < kQuadsPerFrame; ++i) {
        auto layer = renderer.create_render_target(32, 32);
        (void)renderer.draw_to_texture(*layer, [i](vozorode::DrawingContext& context) {
            // The red channel is i narrowed to a byte, so it wraps; for example, i = 300 gives 44.
            context.set_color(static_cast<std::uint8_t>(i), 128, 64, 200);
            context.clear();
        });
        layers.push_back(*layer);
    }
    std::uint64_t draws_before = 0;
    for (auto _ : state) {
        // Taken on each iteration, so the counter afterwards is the draw count of the last frame.
        draws_before = renderer.counters().screen_draws;
        renderer.clear_screen(0, 0, 0, 255);
        for (int i = 0; i < kQuadsPerFrame; ++i) {
            // The offsets keep every 32-pixel quad inside the 640 x 480 window, because 608 + 32 =
            // 640 and 448 + 32 = 480; for example, i = 20 gives x = 740 % 608 = 132 and y = 1060 %
            // 448 = 164.
            const vozorode::Rect destination{(i * 37) % 608, (i * 53) % 448, 32, 32};
            (void)renderer.copy_to_screen(layers[static_cast<std::size_t>(i)], std::nullopt,
                                          destination);
        }
        renderer.present();
    }
    state.counters["screen_draws_per_frame"] =
        static_cast<double>(renderer.counters().screen_draws - draws_before);
    state.SetItemsProcessed(state.iterations() * kQuadsPerFrame);
}
BENCHMARK(BM_LayerQuadsPerFrame)->Unit(benchmark::kMillisecond);

}  // namespace
