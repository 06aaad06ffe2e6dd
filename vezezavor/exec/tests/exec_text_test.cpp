// LOCATE, WINDOW, GPRINT, the font statements and CLS as programs, against
// the recording graphics host: the print positions and windows sent, the
// cursor each statement leaves, the character cells, and the transitions
// and console clears of CLS.

#include "exec_screen_fixture.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"

namespace vezezavor::exec::testing {
namespace {

using namespace vozorode_protocol;
using K = GfxCommandKind;
using interp::TextWindow;

class ExecText : public ExecScreen {
  protected:
    // Syncs first, then returns every PrintCmd recorded since the last host.clear().
    std::vector<PrintCmd> prints() {
        EXPECT_TRUE(host.sync());
        return host.commands_of<PrintCmd>();
    }
};

// Builds an engine Error event for host.reply_next to answer the next request with.
GfxEvent engine_error(std::string message) {
    GfxEvent::Error error;
    error.message = std::move(message);
    return error;
}

// A print expected on layer 0 at the given position, with every other field left at its default.
PrintCmd print_at(std::string text, std::int32_t x, std::int32_t y) {
    PrintCmd p;
    p.text = std::move(text);
    p.x = x;
    p.y = y;
    p.layer = 0;
    return p;
}

TEST_F(ExecText, LocateAndWindowMoveOnlyTheTextState) {
    struct Case {
        const char* source;
        std::int32_t cursor_x;
        std::int32_t cursor_y;
        std::optional<TextWindow> window;
    };
    // The default cell is 8 by 10 and LOCATE takes row, then column: LOCATE 3, 5 gives x = (5 - 1)
    // * 8 = 32 and y = (3 - 1) * 10 = 20. Row 0 gives -10. A lone row keeps x, and a lone column
    // keeps y. 2.9 truncates to row 2, and "x" counts as column 0. WINDOW puts the cursor at its
    // corner. A WINDOW without a box leaves an empty window at (0, 0). WINDOW RESET drops the
    // window but keeps the cursor.
    const Case cases[] = {
        {"LOCATE 1, 1", 0, 0, {}},
        {"LOCATE 3, 5", 32, 20, {}},
        {"LOCATE 0, 0", -8, -10, {}},
        {"LOCATE 4", 0, 30, {}},
        {"LOCATE , 2", 8, 0, {}},
        {"LOCATE 2.9, \"x\"", -8, 10, {}},
        // The third expression is never evaluated.
        {"LOCATE 2, 3, 1 \\ 0", 16, 10, {}},
        {"WINDOW (10, 20)-(200, 100)", 10, 20, TextWindow{10, 20, 200, 100}},
        {"WINDOW 5", 0, 0, TextWindow{}},
        {"WINDOW \"x\"", 0, 0, TextWindow{}},
        {"WINDOW (10, 20)-(200, 100)\nLOCATE 3, 5\nWINDOW RESET", 32, 20, {}},
    };
    for (const Case& c : cases) {
        // The context persists across cases, so each one starts from a reset layer 0 and an empty
        // host.
        ctx->reset_layer_text_state(0);
        host.clear();
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        const interp::LayerTextState state = text_state();
        EXPECT_EQ(state.cursor_x, c.cursor_x) << c.source;
        EXPECT_EQ(state.cursor_y, c.cursor_y) << c.source;
        EXPECT_EQ(state.window, c.window) << c.source;
        EXPECT_EQ(host.count(K::Print) + host.count(K::Locate), 0u) << c.source;
    }
}

TEST_F(ExecText, GprintSendsTheCursorPositionAndMovesTheCursor) {
    PrintCmd joined = print_at("A1B", 0, 0);
    PrintCmd joined_on = print_at("A1B", 0, 0);
    joined_on.no_newline = true;
    PrintCmd at_origin = print_at("X", 116, 60);
    PrintCmd typed = print_at("hello", 0, 0);
    typed.word_wrap = true;
    typed.rate = 30;
    PrintCmd typed_empty = print_at("", 0, 0);
    typed_empty.rate = 30;
    PrintCmd windowed = print_at("hi", 10, 20);
    windowed.window_x1 = 10;
    windowed.window_y1 = 20;
    windowed.window_x2 = 200;
    windowed.window_y2 = 100;
    PrintCmd negative_rate = print_at("x", 0, 0);
    negative_rate.rate = 0;
    struct Case {
        const char* source;
        PrintCmd sent;
        std::int32_t cursor_x;
        std::int32_t cursor_y;
        bool typing;
    };
    // The items join with no separator into "A1B", and the line ends by moving the cursor to (0,
    // 10). A trailing ";" instead sets no_newline and advances x by 3 * 8 = 24. ORIGIN(100, 50)
    // with LOCATE 2, 3 prints at (100 + 16, 50 + 10), but the cursor after the line is (0, 10 +
    // 10) without the origin. Only a non-empty WORDS RATE print starts typing, and RATE(-5) is
    // sent as 0. A windowed print starts at the window corner and ends at y = 20 + 10.
    const Case cases[] = {
        {"GPRINT \"A\"; 1; \"B\"", joined, 0, 10, false},
        {"GPRINT \"A\"; 1; \"B\";", joined_on, 24, 0, false},
        {"LOCATE 2, 3 ORIGIN(100, 50)\nGPRINT \"X\"", at_origin, 0, 20, false},
        {"GPRINT WORDS RATE(30) \"hello\"", typed, 0, 10, true},
        {"GPRINT RATE(30) \"\"", typed_empty, 0, 10, false},
        // The engine prints these at once and never reports typing.
        {"GPRINT RATE(-5) \"x\"", negative_rate, 0, 10, false},
        {"WINDOW (10, 20)-(200, 100)\nGPRINT \"hi\"", windowed, 10, 30, false},
    };
    for (const Case& c : cases) {
        ctx->reset_layer_text_state(0);
        input_state::reset_for_tests();
        host.clear();
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        EXPECT_EQ(sent(), std::vector<GfxCommand>{c.sent}) << c.source;
        EXPECT_EQ(text_state().cursor_x, c.cursor_x) << c.source;
        EXPECT_EQ(text_state().cursor_y, c.cursor_y) << c.source;
        EXPECT_EQ(input_state::is_typing(), c.typing) << c.source;
    }
}

TEST_F(ExecText, WordsWrappingDecidesWhereTheNextPrintStarts) {
    // A window ten cells wide: "aaaa " leaves five cells, too few for the
    // seven letters of the next word, which fits on a line of its own.
    run_source(
        "WINDOW (0, 0)-(80, 100)\nGPRINT WORDS \"aaaa bbbbbbb\";\nGPRINT \"c\"\n"
        "GPRINT \"aaaa bbbbbbb\";\nGPRINT \"d\"\n");
    EXPECT_TRUE(errors().empty());
    const std::vector<PrintCmd> sent = prints();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ((std::pair{*sent[1].x, *sent[1].y}), (std::pair{56, 10})) << "after the word wrap";
    EXPECT_EQ((std::pair{*sent[2].x, *sent[2].y}), (std::pair{0, 20}));
    EXPECT_EQ((std::pair{*sent[3].x, *sent[3].y}), (std::pair{16, 30})) << "cut at the edge";
    EXPECT_TRUE(sent[0].word_wrap);
    EXPECT_FALSE(sent[2].word_wrap);
}

TEST_F(ExecText, SetFontChoosesTheCharacterCell) {
    struct Case {
        const char* source;
        SetFontCmd sent;
        std::int32_t width;
        std::int32_t height;
    };
    const Case cases[] = {
        {"SETFONT \"Press Start 2P\", 16", {"Press Start 2P", 16}, 16, 20},
        {"SETFONT \"Roboto\", 20", {"Roboto", 20}, 12, 25},
        {"SETFONT \"press start 2p\", 16", {"press start 2p", 16}, 9, 20},
        {"FONT \"Silkscreen\", 8.9", {"Silkscreen", 8}, 8, 10},
        {"SETFONT \"IBM EGA 8x8\", 8", {"IBM EGA 8x8", 8}, 8, 10},
        {"SETFONT 7, 10", {"7", 10}, 6, 12},
        {"SETFONT \"Roboto\", -1 \\ 1", {"Roboto", 4294967295u}, 2147483647, 2147483647},
        {"SETFONT \"Roboto\", 20\nFONT RESET", {"IBM BIOS", 8}, 8, 10},
    };
    for (const Case& c : cases) {
        ctx->reset_layer_text_state(0);
        host.clear();
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        ASSERT_TRUE(host.sync());
        const auto fonts = host.commands_of<SetFontCmd>();
        ASSERT_FALSE(fonts.empty()) << c.source;
        EXPECT_EQ(fonts.back(), c.sent) << c.source;
        EXPECT_EQ(text_state().font_width, c.width) << c.source;
        EXPECT_EQ(text_state().font_height, c.height) << c.source;
    }
}

TEST_F(ExecText, TheCellSetsTheLocateStepAndClsRestoresIt) {
    // With Roboto at 20 the cell is 12 by 25, so LOCATE 3, 5 gives (4 * 12, 2 * 25) = (48, 50).
    // CLS then restores the whole default text state, dropping window, origin and font cell, so
    // LOCATE 2, 1 lands at y = 10.
    run_source("SETFONT \"Roboto\", 20\nLOCATE 3, 5\n");
    EXPECT_EQ(text_state().cursor_x, 48);
    EXPECT_EQ(text_state().cursor_y, 50);
    run_source("WINDOW (1, 2)-(3, 4)\nLOCATE 1, 1 ORIGIN(7, 9)\nCLS\nLOCATE 2, 1\n");
    interp::LayerTextState second_row;
    second_row.cursor_y = 10;
    EXPECT_EQ(text_state(), second_row);
}

TEST_F(ExecText, LoadFontUploadsTheFileUnderItsName) {
    // The file's bytes are sent base64-encoded: "abc" becomes "YWJj". The text state stays at its
    // defaults.
    write("tiny.ttf", "abc");
    run_source("LOADFONT \"tiny\" + \".ttf\", \"Mine\"\n");
    EXPECT_TRUE(errors().empty());
    ASSERT_TRUE(host.sync());
    const auto loads = host.commands_of<LoadFontCmd>();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].name, "Mine");
    EXPECT_EQ(loads[0].data, std::optional<std::string>("YWJj"));
    EXPECT_EQ(text_state(), interp::LayerTextState{}) << "the cell is SETFONT's business";
}

