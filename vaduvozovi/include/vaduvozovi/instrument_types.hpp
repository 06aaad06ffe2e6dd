#pragma once
// Instrument records of the software synthesizer and their JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace vaduvozovi {

enum class WaveformType : std::uint8_t { Sine, Square, Triangle, Sawtooth, Pulse, Noise, Custom };
enum class LFOType : std::uint8_t { Vibrato, Tremolo, Pwm, Filter };
enum class FilterType : std::uint8_t { Lowpass, Highpass, Bandpass, Notch };

struct ADSREnvelope {
    double attack = 0.01;
    double decay = 0.1;
    double sustain = 0.7;
    double release = 0.2;
};

struct PitchEnvelope {
    double start = 1.0;
    double end = 1.0;
    double time = 0.0;
    std::optional<bool> absolute;
};

struct LFODefinition {
    LFOType type = LFOType::Vibrato;
    double rate = 5.0;
    double depth = 0.0;
    std::optional<double> delay;
};

struct FilterEnvelope {
    double attack = 0.0;
    double decay = 0.0;
    double sustain = 1.0;
    double release = 0.0;
    std::optional<double> peak;
};

struct FilterDefinition {
    FilterType type = FilterType::Lowpass;
    double cutoff = 1000.0;
    double resonance = 1.0;
    std::optional<FilterEnvelope> envelope;
};

struct InstrumentLayer {
    WaveformType wave = WaveformType::Square;
    double volume = 1.0;
    double detune = 0.0;
    double octave = 0.0;
    std::optional<double> duty_cycle;
    std::optional<std::vector<double>> harmonics;
    std::optional<PitchEnvelope> pitch_envelope;
};

struct InstrumentDefinition {
    std::string name;
    std::vector<InstrumentLayer> layers;
    ADSREnvelope envelope;
    std::optional<FilterDefinition> filter;
    std::optional<LFODefinition> vibrato;
    std::optional<LFODefinition> tremolo;
    std::optional<PitchEnvelope> pitch_envelope;
    std::optional<double> volume;
    std::optional<double> pan;
    std::optional<bool> percussion;
    std::optional<double> fixed_frequency;

    // "Unnamed", one square layer, a short ADSR, volume 1, centre pan.
    static InstrumentDefinition default_instrument();
};

// Fills the gaps a stored instrument must not have (name, at least one
// layer, volume, pan, percussion). Clamps nothing: the voice does that.
InstrumentDefinition normalize_instrument(InstrumentDefinition definition);

// Reads one instrument object from JSON text. Strict: required keys must be
// present, keys may not repeat, enum spellings are lower case. Unknown keys
// are skipped. The error text names the offending key or spelling.
common::Result<InstrumentDefinition, std::string> parse_instrument_json(std::string_view text);

std::string_view waveform_name(WaveformType wave);
std::string_view lfo_type_name(LFOType type);
std::string_view filter_type_name(FilterType type);

}  // namespace vaduvozovi
