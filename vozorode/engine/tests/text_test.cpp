/*
 * These tests call the text renderer directly. They cover how font names resolve to built-in,
 * system, fetched or loaded fonts and fall back to the default, and how text is rasterised into
 * RGBA blocks and measured. They also cover how emoji pictures and zero-width marks are drawn, the
 * Lanczos resampler, and the layout functions that place text and compute cursors with wrapping,
 * clipping, saturation and interruption. Tests that only read use the one static renderer from
 * shared_renderer(). Tests that load fonts or need other directories build their own renderer, so
 * registrations stay out of the shared one.
 */
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <woff2/encode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/testing/test_paths.hpp"
#include "engine_test_support.hpp"
#include "vozorode/image_resample.hpp"
#include "vozorode/text_renderer.hpp"

namespace vozorode::text_renderer {
namespace {

namespace proto = vozorode_protocol;

// This monospace TrueType file is read as raw bytes for the fallback, load and WOFF2 comparisons.
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Reads the whole file as bytes. If the file cannot be opened the vector is empty, which the WOFF2
// test asserts against.
std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A function-local static is built on first use and shared by every test that calls this. Those
// tests only measure and draw with it.
TextRenderer& shared_renderer() {
    static TextRenderer renderer;
    return renderer;
}

TEST(FontRegistry, CellDimensionsFollowTheRegisteredRatios) {
    struct Case {
        const char* font;
        float size;
        std::pair<std::int32_t, std::int32_t> cell;
    };
    // An unknown font uses ratios of 0.6 and 1.2 of the size, truncated toward zero. Size 10 gives
    // 6 x 12, and size -3 gives -1.8 and -3.6, which become -1 and -3.
    for (const Case& c :
         {Case{"IBM BIOS", 16.0f, {16, 20}}, Case{"IBM EGA 8x8", 8.0f, {4, 10}},
          Case{"Press Start 2P", 8.0f, {8, 10}}, Case{"No Such Font", 10.0f, {6, 12}},
          Case{"No Such Font", -3.0f, {-1, -3}}}) {
        EXPECT_EQ(shared_renderer().char_dimensions(c.font, c.size), c.cell) << c.font;
    }
}

TEST(FontRegistry, BuiltInNamesAreKnownBeforeUse) {
    auto& renderer = shared_renderer();
    // Names match case-sensitively: Roboto is known, but roboto is not.
    EXPECT_TRUE(renderer.has_font("IBM EGA 8x8"));
    EXPECT_TRUE(renderer.has_font("Roboto"));
    EXPECT_TRUE(renderer.has_font("Permanent Marker"));
    EXPECT_FALSE(renderer.has_font("roboto"));
    EXPECT_NE(renderer.font("IBM EGA 8x8"), nullptr)
        << "the default font is made at build time from console-setup-linux's fonts";
}

TEST(FontRegistry, ConsoleFamiliesArePixelFontsAtTheirNativeSize) {
    struct Case {
        const char* name;
        const char* file;
        float native_size;
    };
    for (const Case& c :
         {Case{"IBM EGA 8x8", "IBM-EGA-8x8.ttf", 8.0f}, Case{"IBM BIOS", "IBM-BIOS.ttf", 16.0f}}) {
        // The test skips when the build did not produce the console font file.
        if (!std::filesystem::exists((std::string(::vz_test_paths::build_root) + "/fonts") + "/" +
                                     c.file))
            GTEST_SKIP() << c.file << " was not made (console-setup-linux missing)";
        // A fresh renderer makes ensure_font do the loading here, not in an earlier test.
        TextRenderer renderer;
        renderer.ensure_font(c.name);
        Font* font = renderer.font(c.name);
        ASSERT_NE(font, nullptr) << c.name;
        // At native size, the glyph advances 8 and fits in 8 x native size. Every coverage value
        // is 0 or 255, so no pixel is partly covered, and more than 10 pixels are lit.
        const GlyphBitmap& a = font->glyph(U'A', c.native_size);
        EXPECT_EQ(a.advance_width, 8.0f) << c.name;
        EXPECT_LE(a.width, 8u) << c.name;
        EXPECT_LE(a.height, static_cast<std::uint32_t>(c.native_size)) << c.name;
        std::size_t lit = 0;
        for (std::uint8_t coverage : a.coverage) {
            EXPECT_TRUE(coverage == 0 || coverage == 255) << c.name << " pixels are whole";
            lit += coverage == 255;
        }
        EXPECT_GT(lit, 10u) << c.name;
        EXPECT_TRUE(font->has_glyph(U'\u2592')) << c.name << " has the shade blocks";
    }
}

TEST(FontRegistry, MissingConsoleFontFallsBackToTheSystemMonospace) {
    // A renderer whose only font directory is missing still resolves the default font. Its output
    // must equal the system monospace loaded by name.
    TextRenderer in_empty_dir({"/nonexistent-font-dir"});
    ASSERT_NE(in_empty_dir.font("IBM EGA 8x8"), nullptr);
    TextRenderer dejavu_only({"/nonexistent-font-dir"});
    ASSERT_TRUE(dejavu_only.load_font_bytes("DejaVu", read_file(kDejaVuMono)));
    const auto a = in_empty_dir.rasterize_text_to_pixels("Hi", "IBM EGA 8x8", 16.0f,
                                                         {255, 255, 255, 255}, std::nullopt);
    const auto b = dejavu_only.rasterize_text_to_pixels("Hi", "DejaVu", 16.0f, {255, 255, 255, 255},
                                                        std::nullopt);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels, b->pixels);
}

std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t count = 0;
    // The search restarts one past each hit, so overlapping occurrences are counted too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// A family whose file is missing or broken is drawn in the default font,
// frame after frame, and said so once.
TEST(FontRegistry, AFamilyThatFailsIsReportedOnceAndDrawnInTheDefaultFont) {
    const std::string broken_dir = ::testing::TempDir() + "broken-fonts";
    std::filesystem::create_directories(broken_dir);
    // The file holds only a short text after the WOFF2 tag, so the family is found but cannot be
    // decoded.
    std::ofstream(broken_dir + "/Bangers-Regular.woff2") << "wOF2 and nothing else";
    struct Case {
        std::vector<std::string> dirs;
        std::string reason;
    };
    const Case cases[] = {
        {{"/nonexistent-fonts", "/nonexistent-too"},
         "Bangers-Regular.woff2 is in none of /nonexistent-fonts, /nonexistent-too"},
        {{broken_dir}, "WOFF2 decode error: "},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        TextRenderer renderer(c.dirs);
        for (int frame = 0; frame < 3; ++frame) {
            renderer.get_text_advance("Hi", "Bangers", 16.0f, 0.6f);
            const auto drawn = renderer.rasterize_text_to_pixels(
                "Hi", "Bangers", 16.0f, {255, 255, 255, 255}, std::nullopt);
            const auto fallback = renderer.rasterize_text_to_pixels(
                "Hi", "IBM EGA 8x8", 16.0f, {255, 255, 255, 255}, std::nullopt);
            ASSERT_TRUE(drawn && fallback);
            EXPECT_EQ(drawn->pixels, fallback->pixels);
        }
        // The family still counts as known after it has failed.
        EXPECT_TRUE(renderer.has_font("Bangers"));
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The lazy load and its warning each appear once, and no other warning appears, so a
        // failed family is not retried every frame.
        EXPECT_EQ(occurrences(err, "[quasogfx] Lazy-loading font: Bangers\n"), 1u) << err;
        EXPECT_EQ(
            occurrences(err, "[quasogfx] WARNING: Failed to load font 'Bangers': " + c.reason), 1u)
            << err;
        EXPECT_EQ(occurrences(err, "WARNING"), 1u) << err;
    }
}

TEST(FontRegistry, FetchedFamiliesLoadWhenPresent) {
    struct Case {
        const char* name;
        const char* file;
    };
    // present counts the families whose file was fetched into the source cache. Missing files are
    // skipped, and if none exist the whole test is skipped.
    std::size_t present = 0;
    for (const Case& c :
         {Case{"Source Sans 3", "SourceSans3-Regular.woff2"},
          Case{"Source Sans 3 Bold", "SourceSans3-Bold.woff2"},
          Case{"Source Sans 3 Italic", "SourceSans3-Italic.woff2"},
          Case{"Source Code Pro", "SourceCodePro-Regular.woff2"},
          Case{"Source Code Pro Bold", "SourceCodePro-Bold.woff2"},
          Case{"Source Code Pro Italic", "SourceCodePro-Italic.woff2"},
          Case{"Press Start 2P", "PressStart2P-Regular.woff2"},
          Case{"VT323", "VT323-Regular.woff2"}, Case{"Silkscreen", "Silkscreen-Regular.woff2"},
          Case{"Silkscreen Bold", "Silkscreen-Bold.woff2"},
          Case{"Bangers", "Bangers-Regular.woff2"},
          Case{"Permanent Marker", "PermanentMarker-Regular.woff2"}}) {
        if (!std::filesystem::exists((std::string(::vz_test_paths::source_root) + "/.cache/fonts") +
                                     "/" + c.file))
            continue;
        ++present;
        TextRenderer renderer;
        renderer.ensure_font(c.name);
        Font* font = renderer.font(c.name);
        ASSERT_NE(font, nullptr) << c.name;
        EXPECT_TRUE(font->has_glyph(U'A')) << c.name;
        EXPECT_FALSE(font->glyph(U'A', 16.0f).coverage.empty()) << c.name;
    }
    if (present == 0) GTEST_SKIP() << "no font was fetched (scripts/install-deps.sh ran offline)";
}

TEST(FontRegistry, DebianFamiliesLoad) {
    // These families come from system packages. Each must load in a fresh renderer and draw a g
    // with some coverage.
    for (const char* name :
         {"Liberation Serif Bold Italic", "Open Sans Italic", "Roboto Bold", "Inter Italic"}) {
        TextRenderer renderer;
        renderer.ensure_font(name);
        Font* font = renderer.font(name);
        ASSERT_NE(font, nullptr) << name;
        EXPECT_FALSE(font->glyph(U'g', 16.0f).coverage.empty()) << name;
    }
}

TEST(FontRegistry, UnknownFontMeasuresByRatioAndDrawsWithTheDefault) {
    auto& renderer = shared_renderer();
    // The last argument is the width ratio used for a font that is not loaded: 3 letters x 0.6 x
    // 10 = 18. Drawing still uses the default font.
    EXPECT_EQ(renderer.get_text_advance("abc", "No Such Font", 10.0f, 0.6f), 18);
    auto unknown = renderer.rasterize_text_to_pixels("Hi", "No Such Font", 16.0f,
                                                     {255, 255, 255, 255}, std::nullopt);
    auto fallback = renderer.rasterize_text_to_pixels("Hi", "IBM EGA 8x8", 16.0f,
                                                      {255, 255, 255, 255}, std::nullopt);
    ASSERT_TRUE(unknown && fallback);
    EXPECT_EQ(unknown->pixels, fallback->pixels);
}

TEST(FontRegistry, LoadFontErrors) {
    TextRenderer renderer;
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error_prefix;
    };
    // load_font takes base64 text, so each byte case is encoded first and must fail with its
    // message prefix.
    const std::vector<Case> cases = {
        {{'w', 'O', 'F', 'F', 0, 1, 0, 0},
         "WOFF1 fonts not yet supported, please use WOFF2 or TTF"},
        {{'w', 'O', 'F', '2', 0, 1, 0, 0}, "WOFF2 decode error: "},
        {{0, 1, 0, 0, 0, 9}, "Font parse error: "},
        {{1, 2}, "Font parse error: "},
    };
    for (const auto& c : cases) {
        auto result = renderer.load_font("Broken", test::base64(c.bytes));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
    }
    // Text that is not base64 fails before any font parsing. After all the failures, Broken is
    // still unregistered.
    auto bad64 = renderer.load_font("Broken", "not base64!");
    ASSERT_FALSE(bad64);
    EXPECT_TRUE(bad64.error().starts_with("Base64 decode error: ")) << bad64.error();
    EXPECT_FALSE(renderer.has_font("Broken"));
}

