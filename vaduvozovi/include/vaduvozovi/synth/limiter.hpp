#pragma once
// The soft limiter on the summed voices and the conversion to 16-bit PCM.

#include <cmath>
#include <cstdint>

namespace vaduvozovi::synth {

inline constexpr double kMasterVolume = 0.8;

// Unity below 0.5, then an exponential knee towards ±1.
inline double soft_clip(double x) {
    const double magnitude = std::fabs(x);
    if (magnitude <= 0.5) return x;
    const double limited = 0.5 + 0.5 * (1.0 - std::exp(-2.0 * (magnitude - 0.5)));
    return x < 0.0 ? -limited : limited;
}

// One side of a rendered frame as written to a WAV file.
inline std::int16_t to_pcm16(double y) {
    float f = static_cast<float>(y);
    if (std::isnan(f)) return 0;
    if (f < -1.0f) f = -1.0f;
    if (f > 1.0f) return 32767;
    float s = f * 32767.0f;
    if (s < -32768.0f) s = -32768.0f;
    if (s > 32767.0f) s = 32767.0f;
    return static_cast<std::int16_t>(s);
}

}  // namespace vaduvozovi::synth
