#pragma once
// Where the game's logical screen lies in the window: scaled uniformly to
// fit and centred, with bars on two sides when the aspect ratios differ.

#include <chrono>
#include <cstdint>

namespace vozorode::gl {

struct Letterbox {
    float x = 0.0f;  // window pixels from the left
    float y = 0.0f;  // window pixels from the top
    float width = 0.0f;
    float height = 0.0f;
    float scale = 1.0f;
    friend bool operator==(const Letterbox&, const Letterbox&) = default;
};

Letterbox letterbox(std::uint32_t logical_w, std::uint32_t logical_h, std::uint32_t output_w,
                    std::uint32_t output_h);

// One side of the requested window size: the product truncated, negative
// and NaN products giving 0 and products beyond the 32-bit range the
// largest value.
std::uint32_t window_extent(std::uint32_t logical, float scale);

inline constexpr std::chrono::steady_clock::duration kFramePeriod =
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / 60.0));

// When the next frame may be shown: one period after the previous
// deadline, or now when that has already passed (the first frame, or after
// a stall: a late loop does not rush to catch up).
std::chrono::steady_clock::time_point next_frame_deadline(
    std::chrono::steady_clock::time_point previous, std::chrono::steady_clock::time_point now);

}  // namespace vozorode::gl
