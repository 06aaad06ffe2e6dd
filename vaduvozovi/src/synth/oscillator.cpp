#include "vaduvozovi/synth/oscillator.hpp"

#include <cmath>

namespace vaduvozovi::synth {

namespace {

// Period of the 15-bit register with taps 0 and 1.
constexpr std::uint64_t kNoisePeriod = 32767;

// Polynomial band-limited step correction around a jump at phase 0.
inline double poly_blep(double t, double dt) {
    if (dt <= 0.0) return 0.0;
    if (t < dt) {
        const double u = t / dt;
        return u + u - u * u - 1.0;
    }
    if (t > 1.0 - dt) {
        const double u = (t - 1.0) / dt;
        return u * u + u + u + 1.0;
    }
    return 0.0;
}

inline double wrap_unit(double phase) {
    return phase - std::floor(phase);
}

}  // namespace

Oscillator::Oscillator(WaveformType wave, double duty, double sample_rate)
    : wave_(wave), duty_(duty), sample_rate_(sample_rate) {}

void Oscillator::restart() {
    phase_ = 0.0;
    noise_value_ = 0.0;
    noise_accumulator_ = 0.0;
    noise_register_ = 1;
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

double Oscillator::next_sample(double hz) {
    const double dt = hz / sample_rate_;
    const double p = phase_;
    double value = 0.0;
    switch (wave_) {
        case WaveformType::Sine:
            value = sin_turns(p);
            break;
        case WaveformType::Square:
            value = (p < 0.5 ? 1.0 : -1.0) + poly_blep(p, dt) - poly_blep(wrap_unit(p + 0.5), dt);
            break;
        case WaveformType::Triangle:
            value = p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0);
            break;
        case WaveformType::Sawtooth:
            value = 2.0 * p - 1.0 - poly_blep(p, dt);
            break;
        case WaveformType::Pulse:
            value = (p < duty_ ? 1.0 : -1.0) + poly_blep(p, dt) - poly_blep(wrap_unit(p + 1.0 - duty_), dt);
            break;
        case WaveformType::Noise:
            return noise(dt);
        case WaveformType::Custom:
            if (harmonics_.empty()) {
                value = sin_turns(p);
            } else {
                double k = 1.0;
                for (const double amplitude : harmonics_) {
                    value += amplitude * sin_turns(k * p);
                    k += 1.0;
                }
            }
            break;
    }
    double next = p + dt;
    // Wrapping with floor rather than a loop keeps an extreme frequency from
    // spinning here; a negative one (a pitch envelope ramping through 0)
    // stays in range too.
    if (next >= 1.0 || next < 0.0) next = wrap_unit(next);
    if (!(next >= 0.0 && next < 1.0)) next = 0.0;
    phase_ = next;
    return value;
}

}  // namespace vaduvozovi::synth
