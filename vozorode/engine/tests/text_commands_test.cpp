// Fonts, text state, printing, the typewriter and line input, run through the
// engine's command execution on the software renderer.
#include "engine_test_support.hpp"

#include <gtest/gtest.h>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using test::EngineFixture;
using namespace std::chrono_literals;

// The default font at size 8 has 4 x 10 cells.
constexpr std::int32_t kCellW = 4;
// Cursor rows turn into pixels through this height and columns through kCellW, so row 2, column 3
// starts at pixel (12, 20). The pixel checks below rely on both constants matching the default
// font.
constexpr std::int32_t kCellH = 10;

// Whether any pixel of the rectangle in the layer is drawn (not transparent).
bool drawn_in(EngineFixture& f, Layer layer, std::int32_t x, std::int32_t y, std::int32_t w,
              std::int32_t h) {
    // Scans row by row and returns at the first pixel with non-zero alpha. A width or height of
    // zero or less scans nothing and gives false.
    for (std::int32_t row = y; row < y + h; ++row)
        for (std::int32_t col = x; col < x + w; ++col)
            if (f.layer_pixel(layer, col, row).a != 0) return true;
    return false;
}

// The pair is (column, row) in cells, not pixels, as the print cases show: "AB" without a newline
// leaves (2, 0).
std::pair<std::int32_t, std::int32_t> cursor_of(EngineFixture& f, Layer layer) {
    const auto& text = f.engine->state().text_state(layer);
    return {text.cursor_x, text.cursor_y};
}

// Gives the message only for a reply that is an error event. No reply and any other event both
// give nullopt, so a test can compare the result straight with a string.
std::optional<std::string> error_message(const std::optional<GfxEvent>& reply) {
    if (!reply) return std::nullopt;
    const auto* error = reply->get_if<GfxEvent::Error>();
    if (!error) return std::nullopt;
    return error->message;
}

// Uses a fixed scancode and no modifiers; the line-input tests depend only on the key name.
raw_input::KeyDown key_down(std::string key) {
    return {.scancode = 1, .modifiers = 0, .key = std::move(key)};
}

TEST(PrintCommand, CursorAfterPrint) {
    struct Case {
        const char* name;
        proto::PrintCmd print;
        std::pair<std::int32_t, std::int32_t> cursor;
    };
    // Each case gets a fresh fixture so one print's cursor cannot leak into the next. With a
    // newline the cursor ends at column 0 of the next row, even for empty text. Without one it
    // stays after the last letter. The typewriter case moves the cursor at once, although it draws
    // later.
    const Case cases[] = {
        {"new line", {.text = "AB"}, {0, 1}},
        {"no newline", {.text = "AB", .no_newline = true}, {2, 0}},
        // The start ignores the cursor; the cursor still moves from where the
        // text ends: x 40 + 2 cells = column 12, y 20 = row 2.
        {"at x, y", {.text = "AB", .x = 40, .y = 20, .no_newline = true}, {12, 2}},
        {"typewriter", {.text = "AB", .no_newline = true, .rate = 30}, {2, 0}},
        {"empty", {.text = ""}, {0, 1}},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        // A successful print gives no reply, so any reply here fails the case.
        EXPECT_FALSE(f.run(c.print)) << c.name;
        EXPECT_EQ(cursor_of(f, 0), c.cursor) << c.name;
    }
}

TEST(PrintCommand, DrawsAtTheCursorInTheTextColour) {
    EngineFixture f;
    f.run(proto::SetTextColorCmd{.fg = 12});
    // Locate takes the row first, so the letter starts at pixel (3 x 4, 2 x 10) = (12, 20).
    f.run(proto::LocateCmd{.row = 2, .col = 3});
    f.run(proto::PrintCmd{.text = "H"});
    const std::int32_t x = 3 * kCellW;
    const std::int32_t y = 2 * kCellH;
    // Nothing may lie above row 2's pixels, which proves the locate offset was used.
    EXPECT_FALSE(drawn_in(f, 0, 0, 0, 64, y));
    ASSERT_TRUE(drawn_in(f, 0, x, y, 8, kCellH));
    // Only one pixel needs to equal palette entry 12 exactly; the others in the 8 x 10 area may
    // differ.
    bool saw_fg = false;
    for (std::int32_t row = y; row < y + kCellH; ++row)
        for (std::int32_t col = x; col < x + 8; ++col)
            saw_fg |= f.layer_pixel(0, col, row) == test::rgba(f.engine->palette().entry(12));
    EXPECT_TRUE(saw_fg);
    // The print's newline leaves the cursor at column 0 of row 3, one below the located row.
    EXPECT_EQ(cursor_of(f, 0), (std::pair{0, 3}));
}

