// Image loading, PUTIMAGE, drawing targets, FREE and the layer, scroll and
// cursor statements as programs, against the recording graphics host and a
// fresh game folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/testing/test_paths.hpp"
#include "deveviduvi/content_hash.hpp"
#include "exec_runtime_fixture.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/image_codec/png_encoder.hpp"
#include "vezezavor/image_codec/testing/aseprite_writer.hpp"
#include "vozorode_protocol/no_room.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace vezezavor::exec::testing {
namespace {

using namespace vozorode_protocol;
using K = GfxCommandKind;
using Grid = std::vector<std::vector<std::int32_t>>;

// Only the header is ever read on this side; the engine decodes the rest.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    // Builds only the eight-byte PNG signature and the IHDR chunk's length and type, then width,
    // height and five setting bytes, with no CRC and no pixel data. The result is 29 bytes, and
    // the tests rely on the sizes being readable from it.
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    // Width, then height, each written big-endian with the high byte first. For example, 64
    // becomes the bytes 00 00 00 40 as the shift steps through 24, 16, 8 and 0.
    for (const std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((v >> shift) & 0xFF);
    }
    // Bit depth 8 and colour type 6, then zero compression, filter and interlace. Truncating the
    // header to 23 bytes, as tiny.png does, cuts into the height field.
    bytes += std::string("\x08\x06\0\0\0", 5);
    return bytes;
}

// Each test gets its own temporary game folder as the runtime's base directory. Graphics go to a
// RecordingGfxHost that lives as long as the fixture, so its command log outlives the contexts
// that reset() replaces.
class ExecImage : public ExecRuntime {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vz-exec-image-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX suffix in place, so after the call pattern holds the created
        // directory's path. A null result aborts SetUp before any context is built.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        make_context();
    }
    // Builds a whole new context and a new StoppingSystemClient on every call, so errors and
    // program state from an earlier run do not carry over. The graphics host and the folder are
    // kept.
    void make_context() {
        system = std::make_shared<StoppingSystemClient>();
        interp::NativeServices services;
        services.system_client = system;
        services.graphics_client = host.client();
        services.base_directory = folder;
        auto made = runtime::with_native_services(std::move(services), options);
        ASSERT_TRUE(made);
        ctx = std::move(*made);
        // Hands the new context's stop flag to the system client, which is why this must run after
        // ctx is assigned.
        system->stop = ctx->stop_flag();
        // Registers the built-in functions into this context's own function table, so each fresh
        // context gets them.
        builtins::register_functions(ctx->functions());
    }
    void TearDown() override {
        std::error_code ignored;
        // Uses the error_code overload so a failed removal does not throw out of TearDown.
        std::filesystem::remove_all(folder, ignored);
    }
    void write(const std::string& name, const std::string& content) {
        // Binary mode writes bytes such as \r\n and \x1a unchanged, which the PNG and Aseprite
        // fixtures need.
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    void write(const std::string& name, const std::vector<std::uint8_t>& content) {
        write(name, std::string(content.begin(), content.end()));
    }
    std::vector<GfxCommand> sent() {
        // Syncs first so every command the program sent has been recorded. A leading CreateWindow
        // is then dropped so tests compare only what their statements produced.
        EXPECT_TRUE(host.sync());
        std::vector<GfxCommand> all = host.commands();
        if (!all.empty() && all.front().kind() == K::CreateWindow) all.erase(all.begin());
        return all;
    }
    std::string only_error() {
        const auto reported = errors();
        // Expects exactly one reported error, and returns an empty string rather than indexing an
        // empty list when there is none.
        EXPECT_EQ(reported.size(), 1u);
        return reported.empty() ? "" : reported[0].message;
    }
    // An error stops the program; the next run starts afresh.
    void reset() {
        // The sync runs after the new context exists and before clear(), so commands still in
        // flight from the previous run are recorded and then discarded instead of leaking into the
        // next run.
        make_context();
        EXPECT_TRUE(host.sync());
        host.clear();
    }
    // Runs the source in a fresh context and expects exactly one PutImageCmd, returning a default
    // command when none arrived so the comparison fails instead of crashing.
    PutImageCmd only_putimage(const std::string& source) {
        reset();
        run_source(source);
        EXPECT_TRUE(host.sync());
        const auto puts = host.commands_of<PutImageCmd>();
        EXPECT_EQ(puts.size(), 1u) << source;
        return puts.empty() ? PutImageCmd{} : puts[0];
    }

    std::filesystem::path folder;
    vozorode_protocol::testing::RecordingGfxHost host;
};

