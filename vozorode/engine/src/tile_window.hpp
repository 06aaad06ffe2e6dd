#pragma once
// The tiles of a tile map that cover the screen at a scroll offset, with
// animated tiles substituted: shared by baking a map into its layer and by
// drawing it tile by tile when the renderer has no one-pass map shader.

#include "vozorode/layer_manager.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vozorode::tile_window {

// Milliseconds of map animation time at the renderer's shader time.
inline std::uint32_t animation_time_ms(float shader_seconds, float speed_fps) {
    const float ms = shader_seconds * 1000.0f * (speed_fps / 60.0f);
    if (!(ms > 0.0f)) return 0;
    if (ms >= 4294967040.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ms);
}

// (base tile, tile shown now) for each animation; later ones win. A period
// that overflows to 0 leaves its animation out.
inline void substitutions(const std::vector<vozorode_protocol::TilemapAnimation>& animations,
                          std::uint32_t t,
                          std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
    out.clear();
    for (const auto& animation : animations) {
        const auto count = static_cast<std::uint32_t>(animation.frames.size());
        if (count == 0 || animation.frame_time_ms == 0) continue;
        const std::uint32_t period = animation.frame_time_ms * count;
        if (period == 0) continue;
        std::uint32_t index = (t % period) / animation.frame_time_ms;
        if (index >= count) index %= count;
        out.emplace_back(animation.base_tile, animation.frames[index]);
    }
}

inline std::int64_t tile_shown(std::int32_t n,
                               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& subs) {
    std::int64_t shown = n;
    for (const auto& [base, frame] : subs)
        if (static_cast<std::int64_t>(base) == n) shown = frame;
    return shown;
}

inline std::int64_t floor_div_f(std::int32_t value, std::int32_t size) {
    const float q = std::floor(static_cast<float>(value) / static_cast<float>(size));
    if (std::isnan(q)) return 0;
    if (q <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    if (q >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(q);
}

inline std::int64_t positive_mod(std::int64_t value, std::int64_t size) {
    return ((value % size) + size) % size;
}

// Calls visit(source, destination) for every drawn cell covering a screen of
// the given size, row by row, left to right. Degenerate maps (a zero tile
// size, a tileset narrower than one tile, wrapping over zero cells) draw
// nothing.
template <class Visit>
void for_each_visible_tile(const TilemapState& map, std::int32_t scroll_x, std::int32_t scroll_y,
                           std::uint32_t screen_width, std::uint32_t screen_height,
                           std::uint32_t tileset_columns,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& subs,
                           Visit&& visit) {
    const auto tw = static_cast<std::int32_t>(map.tile_width);
    const auto th = static_cast<std::int32_t>(map.tile_height);
    if (tw <= 0 || th <= 0 || tileset_columns == 0) return;
    if ((map.wrap_x && map.width == 0) || (map.wrap_y && map.height == 0)) return;
    const std::int64_t c0 = floor_div_f(scroll_x, tw);
    const std::int64_t r0 = floor_div_f(scroll_y, th);
    const std::int64_t ox = positive_mod(scroll_x, tw);
    const std::int64_t oy = positive_mod(scroll_y, th);
    const std::int64_t columns = static_cast<std::int64_t>(screen_width) / tw + 2;
    const std::int64_t rows = static_cast<std::int64_t>(screen_height) / th + 2;
    for (std::int64_t j = 0; j < rows; ++j) {
        std::int64_t y = r0 + j;
        if (map.wrap_y)
            y = positive_mod(y, map.height);
        else if (y < 0 || y >= map.height)
            continue;
        for (std::int64_t i = 0; i < columns; ++i) {
            std::int64_t x = c0 + i;
            if (map.wrap_x)
                x = positive_mod(x, map.width);
            else if (x < 0 || x >= map.width)
                continue;
            const std::int64_t index = x + static_cast<std::int64_t>(map.width) * y;
            if (index < 0 || static_cast<std::uint64_t>(index) >= map.tiles.size()) continue;
            const std::int32_t n = map.tiles[static_cast<std::size_t>(index)];
            if (n <= 0) continue;
            const std::int64_t shown = tile_shown(n, subs);
            if (shown <= 0) continue;
            const std::int64_t cell = shown - 1;
            const Rect source{static_cast<std::int32_t>((cell % tileset_columns) * tw),
                              static_cast<std::int32_t>((cell / tileset_columns) * th),
                              map.tile_width, map.tile_height};
            const Rect destination{static_cast<std::int32_t>(i * tw - ox),
                                   static_cast<std::int32_t>(j * th - oy), map.tile_width,
                                   map.tile_height};
            visit(source, destination);
        }
    }
}

}  // namespace vozorode::tile_window
