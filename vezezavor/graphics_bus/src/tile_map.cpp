/*
 * Parses a JSON tile map into MapData and answers lookups on the result. parse_tile_map accepts
 * alternative key spellings and rejects negative or oversized maps before it allocates anything.
 * It then splits the "layers" array into tile layers and metadata layers, stores either every tile
 * layer or only the requested one, and finally lays a width-by-height text grid that the metadata
 * layers overwrite in file order. engine_tiles and engine_animations flatten the parsed data for
 * the protocol from the first stored layer. map_tile_at, map_meta_at, map_region and map_cell_at
 * check bounds themselves, so callers may pass any coordinates.
 */
#include "vezezavor/graphics_bus/tile_map.hpp"

#include "vezezavor/graphics_bus/messages.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace vezezavor {
namespace {

namespace text = graphics_bus_text;
using nlohmann::json;

// Used for tileWidth and tileHeight when the key is absent or is not a non-negative integer.
constexpr std::uint32_t kDefaultTileSize = 16;
// Frame time given to an animation whose "frameTime" is missing or unreadable.
constexpr std::uint32_t kDefaultFrameTime = 200;
// Compared exactly and case-sensitively against a layer's "layerType" or "type" string.
constexpr std::string_view kMetadataType = "metadata";

// The value of the first key that is present, whatever its kind.
const json* first_present(const json& object, std::initializer_list<const char*> keys) {
    // A non-object root, such as an array or a number, has no keys, so every lookup through here
    // reads as absent.
    if (!object.is_object()) return nullptr;
    for (const char* key : keys) {
        auto found = object.find(key);
        // The order of the keys sets their priority: if both "mapWidth" and "width" exist,
        // "mapWidth" wins even when its value is unusable.
        if (found != object.end()) return &*found;
    }
    return nullptr;
}

// A non-negative integer taken modulo 2^32; anything else is absent.
std::optional<std::uint32_t> read_size(const json* value) {
    if (value == nullptr) return std::nullopt;
    // Unsigned is tested first because an unsigned JSON number also counts as an integer, and
    // values above the int64 range must be read as uint64; for example, 4294967297 becomes 1.
    if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    if (value->is_number_integer()) {
        const auto v = value->get<std::int64_t>();
        // Negative numbers, floats (even 16.0), strings and null all fall through to nullopt, so
        // the caller's default applies.
        if (v >= 0) return static_cast<std::uint32_t>(v);
    }
    return std::nullopt;
}

// A map width or height written as a negative number is a broken map, not
// an absent key (which would load as an empty map without a word); the key
// as the file spells it, for the error.
std::optional<std::string_view> negative_size(const json& root) {
    // Only the first spelling present is checked, the same priority that first_present uses, so
    // the error names the key whose value the map would have read.
    for (const auto& keys : {std::initializer_list<const char*>{"mapWidth", "width"},
                             std::initializer_list<const char*>{"mapHeight", "height"}}) {
        for (const char* key : keys) {
            auto found = root.find(key);
            if (found == root.end()) continue;
            // is_number also covers floats, so -0.5 is refused; unsigned values cannot be
            // negative, and -0.0 does not compare below zero.
            if (found->is_number() && !found->is_number_unsigned() && found->get<double>() < 0)
                return key;
            // A present, non-negative value ends the search, so a later spelling is never
            // examined.
            break;
        }
    }
    return std::nullopt;
}

// Any JSON integer, wrapped to signed 32-bit; anything else 0.
std::optional<std::int32_t> read_tile_id(const json& value) {
    // Out-of-range values wrap; for example, 4294967295 becomes -1.
    if (value.is_number_unsigned()) return static_cast<std::int32_t>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<std::int32_t>(value.get<std::int64_t>());
    // Floats, strings and null give nullopt. tile_or_zero maps this to 0, and read_animations
    // drops the frame.
    return std::nullopt;
}

// "data" is read as rows when its first element is an array, else flat.
bool holds_rows(const json& array) {
    // Only the first element is inspected, so a mixed array is read as rows, and its non-array
    // elements become empty rows in read_rows.
    return !array.empty() && array.front().is_array();
}

// Rows keep their own lengths from the file and are not clamped to the map size, so a layer read
// here can be ragged or larger than the map.
template <typename Cell, typename Convert>
std::vector<std::vector<Cell>> read_rows(const json& array, Convert convert) {
    std::vector<std::vector<Cell>> rows;
    rows.reserve(array.size());
    for (const auto& element : array) {
        auto& row = rows.emplace_back();
        // A non-array element still produces an empty row, which keeps row indexes aligned with
        // the file's order.
        if (!element.is_array()) continue;
        row.reserve(element.size());
        for (const auto& cell : element) row.push_back(convert(cell));
    }
    return rows;
}

// Cuts a flat row-major array into rows; with width 3, index 4 lands at y 1, x 1.
template <typename Cell, typename Convert>
std::vector<std::vector<Cell>> read_flat(const json& array, std::uint32_t width,
                                         std::uint32_t height, Convert convert) {
    // Every cell starts value-initialized, so for int32 tiles any cell the data does not reach
    // stays 0.
    std::vector<std::vector<Cell>> rows(height, std::vector<Cell>(width));
    const std::uint64_t available = array.size();
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            // The 64-bit arithmetic keeps y * width from wrapping even at the largest 32-bit
            // sizes.
            const std::uint64_t index = y * width + x;
            // Short data stops the fill early and leaves the remaining cells at their defaults.
            if (index >= available) return rows;
            rows[y][x] = convert(array[index]);
        }
    }
    return rows;
}