TEST_F(ExecImage, PutImageFields) {
    struct Case {
        const char* source;
        PutImageCmd expected;
    };
    const Case cases[] = {
        {"PUTIMAGE (10.7, -3.2), \"hero\"", {.x = 10, .y = -3, .texture = "hero", .layer = 0}},
        {"PUTIMAGE 5, 7", {.texture = "7", .layer = 0}},
        {"PUTIMAGE (1, 2), \"s\", 1", {.x = 1, .y = 2, .texture = "s", .frame = 0, .layer = 0}},
        {"PUTIMAGE (1, 2), \"s\", 0", {.x = 1, .y = 2, .texture = "s", .frame = 0, .layer = 0}},
        {"PUTIMAGE (1, 2), \"s\", 3", {.x = 1, .y = 2, .texture = "s", .frame = 2, .layer = 0}},
        {"f = -1 \\ 1\nPUTIMAGE (1, 2), \"s\", f",
         {.x = 1, .y = 2, .texture = "s", .frame = 4294967294u, .layer = 0}},
        {"PUTIMAGE (0, 0), \"s\" ALPHA(0.5)", {.texture = "s", .alpha = 0.5f, .layer = 0}},
        {"PUTIMAGE (0, 0), \"s\" ALPHA(\"x\")", {.texture = "s", .alpha = 0.0f, .layer = 0}},
        {"PUTIMAGE (0, 0), \"s\" ROTATE(45)", {.texture = "s", .rotate = 45.0f, .layer = 0}},
        {"PUTIMAGE (0, 0), \"s\" ROTATE(45, 0, 0)",
         {.texture = "s", .rotate = 45.0f, .rotate_origin = Vec2f{0, 0}, .layer = 0}},
        {"PUTIMAGE (0, 0), \"s\" SCALE(2, 3) SCALETO(32, 16) FLIPX",
         {.texture = "s",
          .scale = Vec2f{2, 3},
          .flip_x = true,
          .layer = 0,
          .scale_to = Vec2f{32, 16}}},
        {"PUTIMAGE (0, 0), \"s\", 2 REGION(16, 0, 32, 16)",
         {.texture = "s", .frame = 1, .region = Rect{16, 0, 32, 16}, .layer = 0}},
    };
    for (const Case& c : cases) {
        const PutImageCmd got = only_putimage(c.source);
        // value_or(7) only puts the received frame into the failure message; it does not affect
        // the comparison.
        EXPECT_EQ(got, c.expected) << c.source << " frame " << got.frame.value_or(7);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecImage, PutImageMapIsClampedToTheArray) {
    // Fills a(r, c) with r * 100 + c, then overwrites a(0, 0) with 0 and a(0, 1) with 5. This lets
    // the first case show how those two small values are turned into tile numbers.
    const std::string setup =
        "DIM a(10, 20) AS INTEGER\nFOR r = 0 TO 9\nFOR c = 0 TO 19\na(r, c) = r * 100 + "
        "c\nNEXT\nNEXT\n"
        "a(0, 0) = 0\na(0, 1) = 5\n";
    struct Case {
        const char* call;
        Grid grid;
    };
    // The four numbers are the start column, start row, end column and end row, and both ends are
    // inclusive. Each cell is sent as its value minus one. For example, 0 becomes -1, 5 becomes 4
    // and a(1, 3) = 103 becomes 102. A start past its end gives empty rows, or no rows at all.
    // Ends beyond the array clamp to column 19 and row 9, so 818 becomes 817. A start column of -1
    // yields only column 19, giving 19 - 1 = 18.
    const Case cases[] = {
        {"MAP(a, 0, 0, 3, 1)", {{-1, 4, 1, 2}, {99, 100, 101, 102}}},
        {"MAP(a, 5, 0, 2, 1)", {{}, {}}},
        {"MAP(a, 0, 3, 5, 1)", {}},
        {"MAP(a, -1, 0, 19, 0)", {{18}}},
        {"MAP(a, 18, 8, 100, 100)", {{817, 818}, {917, 918}}},
    };
    for (const Case& c : cases) {
        const PutImageCmd cmd =
            only_putimage(setup + "PUTIMAGE (0, 0), \"t\", 3, REGION(0, 0, 1, 1) " + c.call + "\n");
        ASSERT_TRUE(cmd.map.has_value()) << c.call;
        EXPECT_EQ(*cmd.map, c.grid) << c.call;
        // A MAP replaces both the frame and the REGION given earlier in the same statement.
        EXPECT_FALSE(cmd.frame.has_value());
        EXPECT_FALSE(cmd.region.has_value());
    }
    const PutImageCmd scalar =
        only_putimage("x = 4\nPUTIMAGE (0, 0), \"t\", 2 MAP(x, 0, 0, 1, 1)\n");
    EXPECT_EQ(scalar.map, std::optional<Grid>(Grid{}));
    EXPECT_FALSE(scalar.frame.has_value());
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecImage, PutImageOpensAFrameOnlyOutsideOne) {
    // Outside an explicit frame, a drawing statement is wrapped in its own BeginFrame and EndFrame
    // pair.
    run_source("PUTIMAGE (0, 0), \"a\"\n");
    EXPECT_EQ(sent(),
              (std::vector<GfxCommand>{BeginFrameCmd{}, PutImageCmd{.texture = "a", .layer = 0},
                                       EndFrameCmd{}}));
    host.clear();
    // Inside BEGIN FRAME … END FRAME no extra pair is added, so each kind is counted exactly once.
    run_source("BEGIN FRAME\nPUTIMAGE (0, 0), \"a\"\nEND FRAME\n");
    EXPECT_TRUE(host.sync());
    EXPECT_EQ(host.count(K::BeginFrame), 1u);
    EXPECT_EQ(host.count(K::EndFrame), 1u);
}

TEST_F(ExecImage, SetImageBindsLayersAndReturnsToTheScreenLayer) {
    // Image layers are numbered from 100 in the order the names are first bound. Binding "a" again
    // reuses 100, while "A" gets a new number, 102. An empty name sends a bare SetRenderTargetCmd
    // and sends later drawing back to layer 2, chosen by SET LAYER.
    run_source(
        "SET LAYER 2\nSET IMAGE \"a\"\nPSET (1, 1)\nSET IMAGE \"b\"\nSET IMAGE \"a\"\n"
        "SET IMAGE \"A\"\nSET IMAGE \"\"\nPSET (2, 2)\n");
    EXPECT_TRUE(host.sync());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(
        host.commands_of<SetRenderTargetCmd>(),
        (std::vector<SetRenderTargetCmd>{{"a", 100}, {"b", 101}, {"a", 100}, {"A", 102}, {}}));
    const auto psets = host.commands_of<PsetCmd>();
    ASSERT_EQ(psets.size(), 2u);
    EXPECT_EQ(psets[0].layer, std::optional<Layer>(100));
    EXPECT_EQ(psets[1].layer, std::optional<Layer>(2));
}

TEST_F(ExecImage, TheImageAfterTheLastImageLayerIsRefused) {
    // Layers 100 through 255 give 156 image slots, so the 157th distinct name is refused. The
    // error then stops the program before the PSET is sent.
    run_source("FOR i = 1 TO 157\nSET IMAGE \"img\" + STR$(i)\nNEXT\nPSET (0, 0)\n");
    EXPECT_NE(only_error().find("at most 156 images"), std::string::npos) << only_error();
    EXPECT_TRUE(host.sync());
    const auto targets = host.commands_of<SetRenderTargetCmd>();
    ASSERT_EQ(targets.size(), 156u);
    EXPECT_EQ(targets.back().layer, std::optional<Layer>(255));
    EXPECT_EQ(host.count(K::Pset), 0u);
}

TEST_F(ExecImage, FreeLayerNumbers) {
    struct Case {
        const char* source;
        std::optional<Layer> freed;
    };
    const Case cases[] = {
        {"FREE LAYER 0", std::nullopt},
        {"FREE LAYER 256", std::nullopt},
        {"FREE LAYER 0.5", std::nullopt},
        {"FREE LAYER \"x\"", std::nullopt},
        {"FREE LAYER 257", 1},
        {"FREE LAYER -1 \\ 1", 255},
    };
    for (const Case& c : cases) {
        reset();
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(host.sync());
        const auto freed = host.commands_of<FreeLayerCmd>();
        if (c.freed) {
            EXPECT_TRUE(errors().empty()) << c.source;
            EXPECT_EQ(freed, (std::vector<FreeLayerCmd>{{*c.freed}})) << c.source;
        } else {
            EXPECT_EQ(only_error(), "Cannot free layer 0 (default screen layer)") << c.source;
            EXPECT_TRUE(freed.empty()) << c.source;
        }
    }
}

TEST_F(ExecImage, LoadImgRecordsSizesAndFrameCounts) {
    write("hero.png", png_header(64, 32));
    // A 64 by 32 picture with 16 by 16 frames gives 4 × 2 = 8 frames. A frame width of 0 still
    // sends a LoadSpriteSheetCmd with width 0, but the frame count is recorded as 1. A plain load
    // sends LoadTexture instead.
    run_source(
        "LOADIMG \"hero.png\", \"sheet\" AS SPRITESHEET(16, 16)\n"
        "LOADIMG \"hero.png\", \"zero\" AS SPRITESHEET(0, 16)\n"
        "LOADIMG \"hero.png\", \"plain\"\n");
    EXPECT_TRUE(host.sync());
    EXPECT_TRUE(errors().empty());
    GraphicsBus& bus = *ctx->graphics();
    // Looking up "SHEET" finds the image loaded as "sheet", so this lookup does not depend on
    // case.
    EXPECT_EQ(bus.get_frame_count("SHEET"), 8u);
    EXPECT_EQ(bus.get_frame_count("zero"), 1u);
    EXPECT_EQ(bus.get_frame_count("plain"), 1u);
    EXPECT_TRUE(bus.resource_exists("sheet"));
    EXPECT_TRUE(bus.resource_exists("plain"));
    const auto sheets = host.commands_of<LoadSpriteSheetCmd>();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[1].frame_width, 0u);
    EXPECT_EQ(host.count(K::LoadTexture), 1u);
}

