// Drawing statements end to end on the interpreter side: parse once, then
// run a loop of PSETs (inside one BEGIN FRAME, and each with its own
// automatic frame) against a host thread that drains the graphics queue as
// the player's main loop does, without drawing. The program runs on a
// thread of its own, so the time measured is wall time.

#include <benchmark/benchmark.h>

#include <atomic>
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

constexpr int kPoints = 100000;
constexpr std::string_view kLoop =
    "FOR I = 1 TO 100000\nPSET (I MOD 320, I MOD 200), I MOD 16\nNEXT I\n";

using bench_drawing::DrainingHost;
using bench_drawing::parse_program;

// `one_frame` holds a frame open around every run, as BEGIN FRAME does,
// without resetting the statement budget that the run switches off.
void run_drawing(benchmark::State& state, std::string_view source, bool one_frame) {
    const ast::Program program = parse_program(source);
    auto [host_end, client_end] = proto::gfx_channel();
    DrainingHost host(std::move(host_end));
    interp::NativeServices services;
    services.graphics_client = std::make_shared<proto::GfxChannelClient>(std::move(client_end));
    auto made = runtime::with_native_services(std::move(services));
    if (!made) std::abort();
    auto ctx = std::move(*made);
    GraphicsBus& bus = *ctx->graphics();
    if (!bus.init_default_screen()) std::abort();
    for (auto _ : state) {
        ctx->run_flags().last_yield = std::uint64_t{1} << 62;
        if (one_frame && !bus.begin_frame()) std::abort();
        exec::run_with_context(program, *ctx);
        if (one_frame && !bus.end_frame()) std::abort();
        if (ctx->is_halted()) state.SkipWithError("the program stopped with an error");
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_PsetInOneFrame(benchmark::State& state) {
    run_drawing(state, kLoop, true);
}
BENCHMARK(BM_PsetInOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same loop with the PSET's arguments assigned instead of drawn: what
// the loop and the expressions cost without the statement's own work.
void BM_SameLoopWithoutPset(benchmark::State& state) {
    run_drawing(state, "FOR I = 1 TO 100000\nX = I MOD 320\nY = I MOD 200\nC = I MOD 16\nNEXT I\n",
                true);
}
BENCHMARK(BM_SameLoopWithoutPset)->Unit(benchmark::kMillisecond)->UseRealTime();

// SET SPRITE with its automatic frame: the first run creates the sprites,
// later runs change them.
void BM_SetSprite(benchmark::State& state) {
    run_drawing(state,
                "FOR I = 1 TO 100000\nSET SPRITE I MOD 20000, I MOD 600, I MOD 400, \"dot\"\n"
                "NEXT I\n",
                false);
}
BENCHMARK(BM_SetSprite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsetWithAutomaticFrames(benchmark::State& state) {
    run_drawing(state, kLoop, false);
}
BENCHMARK(BM_PsetWithAutomaticFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