std::int32_t tile_or_zero(const json& value) {
    return read_tile_id(value).value_or(0);
}

// "tiles" takes precedence over "data" and is always read in row form; only "data" may also be
// flat.
TileLayer read_tile_layer(const json& layer, std::uint32_t width, std::uint32_t height) {
    if (layer.is_object()) {
        auto tiles = layer.find("tiles");
        if (tiles != layer.end() && tiles->is_array())
            return read_rows<std::int32_t>(*tiles, tile_or_zero);
        auto data = layer.find("data");
        if (data != layer.end() && data->is_array()) {
            if (holds_rows(*data)) return read_rows<std::int32_t>(*data, tile_or_zero);
            return read_flat<std::int32_t>(*data, width, height, tile_or_zero);
        }
    }
    // A layer that is not an object, or that has no usable array, becomes an all-zero layer of the
    // map's size.
    return TileLayer(height, TileRow(width, 0));
}

bool is_metadata_layer(const json& layer) {
    if (!layer.is_object()) return false;
    // The mere presence of "metaData" marks the layer, whatever its value holds.
    if (layer.contains("metaData")) return true;
    const json* type = first_present(layer, {"layerType", "type"});
    return type != nullptr && type->is_string() &&
           type->get_ref<const std::string&>() == kMetadataType;
}

void write_meta(MapData& map, std::uint64_t x, std::uint64_t y, const json& value) {
    // Positions outside the map and non-string values are ignored, so a badly shaped layer cannot
    // write past the grid.
    if (x >= map.width || y >= map.height || !value.is_string()) return;
    const auto& text = value.get_ref<const std::string&>();
    // Empty strings are skipped, so a later layer cannot erase text set by an earlier one.
    if (!text.empty()) map.metadata[y][x] = text;
}

void write_meta_rows(MapData& map, const json& rows) {
    // Clamps to both the file's row count and the map's height, so the loop runs over the smaller
    // of the two.
    const std::size_t height = std::min<std::size_t>(rows.size(), map.height);
    for (std::size_t y = 0; y < height; ++y) {
        const json& row = rows[y];
        if (!row.is_array()) continue;
        const std::size_t width = std::min<std::size_t>(row.size(), map.width);
        for (std::size_t x = 0; x < width; ++x) write_meta(map, x, y, row[x]);
    }
}

// Writes the layer's non-empty texts over the map's metadata. The work is
// bounded by the layer's own size in the file, never by the map's, so many
// small layers cannot stall the interpreter.
void apply_metadata_layer(MapData& map, const json& layer) {
    // "metaData" wins over "metadata". Only a row-form array is accepted there, and when it is an
    // array, "data" is not consulted.
    const json* texts = first_present(layer, {"metaData", "metadata"});
    if (texts != nullptr && texts->is_array()) return write_meta_rows(map, *texts);
    auto data = layer.find("data");
    if (data == layer.end() || !data->is_array()) return;
    if (holds_rows(*data)) return write_meta_rows(map, *data);
    // Guards the modulo and division below against a zero width.
    if (map.width == 0) return;
    const std::uint64_t cells =
        std::min<std::uint64_t>(data->size(), std::uint64_t{map.width} * map.height);
    for (std::uint64_t index = 0; index < cells; ++index) {
        write_meta(map, index % map.width, index / map.width, (*data)[index]);
    }
}

