/*
 * Encodes an RGBA image in memory as an 8-bit, non-interlaced PNG through libpng. encode_png
 * checks the sides and the pixel count before write_png drives libpng. Its callbacks append each
 * output piece to the caller's vector and record error text. libpng reports an error by jumping
 * back to the setjmp in write_png.
 */
#include "vezezavor/image_codec/png_encoder.hpp"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <string>

#include <fmt/format.h>

#include "texts.hpp"

namespace vezezavor::image_codec {

namespace {

// Handed to zlib through libpng as the compression level, memory level and window bits.
constexpr int kCompressionLevel = 6;
constexpr int kMemoryLevel = 8;
constexpr int kWindowBits = 15;
// The format's own limit; libpng's default of a million would refuse a
// long strip of frames.
constexpr png_uint_32 kMaxSide = 0x7FFFFFFF;

struct WriteState {
    std::vector<std::uint8_t>* out = nullptr;
    // Zero-filled, so a message cut at 255 characters still ends in a null.
    char message[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    std::strncpy(state->message, message, sizeof(state->message) - 1);
    // Control goes back to the setjmp in write_png and never returns here.
    png_longjmp(png, 1);
}

// Warnings are dropped.
void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        state->out->insert(state->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // png_error jumps away, so it is called after the try block rather than from inside the
    // handler.
    if (!grown) png_error(png, texts::kPngOutOfMemory.data());
}

// libpng reports errors by jumping back here, so this frame holds nothing
// with a destructor; the output lives with the caller.
bool write_png(const RgbaImage& image, WriteState& state) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Reached a second time, with a nonzero value, when on_error jumps back.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &state, on_write, nullptr);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, kCompressionLevel);
    png_set_compression_mem_level(png, kMemoryLevel);
    png_set_compression_window_bits(png, kWindowBits);
    png_set_compression_strategy(png, Z_FILTERED);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Rows are packed with no padding, four bytes per pixel.
    const std::size_t stride = std::size_t{image.width} * 4;
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + y * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

common::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
        return common::unexpected(
            fmt::format(fmt::runtime(texts::kPngEmpty), image.width, image.height));
    }
    // Computed in 64 bits so large sides cannot wrap; 4 by 2 pixels need 32 bytes.
    const std::uint64_t expected = std::uint64_t{image.width} * image.height * 4;
    if (image.pixels.size() != expected) {
        return common::unexpected(fmt::format(fmt::runtime(texts::kPngSizeMismatch),
                                              image.pixels.size(), image.width, image.height,
                                              expected));
    }
    std::vector<std::uint8_t> out;
    WriteState state{.out = &out};
    if (!write_png(image, state)) {
        // Without a recorded message, the failure came from creating libpng's structures.
        return common::unexpected(
            std::string(state.message[0] != '\0' ? state.message : texts::kPngStartFailed));
    }
    return out;
}

}  // namespace vezezavor::image_codec