TEST(FontRegistry, Woff2RendersLikeItsTrueTypeAndReplacesABuiltIn) {
    TextRenderer renderer;
    const auto ttf = read_file(kDejaVuMono);
    ASSERT_FALSE(ttf.empty());
    // The output buffer is sized by the library's maximum and then shrunk to the size the
    // conversion reports.
    std::string woff2(woff2::MaxWOFF2CompressedSize(ttf.data(), ttf.size()), '\0');
    std::size_t woff2_size = woff2.size();
    ASSERT_TRUE(woff2::ConvertTTFToWOFF2(
        ttf.data(), ttf.size(), reinterpret_cast<std::uint8_t*>(woff2.data()), &woff2_size));
    woff2.resize(woff2_size);
    ASSERT_TRUE(renderer.load_font("FromTtf", test::base64(ttf)));
    // Loading under a built-in name replaces that font. Press Start 2P then renders exactly like
    // the same font loaded from TrueType.
    ASSERT_TRUE(renderer.load_font("Press Start 2P", test::base64({woff2.begin(), woff2.end()})));
    const auto a = renderer.rasterize_text_to_pixels("Vodad 42", "FromTtf", 20.0f,
                                                     {200, 100, 50, 255}, std::nullopt);
    const auto b = renderer.rasterize_text_to_pixels("Vodad 42", "Press Start 2P", 20.0f,
                                                     {200, 100, 50, 255}, std::nullopt);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_EQ(a->pixels, b->pixels);
    // The replaced font's cell width now comes from its own measurement: 6 at size 10.
    EXPECT_EQ(renderer.char_dimensions("Press Start 2P", 10.0f).first, 6);
}

