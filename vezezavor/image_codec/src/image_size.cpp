/*
 * Reads the pixel width and height from the header of a PNG, JPEG, GIF, BMP, WebP, TIFF or QOI
 * file without decoding it. read_image_size matches the leading bytes and passes them to one
 * parser. Each parser reads fixed offsets through Header, which wraps any ByteSource and turns a
 * short read into an empty result. SpanSource serves bytes held in memory, and Base64Source serves
 * them out of base64 text, decoding only the groups a read touches.
 */
#include "vezezavor/image_codec/image_size.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vezezavor::image_codec {
namespace {

// A few bytes of the file at a time, read through the source.
class Header {
  public:
    explicit Header(const ByteSource& bytes) : bytes_(bytes) {}

    // Compares at most eight bytes; a longer magic, or one reaching past the end of the source, is
    // no match.
    bool has(std::uint64_t offset, std::string_view magic) const {
        std::array<std::uint8_t, 8> buffer{};
        if (magic.size() > buffer.size()) return false;
        const std::span<std::uint8_t> piece(buffer.data(), magic.size());
        return bytes_.read(offset, piece) &&
               std::memcmp(piece.data(), magic.data(), piece.size()) == 0;
    }
    std::optional<std::uint32_t> be(std::uint64_t offset, std::size_t width) const {
        return number(offset, width, /*big_endian=*/true);
    }
    std::optional<std::uint32_t> le(std::uint64_t offset, std::size_t width) const {
        return number(offset, width, /*big_endian=*/false);
    }
    // Joins width bytes into one value, most significant first when big_endian; callers here pass
    // widths of 1 to 4. Bytes 01 02 read little-endian with width 2 give 0x0201.
    std::optional<std::uint32_t> number(std::uint64_t offset, std::size_t width,
                                        bool big_endian) const {
        std::array<std::uint8_t, 4> buffer{};
        if (!bytes_.read(offset, std::span<std::uint8_t>(buffer.data(), width)))
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t byte = buffer[big_endian ? i : width - 1 - i];
            value = (value << 8) | byte;
        }
        return value;
    }
    std::uint64_t size() const { return bytes_.size(); }

  private:
    const ByteSource& bytes_;
};

// Either side missing makes the whole size missing.
std::optional<ImageSize> both(std::optional<std::uint32_t> width,
                              std::optional<std::uint32_t> height) {
    if (!width || !height) return std::nullopt;
    return ImageSize{*width, *height};
}

// Signature, then the IHDR chunk first: width and height big-endian.
std::optional<ImageSize> png_size(const Header& h) {
    // read_image_size checked only four signature bytes, so the full eight are checked here along
    // with the first chunk's type.
    if (!h.has(0, "\x89PNG\r\n\x1a\n") || !h.has(12, "IHDR")) return std::nullopt;
    return both(h.be(16, 4), h.be(20, 4));
}

// The logical screen: the canvas every frame is drawn on.
std::optional<ImageSize> gif_size(const Header& h) {
    return both(h.le(6, 2), h.le(8, 2));
}

// The info header's own size tells the old 16-bit form from the later
// ones; a negative height is a picture stored top row first.
std::optional<ImageSize> bmp_size(const Header& h) {
    const auto info_size = h.le(14, 4);
    if (!info_size) return std::nullopt;
    // The 12-byte info header holds 16-bit sides; every other form holds 32-bit ones.
    if (*info_size == 12) return both(h.le(18, 2), h.le(20, 2));
    const auto height = h.le(22, 4);
    if (!height) return std::nullopt;
    const auto signed_height = static_cast<std::int32_t>(*height);
    // Negating in unsigned arithmetic turns a stored -100 (0xFFFFFF9C) into 100 rows; the width is
    // taken as stored.
    const std::uint32_t rows = signed_height < 0 ? 0u - *height : *height;
    return both(h.le(18, 4), rows);
}

