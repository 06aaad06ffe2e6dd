/*
 * Measures text with the renderer's fonts and turns it into RGBA pixels. layout_text_block picks a
 * font glyph or an emoji picture for each code point and records the pieces and the block's size
 * in the member block_. compose_text_block then paints those pieces left to right on one baseline,
 * and rasterize_text_to_pixels runs the two in that order. get_text_advance and layout_text_block
 * both decode into the shared scratch_ buffer, so each overwrites what the other left there.
 * render_text_rgba is a separate, simpler path for a given font, with fixed line metrics and no
 * emoji.
 */
#include <algorithm>

#include "common/utf8.hpp"
#include "vozorode/text_renderer.hpp"

namespace vozorode::text_renderer {

void decode_utf8(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    // Never more code points than bytes: one allocation at most.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const common::utf8::Decoded d = common::utf8::decode(text, i);
        out.push_back(d.code_point);
        i += d.length;
    }
}

bool is_unicode_whitespace(char32_t c) {
    // Includes the no-break spaces and the line and paragraph separators, so all of these end
    // words in calculate_wrapped_cursor and compute_wrap.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_zero_width(char32_t c) {
    // Only the variation selectors U+FE00 to U+FE0F and the zero-width joiner count; other
    // combining marks are measured and placed like any character.
    return (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D;
}

void drop_zero_width(std::vector<char32_t>& chars) {
    std::erase_if(chars, is_zero_width);
}

std::int32_t TextRenderer::get_text_advance(std::string_view text, std::string_view name,
                                            float size, float ratio) {
    ensure_font(name);
    decode_utf8(text, scratch_);
    Font* used = font(name);
    if (!used) {
        drop_zero_width(scratch_);
        // Without the font the width is an estimate of ratio times size per visible code point:
        // "abc" at size 16 with ratio 0.5 gives 24.
        return saturate_i32(ratio * (size * static_cast<float>(scratch_.size())));
    }
    std::int32_t total = 0;
    for (const char32_t c : scratch_)
        if (!is_zero_width(c)) total += saturate_i32(used->glyph(c, size).advance_width);
    return total;
}

namespace {
bool exempt_from_emoji(char32_t c) {
    // For these characters an empty glyph is kept as it is, rather than prompting an emoji lookup.
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
}  // namespace

std::optional<TextPixels> TextRenderer::rasterize_text_to_pixels(std::string_view text,
                                                                 std::string_view name, float size,
                                                                 Rgba fg, std::optional<Rgba> bg) {
    // The block is the renderer's member, overwritten by the next layout call, so it is composed
    // at once.
    const TextBlock* block = layout_text_block(text, name, size);
    if (!block) return std::nullopt;
    return compose_text_block(*block, fg, bg);
}

const TextBlock* TextRenderer::layout_text_block(std::string_view text, std::string_view name,
                                                 float size) {
    // Returns a pointer to block_ that stays valid until the next call. It returns null for empty
    // text, for text with no positive width and for a block too large on either side.
    if (text.empty()) return nullptr;
    ensure_font(name);
    Font* used = font(name);
    // used can still be null when neither font exists; each character then becomes an emoji or a
    // blank piece half the size wide.
    if (!used) used = font(kDefaultFontName);
    decode_utf8(text, scratch_);

    // One piece per character, with the block's size from their metrics.
    const std::int32_t s = saturate_i32(size);
    const std::uint32_t emoji_size = saturate_u32(size);
    auto& pieces = block_.pieces;
    pieces.clear();
    std::int64_t width = 0;
    std::int32_t extra_ascent = 0;
    std::int32_t descent = 0;
    const auto add_emoji = [&](const EmojiBitmap* picture) {
        pieces.push_back({static_cast<std::int32_t>(picture->width), nullptr, picture});
        width += picture->width;
        // An emoji sits on the baseline, so only the part taller than size raises the block: a
        // 24-pixel picture at size 16 adds 8.
        extra_ascent = std::max(extra_ascent, static_cast<std::int32_t>(picture->height) - s);
    };
    const std::size_t count = scratch_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Advances are never negative: a block already too wide is refused
        // without looking at the rest of a long word.
        if (width > kMaxTextBlockSide) return nullptr;
        const char32_t c = scratch_[i];
        // Selectors are not drawn; they act only through the look-ahead below.
        if (is_zero_width(c)) continue;
        // U+FE0F after a character asks for its emoji picture, U+FE0E for
        // its text glyph.
        const char32_t selector = i + 1 < count ? scratch_[i + 1] : 0;
        if (selector == 0xFE0F) {
            if (const EmojiBitmap* picture = emoji(c, emoji_size)) {
                add_emoji(picture);
                continue;
            }
        }
        if (!used) {
            if (const EmojiBitmap* picture = emoji(c, emoji_size)) {
                add_emoji(picture);
                continue;
            }
            pieces.push_back({saturate_i32(size * 0.5f), nullptr, nullptr});
            width += pieces.back().advance;
            continue;
        }
        // Above U+1F00 an emoji picture is preferred unless U+FE0E follows. Below that, the font's
        // glyph is used and an emoji only stands in for a glyph with no coverage.
        if (c > 0x1F00 && selector != 0xFE0E) {
            if (const EmojiBitmap* picture = emoji(c, emoji_size)) {
                add_emoji(picture);
                continue;
            }
        }
        const GlyphBitmap& glyph = used->glyph(c, size);
        if (glyph.coverage.empty() && !exempt_from_emoji(c)) {
            if (const EmojiBitmap* picture = emoji(c, emoji_size)) {
                add_emoji(picture);
                continue;
            }
        }
        // Pieces point at the font's glyph and the emoji picture instead of copying them, and
        // compose_text_block reads through these pointers.
        pieces.push_back({saturate_i32(glyph.advance_width), &glyph, nullptr});
        width += pieces.back().advance;
        // Empty glyphs such as a space add width but leave the vertical extent unchanged.
        if (glyph.coverage.empty()) continue;
        extra_ascent =
            std::max(extra_ascent, glyph.ymin + static_cast<std::int32_t>(glyph.height) - s);
        descent = std::max(descent, -glyph.ymin);
    }
    // Text made only of zero-width marks, or whose advances are all zero, yields no block.
    if (width <= 0) return nullptr;
    const std::int64_t baseline = std::int64_t{s} + extra_ascent;
    const std::int64_t height = baseline + descent;
    // A block that could not be a texture is refused rather than allocated.
    if (width > kMaxTextBlockSide || height <= 0 || height > kMaxTextBlockSide) return nullptr;
    block_.width = static_cast<std::uint32_t>(width);
    block_.height = static_cast<std::uint32_t>(height);
    block_.baseline = static_cast<std::int32_t>(baseline);
    return &block_;
}

// Starts fully transparent, or filled with bg, and then paints each piece. Glyphs are tinted with
// fg by their coverage, and emoji are blended by their own alpha.
TextPixels compose_text_block(const TextBlock& block, Rgba fg, std::optional<Rgba> bg) {
    const std::int64_t width = block.width;
    const std::int64_t height = block.height;
    const std::int64_t baseline = block.baseline;
    TextPixels out;
    out.width = block.width;
    out.height = block.height;
    out.pixels.assign(std::size_t{out.width} * out.height * 4, 0);
    if (bg)
        for (std::size_t i = 0; i < out.pixels.size(); i += 4)
            std::copy(bg->begin(), bg->end(), out.pixels.begin() + static_cast<std::ptrdiff_t>(i));

    // Blends one source colour over the block by `v`; the result is opaque.
    const auto blend = [&](std::int64_t x, std::int64_t y, const std::uint8_t* source,
                           std::uint8_t v) {
        // Pixels falling outside the block, such as from a negative xmin, are skipped.
        if (x < 0 || x >= width || y < 0 || y >= height) return;
        std::uint8_t* pixel = &out.pixels[static_cast<std::size_t>((y * width + x) * 4)];
        // Integer linear blend: coverage 128 of a channel at 255 over 0 gives (255 * 128 + 0) /
        // 255 = 128.
        for (int k = 0; k < 3; ++k)
            pixel[k] =
                v == 255 ? source[k]
                         : static_cast<std::uint8_t>((source[k] * v + pixel[k] * (255 - v)) / 255);
        // Every painted pixel becomes fully opaque, so without bg the edges are blended toward
        // black rather than left translucent.
        pixel[3] = 255;
    };
    std::int64_t pen = 0;
    for (const TextBlock::Piece& piece : block.pieces) {
        if (const GlyphBitmap* glyph = piece.glyph) {
            const std::int64_t top =
                baseline - (glyph->ymin + static_cast<std::int64_t>(glyph->height));
            for (std::uint32_t r = 0; r < glyph->height; ++r)
                for (std::uint32_t col = 0; col < glyph->width; ++col)
                    if (const std::uint8_t v = glyph->coverage[std::size_t{r} * glyph->width + col])
                        blend(pen + glyph->xmin + col, top + r, fg.data(), v);
        } else if (const EmojiBitmap* picture = piece.emoji) {
            // Emoji rest on the baseline, which matches the ascent worked out in
            // layout_text_block.
            const std::int64_t top = baseline - picture->height;
            for (std::uint32_t r = 0; r < picture->height; ++r)
                for (std::uint32_t col = 0; col < picture->width; ++col) {
                    const std::uint8_t* source =
                        &picture->pixels[(std::size_t{r} * picture->width + col) * 4];
                    if (source[3] != 0) blend(pen + col, top + r, source, source[3]);
                }
        }
        // Pieces with neither bitmap, the blanks from a missing font, still move the pen.
        pen += piece.advance;
    }
    return out;
}

// Draws text with one given font in a single colour, using coverage as alpha. For a total width of
// zero or above 16384 it returns the default-constructed TextPixels.
TextPixels render_text_rgba(std::string_view text, Font& font, std::array<std::uint8_t, 3> rgb,
                            float size) {
    std::vector<char32_t> chars;
    decode_utf8(text, chars);
    std::uint64_t width = 0;
    drop_zero_width(chars);
    for (const char32_t c : chars) width += saturate_u32(font.glyph(c, size).advance_width);
    TextPixels out;
    if (width == 0 || width > 16384) return out;
    // Height is 1.5 times size and the baseline 1.2 times size, so size 20 gives a 30-pixel-high
    // buffer with its baseline at 24; glyph rows outside it are clipped.
    const std::uint32_t height = std::min<std::uint32_t>(saturate_u32(1.5f * size), 16384);
    const std::int32_t baseline = saturate_i32(1.2f * size);
    out.width = static_cast<std::uint32_t>(width);
    out.height = height;
    out.pixels.assign(std::size_t{out.width} * height * 4, 0);
    std::int64_t pen = 0;
    for (const char32_t c : chars) {
        const GlyphBitmap& glyph = font.glyph(c, size);
        for (std::uint32_t r = 0; r < glyph.height; ++r) {
            const std::int64_t y = std::int64_t{baseline} - glyph.ymin - glyph.height + r;
            if (y < 0 || y >= height) continue;
            for (std::uint32_t col = 0; col < glyph.width; ++col) {
                const std::uint8_t v = glyph.coverage[std::size_t{r} * glyph.width + col];
                const std::int64_t x = pen + glyph.xmin + col;
                if (v == 0 || x < 0 || x >= static_cast<std::int64_t>(width)) continue;
                std::uint8_t* pixel = &out.pixels[static_cast<std::size_t>((y * width + x) * 4)];
                // Pixels are written rather than blended, so where glyphs overlap the later
                // glyph's coverage replaces the earlier one's.
                pixel[0] = rgb[0], pixel[1] = rgb[1], pixel[2] = rgb[2], pixel[3] = v;
            }
        }
        pen += saturate_u32(glyph.advance_width);
    }
    return out;
}

}  // namespace vozorode::text_renderer
