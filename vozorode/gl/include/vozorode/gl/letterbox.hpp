#pragma once
// Where the game's logical screen lies in the window: scaled uniformly to
// fit and centred, with bars on two sides when the aspect ratios differ.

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

}  // namespace vozorode::gl