TEST_F(ExecText, LoadFontFailures) {
    // An unreadable file is reported under LOADFONT, no LoadFont command is sent, and the error
    // stops the program, so AFTER is never assigned.
    run_source("LOADFONT \"missing.ttf\", \"Mine\"\nAFTER = 1\n");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].keyword, std::optional<std::string>("LOADFONT"));
    EXPECT_EQ(errors()[0].message.rfind("Cannot read 'missing.ttf': ", 0), 0u)
        << errors()[0].message;
    EXPECT_EQ(host.count(K::LoadFont), 0u);
    EXPECT_EQ(global("AFTER"), 0);

    // A fresh fixture for the second half. Once a screen exists, the engine's error reply to the
    // upload is reported with a LOADFONT prefix.
    TearDown();
    SetUp();
    write("bad.ttf", "abc");
    ASSERT_TRUE(ctx->graphics()->init_default_screen());
    host.reply_next(engine_error("not a font"));
    run_source("LOADFONT \"bad.ttf\", \"Mine\"\n");
    EXPECT_EQ(only_error(), "Graphics error in LOADFONT: not a font");
}

TEST_F(ExecText, AFailedGprintStillMovesTheCursor) {
    // The closed host makes the print fail, yet the cursor has already moved 3 * 8 = 24.
    ASSERT_TRUE(ctx->graphics()->init_default_screen());
    host.close();
    run_source("GPRINT \"abc\";\n");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].keyword, std::optional<std::string>("GPRINT"));
    EXPECT_EQ(text_state().cursor_x, 24);
}