TEST(PrintCommand, BackgroundFillsTheTextBlock) {
    EngineFixture f;
    f.run(proto::SetTextColorCmd{.fg = 15, .bg = 1});
    // With background entry 1, even a space paints its cell. Pixel (0, 0) therefore takes the
    // background colour although the glyph itself draws nothing.
    f.run(proto::PrintCmd{.text = " "});
    EXPECT_EQ(f.layer_pixel(0, 0, 0), test::rgba(f.engine->palette().entry(1)));
}

// Text drawn from the glyph atlas is pixel for pixel the rasterised block
// of the same text copied into the layer, over a layer that already holds a
// colour: fonts with overlapping and antialiased glyphs, sizes, backgrounds.
TEST(PrintCommand, TextFromTheGlyphAtlasIsTheRasterisedBlock) {
    struct Case {
        const char* font;
        std::uint32_t size;
        std::optional<proto::ColorIndex> bg;
    };
    // Pixel fonts at native and doubled size are mixed with outline fonts, and two cases add a
    // background. This compares both opaque cells and blended edges.
    const Case cases[] = {
        {"IBM EGA 8x8", 8, std::nullopt},       {"IBM EGA 8x8", 16, 4},
        {"Press Start 2P", 12, std::nullopt},   {"Liberation Sans", 13, std::nullopt},
        {"Liberation Serif Italic", 21, 1},     {"Liberation Sans Bold Italic", 17, std::nullopt},
        {"Permanent Marker", 19, std::nullopt},
    };
    const std::string text = "Hello, fjord! AVA Wy/7";
    for (const Case& c : cases) {
        EngineFixture f(320, 60);
        // Clearing to entry 2 first means every pixel outside the text, and every transparent
        // pixel of the block, must still show entry 2.
        f.run(proto::ClsCmd{.color = 2});
        ASSERT_FALSE(f.run(proto::SetFontCmd{.name = c.font, .size = c.size})) << c.font;
        // The block is placed at (5, 7), and the reference loop below shifts by the same offset.
        f.run(proto::PrintAtCmd{.x = 5, .y = 7, .text = text, .color = 14, .bg = c.bg});

        const auto fg = f.engine->palette().entry(14);
        std::optional<text_renderer::Rgba> bg;
        if (c.bg) {
            const auto b = f.engine->palette().entry(*c.bg);
            bg = text_renderer::Rgba{b.r, b.g, b.b, b.a};
        }
        // The reference comes straight from the rasteriser with the same font, size and colours,
        // so it does not pass through the atlas path under test.
        auto block = f.engine->text_renderer().rasterize_text_to_pixels(
            text, c.font, static_cast<float>(c.size), {fg.r, fg.g, fg.b, fg.a}, bg);
        ASSERT_TRUE(block) << c.font;
        const test::Rgba8 under = test::rgba(f.engine->palette().entry(2));
        int differences = 0;
        for (std::int32_t y = 0; y < 60; ++y)
            for (std::int32_t x = 0; x < 320; ++x) {
                test::Rgba8 expected = under;
                // bx and by are the pixel's position inside the reference block. They are negative
                // or past the block for pixels the text does not cover.
                const std::int64_t bx = x - 5, by = y - 7;
                if (bx >= 0 && by >= 0 && bx < block->width && by < block->height) {
                    const std::uint8_t* p = &block->pixels[(by * block->width + bx) * 4];
                    // Only block pixels with non-zero alpha replace the cleared colour, and the
                    // comparison demands the exact RGBA value.
                    if (p[3] != 0) expected = {p[0], p[1], p[2], p[3]};
                }
                // Mismatches are counted over the whole 320 x 60 layer, so a failure reports how
                // many pixels differ.
                differences += f.layer_pixel(0, x, y) != expected;
            }
        EXPECT_EQ(differences, 0) << c.font << " " << c.size;
    }
}

