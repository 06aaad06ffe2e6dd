#pragma once
// Triangles of the drawing operations in clip space: rectangles, one-pixel
// lines, polygon fans and textured quads, including the split of a picture
// kept as tiles into one quad (or polygon) per tile.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "vozorode/gl/texture_table.hpp"
#include "vozorode/gl/types.hpp"

namespace vozorode::gl {

// One textured quad: vertices in the order top-left, top-right,
// bottom-left, bottom-right, the texture it samples (a tile's own texture
// for tiled pictures) and that texture's blend setting.
struct QuadGeometry {
    std::array<TexturedVertex, 4> vertices;
    TexNum texture = 0;
    bool blend = true;
};

// The six indices of a quad whose first vertex has index base: the
// triangles (V0, V2, V1) and (V1, V2, V3).
inline std::array<std::uint32_t, 6> quad_indices(std::uint32_t base) {
    return {base, base + 2, base + 1, base + 1, base + 2, base + 3};
}

// The quad covering the pixels from (x0, y0) to (x1, y1).
std::array<Vec2, 4> rect_quad(float x0, float y0, float x1, float y1, ClipSpace clip);

// A one-pixel line from pixel centre to pixel centre, half a pixel longer at
// each end; axis-aligned lines and points become exact pixel rectangles.
std::array<Vec2, 4> line_quad(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                              ClipSpace clip);

// Appends the quads that draw texture `texture` (plain or tiled) from the
// optional source region into the destination corners (pixels of a
// target_w x target_h target). For a tiled picture the texture-coordinate
// corners only tell whether it is mirrored; each tile then lands where it
// lies in the mirrored picture. Nothing is appended for an unknown texture.
void generate_quad_geometry(const TextureTable& table, TexNum texture,
                            const std::optional<PixelRect>& source, const Corners& dest,
                            const Corners& tex_coords, std::uint32_t target_w,
                            std::uint32_t target_h, std::vector<QuadGeometry>& out);

// Splits a textured polygon (pixel points, texture coordinates over the
// whole picture) on a tiled picture into the parts that sample each tile.
// Every part is a convex polygon in clip space with coordinates inside its
// tile, handed to `emit` with the tile's texture. Parts of the picture's
// outer tiles extend beyond its edges, as clamped sampling would.
void split_textured_polygon(
    const TiledTexture& tiled, std::span<const Vec2> points, std::span<const Vec2> tex_coords,
    ClipSpace clip, const std::function<void(TexNum, std::span<const TexturedVertex>)>& emit);

}  // namespace vozorode::gl
