// The behaviour tick and the collision search on scenes of typical sprites.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/interp/rng.hpp"
#include "vezezavor/runtime/runtime.hpp"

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

// A table of sprites that the program places and moves itself, 500 of them
// running a behaviour: the tick's cost follows the 500, not the table.
void BM_BehaviorTickAmongStillSprites(benchmark::State& state) {
    BehaviorEngine engine(interp::thread_random_u64);
    engine.define_behavior("DRIFT", {cmd::Velocity{fixed(0.5), fixed(-0.25)}}, {});
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        engine.register_sprite(id, "ship", 0, (i * 37) % 4000, (i * 91) % 4000);
        if (i % (count / 500) == 0) engine.activate_behavior_with_params(id, "DRIFT", {});
    }
    behavior::TickOutput out;
    for (auto _ : state) {
        engine.tick_into(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BehaviorTickAmongStillSprites)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMicrosecond);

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

// FOR COLLISIONS A, B with a body that adds up the pairs, over 2,000 solid
// sprites of which about one in three touches another.
void BM_ForCollisionsStatement(benchmark::State& state) {
    auto made = runtime::with_native_services(interp::NativeServices{});
    if (!made) std::abort();
    auto& ctx = **made;
    // A counter far behind the statement count never exhausts the budget.
    ctx.run_flags().last_yield = std::uint64_t{1} << 62;
    BehaviorEngine& engine = *ctx.behavior_engine();
    for (int i = 0; i < 2000; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        engine.register_sprite(id, "ship", std::nullopt, (i * 37) % 2000, (i * 91) % 2000);
        engine.update_sprite_solid(id, true);
    }
    const ast::Expr sum =
        ast::Expr::binary(ast::BinaryOp::Add, ast::Expr::variable("N"), ast::Expr::variable("A"));
    ast::Block body;
    body.statements.push_back(ast::StmtNode{
        ast::Stmt::Assignment{ast::AssignTarget{ast::AssignTarget::Variable{"N"}}, sum}, nullptr, 1,
        1});
    const ast::StmtNode loop{ast::Stmt::ForCollisions{"A", "B", std::nullopt, std::move(body)},
                             nullptr, 1, 1};
    for (auto _ : state) {
        exec::exec_stmt(loop, ctx);
        benchmark::DoNotOptimize(ctx.get("N"));
    }
    if (ctx.get("N").to_float() == 0.0) state.SkipWithError("the loop found no collisions");
}
BENCHMARK(BM_ForCollisionsStatement)->Unit(benchmark::kMillisecond);

}  // namespace
