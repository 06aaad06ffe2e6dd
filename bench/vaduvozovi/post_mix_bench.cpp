// The post-mix hook as SDL's audio thread runs it for one 1024-frame buffer
// (23.2 ms of sound): the backend's try-lock, the synthesizer's mix callback
// with its try-lock and command queue, 32 sounding voices, the voices'
// limiter and the final mix's limiter over the clips and the voices (the
// buffer is reused, so its sum sits past the knee: the limiter's slow road).
// Goal: under 5% of the buffer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vaduvozovi/backend_sdl2.hpp"
#include "vaduvozovi/instrument_bank.hpp"
#include "vaduvozovi/synth/synthesizer.hpp"

namespace {

using namespace vaduvozovi;

constexpr std::size_t kFrames = 1024;

void hook_with_voices(benchmark::State& state, std::int32_t program) {
    auto backend = Sdl2Backend::new_();  // SDL without a device: no audio thread competes
    if (!backend) {
        state.SkipWithError(backend.error().c_str());
        return;
    }
    auto synth = synth::Synthesizer::new_(**backend);
    if (!synth) {
        state.SkipWithError(synth.error().c_str());
        return;
    }
    const auto handle = synth->handle();
    for (std::uint8_t i = 0; i < synth::kSynthVoices; ++i) {
        handle.note_on(static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(36 + i),
                       program, 0.5);
    }
    std::vector<std::int16_t> buffer(kFrames * 2, 0);
    run_post_mix(buffer);  // applies the note-ons

    for (auto _ : state) {
        run_post_mix(buffer);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // Share of the buffer's own duration spent computing it.
    state.counters["buffer_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / 44100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    synth->shutdown();
}

void BM_PostMixHook32SquareVoices(benchmark::State& state) {
    hook_with_voices(state, 1);  // "Square 50%": one layer, the MML default
}
BENCHMARK(BM_PostMixHook32SquareVoices)->Unit(benchmark::kMicrosecond);

void BM_PostMixHook32OrganVoices(benchmark::State& state) {
    hook_with_voices(state, 62);  // "CV2 Church Organ": five layers
}
BENCHMARK(BM_PostMixHook32OrganVoices)->Unit(benchmark::kMicrosecond);

void BM_PostMixHook32FilteredNoiseVoices(benchmark::State& state) {
    hook_with_voices(state, 33);  // "Open Hi-Hat": noise through a resonant filter
}
BENCHMARK(BM_PostMixHook32FilteredNoiseVoices)->Unit(benchmark::kMicrosecond);

}  // namespace