TEST(TextRaster, EmptyAndSpacesOnly) {
    auto& renderer = shared_renderer();
    const Rgba white{255, 255, 255, 255};
    // Empty text gives no block at all.
    EXPECT_FALSE(renderer.rasterize_text_to_pixels("", "IBM EGA 8x8", 16.0f, white, std::nullopt));
    const Rgba blue{0, 0, 255, 255};
    // A text of only spaces still gives a block. It is as wide as the measured advance and filled
    // with the background.
    auto spaces = renderer.rasterize_text_to_pixels("   ", "IBM EGA 8x8", 16.0f, white, blue);
    ASSERT_TRUE(spaces);
    EXPECT_EQ(spaces->width, static_cast<std::uint32_t>(
                                 renderer.get_text_advance("   ", "IBM EGA 8x8", 16.0f, 0.6f)));
    for (std::size_t i = 0; i < spaces->pixels.size(); i += 4)
        ASSERT_EQ((Rgba{spaces->pixels[i], spaces->pixels[i + 1], spaces->pixels[i + 2],
                        spaces->pixels[i + 3]}),
                  blue);
}

// Drawn pixels all have alpha 255. Edge pixels show a red between 0 and 255, so partial coverage
// blends the colour toward black instead of lowering the alpha.
TEST(TextRaster, EdgesAreOpaqueAndBlendTowardTheBackground) {
    auto& renderer = shared_renderer();
    // At 20 pixels an 8-pixel cell's squares are 2.5 pixels wide, so edges are partial.
    auto plain = renderer.rasterize_text_to_pixels("O", "IBM EGA 8x8", 20.0f, {255, 255, 255, 255},
                                                   std::nullopt);
    ASSERT_TRUE(plain);
    bool saw_partial = false;
    for (std::size_t i = 0; i < plain->pixels.size(); i += 4) {
        if (plain->pixels[i + 3] == 0) continue;
        EXPECT_EQ(plain->pixels[i + 3], 255);
        saw_partial |= plain->pixels[i] > 0 && plain->pixels[i] < 255;
    }
    EXPECT_TRUE(saw_partial) << "anti-aliased edges blend toward black";
}