std::vector<TileAnimation> read_animations(const json& root) {
    std::vector<TileAnimation> animations;
    auto list = root.find("tilesetAnimations");
    if (list == root.end() || !list->is_array()) return animations;
    for (const auto& element : *list) {
        // Entries that are not objects are skipped without an error.
        if (!element.is_object()) continue;
        TileAnimation animation;
        if (auto base = element.find("baseTile"); base != element.end()) {
            // A baseTile that is present but is not an integer becomes 0.
            animation.base_tile = tile_or_zero(*base);
        }
        if (auto frames = element.find("frames"); frames != element.end() && frames->is_array()) {
            for (const auto& frame : *frames) {
                // Unreadable frames are dropped rather than stored as 0, so the frame list
                // contains only real IDs.
                if (auto id = read_tile_id(frame)) animation.frames.push_back(*id);
            }
        }
        animation.frame_time =
            read_size(first_present(element, {"frameTime"})).value_or(kDefaultFrameTime);
        if (auto name = element.find("name"); name != element.end() && name->is_string()) {
            animation.name = name->get<std::string>();
        }
        // An animation left with no readable frames is discarded entirely.
        if (!animation.frames.empty()) animations.push_back(std::move(animation));
    }
    return animations;
}

std::optional<std::string> read_tileset(const json& root) {
    // A string "tileset" wins; otherwise only the first entry of "tilesets" is consulted, and only
    // through its "image" string.
    if (auto tileset = root.find("tileset"); tileset != root.end() && tileset->is_string()) {
        return tileset->get<std::string>();
    }
    auto tilesets = root.find("tilesets");
    if (tilesets != root.end() && tilesets->is_array() && !tilesets->empty()) {
        const json& first = tilesets->front();
        if (first.is_object()) {
            auto image = first.find("image");
            if (image != first.end() && image->is_string()) return image->get<std::string>();
        }
    }
    return std::nullopt;
}

// The bytes the parsed copy allocates: the metadata grid and each stored
// tile layer hold one vector per row (with the allocator's own header) and
// one text or tile per cell.
std::uint64_t parsed_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t tile_layers) {
    // The extra 16 bytes per row stand for the allocator's header, as noted above.
    constexpr std::uint64_t kRowBytes = sizeof(TileRow) + 16;
    // Example: width 10 and height 2 give 20 cells, so the metadata costs 2 row overheads plus 20
    // strings, and each layer costs 2 row overheads plus 20 int32 values.
    const std::uint64_t cells = width * height;
    const std::uint64_t metadata = height * kRowBytes + cells * sizeof(std::string);
    const std::uint64_t layer = height * kRowBytes + cells * sizeof(std::int32_t);
    return metadata + tile_layers * layer;
}

}  // namespace

