/*
 * Tests the synth's note tables, oscillators, voices, filter and limiter by rendering samples and
 * checking pitch, envelope levels, pan, clamps and 16-bit conversion. single_layer builds a test
 * instrument, started configures a Voice and starts a note on it, render_left collects the left
 * channel, and measure_pitch turns rising zero crossings into a frequency. Each test configures a
 * voice before starting a note on it. The sample counts assume 44100 samples per second; for
 * example, 13229 samples is "just under 0.3 s".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vaduvozovi/instrument_bank.hpp"
#include "vaduvozovi/synth/limiter.hpp"
#include "vaduvozovi/synth/notes.hpp"
#include "vaduvozovi/synth/voice.hpp"

namespace vaduvozovi::synth {
namespace {

// Replaces only layer 0's wave and the envelope: a 0.1 ms attack and sustain 1.0 put the voice at
// full, steady level within a few samples, so measured pitch and amplitude are not disturbed by
// the envelope.
InstrumentDefinition single_layer(WaveformType wave) {
    InstrumentDefinition def = InstrumentDefinition::default_instrument();
    def.layers[0].wave = wave;
    def.envelope = ADSREnvelope{0.0001, 0.1, 1.0, 0.1};
    return def;
}

// Each call advances the voice's oscillators and envelopes by `samples` steps and keeps only
// `.first`, the left channel.
std::vector<double> render_left(Voice& voice, std::size_t samples) {
    std::vector<double> out;
    out.reserve(samples);
    for (std::size_t i = 0; i < samples; ++i) out.push_back(voice.next_sample().first);
    return out;
}

// Frequency from the interpolated times of rising zero crossings.
double measure_pitch(const std::vector<double>& signal, std::size_t from = 0) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0.0 && signal[i] >= 0.0) {
            // Linear interpolation between the two samples that straddle zero. For example, -0.2
            // then 0.6 crosses a quarter of the way, so t = (i - 1) + 0.25.
            const double t = (i - 1) + (-signal[i - 1]) / (signal[i] - signal[i - 1]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    // One crossing or none spans no whole period, so 0 is returned instead of dividing by zero.
    if (crossings < 2) return 0.0;
    // `crossings - 1` whole periods lie between the first and last crossing. For example, 11
    // crossings spread over 1000 samples give 10 / 1000 * 44100 = 441 Hz.
    return (crossings - 1) / (last - first) * kSampleRate;
}

// Takes the frequency from note_to_frequency so the note number and the played pitch agree, unless
// the instrument overrides the pitch.
Voice started(const InstrumentDefinition& def, int note, double velocity = 1.0) {
    Voice voice(0);
    voice.configure(def);
    voice.start_note(0, static_cast<std::uint8_t>(note), note_to_frequency(note), velocity);
    return voice;
}

// 69 is pinned at 440 Hz, and 81 is twelve notes higher, so it doubles to 880 Hz.
TEST(SynthNotes, FrequencyOfNoteNumbers) {
    EXPECT_DOUBLE_EQ(note_to_frequency(69), 440.0);
    EXPECT_NEAR(note_to_frequency(60), 261.6256, 1e-4);
    EXPECT_DOUBLE_EQ(note_to_frequency(81), 880.0);
}

TEST(SynthNotes, NoteNamesToNumbers) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> number;
    };
    // Bare names default to octave 4, and case is ignored. "-" and "+" act as flat and sharp: E-
    // is 64 - 1 = 63. C-1 = 0 and G9 = 127 bound the range, so anything past them is nullopt.
    // Unrecognised trailing text such as "x" or "999" leaves the octave-4 value.
    const Case cases[] = {
        {"C", 60},
        {"C4", 60},
        {"c4", 60},
        {"A", 69},
        {"Bb3", 58},
        {"bb3", 58},
        {"A#3", 58},
        {"Db", 61},
        {"C-1", 0},
        {"G9", 127},
        {"G#9", std::nullopt},
        {"C-2", std::nullopt},
        {"E-", 63},
        {"E-2", std::nullopt},
        {"", std::nullopt},
        {"H", std::nullopt},
        {"H4", std::nullopt},
        {"C+4", 61},
        {"Cx", 60},
        {"C+5", 73},
        {"C999", 60},
    };
    for (const Case& c : cases) EXPECT_EQ(note_name_to_number(c.name), c.number) << c.name;
}

TEST(SynthOscillator, NoteSixtyNineSoundsAt440ForEveryPitchedWave) {
    const WaveformType waves[] = {WaveformType::Sine,     WaveformType::Square,
                                  WaveformType::Triangle, WaveformType::Sawtooth,
                                  WaveformType::Pulse,    WaveformType::Custom};
    for (const WaveformType wave : waves) {
        InstrumentDefinition def = single_layer(wave);
        // A pulse with duty 0.25 and sin x + 0.5 sin 2x (= sin x (1 + cos x)) each rise through
        // zero once per period, so measure_pitch still reads the fundamental.
        if (wave == WaveformType::Pulse) def.layers[0].duty_cycle = 0.25;
        if (wave == WaveformType::Custom) def.layers[0].harmonics = std::vector<double>{1.0, 0.5};
        Voice voice = started(def, 69);
        // Skips the first 100 samples so the attack's first steps are left out. The tolerance is
        // 0.5%, or 2.2 Hz.
        const double hz = measure_pitch(render_left(voice, 44100), 100);
        EXPECT_NEAR(hz, 440.0, 440.0 * 0.005) << waveform_name(wave);
    }
}

TEST(SynthOscillator, NoiseClocksItsRegisterAtTheFrequency) {
    // At 441 Hz the register is clocked every 44100 / 441 = 100 samples. The output stays 0 until
    // the first clock at about sample 99, then holds ±1. More than 100 changes shows the register
    // is not stuck. At most one change per clock caps it at 441.
    Oscillator noise(WaveformType::Noise, 0.5, kSampleRate);
    int first_clock = -1;
    int changes = 0;
    double previous = 0.0;
    for (int i = 0; i < 44100; ++i) {
        const double v = noise.next_sample(441.0);
        if (first_clock < 0) {
            if (v != 0.0)
                first_clock = i;
            else
                continue;
        }
        EXPECT_TRUE(v == 1.0 || v == -1.0);
        if (v != previous) ++changes;
        previous = v;
    }
    EXPECT_NEAR(first_clock, 99, 1);
    EXPECT_GT(changes, 100);
    EXPECT_LE(changes, 441);
}

// Huge, negative, infinite and NaN frequencies must still leave phase() in [0, 1) and give a
// finite sample.
TEST(SynthOscillator, AbsurdFrequenciesDoNotStall) {
    for (const WaveformType wave :
         {WaveformType::Noise, WaveformType::Square, WaveformType::Sine}) {
        Oscillator osc(wave, 0.5, kSampleRate);
        for (const double hz :
             {1e300, -1e300, -440.0, static_cast<double>(INFINITY), static_cast<double>(NAN)}) {
            const double v = osc.next_sample(hz);
            EXPECT_FALSE(std::isinf(v));
            EXPECT_FALSE(std::isnan(osc.phase()));
            EXPECT_GE(osc.phase(), 0.0);
            EXPECT_LT(osc.phase(), 1.0);
        }
    }
}

// sin_turns takes a whole number of cycles plus a fraction (1 turn = 2π), while sin_phase is only
// checked on [0, 1). The 400001 points cover about ±5.4 turns. Non-finite or huge input yields
// exactly 0.
TEST(SynthOscillator, PolynomialSineMatchesLibm) {
    double worst = 0.0;
    for (int i = -200000; i <= 200000; ++i) {
        const double turns = i / 37000.0;
        worst = std::max(worst, std::fabs(sin_turns(turns) - std::sin(kTwoPi * turns)));
        if (turns >= 0.0 && turns < 1.0) {
            worst = std::max(worst, std::fabs(sin_phase(turns) - std::sin(kTwoPi * turns)));
        }
    }
    EXPECT_LT(worst, 1e-7);
    EXPECT_EQ(sin_turns(1e300), 0.0);
    EXPECT_EQ(sin_turns(NAN), 0.0);
}

// With no harmonics set, Custom must match Sine sample for sample.
TEST(SynthOscillator, CustomWithoutHarmonicsIsASine) {
    Oscillator custom(WaveformType::Custom, 0.5, kSampleRate);
    Oscillator sine(WaveformType::Sine, 0.5, kSampleRate);
    for (int i = 0; i < 1000; ++i) EXPECT_DOUBLE_EQ(custom.next_sample(440), sine.next_sample(440));
    custom.set_harmonics({1.0, 0.5});
    custom.restart();
    for (int i = 0; i < 200; ++i) {
        // The phase is read before next_sample, so each sample is computed from the phase it
        // starts at.
        const double p = custom.phase();
        EXPECT_NEAR(custom.next_sample(440), std::sin(kTwoPi * p) + 0.5 * std::sin(2 * kTwoPi * p),
                    2e-7);
    }
}

// The expected values imply this default envelope: a 10 ms attack to 1.0 and a linear decay
// reaching 0.7 at 0.11 s, so 0.06 s is halfway, at 0.85. A linear 0.2 s release follows, so 0.1 s
// in, the level is 0.35.
TEST(SynthVoice, DefaultEnvelopeLevelsAtTheirTimes) {
    Voice voice = started(InstrumentDefinition::default_instrument(), 69);
    const auto samples_for = [](double seconds) {
        return static_cast<int>(std::lround(seconds * kSampleRate));
    };
    int n = 0;
    auto run_to = [&](int target) {
        for (; n < target; ++n) voice.next_sample();
    };
    run_to(samples_for(0.01) - 2);
    EXPECT_LT(voice.amplitude().level, 1.0);
    EXPECT_EQ(voice.amplitude().stage, AmpStage::Attack);
    run_to(samples_for(0.01) + 1);
    EXPECT_EQ(voice.amplitude().stage, AmpStage::Decay);
    run_to(samples_for(0.06));
    EXPECT_NEAR(voice.amplitude().level, 0.85, 0.01);
    run_to(samples_for(0.11) + 2);
    EXPECT_EQ(voice.amplitude().stage, AmpStage::Sustain);
    EXPECT_DOUBLE_EQ(voice.amplitude().level, 0.7);
    run_to(samples_for(0.5));
    EXPECT_EQ(voice.activity(), Activity::Held);

    voice.release();
    EXPECT_EQ(voice.activity(), Activity::Released);
    // Restarts the count so release times are measured from release().
    n = 0;
    run_to(samples_for(0.1));
    EXPECT_NEAR(voice.amplitude().level, 0.35, 0.01);
    while (voice.amplitude().stage != AmpStage::Finished && n < 20000) {
        voice.next_sample();
        ++n;
    }
    EXPECT_NEAR(n, samples_for(0.2), 2);
    EXPECT_EQ(voice.activity(), Activity::Released);
    // Reaching Finished does not free the voice. The next call returns silence and only then sets
    // Activity::Free.
    EXPECT_EQ(voice.next_sample(), std::make_pair(0.0, 0.0));
    EXPECT_EQ(voice.activity(), Activity::Free);
}

TEST(SynthVoice, TwoLayersSumToRootTwoAndPanIsEqualPower) {
    InstrumentDefinition def = single_layer(WaveformType::Sine);
    def.layers.push_back(def.layers[0]);
    Voice voice = started(def, 69);
    double peak = 0.0;
    for (int i = 0; i < 4410; ++i) peak = std::max(peak, std::fabs(voice.next_sample().first));
    // Two equal layers are scaled by 1/√2, so they sum to √2. Centre pan takes cos(π/4) of that
    // per side, so the peak is 1.0.
    EXPECT_NEAR(peak, 2.0 / std::sqrt(2.0) * std::cos(kTwoPi / 8), 1e-3);

    // With pan 1.0 the left channel is silent. The right channel is checked only after the first
    // ten samples of attack.
    def.pan = 1.0;
    Voice right = started(def, 69);
    for (int i = 0; i < 1000; ++i) {
        const auto [l, r] = right.next_sample();
        EXPECT_NEAR(l, 0.0, 1e-9);
        if (i > 10) {
            EXPECT_NE(r, 0.0);
        }
    }
}

// With sustain 0 the level reaches 0, yet the voice stays Held until released. A release from
// level 0 finishes on the next sample, and the following sample frees the voice.
TEST(SynthVoice, SustainZeroHoldsTheVoiceUntilReleased) {
    InstrumentDefinition def = single_layer(WaveformType::Square);
    def.envelope = ADSREnvelope{0.001, 0.01, 0.0, 0.05};
    Voice voice = started(def, 60);
    render_left(voice, 4410);
    EXPECT_EQ(voice.activity(), Activity::Held);
    EXPECT_EQ(voice.amplitude().stage, AmpStage::Sustain);
    EXPECT_EQ(voice.amplitude().level, 0.0);
    voice.release();
    voice.next_sample();
    EXPECT_EQ(voice.amplitude().stage, AmpStage::Finished);
    voice.next_sample();
    EXPECT_EQ(voice.activity(), Activity::Free);
}

// fixed_frequency applies only when percussion is set. A melodic voice with the same value still
// follows its note.
TEST(SynthVoice, FixedFrequencyOnlyForPercussion) {
    InstrumentDefinition def = single_layer(WaveformType::Sine);
    def.fixed_frequency = 200.0;
    def.percussion = true;
    Voice drum = started(def, 60);
    EXPECT_NEAR(measure_pitch(render_left(drum, 22050), 100), 200.0, 1.0);
    def.percussion = false;
    Voice melodic = started(def, 69);
    EXPECT_NEAR(measure_pitch(render_left(melodic, 22050), 100), 440.0, 2.0);
}

TEST(SynthVoice, PitchEnvelopesGlideAndHold) {
    InstrumentDefinition rel = single_layer(WaveformType::Sine);
    // Going by the measured values, the relative envelope starts at twice the note's pitch (440 Hz
    // for the 220 Hz note), settles at the note's own pitch by 0.2 s, and then goes Idle.
    rel.pitch_envelope = PitchEnvelope{2.0, 1.0, 0.1, false};
    Voice voice = started(rel, 57);  // 220 Hz
    const auto glide = render_left(voice, 44100);
    EXPECT_NEAR(measure_pitch(std::vector<double>(glide.begin(), glide.begin() + 441)), 440.0,
                25.0);
    EXPECT_NEAR(measure_pitch(glide, 8820), 220.0, 1.0);
    EXPECT_EQ(voice.pitch_envelope().state, EnvelopeState::Idle);

    InstrumentDefinition abs = single_layer(WaveformType::Sine);
    // The absolute envelope ends at 100 Hz whatever the note, which is checked for a low note and
    // a high note.
    abs.pitch_envelope = PitchEnvelope{1000.0, 100.0, 0.1, true};
    for (const int note : {40, 90}) {
        Voice drop = started(abs, note);
        EXPECT_NEAR(measure_pitch(render_left(drop, 44100), 8820), 100.0, 0.5) << note;
    }
}

TEST(SynthVoice, VibratoWaitsForItsDelayThenFadesIn) {
    InstrumentDefinition def = single_layer(WaveformType::Sine);
    def.vibrato = LFODefinition{LFOType::Vibrato, 5.0, 50.0, 0.3};
    Voice voice = started(def, 69);
    // 0.3 s is 13230 samples, so the vibrato phase must still be exactly 0 one sample before the
    // delay ends.
    for (int i = 0; i < 13229; ++i) voice.next_sample();  // just under 0.3 s
    EXPECT_EQ(voice.vibrato().phase, 0.0);
    for (int i = 0; i < 100; ++i) voice.next_sample();
    EXPECT_GT(voice.vibrato().phase, 0.0);

    LfoState lfo;
    lfo.load(LFODefinition{LFOType::Tremolo, 5.0, 1.0, 0.0});
    const double dt = 1.0 / kSampleRate;
    double early = 0.0;
    // 44 samples is about 1 ms. The fade-in must keep the output below 0.01 for that long.
    for (int i = 0; i < 44; ++i) early = std::max(early, std::fabs(lfo.step(dt)));
    EXPECT_LT(early, 0.01);  // 1 ms into the 50 ms fade
}

TEST(SynthVoice, FilterEnvelopeMovesTheCutoff) {
    InstrumentDefinition def = single_layer(WaveformType::Sawtooth);
    // Going by the expected cutoffs, the envelope peaks at 1000 × 4 = 4000 Hz, sustains at 1000 ×
    // 1.5 = 1500 Hz, and returns to the base 1000 Hz once it goes Idle after release.
    def.filter = FilterDefinition{FilterType::Lowpass, 1000.0, 1.0,
                                  FilterEnvelope{0.01, 0.01, 1.5, 0.01, 4.0}};
    Voice voice = started(def, 60);
    double highest = 0.0;
    for (int i = 0; i < 4410; ++i) {
        voice.next_sample();
        highest = std::max(highest, voice.filter().cutoff());
    }
    EXPECT_NEAR(highest, 4000.0, 1e-6);
    EXPECT_NEAR(voice.filter().cutoff(), 1500.0, 1e-6);
    voice.release();
    for (int i = 0; i < 4410; ++i) voice.next_sample();
    EXPECT_EQ(voice.filter_envelope().stage, FilterEnvStage::Idle);
    EXPECT_NEAR(voice.filter().cutoff(), 1000.0, 1e-6);

    // 8000 × 4 = 32000 Hz is clamped to 21950 Hz, which is 100 Hz under half of 44100.
    def.filter->cutoff = 8000.0;
    Voice bright = started(def, 60);
    for (int i = 0; i < 441; ++i) bright.next_sample();
    EXPECT_DOUBLE_EQ(bright.filter().cutoff(), 21950.0);
}

TEST(SynthFilter, DefaultCoefficientsAndClamps) {
    // An unconfigured voice's filter is disabled but already holds lowpass coefficients.
    const Voice voice(0);
    const BiquadFilter& f = voice.filter();
    EXPECT_FALSE(f.enabled());
    EXPECT_NEAR(f.b0(), 0.0047304, 1e-7);
    EXPECT_NEAR(f.b1(), 0.0094608, 1e-7);
    EXPECT_NEAR(f.b2(), 0.0047304, 1e-7);
    EXPECT_NEAR(f.a1(), -1.8484969, 1e-7);
    EXPECT_NEAR(f.a2(), 0.8674186, 1e-7);

    BiquadFilter resonant;
    // Q 100 is clamped to 30, and a 5 Hz cutoff is raised to 20 Hz.
    resonant.configure(FilterDefinition{FilterType::Highpass, 5.0, 100.0, std::nullopt});
    EXPECT_TRUE(resonant.enabled());
    EXPECT_DOUBLE_EQ(resonant.q(), 30.0);
    EXPECT_DOUBLE_EQ(resonant.cutoff(), 20.0);
}

TEST(SynthVoice, OutOfRangeInstrumentValuesAreClamped) {
    InstrumentDefinition def = single_layer(WaveformType::Pulse);
    def.layers[0].duty_cycle = 2.0;
    // Going by the checks, a negative attack and a zero release become 0.0001, sustain 3.0 becomes
    // 1.0, and duty 2.0 becomes 0.99.
    def.envelope = ADSREnvelope{-1.0, 0.0, 3.0, 0.0};
    Voice voice(0);
    voice.configure(def);
    EXPECT_DOUBLE_EQ(voice.layers()[0].oscillator.duty(), 0.99);
    EXPECT_DOUBLE_EQ(voice.amplitude().attack, 0.0001);
    EXPECT_DOUBLE_EQ(voice.amplitude().sustain, 1.0);
    EXPECT_DOUBLE_EQ(voice.amplitude().release, 0.0001);
}

TEST(SynthVoice, ReconfiguringDropsThePreviousInstrument) {
    InstrumentDefinition rich = single_layer(WaveformType::Custom);
    rich.layers[0].harmonics = std::vector<double>{1.0, 0.5};
    rich.filter = FilterDefinition{FilterType::Lowpass, 500.0, 1.0, std::nullopt};
    rich.layers.push_back(rich.layers[0]);
    Voice voice = started(rich, 69);
    render_left(voice, 1000);

    InstrumentDefinition plain = single_layer(WaveformType::Custom);
    plain.pan = -1.0;
    // configure must replace the layers, filter and pan outright, so the reused voice sounds like
    // a freshly started one, silent on the right because of pan -1.
    voice.configure(plain);
    voice.start_note(0, 69, 440.0, 1.0);
    EXPECT_EQ(voice.layers().size(), 1u);
    EXPECT_FALSE(voice.filter().enabled());
    Voice fresh = started(plain, 69);
    for (int i = 0; i < 500; ++i) {
        const auto [left, right] = voice.next_sample();
        const double expected = fresh.next_sample().first;
        EXPECT_NEAR(right, 0.0, 1e-12);
        // Past the fresh voice's 0.1 ms attack both play at full level.
        if (i > 10) {
            EXPECT_NEAR(left, expected, 1e-12) << i;
        }
    }
}

TEST(SynthVoice, SelectVoicePrefersFreeThenReleasedThenFirst) {
    const InstrumentDefinition def = InstrumentDefinition::default_instrument();
    std::vector<Voice> pool;
    for (std::uint32_t i = 0; i < 3; ++i) pool.emplace_back(i);
    // The checks show the order: a free voice first, then a released one, and when every voice is
    // held, index 0.
    EXPECT_EQ(select_voice(pool), 0u);
    for (Voice& v : pool) {
        v.configure(def);
        v.start_note(0, 60, 261.6, 1.0);
    }
    EXPECT_EQ(select_voice(pool), 0u);
    pool[2].release();
    EXPECT_EQ(select_voice(pool), 2u);
    pool[1].reset();
    EXPECT_EQ(select_voice(pool), 1u);
}

TEST(SynthVoice, TakenOverVoiceAttacksFromItsCurrentLevel) {
    Voice voice = started(InstrumentDefinition::default_instrument(), 60);
    for (int i = 0; i < 2000; ++i) voice.next_sample();
    const double level = voice.amplitude().level;
    voice.configure(InstrumentDefinition::default_instrument());
    // Starting a note on a busy voice keeps its envelope level and restarts Attack from there. The
    // gain equals the new velocity, 0.5.
    voice.start_note(1, 64, note_to_frequency(64), 0.5);
    EXPECT_EQ(voice.amplitude().level, level);
    EXPECT_EQ(voice.amplitude().stage, AmpStage::Attack);
    EXPECT_EQ(voice.gain(), 0.5);
}

TEST(SynthLimiter, SoftClipAndSampleConversion) {
    // Small values pass through unchanged, and larger ones bend symmetrically toward ±1: 2.0 gives
    // 0.9751.
    EXPECT_EQ(soft_clip(0.4), 0.4);
    EXPECT_EQ(soft_clip(-0.5), -0.5);
    EXPECT_NEAR(soft_clip(1.0), 0.8161, 1e-4);
    EXPECT_NEAR(soft_clip(2.0), 0.9751, 1e-4);
    EXPECT_NEAR(soft_clip(-2.0), -0.9751, 1e-4);
    EXPECT_NEAR(soft_clip(0.8), 0.7256, 1e-4);

    struct Case {
        double voice_sum;
        std::int16_t written;
    };
    const Case cases[] = {{2.0, 30951}, {0.5, 13106}, {0.0, 0}, {-0.5, -13106}, {100.0, 32767}};
    for (const Case& c : cases) {
        // The voice sum is scaled by kMasterVolume, then soft-clipped, then converted. A sum of
        // 100 saturates at 32767.
        EXPECT_EQ(to_pcm16(soft_clip(c.voice_sum * kMasterVolume)), c.written) << c.voice_sum;
    }
    // to_pcm16 clamps to ±32767, so it never writes -32768, and it maps NaN to 0.
    EXPECT_EQ(to_pcm16(1.5), 32767);
    EXPECT_EQ(to_pcm16(-1.5), -32767);
    EXPECT_EQ(to_pcm16(NAN), 0);
}

}  // namespace
}  // namespace vaduvozovi::synth