TEST(TextRaster, TextToImageStoresTheRenderedText) {
    test::EngineFixture f;
    // TextToImage stores the same pixels the renderer makes with the default font in white, and
    // replies with the block's width and height.
    auto event = f.run(proto::TextToImageCmd{.text = "Score", .name = "label", .font_size = 16});
    auto& renderer = f.engine->text_renderer();
    auto expected = renderer.rasterize_text_to_pixels("Score", "IBM EGA 8x8", 16.0f,
                                                      {255, 255, 255, 255}, std::nullopt);
    ASSERT_TRUE(expected);
    EXPECT_EQ(*event,
              GfxEvent(GfxEvent::ResourceLoaded{"label", expected->width, expected->height}));
    EXPECT_EQ(f.engine->texture_store().get_image_data("label")->pixels, expected->pixels);
    // Set VZ_TEXT_PNG to a path to look at the rendered text.
    if (const char* path = std::getenv("VZ_TEXT_PNG")) {
        auto shown =
            renderer.rasterize_text_to_pixels("Vodad BASIC: Hello, world! 0123 {}", "IBM EGA 8x8",
                                              24.0f, {255, 220, 80, 255}, Rgba{20, 30, 90, 255});
        ASSERT_TRUE(shown);
        // Writes 4-channel RGBA with a row stride of width x 4 bytes.
        stbi_write_png(path, static_cast<int>(shown->width), static_cast<int>(shown->height), 4,
                       shown->pixels.data(), static_cast<int>(shown->width * 4));
    }
}