// Markers up to the first start-of-frame, whose header holds the height
// and then the width. Each step moves on by at least two bytes, so the walk
// ends within the file.
std::optional<ImageSize> jpeg_size(const Header& h) {
    // Starts past the two start bytes the caller already matched.
    std::uint64_t at = 2;
    while (at < h.size()) {
        const auto lead = h.be(at, 1);
        if (!lead || *lead != 0xFF) return std::nullopt;
        const auto marker = h.be(at + 1, 1);
        if (!marker) return std::nullopt;
        if (*marker == 0xFF) {  // fill byte before a marker
            at += 1;
            continue;
        }
        // These markers carry no length, so only their own two bytes are skipped.
        const bool standalone = *marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8);
        if (standalone) {
            at += 2;
            continue;
        }
        if (*marker == 0xD9 || *marker == 0xDA) return std::nullopt;  // no frame before the scan
        // C4, C8 and CC lie in the frame range but are not frames, so they are skipped by length
        // like any other segment.
        const bool frame = *marker >= 0xC0 && *marker <= 0xCF && *marker != 0xC4 &&
                           *marker != 0xC8 && *marker != 0xCC;
        if (frame) {
            // After the marker come a two-byte length and a one-byte precision, so the height sits
            // at +5 and the width at +7.
            const auto height = h.be(at + 5, 2);
            return both(h.be(at + 7, 2), height);
        }
        const auto length = h.be(at + 2, 2);
        // The length counts its own two bytes, so a value under 2 cannot be real; a segment at 20
        // with length 16 puts the next marker at 38.
        if (!length || *length < 2) return std::nullopt;
        at += 2 + std::uint64_t{*length};
    }
    return std::nullopt;
}

// The first chunk says which of the three forms the file has.
std::optional<ImageSize> webp_size(const Header& h) {
    if (h.has(12, "VP8 ")) {
        if (!h.has(23, "\x9d\x01\x2a")) return std::nullopt;
        const auto width = h.le(26, 2);
        const auto height = h.le(28, 2);
        if (!width || !height) return std::nullopt;
        // Only the low 14 bits hold each side; the top two are dropped.
        return ImageSize{*width & 0x3FFF, *height & 0x3FFF};
    }
    if (h.has(12, "VP8L")) {
        if (!h.has(20, "\x2f")) return std::nullopt;
        const auto bits = h.le(21, 4);
        if (!bits) return std::nullopt;
        // Width minus one fills the low 14 bits and height minus one the next 14, so a low field
        // of 99 means 100 pixels.
        return ImageSize{(*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1};
    }
    if (h.has(12, "VP8X")) {
        // Three-byte fields, each one less than the side it gives.
        const auto width = h.le(24, 3);
        const auto height = h.le(27, 3);
        if (!width || !height) return std::nullopt;
        return ImageSize{*width + 1, *height + 1};
    }
    return std::nullopt;
}

// ImageWidth (256) and ImageLength (257) of the first directory, each a
// SHORT or a LONG held in the entry itself.
std::optional<ImageSize> tiff_size(const Header& h, bool big_endian) {
    constexpr std::uint32_t kImageWidth = 256;
    constexpr std::uint32_t kImageLength = 257;
    constexpr std::uint32_t kShort = 3;
    constexpr std::uint32_t kLong = 4;
    constexpr std::uint64_t kEntryBytes = 12;
    const auto directory = h.number(4, 4, big_endian);
    if (!directory) return std::nullopt;
    // The directory offset is used as read; one past the end just fails this read.
    const auto entries = h.number(*directory, 2, big_endian);
    if (!entries) return std::nullopt;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    for (std::uint32_t i = 0; i < *entries; ++i) {
        const std::uint64_t entry = std::uint64_t{*directory} + 2 + i * kEntryBytes;
        const auto tag = h.number(entry, 2, big_endian);
        const auto type = h.number(entry + 2, 2, big_endian);
        const auto count = h.number(entry + 4, 4, big_endian);
        if (!tag || !type || !count) return std::nullopt;
        // Other tags, and entries with no values, are skipped.
        if ((*tag != kImageWidth && *tag != kImageLength) || *count == 0) continue;
        std::optional<std::uint32_t> value;
        // Any type but SHORT or LONG leaves value empty, which clears that side again.
        if (*type == kShort) value = h.number(entry + 8, 2, big_endian);
        if (*type == kLong) value = h.number(entry + 8, 4, big_endian);
        (*tag == kImageWidth ? width : height) = value;
        // The two tags may come in either order; the walk stops as soon as both are known.
        if (width && height) return ImageSize{*width, *height};
    }
    return std::nullopt;
}

std::optional<ImageSize> qoi_size(const Header& h) {
    return both(h.be(4, 4), h.be(8, 4));
}

// Base64's value of a character; 64 for padding, 255 for anything else.
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
    // Built at compile time: each alphabet character maps to its index and every other byte stays
    // 255.
    std::array<std::uint8_t, 256> values{};
    values.fill(255);
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    values['='] = 64;
    return values;
}();

}  // namespace