// Every format the engine decodes has its size read, for plain images and
// for the frame counts of sprite sheets.
TEST_F(ExecImage, LoadImgReadsTheSizeOfEveryPictureFormat) {
    // Copies real fixture pictures from the source tree, so the folder holds genuinely encoded
    // files in each format.
    const std::string fixtures =
        std::string(vz_test_paths::source_root) + "/vozorode/engine/tests/fixtures/";
    for (const char* name : {"quadrants.gif", "quadrants.jpg", "quadrants.webp", "quadrants.tiff",
                             "quadrants.qoi", "quadrants.bmp", "gradient.webp"}) {
        std::filesystem::copy_file(fixtures + name, folder / name);
    }
    run_source(
        "LOADIMG \"quadrants.gif\", \"gif\"\n"
        "LOADIMG \"quadrants.jpg\", \"jpg\" AS SPRITESHEET(8, 8)\n"
        "LOADIMG \"quadrants.webp\", \"webp\" AS SPRITESHEET(4, 16)\n"
        "LOADIMG \"quadrants.tiff\", \"tiff\"\n"
        "LOADIMG \"quadrants.qoi\", \"qoi\"\n"
        "LOADIMG \"quadrants.bmp\", \"bmp\" AS SPRITESHEET(16, 2)\n"
        "LOADIMG \"gradient.webp\", \"gradient\" AS SPRITESHEET(10, 6)\n");
    EXPECT_TRUE(host.sync());
    EXPECT_TRUE(errors().empty());
    GraphicsBus& bus = *ctx->graphics();
    // The counts fit 16 by 16 quadrant pictures. For example, 8 by 8 frames give 2 × 2 = 4, 4 by
    // 16 frames give 4 × 1 = 4, and 16 by 2 frames give 1 × 8 = 8. Loads without SPRITESHEET count
    // as one frame.
    const std::pair<const char*, std::uint32_t> frames[] = {
        {"gif", 1}, {"jpg", 4}, {"webp", 4}, {"tiff", 1}, {"qoi", 1}, {"bmp", 8}, {"gradient", 4},
    };
    for (const auto& [image, count] : frames) EXPECT_EQ(bus.get_frame_count(image), count) << image;
}