TEST(Emoji, PicturesAreCachedPerCodePointAndSize) {
    TextRenderer renderer;
    // Pictures come square at the requested size: 16 x 16 x 4 bytes here.
    const auto at16 = renderer.get_emoji_bitmap(0x1F600, 16);
    ASSERT_TRUE(at16) << "fonts-noto-color-emoji supplies the pictures";
    EXPECT_EQ(at16->width, 16u);
    EXPECT_EQ(at16->height, 16u);
    ASSERT_EQ(at16->pixels.size(), 16u * 16u * 4u);
    // The face is yellow in the middle and transparent in the corners.
    const auto* centre = &at16->pixels[(8 * 16 + 8) * 4];
    EXPECT_GT(centre[0], 180);
    EXPECT_GT(centre[1], 130);
    EXPECT_LT(centre[2], 120);
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(at16->pixels[3], 0);
    const auto at24 = renderer.get_emoji_bitmap(0x1F600, 24);
    ASSERT_TRUE(at24);
    EXPECT_EQ(at24->width, 24u);
    // Size 0 keeps the font's own strike, which is wider than 64.
    const auto native = renderer.get_emoji_bitmap(0x1F600, 0);
    ASSERT_TRUE(native);
    EXPECT_GT(native->width, 64u) << "size 0 keeps the strike's own picture";
    // A second request at size 16 returns the same pixels as the first.
    EXPECT_EQ(renderer.get_emoji_bitmap(0x1F600, 16)->pixels, at16->pixels);
    // A code point with no mapping returns nothing.
    EXPECT_FALSE(renderer.get_emoji_bitmap('A' + 0x100000, 16)) << "unmapped code point";
}

TEST(Emoji, DrawnInTextAsColourPictures) {
    auto& renderer = shared_renderer();
    // "a" then U+1F600 at size 8: the emoji is 8 x 8 and advances the pen by 8.
    const auto a = renderer.get_text_advance("a", "IBM EGA 8x8", 8.0f, 0.6f);
    const auto block = renderer.rasterize_text_to_pixels("a\xF0\x9F\x98\x80", "IBM EGA 8x8", 8.0f,
                                                         {255, 255, 255, 255}, std::nullopt);
    ASSERT_TRUE(block);
    // The block is as wide as the letter's advance plus the emoji's 8.
    EXPECT_EQ(block->width, static_cast<std::uint32_t>(a + 8));
    bool coloured = false;
    for (std::uint32_t y = 0; y < block->height; ++y)
        for (std::uint32_t x = static_cast<std::uint32_t>(a); x < block->width; ++x) {
            const auto* p = &block->pixels[(y * block->width + x) * 4];
            // A coloured pixel is opaque with red more than 60 above blue, which white text never
            // is.
            coloured |= p[3] == 255 && p[0] > p[2] + 60;
        }
    EXPECT_TRUE(coloured) << "the emoji keeps its colours";
    // U+00A9 comes from the text font, which has it.
    const auto copyright = renderer.rasterize_text_to_pixels("\xC2\xA9", "IBM EGA 8x8", 8.0f,
                                                             {255, 255, 255, 255}, std::nullopt);
    ASSERT_TRUE(copyright);
    // A character the text font has is drawn from that font, so the block is as wide as its
    // measured advance.
    EXPECT_EQ(copyright->width, static_cast<std::uint32_t>(renderer.get_text_advance(
                                    "\xC2\xA9", "IBM EGA 8x8", 8.0f, 0.6f)));
}

