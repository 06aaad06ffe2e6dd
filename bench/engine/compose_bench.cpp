// Frame composition of many sprites: time per composed frame and the heap
// allocations a frame makes ("allocs", counted by replacing the global
// operator new; 0 in the steady state). The renderer records nothing, so
// the figures are the engine's own.

#include "vozorode/engine.hpp"
#include "vozorode/testing/software_renderer.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
std::atomic<std::size_t> g_allocations{0};
}

// GCC cannot see that the replaced new and delete pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace proto = vozorode_protocol;
using vozorode::GfxEngine;

// Screen draws are only counted.
class CountingRenderer final : public vozorode::testing::SoftwareRenderer {
  public:
    void clear_screen(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override {}
    common::Result<void> copy_to_screen(vozorode::TextureHandle, std::optional<vozorode::Rect>,
                                        vozorode::Rect) override {
        ++draws;
        return {};
    }
    common::Result<void> copy_to_screen_quad(vozorode::TextureHandle, std::optional<vozorode::Rect>,
                                             const vozorode::CornerQuad&,
                                             const vozorode::CornerQuad&) override {
        ++draws;
        return {};
    }
    std::uint64_t draws = 0;
};

// Sprites spread over four layers and 16 z values, a quarter of them turned,
// drawn from a 64 x 32 sheet of 16 x 16 frames; half of them move every
// frame, as a behaviour tick would move them.
void BM_ComposeSprites(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto owned = std::make_unique<CountingRenderer>();
    CountingRenderer* renderer = owned.get();
    GfxEngine engine(std::move(owned));
    (void)engine.process_command(proto::CreateWindowCmd{.width = 640, .height = 480});
    for (vozorode_protocol::Layer layer = 1; layer <= 3; ++layer)
        (void)engine.process_command(
            proto::CreateLayerCmd{.id = layer, .width = 640, .height = 480});
    (void)engine.texture_store().insert_image_data(
        "sheet", 64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 255), 16, 16, *renderer);
    auto& sprites = engine.state().sprites;
    for (std::size_t id = 0; id < count; ++id) {
        auto& s = sprites[static_cast<vozorode::state::SpriteId>(id)];
        s = vozorode::state::SpriteState{};
        s.active = true;
        s.image = "sheet";
        s.x = static_cast<float>((id * 37) % 640);
        s.y = static_cast<float>((id * 53) % 480);
        s.frame = static_cast<std::uint32_t>(id % 8);
        s.rotation = id % 4 == 0 ? 30.0f : 0.0f;
        s.layer = static_cast<vozorode_protocol::Layer>(id % 4);
        s.z = static_cast<std::int32_t>(id % 16);
    }
    engine.render_frame();  // the first frame sorts and sizes the lists
    std::uint64_t frame = 0;
    const std::size_t allocations_before = g_allocations.load();
    const std::uint64_t draws_before = renderer->draws;
    for (auto _ : state) {
        ++frame;
        for (std::size_t id = 0; id < count; id += 2)
            sprites[static_cast<vozorode::state::SpriteId>(id)].x =
                static_cast<float>((id * 37 + frame) % 640);
        engine.render_frame();
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - allocations_before),
                           benchmark::Counter::kAvgIterations);
    state.counters["draws"] = benchmark::Counter(
        static_cast<double>(renderer->draws - draws_before), benchmark::Counter::kAvgIterations);
    state.counters["sorts"] = static_cast<double>(engine.sprite_sorts());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_ComposeSprites)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