bool SpanSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // offset is checked first so bytes_.size() - offset cannot wrap; an empty read at the very end
    // succeeds.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
}

Base64Source::Base64Source(std::string_view text) : text_(text) {
    // Text whose length is not a multiple of four gets no size from here.
    if (text.size() % 4 != 0) return;
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // Each group of four characters is three bytes, less one per padding character: 12 characters
    // ending in one '=' give 8 bytes.
    size_ = text.size() / 4 * 3 - padding;
}

bool Base64Source::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Same bounds test as SpanSource::read, against the decoded size.
    if (offset > size_ || out.size() > size_ - offset) return false;
    const std::uint64_t groups = text_.size() / 4;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint64_t at = offset + i;
        // Each byte decodes its whole group again: byte 4 lies in group 1, characters 4 to 7, and
        // is the middle of its three bytes.
        const std::uint64_t group = at / 3;
        const std::string_view chars = text_.substr(group * 4, 4);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t value = kBase64Values[static_cast<unsigned char>(chars[k])];
            // Padding only ends the last group, and only its last two places.
            const bool padding_allowed =
                group + 1 == groups && (k == 3 || (k == 2 && chars[3] == '='));
            // A bad character ends the read with false, though bytes before it may already be in
            // out.
            if (value == 255 || (value == 64 && !padding_allowed)) return false;
            // Four 6-bit values make 24 bits, with padding counted as zero.
            bits = (bits << 6) | (value == 64 ? 0u : value);
        }
        // Position 0, 1 or 2 in the group shifts right by 16, 8 or 0 bits.
        out[i] = static_cast<std::uint8_t>(bits >> (16 - 8 * (at % 3)));
    }
    return true;
}

std::optional<ImageSize> read_image_size(const ByteSource& bytes) {
    const Header h(bytes);
    // Signatures are tried in this order and the first match decides, even if its parser then
    // fails.
    if (h.has(0, "\x89PNG")) return png_size(h);
    if (h.has(0, "\xFF\xD8\xFF")) return jpeg_size(h);
    if (h.has(0, "GIF87a") || h.has(0, "GIF89a")) return gif_size(h);
    if (h.has(0, "BM")) return bmp_size(h);
    if (h.has(0, "RIFF") && h.has(8, "WEBP")) return webp_size(h);
    // The explicit length keeps the embedded zero byte, where a plain literal's string_view would
    // stop.
    if (h.has(0, std::string_view("II*\0", 4))) return tiff_size(h, /*big_endian=*/false);
    if (h.has(0, std::string_view("MM\0*", 4))) return tiff_size(h, /*big_endian=*/true);
    if (h.has(0, "qoif")) return qoi_size(h);
    return std::nullopt;
}

}  // namespace vezezavor::image_codec
