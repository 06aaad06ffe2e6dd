/*
 * Checks decode_image against fixture files and against hand-made bad input. Each format of one
 * picture must match its PNG within a per-channel tolerance, and broken input must be refused with
 * a set message. PNG decoding must stay under 1 MiB of heap peak whatever the data claims or
 * inflates to. The helpers build QOI headers and whole PNG files byte by byte, using zlib for
 * chunk CRCs and for a deflate stream of zeros, so lengths and contents can be set at will.
 */
#include "vozorode/image_decode.hpp"
#include "engine_test_support.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "common/testing/heap_peak.hpp"

namespace vozorode {
namespace {

using test::read_fixture;

DecodedImage decode_fixture(const std::string& name) {
    auto bytes = read_fixture(name);
    // Failures are recorded rather than asserted, and an empty image is returned so the caller's
    // own size checks fail with the file's name.
    EXPECT_FALSE(bytes.empty()) << name;
    auto decoded = decode_image(bytes);
    EXPECT_TRUE(decoded.has_value()) << name << ": " << (decoded ? "" : decoded.error());
    return decoded ? std::move(*decoded) : DecodedImage{};
}

// Every channel within `tolerance` of the reference.
void expect_same_pixels(const DecodedImage& actual, const DecodedImage& reference,
                        const std::string& name, int tolerance) {
    // ASSERT inside a void helper returns only from the helper, and the first bad byte stops the
    // comparison.
    ASSERT_EQ(actual.width, reference.width) << name;
    ASSERT_EQ(actual.height, reference.height) << name;
    ASSERT_EQ(actual.pixels.size(), reference.pixels.size()) << name;
    for (std::size_t i = 0; i < actual.pixels.size(); ++i)
        ASSERT_LE(std::abs(actual.pixels[i] - reference.pixels[i]), tolerance)
            << name << " byte " << i;
}

TEST(ImageDecode, EveryFormatOfTheSamePictureGivesTheSamePixels) {
    const DecodedImage reference = decode_fixture("quadrants.png");
    ASSERT_EQ(reference.width, 16u);
    const std::uint8_t top_left[] = {255, 0, 0, 255};
    const std::uint8_t bottom_right[] = {255, 255, 255, 255};
    EXPECT_TRUE(std::equal(top_left, top_left + 4, reference.pixels.begin()));
    EXPECT_TRUE(std::equal(bottom_right, bottom_right + 4, reference.pixels.end() - 4));
    const struct {
        const char* file;
        int tolerance;
    } cases[] = {
        {"quadrants.gif", 0},  {"quadrants.bmp", 0}, {"quadrants.webp", 0},
        {"quadrants.tiff", 0}, {"quadrants.qoi", 0}, {"quadrants.jpg", 8},  // lossy
    };
    for (const auto& c : cases)
        expect_same_pixels(decode_fixture(c.file), reference, c.file, c.tolerance);
}

TEST(ImageDecode, TranslucentPixelsKeepStraightAlpha) {
    const DecodedImage reference = decode_fixture("gradient.png");
    ASSERT_EQ(reference.width, 20u);
    ASSERT_EQ(reference.height, 12u);
    expect_same_pixels(decode_fixture("gradient.qoi"), reference, "gradient.qoi", 0);
    expect_same_pixels(decode_fixture("gradient.webp"), reference, "gradient.webp", 0);
    // libtiff premultiplies; undoing it may be off by the rounding.
    expect_same_pixels(decode_fixture("gradient.tiff"), reference, "gradient.tiff", 2);
}

std::vector<std::uint8_t> qoi_header(std::uint32_t width, std::uint32_t height) {
    // Header layout: the "qoif" magic, width and height as big-endian 32-bit numbers, 4 channels,
    // and colour space 0, making 14 bytes.
    std::vector<std::uint8_t> bytes = {'q', 'o', 'i', 'f'};
    for (std::uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    bytes.push_back(4);
    bytes.push_back(0);
    return bytes;
}

TEST(ImageDecode, BrokenFilesAreRefusedWithTheDecodersWords) {
    auto truncated_png = read_fixture("quadrants.png");
    truncated_png.resize(40);
    auto huge_qoi = qoi_header(4096, 4096);
    // The image claims 16.7 million pixels, but one run op and the 8-byte end marker cover only a
    // few of them.
    huge_qoi.insert(huge_qoi.end(), {0xC0 | 61, 0, 0, 0, 0, 0, 0, 0, 1});
    auto wide_qoi = qoi_header(20000, 1);
    // Width 20000 is over the texture limit, so the size is refused and the message names it.
    wide_qoi.insert(wide_qoi.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    auto short_qoi = qoi_header(4, 4);
    short_qoi.insert(short_qoi.end(), {0xFE, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1});
    const struct {
        const char* label;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"empty", {}, "unrecognised image format"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "unrecognised image format"},
        {"qoi larger than its data", huge_qoi, "truncated QOI data"},
        {"qoi wider than a texture", wide_qoi, "image dimensions 20000x1 are too large"},
        {"qoi ends early", short_qoi, "truncated QOI data"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_image(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.label;
        EXPECT_EQ(decoded.error(), c.error) << c.label;
    }
    // Only the refusal is checked for the cut PNG, not its message.
    EXPECT_FALSE(decode_image(truncated_png).has_value());
}

// One PNG chunk: its length, type, data and CRC.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               const std::vector<std::uint8_t>& data, std::uint32_t claimed_length) {
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(claimed_length >> shift));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

std::vector<std::uint8_t> png_with_idat(const std::vector<std::uint8_t>& idat,
                                        std::uint32_t claimed_length) {
    // The 8-byte PNG signature.
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 16 by 16, 8-bit RGBA.
    put_chunk(out, "IHDR", {0, 0, 0, 16, 0, 0, 0, 16, 8, 6, 0, 0, 0}, 13);
    put_chunk(out, "IDAT", idat, claimed_length);
    put_chunk(out, "IEND", {}, 0);
    return out;
}

// `size` zero bytes, deflated in pieces so that making them costs little.
std::vector<std::uint8_t> deflated_zeros(std::size_t size) {
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    // A 1 MiB block of zeros is fed repeatedly; output is drained 64 KiB at a time.
    std::vector<std::uint8_t> zeros(1 << 20, 0), out, piece(1 << 16);
    for (std::size_t fed = 0; fed < size; fed += zeros.size()) {
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(std::min(zeros.size(), size - fed));
        // Only the last feed finishes the stream. Example: for 64 MiB, the feed at fed = 63 MiB
        // has fed + 1 MiB >= 64 MiB, so it uses Z_FINISH.
        const int flush = fed + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = piece.data();
            stream.avail_out = static_cast<uInt>(piece.size());
            deflate(&stream, flush);
            out.insert(out.end(), piece.data(), stream.next_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// The pixel data inflates row by row into the one buffer the header asks
// for: data that claims 2 GiB, and data that inflates to 64 MiB, cost
// about as much as the 16 by 16 picture itself.
TEST(ImageDecode, PngDataCostsNoMoreThanThePicture) {
    // A zlib header and one byte, under a length of 0x7FFFFFFF: the decoder must run out of data
    // rather than allocate what the length claims.
    const std::vector<std::uint8_t> claims_too_much = png_with_idat({0x78, 0x9C, 0x63}, 0x7FFFFFFF);
    EXPECT_LE(claims_too_much.size(), 60u);
    const std::vector<std::uint8_t> bomb = png_with_idat(deflated_zeros(std::size_t{64} << 20), 0);
    std::vector<std::uint8_t> bomb_fixed = bomb;
    {
        // The IDAT's real length, now that the data is known.
        const std::uint32_t length = static_cast<std::uint32_t>(bomb.size() - 8 - 25 - 12 - 12);
        for (int i = 0; i < 4; ++i)
            bomb_fixed[33 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    {
        // HeapPeak records the highest heap use while it is in scope, here one decode.
        const common::testing::HeapPeak peak;
        auto decoded = decode_image(claims_too_much);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), "truncated PNG data");
        EXPECT_LT(peak.bytes(), std::uint64_t{1} << 20);
    }
    {
        const common::testing::HeapPeak peak;
        auto decoded = decode_image(bomb_fixed);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, 16u);
        // 16 × 16 × 4 = 1024 zero bytes, although the stream inflates to 64 MiB.
        EXPECT_EQ(decoded->pixels, std::vector<std::uint8_t>(16 * 16 * 4, 0));
        EXPECT_LT(peak.bytes(), std::uint64_t{1} << 20);
    }
}

TEST(ImageDecode, SizeLimits) {
    EXPECT_TRUE(image_size_allowed(1, 1));
    EXPECT_TRUE(image_size_allowed(kMaxTextureDimension, 1));
    // A zero side is refused.
    EXPECT_FALSE(image_size_allowed(0, 5));
    EXPECT_FALSE(image_size_allowed(kMaxTextureDimension + 1, 1));
    // Each side at the limit can pass alone, but both at once cannot.
    EXPECT_FALSE(image_size_allowed(kMaxTextureDimension, kMaxTextureDimension));
}

}  // namespace
}  // namespace vozorode
