/*
 * Produces clip-space geometry for rectangles, lines and textured shapes, including textures
 * stored as several tiles. rect_quad and line_quad turn pixel shapes into four corners in
 * top-left, top-right, bottom-left, bottom-right order. generate_quad_geometry emits one quad for
 * a plain texture or, through tiled_quads, one quad per tile overlapping the source rectangle,
 * placed by bilinear interpolation over the destination corners. split_textured_polygon clips each
 * fan triangle of a polygon against each tile's texture-coordinate range with Sutherland-Hodgman
 * passes and hands every surviving piece, with tile-local coordinates, to a callback.
 */
#include "vozorode/gl/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace vozorode::gl {

// Converts only the two opposite pixel corners and builds all four from their components.
std::array<Vec2, 4> rect_quad(float x0, float y0, float x1, float y1, ClipSpace clip) {
    const Vec2 tl = clip(x0, y0);
    const Vec2 br = clip(x1, y1);
    return {Vec2{tl.x, tl.y}, Vec2{br.x, tl.y}, Vec2{tl.x, br.y}, Vec2{br.x, br.y}};
}

std::array<Vec2, 4> line_quad(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                              ClipSpace clip) {
    const std::int64_t dx = std::int64_t{x2} - x1;
    const std::int64_t dy = std::int64_t{y2} - y1;
    const auto f = [](std::int64_t v) { return static_cast<float>(v); };
    // A zero-length line is a single pixel: (4,7)-(4,7) gives the rectangle x 4..5, y 7..8.
    if (dx == 0 && dy == 0)
        return rect_quad(f(x1), f(y1), f(x1 + std::int64_t{1}), f(y1 + std::int64_t{1}), clip);
    // Axis-aligned lines are filled rectangles covering both endpoints: (3,2)-(3,5) spans x 3..4
    // and y 2..6, four pixels tall.
    if (dx == 0) {
        const std::int64_t top = std::min(y1, y2);
        const std::int64_t bottom = std::max(y1, y2);
        return rect_quad(f(x1), f(top), f(x1 + std::int64_t{1}), f(bottom + 1), clip);
    }
    if (dy == 0) {
        const std::int64_t left = std::min(x1, x2);
        const std::int64_t right = std::max(x1, x2);
        return rect_quad(f(left), f(y1), f(right + 1), f(y1 + std::int64_t{1}), clip);
    }
    // Diagonal lines run between pixel centres, each end pushed out half a pixel along the line,
    // and become a band around that segment.
    const float fdx = f(dx);
    const float fdy = f(dy);
    const float length = std::sqrt(fdx * fdx + fdy * fdy);
    const float ux = fdx / length * 0.5f;
    const float uy = fdy / length * 0.5f;
    const Vec2 p1 = clip(f(x1) + 0.5f - ux, f(y1) + 0.5f - uy);
    const Vec2 p2 = clip(f(x2) + 0.5f + ux, f(y2) + 0.5f + uy);
    // The perpendicular is taken from the clip-space direction, then scaled per axis by 1/width
    // and 1/height before being added and subtracted at both ends.
    const float ddx = p2.x - p1.x;
    const float ddy = p2.y - p1.y;
    const float clip_length = std::sqrt(ddx * ddx + ddy * ddy);
    const float nx = -ddy / clip_length * (1.0f / clip.width);
    const float ny = ddx / clip_length * (1.0f / clip.height);
    return {Vec2{p1.x - nx, p1.y - ny}, Vec2{p1.x + nx, p1.y + ny}, Vec2{p2.x - nx, p2.y - ny},
            Vec2{p2.x + nx, p2.y + ny}};
}

