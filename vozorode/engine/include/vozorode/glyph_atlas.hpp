#pragma once
// The glyphs text is drawn from: every glyph (and colour picture) a text
// has used, rasterised once for its font and size and kept in a few large
// textures, so drawing text makes no texture of its own; the colours are
// applied as it is drawn (DrawingContext::draw_glyph).
//
// A glyph is a white texel with its coverage as alpha, a colour picture its
// own RGBA. Pages are packed in shelves and sent to the renderer before
// anything is drawn from them (upload). Once all pages are full the atlas
// starts afresh: the caller draws what it holds first (full()).

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vozorode/renderer.hpp"
#include "vozorode/text_renderer.hpp"

namespace vozorode {

class GlyphAtlas {
  public:
    static constexpr std::uint32_t kPageSide = 512;
    static constexpr std::size_t kMaxPages = 16;

    struct Place {
        TextureHandle page{};
        Rect source{};
    };

    // Where the glyph or picture lies, put there the first time. None when
    // it is larger than a page, or every page is full (full() then says so).
    std::optional<Place> place(const text_renderer::GlyphBitmap& glyph, Renderer& renderer);
    std::optional<Place> place(const text_renderer::EmojiBitmap& picture, Renderer& renderer);
    bool full() const { return full_; }
    // Sends the pages that changed to the renderer.
    void upload(Renderer& renderer);
    // Forgets every glyph and releases the pages (a font was replaced, or
    // the pages are full).
    void clear(Renderer& renderer);

    std::size_t pages() const { return pages_.size(); }

  private:
    struct Page {
        TextureHandle texture{};
        std::vector<std::uint8_t> pixels{};
        // Shelves: the row where the current one begins, its height, and the
        // column where the next picture goes.
        std::uint32_t shelf_y = 0;
        std::uint32_t shelf_h = 0;
        std::uint32_t next_x = 0;
        bool dirty = false;
    };

    // Room for a w x h picture (with a column and row of space after it);
    // its page and top-left corner.
    std::optional<std::pair<std::size_t, std::pair<std::uint32_t, std::uint32_t>>> allocate(
        std::uint32_t w, std::uint32_t h, Renderer& renderer);

    std::unordered_map<const void*, Place> places_{};
    std::vector<Page> pages_{};
    bool full_ = false;
};

}  // namespace vozorode