// Variation selectors and the zero-width joiner take no room and draw
// nothing; the character before them keeps its colour picture.
TEST(Emoji, ZeroWidthMarksDrawNothing) {
    auto& renderer = shared_renderer();
    const Rgba white{255, 255, 255, 255};
    const struct {
        const char* marked;
        const char* plain;
    } cases[] = {
        {"\u2764\uFE0F", "\u2764"},  // red heart
        {"\u2600\uFE0F", "\u2600"},  // sun
        {"\u2714\uFE0F", "\u2714"},  // check mark
        {"a\u200Db", "ab"},
        {"x\uFE0E", "x"},
        {"\U0001F468\u200D\U0001F469", "\U0001F468\U0001F469"},
    };
    // Each marked text must rasterise and measure exactly like its unmarked form.
    for (const auto& c : cases) {
        const auto marked =
            renderer.rasterize_text_to_pixels(c.marked, "IBM EGA 8x8", 16.0f, white, std::nullopt);
        const auto plain =
            renderer.rasterize_text_to_pixels(c.plain, "IBM EGA 8x8", 16.0f, white, std::nullopt);
        ASSERT_TRUE(marked && plain) << c.plain;
        EXPECT_EQ(marked->width, plain->width) << c.plain;
        EXPECT_EQ(marked->pixels, plain->pixels) << c.plain;
        EXPECT_EQ(renderer.get_text_advance(c.marked, "IBM EGA 8x8", 16.0f, 0.6f),
                  renderer.get_text_advance(c.plain, "IBM EGA 8x8", 16.0f, 0.6f))
            << c.plain;
    }
    // A mark on its own draws nothing and gives no block.
    for (const char* alone : {"\uFE0F", "\uFE0E", "\u200D"})
        EXPECT_FALSE(
            renderer.rasterize_text_to_pixels(alone, "IBM EGA 8x8", 16.0f, white, std::nullopt));
    // The heart is the emoji font's red picture, 16 pixels wide.
    const auto heart = renderer.rasterize_text_to_pixels("\u2764\uFE0F", "IBM EGA 8x8", 16.0f,
                                                         white, std::nullopt);
    // At size 16 the heart is one 16-pixel picture, and some of its opaque pixels are red.
    ASSERT_TRUE(heart);
    EXPECT_EQ(heart->width, 16u);
    bool red = false;
    for (std::size_t i = 0; i < heart->pixels.size(); i += 4)
        red |= heart->pixels[i] > 180 && heart->pixels[i + 1] < 80 && heart->pixels[i + 3] == 255;
    EXPECT_TRUE(red);
    // A layout keeps the mark with the character it follows.
    const LayoutContext context{&renderer, "IBM EGA 8x8", 16.0f, 0.5f};
    // The heart and its selector form one placement, and x moves to 16. In the cursor calculation
    // with a cell of 8, the heart takes one cell and the two marks take none, ending at x 8.
    EXPECT_EQ(layout_text_char_wrap("\u2764\uFE0Fx", 0, 0, {0, 0, 320, 200}, 0, 8, 20, context),
              (std::vector<TextPlacement>{{"\u2764\uFE0F", 0, 0}, {"x", 16, 0}}));
    EXPECT_EQ(
        calculate_wrapped_cursor("\u2764\uFE0F\u200D", 0, 0, {0, 0, 320, 200}, 0, 8, 20, false),
        (std::pair<std::int32_t, std::int32_t>{8, 0}));
}

TEST(Emoji, MissingEmojiFontDrawsFromTheTextFont) {
    // With no emoji font, the picture lookup fails, but text holding an emoji still rasterises.
    TextRenderer renderer({}, "/nonexistent/emoji.ttf");
    EXPECT_FALSE(renderer.get_emoji_bitmap(0x1F600, 16));
    EXPECT_TRUE(renderer.rasterize_text_to_pixels("\xF0\x9F\x98\x80", "IBM EGA 8x8", 8.0f,
                                                  {255, 255, 255, 255}, std::nullopt));
}

TEST(Resample, Lanczos3) {
    // A flat picture stays flat at any size; an empty one gives nothing.
    const std::vector<std::uint8_t> flat(5 * 3 * 4, 77);
    // The output has w x h x 4 bytes. A 2 x 2 shrink, an 11 x 7 enlargement and the same size all
    // keep every byte at 77.
    for (const auto& [w, h] : {std::pair{2u, 2u}, std::pair{11u, 7u}, std::pair{5u, 3u}}) {
        const auto out = vozorode::resample_lanczos3(flat, 5, 3, w, h);
        ASSERT_EQ(out.size(), std::size_t{w} * h * 4);
        for (const auto v : out) ASSERT_EQ(v, 77);
    }
    // A zero target width, or an empty source, gives an empty result.
    EXPECT_TRUE(vozorode::resample_lanczos3(flat, 5, 3, 0, 4).empty());
    EXPECT_TRUE(vozorode::resample_lanczos3({}, 0, 0, 4, 4).empty());
    // Halving a black-white split keeps the two halves and stays in range.
    std::vector<std::uint8_t> split(8 * 2 * 4, 0);
    // Columns 4 to 7 of the 8 x 2 image are white in all four channels, and columns 0 to 3 are
    // black.
    for (int y = 0; y < 2; ++y)
        for (int x = 4; x < 8; ++x)
            for (int c = 0; c < 4; ++c) split[(y * 8 + x) * 4 + c] = 255;
    const auto half = vozorode::resample_lanczos3(split, 8, 2, 4, 1);
    // Byte 0 is the red of output pixel 0, which stays near black. Byte 12 is the red of pixel 3,
    // which stays near white.
    EXPECT_LT(half[0], 16);
    EXPECT_GT(half[3 * 4], 239);
}

