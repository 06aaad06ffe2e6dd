/*
 * Unit tests for recording drawings with DrawRecorder and turning the recorded commands into GPU
 * batches with build_draw_batches, without a GL context. The recorder captures the current colour
 * and blend setting into each command as it is recorded. build_draw_batches then reads the command
 * list together with a TextureTable of known textures and the target size, and fills a
 * DrawGeometry. That geometry holds an ordered list of batches plus vertex and index arrays for
 * each batch kind. The tests check which batch kinds appear and in what order, their index ranges,
 * and the contents of the vertices.
 */
#include "vozorode/gl/draw_batches.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vozorode::gl {
namespace {

using Kind = DrawBatch::Kind;

// Reduces a geometry to its sequence of batch kinds, so a case can state the expected batching
// without index ranges.
std::vector<Kind> kinds(const DrawGeometry& g) {
    std::vector<Kind> out;
    for (const DrawBatch& b : g.batches) out.push_back(b.kind);
    return out;
}

// draw_rect records the outline as FillRectCmd strips: the top row, the bottom row only when h >
// 1, then the left and right columns of the rows in between. A 3x3 rectangle at (10,20) gives
// (10,20,3,1), (10,22,3,1), (10,21,1,1) and (12,21,1,1). At 1x5 the two side columns coincide and
// one (10,21,1,3) strip is left. At 4x2 no rows lie between the top and bottom, and a zero width
// or height records nothing.
TEST(DrawRecorder, DrawRectRecordsItsOutline) {
    struct Case {
        std::uint32_t w, h;
        std::vector<std::array<std::int64_t, 4>> rects;
    };
    const Case cases[] = {
        {1, 1, {{10, 20, 1, 1}}},
        {4, 2, {{10, 20, 4, 1}, {10, 21, 4, 1}}},
        {1, 5, {{10, 20, 1, 1}, {10, 24, 1, 1}, {10, 21, 1, 3}}},
        {3, 3, {{10, 20, 3, 1}, {10, 22, 3, 1}, {10, 21, 1, 1}, {12, 21, 1, 1}}},
        {0, 5, {}},
        {5, 0, {}},
    };
    for (const Case& c : cases) {
        DrawRecorder rec(100, 100);
        rec.draw_rect(10, 20, c.w, c.h);
        std::vector<std::array<std::int64_t, 4>> got;
        for (const DrawCommand& cmd : rec.commands()) {
            // std::get throws if draw_rect recorded anything other than a fill, which fails the
            // test.
            const auto& f = std::get<FillRectCmd>(cmd);
            got.push_back({f.x, f.y, f.w, f.h});
        }
        EXPECT_EQ(got, c.rects) << c.w << "x" << c.h;
    }
}

// Each command keeps the colour and blend that were current when it was recorded; a fresh recorder
// clears in opaque white.
TEST(DrawRecorder, ColourAndBlendAreCopiedAtRecording) {
    DrawRecorder rec(4, 4);
    rec.clear();
    rec.set_color(255, 0, 0, 128);
    rec.fill_rect(0, 0, 1, 1);
    rec.set_blend_mode(false);
    rec.copy_texture(3, std::nullopt, PixelRect{0, 0, 1, 1});
    const auto& cmds = rec.commands();
    EXPECT_EQ(std::get<ClearCmd>(cmds[0]).color, (Rgba{1, 1, 1, 1}));
    // Colour bytes become 0..1 floats, so 255 gives 1 and an alpha of 128 gives 128/255.
    EXPECT_EQ(std::get<FillRectCmd>(cmds[1]).color, (Rgba{1, 0, 0, 128 / 255.0f}));
    EXPECT_FALSE(std::get<CopyTextureCmd>(cmds[2]).blend);
}

// The texture table knows only id 5 (2x2), so id 77 stands for an unknown texture. Coloured shapes
// merge into one batch whatever their colour, while a texture copy or a clear starts a new batch.
// A change of blend mode splits consecutive copies of the same texture. Invalid input adds no
// batch: a polygon of two points, or a textured polygon whose three points come with one texture
// coordinate.
TEST(DrawBatches, BatchesFollowRecordOrder) {
    TextureTable table;
    table.insert(5, TextureEntry{.width = 2, .height = 2});
    struct Case {
        const char* name;
        std::function<void(DrawRecorder&)> draw;
        std::vector<Kind> expected;
    };
    const Case cases[] = {
        {"nothing", [](DrawRecorder&) {}, {}},
        {"same colour shares a batch",
         [](DrawRecorder& r) {
             r.fill_rect(0, 0, 1, 1);
             r.draw_point(3, 3);
             r.draw_line(0, 0, 5, 0);
         },
         {Kind::Colored}},
        {"another colour shares it too",
         [](DrawRecorder& r) {
             r.fill_rect(0, 0, 1, 1);
             r.set_color(1, 2, 3, 4);
             r.fill_rect(0, 0, 1, 1);
         },
         {Kind::Colored}},
        {"texture between rectangles",
         [](DrawRecorder& r) {
             r.fill_rect(0, 0, 1, 1);
             r.copy_texture(5, std::nullopt, PixelRect{0, 0, 2, 2});
             r.fill_rect(0, 0, 1, 1);
         },
         {Kind::Colored, Kind::Textured, Kind::Colored}},
        {"clear ends a pass",
         [](DrawRecorder& r) {
             r.fill_rect(0, 0, 1, 1);
             r.clear();
             r.fill_rect(1, 1, 1, 1);
         },
         {Kind::Colored, Kind::Clear, Kind::Colored}},
        {"unknown texture draws nothing",
         [](DrawRecorder& r) {
             r.copy_texture(77, std::nullopt, PixelRect{0, 0, 2, 2});
         },
         {}},
        {"polygon of two points draws nothing",
         [](DrawRecorder& r) {
             r.fill_polygon({{0, 0}, {1, 1}});
         },
         {}},
        {"blend change splits a texture run",
         [](DrawRecorder& r) {
             r.copy_texture(5, std::nullopt, PixelRect{0, 0, 2, 2});
             r.set_blend_mode(false);
             r.copy_texture(5, std::nullopt, PixelRect{0, 0, 2, 2});
         },
         {Kind::Textured, Kind::Textured}},
        {"textured polygon with mismatched lists draws nothing",
         [](DrawRecorder& r) {
             r.textured_polygon(5, {{0, 0}, {1, 0}, {1, 1}}, {{0, 0}});
         },
         {}},
    };
    // The same geometry is reused for every case, and each case expects only its own batches, so
    // build_draw_batches must replace what the previous case left.
    DrawGeometry geometry;
    for (const Case& c : cases) {
        DrawRecorder rec(8, 8);
        c.draw(rec);
        build_draw_batches(rec.commands(), table, 8, 8, geometry);
        EXPECT_EQ(kinds(geometry), c.expected) << c.name;
    }
}

// Shapes of any colours are one batch: each vertex carries its shape's
// colour, as the bytes it was set with.
TEST(DrawBatches, PolygonIsAFanAndColoursTravelInTheVertices) {
    TextureTable table;
    DrawRecorder rec(4, 4);
    rec.set_color(9, 9, 9, 255);
    rec.fill_polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    rec.set_color(1, 2, 3, 128);
    rec.fill_rect(0, 0, 1, 1);
    rec.set_color(9, 9, 9, 255);
    rec.fill_rect(0, 0, 1, 1);
    DrawGeometry g;
    build_draw_batches(rec.commands(), table, 4, 4, g);
    // The four-point polygon is drawn as a fan from its first vertex, giving triangles (0,1,2) and
    // (0,2,3). Each rectangle then adds 4 vertices and 6 indices, for 12 vertices and 18 indices
    // in one batch.
    EXPECT_EQ(std::vector(g.colored_indices.begin(), g.colored_indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(g.batches.size(), 1u);
    EXPECT_EQ(g.batches[0].first_index, 0u);
    EXPECT_EQ(g.batches[0].index_count, 18u);
    std::vector<std::array<std::uint8_t, 4>> colours;
    for (const ColoredVertex& v : g.colored_vertices) colours.push_back(v.color);
    const std::array<std::uint8_t, 4> grey{9, 9, 9, 255}, other{1, 2, 3, 128};
    EXPECT_EQ(colours, (std::vector{grey, grey, grey, grey, other, other, other, other, grey, grey,
                                    grey, grey}));
}

// Glyphs of one atlas are one batch whatever their colours, which travel
// in the vertices; a background between them, another atlas or an unknown
// one end it.
TEST(DrawBatches, GlyphsOfOneAtlasShareABatch) {
    // Atlases 1 and 2 are 64x32; id 7 is not in the table.
    TextureTable table;
    table.insert(1, TextureEntry{.width = 64, .height = 32});
    table.insert(2, TextureEntry{.width = 64, .height = 32});
    DrawRecorder rec(100, 100);
    rec.draw_glyph(1, PixelRect{8, 4, 6, 10}, 10, 20, {255, 0, 0}, {0, 0, 0});
    rec.draw_glyph(1, PixelRect{0, 0, 6, 10}, 16, 20, {0, 255, 0}, {1, 2, 3});
    rec.fill_rect(0, 0, 5, 5);
    rec.draw_glyph(1, PixelRect{0, 0, 6, 10}, 22, 20, {0, 0, 255}, {0, 0, 0});
    rec.draw_glyph(2, PixelRect{0, 0, 6, 10}, 28, 20, {0, 0, 255}, {0, 0, 0});
    rec.draw_glyph(7, PixelRect{0, 0, 6, 10}, 34, 20, {0, 0, 255}, {0, 0, 0});
    DrawGeometry g;
    build_draw_batches(rec.commands(), table, 100, 100, g);
    // The two atlas-1 glyphs share a batch (2 x 6 = 12 indices). The fill ends it, so the third
    // glyph opens a new Glyphs batch, and atlas 2 opens another. The glyph on atlas 7 adds
    // nothing, leaving 4 glyphs x 4 vertices = 16.
    EXPECT_EQ(kinds(g), (std::vector{Kind::Glyphs, Kind::Colored, Kind::Glyphs, Kind::Glyphs}));
    EXPECT_EQ(g.batches[0].index_count, 12u);
    EXPECT_EQ(g.batches[3].texture, 2u);
    ASSERT_EQ(g.glyph_vertices.size(), 16u);
    // The first glyph: texel units, its colours, corners from (10, 20).
    EXPECT_EQ(g.glyph_vertices[0].u, 8.0f);
    // Vertex 3 is the bottom corner: source y 4 plus height 10 gives v 14.
    EXPECT_EQ(g.glyph_vertices[3].v, 14.0f);
    EXPECT_EQ(g.glyph_vertices[0].tint, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // Vertex 4 is the first corner of the second glyph; its background colour gains an alpha of
    // 255.
    EXPECT_EQ(g.glyph_vertices[4].under, (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
    // Positions are in clip space: x 10 of 100 maps to 2*10/100 - 1 = -0.8, and the bottom edge y
    // 20+10 = 30 maps to 1 - 0.6 = 0.4, with y flipped.
    EXPECT_EQ(g.glyph_vertices[0].x, 2.0f * 10 / 100 - 1);
    EXPECT_EQ(g.glyph_vertices[3].y, 1 - 2.0f * 30 / 100);
}

// Pixel writes are points, a batch kind of their own in record order; runs
// next to each other share one, a range outside the writes draws nothing.
TEST(DrawBatches, PixelWritesArePointBatchesInRecordOrder) {
    // PixelWritesCmd{first, count} selects a range of the separate writes list. {0,2} and {2,1}
    // follow each other and merge into one Points batch of 3. {1,1} draws writes[1]. {2,5} reaches
    // past the 3 writes and adds nothing at all, so the last batch has count 1.
    const TextureTable table;
    const std::vector<PointVertex> writes{
        {0.5f, 0.5f, 1, 2, 3, 4}, {-0.5f, 0.5f, 5, 6, 7, 8}, {0.0f, 0.0f, 0, 0, 0, 0}};
    const std::vector<DrawCommand> commands{
        FillRectCmd{Rgba{}, 0, 0, 1, 1}, PixelWritesCmd{0, 2}, PixelWritesCmd{2, 1},
        FillRectCmd{Rgba{}, 0, 0, 1, 1}, PixelWritesCmd{1, 1}, PixelWritesCmd{2, 5},
    };
    DrawGeometry g;
    build_draw_batches(commands, table, 8, 8, g, writes);
    EXPECT_EQ(kinds(g), (std::vector{Kind::Colored, Kind::Points, Kind::Colored, Kind::Points}));
    EXPECT_EQ(g.batches[1].first_index, 0u);
    EXPECT_EQ(g.batches[1].index_count, 3u);
    EXPECT_EQ(g.batches[3].first_index, 3u);
    EXPECT_EQ(g.batches[3].index_count, 1u);
    EXPECT_EQ(g.point_vertices, (std::vector{writes[0], writes[1], writes[2], writes[1]}));
}

// Picture 3 is 600x4, made of tile 1 (512 columns from x 0) and tile 2 (88 columns from x 512). A
// textured polygon over the whole picture becomes one batch per tile, in tile order, each bound to
// its tile's texture.
TEST(DrawBatches, TexturedPolygonOnTiledPictureDrawsPerTile) {
    TextureTable table;
    table.insert(1, TextureEntry{.width = 512, .height = 4});
    table.insert(2, TextureEntry{.width = 88, .height = 4});
    TiledTexture tiled;
    tiled.width = 600;
    tiled.height = 4;
    tiled.tiles = {{1, 0, 0, 512, 4}, {2, 512, 0, 88, 4}};
    table.insert_tiled(3, tiled);
    DrawRecorder rec(600, 4);
    rec.textured_polygon(3, {{0, 0}, {600, 0}, {600, 4}, {0, 4}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    DrawGeometry g;
    build_draw_batches(rec.commands(), table, 600, 4, g);
    ASSERT_EQ(g.batches.size(), 2u);
    EXPECT_EQ(g.batches[0].texture, 1u);
    EXPECT_EQ(g.batches[1].texture, 2u);
}

}  // namespace
}  // namespace vozorode::gl
