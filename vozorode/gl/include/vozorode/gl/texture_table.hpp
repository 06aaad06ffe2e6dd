#pragma once
// The renderer's texture table: handle numbering, plain textures, images
// kept as grids of tiles, per-texture opacity and blending, and deferred
// destruction. Plain data; the GL names of each entry are opaque numbers
// that the device layer fills in and releases.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vozorode/gl/types.hpp"

namespace vozorode::gl {

// Images wider or taller than this are kept as a grid of tiles.
inline constexpr std::uint32_t kMaxTileSize = 512;

struct TextureEntry {
    std::uint32_t gl_texture = 0;
    std::uint32_t gl_framebuffer = 0;  // made on first use as a draw or read target
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_render_target = false;
    // Known to be fully transparent (a render target nothing has drawn into
    // since it was made or cleared so): drawn with blending it changes
    // nothing, which spares a whole-screen pass for every unused layer.
    bool blank = false;
    bool blend = true;
    std::uint8_t alpha = 255;
};

struct TextureTile {
    TexNum texture = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct TiledTexture {
    std::vector<TextureTile> tiles;  // row by row from the top, left to right
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    bool blend = true;
    std::uint8_t alpha = 255;
};

bool needs_tiling(std::uint32_t width, std::uint32_t height);

// The tiles' rectangles of a width x height image, row by row; texture
// numbers are left 0.
std::vector<TextureTile> tile_layout(std::uint32_t width, std::uint32_t height);

class TextureTable {
  public:
    // The next handle number; numbers start at 1 and are never reused.
    TexNum take_number() { return next_texture_id_++; }
    TexNum next_number() const { return next_texture_id_; }

    void insert(TexNum number, TextureEntry entry) { textures_[number] = entry; }
    void insert_tiled(TexNum number, TiledTexture tiled) {
        tiled_textures_[number] = std::move(tiled);
    }

    TextureEntry* find(TexNum number);
    const TextureEntry* find(TexNum number) const;
    TiledTexture* find_tiled(TexNum number);
    const TiledTexture* find_tiled(TexNum number) const;

    std::optional<std::pair<std::uint32_t, std::uint32_t>> size(TexNum number) const;
    // Returns true when a stored alpha changed.
    bool set_alpha(TexNum number, std::uint8_t alpha);
    void set_blend(TexNum number, bool blend);

    // Queues the texture for release at the next flush; it keeps working
    // until then.
    void destroy(TexNum number);
    // Removes every queued texture (a tiled one with its tiles) and returns
    // the removed plain entries, whose GL objects the caller releases.
    std::vector<TextureEntry> flush_pending_destroy();

    const std::unordered_map<TexNum, TextureEntry>& textures() const { return textures_; }
    std::unordered_map<TexNum, TextureEntry>& textures() { return textures_; }

  private:
    std::unordered_map<TexNum, TextureEntry> textures_;
    std::unordered_map<TexNum, TiledTexture> tiled_textures_;
    std::vector<TexNum> pending_texture_destroys_;
    std::vector<TexNum> pending_tiled_destroys_;
    TexNum next_texture_id_ = 1;
};

}  // namespace vozorode::gl