// The texts of a frame make no texture of their own: their glyphs come from
// the atlas and they reach the layer in one drawing call, before anything
// drawn after them.
TEST(PrintCommand, TheTextsOfAFrameAreDrawnTogetherFromTheAtlas) {
    EngineFixture f(320, 200);
    // Between BeginFrame and EndFrame the texts are only collected, so no draw_to_texture call may
    // happen yet.
    f.run(proto::BeginFrameCmd{});
    // Forty prints with changing colours and positions must still share one drawing call.
    for (int i = 0; i < 40; ++i) {
        f.run(proto::SetTextColorCmd{.fg = i % 16});
        f.run(proto::LocateCmd{.row = i % 20, .col = i});
        f.run(proto::PrintCmd{.text = "Score 1234"});
    }
    EXPECT_TRUE(f.renderer->calls_starting("draw_to_texture").empty()) << "collected, not drawn";
    f.run(proto::LineCmd{.x1 = 0, .y1 = 0, .x2 = 319, .y2 = 0, .color = 9});
    f.run(proto::EndFrameCmd{});
    // EndFrame makes exactly two draw_to_texture calls: one for all forty texts, then one for the
    // line.
    EXPECT_EQ(f.renderer->calls_starting("draw_to_texture").size(), 2u) << "the texts, the line";
    EXPECT_LE(f.renderer->calls_starting("create_texture_from_pixels").size(), 1u)
        << "at most the atlas page";
    // The line at y 0 is drawn after the texts, so it covers the first text's top row.
    EXPECT_EQ(f.layer_pixel(0, 1, 0), test::rgba(f.engine->palette().entry(9)))
        << "the line lies over the first text";
    f.show_frame();
    // Once a frame has been shown, printing the same text again must create no texture, because
    // its glyphs are already on the atlas page.
    const auto textures = f.renderer->counters().textures_created;
    f.run(proto::PrintCmd{.text = "Score 1234"});
    f.show_frame();
    EXPECT_EQ(f.renderer->counters().textures_created, textures);
}

TEST(PrintCommand, CommandWindowIsForThisPrintOnly) {
    EngineFixture f(320, 200);
    // window_x1 applies to this print only. The letter starts at x 100 and nothing lies left of
    // it; afterwards the text state holds no window, and the cursor moves as for a plain print.
    f.run(proto::PrintCmd{.text = "W", .window_x1 = 100});
    EXPECT_TRUE(drawn_in(f, 0, 100, 0, 10, kCellH));
    EXPECT_FALSE(drawn_in(f, 0, 0, 0, 100, 200));
    EXPECT_FALSE(f.engine->state().text_state(0).window.has_value());
    EXPECT_EQ(cursor_of(f, 0), (std::pair{0, 1}));
}

TEST(PrintCommand, TextWindowWrapsAndLocateSetsTheCursor) {
    EngineFixture f(320, 200);
    f.run(proto::LocateCmd{.row = 4, .col = 4});
    // The window spans x 8 to 24 and starts at y 16. Setting it puts the cursor back to (0, 0)
    // inside the window.
    f.run(proto::SetTextWindowCmd{.x1 = 8, .y1 = 16, .x2 = 24, .y2 = 100});
    EXPECT_EQ(cursor_of(f, 0), (std::pair{0, 0})) << "a text window homes the cursor";
    // Four cells of 4 pixels fit between 8 and 24: the fifth letter wraps.
    f.run(proto::PrintCmd{.text = "abcde", .no_newline = true});
    // The fifth letter, e, lands on the window's second line at pixel (8, 26).
    EXPECT_TRUE(drawn_in(f, 0, 8, 16 + kCellH, 6, kCellH));
    EXPECT_FALSE(drawn_in(f, 0, 0, 0, 8, 200));
    // The cursor is counted relative to the window: column 1, row 1, just after e.
    EXPECT_EQ(cursor_of(f, 0), (std::pair{1, 1}));
    f.run(proto::ResetTextWindowCmd{});
    EXPECT_EQ(cursor_of(f, 0), (std::pair{1, 1})) << "resetting the window keeps the cursor";
    // A locate with only the cursor flag and origin_x turns the cursor on and sets the origin, and
    // leaves the position where it was.
    f.run(proto::LocateCmd{.cursor = 1, .origin_x = 5});
    const auto& text = f.engine->state().text_state(0);
    EXPECT_TRUE(text.show_cursor);
    EXPECT_EQ(text.origin_x, 5);
    EXPECT_EQ(cursor_of(f, 0), (std::pair{1, 1}));
}

