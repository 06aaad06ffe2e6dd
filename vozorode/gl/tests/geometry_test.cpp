/*
 * Tests the pure geometry helpers: pixel-to-clip mapping, quad index order, one-pixel line quads,
 * textured quads for plain and tiled textures, and splitting a textured polygon across tiles. The
 * local helpers build destination corners in the same order as kFull, build a texture table
 * holding one tiled picture, and map clip-space vertices back to pixels so the expectations can be
 * written in pixels.
 */
#include "vozorode/gl/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vozorode::gl {
namespace {

// Corner order is top-left, top-right, bottom-left, bottom-right in texture coordinates; kMirrorX
// swaps the left and right columns, so the source is read right to left.
constexpr Corners kFull{Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}};
constexpr Corners kMirrorX{Vec2{1, 0}, Vec2{0, 0}, Vec2{1, 1}, Vec2{0, 1}};

// Gives the four corners of a w x h rectangle at x, y, in kFull's corner order.
Corners rect_corners(float x, float y, float w, float h) {
    return {Vec2{x, y}, Vec2{x + w, y}, Vec2{x, y + h}, Vec2{x + w, y + h}};
}

// Back from clip space to pixels of a w x h target.
Vec2 to_pixels(const TexturedVertex& v, float w, float h) {
    // Inverts ClipSpace: clip x -1..1 becomes 0..w, and clip y is flipped so 1 is the top row; v.x
    // = 0 on a 500-wide target gives 250.
    return {(v.x + 1.0f) * w / 2.0f, (1.0f - v.y) * h / 2.0f};
}

// Registers the tiles under texture numbers 1, 2, ... in tile_layout's order, each with an entry
// sized like its tile, then adds the tiled picture itself under tiled_number.
TextureTable table_with_tiled(std::uint32_t width, std::uint32_t height, TexNum tiled_number) {
    TextureTable table;
    TiledTexture tiled;
    tiled.width = width;
    tiled.height = height;
    tiled.tiles = tile_layout(width, height);
    TexNum n = 1;
    for (TextureTile& tile : tiled.tiles) {
        tile.texture = n;
        table.insert(n++, TextureEntry{.width = tile.width, .height = tile.height});
    }
    table.insert_tiled(tiled_number, tiled);
    return table;
}

// On a 4 x 2 target, pixel corner (0, 0) is (-1, 1) and (4, 2) is (1, -1), so y points down.
// quad_indices(8) gives two triangles over vertices 8..11 in corner order.
TEST(Geometry, ClipSpaceAndQuadIndices) {
    const ClipSpace clip{4, 2};
    EXPECT_EQ(clip(0, 0), (Vec2{-1, 1}));
    EXPECT_EQ(clip(4, 2), (Vec2{1, -1}));
    EXPECT_EQ(quad_indices(8), (std::array<std::uint32_t, 6>{8, 10, 9, 9, 10, 11}));
}

// Whatever the direction, an axis-aligned line covers whole pixels from its smaller to its larger
// end plus one: 3,4 to 3,1 becomes x 3..4, y 1..5, and a single point becomes a 1 x 1 square.
TEST(Geometry, AxisAlignedLinesArePixelRectangles) {
    const ClipSpace clip{10, 10};
    struct Case {
        std::int32_t x1, y1, x2, y2;
        float rx0, ry0, rx1, ry1;
    };
    const Case cases[] = {
        {3, 4, 3, 1, 3, 1, 4, 5},  // vertical, drawn upwards
        {1, 2, 5, 2, 1, 2, 6, 3},  // horizontal
        {2, 2, 2, 2, 2, 2, 3, 3},  // a point
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_quad(c.x1, c.y1, c.x2, c.y2, clip),
                  rect_quad(c.rx0, c.ry0, c.rx1, c.ry1, clip))
            << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

TEST(Geometry, DiagonalLineIsOnePixelWideAndHalfAPixelLonger) {
    const ClipSpace clip{100, 100};
    const auto q = line_quad(0, 0, 3, 4, clip);
    // Ends at the pixel centres pushed half a pixel outwards along the line.
    const float mid0x = (q[0].x + q[1].x) / 2, mid0y = (q[0].y + q[1].y) / 2;
    const float mid1x = (q[2].x + q[3].x) / 2, mid1y = (q[2].y + q[3].y) / 2;
    EXPECT_NEAR((mid0x + 1) * 50, 0.5f - 0.3f, 1e-4);
    EXPECT_NEAR((1 - mid0y) * 50, 0.5f - 0.4f, 1e-4);
    EXPECT_NEAR((mid1x + 1) * 50, 3.5f + 0.3f, 1e-4);
    EXPECT_NEAR((1 - mid1y) * 50, 4.5f + 0.4f, 1e-4);
    // Scaling the clip-space difference by 50 turns it into pixels on the 100-pixel target, and
    // the distance between the two start corners is the line's width.
    const float wx = (q[1].x - q[0].x) * 50, wy = (q[1].y - q[0].y) * 50;
    EXPECT_NEAR(std::sqrt(wx * wx + wy * wy), 1.0f, 1e-4);
}

// The 4 x 2 source region at 2, 1 of an 8 x 4 texture gives u 2/8..6/8 and v 1/4..3/4, and the
// full 10 x 10 destination spans the whole clip space.
TEST(Geometry, PlainQuadUsesSourceRegion) {
    TextureTable table;
    table.insert(7, TextureEntry{.width = 8, .height = 4, .blend = false});
    std::vector<QuadGeometry> out;
    generate_quad_geometry(table, 7, PixelRect{2, 1, 4, 2}, rect_corners(0, 0, 10, 10), kFull, 10,
                           10, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].texture, 7u);
    EXPECT_FALSE(out[0].blend);
    EXPECT_EQ(out[0].vertices[0], (TexturedVertex{-1, 1, 0.25f, 0.25f}));
    EXPECT_EQ(out[0].vertices[3], (TexturedVertex{1, -1, 0.75f, 0.75f}));

    out.clear();
    // An unknown texture number produces no quad and reports no error.
    generate_quad_geometry(table, 99, std::nullopt, rect_corners(0, 0, 1, 1), kFull, 10, 10, out);
    EXPECT_TRUE(out.empty());
}

