/*
 * Tests the interpreter's palette: its default entries and their match with the protocol's engine
 * table, the parsing of colour text, snapshot and restore, and JSON palette loading through the
 * bus, including default.qxp applied at each screen open. Packed colours hold alpha in the top
 * byte, then red, green and blue, as the "#12345678" case shows.
 */
#include "test_support.hpp"

#include "vezezavor/graphics_bus/palette.hpp"
#include "vozorode_protocol/palette.hpp"

#include <gtest/gtest.h>

namespace vezezavor {
namespace {

using namespace vozorode_protocol;
using palette::PackedColor;
using testing::BusFixture;
using K = GfxCommandKind;

TEST(PaletteDefaults, EgaGreysCubeAndGreyRamp) {
    const palette::Palette pal;
    const std::pair<std::uint8_t, PackedColor> cases[] = {
        {0, 0xFF000000},   {1, 0xFF0000AA},   {6, 0xFFAA5500},   {15, 0xFFFFFFFF},
        {16, 0xFF000000},  {17, 0xFF111111},  {31, 0xFFFFFFFF},  {33, 0xFF000033},
        {215, 0xFFFF0099}, {216, 0xFF000000}, {217, 0xFF060606}, {255, 0xFFFFFFFF},
    };
    for (const auto& [index, color] : cases) EXPECT_EQ(pal.get(index), color) << int(index);
}

// The engine draws with the shared table; the interpreter's palette, which a
// SCENE restores, must start from exactly the same colours.
TEST(PaletteDefaults, SameTableAsTheEngine) {
    // Compares entry by entry, packing each engine colour the way the interpreter stores it.
    const auto engine = default_palette();
    const auto interpreter = palette::default_entries();
    for (std::size_t i = 0; i < engine.size(); ++i) {
        const auto& e = engine[i];
        EXPECT_EQ(interpreter[i], palette::pack(e.r, e.g, e.b, e.a)) << i;
    }
}

TEST(PaletteColors, TextForms) {
    // In each pair, text maps to its expected value: short hex doubles each digit, and unknown or
    // incomplete forms give opaque black 0xFF000000. In "rgba(300, +20, -1, )" only +20 is
    // readable, which gives green 0x14.
    const std::pair<const char*, PackedColor> cases[] = {
        {"#f00", 0xFFFF0000},
        {"#FF0000", 0xFFFF0000},
        {"rgb(255, 0, 0)", 0xFFFF0000},
        {"rgba(255,0,0,1.0)", 0xFFFF0000},
        {"rgba(255,0,0,0.5)", 0x80FF0000},
        {"rgba(255,0,0,128)", 0x80FF0000},
        {"#12345678", 0x78123456},
        {"#ff0000zz", 0xFFFF0000},  // unreadable alpha pair: opaque
        {"#zz8000", 0xFF008000},    // unreadable colour pair: 0
        {"#+f0000", 0xFF0F0000},    // a plus sign and one digit
        {"#12", 0xFF000000},
        {"#", 0xFF000000},
        {"#a\xC3\xA9", 0xFFAA0000},  // bytes of a multi-byte letter are unreadable
        {"#\xC3\xA9\xC3\xA9", 0xFF000000},
        {"rgb(255,0)", 0xFF000000},
        {"rgba(10, 20, 30)", 0xFF000000},
        {"hsl(0,100%,50%)", 0xFF000000},
        {"RGB(1,2,3)", 0xFF000000},
        {"", 0xFF000000},
        {"rgba(300, +20, -1, )", 0xFF001400},
        {"rgba(1,2,3,2.0)", 0xFF010203},
        {"rgba(1,2,3,-0.5)", 0x00010203},
        {"rgba(1,2,3,x.5)", 0xFF010203},
        {"rgba(1,2,3,999)", 0xFF010203},
        {"rgb(1,2,3", 0xFF010203},
        {"rgb( 1 ,2,3,4,5)", 0xFF010203},
        {"rgb(1,2,3)x,9)", 0xFF010203},
    };
    for (const auto& [text, color] : cases) {
        EXPECT_EQ(palette::parse_color(text), color) << text;
    }
}

TEST(PaletteSnapshot, RestoreReturnsJustTheChangedIndices) {
    palette::Palette pal;
    const auto saved = pal.snapshot();
    EXPECT_TRUE(pal.restore(saved).empty());
    pal.set(200, 0x12345678);
    pal.set(3, 0xFFFFFFFF);
    // Changed indices come back in ascending order, not in the order they were set.
    EXPECT_EQ(pal.restore(saved), (std::vector<std::uint8_t>{3, 200}));
    EXPECT_EQ(pal.snapshot(), saved);
}

TEST(PaletteFiles, JsonSetsEntriesAndTellsTheEngine) {
    BusFixture f;
    // Builds 300 entries: four literal ones, then copies of one colour.
    std::string json = R"j({"colors":["#f00", 12, "", "rgba(0,0,255,0.5)")j";
    for (int i = 4; i < 300; ++i) json += R"(, "#010203")";
    json += "]}";
    ASSERT_TRUE(f.bus.load_palette_json(json));
    ASSERT_TRUE(f.host.sync());

    EXPECT_EQ(f.bus.palette().get(0), 0xFFFF0000u);
    // The number 12 and the empty string both yield black; entry 1 had a different default.
    EXPECT_EQ(f.bus.palette().get(1), 0xFF000000u);
    EXPECT_EQ(f.bus.palette().get(2), 0xFF000000u);
    EXPECT_EQ(f.bus.palette().get(255), 0xFF010203u);
    const auto sent = f.host.commands_of<SetPaletteCmd>();
    // One SetPalette per entry, stopping at 256, so entries beyond 255 are ignored.
    ASSERT_EQ(sent.size(), 256u);
    // A 0.5 alpha reaches the engine as 128.
    EXPECT_EQ(sent[3], (SetPaletteCmd{.index = 3, .r = 0, .g = 0, .b = 255, .a = 128}));
    EXPECT_EQ(sent[255].index, 255);

    // A shorter array leaves the remaining entries as they are.
    ASSERT_TRUE(f.bus.load_palette_json(R"({"colors":["#fff"]})"));
    EXPECT_EQ(f.bus.palette().get(0), 0xFFFFFFFFu);
    EXPECT_EQ(f.bus.palette().get(1), 0xFF000000u);
}

TEST(PaletteFiles, BadFilesFailWithTheirText) {
    BusFixture f;
    const std::pair<const char*, const char*> cases[] = {
        {R"({"colours":[]})", "Palette file must have a 'colors' array"},
        {R"({"colors":"#fff"})", "Palette file must have a 'colors' array"},
        {R"(["#fff"])", "Palette file must have a 'colors' array"},
    };
    for (const auto& [json, error] : cases) {
        auto loaded = f.bus.load_palette_json(json);
        ASSERT_FALSE(loaded) << json;
        EXPECT_EQ(loaded.error(), error);
    }
    auto broken = f.bus.load_palette_json("{");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Failed to parse palette JSON: ")) << broken.error();
    auto missing = f.bus.load_palette_file("moods.qxp");
    ASSERT_FALSE(missing);
    // The read error nests the file store's own message.
    EXPECT_EQ(missing.error(),
              "Failed to read palette file 'moods.qxp': Cannot read 'moods.qxp': missing");
    ASSERT_TRUE(f.host.sync());
    EXPECT_TRUE(f.host.commands().empty());
}

TEST(PaletteFiles, DefaultPaletteAppliesAtEveryScreenOpen) {
    BusFixture f;
    // Places a file in the fixture's in-memory file store.
    f.files->put("default.qxp", R"({"colors":["#123456"]})");
    ASSERT_TRUE(f.bus.init_default_screen());
    ASSERT_TRUE(f.bus.init_screen_text(40, 25, false, 1.0f, 1.0f));
    ASSERT_TRUE(f.host.sync());
    // Each screen open, graphics or text, is followed by its own SetPalette.
    EXPECT_EQ(f.host.kinds(),
              (std::vector{K::CreateWindow, K::SetPalette, K::CreateTextWindow, K::SetPalette}));
    EXPECT_EQ(f.bus.palette().get(0), 0xFF123456u);

    // A broken default file warns at every open but does not stop the screen from opening.
    f.files->put("default.qxp", "not json");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(f.bus.init_screen_internal(320, 200, "A", 1.0f, 1.0f, false));
    ASSERT_TRUE(f.bus.init_screen_internal(320, 200, "B", 1.0f, 1.0f, false));
    const auto diagnostics = ::testing::internal::GetCapturedStderr();
    const std::string warning =
        "[GraphicsBus] Warning: Failed to load default.qxp: Failed to parse palette JSON: ";
    const auto first = diagnostics.find(warning);
    ASSERT_NE(first, std::string::npos) << diagnostics;
    // Searches after the first match to prove that the warning appears twice.
    EXPECT_NE(diagnostics.find(warning, first + 1), std::string::npos);
    EXPECT_TRUE(f.bus.is_screen_initialized());
}

TEST(PaletteFiles, NoDefaultPaletteIsSilent) {
    BusFixture f;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(f.bus.init_default_screen());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(f.host.sync());
    // Without default.qxp only the window request is sent, and nothing is written to stderr.
    EXPECT_EQ(f.host.kinds(), (std::vector{K::CreateWindow}));
}

}  // namespace
}  // namespace vezezavor