TEST_F(ExecImage, LoadImgFailuresReachNoEngine) {
    struct Case {
        const char* source;
        const char* error;
    };
    // JPEG-looking bytes followed by text whose dimensions cannot be parsed, as the second case
    // expects.
    write("photo.jpg", "\xff\xd8\xff\xe0 not a png at all, but long enough");
    write("tiny.png", png_header(8, 8).substr(0, 23));
    // The unreadable file is reported even though its sheet width is 1 / 0. Messages are matched
    // by prefix because a system reason follows the colon.
    const Case cases[] = {
        {"LOADIMG \"missing.png\", \"m\" AS SPRITESHEET(1 / 0, 1)", "Cannot read 'missing.png': "},
        {"LOADIMG \"photo.jpg\", \"p\"", "Cannot parse dimensions for 'p'"},
        {"LOADIMG \"tiny.png\", \"t\"", "Cannot parse dimensions for 't'"},
        {"LOADIMG \"Missing.ASEPRITE\", \"a\"", "Cannot read ASE file 'Missing.ASEPRITE': "},
    };
    for (const Case& c : cases) {
        reset();
        run_source(std::string(c.source) + "\n");
        // rfind with position 0 only tests whether the message starts with the expected text.
        EXPECT_EQ(only_error().rfind(c.error, 0), 0u) << c.source;
        // Neither a texture nor a sprite sheet may reach the host when the load fails.
        EXPECT_EQ(host.count(K::LoadTexture) + host.count(K::LoadSpriteSheet), 0u) << c.source;
    }
    // Clears the log and the errors directly instead of calling reset(), so this run reuses the
    // context of the last failing case.
    host.clear();
    system->errors.clear();
    // The same unparseable JPEG, loaded as a sprite sheet, reports no error and is recorded as one
    // frame.
    run_source("LOADIMG \"photo.jpg\", \"p\" AS SPRITESHEET(8, 8)\n");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(ctx->graphics()->get_frame_count("p"), 1u);
}