// The 1000-column picture is split into two tiles; in a destination half as wide, the border at
// column 512 lands at 256. The second tile's u runs 0 to 1, so its quad uses the whole of its own
// texture.
TEST(Geometry, TiledCopyMakesOneQuadPerTile) {
    const TextureTable table = table_with_tiled(1000, 300, 10);
    std::vector<QuadGeometry> out;
    generate_quad_geometry(table, 10, std::nullopt, rect_corners(0, 0, 500, 150), kFull, 500, 150,
                           out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].texture, 1u);
    EXPECT_EQ(out[1].texture, 2u);
    // Tile 0 covers 512 of 1000 columns: half of it in the destination.
    EXPECT_FLOAT_EQ(to_pixels(out[0].vertices[1], 500, 150).x, 256.0f);
    EXPECT_FLOAT_EQ(to_pixels(out[1].vertices[0], 500, 150).x, 256.0f);
    EXPECT_FLOAT_EQ(to_pixels(out[1].vertices[1], 500, 150).x, 500.0f);
    EXPECT_EQ(out[1].vertices[0].u, 0.0f);
    EXPECT_EQ(out[1].vertices[1].u, 1.0f);
}

// With the corners mirrored, tile 0 (columns 0..511) lands at 1000 - 512 = 488..1000 with u
// running from 1 to 0, and tile 1 fills 0..488.
TEST(Geometry, MirroredTiledPicturePlacesTilesMirrored) {
    const TextureTable table = table_with_tiled(1000, 300, 10);
    std::vector<QuadGeometry> out;
    generate_quad_geometry(table, 10, std::nullopt, rect_corners(0, 0, 1000, 300), kMirrorX, 1000,
                           300, out);
    ASSERT_EQ(out.size(), 2u);
    // The first tile (columns 0..511) lands at the right: 488..1000, read
    // right to left.
    EXPECT_FLOAT_EQ(to_pixels(out[0].vertices[0], 1000, 300).x, 488.0f);
    EXPECT_FLOAT_EQ(to_pixels(out[0].vertices[1], 1000, 300).x, 1000.0f);
    EXPECT_EQ(out[0].vertices[0].u, 1.0f);
    EXPECT_EQ(out[0].vertices[1].u, 0.0f);
    EXPECT_FLOAT_EQ(to_pixels(out[1].vertices[0], 1000, 300).x, 0.0f);
    EXPECT_FLOAT_EQ(to_pixels(out[1].vertices[1], 1000, 300).x, 488.0f);
}

// The 1024-wide picture has two 512-column tiles. Each fan triangle of the square crosses x = 512,
// so it is cut into one piece per tile, and each piece's u is recomputed relative to its own
// tile's left edge.
TEST(Geometry, TexturedPolygonOnTiledPictureIsSplitPerTile) {
    const TextureTable table = table_with_tiled(1024, 10, 10);
    const std::vector<Vec2> points{{0, 0}, {1024, 0}, {1024, 10}, {0, 10}};
    const std::vector<Vec2> uvs{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<std::pair<TexNum, std::vector<TexturedVertex>>> parts;
    // The callback receives the tile's texture number and the clipped vertices; the span is copied
    // because it may not outlive the call.
    split_textured_polygon(*table.find_tiled(10), points, uvs, ClipSpace{1024, 10},
                           [&](TexNum tile, std::span<const TexturedVertex> part) {
                               parts.emplace_back(tile, std::vector(part.begin(), part.end()));
                           });
    // Two fan triangles, each cut at the tile border.
    ASSERT_EQ(parts.size(), 4u);
    for (const auto& [tile, part] : parts) {
        const float left = tile == 1 ? 0.0f : 512.0f;
        for (const TexturedVertex& v : part) {
            const Vec2 p = to_pixels(v, 1024, 10);
            EXPECT_GE(p.x, left - 1e-3f);
            EXPECT_LE(p.x, left + 512 + 1e-3f);
            EXPECT_NEAR(v.u, (p.x - left) / 512.0f, 1e-5);
        }
    }
}

}  // namespace
}  // namespace vozorode::gl
