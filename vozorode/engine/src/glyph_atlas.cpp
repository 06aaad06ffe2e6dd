/*
 * Packs glyph coverage bitmaps and colour emoji pictures into square RGBA pages by shelf packing,
 * so many small pictures share a few textures. Each page keeps a CPU copy of its pixels beside its
 * texture. place writes a picture into a page's pixels, marks the page dirty and returns the
 * texture and rect. The texture shows new pictures only after upload sends the dirty pages. Places
 * are cached by the bitmap's address, and clear destroys every texture and forgets all places.
 */
#include "vozorode/glyph_atlas.hpp"

#include <algorithm>
#include <cstring>

namespace vozorode {

// Returns the page index and the top-left corner of a free cell, trying existing pages first in
// order and adding a page only when none has room. For example, a 10×12 glyph takes an 11×13 cell.
std::optional<std::pair<std::size_t, std::pair<std::uint32_t, std::uint32_t>>> GlyphAtlas::allocate(
    std::uint32_t w, std::uint32_t h, Renderer& renderer) {
    // A free column and row after each picture, so that no picture's edge
    // ever borders another's.
    const std::uint32_t cell_w = w + 1;
    const std::uint32_t cell_h = h + 1;
    // A picture too big for an empty page can never be placed. This returns empty without marking
    // the atlas full.
    if (cell_w > kPageSide || cell_h > kPageSide) return std::nullopt;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        Page& page = pages_[i];
        // The picture does not fit to the right on the current shelf, or the shelf grown to this
        // cell's height would pass the page's bottom.
        if (page.next_x + cell_w > kPageSide ||
            page.shelf_y + std::max(page.shelf_h, cell_h) > kPageSide) {
            // A new shelf below the current one.
            if (page.shelf_y + page.shelf_h + cell_h > kPageSide) continue;
            page.shelf_y += page.shelf_h;
            page.shelf_h = 0;
            page.next_x = 0;
        }
        const std::uint32_t x = page.next_x;
        page.next_x += cell_w;
        page.shelf_h = std::max(page.shelf_h, cell_h);
        return std::pair{i, std::pair{x, page.shelf_y}};
    }
    if (pages_.size() >= kMaxPages) {
        full_ = true;
        return std::nullopt;
    }
    // A new page starts fully transparent and gets its texture from those zeroed pixels. If the
    // texture cannot be created, no page is added and full_ stays unset. The picture takes the
    // page's first cell, at the origin.
    Page page;
    page.pixels.assign(std::size_t{kPageSide} * kPageSide * 4, 0);
    auto texture = renderer.create_texture_from_pixels(kPageSide, kPageSide, page.pixels);
    if (!texture) return std::nullopt;
    page.texture = *texture;
    page.next_x = cell_w;
    page.shelf_h = cell_h;
    pages_.push_back(std::move(page));
    return std::pair{pages_.size() - 1, std::pair{0u, 0u}};
}

std::optional<GlyphAtlas::Place> GlyphAtlas::place(const text_renderer::GlyphBitmap& glyph,
                                                   Renderer& renderer) {
    // A bitmap already placed returns its cached place without touching any page.
    if (auto found = places_.find(&glyph); found != places_.end()) return found->second;
    auto room = allocate(glyph.width, glyph.height, renderer);
    if (!room) return std::nullopt;
    Page& page = pages_[room->first];
    const auto [x, y] = room->second;
    for (std::uint32_t r = 0; r < glyph.height; ++r) {
        std::uint8_t* row = page.pixels.data() + (std::size_t{y + r} * kPageSide + x) * 4;
        for (std::uint32_t c = 0; c < glyph.width; ++c) {
            std::uint8_t* texel = row + std::size_t{c} * 4;
            // Glyphs are stored as white texels whose alpha is the coverage byte.
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = glyph.coverage[std::size_t{r} * glyph.width + c];
        }
    }
    page.dirty = true;
    const Place place{page.texture, Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                         glyph.width, glyph.height}};
    places_.emplace(&glyph, place);
    return place;
}

std::optional<GlyphAtlas::Place> GlyphAtlas::place(const text_renderer::EmojiBitmap& picture,
                                                   Renderer& renderer) {
    if (auto found = places_.find(&picture); found != places_.end()) return found->second;
    auto room = allocate(picture.width, picture.height, renderer);
    if (!room) return std::nullopt;
    Page& page = pages_[room->first];
    const auto [x, y] = room->second;
    // Emoji pictures are already RGBA, so each row is copied whole: width × 4 bytes into the page
    // at the cell's corner.
    for (std::uint32_t r = 0; r < picture.height; ++r)
        std::memcpy(page.pixels.data() + (std::size_t{y + r} * kPageSide + x) * 4,
                    picture.pixels.data() + std::size_t{r} * picture.width * 4,
                    std::size_t{picture.width} * 4);
    page.dirty = true;
    const Place place{page.texture, Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                         picture.width, picture.height}};
    places_.emplace(&picture, place);
    return place;
}

// Each dirty page is sent whole, with a row pitch of kPageSide × 4 bytes, and then counts as
// clean.
void GlyphAtlas::upload(Renderer& renderer) {
    for (Page& page : pages_) {
        if (!page.dirty) continue;
        page.dirty = false;
        (void)renderer.update_texture_pixels(page.texture, page.pixels, kPageSide * 4);
    }
}

// After clearing, every Place handed out earlier names a destroyed texture. Resetting full_ lets
// allocation start again on new pages.
void GlyphAtlas::clear(Renderer& renderer) {
    for (const Page& page : pages_) renderer.destroy_texture(page.texture);
    pages_.clear();
    places_.clear();
    full_ = false;
}

}  // namespace vozorode
