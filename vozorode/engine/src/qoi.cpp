/*
 * Decodes a QOI image into 8-bit RGBA pixels, one 4-byte pixel per position whether the header
 * says 3 or 4 channels. After checking the 14-byte header and the image size, it reads one op per
 * pixel, keeping the previous pixel, a 64-entry table of seen pixels and a pending run count. Each
 * read is checked against the data end, which stops before the 8 bytes kept for the end marker.
 */
#include "vozorode/image_decode.hpp"

#include <array>

namespace vozorode {
namespace {

constexpr std::size_t kHeaderSize = 14;
constexpr std::array<std::uint8_t, 8> kEndMarker = {0, 0, 0, 0, 0, 0, 0, 1};

constexpr std::uint8_t kOpIndex = 0x00;  // 00xxxxxx
constexpr std::uint8_t kOpDiff = 0x40;   // 01xxxxxx
constexpr std::uint8_t kOpLuma = 0x80;   // 10xxxxxx
constexpr std::uint8_t kOpRgb = 0xFE;
constexpr std::uint8_t kOpRgba = 0xFF;
constexpr std::uint8_t kMask2 = 0xC0;

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Places a pixel in the seen table by a weighted sum modulo 64.
std::size_t hash_index(const Pixel& p) {
    return (p.r * 3u + p.g * 5u + p.b * 7u + p.a * 11u) % 64u;
}

}  // namespace

common::Result<DecodedImage> decode_qoi(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize + kEndMarker.size() || bytes[0] != 'q' || bytes[1] != 'o' ||
        bytes[2] != 'i' || bytes[3] != 'f')
        return common::unexpected(std::string("invalid QOI header"));
    const std::uint32_t width = read_be32(bytes.data() + 4);
    const std::uint32_t height = read_be32(bytes.data() + 8);
    const std::uint8_t channels = bytes[12];
    const std::uint8_t colorspace = bytes[13];
    if ((channels != 3 && channels != 4) || colorspace > 1)
        return common::unexpected(std::string("invalid QOI header"));
    if (!image_size_allowed(width, height))
        return common::unexpected("image dimensions " + std::to_string(width) + "x" +
                                  std::to_string(height) + " are too large");

    // One byte encodes at most a run of 62 pixels: a header promising more
    // than the data can hold is refused before the pixels are allocated.
    const std::size_t pixel_count = std::size_t{width} * height;
    // Example: 1000x1000 pixels need at least 1,000,000 / 62 = 16129 bytes.
    if (pixel_count / 62 > bytes.size())
        return common::unexpected(std::string("truncated QOI data"));
    DecodedImage image{width, height, {}};
    image.pixels.resize(pixel_count * 4);
    std::array<Pixel, 64> seen{};
    // Table entries start fully transparent, while the running pixel starts opaque black.
    for (auto& entry : seen) entry.a = 0;
    Pixel pixel{};
    std::size_t run = 0;
    std::size_t pos = kHeaderSize;
    const std::size_t data_end = bytes.size() - kEndMarker.size();
    for (std::size_t i = 0; i < pixel_count; ++i) {
        if (run > 0) {
            --run;
        } else {
            if (pos >= data_end) return common::unexpected(std::string("truncated QOI data"));
            const std::uint8_t op = bytes[pos++];
            // RGB and RGBA are tested before the 2-bit tags, since 0xFE and 0xFF also carry the
            // run tag.
            if (op == kOpRgb || op == kOpRgba) {
                const std::size_t need = op == kOpRgb ? 3 : 4;
                if (data_end - pos < need)
                    return common::unexpected(std::string("truncated QOI data"));
                pixel.r = bytes[pos++];
                pixel.g = bytes[pos++];
                pixel.b = bytes[pos++];
                if (op == kOpRgba) pixel.a = bytes[pos++];
            } else if ((op & kMask2) == kOpIndex) {
                // op is below 64 here, so it indexes the table directly.
                pixel = seen[op];
            } else if ((op & kMask2) == kOpDiff) {
                // Each 2-bit field is biased by 2, giving -2 to 1 and wrapping mod 256; 0x6B
                // leaves r and g as they are and adds 1 to b.
                pixel.r = static_cast<std::uint8_t>(pixel.r + ((op >> 4) & 3) - 2);
                pixel.g = static_cast<std::uint8_t>(pixel.g + ((op >> 2) & 3) - 2);
                pixel.b = static_cast<std::uint8_t>(pixel.b + (op & 3) - 2);
            } else if ((op & kMask2) == kOpLuma) {
                if (pos >= data_end) return common::unexpected(std::string("truncated QOI data"));
                const std::uint8_t second = bytes[pos++];
                // Green moves by -32 to 31, and red and blue move by that amount plus their own
                // nibble minus 8.
                const int dg = (op & 0x3F) - 32;
                pixel.r = static_cast<std::uint8_t>(pixel.r + dg - 8 + ((second >> 4) & 0x0F));
                pixel.g = static_cast<std::uint8_t>(pixel.g + dg);
                pixel.b = static_cast<std::uint8_t>(pixel.b + dg - 8 + (second & 0x0F));
            } else {  // 11xxxxxx: a run of 1 to 62
                // The stored count is one less than the run: the current pixel is written now, and
                // op & 0x3F further copies follow.
                run = op & 0x3F;
            }
            // Every decoded op, runs included, records the current pixel in the table.
            seen[hash_index(pixel)] = pixel;
        }
        std::uint8_t* out = image.pixels.data() + i * 4;
        out[0] = pixel.r;
        out[1] = pixel.g;
        out[2] = pixel.b;
        out[3] = pixel.a;
    }
    return image;
}

}  // namespace vozorode
