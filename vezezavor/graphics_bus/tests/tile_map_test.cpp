/*
 * Tests parse_tile_map, which reads JSON map files with several spellings for each key, tile and
 * metadata layers, and limits on size. It also tests GraphicsBus::create_map, which reads a map
 * through the game folder, sends CreateLayer and CreateTilemap (after preloading a readable
 * tileset), and stores the map for the query methods. The cell helpers map_cell_at and map_region
 * are covered too. Map files on disk come from the fixture game folder under the test directory.
 */
#include "test_support.hpp"

#include "deveviduvi/content_hash.hpp"
#include "vezezavor/graphics_bus/tile_map.hpp"
#include "vozorode_protocol/no_room.hpp"

#include <gtest/gtest.h>
#include "common/testing/test_paths.hpp"

namespace vezezavor {
namespace {

using namespace vozorode_protocol;
using K = GfxCommandKind;

const std::string kGameDir = std::string(VZ_TEST_DIR) + "/tests/fixtures/game";

// Throws with the parser's message so a test stops at the first unparsable map; an index selects a
// single tile layer.
MapData parse(std::string_view json, std::optional<std::uint32_t> index = std::nullopt) {
    auto map = parse_tile_map("test.json", json, index);
    if (!map) throw std::runtime_error(map.error());
    return std::move(map).value();
}

// A bus over the fixture game folder, with a 640x480 screen size known.
struct MapFixture {
    vozorode_protocol::testing::RecordingGfxHost host;
    std::shared_ptr<LocalScreenSize> screen = std::make_shared<LocalScreenSize>();
    GraphicsBus bus{host.client(), std::make_shared<io::LocalBus>(kGameDir), screen};
    // Setting the screen size makes CreateLayer carry 640x480.
    MapFixture() { screen->set_screen_dimensions(640, 480); }

    GraphicsBus::Status create(const std::string& path,
                               std::optional<std::uint32_t> index = std::nullopt, Layer layer = 2) {
        // The optional index becomes a flag plus a value; speed 60 reappears as the command's
        // speed_fps.
        return bus.create_map(path, index.has_value(), index.value_or(0), 60.0f, layer, false,
                              true);
    }
};

TEST(TileMapFile, EditorSpellingWithFlatData) {
    // 50 flat values for a 10x5 map are cut into 5 rows of 10, so value 11 opens row 1 and 50 ends
    // row 4.
    auto map =
        parse(R"({"width":10,"height":5,"tilewidth":32,"layers":[{"data":[)"
              "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,"
              "26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50]}]}");
    EXPECT_EQ(map.width, 10u);
    EXPECT_EQ(map.height, 5u);
    EXPECT_EQ(map.tile_width, 32u);
    // No height key is given, so tile_height takes the default 16 while tile_width is 32.
    EXPECT_EQ(map.tile_height, 16u);
    ASSERT_EQ(map.tiles.size(), 1u);
    ASSERT_EQ(map.tiles[0].size(), 5u);
    EXPECT_EQ(map.tiles[0][1][0], 11);
    EXPECT_EQ(map.tiles[0][4][9], 50);
    // A metadata grid of one row per map row exists even without a metadata layer.
    EXPECT_EQ(map.metadata.size(), 5u);
}

TEST(TileMapFile, KeysAndCellValues) {
    struct Case {
        const char* json;
        std::uint32_t width, height, tile_width;
        std::vector<TileLayer> tiles;
    };
    const Case cases[] = {
        // The first spelling present wins even when its value is unusable.
        {R"({"mapWidth":"wide","width":4,"height":1,"tileWidth":-3,"tilewidth":8})", 0, 1, 16, {}},
        // Sizes are taken modulo 2^32; floats count as absent.
        {R"({"width":4294967298,"height":1.0})", 2, 0, 16, {}},
        // Tile ids wrap to 32 bits; non-integers read 0; rows keep their length.
        {R"({"width":2,"height":2,"layers":[{"tiles":[[-1,4294967295,2.5],"row",[true]]}]})",
         2,
         2,
         16,
         {{{-1, -1, 0}, {}, {0}}}},
        // "tiles" wins over "data"; an empty "data" is flat zeros.
        {R"({"width":2,"height":1,"layers":[{"tiles":[[7]],"data":[1,2]},{"data":[]},{}]})",
         2,
         1,
         16,
         {{{7}}, {{0, 0}}, {{0, 0}}}},
    };
    for (const auto& c : cases) {
        // Fields are compared as parsed: rows keep the length the file gave them.
        auto map = parse(c.json);
        EXPECT_EQ(map.width, c.width) << c.json;
        EXPECT_EQ(map.height, c.height) << c.json;
        EXPECT_EQ(map.tile_width, c.tile_width) << c.json;
        EXPECT_EQ(map.tiles, c.tiles) << c.json;
    }
}

// A negative width or height is refused; other unusable values still count
// as absent.
TEST(TileMapFile, NegativeMapSizesAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"width":-5,"height":3})",
         "Map file 'test.json' is broken: \"width\" is -5, and a size cannot be negative"},
        {R"({"mapWidth":4,"width":-5,"mapHeight":-1.5})",
         "Map file 'test.json' is broken: \"mapHeight\" is -1.5, and a size cannot be negative"},
    };
    for (const auto& [text, error] : cases) {
        auto map = parse_tile_map("test.json", text, std::nullopt);
        ASSERT_FALSE(map) << text;
        EXPECT_EQ(map.error(), error);
    }
    // A string "-5" and a negative tile width count as absent, not as negative sizes.
    EXPECT_TRUE(
        parse_tile_map("test.json", R"({"width":"-5","height":2,"tileWidth":-3})", std::nullopt));
}

