/*
 * Implements one synthesizer voice. configure copies an instrument's layers, envelopes, filter,
 * LFOs and pan into the voice, start_note arms them for a new note, release moves the envelopes
 * into their release stage, and reset frees the voice at once. next_sample builds each stereo
 * frame: shared pitch envelope and vibrato, per-layer pitch and oscillators, the optional filter
 * with its cutoff envelope, the amplitude envelope, tremolo, gain and equal-power pan.
 * select_voice and add_block serve the pool owners.
 */
#include "vaduvozovi/synth/voice.hpp"

#include <algorithm>
#include <cmath>

namespace vaduvozovi::synth {

namespace {

// Written with >= so that NaN fails the test and becomes the floor too.
double at_least(double value, double floor) {
    return value >= floor ? value : floor;  // NaN also becomes the floor
}

double clamp_or(double value, double low, double high) {
    if (std::isnan(value)) return low;
    return std::clamp(value, low, high);
}

}  // namespace

void PitchEnvelopeState::load(const std::optional<PitchEnvelope>& envelope) {
    if (!envelope) {
        state = EnvelopeState::Off;
        return;
    }
    start = envelope->start;
    end = envelope->end;
    // A zero, negative or NaN time becomes 0.001.
    time = at_least(envelope->time, 0.001);
    absolute = envelope->absolute.value_or(false);
    elapsed = 0.0;
    state = EnvelopeState::Idle;
}

void PitchEnvelopeState::restart() {
    if (state == EnvelopeState::Off) return;
    elapsed = 0.0;
    state = EnvelopeState::Running;
}

void PitchEnvelopeState::stop() {
    if (state == EnvelopeState::Off) return;
    elapsed = 0.0;
    state = EnvelopeState::Idle;
}

void LfoState::load(const std::optional<LFODefinition>& lfo) {
    if (!lfo) {
        enabled = false;
        return;
    }
    rate = clamp_or(lfo->rate, 0.01, 50.0);
    depth = lfo->depth;
    // A missing, zero, negative or NaN delay becomes 0.
    delay = lfo->delay && *lfo->delay > 0.0 ? *lfo->delay : 0.0;
    enabled = true;
}

Voice::Voice(std::uint32_t id, double sample_rate)
    : id_(id), sample_rate_(sample_rate), dt_(1.0 / sample_rate), filter_(sample_rate) {
    // Until configure runs, pan is centred: cos and sin of an eighth turn are both ≈ 0.707.
    pan_left_ = std::cos(kTwoPi / 8.0);
    pan_right_ = std::sin(kTwoPi / 8.0);
}

void Voice::configure(const InstrumentDefinition& instrument) {
    // resize keeps existing layer objects, so only extra layers are created.
    layers_.resize(instrument.layers.size());
    for (std::size_t i = 0; i < instrument.layers.size(); ++i) {
        const InstrumentLayer& source = instrument.layers[i];
        VoiceLayer& layer = layers_[i];
        const double duty = source.duty_cycle ? clamp_or(*source.duty_cycle, 0.01, 0.99) : 0.5;
        layer.oscillator.reconfigure(source.wave, duty, sample_rate_);
        if (source.harmonics) {
            layer.oscillator.set_harmonics(*source.harmonics);
        } else {
            layer.oscillator.clear_harmonics();
        }
        layer.pitch.load(source.pitch_envelope);
        layer.volume = source.volume;
        layer.detune = source.detune;
        layer.octave = source.octave;
        // Octave 1 with detune 1200 cents gives 2 · 2 = 4 times the voice frequency.
        layer.frequency_factor = std::exp2(source.octave) * std::exp2(source.detune / 1200.0);
    }
    // With n ≥ 2 layers the mix is scaled by 1/√n, so 4 layers are halved.
    layer_scale_ = layers_.size() >= 2 ? 1.0 / std::sqrt(static_cast<double>(layers_.size())) : 1.0;

    amp_.attack = at_least(instrument.envelope.attack, 0.0001);
    amp_.decay = at_least(instrument.envelope.decay, 0.0001);
    amp_.sustain = clamp_or(instrument.envelope.sustain, 0.0, 1.0);
    amp_.release = at_least(instrument.envelope.release, 0.0001);

    pitch_.load(instrument.pitch_envelope);

    if (!instrument.filter) {
        filter_.disable();
        filter_env_.stage = FilterEnvStage::Off;
    } else {
        filter_.configure(*instrument.filter);
        filter_.clear_history();
        if (!instrument.filter->envelope) {
            filter_env_.stage = FilterEnvStage::Off;
        } else {
            const FilterEnvelope& envelope = *instrument.filter->envelope;
            filter_env_.attack = at_least(envelope.attack, 0.001);
            filter_env_.decay = at_least(envelope.decay, 0.001);
            filter_env_.release = at_least(envelope.release, 0.001);
            filter_env_.sustain = clamp_or(envelope.sustain, 0.0, 2.0);
            filter_env_.peak = clamp_or(envelope.peak.value_or(1.0), 0.1, 10.0);
            filter_env_.base_cutoff = instrument.filter->cutoff;
            filter_env_.level = 1.0;
            filter_env_.release_start = 1.0;
            filter_env_.stage = FilterEnvStage::Idle;
        }
    }

    vibrato_.load(instrument.vibrato);
    tremolo_.load(instrument.tremolo);

    gain_ = instrument.volume.value_or(1.0);
    pan_ = instrument.pan.value_or(0.0);
    // The pan is fixed for the life of a note, so its sine and cosine are
    // taken here rather than per sample.
    const double theta = (pan_ + 1.0) * kTwoPi / 8.0;
    pan_left_ = std::cos(theta);
    pan_right_ = std::sin(theta);
    percussion_ = instrument.percussion.value_or(false);
    fixed_frequency_ = instrument.fixed_frequency;
}

// Expects configure to have run first, since it only restarts the state configure set up; velocity
// becomes the output gain.
void Voice::start_note(std::uint8_t channel, std::uint8_t note, double frequency, double velocity) {
    channel_ = channel;
    note_ = note;
    frequency_ = frequency;
    gain_ = velocity;
    activity_ = Activity::Held;
    amp_.stage = AmpStage::Attack;
    pitch_.restart();
    if (filter_env_.stage != FilterEnvStage::Off) {
        filter_env_.stage = FilterEnvStage::Attack;
        filter_env_.level = 1.0;
    }
    vibrato_.phase = vibrato_.elapsed = 0.0;
    tremolo_.phase = tremolo_.elapsed = 0.0;
    for (VoiceLayer& layer : layers_) {
        layer.oscillator.restart();
        layer.pitch.restart();
    }
}

void Voice::release() {
    activity_ = Activity::Released;
    // The release fades from the current level, and an Idle or Finished envelope keeps its stage.
    if (amp_.stage != AmpStage::Idle && amp_.stage != AmpStage::Finished) {
        amp_.release_start = amp_.level;
        amp_.stage = AmpStage::Release;
    }
    if (filter_env_.stage != FilterEnvStage::Off) {
        filter_env_.release_start = filter_env_.level;
        filter_env_.stage = FilterEnvStage::Release;
    }
}

// Unlike release, this silences the voice at once and clears the filter history, so no old state
// reaches the next note.
void Voice::reset() {
    activity_ = Activity::Free;
    amp_.stage = AmpStage::Idle;
    amp_.level = 0.0;
    amp_.release_start = 0.0;
    pitch_.stop();
    if (filter_env_.stage != FilterEnvStage::Off) {
        filter_env_.stage = FilterEnvStage::Idle;
        filter_env_.level = 1.0;
    }
    vibrato_.phase = vibrato_.elapsed = 0.0;
    tremolo_.phase = tremolo_.elapsed = 0.0;
    for (VoiceLayer& layer : layers_) {
        layer.oscillator.restart();
        layer.pitch.stop();
    }
    filter_.clear_history();
}

std::pair<double, double> Voice::next_sample() {
    if (activity_ == Activity::Free) return {0.0, 0.0};
    // A finished envelope costs one silent frame, then frees the voice for select_voice.
    if (amp_.stage == AmpStage::Finished) {
        activity_ = Activity::Free;
        return {0.0, 0.0};
    }

    // A fixed frequency applies only to percussion instruments.
    const double base = percussion_ && fixed_frequency_ ? *fixed_frequency_ : frequency_;
    double fv = pitch_.step(base, dt_);
    // The division by 1200 treats the vibrato depth as cents.
    if (vibrato_.enabled) fv *= std::exp2(vibrato_.step(dt_) * vibrato_.depth / 1200.0);

    double mix = 0.0;
    for (VoiceLayer& layer : layers_) {
        const double fl = layer.pitch.step(fv, dt_) * layer.frequency_factor;
        mix += layer.oscillator.next_sample(fl) * layer.volume;
    }
    mix *= layer_scale_;

    if (filter_.enabled()) {
        if (filter_env_.stage != FilterEnvStage::Off) {
            filter_.set_cutoff(filter_env_.step(dt_) * filter_env_.base_cutoff);
        }
        mix = filter_.process(mix);
    }

    // The filter runs before the amplitude envelope, and tremolo scales the result afterwards.
    mix *= amp_.step(dt_);

    if (tremolo_.enabled) {
        mix *= 1.0 + tremolo_.depth * tremolo_.step(dt_);
    }

    const double out = mix * gain_;
    return {out * pan_left_, out * pan_right_};
}

// Prefers the lowest-index free voice, then the lowest-index released one, and otherwise takes
// slot 0 even while it is held.
std::size_t select_voice(std::span<const Voice> pool) {
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (pool[i].activity() == Activity::Free) return i;
    }
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (pool[i].activity() == Activity::Released) return i;
    }
    return 0;
}

}  // namespace vaduvozovi::synth

namespace vaduvozovi::synth {

void Voice::add_block(std::span<double> left, std::span<double> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < frames; ++i) {
        // Frames after the voice frees itself are left untouched, since a free voice would add
        // zeros anyway.
        if (activity_ == Activity::Free) return;
        const auto [l, r] = next_sample();
        left[i] += l;
        right[i] += r;
    }
}

}  // namespace vaduvozovi::synth
