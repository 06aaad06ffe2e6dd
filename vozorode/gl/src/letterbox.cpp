/*
 * Fits a logical canvas into an output size by one uniform scale, centred, and turns a logical
 * extent and scale into a whole window size. Also paces frames at kFramePeriod.
 */
#include "vozorode/gl/letterbox.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vozorode::gl {

Letterbox letterbox(std::uint32_t logical_w, std::uint32_t logical_h, std::uint32_t output_w,
                    std::uint32_t output_h) {
    const float lw = static_cast<float>(logical_w);
    const float lh = static_cast<float>(logical_h);
    const float ow = static_cast<float>(output_w);
    const float oh = static_cast<float>(output_h);
    const float sx = ow / lw;
    const float sy = oh / lh;
    // sx is NaN only for 0/0, both widths zero; then sy decides. Example: 320x180 into 1280x800
    // gives sx 4, sy 4.44, scale 4, size 1280x720, offsets 0 and 40.
    const float scale = std::isnan(sx) ? sy : std::min(sx, sy);
    return {(ow - lw * scale) / 2.0f, (oh - lh * scale) / 2.0f, lw * scale, lh * scale, scale};
}

std::uint32_t window_extent(std::uint32_t logical, float scale) {
    const float v = static_cast<float>(logical) * scale;
    // The negated test also rejects NaN.
    if (!(v > 0.0f)) return 0;
    // 4294967296 is 2^32; converting a float at or above it to uint32 is undefined, so it
    // saturates.
    if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::chrono::steady_clock::time_point next_frame_deadline(
    std::chrono::steady_clock::time_point previous, std::chrono::steady_clock::time_point now) {
    const auto next = previous + kFramePeriod;
    // A missed deadline restarts from now, so late frames never queue a burst of catch-up frames.
    return next < now ? now : next;
}

}  // namespace vozorode::gl