TEST(TileMapFile, MetadataLayerKeys) {
    // Layers become metadata through "type", "layerType" or a "metaData" key; later ones overwrite
    // earlier cells only with non-empty text. Row 0 gets "z" in the cell where the first layer had
    // a number, "far" lies past width 3 and is dropped, and the flat list fills row 1 from index 3
    // while "beyond" at index 6 lies past the 6 cells.
    auto map = parse(R"({"width":3,"height":2,"layers":[
        {"type":"metadata","metadata":[["x",1,"y"]]},
        {"layerType":"metadata"},
        {"metaData":"not rows","data":[["","z"],["","","","far"]]},
        {"type":"metadata","data":["","","","w",5,"","beyond"]}]})");
    EXPECT_TRUE(map.tiles.empty());
    EXPECT_EQ(map.metadata,
              (std::vector<std::vector<std::string>>{{"x", "z", "y"}, {"w", "", ""}}));

    // Empty metadata layers cost nothing however large the map.
    std::string many = R"({"width":1024,"height":1024,"layers":[{"type":"metadata","data":[]})";
    // 301 metadata layers over a 1024x1024 map, all accepted.
    for (int i = 0; i < 300; ++i) many += R"(,{"type":"metadata","data":[]})";
    many += "]}";
    EXPECT_TRUE(parse_tile_map("many.json", many, std::nullopt));
}

