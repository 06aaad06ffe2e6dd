// CREATE MAP and the map queries of the graphics bus.

#include "vezezavor/graphics_bus/graphics_bus.hpp"

#include "vezezavor/graphics_bus/messages.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/io/load_caps.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

namespace vezezavor {
namespace {

namespace text = graphics_bus_text;
using namespace vozorode_protocol;

// The tileset named inside a map file, relative to the map file's folder.
// The result is still a path the game's I/O bus resolves and confines like
// every other file the game reads.
std::string tileset_path(const std::string& map_path, const std::string& tileset) {
    // An absolute tileset name is returned unchanged; otherwise it is joined to the map's folder,
    // so map "maps/town.tmx" with tileset "tiles.png" gives "maps/tiles.png", and a map path with
    // no folder leaves the name as it is.
    const std::filesystem::path named(tileset);
    if (named.is_absolute()) return tileset;
    return (std::filesystem::path(map_path).parent_path() / named).string();
}

}  // namespace

// Reads and parses the map, preloads its tileset, stores the map for the queries below, then sends
// CreateLayer followed by CreateTilemap. A read or parse failure returns before anything is stored
// or sent.
GraphicsBus::Status GraphicsBus::create_map(const std::string& path, bool use_map_layer,
                                            std::uint32_t map_layer_index, float speed,
                                            Layer layer_id, bool wrap_x, bool wrap_y) {
    fmt::print(stderr, text::kCreateMapCalled, path, layer_id, speed);

    auto source = io_->load_text(path, io::kMapCap);
    if (!source) return common::unexpected(fmt::format(text::kMapReadFailed, path, source.error()));
    // The layer index reaches the parser only when use_map_layer is set; otherwise it gets nullopt
    // and chooses for itself.
    auto parsed = parse_tile_map(path, *source,
                                 use_map_layer ? std::optional(map_layer_index) : std::nullopt);
    if (!parsed) return common::unexpected(std::move(parsed).error());
    MapData map = std::move(parsed).value();

    fmt::print(stderr, text::kMapLoaded, map.width, map.height, map.tiles.size(),
               map.animations.size());

    // A missing or empty tileset name skips the preload entirely.
    if (map.tileset && !map.tileset->empty()) {
        const auto resolved = tileset_path(path, *map.tileset);
        auto image = io_->load_binary_base64(resolved, io::kPictureCap);
        // A tileset that cannot be read or loaded is only printed: the map is still stored and
        // sent, naming the tileset as written in the map file, which is also the name the sheet
        // was loaded under.
        if (!image) {
            fmt::print(stderr, text::kCannotReadTileset, resolved, image.error());
        } else if (auto loaded = load_spritesheet_blocking_inner(
                       *map.tileset, std::move(image).value(), map.tile_width, map.tile_height,
                       std::nullopt);
                   !loaded) {
            // A tileset refused for want of room was told of by the engine.
            fmt::print(stderr, text::kTilesetPreloadFailed, *map.tileset, loaded.error());
        }
    }

    // The command is built before the map is moved into maps_, because engine_tiles and
    // engine_animations read from it and it cannot be used after the move.
    CreateTilemapCmd tilemap{
        .layer_id = layer_id,
        .width = map.width,
        .height = map.height,
        .tile_width = map.tile_width,
        .tile_height = map.tile_height,
        .tileset = map.tileset.value_or(std::string()),
        .tiles = engine_tiles(map),
        .animations = engine_animations(map),
        .speed_fps = speed,
        .wrap_x = wrap_x,
        .wrap_y = wrap_y,
    };
    {
        // A later create_map on the same layer replaces the stored map. Storing happens before the
        // sends, so the queries answer from this map even when a send below fails.
        std::lock_guard lock(maps_mutex_);
        maps_.insert_or_assign(layer_id, std::move(map));
    }

    // The layer is created at the current screen size first; if that send fails, CreateTilemap is
    // not sent at all.
    if (auto sent = client_->send(CreateLayerCmd{
            .id = layer_id,
            .width = screen_size_->get_screen_width(),
            .height = screen_size_->get_screen_height(),
        });
        !sent) {
        return sent;
    }
    fmt::print(stderr, text::kSendingCreateTilemap, layer_id, tilemap.width, tilemap.height,
               tilemap.animations.size());
    return client_->send(std::move(tilemap));
}

// Answers nullopt for a layer that has no map from create_map.
std::optional<std::pair<std::uint32_t, std::uint32_t>> GraphicsBus::query_map_size(
    Layer layer) const {
    std::lock_guard lock(maps_mutex_);
    auto found = maps_.find(layer);
    if (found == maps_.end()) return std::nullopt;
    return std::pair{found->second.width, found->second.height};
}

std::optional<std::int32_t> GraphicsBus::query_map_tile(Layer layer, std::int32_t x, std::int32_t y,
                                                        std::uint64_t tile_layer_index) const {
    std::lock_guard lock(maps_mutex_);
    auto found = maps_.find(layer);
    if (found == maps_.end()) return std::nullopt;
    return map_tile_at(found->second, x, y, tile_layer_index);
}

std::optional<std::string> GraphicsBus::query_map_meta(Layer layer, std::int32_t x,
                                                       std::int32_t y) const {
    std::lock_guard lock(maps_mutex_);
    auto found = maps_.find(layer);
    if (found == maps_.end()) return std::nullopt;
    return map_meta_at(found->second, x, y);
}

// An unknown layer gives an empty vector, the same answer as an empty region.
std::vector<MapCell> GraphicsBus::query_map_data(Layer layer, std::int32_t x1, std::int32_t y1,
                                                 std::int32_t x2, std::int32_t y2) const {
    std::lock_guard lock(maps_mutex_);
    auto found = maps_.find(layer);
    if (found == maps_.end()) return {};
    return map_region(found->second, x1, y1, x2, y2);
}

// Treats x and y as relative to the layer's scroll: the scroll is added before the map cell is
// looked up.
std::optional<std::pair<std::int32_t, std::int32_t>> GraphicsBus::query_map_tile_coord(
    Layer layer, std::int32_t x, std::int32_t y) const {
    std::lock_guard lock(maps_mutex_);
    auto found = maps_.find(layer);
    if (found == maps_.end()) return std::nullopt;
    // The one place two bus locks nest: maps, then layer scrolls.
    const auto [sx, sy] = get_layer_scroll(layer);
    // Adding as unsigned values wraps instead of overflowing a signed int: scroll 2147483647 plus
    // x 1 gives -2147483648.
    const auto wrapping_add = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                         static_cast<std::uint32_t>(b));
    };
    return map_cell_at(found->second, wrapping_add(sx, x), wrapping_add(sy, y));
}

// Unlike the method above, takes world coordinates as they are and ignores the layer's scroll.
std::optional<std::pair<std::int32_t, std::int32_t>> GraphicsBus::query_map_world_tile_coord(
    Layer layer, std::int32_t x, std::int32_t y) const {
    std::lock_guard lock(maps_mutex_);
    auto found = maps_.find(layer);
    if (found == maps_.end()) return std::nullopt;
    return map_cell_at(found->second, x, y);
}

}  // namespace vezezavor
