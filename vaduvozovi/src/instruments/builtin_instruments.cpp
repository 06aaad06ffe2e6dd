/*
 * Builds the table of built-in instruments that games get by program number. Each entry is a
 * Preset that starts from the default instrument and is changed through chained setters, and its
 * layers come from Layer builders. Layer turns into an InstrumentLayer on its own, so a braced
 * list of Layers becomes the initializer_list that the Preset constructor takes.
 * get_default_instruments numbers the entries in array order from zero, giving programs 0 to 66.
 * Moving, adding or removing an entry therefore shifts the program number of every entry after it.
 */
#include <utility>

#include "vaduvozovi/instrument_bank.hpp"

namespace vaduvozovi {

namespace {

using W = WaveformType;

// Builder for one InstrumentLayer. The constructor sets only the wave and the volume, so detune,
// octave, duty cycle and the pitch envelope keep InstrumentLayer's own defaults unless a setter
// below overrides them.
struct Layer {
    InstrumentLayer layer;

    Layer(WaveformType wave, double volume) {
        layer.wave = wave;
        layer.volume = volume;
    }
    // Each setter stores its argument unchanged and returns the builder, so calls chain, as in
    // Layer(W::Sine, 0.35).detune(-3).octave(2.585).
    Layer& detune(double cents) {
        layer.detune = cents;
        return *this;
    }
    Layer& octave(double octaves) {
        layer.octave = octaves;
        return *this;
    }
    Layer& duty(double fraction) {
        layer.duty_cycle = fraction;
        return *this;
    }
    // A pitch envelope for this layer alone, apart from the instrument's own. In the table,
    // absolute envelopes get values such as 220 to 140 over 0.025, and relative ones values such
    // as 1.5 to 1.
    Layer& pitch(double start, double end, double time, bool absolute) {
        layer.pitch_envelope = PitchEnvelope{start, end, time, absolute};
        return *this;
    }
    // This implicit conversion is what lets a braced list of Layer objects initialize the
    // std::initializer_list<InstrumentLayer> parameter of Preset. It returns the built layer by
    // value.
    operator InstrumentLayer() const { return layer; }
};

struct Preset {
    // Starting from default_instrument gives every preset volume 1.0, pan 0.0 and percussion
    // false. It also means filter, vibrato, tremolo, pitch envelope and fixed frequency stay unset
    // unless a setter below gives them a value.
    InstrumentDefinition def = InstrumentDefinition::default_instrument();

