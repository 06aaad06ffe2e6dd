/*
 * Each envelope and LFO is a small state machine whose step(dt) advances it by one sample period
 * and returns its current value. Voice owns one of each, plus a list of layers that each carry
 * their own oscillator and pitch envelope. The step functions are defined inline here because they
 * run for every layer of every voice. select_voice picks the pool slot that a new note takes.
 */
#pragma once
// One unit of polyphony: layered oscillators, pitch envelopes, vibrato, a
// biquad filter with its own envelope, the amplitude envelope, tremolo, gain
// and an equal-power pan. next_sample() neither allocates nor locks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vaduvozovi/instrument_types.hpp"
#include "vaduvozovi/synth/filter.hpp"
#include "vaduvozovi/synth/oscillator.hpp"

namespace vaduvozovi::synth {

enum class Activity : std::uint8_t { Free, Held, Released };
// Off means no envelope was loaded, and step() returns hz untouched. Idle means the sweep has
// finished.
enum class EnvelopeState : std::uint8_t { Idle, Running, Off };
enum class AmpStage : std::uint8_t { Idle, Attack, Decay, Sustain, Release, Finished };
enum class FilterEnvStage : std::uint8_t { Idle, Attack, Decay, Sustain, Release, Off };

// In absolute mode the envelope's value is itself the frequency. Otherwise that value multiplies
// the incoming hz.
struct PitchEnvelopeState {
    double start = 1.0;
    double end = 1.0;
    // Length of the sweep in the units of dt. Progress is elapsed / time, capped at 1.
    double time = 0.001;
    double elapsed = 0.0;
    bool absolute = false;
    EnvelopeState state = EnvelopeState::Off;

    void load(const std::optional<PitchEnvelope>& envelope);
    void restart();  // elapsed 0 and Running, unless Off
    void stop();     // elapsed 0 and Idle, unless Off
    double step(double hz, double dt);
};

// Phase is kept in [0, 1) and advances by rate × dt per step, so rate is in cycles per unit of dt.
struct LfoState {
    double rate = 5.0;
    double depth = 10.0;
    double delay = 0.0;
    double phase = 0.0;
    double elapsed = 0.0;
    bool enabled = false;

    void load(const std::optional<LFODefinition>& lfo);
    // The LFO value; 0 during the delay, then faded in over 0.05 s.
    double step(double dt);
};

struct VoiceLayer {
    Oscillator oscillator;
    PitchEnvelopeState pitch;
    double volume = 1.0;
    double detune = 0.0;
    double octave = 0.0;
    double frequency_factor = 1.0;  // 2^octave × 2^(detune/1200)
};

// A linear ADSR whose level lies in 0..1. Each stage's slope is set so that a full-scale move
// takes that stage's time.
struct AmpEnvelope {
    double attack = 0.01;
    double decay = 0.1;
    double sustain = 0.7;
    double release = 0.2;
    double level = 0.0;
    // The level at the moment release began. The release slope is release_start / release, so the
    // fall to 0 takes `release` seconds from whatever level it started at.
    double release_start = 0.0;
    AmpStage stage = AmpStage::Idle;

    double step(double dt);
};

// Level is a factor that rests at 1.0. Attack climbs from 1 to peak, decay falls to sustain, and
// release falls back to 1 and then goes Idle. In Idle and Off the level is left as it is.
struct FilterEnvelopeState {
    double attack = 0.001;
    double decay = 0.001;
    double sustain = 1.0;
    double release = 0.001;
    double peak = 1.0;
    double base_cutoff = 1000.0;
    double level = 1.0;
    double release_start = 1.0;
    FilterEnvStage stage = FilterEnvStage::Off;

    double step(double dt);
};

class Voice {
  public:
    explicit Voice(std::uint32_t id = 0, double sample_rate = kSampleRate);

    // Sets the voice up for an instrument without starting a note.
    // Allocates only when the layer list outgrows what it held before.
    void configure(const InstrumentDefinition& instrument);
    // Room for this many layers, so that configure() stays allocation-free
    // for instruments that have no more.
    void reserve_layers(std::size_t count) { layers_.reserve(count); }
    void start_note(std::uint8_t channel, std::uint8_t note, double frequency, double velocity);
    void release();
    void reset();
    std::pair<double, double> next_sample();
    // Adds the next left.size() frames into the two sides: the same samples
    // as that many next_sample() calls, with the call inlined.
    void add_block(std::span<double> left, std::span<double> right);

    std::uint32_t id() const { return id_; }
    Activity activity() const { return activity_; }
    std::uint8_t channel() const { return channel_; }
    std::uint8_t note() const { return note_; }
    double frequency() const { return frequency_; }
    double gain() const { return gain_; }
    double pan() const { return pan_; }
    const AmpEnvelope& amplitude() const { return amp_; }
    const FilterEnvelopeState& filter_envelope() const { return filter_env_; }
    const BiquadFilter& filter() const { return filter_; }
    const std::vector<VoiceLayer>& layers() const { return layers_; }
    const PitchEnvelopeState& pitch_envelope() const { return pitch_; }
    const LfoState& vibrato() const { return vibrato_; }
    const LfoState& tremolo() const { return tremolo_; }

