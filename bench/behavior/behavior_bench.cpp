// The behaviour tick and the collision search on scenes of typical sprites.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/interp/rng.hpp"

namespace {

using namespace vezezavor;
namespace cmd = vozorode_protocol::behavior_cmd;
using behavior::VariantValue;

VariantValue fixed(double v) {
    return VariantValue::Fixed{v};
}

// Every sprite drifts; half of them animate, every fourth oscillates, one in
// ten is solid and one in ten rides on another sprite, inside a walled room
// with a few solid blocks.
void build_scene(BehaviorEngine& engine, int count) {
    engine.register_texture_size("ship", 24, 24);
    engine.define_behavior("DRIFT", {cmd::Velocity{fixed(0.5), fixed(-0.25)}}, {});
    engine.define_behavior("ANIM", {cmd::Animate{"ship", {0, 1, 2, 3}, fixed(12.0), {3}}}, {});
    engine.define_behavior("WOBBLE",
                           {cmd::Oscillate{fixed(4.0), fixed(2.0), fixed(6.0), {}, false},
                            cmd::Alpha{fixed(1.0), fixed(0.2), fixed(120.0), true}},
                           {});
    engine.add_boundary({"room", std::nullopt, -10, -10, 4010, 4010, true, true});
    for (int b = 0; b < 4; ++b) {
        engine.add_boundary({"block" + std::to_string(b), std::nullopt, 500.0 + 800 * b, 500,
                             560.0 + 800 * b, 3500, true, false});
    }
    for (int i = 0; i < count; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        const double x = (i * 37) % 4000;
        const double y = (i * 91) % 4000;
        engine.register_sprite(id, "ship", 0, x, y);
        engine.activate_behavior_with_params(id, "DRIFT", {});
        if (i % 2 == 0) engine.activate_behavior_with_params(id, "ANIM", {});
        if (i % 4 == 1) engine.activate_behavior_with_params(id, "WOBBLE", {});
        if (i % 10 == 3) engine.update_sprite_solid(id, true);
        if (i % 10 == 7 && i > 0) {
            engine.set_sprite_parent(id, static_cast<std::uint16_t>(i - 4));
            engine.update_sprite_solid(id, i % 20 == 7);
        }
    }
}

void BM_BehaviorTick(benchmark::State& state) {
    BehaviorEngine engine(interp::thread_random_u64);
    build_scene(engine, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto out = engine.tick();
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BehaviorTick)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_DetectAllCollisions(benchmark::State& state) {
    BehaviorEngine engine(interp::thread_random_u64);
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        engine.register_sprite(id, "ship", std::nullopt, (i * 37) % 2000, (i * 91) % 2000);
        engine.update_sprite_solid(id, true);
    }
    for (auto _ : state) {
        auto pairs = engine.detect_all_collisions();
        benchmark::DoNotOptimize(pairs);
    }
}
BENCHMARK(BM_DetectAllCollisions)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
