// Creating sprites on the interpreter side: a loop of creating SET SPRITE
// statements, each with a behaviour, inside one BEGIN FRAME, against a host
// thread that drains the graphics queue as the player's main loop does,
// without drawing. Every run starts from a fresh context, so every statement
// creates its sprite; with tick=1 the behaviour tick runs meanwhile, as in
// the player. Wall time per statement is the figure.

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <cstdlib>
#include <memory>
#include <thread>

#include "draining_host.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/runtime/runtime.hpp"
#include "vozorode_protocol/channel.hpp"

namespace {

using namespace vezezavor;
namespace proto = vozorode_protocol;

using bench_drawing::DrainingHost;
using bench_drawing::parse_program;

void BM_CreateSpritesInOneFrame(benchmark::State& state) {
    const auto count = state.range(0);
    const ast::Program setup = parse_program(
        "NEWIMAGE 4, 4, 12, \"dot\"\n"
        "BEHAVIOR \"wave\"\n    BOSCILLATE AMPLITUDE 20, 20 SPEED 0.05\nEND BEHAVIOR\n");
    const ast::Program program = parse_program(
        fmt::format("FOR I = 0 TO {}\nSET SPRITE I, 20 + (I * 37) MOD 596, 20 + (I * 53) MOD "
                    "436, \"dot\" BEHAVIOR \"wave\"\nNEXT I\n",
                    count - 1));
    for (auto _ : state) {
        state.PauseTiming();
        auto [host_end, client_end] = proto::gfx_channel();
        auto host = std::make_unique<DrainingHost>(std::move(host_end));
        interp::NativeServices services;
        services.graphics_client = std::make_shared<proto::GfxChannelClient>(std::move(client_end));
        auto made = runtime::with_native_services(std::move(services));
        if (!made) std::abort();
        auto ctx = std::move(*made);
        GraphicsBus& bus = *ctx->graphics();
        if (!bus.init_default_screen()) std::abort();
        exec::run_with_context(setup, *ctx);
        // As SCREEN does: the behaviour tick runs over the sprites as they come.
        if (state.range(1) != 0) ctx->tick_driver()->start(ctx->standby_child());
        ctx->run_flags().last_yield = std::uint64_t{1} << 62;
        if (!bus.begin_frame()) std::abort();
        state.ResumeTiming();
        exec::run_with_context(program, *ctx);
        state.PauseTiming();
        if (!bus.end_frame()) std::abort();
        if (ctx->is_halted()) state.SkipWithError("the program stopped with an error");
        if (state.range(1) != 0) ctx->tick_driver()->stop();
        ctx.reset();
        host.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["us_per_set_sprite"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateSpritesInOneFrame)
    ->ArgNames({"sprites", "tick"})
    ->ArgsProduct({{1000, 20000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