// An image the engine refuses for want of room was told of there: the
// statement goes on without it, and the name stays unknown here.
TEST_F(ExecImage, ImagesRefusedForWantOfRoomStayUnknown) {
    // Writes both a PNG header and a two-frame Aseprite file, so every load path has a readable
    // source.
    write("hero.png", png_header(64, 32));
    write("hero.ase",
          image_codec::testing::write_aseprite(image_codec::testing::two_frame_document()));
    const char* sources[] = {
        "LOADIMG \"hero.png\", \"img\"",
        "LOADIMG \"hero.png\", \"img\" AS SPRITESHEET(16, 16)",
        "LOADIMG \"hero.ase\", \"img\"",
        "TEXTTOIMAGE \"hi\", \"img\"",
        "TOSPRITESHEET \"img\", \"a\", \"b\"",
    };
    // Every load-like command is answered with the host's no-room error for a 64 by 32 image in a
    // 1024 by 1024 space.
    for (const GfxCommandKind kind :
         {K::LoadTexture, K::LoadSpriteSheet, K::TextToImage, K::ToSpriteSheet}) {
        host.respond_to(kind, [](const GfxCommand&) -> std::optional<GfxEvent> {
            return GfxEvent::Error{.message = no_room_message(64, 32, 1024, 1024)};
        });
    }
    for (const char* source : sources) {
        reset();
        // The AFTER assignment shows the program kept running past the refused statement, and no
        // error is reported here. The name stays unknown, and the frame count for an unknown name
        // reads as 1.
        run_source(std::string(source) + "\nAFTER = 1\n");
        EXPECT_TRUE(host.sync());
        EXPECT_TRUE(errors().empty()) << source;
        EXPECT_EQ(global("AFTER"), 1) << source;
        EXPECT_FALSE(ctx->graphics()->resource_exists("img")) << source;
        EXPECT_EQ(ctx->graphics()->get_frame_count("img"), 1u) << source;
    }
}

TEST_F(ExecImage, AsepriteFramesBecomeOneHashedStrip) {
    namespace codec = image_codec;
    // The two 4 by 2 Aseprite frames are expected to reach the host as one 8 by 2 strip, with the
    // frames placed side by side.
    write("Hero.ASEPRITE", codec::testing::write_aseprite(codec::testing::two_frame_document()));
    run_source(
        "LOADIMG \"Hero.ASEPRITE\", \"hero\"\n"
        "LOADIMG \"Hero.ASEPRITE\", \"wide\" AS SPRITESHEET(8, 2)\n");
    EXPECT_TRUE(host.sync());
    EXPECT_TRUE(errors().empty());
    // Red, red, red, red | blue, green, blue, blue on both rows but the
    // green pixel's.
    codec::RgbaImage strip{.width = 8, .height = 2};
    // Rebuilds that strip pixel by pixel: red in columns 0–3, then blue in columns 4–7, except for
    // a green pixel at column 5 of row 0. The pixels are stored as RGBA with full alpha.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool green = y == 0 && x == 5;
            const std::uint8_t r = x < 4 ? 255 : 0;
            const std::uint8_t g = green ? 255 : 0;
            const std::uint8_t b = x >= 4 && !green ? 255 : 0;
            strip.pixels.insert(strip.pixels.end(), {r, g, b, 255});
        }
    }
    const auto png = codec::encode_png(strip);
    ASSERT_TRUE(png);
    const auto sheets = host.commands_of<LoadSpriteSheetCmd>();
    ASSERT_EQ(sheets.size(), 2u);
    // The sheet's hash is the content hash of the strip's PNG bytes, and its data decodes from
    // base64 to exactly those bytes.
    EXPECT_EQ(sheets[0].hash, std::optional<std::string>(
                                  deveviduvi::compute_hash(std::span<const std::uint8_t>(*png))));
    ASSERT_TRUE(sheets[0].data.has_value());
    EXPECT_EQ(deveviduvi::decode_base64(*sheets[0].data), std::optional(*png));
    EXPECT_EQ(sheets[0].frame_width, 4u);
    EXPECT_EQ(sheets[0].frame_height, 2u);
    // An explicit SPRITESHEET(8, 2) overrides the frame size taken from the file, so "wide" has a
    // single 8 by 2 frame.
    EXPECT_EQ(sheets[1].frame_width, 8u);
    GraphicsBus& bus = *ctx->graphics();
    EXPECT_EQ(bus.get_frame_count("HERO"), 2u);
    EXPECT_EQ(bus.get_frame_count("wide"), 1u);
    EXPECT_TRUE(bus.resource_exists("hero"));
}

