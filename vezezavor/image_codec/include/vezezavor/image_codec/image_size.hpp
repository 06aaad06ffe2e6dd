#pragma once
// The width and height of a picture, read from its header alone: LOADIMG
// needs them for the behaviour engine and FRAMECOUNT, while the pixels are
// decoded by the graphics engine. Every format the engine decodes is read
// (PNG, JPEG, GIF, WebP, TIFF, QOI, BMP), recognised by the same leading
// bytes the engine looks at.
//
// The bytes are reached through `ByteSource`, so a picture held as base64
// text is read where it lies, a few bytes at a time, without decoding the
// rest.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vezezavor::image_codec {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// Random access to the bytes of a file.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `out` with the bytes from `offset` on; false when they are not
    // all there.
    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class SpanSource final : public ByteSource {
  public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// The bytes a standard base64 text (RFC 4648 alphabet, "=" padding) stands
// for, decoded only where they are read. A text whose length is not a
// whole number of four-character groups has no bytes; a group that is not
// base64 cannot be read.
class Base64Source final : public ByteSource {
  public:
    explicit Base64Source(std::string_view text);
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

  private:
    std::string_view text_;
    std::uint64_t size_ = 0;
};

// The size the picture's header states, or none when the bytes are not one
// of the formats above or its header is cut short.
std::optional<ImageSize> read_image_size(const ByteSource& bytes);

}  // namespace vezezavor::image_codec
