#pragma once
// Picture files to RGBA pixels. The format is recognised from the content:
// PNG, JPEG, GIF (first frame), BMP, WebP, TIFF and QOI.

#include "common/expected.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vozorode {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // RGBA, 4 bytes a pixel, rows from the top.
    std::vector<std::uint8_t> pixels{};
};

// Pictures beyond this many pixels a side are refused before any pixel
// memory is allocated; it is also the largest texture the engine makes.
inline constexpr std::uint32_t kMaxTextureDimension = 16384;
// And beyond this many pixels in all (a 128 MiB RGBA buffer).
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 25;

// The error is the decoder's description of the fault.
common::Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

// The QOI decoder on its own, for the formats' tests.
common::Result<DecodedImage> decode_qoi(std::span<const std::uint8_t> bytes);

// Whether width x height is a size the engine will allocate.
bool image_size_allowed(std::uint64_t width, std::uint64_t height);

}  // namespace vozorode
