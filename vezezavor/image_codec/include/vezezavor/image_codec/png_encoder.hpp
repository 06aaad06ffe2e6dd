#pragma once
// Writes 8-bit RGBA pixels as a PNG file. Every setting is fixed (filters,
// compression level, window, strategy, no time or text chunks), so the same
// pixels always give the same bytes: the content hash that lets the engine
// reuse an upload covers these bytes.

#include <cstdint>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/image_codec/rgba_image.hpp"

namespace vezezavor::image_codec {

common::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

}  // namespace vezezavor::image_codec