// Returns either the parsed map or an error text that names the path.
common::Result<MapData> parse_tile_map(std::string_view path, std::string_view source,
                                       std::optional<std::uint32_t> map_layer_index) {
    json root;
    try {
        root = json::parse(source);
    } catch (const json::exception& error) {
        return common::unexpected(fmt::format(text::kMapParseFailed, path, error.what()));
    }

    // Negative sizes are checked before any size is read, since read_size would treat them as
    // absent and silently load an empty map.
    if (root.is_object()) {
        if (const auto key = negative_size(root)) {
            // The key was found by negative_size, so this lookup refers to an existing member.
            const json& value = root[std::string(*key)];
            return common::unexpected(
                fmt::format(text::kMapNegativeSize, path, *key, value.dump()));
        }
    }

    MapData map;
    // An absent or unreadable width or height becomes 0, which gives an empty map instead of an
    // error.
    map.width = read_size(first_present(root, {"mapWidth", "width"})).value_or(0);
    map.height = read_size(first_present(root, {"mapHeight", "height"})).value_or(0);
    map.tile_width =
        read_size(first_present(root, {"tileWidth", "tilewidth"})).value_or(kDefaultTileSize);
    map.tile_height =
        read_size(first_present(root, {"tileHeight", "tileheight"})).value_or(kDefaultTileSize);

    // A side of 0 still costs one row or column of bookkeeping per cell of
    // the other side, so each side counts at least 1.
    const std::uint64_t cells =
        std::max<std::uint64_t>(map.width, 1) * std::max<std::uint64_t>(map.height, 1);
    // Example: width 0 and height 1000 count as 1 * 1000 cells.
    if (cells > kMaxMapCells) {
        return common::unexpected(
            fmt::format(text::kMapTooLarge, path, map.width, map.height, kMaxMapCells));
    }

    // A non-object root reaches this point with every size defaulted and returns a map with no
    // tiles and no metadata grid.
    if (!root.is_object()) return map;
    map.tileset = read_tileset(root);
    map.animations = read_animations(root);

    auto layers = root.find("layers");
    // Without a "layers" array the metadata grid is never assigned, so map_meta_at finds no row
    // and returns nullopt everywhere.
    if (layers == root.end() || !layers->is_array()) return map;

    // Pointers into root; they are used only while root is alive, before this function returns.
    std::vector<const json*> tile_layers;
    std::vector<const json*> metadata_layers;
    for (const auto& layer : *layers) {
        (is_metadata_layer(layer) ? metadata_layers : tile_layers).push_back(&layer);
    }
    // With a layer index, only one layer is stored, so the limits below count 1 instead of every
    // tile layer.
    const std::uint64_t stored_layers = map_layer_index ? 1 : tile_layers.size();
    // Uses the same count of cells in which each side is at least 1, so a zero side cannot slip
    // many layers past the check.
    if (stored_layers * cells > kMaxStoredTileCells) {
        return common::unexpected(
            fmt::format(text::kMapTooManyLayers, path, stored_layers, map.width, map.height));
    }
    // The limit appears in the error in MiB, computed by the shift by 20.
    if (parsed_bytes(map.width, map.height, stored_layers) > kMaxMapBytes) {
        return common::unexpected(fmt::format(text::kMapTooMuchMemory, path, stored_layers,
                                              map.width, map.height, kMaxMapBytes >> 20));
    }
    if (map_layer_index) {
        // The index counts tile layers only; for layers [tile, metadata, tile], index 1 selects
        // the third element.
        if (*map_layer_index >= tile_layers.size()) {
            return common::unexpected(
                fmt::format(text::kMapLayerNotFound, *map_layer_index, tile_layers.size()));
        }
        map.tiles.push_back(read_tile_layer(*tile_layers[*map_layer_index], map.width, map.height));
    } else {
        for (const json* layer : tile_layers)
            map.tiles.push_back(read_tile_layer(*layer, map.width, map.height));
    }

    // Built after the tiles and at exactly the map's size, which is the shape write_meta's bounds
    // assume.
    map.metadata.assign(map.height, std::vector<std::string>(map.width));
    // Applied in file order, so where two layers set the same cell, the later layer's non-empty
    // text wins.
    for (const json* layer : metadata_layers) apply_metadata_layer(map, *layer);
    return map;
}

std::vector<std::int32_t> engine_tiles(const MapData& map) {
    // Row-major and width * height long; every cell starts at 0.
    std::vector<std::int32_t> tiles(static_cast<std::size_t>(map.width) * map.height, 0);
    // With no stored layer, the result is all zeros.
    if (map.tiles.empty()) return tiles;
    const TileLayer& layer = map.tiles.front();
    // Rows are clamped to the map: a long row is truncated, a short one is padded with 0, and with
    // width 3, row 1 starts at index 3.
    const std::size_t rows = std::min<std::size_t>(layer.size(), map.height);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t columns = std::min<std::size_t>(layer[y].size(), map.width);
        std::copy_n(layer[y].begin(), columns,
                    tiles.begin() + static_cast<std::ptrdiff_t>(y * map.width));
    }
    return tiles;
}

