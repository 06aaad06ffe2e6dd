#pragma once
// Resonant biquad filter (RBJ cookbook coefficients).

#include "vaduvozovi/instrument_types.hpp"
#include "vaduvozovi/synth/oscillator.hpp"

namespace vaduvozovi::synth {

class BiquadFilter {
  public:
    // Low-pass at 1000 Hz, Q 1, coefficients computed, disabled.
    explicit BiquadFilter(double sample_rate = kSampleRate);

    // Takes type, cutoff and resonance (Q clamped to 0.1..30) and enables
    // the filter. The history is left alone.
    void configure(const FilterDefinition& definition);

    // Moves the cutoff (clamped to 20 .. sample rate/2 - 100), keeping type
    // and Q.
    void set_cutoff(double hz);

    double process(double x);
    void clear_history() { x1_ = x2_ = y1_ = y2_ = 0.0; }

    bool enabled() const { return enabled_; }
    void disable() { enabled_ = false; }
    double cutoff() const { return cutoff_; }
    double q() const { return q_; }
    FilterType type() const { return type_; }
    double b0() const { return b0_; }
    double b1() const { return b1_; }
    double b2() const { return b2_; }
    double a1() const { return a1_; }
    double a2() const { return a2_; }

  private:
    void compute_coefficients();

    double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
    double cutoff_ = 1000.0;
    double q_ = 1.0;
    double sample_rate_;
    double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    FilterType type_ = FilterType::Lowpass;
    bool enabled_ = false;
};

}  // namespace vaduvozovi::synth