// A text longer than the engine lays out is refused before it is sent; the
// longest one allowed still goes.
TEST_F(ExecText, TextsTooLongToDrawAreRefused) {
    // Each case gets a new context. The limit is on the whole text, so the allowed maximum plus
    // "B" is refused too, and PRINT is checked the same way. No print reaches the host.
    const struct {
        const char* source;
        const char* keyword;
    } cases[] = {{"S$ = STRING$(16777217, \"A\")\nGPRINT S$\n", "GPRINT"},
                 {"S$ = STRING$(16777216, \"A\")\nGPRINT S$; \"B\"\n", "GPRINT"},
                 {"S$ = STRING$(16777217, \"A\")\nPRINT S$\n", "PRINT"}};
    for (const auto& c : cases) {
        SetUp();
        ASSERT_TRUE(ctx->graphics()->init_default_screen());
        run_source(c.source);
        ASSERT_EQ(errors().size(), 1u) << c.source;
        EXPECT_EQ(errors()[0].keyword, std::optional<std::string>(c.keyword));
        EXPECT_EQ(errors()[0].message.substr(0, 15), "text too long: ");
        EXPECT_TRUE(prints().empty());
        TearDown();
        host.clear();
    }
    SetUp();
    ASSERT_TRUE(ctx->graphics()->init_default_screen());
    run_source("GPRINT STRING$(16777216, \"A\");\n");
    EXPECT_TRUE(errors().empty());
    ASSERT_EQ(prints().size(), 1u);
    EXPECT_EQ(prints()[0].text.size(), 16777216u);
}