std::vector<vozorode_protocol::TilemapAnimation> engine_animations(const MapData& map) {
    std::vector<vozorode_protocol::TilemapAnimation> out;
    out.reserve(map.animations.size());
    for (const auto& animation : map.animations) {
        vozorode_protocol::TilemapAnimation entry;
        // A negative tile wraps; -1 becomes 4294967295.
        entry.base_tile = static_cast<std::uint32_t>(animation.base_tile);
        entry.frames.assign(animation.frames.begin(), animation.frames.end());
        entry.frame_time_ms = animation.frame_time;
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<std::int32_t> map_tile_at(const MapData& map, std::int32_t x, std::int32_t y,
                                        std::uint64_t layer_index) {
    // Bounds are checked against the stored layer's own shape, which in row form may differ from
    // the map's width and height.
    if (x < 0 || y < 0 || layer_index >= map.tiles.size()) return std::nullopt;
    const TileLayer& layer = map.tiles[layer_index];
    if (static_cast<std::size_t>(y) >= layer.size()) return std::nullopt;
    const TileRow& row = layer[static_cast<std::size_t>(y)];
    if (static_cast<std::size_t>(x) >= row.size()) return std::nullopt;
    return row[static_cast<std::size_t>(x)];
}

std::optional<std::string> map_meta_at(const MapData& map, std::int32_t x, std::int32_t y) {
    // The bounds come from the metadata grid, which is empty when the map has no "layers" array.
    if (x < 0 || y < 0 || static_cast<std::size_t>(y) >= map.metadata.size()) return std::nullopt;
    const auto& row = map.metadata[static_cast<std::size_t>(y)];
    if (static_cast<std::size_t>(x) >= row.size()) return std::nullopt;
    return row[static_cast<std::size_t>(x)];
}

std::vector<MapCell> map_region(const MapData& map, std::int32_t x1, std::int32_t y1,
                                std::int32_t x2, std::int32_t y2) {
    std::vector<MapCell> cells;
    // Corners may be given in either order and are clamped to the map; for example, x1 5, x2 -3 on
    // a 4-wide map covers x 0 to 3.
    const std::int64_t first_x = std::max<std::int64_t>(std::min(x1, x2), 0);
    const std::int64_t last_x =
        std::min<std::int64_t>(std::max(x1, x2), std::int64_t{map.width} - 1);
    const std::int64_t first_y = std::max<std::int64_t>(std::min(y1, y2), 0);
    const std::int64_t last_y =
        std::min<std::int64_t>(std::max(y1, y2), std::int64_t{map.height} - 1);
    for (std::int64_t y = first_y; y <= last_y; ++y) {
        for (std::int64_t x = first_x; x <= last_x; ++x) {
            const auto cx = static_cast<std::int32_t>(x);
            const auto cy = static_cast<std::int32_t>(y);
            // Only layer 0 is read, and -1 marks a missing tile, so any negative tile ID is
            // treated as no tile.
            const std::int32_t tile = map_tile_at(map, cx, cy, 0).value_or(-1);
            std::string meta = map_meta_at(map, cx, cy).value_or(std::string());
            // A cell is listed only when it has a non-negative tile or some text.
            if (tile >= 0 || !meta.empty()) cells.push_back(MapCell{std::move(meta), cx, cy, tile});
        }
    }
    return cells;
}

std::optional<std::pair<std::int32_t, std::int32_t>> map_cell_at(const MapData& map, std::int32_t x,
                                                                 std::int32_t y) {
    // A zero tile size has no cell, which also rules out division by zero.
    if (map.tile_width == 0 || map.tile_height == 0) return std::nullopt;
    // Sizes above 2^31 - 1 read as negative divisors; dividing in 64 bits
    // keeps the one overflowing quotient (most negative by -1) defined, and
    // it wraps back like every other 32-bit result.
    const auto divide = [](std::int32_t position, std::uint32_t size) {
        const auto divisor = static_cast<std::int32_t>(size);
        // Division truncates toward zero; with size 16, x 35 gives 2, x -1 gives 0 and x -17 gives
        // -1.
        return static_cast<std::int32_t>(static_cast<std::int64_t>(position) / divisor);
    };
    return std::pair{divide(x, map.tile_width), divide(y, map.tile_height)};
}

}  // namespace vezezavor