  private:
    std::uint32_t id_;
    std::uint8_t channel_ = 0;
    std::uint8_t note_ = 0;
    double frequency_ = 440.0;
    Activity activity_ = Activity::Free;
    bool percussion_ = false;
    std::optional<double> fixed_frequency_;
    double gain_ = 1.0;
    double pan_ = 0.0;
    double pan_left_ = 0.0;
    double pan_right_ = 0.0;
    double sample_rate_;
    double dt_;
    double layer_scale_ = 1.0;  // 1/sqrt(layers) from two layers on
    std::vector<VoiceLayer> layers_;
    PitchEnvelopeState pitch_;
    LfoState vibrato_;
    LfoState tremolo_;
    AmpEnvelope amp_;
    BiquadFilter filter_;
    FilterEnvelopeState filter_env_;
};

// Per-sample steps, inline: they run for every layer of every voice.

inline constexpr double kLfoFadeIn = 0.05;

inline double PitchEnvelopeState::step(double hz, double dt) {
    double m;
    switch (state) {
        case EnvelopeState::Off:
            return hz;
        case EnvelopeState::Running: {
            elapsed += dt;
            const double progress = std::min(elapsed / time, 1.0);
            if (start > 0.0 && end > 0.0) {
                m = start * std::pow(end / start, progress);
            } else if (start > 0.0) {
                m = start + (end - start) * progress;
            } else {
                m = end;
            }
            if (progress >= 1.0) state = EnvelopeState::Idle;
            break;
        }
        case EnvelopeState::Idle:
        default:
            m = absolute ? end : 1.0;
            break;
    }
    return absolute ? m : hz * m;
}

// Elapsed keeps counting through the delay, but phase only advances after it. The wave therefore
// starts from the phase it held when the delay ended. With delay 0.2 and elapsed 0.225, the fade
// is 0.025 / 0.05 = 0.5.
inline double LfoState::step(double dt) {
    elapsed += dt;
    if (elapsed < delay) return 0.0;
    const double since = elapsed - delay;
    const double fade = since < kLfoFadeIn ? since / kLfoFadeIn : 1.0;
    phase += rate * dt;
    // Subtracting floor() keeps the phase in [0, 1) even when a single rate × dt step passes 1.
    if (phase >= 1.0) phase -= std::floor(phase);
    return fade * sin_phase(phase);
}

inline double AmpEnvelope::step(double dt) {
    switch (stage) {
        case AmpStage::Idle:
            level = 0.0;
            break;
        case AmpStage::Attack:
            level += dt / attack;
            if (level >= 1.0) {
                level = 1.0;
                stage = AmpStage::Decay;
            }
            break;
        case AmpStage::Decay:
            // The slope (1 − sustain) / decay takes the level from 1 down to sustain in `decay`
            // seconds.
            level -= (1.0 - sustain) / decay * dt;
            if (level <= sustain) {
                level = sustain;
                stage = AmpStage::Sustain;
            }
            break;
        case AmpStage::Sustain:
            level = sustain;
            break;
        case AmpStage::Release:
            level -= release_start / release * dt;
            if (level <= 0.0) {
                level = 0.0;
                stage = AmpStage::Finished;
            }
            break;
        case AmpStage::Finished:
            break;
    }
    return level;
}

inline double FilterEnvelopeState::step(double dt) {
    switch (stage) {
        case FilterEnvStage::Idle:
        case FilterEnvStage::Off:
            break;
        case FilterEnvStage::Attack:
            // The slope (peak − 1) / attack takes the level from 1 to peak in `attack` seconds.
            level += (peak - 1.0) / attack * dt;
            if (level >= peak) {
                level = peak;
                stage = FilterEnvStage::Decay;
            }
            break;
        case FilterEnvStage::Decay:
            // The slope (peak − sustain) / decay takes the level from peak down to sustain in
            // `decay` seconds.
            level -= (peak - sustain) / decay * dt;
            if (level <= sustain) {
                level = sustain;
                stage = FilterEnvStage::Sustain;
            }
            break;
        case FilterEnvStage::Sustain:
            level = sustain;
            break;
        case FilterEnvStage::Release:
            // The level falls at release_start / release per second and is clamped at 1.0 rather
            // than at 0, because 1 is this envelope's resting factor.
            level -= release_start / release * dt;
            if (level <= 1.0) {
                level = 1.0;
                stage = FilterEnvStage::Idle;
            }
            break;
    }
    return level;
}

// First Free voice, else first Released, else voice 0.
std::size_t select_voice(std::span<const Voice> pool);

}  // namespace vaduvozovi::synth
