/*
 * Turns encoded image bytes into 8-bit RGBA pixels, rows top to bottom, choosing a decoder from
 * the leading bytes. PNG goes to libpng, JPEG, GIF and BMP to stb_image, WebP to libwebp, TIFF to
 * libtiff, and data starting with "qoif" to decode_qoi. Each decoder here reads the picture's size
 * first and checks it with image_size_allowed before allocating the pixel buffer. Failures come
 * back as an error string, using the library's own message where one was caught.
 */
#include "vozorode/image_decode.hpp"

#include <png.h>
#include <stb/stb_image.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vozorode {
namespace {

using Bytes = std::span<const std::uint8_t>;

// This is false when fewer than offset plus the magic's length bytes exist, so short input never
// matches and is never read past its end.
bool starts_with(Bytes bytes, std::string_view magic, std::size_t offset = 0) {
    return bytes.size() >= offset + magic.size() &&
           std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

// For example, a 70000×10 picture gives "image dimensions 70000x10 are too large".
common::Result<DecodedImage> too_large(std::uint64_t width, std::uint64_t height) {
    return common::unexpected("image dimensions " + std::to_string(width) + "x" +
                              std::to_string(height) + " are too large");
}

// stb's own words where it has any: its reason may be absent or empty.
common::Unexpected<std::string> stb_failure() {
    const char* reason = stbi_failure_reason();
    return common::unexpected(std::string(reason && *reason ? reason : "corrupt image data"));
}

// PNG goes through libpng, which inflates the pixel data row by row into
// the one buffer the header's size asks for: data that claims more than it
// holds, or inflates to more than the picture needs, costs nothing extra.
// Chunks libpng keeps (text, colour profiles) are held to a few megabytes.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{8} << 20;

// Holds the input span, libpng's read cursor into it, and the text of the error that stopped
// decoding.
struct PngSource {
    Bytes bytes;
    std::size_t at = 0;
    char message[256] = {};
};

// The message is copied, cut to 255 characters, and then control jumps back to the setjmp in
// whichever read function is running.
void png_on_error(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message);
    png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

// A request for more than the bytes left raises a libpng error, which jumps out, so truncated data
// fails instead of reading beyond the span.
void png_on_read(png_structp png, png_bytep out, std::size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->at) png_error(png, "truncated PNG data");
    std::memcpy(out, source->bytes.data() + source->at, length);
    source->at += length;
}

// The read state, freed whatever way the decoding ends.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// libpng reports errors by jumping back to these frames, so they hold
// nothing with a destructor. The pixels come out as 8-bit RGBA, with the
// high byte of 16-bit samples and no gamma applied.
bool read_png_header(PngReader& reader, PngSource& source, std::uint32_t& width,
                     std::uint32_t& height) {
    png_structp png = reader.png;
    png_infop info = reader.info;
    // setjmp returns nonzero when png_on_error jumps back, which turns any libpng error during the
    // header into a false return.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &source, png_on_read);
    // libpng itself rejects a width or height above kMaxTextureDimension while reading the header.
    png_set_user_limits(png, kMaxTextureDimension, kMaxTextureDimension);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // CRC mismatches are ignored quietly, and the chunk's data is used as it is.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    const png_byte type = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Together these transforms give four 8-bit bytes per pixel from any input. For example, 8-bit
    // RGB without tRNS gains a 0xFF alpha from the filler, while a palette with tRNS expands to
    // RGB with alpha from tRNS and needs no filler.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    return true;
}

bool read_png_rows(PngReader& reader, std::uint8_t* pixels, std::uint32_t width,
                   std::uint32_t height) {
    png_structp png = reader.png;
    if (setjmp(png_jmpbuf(png))) return false;
    // Interlaced files need several passes, each reading every row into the same buffer while
    // libpng merges them; other files need one pass. png_read_update_info applies the header's
    // transforms.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, reader.info);
    // This check guarantees each row is exactly width × 4 bytes, so png_read_row cannot overrun
    // the buffer.
    if (png_get_rowbytes(png, reader.info) != std::size_t{width} * 4)
        png_error(png, "unexpected PNG row layout");
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < height; ++y)
            png_read_row(png, pixels + std::size_t{y} * width * 4, nullptr);
    }
    return true;
}

common::Result<DecodedImage> decode_png(Bytes bytes) {
    PngSource source{bytes};
    PngReader reader;
    reader.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, png_on_error, png_on_warning);
    // The info struct is made only when the read struct was, so a null info covers the failure of
    // either.
    if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) return common::unexpected(std::string("out of memory"));
    const auto failure = [&source] {
        return common::unexpected(std::string(*source.message ? source.message : "corrupt PNG"));
    };
    std::uint32_t width = 0, height = 0;
    if (!read_png_header(reader, source, width, height)) return failure();
    // The size is checked after the header and before the pixel buffer is allocated from it.
    if (!image_size_allowed(width, height)) return too_large(width, height);
    DecodedImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    if (!read_png_rows(reader, image.pixels.data(), width, height)) return failure();
    return image;
}

// JPEG, GIF and BMP.
common::Result<DecodedImage> decode_with_stb(Bytes bytes) {
    // stb takes the length as an int.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return common::unexpected(std::string("file too large"));
    const auto length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    // stbi_info_from_memory reads only the header, so the size check comes before stb allocates
    // the full picture.
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels))
        return stb_failure();
    if (!image_size_allowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return too_large(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    // Asking for 4 components makes stb return RGBA whatever the file's channel count. The
    // unique_ptr frees stb's buffer on every path.
    std::unique_ptr<stbi_uc, void (*)(void*)> data(
        stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4),
        stbi_image_free);
    if (!data) return stb_failure();
    DecodedImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    const std::size_t size = std::size_t{image.width} * image.height * 4;
    image.pixels.assign(data.get(), data.get() + size);
    return image;
}

