// Colour emoji from a bitmap-strike font: the strike's picture as straight
// RGBA, scaled to the text size and cached per code point and size.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "freetype_support.hpp"
#include "vozorode/image_resample.hpp"
#include "vozorode/text_renderer.hpp"

namespace vozorode::text_renderer {

namespace {

// The pixels per em asked of the font, in order; the nearest strike serves.
constexpr FT_Pos kStrikeRequests[] = {136, 109, 72};
// Larger pictures could not be a texture anyway; they are never made.
constexpr std::uint32_t kMaxEmojiSize = 2048;

void print_line(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Reads the whole file into the face's own byte buffer, since FreeType reads a memory face from
// that buffer for as long as the face is used. It then opens face 0 and rejects fonts without
// colour or without any fixed-size strike.
common::Result<std::unique_ptr<TextRenderer::EmojiFace>> open_emoji_face(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return common::unexpected(fmt::format("cannot open {}", path));
    auto face = std::make_unique<TextRenderer::EmojiFace>();
    face->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    FT_Library library = freetype_library();
    if (!library) return common::unexpected(std::string("FreeType could not start"));
    const FT_Error error = FT_New_Memory_Face(
        library, face->bytes.data(), static_cast<FT_Long>(face->bytes.size()), 0, &face->face);
    if (error != 0) {
        // A failed open leaves no face pointer behind.
        face->face = nullptr;
        const char* text = FT_Error_String(error);
        return common::unexpected(text ? std::string(text)
                                       : fmt::format("FreeType error {}", error));
    }
    if (!FT_HAS_COLOR(face->face) || face->face->num_fixed_sizes <= 0)
        return common::unexpected(std::string("the font has no colour bitmap strikes"));
    return face;
}

// Strike sizes are 26.6 fixed point, so >> 6 gives whole pixels; the closest to ppem wins and ties
// keep the earlier index. With strikes of 20, 40 and 136 pixels, a request of 109 picks index 2
// (distances 89, 69, 27).
int nearest_strike(FT_Face face, FT_Pos ppem) {
    int best = 0;
    FT_Pos best_distance = -1;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const FT_Pos strike = face->available_sizes[i].y_ppem >> 6;
        const FT_Pos distance = strike > ppem ? strike - ppem : ppem - strike;
        if (best_distance < 0 || distance < best_distance) best = i, best_distance = distance;
    }
    return best;
}

// The glyph's picture, premultiplied RGBA (FreeType gives premultiplied BGRA).
std::optional<EmojiBitmap> load_picture(FT_Face face, FT_UInt index) {
    // Tries each request in turn and returns the first that yields a non-empty BGRA bitmap. Rows
    // are stepped by pitch, which may exceed width * 4; blue and red swap while green and alpha
    // stay.
    for (const FT_Pos request : kStrikeRequests) {
        if (FT_Select_Size(face, nearest_strike(face, request)) != 0) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0)
            continue;
        EmojiBitmap picture{bitmap.width, bitmap.rows, {}};
        picture.pixels.resize(std::size_t{bitmap.width} * bitmap.rows * 4);
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const unsigned char* source =
                bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            std::uint8_t* target = picture.pixels.data() + std::size_t{row} * bitmap.width * 4;
            for (unsigned x = 0; x < bitmap.width; ++x) {
                target[x * 4 + 0] = source[x * 4 + 2];
                target[x * 4 + 1] = source[x * 4 + 1];
                target[x * 4 + 2] = source[x * 4 + 0];
                target[x * 4 + 3] = source[x * 4 + 3];
            }
        }
        return picture;
    }
    return std::nullopt;
}

// Divides each colour channel by alpha with rounding, first clamping it to alpha so the result
// stays within 255. Fully transparent pixels get zero colour. Value 64 at alpha 128 gives (64 *
// 255 + 64) / 128 = 128.
void unpremultiply(std::vector<std::uint8_t>& pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned alpha = pixels[i + 3];
        if (alpha == 0) {
            pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const unsigned value = std::min<unsigned>(pixels[i + c], alpha);
            pixels[i + c] = static_cast<std::uint8_t>((value * 255 + alpha / 2) / alpha);
        }
    }
}

}  // namespace

// The key puts size in the high 32 bits and the code point in the low 32, so each pair is cached
// on its own. The font is opened at most once, on the first cache miss, and a failure is
// remembered, not retried. Missing glyphs and failed loads are not cached, so they are looked up
// again on every call.
const EmojiBitmap* TextRenderer::emoji(char32_t code_point, std::uint32_t size) {
    const std::uint64_t key = (std::uint64_t{size} << 32) | code_point;
    if (auto found = emoji_cache_.find(key); found != emoji_cache_.end()) return &found->second;
    if (!emoji_load_attempted_) {
        emoji_load_attempted_ = true;
        print_line(std::string(kEmojiLazyLoading));
        auto face = open_emoji_face(emoji_path_);
        if (face) {
            emoji_face_ = std::move(*face);
            print_line(std::string(kEmojiLoaded));
        } else {
            print_line(fmt::format(fmt::runtime(kEmojiLoadWarning), face.error()));
        }
    }
    if (!emoji_face_ || size > kMaxEmojiSize) return nullptr;
    FT_Face face = emoji_face_->face;
    const FT_UInt index = FT_Get_Char_Index(face, code_point);
    if (index == 0) return nullptr;
    auto picture = load_picture(face, index);
    if (!picture) return nullptr;
    // Scaled while premultiplied, so transparent pixels add no dark fringe.
    if (size != 0 && (picture->width != size || picture->height != size)) {
        picture->pixels =
            resample_lanczos3(picture->pixels, picture->width, picture->height, size, size);
        picture->width = size;
        picture->height = size;
    }
    unpremultiply(picture->pixels);
    return &emoji_cache_.emplace(key, std::move(*picture)).first->second;
}

// Same lookup as emoji, returning a copy of the cached bitmap.
std::optional<EmojiBitmap> TextRenderer::get_emoji_bitmap(char32_t code_point, std::uint32_t size) {
    const EmojiBitmap* found = emoji(code_point, size);
    if (!found) return std::nullopt;
    return *found;
}

}  // namespace vozorode::text_renderer