TEST_F(ExecImage, BrokenAsepriteFilesStopTheProgramBeforeAnyUpload) {
    namespace codec = image_codec;
    codec::testing::AseDocument no_frames = codec::testing::two_frame_document();
    // A document with its frames removed, and one claiming 60000 frames of 60000 by 60000 pixels,
    // which exceeds the 33554432-pixel total.
    no_frames.frames.clear();
    codec::testing::AseDocument absurd = codec::testing::two_frame_document();
    absurd.width = absurd.height = 60000;
    absurd.declared_frames = 60000;
    write("none.ase", codec::testing::write_aseprite(no_frames));
    write("huge.ase", codec::testing::write_aseprite(absurd));
    // Two hundred 'x' bytes give a file that is not an Aseprite file at all.
    write("junk.ase", std::string(200, 'x'));
    struct Case {
        const char* source;
        const char* error;
    };
    const Case cases[] = {
        {"LOADIMG \"none.ase\", \"a\" AS SPRITESHEET(1 / 0, 1)",
         "Cannot load ASE file 'none.ase': ASE file has no frames"},
        {"LOADIMG \"huge.ase\", \"a\"",
         "Cannot load ASE file 'huge.ase': Cannot parse ASE file: 60000 by 60000 pixels in 60000 "
         "frames is too large (at most 33554432 pixels in all frames)"},
        {"LOADIMG \"junk.ase\", \"a\"",
         "Cannot load ASE file 'junk.ase': Cannot parse ASE file: not an Aseprite file (magic "
         "number 7878, expected A5E0)"},
    };
    for (const Case& c : cases) {
        reset();
        run_source(std::string(c.source) + "\n");
        EXPECT_EQ(only_error(), c.error) << c.source;
        EXPECT_EQ(host.count(K::LoadSpriteSheet), 0u) << c.source;
    }
}

TEST_F(ExecImage, LayerStatements) {
    // 320.9 truncates to 320. SET LAYER 300 is sent as 300 mod 256 = 44. SET SCROLL applies to
    // layer 3, the current layer at that point. A cursor set with no offsets and SET CURSOR OFF
    // each send a command with the omitted fields left empty.
    run_source(
        "CREATE LAYER 5, 320.9, 240\nSET LAYER 300\nSET LAYER 3, WRAPX\nSET SCROLL 10, 20\n"
        "SET CURSOR \"arrow\"\nSET CURSOR \"arrow\", 0, 0\nSET CURSOR OFF\nRESET LAYERS\n"
        "PSET (0, 0)\n");
    EXPECT_TRUE(host.sync());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(host.commands_of<CreateLayerCmd>(), (std::vector<CreateLayerCmd>{{5, 320, 240}}));
    EXPECT_EQ(host.commands_of<SetLayerCmd>(),
              (std::vector<SetLayerCmd>{{.id = 44}, {.id = 3, .wrap_x = true}}));
    EXPECT_EQ(host.commands_of<SetScrollCmd>(), (std::vector<SetScrollCmd>{{10, 20, 3}}));
    // The bus keeps the scroll for layer 3 as well as sending it to the host.
    EXPECT_EQ(ctx->graphics()->get_layer_scroll(3),
              (std::pair<std::int32_t, std::int32_t>(10, 20)));
    EXPECT_EQ(host.commands_of<SetCursorCmd>(),
              (std::vector<SetCursorCmd>{{"arrow"}, {"arrow", 0, 0}, {}}));
    EXPECT_EQ(host.count(K::ResetLayers), 1u);
    // After RESET LAYERS, drawing goes to layer 0 even though layer 3 was selected earlier.
    EXPECT_EQ(host.commands_of<PsetCmd>().at(0).layer, std::optional<Layer>(0));
}

TEST_F(ExecImage, LayerSizesBeyondTheLimitsAreRefused) {
    // The total limit 33554432 equals 16384 × 2048. So 16384 by 2049 fails by a single row, while
    // 16384 by 2048 passes. A negative width gets its own message before any size check.
    const std::string limits =
        " is too large (at most 16384 pixels a side and 33554432 pixels in all)";
    const std::pair<const char*, std::string> cases[] = {
        {"CREATE LAYER 5, -10, 240", "Width must not be negative, got -10"},
        {"CREATE LAYER 5, 16384, 16384", "Layer size 16384x16384" + limits},
        {"CREATE LAYER 5, 16385, 1", "Layer size 16385x1" + limits},
        {"CREATE LAYER 5, 1, 16385", "Layer size 1x16385" + limits},
        {"CREATE LAYER 5, 16384, 2049", "Layer size 16384x2049" + limits},
    };
    for (const auto& [source, error] : cases) {
        reset();
        run_source(std::string(source) + "\n");
        EXPECT_EQ(only_error(), error) << source;
        EXPECT_EQ(host.count(K::CreateLayer), 0u) << source;
    }
    reset();
    // Exactly at both limits, the layer is created.
    run_source("CREATE LAYER 5, 16384, 2048\n");
    EXPECT_TRUE(host.sync());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(host.commands_of<CreateLayerCmd>(), (std::vector<CreateLayerCmd>{{5, 16384, 2048}}));
}

