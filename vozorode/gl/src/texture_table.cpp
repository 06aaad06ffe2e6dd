/*
 * Keeps plain and tiled textures in two maps keyed by TexNum. Textures wider or taller than
 * kMaxTileSize are split into a grid of tiles, and a tiled entry lists the plain texture of each
 * tile. Alpha and blend changes on a tiled entry are passed down to its tiles. Destruction is
 * deferred: destroy only queues numbers, and flush_pending_destroy removes them, expanding tiled
 * entries into their tiles, then returns the removed plain entries.
 */
#include "vozorode/gl/texture_table.hpp"

#include <algorithm>

namespace vozorode::gl {

bool needs_tiling(std::uint32_t width, std::uint32_t height) {
    return width > kMaxTileSize || height > kMaxTileSize;
}

// Ceiling division gives the grid, laid out row by row, and edge tiles keep the remainder.
// Example: width 2 * kMaxTileSize + 1 gives three columns, the last one texel wide. A zero width
// or height gives no tiles.
std::vector<TextureTile> tile_layout(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t columns = (width + kMaxTileSize - 1) / kMaxTileSize;
    const std::uint32_t rows = (height + kMaxTileSize - 1) / kMaxTileSize;
    std::vector<TextureTile> tiles;
    tiles.reserve(static_cast<std::size_t>(columns) * rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            TextureTile tile;
            tile.x = c * kMaxTileSize;
            tile.y = r * kMaxTileSize;
            tile.width = std::min(kMaxTileSize, width - tile.x);
            tile.height = std::min(kMaxTileSize, height - tile.y);
            tiles.push_back(tile);
        }
    }
    return tiles;
}

TextureEntry* TextureTable::find(TexNum number) {
    auto it = textures_.find(number);
    return it == textures_.end() ? nullptr : &it->second;
}

const TextureEntry* TextureTable::find(TexNum number) const {
    auto it = textures_.find(number);
    return it == textures_.end() ? nullptr : &it->second;
}

TiledTexture* TextureTable::find_tiled(TexNum number) {
    auto it = tiled_textures_.find(number);
    return it == tiled_textures_.end() ? nullptr : &it->second;
}

const TiledTexture* TextureTable::find_tiled(TexNum number) const {
    auto it = tiled_textures_.find(number);
    return it == tiled_textures_.end() ? nullptr : &it->second;
}

// The tiled map is checked first, so a number present in both reports the tiled size.
std::optional<std::pair<std::uint32_t, std::uint32_t>> TextureTable::size(TexNum number) const {
    if (const TiledTexture* tiled = find_tiled(number))
        return std::pair{tiled->width, tiled->height};
    if (const TextureEntry* entry = find(number)) return std::pair{entry->width, entry->height};
    return std::nullopt;
}

// Returns true only when the stored alpha changed. For a tiled entry the result ignores the tiles,
// which are updated by recursion into their plain entries.
bool TextureTable::set_alpha(TexNum number, std::uint8_t alpha) {
    if (TiledTexture* tiled = find_tiled(number)) {
        if (tiled->alpha == alpha) return false;
        tiled->alpha = alpha;
        for (const TextureTile& tile : tiled->tiles) set_alpha(tile.texture, alpha);
        return true;
    }
    if (TextureEntry* entry = find(number)) {
        if (entry->alpha == alpha) return false;
        entry->alpha = alpha;
        return true;
    }
    return false;
}

void TextureTable::set_blend(TexNum number, bool blend) {
    if (TiledTexture* tiled = find_tiled(number)) {
        tiled->blend = blend;
        for (const TextureTile& tile : tiled->tiles) set_blend(tile.texture, blend);
        return;
    }
    if (TextureEntry* entry = find(number)) entry->blend = blend;
}

// Numbers in neither map go to the plain queue and are skipped at flush.
void TextureTable::destroy(TexNum number) {
    if (find_tiled(number) != nullptr) {
        pending_tiled_destroys_.push_back(number);
    } else {
        pending_texture_destroys_.push_back(number);
    }
}

// Tiled entries are flushed first, so their tiles join the plain queue in this same call.
// Duplicate or unknown numbers find nothing and are skipped. std::exchange leaves both queues
// empty.
std::vector<TextureEntry> TextureTable::flush_pending_destroy() {
    for (TexNum number : std::exchange(pending_tiled_destroys_, {})) {
        auto it = tiled_textures_.find(number);
        if (it == tiled_textures_.end()) continue;
        for (const TextureTile& tile : it->second.tiles) {
            pending_texture_destroys_.push_back(tile.texture);
        }
        tiled_textures_.erase(it);
    }
    std::vector<TextureEntry> removed;
    for (TexNum number : std::exchange(pending_texture_destroys_, {})) {
        auto it = textures_.find(number);
        if (it == textures_.end()) continue;
        // A copy of the entry is returned so the caller still has it after the entry leaves the
        // table.
        removed.push_back(it->second);
        textures_.erase(it);
    }
    return removed;
}

}  // namespace vozorode::gl