// Layouts measured with an unloaded font: every advance is ratio x size = 8.
LayoutContext cells_of_eight() {
    // The fields are the renderer, the font name, a size of 8 and a width ratio of 1.0.
    return {&shared_renderer(), "No Such Font", 8.0f, 1.0f};
}

TEST(TextLayout, CharacterWrap) {
    const auto context = cells_of_eight();
    // A window from 0 to 32 holds four 8-wide cells per line.
    const TextWindow window{0, 0, 32, 100};
    // The fifth letter wraps to (0, 10), one line height of 10 down.
    EXPECT_EQ(layout_text_char_wrap("abcde", 0, 0, window, 0, 8, 10, context),
              (std::vector<TextPlacement>{
                  {"a", 0, 0}, {"b", 8, 0}, {"c", 16, 0}, {"d", 24, 0}, {"e", 0, 10}}));
    // After a line feed, b starts at x 2, the value given after the window, one line below: y 30.
    EXPECT_EQ(layout_text_char_wrap("a\nb", 4, 20, window, 2, 8, 10, context),
              (std::vector<TextPlacement>{{"a", 4, 20}, {"b", 2, 30}}));
    EXPECT_TRUE(layout_text_char_wrap("", 0, 0, window, 0, 8, 10, context).empty());
    // After abcde the cursor sits after e on the second line. After abcd it has already moved to
    // the next line, because another cell at x 32 would pass the edge.
    EXPECT_EQ(calculate_wrapped_cursor("abcde", 0, 0, window, 0, 8, 10, false),
              (std::pair<std::int32_t, std::int32_t>{8, 10}));
    EXPECT_EQ(calculate_wrapped_cursor("abcd", 0, 0, window, 0, 8, 10, false),
              (std::pair<std::int32_t, std::int32_t>{0, 10}));
}

TEST(TextLayout, WordWrap) {
    const auto context = cells_of_eight();
    // At an edge of 88, hello ends at 40, the space reaches 48 and world ends exactly at 88, so it
    // fits. At 87 it wraps, so a word fits when its end is at most the edge.
    EXPECT_EQ(layout_text_word_wrap("hello world", 0, 0, {0, 0, 88, 0}, 0, 8, 10, context),
              (std::vector<TextPlacement>{{"hello", 0, 0}, {"world", 48, 0}}));
    EXPECT_EQ(layout_text_word_wrap("hello world", 0, 0, {0, 0, 87, 0}, 0, 8, 10, context),
              (std::vector<TextPlacement>{{"hello", 0, 0}, {"world", 0, 10}}));
    // Two spaces advance 16, so b lands at 24. Spaces themselves make no placement.
    EXPECT_EQ(layout_text_word_wrap("a  b", 0, 0, {0, 0, 100, 0}, 0, 8, 10, context),
              (std::vector<TextPlacement>{{"a", 0, 0}, {"b", 24, 0}}));
    // A word wider than the window runs past R on a line of its own.
    EXPECT_EQ(layout_text_word_wrap("a abcdefghij", 0, 0, {0, 0, 40, 0}, 0, 8, 10, context),
              (std::vector<TextPlacement>{{"a", 0, 0}, {"abcdefghij", 0, 10}}));
    // The cursor keeps the long word on the line and breaks it cell by cell.
    EXPECT_EQ(calculate_wrapped_cursor("a abcdefghij", 0, 0, {0, 0, 40, 0}, 0, 8, 10, true),
              (std::pair<std::int32_t, std::int32_t>{16, 20}));
    EXPECT_EQ(calculate_wrapped_cursor("hello world", 0, 0, {0, 0, 87, 0}, 0, 8, 10, true),
              (std::pair<std::int32_t, std::int32_t>{40, 10}));
}

TEST(TextLayout, ComputeWrap) {
    const std::vector<char32_t> chars = {'a', ' ', 'b', 'c'};
    struct Case {
        char32_t c;
        WrapItem item;
        std::int32_t word_width;
        std::pair<std::int32_t, std::int32_t> at;
    };
    for (const Case& c : {
             // Each item holds x, y, the index into chars, and whether word wrap is on. The line
             // height is 10 and the edge is 100. For b at 90, a 16-wide word would end at 106, so
             // it moves to (0, 15). Without word wrap only b's own cell counts: 98, which fits.
             Case{' ', {99, 5, 1, true}, 0, {99, 5}},    // spaces never wrap
             Case{'b', {90, 5, 2, true}, 16, {0, 15}},   // the word does not fit
             Case{'b', {90, 5, 2, false}, 16, {90, 5}},  // no word wrap: the cell fits
             Case{'c', {95, 5, 3, true}, 8, {0, 15}},    // mid-word, the cell passes R
             Case{'b', {8, 5, 2, true}, 200, {8, 5}},    // wider than the window: stays
         }) {
        EXPECT_EQ(compute_wrap(c.c, c.item, chars, c.word_width, 10, 8, 0, 100, 100), c.at);
    }
}

