#pragma once
// Band-limited oscillator of one instrument layer.

#include <cmath>
#include <cstdint>
#include <vector>

#include "vaduvozovi/instrument_types.hpp"

namespace vaduvozovi::synth {

inline constexpr double kSampleRate = 44100.0;

// Start value of the noise register. The register is clocked at the note's
// frequency, a few hundred times a second, and from a start value of 1 its
// output holds -1 for the first 14 clocks and stays in long runs for
// hundreds more: every noise instrument (hi-hats, snares, cymbals) would be
// a DC step that its filter removes, silent for most of a hit. This value
// sits where the sequence is already balanced.
inline constexpr std::uint16_t kNoiseSeed = 0x5A3C;
inline constexpr double kTwoPi = 6.283185307179586476925286766559;

// The sines below are polynomials instead of libm: the audio callback
// evaluates one for every sine layer, harmonic and LFO of 32 voices, and
// std::sin is several times slower. Absolute error stays below 1e-7, far
// under the 16-bit output step of 3e-5.

// sin(2π·folded) for folded in [0, 0.25].
inline double sin_folded(double folded) {
    const double t = folded * kTwoPi;  // [0, π/2]
    const double t2 = t * t;
    const double t4 = t2 * t2;
    // Taylor series to t^11, grouped so the multiplications overlap.
    const double p0 = 1.0 + t2 * (-1.0 / 6.0);
    const double p1 = 1.0 / 120.0 + t2 * (-1.0 / 5040.0);
    const double p2 = 1.0 / 362880.0 + t2 * (-1.0 / 39916800.0);
    return t * (p0 + t4 * (p1 + t4 * p2));
}

// sin(2π·phase) for a phase in [0, 1), the oscillators' own range.
inline double sin_phase(double phase) {
    const bool first_half = phase < 0.5;
    const double q = first_half ? phase : phase - 0.5;  // [0, 0.5)
    // sin(π − θ) = sin θ folds q into [0, 0.25].
    const double folded = q < 0.5 - q ? q : 0.5 - q;
    const double value = sin_folded(folded);
    return first_half ? value : -value;
}

// sin(2π·turns) for any turns; 0 for values too large to carry a phase.
inline double sin_turns(double turns) {
    // Nearest whole turn by truncation: std::floor is a library call on
    // baseline x86-64. Beyond 2^52 turns no fraction is left anyway.
    if (!(std::fabs(turns) < 4.5e15)) return 0.0;
    const double shifted = turns + 0.5;
    auto whole = static_cast<std::int64_t>(shifted);
    if (shifted < static_cast<double>(whole)) --whole;
    const double x = turns - static_cast<double>(whole);  // [-0.5, 0.5)
    const double a = std::fabs(x);
    const double value = sin_folded(a < 0.5 - a ? a : 0.5 - a);
    return x < 0.0 ? -value : value;
}

namespace detail {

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

// Phase + jump offset, back into [0, 1) for phases already in range.
inline double offset_phase(double phase, double offset) {
    const double shifted = phase + offset;
    return shifted >= 1.0 ? shifted - 1.0 : shifted;
}

}  // namespace detail

class Oscillator {
  public:
    Oscillator() = default;
    Oscillator(WaveformType wave, double duty, double sample_rate);

    // One sample at frequency hz; advances the phase (noise clocks its
    // register instead).
    [[gnu::always_inline]] double next_sample(double hz) {
        const double dt = hz * inverse_rate_;
        const double p = phase_;
        double value = 0.0;
        switch (wave_) {
            case WaveformType::Sine:
                value = sin_phase(p);
                break;
            case WaveformType::Square:
                value = (p < 0.5 ? 1.0 : -1.0) + detail::poly_blep(p, dt) -
                        detail::poly_blep(detail::offset_phase(p, 0.5), dt);
                break;
            case WaveformType::Triangle:
                value = p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0);
                break;
            case WaveformType::Sawtooth:
                value = 2.0 * p - 1.0 - detail::poly_blep(p, dt);
                break;
            case WaveformType::Pulse:
                value = (p < duty_ ? 1.0 : -1.0) + detail::poly_blep(p, dt) -
                        detail::poly_blep(detail::offset_phase(p, 1.0 - duty_), dt);
                break;
            case WaveformType::Noise:
                return noise(dt);
            case WaveformType::Custom:
                value = custom(p);
                break;
        }
        double next = p + dt;
        // Wrapping with floor rather than a loop keeps an extreme frequency
        // from spinning here; a negative one (a pitch envelope ramping
        // through 0) stays in range too.
        if (!(next >= 0.0 && next < 1.0)) {
            next = detail::wrap_unit(next);
            if (!(next >= 0.0 && next < 1.0)) next = 0.0;  // NaN or infinite
        }
        phase_ = next;
        return value;
    }

    // Back to the start of a note: phase 0, noise register at its seed,
    // nothing held.
    void restart();

    // A new wave and duty, restarted; the harmonic buffer keeps its memory.
    void reconfigure(WaveformType wave, double duty, double sample_rate) {
        wave_ = wave;
        duty_ = duty;
        sample_rate_ = sample_rate;
        inverse_rate_ = 1.0 / sample_rate;
        restart();
    }

    void set_harmonics(const std::vector<double>& amplitudes) {
        harmonics_.assign(amplitudes.begin(), amplitudes.end());
    }
    void clear_harmonics() { harmonics_.clear(); }

    WaveformType wave() const { return wave_; }
    double phase() const { return phase_; }
    double duty() const { return duty_; }
    std::uint16_t noise_register() const { return noise_register_; }

  private:
    double noise(double dt);
    double custom(double phase) const;

    WaveformType wave_ = WaveformType::Sine;
    double phase_ = 0.0;
    double duty_ = 0.5;
    std::vector<double> harmonics_;
    double noise_value_ = 0.0;
    double noise_accumulator_ = 0.0;
    std::uint16_t noise_register_ = kNoiseSeed;
    double sample_rate_ = kSampleRate;
    double inverse_rate_ = 1.0 / kSampleRate;
};

}  // namespace vaduvozovi::synth