namespace {

Vec2 bilinear(const Corners& c, float fx, float fy) {
    const Vec2 top{c[0].x + fx * (c[1].x - c[0].x), c[0].y + fx * (c[1].y - c[0].y)};
    const Vec2 bottom{c[2].x + fx * (c[3].x - c[2].x), c[2].y + fx * (c[3].y - c[2].y)};
    return {top.x + fy * (bottom.x - top.x), top.y + fy * (bottom.y - top.y)};
}

// tex_coords is read here only to detect mirroring; each tile's coordinates come from its overlap
// with the source rectangle.
void tiled_quads(const TiledTexture& tiled, const std::optional<PixelRect>& source,
                 const Corners& dest, const Corners& tex_coords, ClipSpace clip,
                 std::vector<QuadGeometry>& out) {
    // With no source rectangle the whole tiled picture is the source.
    const PixelRect src = source.value_or(PixelRect{0, 0, tiled.width, tiled.height});
    const bool mirror_x = tex_coords[0].x > tex_coords[1].x;
    const bool mirror_y = tex_coords[0].y > tex_coords[2].y;
    const std::int64_t sx0 = src.x;
    const std::int64_t sy0 = src.y;
    const std::int64_t sx1 = sx0 + src.w;
    const std::int64_t sy1 = sy0 + src.h;
    for (const TextureTile& tile : tiled.tiles) {
        // Overlap of the source with this tile in picture pixels, computed in 64 bits so the sums
        // cannot wrap; tiles with no overlap are skipped.
        const std::int64_t x0 = std::max<std::int64_t>(sx0, tile.x);
        const std::int64_t x1 = std::min<std::int64_t>(sx1, std::int64_t{tile.x} + tile.width);
        const std::int64_t y0 = std::max<std::int64_t>(sy0, tile.y);
        const std::int64_t y1 = std::min<std::int64_t>(sy1, std::int64_t{tile.y} + tile.height);
        if (x0 >= x1 || y0 >= y1) continue;
        const auto fraction = [](std::int64_t e, std::int64_t start, std::uint32_t extent) {
            return static_cast<float>(e - start) / static_cast<float>(extent);
        };
        // fx and fy place the overlap within the source, hence within dest: source x 0..100 and a
        // tile at 64 of width 64 give fx0 = 0.64, fx1 = 1.
        float fx0 = fraction(x0, sx0, src.w);
        float fx1 = fraction(x1, sx0, src.w);
        float fy0 = fraction(y0, sy0, src.h);
        float fy1 = fraction(y1, sy0, src.h);
        // A mirrored picture shows its tiles mirrored too: the tile's place
        // is mirrored along with the texture coordinates inside it.
        if (mirror_x) {
            std::swap(fx0, fx1);
            fx0 = 1.0f - fx0;
            fx1 = 1.0f - fx1;
        }
        if (mirror_y) {
            std::swap(fy0, fy1);
            fy0 = 1.0f - fy0;
            fy1 = 1.0f - fy1;
        }
        // u and v are the overlap's share of the tile: for that tile, pixels 64..100 become
        // 0..0.5625, swapped when mirrored.
        float ulo = fraction(x0, tile.x, tile.width);
        float uhi = fraction(x1, tile.x, tile.width);
        float vlo = fraction(y0, tile.y, tile.height);
        float vhi = fraction(y1, tile.y, tile.height);
        if (mirror_x) std::swap(ulo, uhi);
        if (mirror_y) std::swap(vlo, vhi);
        const Vec2 points[4] = {bilinear(dest, fx0, fy0), bilinear(dest, fx1, fy0),
                                bilinear(dest, fx0, fy1), bilinear(dest, fx1, fy1)};
        const float us[4] = {ulo, uhi, ulo, uhi};
        const float vs[4] = {vlo, vlo, vhi, vhi};
        QuadGeometry quad;
        for (int i = 0; i < 4; ++i) {
            const Vec2 p = clip(points[i].x, points[i].y);
            quad.vertices[i] = TexturedVertex{p.x, p.y, us[i], vs[i]};
        }
        // Each quad carries its tile's own texture number, and blend comes from the tiled texture.
        quad.texture = tile.texture;
        quad.blend = tiled.blend;
        out.push_back(quad);
    }
}

}  // namespace

void generate_quad_geometry(const TextureTable& table, TexNum texture,
                            const std::optional<PixelRect>& source, const Corners& dest,
                            const Corners& tex_coords, std::uint32_t target_w,
                            std::uint32_t target_h, std::vector<QuadGeometry>& out) {
    const ClipSpace clip{static_cast<float>(target_w), static_cast<float>(target_h)};
    // Plain textures first: they are the common case, and a number is in
    // at most one of the two tables.
    const TextureEntry* entry = table.find(texture);
    // A number found in neither table produces no quads.
    if (entry == nullptr) {
        if (const TiledTexture* tiled = table.find_tiled(texture)) {
            tiled_quads(*tiled, source, dest, tex_coords, clip, out);
        }
        return;
    }
    // Without a source rectangle the coordinates pass through; with one they are scaled into it:
    // width 256 and source x=64, w=32 give ox=0.25, sw=0.125, so u=1 becomes 0.375.
    float ox = 0.0f, oy = 0.0f, sw = 1.0f, sh = 1.0f;
    if (source) {
        const float w = static_cast<float>(entry->width);
        const float h = static_cast<float>(entry->height);
        ox = static_cast<float>(source->x) / w;
        oy = static_cast<float>(source->y) / h;
        sw = static_cast<float>(source->w) / w;
        sh = static_cast<float>(source->h) / h;
    }
    QuadGeometry quad;
    for (int i = 0; i < 4; ++i) {
        const Vec2 p = clip(dest[i].x, dest[i].y);
        quad.vertices[i] =
            TexturedVertex{p.x, p.y, tex_coords[i].x * sw + ox, tex_coords[i].y * sh + oy};
    }
    quad.texture = texture;
    quad.blend = entry->blend;
    out.push_back(quad);
}