TEST_F(ExecImage, CreateMapOfAMissingFileIsAGraphicsError) {
    // The missing map file is reported as an error naming the file, and no CreateTilemap command
    // is sent.
    run_source("CREATE MAP (\"nowhere.json\") AS LAYER 2\n");
    EXPECT_NE(only_error().find("nowhere.json"), std::string::npos);
    EXPECT_EQ(host.count(K::CreateTilemap), 0u);
}

TEST_F(ExecImage, AsImagePaintsIntoItsImageLayerAndLeavesTheCurrentOne) {
    run_source(
        "DATA \"pix\"\n1, -1\n3.9, 4294967295 \\ 1\n2\nEND DATA\n"
        "SET LAYER 3\nASIMAGE \"pix\", \"icon\", 2, 2\nPSET (0, 0)\nSET IMAGE \"icon\"\n");
    EXPECT_TRUE(host.sync());
    EXPECT_TRUE(errors().empty());
    const std::vector<GfxCommand> all = sent();
    // Skips the first recorded command and takes the next five, which are the commands ASIMAGE
    // itself produced.
    const std::vector<GfxCommand> painted(all.begin() + 1, all.begin() + 6);
    // ASIMAGE creates the texture with colour -1, then draws on image layer 100. It then sends a
    // bare SetRenderTargetCmd, so the following PSET lands on layer 3 again.
    EXPECT_EQ(painted, (std::vector<GfxCommand>{
                           CreateTextureCmd{.name = "icon", .width = 2, .height = 2, .color = -1},
                           SetRenderTargetCmd{"icon", 100},
                           PsetCmd{.x = 0, .y = 0, .color = 1, .layer = 100},
                           PsetCmd{.x = 0, .y = 1, .color = 3, .layer = 100},
                           SetRenderTargetCmd{},
                       }));
    EXPECT_EQ(host.commands_of<PsetCmd>().back().layer, std::optional<Layer>(3));
    EXPECT_EQ(host.commands_of<SetRenderTargetCmd>().back(), (SetRenderTargetCmd{"icon", 100}));
    // The image is found under "ICON", so this lookup does not depend on case.
    EXPECT_TRUE(ctx->graphics()->resource_exists("ICON"));
}

TEST_F(ExecImage, AsImageChecksEveryValueBeforeSending) {
    struct Case {
        const char* source;
        const char* error;
    };
    // The blocks hold only three values, so a 4 by 4 image runs out of data. The value 256 lies
    // outside -1 to 255. Each case is checked before anything is sent, so neither CreateTexture
    // nor Pset appears in the log.
    const Case cases[] = {
        {"ASIMAGE \"pix\", \"i\", 0, 8", "Dimensions must be positive"},
        {"ASIMAGE \"none\", \"i\", 2, 2", "DATA block 'none' not found: "},
        {"ASIMAGE \"pix\", \"i\", 4, 4", "Failed to read pixel data from 'pix': "},
        {"ASIMAGE \"bad\", \"i\", 2, 1", "Color index out of range: 256 (must be -1 to 255)"},
    };
    for (const Case& c : cases) {
        reset();
        run_source(
            std::string("DATA \"pix\"\n1, 2, 3\nEND DATA\nDATA \"bad\"\n1, 256\nEND DATA\n") +
            c.source + "\n");
        EXPECT_EQ(only_error().rfind(c.error, 0), 0u) << c.source;
        EXPECT_TRUE(host.sync());
        EXPECT_EQ(host.count(K::CreateTexture) + host.count(K::Pset), 0u) << c.source;
    }
}