TEST(PrintCommand, PrintOnANewLayerCreatesItAndPrintAtKeepsTheCursor) {
    EngineFixture f;
    // Layer 5 did not exist, so printing to it creates it. PrintAt draws at pixel (10, 5) and
    // leaves that layer's cursor at (0, 0).
    f.run(proto::PrintAtCmd{.x = 10, .y = 5, .text = "X", .color = 14, .layer = 5});
    ASSERT_TRUE(f.engine->layer_manager().target(5).has_value());
    EXPECT_TRUE(drawn_in(f, 5, 10, 5, 8, kCellH));
    EXPECT_EQ(cursor_of(f, 5), (std::pair{0, 0}));
    // A virtual target without an image draws nothing and creates no layer.
    f.run(proto::PrintCmd{.text = "X", .layer = 150});
    EXPECT_FALSE(f.engine->layer_manager().target(150).has_value());
}

// Only what falls inside the layer is drawn, one piece per visible letter;
// the cursor moves over the whole text.
TEST(PrintCommand, ALongTextDrawsWhatFitsAndMovesTheCursorOverAllOfIt) {
    // A 64 x 40 layer holds 16 columns and 4 rows of 4 x 10 cells.
    EngineFixture f(64, 40);
    const std::string text(200000, 'A');
    f.run(proto::PrintCmd{.text = text, .no_newline = true});
    // Forces the collected text to be drawn so the draw_glyph calls can be counted.
    f.engine->flush_text();
    const std::size_t pieces = f.renderer->calls_starting("draw_glyph").size();
    // The count lies between 4 x 4 = 16 and 16 x 4 = 64 pieces: it follows the visible letters,
    // not the 200000 letters of the text.
    EXPECT_GE(pieces, 4u * 4u);
    EXPECT_LE(pieces, std::size_t{(64 / kCellW) * (40 / kCellH)});
    // The bottom row, at y 30, is drawn, so the visible area is filled to its end.
    EXPECT_TRUE(drawn_in(f, 0, 0, 30, 64, kCellH));
    // The cursor counts every wrapped row: 200000 letters at 16 per row make 12500 full rows, so
    // it ends at column 0 of row 12500.
    EXPECT_EQ(cursor_of(f, 0), (std::pair{0, 200000 / (64 / kCellW)}));
}

TEST(PrintCommand, TextsPastTheLimitAreRefused) {
    EngineFixture f;
    // The message names both the length and the limit.
    const std::string text(proto::kMaxDrawnTextBytes + 1, 'A');
    const std::string message = "text too long: 16777217 bytes, more than 16777216";
    EXPECT_EQ(error_message(f.run(proto::PrintCmd{.text = text})), message);
    EXPECT_EQ(error_message(f.run(proto::PrintAtCmd{.text = text})), message);
    EXPECT_FALSE(drawn_in(f, 0, 0, 0, 64, 48));
    EXPECT_EQ(cursor_of(f, 0), (std::pair{0, 0}));
    // A text one byte shorter, exactly at the limit, is accepted with no reply. Both Print and
    // PrintAt refuse the longer text, draw nothing and leave the cursor at (0, 0).
    EXPECT_FALSE(f.run(proto::PrintCmd{.text = text.substr(1)}));
}

TEST(PrintCommand, AnInterruptionLeavesTheRestOfTheTextUndrawn) {
    EngineFixture f(640, 480);
    // A check that always reports an interruption stops the print after only a few glyphs. The
    // first cell is drawn, but nothing reaches the second row.
    f.engine->set_interrupt_check([] { return true; });
    f.run(proto::PrintCmd{.text = std::string(10000, 'A')});
    f.engine->flush_text();
    EXPECT_LT(f.renderer->calls_starting("draw_glyph").size(), 16u);
    EXPECT_TRUE(drawn_in(f, 0, 0, 0, kCellW, kCellH));
    EXPECT_FALSE(drawn_in(f, 0, 0, kCellH, 640, kCellH));
}

