/*
 * Decodes an in-memory image with stb_image into a Picture of tightly packed 8-bit RGBA rows. It
 * gives nothing for empty input, input too long for stb's int length, or undecodable data.
 */
#include <stb/stb_image.h>

#include <limits>

#include "vezezavor/launcher/picture.hpp"

namespace vezezavor::launcher {

std::optional<Picture> decode_picture(std::span<const std::uint8_t> encoded) {
    if (encoded.empty() ||
        encoded.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()),
                                                  &width, &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Asking for 4 channels yields RGBA whatever the source, so 1024 by 576 copies 2,359,296
    // bytes.
    picture.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return picture;
}

}  // namespace vezezavor::launcher
