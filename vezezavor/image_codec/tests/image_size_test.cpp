// The picture size reader: the engine's own test pictures in every format
// it decodes, header forms those files do not show, and the same bytes read
// through their base64 text.

#include "vezezavor/image_codec/image_size.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/testing/test_paths.hpp"

namespace vezezavor::image_codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a picture from the engine's fixtures under the source root. A missing file gives an empty
// vector, which the format test asserts against.
Bytes engine_fixture(const std::string& name) {
    std::ifstream in(
        std::string(vz_test_paths::source_root) + "/vozorode/engine/tests/fixtures/" + name,
        std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Reads straight from the bytes. The format test also reads them through Base64Source to check
// that both sources agree.
std::optional<ImageSize> size_of(const Bytes& bytes) {
    return read_image_size(SpanSource(bytes));
}

// Standard padded base64. Each group of up to three bytes is zero-filled into a 24-bit value,
// which is cut into four 6-bit indices from the top (shifts 18, 12, 6, 0). A group of n bytes
// keeps n + 1 characters and pads the rest with '=', so a lone last byte gives two characters and
// "==".
std::string base64(const Bytes& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? bytes[i + k] : 0);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Little- and big-endian numbers appended to a header being written.
struct Writer {
    Bytes bytes;
    Writer& text(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Writes the low width bytes of value, least significant first: le(300, 2) gives 0x2C, 0x01.
    Writer& le(std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    // The same bytes, most significant first: be(300, 2) gives 0x01, 0x2C.
    Writer& be(std::uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Writer& zeros(std::size_t count) {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
};

TEST(ImageSize, TheEngineTestPicturesOfEveryFormat) {
    const std::pair<const char*, ImageSize> cases[] = {
        {"quadrants.png", {16, 16}}, {"gradient.png", {20, 12}},   {"quadrants.jpg", {16, 16}},
        {"quadrants.gif", {16, 16}}, {"quadrants.bmp", {16, 16}},  {"quadrants.webp", {16, 16}},
        {"gradient.webp", {20, 12}}, {"quadrants.tiff", {16, 16}}, {"gradient.tiff", {20, 12}},
        {"quadrants.qoi", {16, 16}}, {"gradient.qoi", {20, 12}},
    };
    for (const auto& [name, expected] : cases) {
        const Bytes bytes = engine_fixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(size_of(bytes), expected) << name;
        // Each picture must give the same size through its base64 text as read directly.
        EXPECT_EQ(read_image_size(Base64Source(base64(bytes))), expected) << name;
    }
}

TEST(ImageSize, HeaderFormsAndRefusals) {
    // The PNG ends right after IHDR's width and height and still yields a size. Dropping the
    // height's last byte gives none.
    const Bytes png =
        Writer{}.text("\x89PNG\r\n\x1a\n").be(13, 4).text("IHDR").be(64, 4).be(32, 4).bytes;
    // After "BM" and 12 zero bytes, an info header size of 40 selects 4-byte width and height. A
    // height of -7 marks a top-down picture and reads as 7.
    const Bytes bmp_top_down = Writer{}
                                   .text("BM")
                                   .zeros(12)
                                   .le(40, 4)
                                   .le(5, 4)
                                   .le(static_cast<std::uint32_t>(-7), 4)
                                   .bytes;
    // A header size of 12 selects the older form with 2-byte width and height.
    const Bytes bmp_core = Writer{}.text("BM").zeros(12).le(12, 4).le(3, 2).le(4, 2).bytes;
    // An APP0 segment, a table, fill bytes, then a progressive frame.
    const Bytes jpeg = Writer{}
                           .be(0xFFD8, 2)
                           .be(0xFFE0, 2)
                           .be(6, 2)
                           .text("JFIF")
                           .be(0xFFC4, 2)
                           .be(3, 2)
                           .zeros(1)
                           .be(0xFFFF, 2)
                           .be(0xFFC2, 2)
                           .be(11, 2)
                           .be(8, 1)
                           .be(200, 2)
                           .be(300, 2)
                           .bytes;
    // A start of scan before any frame header gives no size, even though a frame header follows
    // it.
    const Bytes jpeg_scan_first =
        Writer{}.be(0xFFD8, 2).be(0xFFDA, 2).be(8, 2).be(0xFFC0, 2).be(11, 2).zeros(9).bytes;
    // Big-endian, with the directory at offset 8 and two entries. Tag 256 uses the 4-byte type
    // holding 640. Tag 257 uses the 2-byte type holding 480 in the first half of its 4-byte value
    // field.
    const Bytes tiff_big = Writer{}
                               .text(std::string_view("MM\0*", 4))
                               .be(8, 4)
                               .be(2, 2)
                               .be(256, 2)
                               .be(4, 2)
                               .be(1, 4)
                               .be(640, 4)
                               .be(257, 2)
                               .be(3, 2)
                               .be(1, 4)
                               .be(480, 2)
                               .zeros(2)
                               .bytes;
    // Little-endian with only tag 256; without a length entry no size is given.
    const Bytes tiff_no_length = Writer{}
                                     .text(std::string_view("II*\0", 4))
                                     .le(8, 4)
                                     .le(1, 2)
                                     .le(256, 2)
                                     .le(3, 2)
                                     .le(1, 4)
                                     .le(640, 4)
                                     .bytes;
    // Lossy WebP stores 14-bit width and height. The scale bits set above them (0x4000, 0xC000)
    // must be masked off to give 100 by 50.
    const Bytes webp_lossy = Writer{}
                                 .text("RIFF")
                                 .le(30, 4)
                                 .text("WEBPVP8 ")
                                 .le(18, 4)
                                 .zeros(3)
                                 .text("\x9d\x01\x2a")
                                 .le(0x4000 | 100, 2)
                                 .le(0xC000 | 50, 2)
                                 .bytes;
    // The extended header stores width and height minus one in 3 bytes each, so 999 and 1999 give
    // 1000 by 2000.
    const Bytes webp_extended = Writer{}
                                    .text("RIFF")
                                    .le(30, 4)
                                    .text("WEBPVP8X")
                                    .le(10, 4)
                                    .zeros(4)
                                    .le(999, 3)
                                    .le(1999, 3)
                                    .bytes;
    const Bytes gif = Writer{}.text("GIF87a").le(300, 2).le(200, 2).bytes;
    // Big-endian width 7 and height 9 after the magic, then two more header bytes.
    const Bytes qoi = Writer{}.text("qoif").be(7, 4).be(9, 4).zeros(2).bytes;

    const std::pair<Bytes, std::optional<ImageSize>> cases[] = {
        {png, ImageSize{64, 32}},
        {Bytes(png.begin(), png.end() - 1), std::nullopt},
        {bmp_top_down, ImageSize{5, 7}},
        {bmp_core, ImageSize{3, 4}},
        {jpeg, ImageSize{300, 200}},
        {jpeg_scan_first, std::nullopt},
        {tiff_big, ImageSize{640, 480}},
        {tiff_no_length, std::nullopt},
        {webp_lossy, ImageSize{100, 50}},
        {webp_extended, ImageSize{1000, 2000}},
        {gif, ImageSize{300, 200}},
        {qoi, ImageSize{7, 9}},
        {Writer{}.text("plain text, not a picture").bytes, std::nullopt},
        {Bytes{}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Cases carry no names, so a failure reports its index.
        EXPECT_EQ(size_of(cases[i].first), cases[i].second) << "case " << i;
    }
}

// A file cut anywhere gives a size or none, and never reads past its end.
TEST(ImageSize, EveryPrefixOfEveryPictureIsSafe) {
    for (const char* name : {"quadrants.jpg", "quadrants.tiff", "gradient.webp", "quadrants.bmp"}) {
        const Bytes bytes = engine_fixture(name);
        // Lengths run from 0 through the full size. Results are ignored; only a crash or a read
        // past the end would show.
        for (std::size_t length = 0; length <= bytes.size(); ++length)
            (void)size_of(
                Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
    }
}

TEST(ImageSize, Base64TextIsReadWhereItLies) {
    const Bytes gif = Writer{}.text("GIF89a").le(300, 2).le(200, 2).bytes;
    // Ten bytes encode to 16 characters: three full groups plus one byte padded with "==". size()
    // reports the decoded 10 bytes.
    const std::string text = base64(gif);
    EXPECT_EQ(Base64Source(text).size(), gif.size());
    EXPECT_EQ(read_image_size(Base64Source(text)), (ImageSize{300, 200}));
    // A damaged group, a length that is not whole groups, padding too early.
    std::string damaged = text;
    // Index 9 lies in the third group, and '*' is outside the alphabet.
    damaged[9] = '*';
    EXPECT_EQ(read_image_size(Base64Source(damaged)), std::nullopt);
    // Fifteen characters are not whole groups of four.
    EXPECT_EQ(read_image_size(Base64Source(text.substr(0, text.size() - 1))), std::nullopt);
    EXPECT_EQ(read_image_size(Base64Source("R0lG=DlhLAHIAA==")), std::nullopt);
    // One '=' of padding leaves 2 of the group's 3 bytes.
    EXPECT_EQ(Base64Source("TWE=").size(), 2u);
    EXPECT_EQ(Base64Source("").size(), 0u);
}

}  // namespace
}  // namespace vezezavor::image_codec
