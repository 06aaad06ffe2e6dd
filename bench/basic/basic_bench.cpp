// The four language workloads of compare.sh, timed in process: parsing is
// done once, each iteration runs the program in a fresh context.

#include <benchmark/benchmark.h>

#include <string>

#include "front_end.hpp"

namespace {

// Discards every PRINT and reports success, so the timings leave out terminal output and measure
// only the interpreter.
class NullOutput final : public vezezavor::interp::TextOutput {
  public:
    common::Result<void> print(vozorode_protocol::PrintCmd) override { return {}; }
};

// Parsing and building happen once, before the timed loop; if they fail, load_program has already
// written the reason to stderr and the benchmark is reported as skipped.
void run_file(benchmark::State& state, const char* name) {
    const std::string path = std::string(VZ_BENCH_PROGRAMS) + "/" + name;
    auto program = bench_basic::load_program(path);
    if (!program) {
        state.SkipWithError("the program does not build");
        return;
    }
    for (auto _ : state) {
        // Each iteration builds a fresh context so variables from the previous run cannot carry
        // over; building it is inside the timed region.
        auto ctx = bench_basic::make_context(std::make_shared<NullOutput>());
        vezezavor::exec::run_with_context(*program, *ctx);
        // A halted context means the run ended in an error, so the benchmark is marked failed
        // instead of reporting the time of a partial run.
        if (ctx->is_halted()) state.SkipWithError("the program stopped with an error");
    }
}

void BM_Loop(benchmark::State& state) {
    run_file(state, "loop.bas");
}
void BM_Fib(benchmark::State& state) {
    run_file(state, "fib.bas");
}
void BM_Strings(benchmark::State& state) {
    run_file(state, "strings.bas");
}
void BM_Array(benchmark::State& state) {
    run_file(state, "array.bas");
}

BENCHMARK(BM_Loop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Strings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Array)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
