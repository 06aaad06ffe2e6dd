#pragma once
// Tile-map files (JSON) as CREATE MAP reads them, and the parsed copy the
// graphics bus keeps per layer to answer the map queries.
//
// Every key is optional and looked up on its own, so the editor spelling
// ("width", "tilewidth", "tilesets", "data") and the player's own
// ("mapWidth", "tileWidth", "tileset", "tiles", "tilesetAnimations") may be
// mixed; where both spellings of one key are present the first listed wins,
// whatever its value.

#include "common/expected.hpp"
#include "vozorode_protocol/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vezezavor {

// Maps larger than this many cells are refused: the zero-filled layers and
// the metadata grid are allocated in full.
inline constexpr std::uint64_t kMaxMapCells = std::uint64_t{1} << 22;
// Every stored tile layer holds the whole grid, so a small file with many
// layers is bounded as well.
inline constexpr std::uint64_t kMaxStoredTileCells = std::uint64_t{1} << 25;
// And the parsed copy as a whole is bounded by what it allocates: each row
// is a vector of its own, so a narrow map costs far more than its cells.
inline constexpr std::uint64_t kMaxMapBytes = std::uint64_t{256} << 20;

struct TileAnimation {
    std::vector<std::int32_t> frames;
    std::optional<std::string> name;
    std::int32_t base_tile = 0;
    std::uint32_t frame_time = 200;  // milliseconds
    bool operator==(const TileAnimation&) const = default;
};

using TileRow = std::vector<std::int32_t>;
using TileLayer = std::vector<TileRow>;

struct MapData {
    // Rows keep the length they have in the file; queries check each row.
    std::vector<TileLayer> tiles;
    // `height` rows of `width` texts; no rows when the file has no layers.
    std::vector<std::vector<std::string>> metadata;
    std::vector<TileAnimation> animations;
    std::optional<std::string> tileset;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t tile_width = 16;
    std::uint32_t tile_height = 16;
};

// One filled cell of a region query; `tile` is -1 where there is none.
struct MapCell {
    std::string meta;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t tile = -1;
    bool operator==(const MapCell&) const = default;
};

// Parses a map file's text. `path` only names the file in error texts.
// With `map_layer_index` only that tile layer is kept.
common::Result<MapData> parse_tile_map(std::string_view path, std::string_view text,
                                       std::optional<std::uint32_t> map_layer_index);

// The engine's tile list: exactly `height` rows of `width` cells taken from
// the first tile layer, ragged or missing cells 0, so the engine never reads
// past the list.
std::vector<std::int32_t> engine_tiles(const MapData& map);
std::vector<vozorode_protocol::TilemapAnimation> engine_animations(const MapData& map);

std::optional<std::int32_t> map_tile_at(const MapData& map, std::int32_t x, std::int32_t y,
                                        std::uint64_t layer_index);
std::optional<std::string> map_meta_at(const MapData& map, std::int32_t x, std::int32_t y);
// Corners in any order; clipped to the map.
std::vector<MapCell> map_region(const MapData& map, std::int32_t x1, std::int32_t y1,
                                std::int32_t x2, std::int32_t y2);
// The cell under a position, truncating toward zero; not clipped to the map.
std::optional<std::pair<std::int32_t, std::int32_t>> map_cell_at(const MapData& map, std::int32_t x,
                                                                 std::int32_t y);

}  // namespace vezezavor
