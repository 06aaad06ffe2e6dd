#pragma once
// The launcher's two pictures, stored in the executable as PNG data.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vezezavor::launcher {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // 8-bit RGBA, straight alpha, rows top down
};

std::span<const std::uint8_t> window_icon_png();
std::span<const std::uint8_t> launcher_picture_png();

// None when the bytes are not a picture we can decode.
std::optional<Picture> decode_picture(std::span<const std::uint8_t> encoded);

}  // namespace vezezavor::launcher