// Placements outside the visible part are left out, and laying out ends at
// the first line below it; the cursor still counts every line.
TEST(TextLayout, OnlyWhatCanShowIsPlaced) {
    auto context = cells_of_eight();
    // The visible area keeps three columns and two lines. Letters at x 24 (d and h) and everything
    // from y 20 down are left out.
    context.visible = {0, 0, 24, 20};
    const TextWindow window{0, 0, 32, 100};
    const std::vector<TextPlacement> visible{{"a", 0, 0},  {"b", 8, 0},  {"c", 16, 0},
                                             {"e", 0, 10}, {"f", 8, 10}, {"g", 16, 10}};
    EXPECT_EQ(layout_text_char_wrap("abcdefghijkl", 0, 0, window, 0, 8, 10, context), visible);
    // Word wrap puts ijk at y 20, outside, so only two words are placed.
    EXPECT_EQ(layout_text_word_wrap("abc efg ijk", 0, 0, {0, 0, 32, 0}, 0, 8, 10, context),
              (std::vector<TextPlacement>{{"abc", 0, 0}, {"efg", 0, 10}}));
    // Text that starts at y 20 places nothing.
    EXPECT_TRUE(layout_text_char_wrap("abc", 0, 20, window, 0, 8, 10, context).empty());
    // A text of four million letters: a dozen placements, every line counted.
    const std::string text(std::size_t{4} << 20, 'x');
    // 4 << 20 letters at four per line make 1 << 20 lines of 10 pixels. The cursor therefore ends
    // at y 10 << 20, while only six placements are built.
    EXPECT_EQ(layout_text_char_wrap(text, 0, 0, window, 0, 8, 10, context).size(), 6u);
    EXPECT_EQ(calculate_wrapped_cursor(text, 0, 0, window, 0, 8, 10, false),
              (std::pair<std::int32_t, std::int32_t>{0, 10 << 20}));
}

TEST(TextLayout, PositionsSaturateInsteadOfOverflowing) {
    const std::string lines(1000, '\n');
    constexpr std::int32_t kTall = std::numeric_limits<std::int32_t>::max() / 4;
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // 1000 line feeds of int32 max / 4 each would pass the maximum after four lines. Instead the
    // cursor's y stops at the maximum.
    EXPECT_EQ(calculate_wrapped_cursor(lines, 0, 0, {0, 0, 32, 0}, 0, 8, kTall, false),
              (std::pair<std::int32_t, std::int32_t>{0, kMax}));
    // Starting 4 before the maximum, a would end 4 past the right edge, so it wraps to x 0 of the
    // next line. b and c then leave the cursor at 16, so the sum must not wrap round and seem to
    // fit.
    EXPECT_EQ(calculate_wrapped_cursor("abc", kMax - 4, 0, {0, 0, kMax, 0}, 0, 8, 10, false),
              (std::pair<std::int32_t, std::int32_t>{16, 10}));
    // The letter lies below every position a target can have.
    EXPECT_TRUE(
        layout_text_char_wrap(lines + "a", 0, 0, {0, 0, 32, 0}, 0, 8, kTall, cells_of_eight())
            .empty());
}

TEST(TextLayout, AnInterruptionEndsTheWorkEarly) {
    int polls = 0;
    const std::function<bool()> interrupted = [&] { return ++polls >= 2; };
    auto context = cells_of_eight();
    context.interrupted = &interrupted;
    const std::string text(100000, 'x');
    const auto placed = layout_text_char_wrap(text, 0, 0, {0, 0, 1 << 30, 0}, 0, 8, 10, context);
    EXPECT_EQ(polls, 2);
    EXPECT_LT(placed.size(), 1000u);
    polls = 0;
    const auto [x, y] =
        calculate_wrapped_cursor(text, 0, 0, {0, 0, 1 << 30, 0}, 0, 8, 10, false, &interrupted);
    EXPECT_EQ(polls, 2);
    EXPECT_LT(x, 8000);
    EXPECT_EQ(y, 0);
}

}  // namespace
}  // namespace vozorode::text_renderer
