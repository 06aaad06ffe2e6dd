#pragma once
// A picture as the interpreter hands it to the PNG encoder: 8-bit RGBA,
// rows top to bottom, no padding.

#include <cstdint>
#include <vector>

namespace vezezavor::image_codec {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels{};  // width * height * 4 bytes

    bool operator==(const RgbaImage&) const = default;
};

}  // namespace vezezavor::image_codec
