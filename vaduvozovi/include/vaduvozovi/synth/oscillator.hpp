#pragma once
// Band-limited oscillator of one instrument layer.

#include <cmath>
#include <cstdint>
#include <vector>

#include "vaduvozovi/instrument_types.hpp"

namespace vaduvozovi::synth {

inline constexpr double kSampleRate = 44100.0;
inline constexpr double kTwoPi = 6.283185307179586476925286766559;

// sin(2π·turns) by a polynomial instead of libm: the audio callback evaluates
// it for every sine layer, harmonic and LFO of 32 voices, and std::sin is
// several times slower. Absolute error stays below 1e-9.
inline double sin_turns(double turns) {
    double x = turns - std::floor(turns + 0.5);  // [-0.5, 0.5)
    if (x > 0.25) {
        x = 0.5 - x;
    } else if (x < -0.25) {
        x = -0.5 - x;
    }
    const double t = x * kTwoPi;  // [-π/2, π/2]
    const double t2 = t * t;
    return t * (1.0 + t2 * (-1.0 / 6.0 + t2 * (1.0 / 120.0 + t2 * (-1.0 / 5040.0 + t2 * (1.0 / 362880.0 + t2 * (-1.0 / 39916800.0 + t2 * (1.0 / 6227020800.0)))))));
}

class Oscillator {
public:
    Oscillator() = default;
    Oscillator(WaveformType wave, double duty, double sample_rate);

    // One sample at frequency hz; advances the phase (noise clocks its
    // register instead).
    double next_sample(double hz);

    // Back to the start of a note: phase 0, noise register 1, nothing held.
    void restart();

    void set_harmonics(const std::vector<double>& amplitudes) { harmonics_.assign(amplitudes.begin(), amplitudes.end()); }
    void clear_harmonics() { harmonics_.clear(); }

    WaveformType wave() const { return wave_; }
    double phase() const { return phase_; }
    double duty() const { return duty_; }
    std::uint16_t noise_register() const { return noise_register_; }

private:
    double noise(double dt);

    WaveformType wave_ = WaveformType::Sine;
    double phase_ = 0.0;
    double duty_ = 0.5;
    std::vector<double> harmonics_;
    double noise_value_ = 0.0;
    double noise_accumulator_ = 0.0;
    std::uint16_t noise_register_ = 1;
    double sample_rate_ = kSampleRate;
};

}  // namespace vaduvozovi::synth
