#include "vaduvozovi/synth/filter.hpp"

#include <algorithm>
#include <cmath>

namespace vaduvozovi::synth {

BiquadFilter::BiquadFilter(double sample_rate) : sample_rate_(sample_rate) {
    compute_coefficients();
}

void BiquadFilter::configure(const FilterDefinition& definition) {
    type_ = definition.type;
    q_ = std::clamp(definition.resonance, 0.1, 30.0);
    if (std::isnan(definition.resonance)) q_ = 1.0;
    enabled_ = true;
    set_cutoff(definition.cutoff);
    compute_coefficients();
}

void BiquadFilter::set_cutoff(double hz) {
    const double limit = sample_rate_ / 2.0 - 100.0;
    const double clamped = std::isnan(hz) ? limit : std::clamp(hz, 20.0, limit);
    // The filter envelope calls this every sample; recomputing for an
    // unchanged cutoff would give the same coefficients.
    if (clamped == cutoff_) return;
    cutoff_ = clamped;
    compute_coefficients();
}

void BiquadFilter::compute_coefficients() {
    // Half-angle forms: the filter envelope recomputes these every sample,
    // so libm's cos and sin give way to the polynomial sine, and 1 ± cos w
    // are taken as 2·sin² and 2·cos² of w/2 so that low cutoffs keep their
    // precision instead of cancelling.
    const double half_turns = cutoff_ / sample_rate_ / 2.0;
    // The clamped cutoff keeps w/2 within a quarter turn.
    const double sin_half = sin_folded(half_turns);
    const double cos_half = sin_folded(0.25 - half_turns);
    const double one_minus_c = 2.0 * sin_half * sin_half;
    const double one_plus_c = 2.0 * cos_half * cos_half;
    const double c = cos_half * cos_half - sin_half * sin_half;
    const double alpha = sin_half * cos_half / q_;  // sin w / 2Q
    const double a0 = 1.0 + alpha;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    switch (type_) {
        case FilterType::Lowpass:
            b0 = one_minus_c / 2.0;
            b1 = one_minus_c;
            b2 = one_minus_c / 2.0;
            break;
        case FilterType::Highpass:
            b0 = one_plus_c / 2.0;
            b1 = -one_plus_c;
            b2 = one_plus_c / 2.0;
            break;
        case FilterType::Bandpass:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            break;
        case FilterType::Notch:
            b0 = 1.0;
            b1 = -2.0 * c;
            b2 = 1.0;
            break;
    }
    const double inverse_a0 = 1.0 / a0;
    b0_ = b0 * inverse_a0;
    b1_ = b1 * inverse_a0;
    b2_ = b2 * inverse_a0;
    a1_ = -2.0 * c * inverse_a0;
    a2_ = (1.0 - alpha) * inverse_a0;
}

double BiquadFilter::process(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return std::fabs(y) < 1e-15 ? 0.0 : y;
}

}  // namespace vaduvozovi::synth