common::Result<DecodedImage> decode_webp(Bytes bytes) {
    int width = 0, height = 0;
    // WebPGetInfo reads only the header, so the size is checked before the full decode.
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height))
        return common::unexpected(std::string("invalid WebP header"));
    if (!image_size_allowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return too_large(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    std::unique_ptr<std::uint8_t, void (*)(void*)> data(
        WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height), WebPFree);
    if (!data) return common::unexpected(std::string("corrupt WebP data"));
    DecodedImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    image.pixels.assign(data.get(), data.get() + std::size_t{image.width} * image.height * 4);
    return image;
}

// libtiff reads through these from a byte span.
struct TiffSource {
    Bytes bytes;
    toff_t position = 0;
    std::string error{};
};

tmsize_t tiff_read(thandle_t handle, void* buffer, tmsize_t size) {
    auto* source = static_cast<TiffSource*>(handle);
    // A read at or past the end, or of a non-positive size, returns 0 bytes.
    if (size <= 0 || source->position >= source->bytes.size()) return 0;
    const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                               source->bytes.size() - source->position);
    std::memcpy(buffer, source->bytes.data() + source->position, count);
    source->position += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) {
    return 0;
}
// SEEK_SET keeps a base of 0. A seek whose sum wraps around fails with -1. A position past the end
// is allowed, and reads from there return 0.
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = source->position;
    if (whence == SEEK_END) base = source->bytes.size();
    const std::uint64_t target = base + offset;
    if (target < base) return static_cast<toff_t>(-1);
    source->position = target;
    return source->position;
}
int tiff_close(thandle_t) {
    return 0;
}
toff_t tiff_size(thandle_t handle) {
    return static_cast<TiffSource*>(handle)->bytes.size();
}
// The mode "rm" opens read-only with memory mapping turned off, and these callbacks report no
// mapping either.
int tiff_map(thandle_t, void**, toff_t*) {
    return 0;
}
void tiff_unmap(thandle_t, void*, toff_t) {}
// Only the first error is kept, cut to 255 characters.
int tiff_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
    auto* source = static_cast<TiffSource*>(user_data);
    if (source->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        source->error = text;
    }
    return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

common::Result<DecodedImage> decode_tiff(Bytes bytes) {
    TiffSource source{bytes};
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, &source);
    // No single allocation inside libtiff may exceed kMaxImagePixels × 4 bytes.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxImagePixels * 4));
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
        TIFFClientOpenExt("image", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close,
                          tiff_size, tiff_map, tiff_unmap, options.get()),
        TIFFClose);
    const auto failure = [&](std::string_view fallback) {
        return common::unexpected(source.error.empty() ? std::string(fallback) : source.error);
    };
    if (!tiff) return failure("invalid TIFF header");
    std::uint32_t width = 0, height = 0;
    // Both size tags are required.
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return failure("TIFF without image size");
    if (!image_size_allowed(width, height)) return too_large(width, height);
    // The raster holds one packed 32-bit pixel per position, unpacked below with the TIFFGet
    // macros.
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    // ORIENTATION_TOPLEFT puts the top row first. The final 0 lets libtiff continue past a read
    // error instead of stopping.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT,
                                   0))
        return failure("unreadable TIFF image data");
    DecodedImage image{width, height, {}};
    image.pixels.resize(raster.size() * 4);
    for (std::size_t i = 0; i < raster.size(); ++i) {
        // libtiff hands out premultiplied colour; pictures here keep it straight.
        const std::uint32_t alpha = TIFFGetA(raster[i]);
        // This un-premultiplies with rounding. For example, with alpha 128 a stored 64 gives
        // (64×255 + 64) / 128 = 128. Results are capped at 255, and alpha 0 or 255 keeps the
        // channel as it is, which also avoids dividing by zero.
        const auto straight = [alpha](std::uint32_t channel) {
            if (alpha == 255 || alpha == 0) return static_cast<std::uint8_t>(channel);
            return static_cast<std::uint8_t>(
                std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
        };
        image.pixels[i * 4 + 0] = straight(TIFFGetR(raster[i]));
        image.pixels[i * 4 + 1] = straight(TIFFGetG(raster[i]));
        image.pixels[i * 4 + 2] = straight(TIFFGetB(raster[i]));
        image.pixels[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
    }
    return image;
}

}  // namespace

// Zero-sized pictures are refused, as are pictures with either side above the texture limit or a
// pixel count above kMaxImagePixels.
bool image_size_allowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxTextureDimension &&
           height <= kMaxTextureDimension && width * height <= kMaxImagePixels;
}

common::Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
    // Decoders are picked only by leading bytes. The file's name or any declared type plays no
    // part.
    if (starts_with(bytes, "\x89PNG")) return decode_png(bytes);
    if (starts_with(bytes, "\xFF\xD8\xFF") || starts_with(bytes, "GIF87a") ||
        starts_with(bytes, "GIF89a") || starts_with(bytes, "BM"))
        return decode_with_stb(bytes);
    // WebP is a RIFF container with "WEBP" at byte 8.
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return decode_webp(bytes);
    // The TIFF magics contain a NUL, so the length is given explicitly; without it the string_view
    // would stop at the NUL.
    if (starts_with(bytes, std::string_view("II*\0", 4)) ||
        starts_with(bytes, std::string_view("MM\0*", 4)))
        return decode_tiff(bytes);
    if (starts_with(bytes, "qoif")) return decode_qoi(bytes);
    // Empty input lands here too.
    return common::unexpected(std::string("unrecognised image format"));
}

}  // namespace vozorode
