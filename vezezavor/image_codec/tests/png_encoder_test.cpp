// The PNG encoder: what it writes reads back as the same pixels, the same
// pixels always give the same bytes, and pictures it cannot write are
// refused.

#include "vezezavor/image_codec/png_encoder.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace vezezavor::image_codec {
namespace {

// Fills RGBA channels from x and y, truncated to 8 bits so wide images wrap: at x = 40, red is 280
// mod 256 = 24.
RgbaImage gradient(std::uint32_t width, std::uint32_t height) {
    RgbaImage image{.width = width, .height = height};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            image.pixels.insert(
                image.pixels.end(),
                {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 3),
                 static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(x + y)});
        }
    }
    return image;
}

// Decodes with libpng's simplified API as 8-bit RGBA. Either failure returns an empty image, which
// then compares unequal to the original.
RgbaImage decode(const std::vector<std::uint8_t>& png) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) return {};
    reader.format = PNG_FORMAT_RGBA;
    RgbaImage image{.width = reader.width, .height = reader.height};
    image.pixels.resize(PNG_IMAGE_SIZE(reader));
    // A row stride of 0 lets libpng pack rows back to back, matching RgbaImage's layout.
    if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr)) return {};
    return image;
}

TEST(PngEncoder, ReadsBackAsTheSamePixels) {
    // Sizes include a single pixel, an odd width and a width past 255, where the gradient's
    // channels wrap.
    for (const auto& [w, h] : {std::pair{1u, 1u}, {37u, 5u}, {64u, 64u}, {300u, 2u}}) {
        const RgbaImage image = gradient(w, h);
        auto png = encode_png(image);
        ASSERT_TRUE(png) << png.error();
        // The eight-byte PNG signature every encoded file must start with.
        const std::uint8_t signature[] = {137, 80, 78, 71, 13, 10, 26, 10};
        EXPECT_EQ(std::memcmp(png->data(), signature, 8), 0);
        EXPECT_EQ(decode(*png), image) << w << "x" << h;
    }
}

TEST(PngEncoder, TheSamePixelsGiveTheSameBytes) {
    const RgbaImage image = gradient(50, 20);
    const RgbaImage copy = image;
    auto first = encode_png(image);
    auto second = encode_png(copy);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    RgbaImage changed = image;
    // Byte 17 is the green of pixel 4 in row 0; flipping one bit must change the output.
    changed.pixels[17] ^= 1;
    EXPECT_NE(*encode_png(changed), *first);
}

TEST(PngEncoder, Refusals) {
    struct Case {
        RgbaImage image;
        std::string error;
    };
    // 2 by 2 RGBA pixels need 2 * 2 * 4 = 16 bytes, so 15 are refused.
    const Case cases[] = {
        {{.width = 0, .height = 4}, "an image of 0 by 4 pixels cannot be a PNG"},
        {{.width = 2, .height = 2, .pixels = std::vector<std::uint8_t>(15)},
         "15 bytes of pixels for 2 by 2 pixels (expected 16)"},
    };
    for (const Case& c : cases) {
        auto png = encode_png(c.image);
        ASSERT_FALSE(png);
        EXPECT_EQ(png.error(), c.error);
    }
}

}  // namespace
}  // namespace vezezavor::image_codec