TEST(TileMapFile, MixedSpellingsMetadataLayersAndAnimations) {
    MapFixture f;
    ASSERT_TRUE(f.create("mixed.json"));
    ASSERT_TRUE(f.host.sync());
    // query_map_size reports the map's width and height in tiles for layer 2.
    EXPECT_EQ(f.bus.query_map_size(2), (std::pair<std::uint32_t, std::uint32_t>{3, 2}));

    // Tile layers in file order: rows, a "layerType" tile layer whose
    // "type" is never looked at, data rows, and a non-object (zeros).
    EXPECT_EQ(f.bus.query_map_tile(2, 2, 1, 0), 6);
    EXPECT_EQ(f.bus.query_map_tile(2, 0, 0, 1), 9);
    EXPECT_EQ(f.bus.query_map_tile(2, 2, 1, 2), 0);
    EXPECT_EQ(f.bus.query_map_tile(2, 1, 1, 3), 0);
    // Tile layer 4 does not exist: the file has four, indexed 0 to 3.
    EXPECT_EQ(f.bus.query_map_tile(2, 0, 0, 4), std::nullopt);

    // The later metadata layer overwrites cell by cell; empty texts do not.
    EXPECT_EQ(f.bus.query_map_meta(2, 0, 0), "a");
    EXPECT_EQ(f.bus.query_map_meta(2, 2, 0), "b");
    EXPECT_EQ(f.bus.query_map_meta(2, 1, 1), "key");
    EXPECT_EQ(f.bus.query_map_meta(2, 2, 1), "");
    // x = 3 lies past the map's width of 3.
    EXPECT_EQ(f.bus.query_map_meta(2, 3, 0), std::nullopt);

    const auto tilemaps = f.host.commands_of<CreateTilemapCmd>();
    ASSERT_EQ(tilemaps.size(), 1u);
    const auto& cmd = tilemaps[0];
    EXPECT_EQ(cmd.tile_width, 16u);
    EXPECT_EQ(cmd.tile_height, 12u);
    EXPECT_EQ(cmd.tileset, "");
    // CreateTilemap carries a flat grid of 3x2 = 6 tiles, row by row.
    EXPECT_EQ(cmd.tiles, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(cmd.wrap_y);
    EXPECT_EQ(cmd.speed_fps, 60.0f);
    ASSERT_EQ(cmd.animations.size(), 2u);
    EXPECT_EQ(cmd.animations[0],
              (TilemapAnimation{.base_tile = 4, .frames = {4, 5, 6}, .frame_time_ms = 100}));
    EXPECT_EQ(cmd.animations[1],
              (TilemapAnimation{.base_tile = 1, .frames = {1, 2}, .frame_time_ms = 200}));
    // An empty tileset name preloads nothing.
    EXPECT_EQ(f.host.count(K::LoadSpriteSheet), 0u);
}

TEST(TileMapFile, ShortAndRaggedLayersGiveTheEngineExactlyWidthTimesHeight) {
    MapFixture f;
    ASSERT_TRUE(f.create("short_flat.json", std::nullopt, 1));
    ASSERT_TRUE(f.create("ragged.json", std::nullopt, 3));
    ASSERT_TRUE(f.host.sync());
    const auto tilemaps = f.host.commands_of<CreateTilemapCmd>();
    ASSERT_EQ(tilemaps.size(), 2u);
    // short_flat gives 5 values for 12 cells; the rest are padded with zeros.
    EXPECT_EQ(tilemaps[0].tiles, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}));
    // Each ragged row is cut or padded to width 4, and missing rows are padded with zeros.
    EXPECT_EQ(tilemaps[1].tiles, (std::vector<std::int32_t>{1, 2, 0, 0, 3, 4, 5, 6, 0, 0, 0, 0}));
    // The queries still see each row as the file wrote it.
    EXPECT_EQ(f.bus.query_map_tile(3, 4, 1, 0), 7);
    // Row 0 has only two entries, so x = 2 finds no tile; row 2 has none.
    EXPECT_EQ(f.bus.query_map_tile(3, 2, 0, 0), std::nullopt);
    EXPECT_EQ(f.bus.query_map_tile(3, 0, 2, 0), std::nullopt);
}

TEST(TileMapFile, MapsTooLargeAreRefusedNamingTheFile) {
    MapFixture f;
    auto huge = f.create("huge.json");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(),
              "Map file 'huge.json' is too large: 100000x100000 tiles (at most 4194304 tiles)");

    // Each stored layer holds the whole grid: many empty layers are refused too.
    std::string many = R"({"width":2048,"height":2048,"layers":[{})";
    for (int i = 0; i < 8; ++i) many += ",{}";
    many += "]}";
    auto layers = parse_tile_map("many.json", many, std::nullopt);
    ASSERT_FALSE(layers);
    EXPECT_EQ(layers.error(),
              "Map file 'many.json' is too large: 9 tile layers of 2048x2048 tiles");

    // A narrow map costs a vector per row: a few bytes of file would ask
    // for gigabytes though the cells pass the cell cap.
    const struct {
        const char* text;
        const char* error;
    } narrow[] = {
        {R"({"width":1,"height":4194304,"layers":[{},{},{},{},{},{},{},{}]})",
         "Map file 'narrow.json' is too large: 8 tile layers of 1x4194304 tiles need more than 256 "
         "MiB"},
        {R"({"width":1,"height":4194304,"layers":[{"metaData":[]}]})",
         "Map file 'narrow.json' is too large: 0 tile layers of 1x4194304 tiles need more than 256 "
         "MiB"},
    };
    for (const auto& c : narrow) {
        auto refused = parse_tile_map("narrow.json", c.text, std::nullopt);
        ASSERT_FALSE(refused) << c.text;
        EXPECT_EQ(refused.error(), c.error);
    }

    // Zero sides count as one, so a zero width cannot hide a huge height.
    EXPECT_FALSE(parse_tile_map("tall.json", R"({"width":0,"height":4000000000})", std::nullopt));
    ASSERT_TRUE(f.host.sync());
    // No command goes out and no map is stored after a refused map.
    EXPECT_TRUE(f.host.commands().empty());
    EXPECT_EQ(f.bus.query_map_size(2), std::nullopt);
}

