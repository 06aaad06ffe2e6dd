// One audio-callback buffer (1024 frames at 44.1 kHz, 23.2 ms of sound) of 32
// held voices, each with five oscillator layers, summed, limited and
// converted to 16-bit as the mix callback does.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vaduvozovi/instrument_bank.hpp"
#include "vaduvozovi/music_manager.hpp"
#include "vaduvozovi/synth/limiter.hpp"
#include "vaduvozovi/synth/notes.hpp"
#include "vaduvozovi/synth/voice.hpp"

namespace {

using namespace vaduvozovi;

constexpr std::size_t kVoices = 32;
constexpr std::size_t kFrames = 1024;

// Five layers of every band-limited kind plus a filter whose envelope moves
// the cutoff, vibrato and tremolo: the costliest path through a voice.
InstrumentDefinition heavy_instrument() {
    InstrumentDefinition def = InstrumentDefinition::default_instrument();
    def.name = "Heavy";
    def.layers.clear();
    const WaveformType waves[] = {WaveformType::Sine, WaveformType::Square, WaveformType::Sawtooth,
                                  WaveformType::Pulse, WaveformType::Noise};
    double detune = -6.0;
    for (const WaveformType wave : waves) {
        InstrumentLayer layer;
        layer.wave = wave;
        layer.volume = 0.4;
        layer.detune = detune;
        layer.duty_cycle = 0.3;
        detune += 3.0;
        def.layers.push_back(layer);
    }
    def.envelope = ADSREnvelope{0.001, 0.05, 0.8, 0.2};
    def.filter =
        FilterDefinition{FilterType::Lowpass, 1500.0, 2.0, FilterEnvelope{5.0, 5.0, 1.2, 0.3, 4.0}};
    def.vibrato = LFODefinition{LFOType::Vibrato, 5.5, 10.0, std::nullopt};
    def.tremolo = LFODefinition{LFOType::Tremolo, 4.0, 0.2, std::nullopt};
    return def;
}

void render_buffers(benchmark::State& state, const InstrumentDefinition& instrument) {
    std::vector<synth::Voice> voices;
    for (std::uint32_t i = 0; i < kVoices; ++i) voices.emplace_back(i);
    for (std::size_t i = 0; i < kVoices; ++i) {
        const auto note = static_cast<std::uint8_t>(36 + i);
        voices[i].configure(instrument);
        voices[i].start_note(static_cast<std::uint8_t>(i % 16), note,
                             synth::note_to_frequency(note), 0.5);
    }
    std::array<std::int16_t, kFrames * 2> buffer{};
    for (auto _ : state) {
        for (std::size_t frame = 0; frame < kFrames; ++frame) {
            double left = 0.0;
            double right = 0.0;
            for (synth::Voice& voice : voices) {
                const auto [l, r] = voice.next_sample();
                left += l;
                right += r;
            }
            buffer[frame * 2] = synth::to_pcm16(synth::soft_clip(left * synth::kMasterVolume));
            buffer[frame * 2 + 1] = synth::to_pcm16(synth::soft_clip(right * synth::kMasterVolume));
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // Real time available per buffer divided by the time taken.
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames / 44100.0, benchmark::Counter::kIsRate);
}

void BM_ThirtyTwoFiveLayerOrganVoices(benchmark::State& state) {
    const InstrumentBank bank;
    render_buffers(state, *bank.get_instrument(62));  // "CV2 Church Organ": five sine layers
}
BENCHMARK(BM_ThirtyTwoFiveLayerOrganVoices)->Unit(benchmark::kMicrosecond);

void BM_ThirtyTwoFiveLayerHeavyVoices(benchmark::State& state) {
    render_buffers(state, heavy_instrument());
}
BENCHMARK(BM_ThirtyTwoFiveLayerHeavyVoices)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Offline rendering of a four-track song (28 s of music) into
// a WAV image, as PLAYMUSIC does once per song.
void BM_RenderFourTrackSong(benchmark::State& state) {
    const std::string bank_json = R"({"songs": {"Bench": {"name": "bench", "tempo": 120,
        "patterns": {
          "lead": {"tracks": [{"channel": 1, "instrument": 63, "volume": 100, "notes": "O5 L8 EDCDEEE4 DDD4 EGG4 EDCDEEEE DDEDC2"}]},
          "bass": {"tracks": [{"channel": 2, "instrument": 61, "volume": 100, "notes": "O2 L4 CGCG CGCG CGCG CGCG"}]},
          "pad": {"tracks": [{"channel": 3, "instrument": 65, "volume": 70, "notes": "O4 L1 [CEG] [DFA] [EGB] [CEG]"}]},
          "drums": {"tracks": [{"channel": 10, "instrument": 30, "volume": 110, "notes": "L8 CRCRCRCR CRCRCRCR CRCRCRCR CRCRCRCR"}]}},
        "arrangement": [{"pattern": "lead", "repeat": 4, "with": ["bass", "pad", "drums"]}]}}})";
    MusicManager manager(make_shared_instrument_bank());
    if (!manager.load_bank(bank_json)) {
        state.SkipWithError("bank did not load");
        return;
    }
    for (auto _ : state) {
        auto wav = manager.render_to_wav("bench");
        benchmark::DoNotOptimize(wav);
    }
    state.counters["song_ms"] = static_cast<double>(manager.find_song("bench")->length_ms);
}
BENCHMARK(BM_RenderFourTrackSong)->Unit(benchmark::kMillisecond);

}  // namespace
