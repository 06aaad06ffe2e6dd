#pragma once
// Image scaling with a Lanczos filter of radius 3.

#include <cstdint>
#include <vector>

namespace vozorode {

// Scales four-channel 8-bit pixels (row-major, top row first) to the new
// size. Every channel is filtered alike, so pass premultiplied colour when
// transparent pixels must not bleed their colour into the edges. An empty
// source or target gives an empty result.
std::vector<std::uint8_t> resample_lanczos3(const std::vector<std::uint8_t>& pixels,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t new_width, std::uint32_t new_height);

}  // namespace vozorode