TEST(TileMapFile, FailuresStoreAndSendNothing) {
    MapFixture f;
    auto missing = f.create("nope.json");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Failed to read map file 'nope.json': "))
        << missing.error();
    auto broken = f.create("broken.json");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Failed to parse map JSON 'broken.json': "))
        << broken.error();
    auto index = f.create("mixed.json", 4);
    ASSERT_FALSE(index);
    // The message reports how many tile layers the file holds.
    EXPECT_EQ(index.error(), "Map layer index 4 not found in map data (only 4 tile layers)");
    ASSERT_TRUE(f.host.sync());
    EXPECT_TRUE(f.host.commands().empty());
    EXPECT_EQ(f.bus.query_map_size(2), std::nullopt);

    // With an index only that tile layer is kept, as layer 0.
    ASSERT_TRUE(f.create("mixed.json", 1));
    // This is the tile that query_map_tile returned for tile layer 1 of the whole map.
    EXPECT_EQ(f.bus.query_map_tile(2, 0, 0, 0), 9);
    EXPECT_EQ(f.bus.query_map_tile(2, 0, 0, 1), std::nullopt);
}

TEST(TileMapFile, FileWithoutLayersIsAllZeros) {
    MapFixture f;
    ::testing::internal::CaptureStderr();
    // Index 3 is accepted though the file has no tile layers.
    ASSERT_TRUE(f.create("no_layers.json", 3));
    const auto diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(f.host.sync());
    // The tileset cannot be read, so no LoadSpriteSheet appears between the two commands.
    EXPECT_EQ(f.host.kinds(), (std::vector{K::CreateLayer, K::CreateTilemap}));
    EXPECT_EQ(f.host.commands_of<CreateLayerCmd>().at(0),
              (CreateLayerCmd{.id = 2, .width = 640, .height = 480}));
    // Six zeros fill the 3x2 map.
    EXPECT_EQ(f.host.commands_of<CreateTilemapCmd>().at(0).tiles, std::vector<std::int32_t>(6, 0));
    EXPECT_EQ(f.bus.query_map_meta(2, 0, 0), std::nullopt);
    EXPECT_EQ(f.bus.query_map_tile(2, 0, 0, 0), std::nullopt);
    EXPECT_NE(diagnostics.find("[GraphicsBus] Warning: Cannot read tileset 'gone.png': "),
              std::string::npos)
        << diagnostics;
    EXPECT_NE(diagnostics.find(
                  "[GraphicsBus] create_map called: file=no_layers.json, layer_id=2, speed=60\n"
                  "[GraphicsBus] Map loaded: 3x2 tiles, 0 tile layers, 0 animations\n"),
              std::string::npos)
        << diagnostics;
    EXPECT_NE(diagnostics.find(
                  "[GraphicsBus] Sending CreateTilemap: layer_id=2, 3x2 tiles, 0 animations\n"),
              std::string::npos);
}

