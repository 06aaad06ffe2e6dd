#pragma once
// The soft limiter on the summed voices, the limiter of the final mix and
// the conversion to 16-bit PCM.

#include <algorithm>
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

// The final mix's limiter: the clips, the songs and the synthesizer summed
// can pass full scale. The same exponential knee as soft_clip, starting
// higher so that one source alone passes unchanged, keeps every sum below
// full scale, without wrapping or a flat top.
inline constexpr double kMixKnee = 0.75;

inline double soft_limit(double x, double knee) {
    const double magnitude = std::fabs(x);
    if (magnitude <= knee) return x;
    const double room = 1.0 - knee;
    const double limited = knee + room * (1.0 - std::exp(-(magnitude - knee) / room));
    return x < 0.0 ? -limited : limited;
}

// One output sample from the sum of the sources in 16-bit units.
inline std::int16_t limit_mix(std::int32_t sum) {
    constexpr std::int32_t kKneeLevel = static_cast<std::int32_t>(kMixKnee * 32767.0);
    if (sum >= -kKneeLevel && sum <= kKneeLevel) return static_cast<std::int16_t>(sum);
    const double limited = soft_limit(sum / 32767.0, kMixKnee) * 32767.0;
    // Truncated toward zero and kept one step inside, so even a sum far past
    // the knee never lands on full scale.
    return static_cast<std::int16_t>(std::clamp(limited, -32766.0, 32766.0));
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