namespace {

// A polygon vertex while clipping: pixel position and whole-picture
// texture coordinate, interpolated together.
struct ClipVertex {
    // Position in pixels and texture coordinate over the whole picture.
    float x, y, u, v;
};

// Position and texture coordinate share one t, so a clipped edge keeps them matched.
ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.u + t * (b.u - a.u),
            a.v + t * (b.v - a.v)};
}

// Keeps the part of `in` where sign * (coord - limit) >= 0 (Sutherland-Hodgman).
void clip_against(const std::vector<ClipVertex>& in, std::vector<ClipVertex>& out, bool use_u,
                  float limit, float sign) {
    // For each edge prev->cur, cur is kept when inside and the crossing point is added when the
    // ends lie on opposite sides; t = dp/(dp-dc), so dp=-0.2, dc=0.3 cuts at 0.4 of the way.
    out.clear();
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ClipVertex& cur = in[i];
        const ClipVertex& prev = in[(i + n - 1) % n];
        const float dc = sign * ((use_u ? cur.u : cur.v) - limit);
        const float dp = sign * ((use_u ? prev.u : prev.v) - limit);
        if (dc >= 0.0f) {
            if (dp < 0.0f) out.push_back(lerp(prev, cur, dp / (dp - dc)));
            out.push_back(cur);
        } else if (dp >= 0.0f) {
            out.push_back(lerp(prev, cur, dp / (dp - dc)));
        }
    }
}

}  // namespace

void split_textured_polygon(
    const TiledTexture& tiled, std::span<const Vec2> points, std::span<const Vec2> tex_coords,
    ClipSpace clip, const std::function<void(TexNum, std::span<const TexturedVertex>)>& emit) {
    // Texture coordinates here cover the whole picture as 0..1; each tile owns the slice
    // x/W..(x+width)/W by y/H..(y+height)/H.
    if (points.size() < 3 || points.size() != tex_coords.size()) return;
    const float W = static_cast<float>(tiled.width);
    const float H = static_cast<float>(tiled.height);
    std::vector<ClipVertex> a, b;
    std::vector<TexturedVertex> part;
    for (const TextureTile& tile : tiled.tiles) {
        // Sides on the picture border are not clipped, so coordinates beyond 0..1 there stay with
        // the outer tile instead of being cut away.
        const bool first_col = tile.x == 0;
        const bool last_col = tile.x + tile.width >= tiled.width;
        const bool first_row = tile.y == 0;
        const bool last_row = tile.y + tile.height >= tiled.height;
        const float u0 = static_cast<float>(tile.x) / W;
        const float u1 = static_cast<float>(tile.x + tile.width) / W;
        const float v0 = static_cast<float>(tile.y) / H;
        const float v1 = static_cast<float>(tile.y + tile.height) / H;
        for (std::size_t k = 1; k + 1 < points.size(); ++k) {
            // Each fan triangle is clipped on its own, alternating between a and b; once fewer
            // than three vertices remain, the later passes are skipped.
            a = {{points[0].x, points[0].y, tex_coords[0].x, tex_coords[0].y},
                 {points[k].x, points[k].y, tex_coords[k].x, tex_coords[k].y},
                 {points[k + 1].x, points[k + 1].y, tex_coords[k + 1].x, tex_coords[k + 1].y}};
            if (!first_col) {
                clip_against(a, b, true, u0, 1.0f);
                std::swap(a, b);
            }
            if (!last_col && a.size() >= 3) {
                clip_against(a, b, true, u1, -1.0f);
                std::swap(a, b);
            }
            if (!first_row && a.size() >= 3) {
                clip_against(a, b, false, v0, 1.0f);
                std::swap(a, b);
            }
            if (!last_row && a.size() >= 3) {
                clip_against(a, b, false, v1, -1.0f);
                std::swap(a, b);
            }
            if (a.size() < 3) continue;
            part.clear();
            // Positions go to clip space and coordinates become tile-local: W=512 and a tile at
            // 256 of width 256 map u=0.75 to (384-256)/256 = 0.5.
            for (const ClipVertex& cv : a) {
                const Vec2 p = clip(cv.x, cv.y);
                part.push_back(
                    {p.x, p.y,
                     (cv.u * W - static_cast<float>(tile.x)) / static_cast<float>(tile.width),
                     (cv.v * H - static_cast<float>(tile.y)) / static_cast<float>(tile.height)});
            }
            // part is reused for the next piece, so the span given to emit holds only during the
            // call.
            emit(tile.texture, part);
        }
    }
}

}  // namespace vozorode::gl