TEST(TileMapFile, TilesetIsReadBesideTheMapThroughTheGameFolder) {
    MapFixture f;
    ASSERT_TRUE(f.create("levels/level1.json"));
    ASSERT_TRUE(f.host.sync());
    const auto sheets = f.host.commands_of<LoadSpriteSheetCmd>();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, "tiles.png");
    EXPECT_EQ(sheets[0].frame_width, 16u);
    // The sprite sheet's hash is computed from the tileset file's raw bytes.
    EXPECT_EQ(sheets[0].hash, deveviduvi::compute_hash("\x89PNG fake tileset"));
    EXPECT_EQ(f.host.commands_of<CreateTilemapCmd>().at(0).tileset, "tiles.png");
    // The preloaded tileset is not reported by resource_exists.
    EXPECT_FALSE(f.bus.resource_exists("tiles.png"));

    // A tileset outside the game folder is refused by the game's file bus;
    // the map is still made.
    f.host.clear();
    ::testing::internal::CaptureStderr();
    // The tileset path climbs out of the game folder; io::LocalBus refuses it, and only a warning
    // results.
    ASSERT_TRUE(f.create("levels/escape.json"));
    const auto diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(f.host.sync());
    EXPECT_EQ(f.host.count(K::LoadSpriteSheet), 0u);
    EXPECT_EQ(f.host.count(K::CreateTilemap), 1u);
    EXPECT_NE(
        diagnostics.find("[GraphicsBus] Warning: Cannot read tileset 'levels/../../outside.png': "),
        std::string::npos)
        << diagnostics;

    // An engine that rejects the tileset only costs a warning.
    f.host.reply_next(testing::error_event("bad image"));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(f.create("levels/level1.json"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "[GraphicsBus] Warning: Failed to preload tileset 'tiles.png': bad image\n"),
              std::string::npos);

    // One refused for want of room was told of by the engine: no second
    // line here.
    f.host.reply_next(testing::error_event(no_room_message(16, 16, 1024, 1024)));
    ::testing::internal::CaptureStderr();
    // A LoadSpriteSheet refused for want of room produces no warning, and the map is still made.
    ASSERT_TRUE(f.create("levels/level1.json"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Warning"), std::string::npos);
}

TEST(TileMapQueries, CellsUnderPositions) {
    MapFixture f;
    // A scroll of 10 in x is set before the screen-position query.
    ASSERT_TRUE(f.create("short_flat.json"));  // 16x16 cells
    f.bus.set_layer_scroll(2, 10, 0);
    using Cell = std::pair<std::int32_t, std::int32_t>;
    EXPECT_EQ(f.bus.query_map_tile_coord(2, 20, 0), (Cell{1, 0}));
    EXPECT_EQ(f.bus.query_map_world_tile_coord(2, 20, 0), (Cell{1, 0}));
    // -20 gives -1 and -5 gives 0: cells are found by division that truncates toward zero.
    EXPECT_EQ(f.bus.query_map_world_tile_coord(2, -20, -5), (Cell{-1, 0}));
    // 1000 / 16 = 62 and 17 / 16 = 1; the world query ignores the layer scroll.
    EXPECT_EQ(f.bus.query_map_world_tile_coord(2, 1000, 17), (Cell{62, 1}));
    // No map is stored for layer 3.
    EXPECT_EQ(f.bus.query_map_tile_coord(3, 0, 0), std::nullopt);
    EXPECT_EQ(f.bus.query_map_tile(2, -1, 0, 0), std::nullopt);
    EXPECT_EQ(f.bus.query_map_meta(2, 0, -1), std::nullopt);

    // Sizes above 2^31 - 1 divide as negative numbers, even at the extremes.
    MapData odd;
    odd.tile_width = 4294967295u;
    odd.tile_height = 0;
    // A zero tile height yields no cell instead of a division by zero.
    EXPECT_EQ(map_cell_at(odd, 0, 0), std::nullopt);
    odd.tile_height = 4294967295u;
    // The height read as -1 turns 7 into -7, and INT32_MIN divided by -1 comes back as INT32_MIN.
    EXPECT_EQ(map_cell_at(odd, INT32_MIN, 7), (Cell{INT32_MIN, -7}));
}

TEST(TileMapQueries, RegionListsFilledCellsInAnyCornerOrder) {
    auto map = parse(R"({"width":3,"height":2,"layers":[
        {"tiles":[[-1,0,5],[-1,-1]]},
        {"type":"metadata","data":[["","","x"],["","note"]]}]})");
    // A cell is listed when its tile is not -1 or its metadata is non-empty, row by row: (1,0)
    // holds tile 0 with no text and counts, while (0,0) with -1 and "" does not.
    const std::vector<MapCell> expected = {{"", 1, 0, 0}, {"x", 2, 0, 5}, {"note", 1, 1, -1}};
    EXPECT_EQ(map_region(map, 0, 0, 2, 1), expected);
    // Corners may come in either order and extend past the map; they are limited to the map's
    // cells.
    EXPECT_EQ(map_region(map, 9, 9, -4, -4), expected);
    // A region wholly left of the map lists nothing.
    EXPECT_TRUE(map_region(map, -10, 0, -1, 1).empty());
    // The single cell (2,1) lies past its row's two entries and holds no text.
    EXPECT_EQ(map_region(map, 2, 1, 2, 1), std::vector<MapCell>{});
    MapFixture f;
    // Layer 7 has no map, so the region query lists nothing.
    EXPECT_TRUE(f.bus.query_map_data(7, 0, 0, 5, 5).empty());
}

}  // namespace
}  // namespace vezezavor
