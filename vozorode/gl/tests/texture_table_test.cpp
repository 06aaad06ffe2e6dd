/*
 * Tests TextureTable, which keeps texture entries by number, and the helpers that split an image
 * wider or taller than 512 pixels into tiles. A tiled texture is its own record, and each of its
 * tiles is a separate numbered entry, so destroy, alpha and blend on the tiled number also reach
 * every tile. Destroy only queues an entry; flush_pending_destroy removes the queued entries and
 * returns them so their GL names can be released.
 */
#include "vozorode/gl/texture_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vozorode::gl {
namespace {

struct TileCase {
    std::uint32_t width, height;
    std::vector<std::array<std::uint32_t, 4>> tiles;  // x, y, w, h
};

TEST(TextureTable, TileLayout) {
    // Tiles run across a row before moving down, each at most 512 on a side: 1000 splits as 512 +
    // 488, and 600 as 512 + 88.
    const TileCase cases[] = {
        {1000, 600, {{0, 0, 512, 512}, {512, 0, 488, 512}, {0, 512, 512, 88}, {512, 512, 488, 88}}},
        {513, 1, {{0, 0, 512, 1}, {512, 0, 1, 1}}},
        {1, 1024, {{0, 0, 1, 512}, {0, 512, 1, 512}}},
    };
    for (const TileCase& c : cases) {
        const auto tiles = tile_layout(c.width, c.height);
        ASSERT_EQ(tiles.size(), c.tiles.size()) << c.width << "x" << c.height;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ((std::array{tiles[i].x, tiles[i].y, tiles[i].width, tiles[i].height}),
                      c.tiles[i])
                << c.width << "x" << c.height << " tile " << i;
        }
    }
    // The limit is inclusive: 512 fits in one texture, but 513 on either side does not.
    EXPECT_FALSE(needs_tiling(512, 512));
    EXPECT_TRUE(needs_tiling(513, 1));
    EXPECT_TRUE(needs_tiling(1, 513));
}

TEST(TextureTable, NumbersStartAtOneAndAreNeverReused) {
    TextureTable table;
    EXPECT_EQ(table.take_number(), 1u);
    table.insert(1, TextureEntry{.width = 4, .height = 4});
    table.destroy(1);
    table.flush_pending_destroy();
    // Number 1 was freed and flushed, yet the counter moves on to 2.
    EXPECT_EQ(table.take_number(), 2u);
}

TEST(TextureTable, DestroyIsDeferredUntilFlush) {
    TextureTable table;
    table.insert(1, TextureEntry{.gl_texture = 11, .width = 8, .height = 2});
    TiledTexture tiled;
    tiled.width = 600;
    tiled.height = 10;
    // Each tile gives its entry number, then its x, y, width and height within the tiled image.
    tiled.tiles = {{2, 0, 0, 512, 10}, {3, 512, 0, 88, 10}};
    table.insert(2, TextureEntry{.gl_texture = 12, .width = 512, .height = 10});
    table.insert(3, TextureEntry{.gl_texture = 13, .width = 88, .height = 10});
    table.insert_tiled(4, tiled);

    table.destroy(1);
    table.destroy(4);
    table.destroy(99);  // unknown numbers are skipped at the flush
    EXPECT_EQ(table.size(1), (std::pair<std::uint32_t, std::uint32_t>{8, 2}));
    EXPECT_EQ(table.size(4), (std::pair<std::uint32_t, std::uint32_t>{600, 10}));

    // Destroying the tiled texture 4 also removes its tiles 2 and 3, so the flush returns names
    // 11, 12 and 13.
    const auto removed = table.flush_pending_destroy();
    std::vector<std::uint32_t> names;
    for (const auto& e : removed) names.push_back(e.gl_texture);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::uint32_t>{11, 12, 13}));
    EXPECT_FALSE(table.size(1));
    EXPECT_FALSE(table.size(4));
    EXPECT_FALSE(table.size(2));
    // A flush empties the pending list, so a second flush has nothing to return.
    EXPECT_TRUE(table.flush_pending_destroy().empty());
}

TEST(TextureTable, AlphaAndBlendReachTiles) {
    TextureTable table;
    table.insert(1, TextureEntry{.width = 512, .height = 1});
    table.insert(2, TextureEntry{.width = 1, .height = 1});
    TiledTexture tiled;
    tiled.width = 513;
    tiled.height = 1;
    tiled.tiles = {{1, 0, 0, 512, 1}, {2, 512, 0, 1, 1}};
    table.insert_tiled(3, tiled);

    // Returns true only when a value changed.
    EXPECT_TRUE(table.set_alpha(3, 100));
    EXPECT_FALSE(table.set_alpha(3, 100));  // unchanged: nothing to write
    EXPECT_EQ(table.find(1)->alpha, 100);
    EXPECT_EQ(table.find(2)->alpha, 100);
    table.set_blend(3, false);
    EXPECT_FALSE(table.find(1)->blend);
    EXPECT_FALSE(table.find_tiled(3)->blend);
    EXPECT_FALSE(table.set_alpha(42, 1));  // unknown: ignored
}

}  // namespace
}  // namespace vozorode::gl