TEST_F(ExecText, ClsCommands) {
    // Every CLS is sent between a BeginFrame and an EndFrame on layer 0.
    const auto cls = [](std::optional<TransitionEffect> effect = {}) {
        return ClsCmd{.layer = 0, .effect = effect};
    };
    ClsCmd coloured = cls();
    coloured.color = 4;
    coloured.speed = 2;
    ClsCmd saturated = cls();
    saturated.color = 2147483647;
    ClsCmd text_colour = cls();
    text_colour.color = 0;
    ClsCmd shader = cls();
    shader.custom_shader = "MyWipe";
    ClsCmd to_image = cls(TransitionEffect::WipeY);
    to_image.target_image = "Next";
    to_image.speed = 0;
    struct Case {
        const char* source;
        ClsCmd sent;
        const char* recorded;
    };
    const Case cases[] = {
        {"CLS", cls(), ""},
        {"CLS SIZE 1 \\ 0", cls(), ""},
        {"CLS 4 SPEED 2.9", coloured, ""},
        {"CLS 3000000000.5", saturated, ""},
        {"CLS \"red\"", text_colour, ""},
        {"CLS EFFECT(FADE)", cls(TransitionEffect::Fade), "FADE"},
        {"CLS EFFECT(melt)", cls(TransitionEffect::Melt), "MELT"},
        {"CLS EFFECT(BLOCK)", cls(TransitionEffect::Block), "BLOCK"},
        {"CLS EFFECT(DISSOLVE)", cls(TransitionEffect::Dissolve), "DISSOLVE"},
        {"CLS EFFECT(WIPEX)", cls(TransitionEffect::WipeX), "WIPEX"},
        {"CLS EFFECT(\"MyWipe\")", shader, "MyWipe"},
        {"CLS TOIMAGE(\"Next\") EFFECT(WIPEY) SPEED -3", to_image, "WIPEY"},
    };
    for (const Case& c : cases) {
        input_state::reset_for_tests();
        host.clear();
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        EXPECT_EQ(sent(), (std::vector<GfxCommand>{BeginFrameCmd{}, c.sent, EndFrameCmd{}}))
            << c.source;
        EXPECT_EQ(input_state::get_transition(0), c.recorded) << c.source;
    }
}

TEST_F(ExecText, ClsRecordsTheTransitionOfItsLayerAtOnce) {
    // With layer 3 current, CLS EFFECT records MELT for layer 3 at once, so TRANSITION$ reads it
    // in the same program. A plain CLS keeps it, and layer 0 is not touched.
    ctx->set_current_layer(3);
    run_source("CLS EFFECT(MELT)\nT$ = TRANSITION$(3)\nCLS\nU$ = TRANSITION$(3)\n");
    EXPECT_EQ(ctx->get("T$").display_text(), "MELT");
    EXPECT_EQ(ctx->get("U$").display_text(), "MELT") << "a plain CLS leaves the running effect";
    EXPECT_EQ(input_state::get_transition(0), "");
    ASSERT_TRUE(host.sync());
    const auto sent = host.commands_of<ClsCmd>();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].layer, std::optional<Layer>(3));
    EXPECT_EQ(sent[0].effect, std::optional(TransitionEffect::Melt));
}

TEST_F(ExecText, ClsWithoutAScreenClearsTheConsoleInOrderWithPrint) {
    // When the engine answers with an error, as if there were no display, CLS sends the ANSI
    // clear-screen-and-home sequence as a print with no newline. It takes its place between the
    // two prints, no ClsCmd is sent, and no transition is recorded.
    host.reply_next(engine_error("no display"));
    run_source("PRINT \"before\"\nCLS 1 \\ 0 EFFECT(FADE) SPEED 1 \\ 0\nPRINT \"after\";\n");
    EXPECT_TRUE(errors().empty()) << "neither the colour nor the speed is evaluated";
    const std::vector<PrintCmd> sent = prints();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].text, "before");
    EXPECT_EQ(sent[1], (PrintCmd{.text = "\x1b[2J\x1b[H", .no_newline = true}));
    EXPECT_EQ(sent[2].text, "after");
    EXPECT_EQ(host.count(K::Cls), 0u);
    EXPECT_EQ(input_state::get_transition(0), "");
}

}  // namespace
}  // namespace vezezavor::exec::testing