TEST(PrintCommand, TypewriterDrawsNothingAtOnce) {
    EngineFixture f;
    // With a rate set, nothing is drawn at once, and the text waits in the typewriter.
    f.run(proto::PrintCmd{.text = "AB", .rate = 30});
    EXPECT_FALSE(drawn_in(f, 0, 0, 0, 64, 48));
    EXPECT_FALSE(f.engine->typewriter().empty());
}

TEST(FontCommands, SetFont) {
    EngineFixture f;
    // An unknown font gives an error with this message and the font hint, and the current font
    // stays the default.
    auto reply = f.run(proto::SetFontCmd{.name = "Nope", .size = 12});
    EXPECT_EQ(error_message(reply), "Font 'Nope' not found");
    EXPECT_EQ(reply->get_if<GfxEvent::Error>()->hint, std::string(kFontNotFoundHint));
    EXPECT_EQ(f.engine->current_font(), "IBM EGA 8x8");
    // Success gives no reply and updates both the engine's current font and layer 0's text state,
    // where the size is kept as an integer.
    EXPECT_FALSE(f.run(proto::SetFontCmd{.name = "IBM BIOS", .size = 16}));
    EXPECT_EQ(f.engine->current_font(), "IBM BIOS");
    EXPECT_EQ(f.engine->current_font_size(), 16.0f);
    EXPECT_EQ(f.engine->state().text_state(0).font, "IBM BIOS");
    EXPECT_EQ(f.engine->state().text_state(0).font_size, 16u);
    // IBM BIOS cells are 16 x 20: two characters end at column 2.
    f.run(proto::PrintCmd{.text = "ab", .no_newline = true});
    EXPECT_EQ(cursor_of(f, 0), (std::pair{2, 0}));
}