TEST_F(ExecImage, ImageCreationRecords) {
    // A sprite-sheet NEWIMAGE adds a SetTextureFrameSize after its CreateTexture. A GETIMAGE with
    // a rectangle sends its corners, while GETIMAGE 5 sends zeros.
    run_source(
        "NEWIMAGE 32, 32, 4, \"plain\"\nNEWIMAGE 64, 16, -1, \"sheet\" AS SPRITESHEET(16, 16)\n"
        "GETIMAGE (10, 10)-(42, 26), \"shot\"\nGETIMAGE 5, \"empty\"\n"
        "TOSPRITESHEET \"joined\", \"plain\", \"shot\"\n");
    EXPECT_TRUE(host.sync());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(host.commands_of<CreateTextureCmd>(),
              (std::vector<CreateTextureCmd>{{"plain", 32, 32, 4}, {"sheet", 64, 16, -1}}));
    EXPECT_EQ(host.commands_of<SetTextureFrameSizeCmd>(),
              (std::vector<SetTextureFrameSizeCmd>{{"sheet", 16, 16}}));
    EXPECT_EQ(host.commands_of<GetImageCmd>(),
              (std::vector<GetImageCmd>{{10, 10, 42, 26, "shot", 0}, {0, 0, 0, 0, "empty", 0}}));
    GraphicsBus& bus = *ctx->graphics();
    // Only the GETIMAGE results are registered on the bus. The NEWIMAGE image and the
    // TOSPRITESHEET result are not.
    EXPECT_FALSE(bus.resource_exists("plain"));
    EXPECT_TRUE(bus.resource_exists("shot"));
    EXPECT_TRUE(bus.resource_exists("empty"));
    EXPECT_FALSE(bus.resource_exists("joined"));
    EXPECT_EQ(host.count(K::ToSpriteSheet), 1u);
}

TEST_F(ExecImage, NegativeImageSizesAreRefused) {
    run_source("NEWIMAGE -1, 32, 0, \"x\"\n");
    EXPECT_EQ(only_error(), "Width must not be negative, got -1");
    EXPECT_TRUE(host.sync());
    EXPECT_EQ(host.count(K::CreateTexture), 0u);
}

TEST_F(ExecImage, SceneEndReleasesWhatItsBodyMadeInOrder) {
    write("hero.png", png_header(16, 16));
    // Palette entry 7, the "before" image and layer 2 are set before the scene begins, so END
    // SCENE must leave them alone. That is why exactly two textures are freed.
    run_source(
        "PALETTE 7, 1, 2, 3\nNEWIMAGE 8, 8, 1, \"before\"\nSET LAYER 2\n"
        "BEGIN SCENE \"title\"\n"
        "LOADIMG \"hero.png\", \"hero\"\nCREATE LAYER 4, 32, 32\nNEWIMAGE 8, 8, 1, \"buf\"\n"
        "PALETTE 200, 9, 9, 9\nPALETTE 3, 4, 5, 6\nPALETTE 7, 1, 2, 3\n"
        "END SCENE\n");
    EXPECT_TRUE(host.sync());
    EXPECT_TRUE(errors().empty());
    std::vector<GfxCommand> tail = sent();
    // Keeps only the last five commands, which END SCENE sends.
    tail.erase(tail.begin(), tail.end() - 5);
    // The layer made in the body is destroyed first. Then the textures are freed in the order they
    // were made: hero, then buf.
    EXPECT_EQ(tail[0], GfxCommand(DestroyLayerCmd{4}));
    EXPECT_EQ(tail[1], GfxCommand(FreeTextureCmd{"hero"}));
    EXPECT_EQ(tail[2], GfxCommand(FreeTextureCmd{"buf"}));
    // Entry 7 was set to the value it had, so only 3 and 200 are resent.
    std::vector<std::uint8_t> resent;
    // The palette entries changed in the body come back in ascending index order, 3 before 200,
    // even though the body set 200 first.
    for (std::size_t i = 3; i < 5; ++i) {
        const auto* p = tail[i].get_if<SetPaletteCmd>();
        ASSERT_NE(p, nullptr);
        resent.push_back(p->index);
    }
    EXPECT_EQ(resent, (std::vector<std::uint8_t>{3, 200}));
    EXPECT_FALSE(ctx->graphics()->resource_exists("hero"));
    EXPECT_EQ(host.count(K::FreeTexture), 2u);
}

TEST_F(ExecImage, ScenesNestAndAFailingBodyIsStillCleanedUp) {
    run_source(
        "BEGIN SCENE \"outer\"\nNEWIMAGE 8, 8, 1, \"o\"\n"
        "BEGIN SCENE \"inner\"\nNEWIMAGE 8, 8, 1, \"i\"\nEND SCENE\n"
        "NEWIMAGE 8, 8, 1, \"o2\"\nFREE LAYER 0\nEND SCENE\n");
    EXPECT_TRUE(host.sync());
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(host.commands_of<FreeTextureCmd>(),
              (std::vector<FreeTextureCmd>{{"i"}, {"o"}, {"o2"}}));
}

}  // namespace
}  // namespace vezezavor::exec::testing