    // The constructor replaces the default's single layer with the given list and sets the ADSR
    // envelope in the order attack, decay, sustain, release. For "Basic Beep" that is 0.005, 0.1,
    // 0.7, 0.1 with one sine layer.
    Preset(const char* name, std::initializer_list<InstrumentLayer> layers, double attack,
           double decay, double sustain, double release) {
        def.name = name;
        def.layers.assign(layers.begin(), layers.end());
        def.envelope = ADSREnvelope{attack, decay, sustain, release};
    }
    Preset& percussion() {
        def.percussion = true;
        return *this;
    }
    // A fixed frequency, for presets that sound at the same pitch whatever note is played. Several
    // sound effects pair it with an absolute pitch envelope that starts at the same value, such as
    // 988 rising to 1319.
    Preset& fixed(double hz) {
        def.fixed_frequency = hz;
        return *this;
    }
    // The instrument-wide pitch envelope, separate from any layer's envelope set through
    // Layer::pitch.
    Preset& pitch(double start, double end, double time, bool absolute) {
        def.pitch_envelope = PitchEnvelope{start, end, time, absolute};
        return *this;
    }
    // The delay is left unset when not given, so "PWM" has a vibrato with no delay while "Square
    // Vibrato" gets one of 0.05.
    Preset& vibrato(double rate, double depth, std::optional<double> delay = std::nullopt) {
        def.vibrato = LFODefinition{LFOType::Vibrato, rate, depth, delay};
        return *this;
    }
    // A tremolo never carries a delay here.
    Preset& tremolo(double rate, double depth) {
        def.tremolo = LFODefinition{LFOType::Tremolo, rate, depth, std::nullopt};
        return *this;
    }
    // Replaces any earlier filter whole, and its envelope is reset to none each time.
    Preset& filter(FilterType type, double cutoff, double resonance) {
        def.filter = FilterDefinition{type, cutoff, resonance, std::nullopt};
        return *this;
    }
    // Writes through def.filter, so filter() must have been called first on this preset, as
    // "Explosion" does. The peak comes last, after the four ADSR-style times and levels.
    Preset& filter_envelope(double attack, double decay, double sustain, double release,
                            double peak) {
        def.filter->envelope = FilterEnvelope{attack, decay, sustain, release, peak};
        return *this;
    }
};

// Names for the absolute flag and the filter kinds, so that the preset list stays short.
constexpr bool kAbsolute = true;
constexpr bool kRelative = false;
constexpr auto kLowpass = FilterType::Lowpass;
constexpr auto kHighpass = FilterType::Highpass;
constexpr auto kBandpass = FilterType::Bandpass;

}  // namespace

// Builds a new map on every call. Entries are keyed by their position in the presets array below.
InstrumentMap get_default_instruments() {
    // Program number order; every parameter is part of the sound games rely on.
    const Preset presets[] = {
        Preset("Basic Beep", {Layer(W::Sine, 1)}, 0.005, 0.1, 0.7, 0.1),
        Preset("Square 50%", {Layer(W::Square, 0.8).duty(0.5)}, 0.003, 0.08, 0.85, 0.08),
        Preset("Square 25%", {Layer(W::Pulse, 0.85).duty(0.25)}, 0.003, 0.08, 0.85, 0.08),
        Preset("Square 12.5%", {Layer(W::Pulse, 0.9).duty(0.125)}, 0.003, 0.08, 0.85, 0.08),
        Preset("NES Triangle", {Layer(W::Triangle, 1)}, 0.001, 0.02, 1, 0.05),
        Preset("Sawtooth", {Layer(W::Sawtooth, 0.7)}, 0.005, 0.1, 0.8, 0.1),
        Preset("Square Vibrato", {Layer(W::Square, 0.8)}, 0.005, 0.1, 0.8, 0.1).vibrato(6, 8, 0.05),
        Preset("Triangle Pad", {Layer(W::Triangle, 1)}, 0.25, 0.15, 0.75, 0.4),
        Preset("NES Noise", {Layer(W::Noise, 0.7)}, 0.005, 0.15, 0.4, 0.1)
            .filter(kBandpass, 3000, 1),
        Preset("PWM", {Layer(W::Square, 0.8)}, 0.005, 0.1, 0.8, 0.15).vibrato(0.8, 8),
        // 10
        Preset("Piano",
               {Layer(W::Triangle, 1), Layer(W::Sine, 0.6).octave(1), Layer(W::Sine, 0.3).octave(2),
                Layer(W::Sine, 0.1).octave(3)},
               0.002, 1.2, 0.15, 0.4),
        Preset("Electric Piano",
               {Layer(W::Sine, 1), Layer(W::Sine, 0.7).detune(2).octave(1),
                Layer(W::Sine, 0.35).detune(-3).octave(2.585), Layer(W::Sine, 0.15).octave(3)},
               0.001, 1.5, 0.08, 0.5),
        Preset("Guitar",
               {Layer(W::Sawtooth, 0.6), Layer(W::Triangle, 0.5), Layer(W::Sine, 0.2).octave(1)},
               0.001, 0.8, 0.05, 0.3)
            .filter(kLowpass, 2500, 1.5),
        Preset("Bass Guitar", {Layer(W::Triangle, 1), Layer(W::Sine, 0.4).octave(1)}, 0.003, 0.25,
               0.6, 0.15)
            .filter(kLowpass, 1200, 1),
        Preset("Strings",
               {Layer(W::Sawtooth, 0.4).detune(-8), Layer(W::Sawtooth, 0.4).detune(8),
                Layer(W::Sawtooth, 0.25).detune(-3).octave(1),
                Layer(W::Sawtooth, 0.25).detune(3).octave(1)},
               0.25, 0.15, 0.85, 0.5)
            .vibrato(5.5, 6, 0.3),
        Preset("Brass",
               {Layer(W::Sawtooth, 0.8), Layer(W::Sawtooth, 0.4).octave(1),
                Layer(W::Square, 0.2).octave(2)},
               0.08, 0.12, 0.75, 0.15)
            .filter(kLowpass, 3500, 2.5),
        Preset("Flute", {Layer(W::Sine, 1), Layer(W::Sine, 0.08).octave(1), Layer(W::Noise, 0.03)},
               0.08, 0.05, 0.85, 0.12)
            .vibrato(5.5, 10, 0.25)
            .filter(kLowpass, 6000, 0.5),
        Preset("Organ",
               {Layer(W::Sine, 1), Layer(W::Sine, 0.8).octave(1), Layer(W::Sine, 0.5).octave(1.585),
                Layer(W::Sine, 0.6).octave(2)},
               0.003, 0.02, 1, 0.03),
        Preset("Synth Lead", {Layer(W::Sawtooth, 0.7), Layer(W::Pulse, 0.4).detune(5).duty(0.25)},
               0.005, 0.15, 0.7, 0.15)
            .filter(kLowpass, 3000, 4),
        Preset("Synth Pad",
               {Layer(W::Sawtooth, 0.35).detune(-10), Layer(W::Sawtooth, 0.35).detune(10),
                Layer(W::Triangle, 0.4).octave(-1)},
               0.5, 0.3, 0.8, 0.8)
            .vibrato(0.3, 3, 0.5)
            .filter(kLowpass, 2000, 1.5),
        // 20
        Preset("FM Synth", {Layer(W::Sine, 1), Layer(W::Sine, 0.5).octave(1)}, 0.005, 0.4, 0.5,
               0.25)
            .vibrato(6, 40),
        Preset("Distorted Square", {Layer(W::Square, 0.8)}, 0.003, 0.18, 0.65, 0.12)
            .filter(kLowpass, 2500, 6),
        Preset("Brass Stab", {Layer(W::Sawtooth, 0.8), Layer(W::Sawtooth, 0.5).detune(3).octave(1)},
               0.01, 0.1, 0.4, 0.12)
            .filter(kLowpass, 4000, 2),
        Preset("String Ensemble",
               {Layer(W::Sawtooth, 0.35).detune(-12), Layer(W::Sawtooth, 0.35).detune(12),
                Layer(W::Sawtooth, 0.2).detune(-6).octave(1),
                Layer(W::Sawtooth, 0.2).detune(6).octave(1)},
               0.3, 0.2, 0.8, 0.6)
            .vibrato(5, 5, 0.4),
        Preset("Recorder", {Layer(W::Sine, 1), Layer(W::Sine, 0.05).octave(2)}, 0.06, 0.08, 0.85,
               0.15)
            .vibrato(6, 8, 0.2),
        Preset("Choir Pad",
               {Layer(W::Triangle, 0.45).detune(-10), Layer(W::Triangle, 0.45).detune(10),
                Layer(W::Sine, 0.25).octave(1)},
               0.35, 0.15, 0.8, 0.5)
            .vibrato(5, 8, 0.3)
            .filter(kLowpass, 3000, 1),
        Preset("Synth Bass", {Layer(W::Square, 0.9).octave(-1), Layer(W::Triangle, 0.3)}, 0.003,
               0.2, 0.55, 0.12)
            .pitch(0.6, 1, 0.04, kRelative)
            .filter(kLowpass, 1500, 2),
        Preset("Acid Bass", {Layer(W::Sawtooth, 0.85)}, 0.003, 0.12, 0.25, 0.08)
            .filter(kLowpass, 700, 9),
        Preset("PWM Synth", {Layer(W::Square, 0.85)}, 0.01, 0.2, 0.75, 0.25).vibrato(0.3, 10),
        Preset("Vocoder", {Layer(W::Sawtooth, 0.9), Layer(W::Square, 0.2).octave(1)}, 0.02, 0.15,
               0.65, 0.15)
            .filter(kBandpass, 1200, 5),
        // 30
        Preset("Kick Drum", {Layer(W::Sine, 1), Layer(W::Triangle, 0.3).octave(1)}, 0.001, 0.18, 0,
               0.08)
            .percussion()
            .pitch(165, 45, 0.06, kAbsolute),
        Preset("Snare Drum",
               {Layer(W::Triangle, 0.5).pitch(220, 140, 0.025, kAbsolute), Layer(W::Noise, 0.75)},
               0.001, 0.14, 0, 0.06)
            .percussion()
            .filter(kHighpass, 800, 1.2),
        Preset("Closed Hi-Hat", {Layer(W::Noise, 0.8)}, 0.001, 0.04, 0, 0.02)
            .percussion()
            .filter(kHighpass, 8000, 2.5),
        Preset("Open Hi-Hat", {Layer(W::Noise, 0.8)}, 0.001, 0.25, 0.2, 0.2)
            .percussion()
            .filter(kHighpass, 6500, 1.8),
        Preset("Tom High", {Layer(W::Sine, 1)}, 0.001, 0.22, 0, 0.1)
            .percussion()
            .pitch(320, 200, 0.07, kAbsolute),
        Preset("Tom Low", {Layer(W::Sine, 1)}, 0.001, 0.28, 0, 0.12)
            .percussion()
            .pitch(180, 75, 0.1, kAbsolute),
        Preset("Crash Cymbal", {Layer(W::Noise, 0.9)}, 0.001, 0.9, 0.15, 0.6)
            .percussion()
            .filter(kBandpass, 7000, 0.8),
        Preset("Ride Cymbal", {Layer(W::Noise, 0.7)}, 0.001, 0.35, 0.25, 0.25)
            .percussion()
            .filter(kHighpass, 5500, 1.2),
        Preset("Clap", {Layer(W::Noise, 0.9)}, 0.001, 0.12, 0, 0.06)
            .percussion()
            .filter(kBandpass, 1800, 3.5),
        Preset("Shaker", {Layer(W::Noise, 0.5)}, 0.015, 0.1, 0, 0.06)
            .percussion()
            .filter(kHighpass, 4500, 0.8),
        // 40
        Preset("Laser Zap", {Layer(W::Square, 0.9).duty(0.5)}, 0, 0.15, 0, 0.02)
            .percussion()
            .fixed(2000)
            .pitch(2000, 100, 0.15, kAbsolute),
        Preset("Explosion", {Layer(W::Triangle, 0.8), Layer(W::Noise, 1)}, 0.001, 0.5, 0, 0.2)
            .percussion()
            .fixed(200)
            .pitch(200, 30, 0.4, kAbsolute)
            .filter(kLowpass, 3000, 1)
            .filter_envelope(0.001, 0.3, 0.2, 0.2, 1.5),
        Preset("Power-up",
               {Layer(W::Square, 0.75).duty(0.5),
                Layer(W::Square, 0.4).detune(5).octave(1).duty(0.25)},
               0.005, 0.4, 0.3, 0.15)
            .pitch(0.25, 4, 0.4, kRelative)
            .vibrato(12, 15, 0.1),
        Preset("Coin Pickup", {Layer(W::Square, 0.8).duty(0.5)}, 0.001, 0.15, 0, 0.05)
            .percussion()
            .fixed(988)
            .pitch(988, 1319, 0.06, kAbsolute),
        Preset("Jump Sound", {Layer(W::Square, 0.85).duty(0.25)}, 0.001, 0.1, 0, 0.04)
            .percussion()
            .fixed(150)
            .pitch(150, 500, 0.1, kAbsolute),
        Preset("Damage Sound", {Layer(W::Square, 0.8).duty(0.5), Layer(W::Noise, 0.3)}, 0.001, 0.2,
               0, 0.1)
            .percussion()
            .fixed(500)
            .pitch(500, 80, 0.2, kAbsolute)
            .filter(kLowpass, 1500, 1.5),
        Preset("Door Creak", {Layer(W::Sawtooth, 0.65).octave(-1)}, 0.2, 0.3, 0.5, 0.4)
            .vibrato(2.5, 80)
            .filter(kBandpass, 600, 3),
        Preset("Wind Sound", {Layer(W::Noise, 0.6)}, 0.5, 0.5, 0.7, 0.8)
            .tremolo(0.2, 0.4)
            .filter(kBandpass, 400, 2),
        Preset("Water Drop", {Layer(W::Sine, 0.85)}, 0.001, 0.08, 0, 0.04)
            .percussion()
            .fixed(1500)
            .pitch(1500, 400, 0.06, kAbsolute),
        Preset("Bubble Pop", {Layer(W::Sine, 0.8)}, 0.001, 0.05, 0, 0.02)
            .percussion()
            .fixed(1800)
            .pitch(1800, 600, 0.04, kAbsolute),
        // 50
        Preset("Alien Voice", {Layer(W::Sawtooth, 0.8)}, 0.02, 0.25, 0.6, 0.25).vibrato(10, 150),
        Preset("MM2 Lead", {Layer(W::Pulse, 0.85).duty(0.125)}, 0.001, 0.08, 0.85, 0.08),
        Preset("MM2 Arpeggio", {Layer(W::Pulse, 0.85).duty(0.125)}, 0.001, 0.03, 0.9, 0.03),
        Preset("MM2 Bass", {Layer(W::Triangle, 1)}, 0.001, 0.02, 1, 0.05),
        Preset("MM2 Kick", {Layer(W::Triangle, 1)}, 0.001, 0.1, 0, 0.04)
            .percussion()
            .pitch(185, 52, 0.08, kAbsolute),
        Preset("MM2 Pulse Bass", {Layer(W::Pulse, 0.85).duty(0.25)}, 0.001, 0.12, 0.65, 0.08),
        Preset("MM2 Snare",
               {Layer(W::Triangle, 0.5).pitch(250, 150, 0.02, kAbsolute), Layer(W::Noise, 0.7)},
               0.001, 0.1, 0, 0.06)
            .percussion()
            .filter(kHighpass, 900, 1.2),
        Preset("MM2 Echo Lead",
               {Layer(W::Pulse, 0.85).duty(0.25), Layer(W::Pulse, 0.35).detune(8).duty(0.25)},
               0.001, 0.12, 0.7, 0.15),
        Preset("MM2 Tom", {Layer(W::Triangle, 1)}, 0.001, 0.12, 0, 0.06)
            .percussion()
            .pitch(1.5, 1, 0.07, kRelative),
        Preset("CV2 Gothic Lead", {Layer(W::Square, 0.85)}, 0.005, 0.12, 0.75, 0.12)
            .vibrato(6.5, 12, 0.08),
        // 60
        Preset(
            "CV2 Strings",
            {Layer(W::Pulse, 0.4).detune(-6).duty(0.25), Layer(W::Pulse, 0.4).detune(6).duty(0.25)},
            0.12, 0.15, 0.75, 0.25)
            .vibrato(5.5, 10, 0.2),
        Preset("CV2 Bass", {Layer(W::Triangle, 1), Layer(W::Pulse, 0.2).octave(1).duty(0.5)}, 0.003,
               0.15, 0.6, 0.1),
        Preset("CV2 Church Organ",
               {Layer(W::Sine, 0.4).octave(-1), Layer(W::Sine, 1), Layer(W::Sine, 0.6).octave(1),
                Layer(W::Sine, 0.35).octave(1.585), Layer(W::Sine, 0.25).octave(2)},
               0.04, 0.08, 0.95, 0.15),
        Preset("CV2 Melody", {Layer(W::Pulse, 0.85).duty(0.25)}, 0.005, 0.1, 0.75, 0.12)
            .vibrato(5.5, 10, 0.12),
        Preset("CV2 Bell",
               {Layer(W::Sine, 1), Layer(W::Sine, 0.55).detune(3).octave(1),
                Layer(W::Sine, 0.3).detune(-5).octave(2.7)},
               0.001, 1, 0.08, 0.6),
        Preset("CV2 Dark Pad",
               {Layer(W::Pulse, 0.35).detune(-8).duty(0.25),
                Layer(W::Pulse, 0.35).detune(8).duty(0.25), Layer(W::Triangle, 0.4).octave(-1)},
               0.45, 0.25, 0.7, 0.6)
            .filter(kLowpass, 1400, 1.5),
        Preset("CV2 Staccato", {Layer(W::Square, 0.85)}, 0.001, 0.06, 0, 0.03),
    };

    // program counts up from zero, one per preset, so keys are unique and emplace inserts every
    // entry.
    InstrumentMap instruments;
    std::int32_t program = 0;
    for (const Preset& preset : presets) instruments.emplace(program++, preset.def);
    return instruments;
}

}  // namespace vaduvozovi
