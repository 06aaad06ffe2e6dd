#include "vaduvozovi/synth/oscillator.hpp"

#include <cmath>

namespace vaduvozovi::synth {

namespace {

// Period of the 15-bit register with taps 0 and 1.
constexpr std::uint64_t kNoisePeriod = 32767;

}  // namespace

Oscillator::Oscillator(WaveformType wave, double duty, double sample_rate)
    : wave_(wave), duty_(duty), sample_rate_(sample_rate), inverse_rate_(1.0 / sample_rate) {}

void Oscillator::restart() {
    phase_ = 0.0;
    noise_value_ = 0.0;
    noise_accumulator_ = 0.0;
    noise_register_ = kNoiseSeed;
}

double Oscillator::noise(double dt) {
    noise_accumulator_ += dt;
    if (!(noise_accumulator_ >= 1.0)) return noise_value_;
    double whole = std::floor(noise_accumulator_);
    noise_accumulator_ -= whole;
    if (!std::isfinite(noise_accumulator_)) {
        noise_accumulator_ = 0.0;
        whole = 1.0;
    }
    // An absurd frequency must not stall the audio thread: the register
    // repeats after kNoisePeriod clocks, so more than that is redundant.
    std::uint64_t clocks = whole < 1e15 ? static_cast<std::uint64_t>(whole) : kNoisePeriod;
    if (clocks > kNoisePeriod) clocks %= kNoisePeriod;
    std::uint16_t reg = noise_register_;
    for (std::uint64_t i = 0; i < clocks; ++i) {
        reg = static_cast<std::uint16_t>((reg >> 1) | (((reg ^ (reg >> 1)) & 1u) << 14));
    }
    noise_register_ = reg;
    noise_value_ = (reg & 1u) != 0 ? 1.0 : -1.0;
    return noise_value_;
}

double Oscillator::custom(double phase) const {
    if (harmonics_.empty()) return sin_phase(phase);
    double value = 0.0;
    double k = 1.0;
    for (const double amplitude : harmonics_) {
        value += amplitude * sin_turns(k * phase);
        k += 1.0;
    }
    return value;
}

}  // namespace vaduvozovi::synth