TEST(FontCommands, LoadFontReplies) {
    EngineFixture f;
    // Base64 turns every 4 characters into 3 bytes, so this text decodes to (kMaxFontFileBytes / 3
    // + 2) x 3 bytes, which is more than kMaxFontFileBytes.
    const std::string oversized((text_renderer::kMaxFontFileBytes / 3 + 2) * 4, 'A');
    struct Case {
        proto::LoadFontCmd load;
        std::optional<GfxEvent> reply;
        std::string error_prefix;
    };
    // A built-in name loads without data. A hash without data answers CacheMiss with that hash,
    // and a name with neither is an error. The two data strings and the oversized text must fail
    // with the given message prefixes.
    const std::vector<Case> cases = {
        {{.name = "IBM BIOS"},
         GfxEvent::ResourceLoaded{"IBM BIOS", std::nullopt, std::nullopt},
         ""},
        {{.name = "Mine", .hash = "h1"}, GfxEvent::CacheMiss{"h1"}, ""},
        {{.name = "Mine"}, std::nullopt, "No font data provided for 'Mine'"},
        {{.name = "Mine", .data = "AAEAAAAJ"},
         std::nullopt,
         "Failed to load font 'Mine': Font parse error: "},
        {{.name = "Mine", .data = "d09GRgABAAA="},
         std::nullopt,
         "Failed to load font 'Mine': WOFF1 fonts not yet supported"},
        {{.name = "Huge", .data = oversized},
         std::nullopt,
         "Failed to load font 'Huge': the font file has "},
    };
    // All cases share one fixture, so none of the failed loads may register Mine; this is checked
    // after the loop.
    for (const auto& c : cases) {
        auto reply = f.run(c.load);
        ASSERT_TRUE(reply) << c.load.name;
        if (c.reply) {
            // Replies that are not errors are compared whole, including the empty width and
            // height.
            EXPECT_EQ(*reply, *c.reply);
            continue;
        }
        const auto message = error_message(reply);
        ASSERT_TRUE(message) << c.load.name;
        EXPECT_TRUE(message->starts_with(c.error_prefix)) << *message;
        // Every error reply also names LoadFont as its operation.
        EXPECT_EQ(reply->get_if<GfxEvent::Error>()->operation, "LoadFont");
    }
    EXPECT_FALSE(f.engine->text_renderer().has_font("Mine"));
    // Real TrueType bytes from the system, base64-encoded, register Mine, after which SetFont can
    // use it.
    auto loaded = f.run(proto::LoadFontCmd{
        .name = "Mine",
        .data =
            test::base64(test::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"))});
    EXPECT_EQ(*loaded, GfxEvent(GfxEvent::ResourceLoaded{"Mine", std::nullopt, std::nullopt}));
    EXPECT_FALSE(f.run(proto::SetFontCmd{.name = "Mine", .size = 10}));
}

TEST(Typewriter, ThreeCharactersAtOneHundredMilliseconds) {
    EngineFixture f;
    // One letter's advance at size 8 is the step between the three cells that revealed() scans.
    const std::int32_t advance =
        f.engine->text_renderer().get_text_advance("a", "IBM EGA 8x8", 8.0f, 0.6f);
    ASSERT_GT(advance, 0);
    f.run(proto::PrintCmd{.text = "abc", .rate = 100});
    // Each frame moves the fake clock, renders, and returns the events queued since the last
    // drain.
    const auto frame = [&](std::chrono::milliseconds step) {
        f.clock.advance(step);
        f.engine->render();
        return f.engine->drain_pending_events();
    };
    // How many of the three characters have been drawn so far.
    const auto revealed = [&] {
        int count = 0;
        for (int i = 0; i < 3; ++i) count += drawn_in(f, 0, i * advance, 0, advance, kCellH);
        return count;
    };
    const std::vector<GfxEvent> none = {};
    // The first render at time 0 reports TypingStarted but shows nothing. A character appears only
    // when a full 100 ms has passed: none at 99 ms, one at 100, two at 200 and three at 300.
    EXPECT_EQ(frame(0ms), std::vector<GfxEvent>{GfxEvent::TypingStarted{}});
    EXPECT_EQ(revealed(), 0);
    EXPECT_EQ(frame(99ms), none);
    EXPECT_EQ(revealed(), 0);
    EXPECT_EQ(frame(1ms), none);
    EXPECT_EQ(revealed(), 1);
    EXPECT_EQ(frame(99ms), none);
    EXPECT_EQ(revealed(), 1);
    EXPECT_EQ(frame(1ms), none);
    EXPECT_EQ(revealed(), 2);
    EXPECT_EQ(frame(100ms), none);
    EXPECT_EQ(revealed(), 3);
    // After the last character, the entry stays until 400 ms, 100 ms later, and by its removal the
    // print's newline has moved the cursor to (0, 1).
    EXPECT_FALSE(f.engine->typewriter().empty());
    EXPECT_EQ(frame(99ms), none);
    EXPECT_FALSE(f.engine->typewriter().empty());
    EXPECT_EQ(frame(1ms), none);
    EXPECT_TRUE(f.engine->typewriter().empty()) << "removed 100 ms after the last character";
    EXPECT_EQ(cursor_of(f, 0), (std::pair{0, 1}));
    // TypingFinished comes on the frame after the removal, not on the same one.
    EXPECT_EQ(frame(1ms), std::vector<GfxEvent>{GfxEvent::TypingFinished{}});
    EXPECT_EQ(frame(100ms), none);
    EXPECT_FALSE(f.engine->typewriter().active());
}

TEST(Typewriter, LineFeedTakesATickAndMovesDown) {
    EngineFixture f;
    // At 10 ms a tick, a, the line feed and b take one tick each, so six ticks are enough to put b
    // at x 0 of row 1.
    f.run(proto::PrintCmd{.text = "a\nb", .no_newline = true, .rate = 10});
    for (int i = 0; i < 6; ++i) {
        f.clock.advance(10ms);
        f.engine->render();
    }
    EXPECT_TRUE(drawn_in(f, 0, 0, kCellH, kCellW, kCellH));
    EXPECT_EQ(cursor_of(f, 0).second, 1);
}

TEST(Typewriter, WordThatDoesNotFitMovesBeforeItsFirstCharacter) {
    EngineFixture f;
    const std::int32_t advance =
        f.engine->text_renderer().get_text_advance("a", "IBM EGA 8x8", 8.0f, 0.6f);
    // "ab" fits after "a " only up to the edge: the window ends mid-word.
    const std::int32_t right = 3 * advance + advance / 2;
    f.run(proto::PrintCmd{
        .text = "a bc", .word_wrap = true, .rate = 10, .window_x1 = 0, .window_x2 = right});
    // Three ticks reveal a, the space and b.
    for (int i = 0; i < 3; ++i) {
        f.clock.advance(10ms);
        f.engine->render();
    }
    EXPECT_TRUE(drawn_in(f, 0, 0, kCellH, advance, kCellH)) << "b starts the next line";
    // Only a may be on the first line, so b was never drawn there first.
    EXPECT_FALSE(drawn_in(f, 0, advance, 0, 64 - advance, kCellH));
}

// A variation selector goes with the character before it, in the same tick:
// U+FE0F draws the heart's colour picture, U+FE0E the font's white glyph.
// Both are 8 pixels wide at size 8.
TEST(Typewriter, VariationSelectorsPickThePictureAndTakeNoTick) {
    // A non-transparent pixel counts as red when its red is above 150 and its green below 100.
    const auto red_in = [](EngineFixture& f, std::int32_t x, std::int32_t w) {
        for (std::int32_t row = 0; row < kCellH; ++row)
            for (std::int32_t col = x; col < x + w; ++col) {
                const auto p = f.layer_pixel(0, col, row);
                if (p.a != 0 && p.r > 150 && p.g < 100) return true;
            }
        return false;
    };
    // Two ticks are run: the heart and its selector in the first, a in the second. Nothing past x
    // 16 shows that no third character came early.
    for (const auto& [text, emoji] :
         {std::pair{"\u2665\uFE0Fa", true}, std::pair{"\u2665\uFE0Ea", false}}) {
        EngineFixture f;
        f.run(proto::PrintCmd{.text = text, .no_newline = true, .rate = 10});
        for (int i = 0; i < 2; ++i) {
            f.clock.advance(10ms);
            f.engine->render();
        }
        EXPECT_TRUE(drawn_in(f, 0, 0, 0, 8, kCellH)) << text;
        EXPECT_EQ(red_in(f, 0, 8), emoji) << text;
        EXPECT_TRUE(drawn_in(f, 0, 8, 0, 8, kCellH)) << text << ": a is drawn on the second tick";
        EXPECT_FALSE(drawn_in(f, 0, 16, 0, 48, kCellH)) << text;
    }
}

TEST(Typewriter, EmptyTextOnlyMovesTheCursor) {
    EngineFixture f;
    f.run(proto::LocateCmd{.row = 2, .col = 3});
    // An empty typewriter text draws nothing but still applies the newline. From row 2, column 3
    // the cursor goes to (0, 3), and both typing events are queued.
    f.run(proto::PrintCmd{.text = "", .rate = 10});
    for (int i = 0; i < 3; ++i) {
        f.clock.advance(10ms);
        f.engine->render();
    }
    EXPECT_FALSE(drawn_in(f, 0, 0, 0, 64, 48));
    EXPECT_EQ(cursor_of(f, 0), (std::pair{0, 3}));
    EXPECT_EQ(f.engine->drain_pending_events(),
              (std::vector<GfxEvent>{GfxEvent::TypingStarted{}, GfxEvent::TypingFinished{}}));
}

TEST(PrintCommand, TextIntoAnImageTarget) {
    EngineFixture f;
    // The 32 x 16 image is filled with entry 1 and becomes the render target of virtual layer 150.
    f.run(proto::CreateTextureCmd{.name = "sign", .width = 32, .height = 16, .color = 1});
    f.run(proto::SetRenderTargetCmd{.name = "sign", .layer = 150});
    // Printing to layer 150 draws into the image instead of a layer.
    f.run(proto::PrintAtCmd{.x = 0, .y = 0, .text = "H", .color = 14, .layer = 150});
    auto handle = f.engine->texture_store().image_render_handle("sign");
    ASSERT_TRUE(handle);
    const auto* image = f.renderer->texture(*handle);
    ASSERT_NE(image, nullptr);
    bool yellow = false;
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            yellow |= image->pixel(x, y) == test::rgba(f.engine->palette().entry(14));
    EXPECT_TRUE(yellow);
    // The far corner keeps its fill, so the letter stays near the image's origin.
    EXPECT_EQ(image->pixel(31, 15), test::rgba(f.engine->palette().entry(1)));
}

TEST(LineInputCommands, TypedLineIsDeliveredAndDrawn) {
    EngineFixture f;
    f.run(proto::LocateCmd{.row = 1, .col = 0});
    // Starting input opens platform text input once, draws the prompt on the cursor's row, and
    // puts the input after the prompt.
    f.run(proto::StartLineInputCmd{.prompt = "?"});
    EXPECT_EQ(f.renderer->calls_starting("start_text_input").size(), 1u);
    auto& line = f.engine->line_input();
    ASSERT_TRUE(line.active);
    EXPECT_EQ(line.cursor, "_");
    // Row 1 of the located cursor is y 10 in pixels.
    EXPECT_EQ(line.y, static_cast<std::uint32_t>(kCellH));
    EXPECT_GT(line.x, 0u) << "the prompt moves the input right";
    const std::int32_t x = static_cast<std::int32_t>(line.x);
    EXPECT_TRUE(drawn_in(f, 0, 0, kCellH, x, kCellH)) << "the prompt is drawn";
    EXPECT_FALSE(drawn_in(f, 0, x, kCellH, 64 - x, kCellH));

    // Typing "ab", then Backspace, then "c", then Enter delivers "ac".
    f.renderer->script_events({raw_input::TextInput{"ab"}, key_down("Backspace"),
                               raw_input::TextInput{"c"}, key_down("Enter")});
    EXPECT_EQ(f.engine->poll_events(), std::vector<GfxEvent>{GfxEvent::LineInputComplete{"ac"}});
    // No key stays marked as down once the line is taken.
    EXPECT_TRUE(f.engine->state().input.keys_down.empty());
    EXPECT_TRUE(drawn_in(f, 0, x, kCellH, 64 - x, kCellH)) << "the line stays in the layer";
}

TEST(LineInputCommands, CancelAndCursorText) {
    EngineFixture f;
    f.run(proto::CancelLineInputCmd{});
    EXPECT_TRUE(f.queued.empty());
    // An explicit x and cursor_char replace the cursor position and the default underscore.
    f.run(proto::StartLineInputCmd{.x = 3, .y = 4, .cursor_char = "#"});
    EXPECT_EQ(f.engine->line_input().cursor, "#");
    EXPECT_EQ(f.engine->line_input().x, 3u);
    f.run(proto::CancelLineInputCmd{});
    EXPECT_EQ(f.queued, std::vector<GfxEvent>{GfxEvent::LineInputCancelled{}});
    EXPECT_FALSE(f.engine->line_input().active);
}

TEST(LineInputCommands, EchoFollowsTheBlinkingCursor) {
    EngineFixture f;
    f.run(proto::StartLineInputCmd{.x = 0, .y = 0});
    f.show_frame();
    bool echo = false;
    // Right after starting, the cursor is on, so some pixel near the first cell has red above
    // zero.
    for (std::int32_t y = 0; y < kCellH + 4; ++y)
        for (std::int32_t x = 0; x < 8; ++x) echo |= f.renderer->frame_pixel(x, y).r != 0;
    EXPECT_TRUE(echo) << "the cursor alone is echoed";
    // After 500 ms the cursor is off, and with an empty buffer no red pixel shows anywhere in the
    // frame.
    f.clock.advance(500ms);
    f.show_frame();
    echo = false;
    for (std::int32_t y = 0; y < 48; ++y)
        for (std::int32_t x = 0; x < 64; ++x) echo |= f.renderer->frame_pixel(x, y).r != 0;
    EXPECT_FALSE(echo) << "an empty buffer with the cursor off shows nothing";
    // The echo is drawn only into the shown frame, never into layer 0.
    EXPECT_FALSE(drawn_in(f, 0, 0, 0, 64, 48)) << "the echo never enters the layer";
}

}  // namespace
}  // namespace vozorode
