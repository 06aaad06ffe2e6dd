// Screens, frames, drawing, colours, palettes and the gamepad statements as
// programs, against the recording graphics host; PAUSE and PRINT on a screen
// with the input state.

#include <atomic>
#include <chrono>
#include <thread>

#include "exec_runtime_fixture.hpp"
#include "vezezavor/builtins/pseudo.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/input_state/input_builtins.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace vezezavor::exec::testing {
namespace {

using namespace std::chrono_literals;
using namespace vozorode_protocol;
using K = GfxCommandKind;

// Runs whole programs against a recording graphics host and the global input state. The input
// state is reset before and after each test, so held keys cannot leak from one test into another.
class ExecGraphics : public ExecRuntime {
  protected:
    // Builds its own context instead of calling ExecRuntime::SetUp. The recording host is the
    // graphics client, and keys come from the pseudo input source with the input builtins
    // registered.
    void SetUp() override {
        input_state::reset_for_tests();
        system = std::make_shared<StoppingSystemClient>();
        interp::NativeServices services;
        services.system_client = system;
        services.graphics_client = host.client();
        runtime::RunOptions options;
        options.input_source = input_state::pseudo_input_source();
        options.families.input = builtins::input::register_;
        auto made = runtime::with_native_services(std::move(services), std::move(options));
        ASSERT_TRUE(made);
        ctx = std::move(*made);
        // The stop flag exists only once the context is made, so it is handed to the system client
        // last.
        system->stop = ctx->stop_flag();
    }
    void TearDown() override { input_state::reset_for_tests(); }

    // What the program sent after the default screen's window request.
    std::vector<GfxCommand> sent() {
        EXPECT_TRUE(host.sync());
        std::vector<GfxCommand> all = host.commands();
        if (!all.empty() && all.front().kind() == K::CreateWindow) all.erase(all.begin());
        return all;
    }
    // Expects exactly one reported error and returns its message, or empty text if none came.
    std::string only_error() {
        const auto reported = errors();
        EXPECT_EQ(reported.size(), 1u);
        return reported.empty() ? "" : reported[0].message;
    }

    vozorode_protocol::testing::RecordingGfxHost host;
};

// The layer field is 0, the layer these tests draw on unless one sets another.
PsetCmd pset_cmd(std::int32_t x, std::int32_t y, ColorIndex color) {
    return PsetCmd{.x = x, .y = y, .color = color, .layer = 0};
}

// The same command as pset_cmd, as a GfxCommand so it fits the expected command lists.
GfxCommand framed_pset(std::int32_t x, std::int32_t y, ColorIndex color) {
    return pset_cmd(x, y, color);
}

TEST_F(ExecGraphics, PsetOutsideAFrameOpensOneAndInsideJoinsItsBatch) {
    // A lone PSET outside a frame is wrapped in its own BeginFrame and EndFrame.
    run_source("PSET (10, 20)\n");
    EXPECT_EQ(sent(),
              (std::vector<GfxCommand>{BeginFrameCmd{}, framed_pset(10, 20, 15), EndFrameCmd{}}));
    host.clear();
    // Inside a frame the pixels travel together, ahead of whatever is sent
    // next, and in their order.
    run_source(
        "BEGIN FRAME\nPSET (10, 20)\nPRESET (1, 2)\nLINE (0, 0)-(1, 1), 15\nPSET (5, 5), 3\n"
        "END FRAME\n");
    // LINE is not a pixel. It flushes the pixels gathered so far as one BatchCmd and goes out
    // alone, and the later PSET starts a new batch that END FRAME flushes. PRESET appears as
    // colour -1.
    const GfxCommand line = LineCmd{.x2 = 1, .y2 = 1, .color = 15, .layer = 0};
    EXPECT_EQ(sent(),
              (std::vector<GfxCommand>{
                  BeginFrameCmd{},
                  BatchCmd{.commands = {}, .pixels = {pset_cmd(10, 20, 15), pset_cmd(1, 2, -1)}},
                  line,
                  BatchCmd{.commands = {}, .pixels = {pset_cmd(5, 5, 3)}},
                  EndFrameCmd{},
              }));
    host.clear();
    run_source("BEGIN FRAME\nFOR I = 0 TO 4096\nPSET (I, 0)\nNEXT I\nEND FRAME\n");
    const auto batches = host.commands_of<BatchCmd>();
    ASSERT_EQ(batches.size(), 2u) << "a full batch goes at once";
    EXPECT_EQ(batches[0].pixels.size(), 4096u);
    EXPECT_EQ(batches[1].pixels, (std::vector<PsetCmd>{pset_cmd(4096, 0, 15)}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecGraphics, DrawingCommands) {
    struct Case {
        const char* source;
        GfxCommand command;
    };
    const Case cases[] = {
        {"PSET (3.9, -2.7)", framed_pset(3, -2, 15)},
        {"PSET (3000000000, 0)", framed_pset(2147483647, 0, 15)},
        {"PSET (1, 1), 4294967297 \\ 1", framed_pset(1, 1, 1)},
        {"PSET (1, 1), -1 \\ 1", framed_pset(1, 1, -1)},
        {"PSET (1, 1), 4294967297", framed_pset(1, 1, 2147483647)},
        {"PSET (1, 1), 3.99", framed_pset(1, 1, 3)},
        {"PSET (1, 1), \"red\"", framed_pset(1, 1, 0)},
        {"PSET 7, 3", framed_pset(0, 0, 3)},
        {"PRESET (4, 4)", framed_pset(4, 4, -1)},
        {"LINE (0, 0)-(100, 50), 4, BF",
         LineCmd{.x2 = 100, .y2 = 50, .color = 4, .is_box = true, .fill = 4, .layer = 0}},
        {"LINE (0, 0)-(100, 50), 4, B",
         LineCmd{.x2 = 100, .y2 = 50, .color = 4, .is_box = true, .layer = 0}},
        {"LINE (0, 0)-(100, 50), 4", LineCmd{.x2 = 100, .y2 = 50, .color = 4, .layer = 0}},
        {"LINE (0, 0)-(100, 50), BF",
         LineCmd{.x2 = 100, .y2 = 50, .color = 15, .is_box = true, .fill = 15, .layer = 0}},
        {"LINE 5, 4", LineCmd{.color = 4, .layer = 0}},
        {"CIRCLE (50, 50), 20", CircleCmd{.x = 50, .y = 50, .radius = 20, .color = 15, .layer = 0}},
        {"CIRCLE (50, 50), 20, 2, 9",
         CircleCmd{.x = 50, .y = 50, .radius = 20, .color = 2, .fill = 9, .layer = 0}},
        {"CIRCLE (50, 50), 2.5", CircleCmd{.x = 50, .y = 50, .radius = 2, .color = 15, .layer = 0}},
    };
    for (const Case& c : cases) {
        host.clear();
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        EXPECT_EQ(sent(), (std::vector<GfxCommand>{BeginFrameCmd{}, c.command, EndFrameCmd{}}))
            << c.source;
    }
}

TEST_F(ExecGraphics, CommandsCarryTheCurrentLayer) {
    // Setting the layer before the run makes each drawing command carry it.
    ctx->set_current_layer(3);
    run_source("PSET (1, 2), 5\n");
    ASSERT_TRUE(host.sync());
    const auto psets = host.commands_of<PsetCmd>();
    ASSERT_EQ(psets.size(), 1u);
    EXPECT_EQ(psets[0].layer, std::optional<Layer>(3));
}

// The default screen failed, so drawing fails with its reason.
TEST_F(ExecGraphics, DrawingWithoutAScreenSendsNothing) {
    // The queued Error answers the default screen's window request. The run stops at the failed
    // PSET, so AFTER is never assigned and stays 0.
    host.reply_next(GfxEvent::Error{"no display"});
    run_source("PSET (1, 1)\nAFTER = 1\n");
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(only_error(), "Graphics error in Auto-frame begin: no display");
    EXPECT_EQ(errors()[0].keyword, std::optional<std::string>("Auto-frame begin"));
    EXPECT_EQ(host.count(K::Pset), 0u);
    EXPECT_EQ(host.count(K::BeginFrame), 0u);
    EXPECT_EQ(global("AFTER"), 0);
}

TEST_F(ExecGraphics, AnErrorInTheColourStillSendsTheCommand) {
    // The bad colour is reported, yet the PSET and its frame end are still sent.
    run_source("PSET (1, 1), 1 \\ 0\n");
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(only_error(), "Division by zero");
    EXPECT_EQ(host.count(K::Pset), 1u);
    EXPECT_EQ(host.count(K::EndFrame), 1u);
    EXPECT_EQ(host.count(K::ResetGraphics), 1u) << "a runtime error resets the engine";
}

TEST_F(ExecGraphics, ScreenRequests) {
    struct Case {
        const char* source;
        CreateWindowCmd window;
        std::uint32_t width, height;
    };
    // Each successful request is the last, blocking entry of the log, and modes map to fixed
    // sizes. 12.9 truncates to mode 12, and a negative width becomes 0. Layer 0's font goes from
    // the preset 16 by 16 to 8 by 10.
    const Case cases[] = {
        {"SCREEN 13", {.width = 320, .height = 200, .title = "VezezAvor"}, 320, 200},
        {"SCREEN 12.9", {.width = 640, .height = 480, .title = "VezezAvor"}, 640, 480},
        {"SCREEN 0", {.width = 640, .height = 400, .title = "VezezAvor"}, 640, 400},
        {"SCREEN 1024, 768", {.width = 1024, .height = 768, .title = "VezezAvor"}, 1024, 768},
        {"SCREEN 320, 200, 2, 2",
         {.width = 320, .height = 200, .scale_x = 2, .scale_y = 2, .title = "VezezAvor"},
         320,
         200},
        {"SCREEN 320, 200, \"My game\"",
         {.width = 320, .height = 200, .title = "My game"},
         320,
         200},
        {"SCREEN -5, 100", {.width = 0, .height = 100, .title = "VezezAvor"}, 0, 100},
    };
    for (const Case& c : cases) {
        host.clear();
        ctx->set_font_dimensions(0, 16, 16);
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        ASSERT_TRUE(host.sync());
        const auto log = host.log();
        ASSERT_FALSE(log.empty()) << c.source;
        EXPECT_TRUE(log.back().blocking) << c.source;
        EXPECT_EQ(log.back().command, GfxCommand(c.window)) << c.source;
        EXPECT_EQ(ctx->get_screen_dimensions().width, c.width) << c.source;
        EXPECT_EQ(ctx->get_screen_dimensions().height, c.height) << c.source;
        EXPECT_EQ(ctx->get_layer_text_state(0).font_width, 8) << c.source;
        EXPECT_EQ(ctx->get_layer_text_state(0).font_height, 10) << c.source;
    }
}

TEST_F(ExecGraphics, UnknownScreenModesRequestNoWindow) {
    for (const char* mode : {"5", "14", "-1"}) {
        // SetUp runs again for each mode to give a fresh context and error list. The single
        // CreateWindow counted is the default screen's, sent during the run because the log was
        // cleared just before.
        SetUp();
        host.clear();
        run_source(std::string("SCREEN ") + mode + "\n");
        ASSERT_TRUE(host.sync());
        ASSERT_EQ(errors().size(), 1u) << mode;
        EXPECT_EQ(errors()[0].message, std::string("Unknown screen mode ") + mode);
        EXPECT_EQ(errors()[0].keyword, std::optional<std::string>("SCREEN"));
        EXPECT_EQ(errors()[0].hint,
                  std::optional<std::string>("Valid modes: 0, 1, 2, 7, 8, 9, 10, 11, 12, 13 or use "
                                             "SCREEN width, height"));
        EXPECT_EQ(host.count(K::CreateWindow), 1u) << "only the default screen";
    }
}

// A window larger than the renderer makes textures is refused before it is
// asked for, so SCREENWIDTH keeps the size of the screen that exists.
TEST_F(ExecGraphics, ScreensBeyondTheRendererLimitsAreRefused) {
    // 16384 by 4096 keeps each side within the limit but totals 67108864 pixels, twice 33554432.
    // 16384 by 2048 is exactly 33554432 and is accepted. After each refusal the width stays the
    // default 640.
    const std::pair<const char*, const char*> cases[] = {
        {"SCREEN 100000, 100000",
         "Screen size 100000x100000 is too large (at most 16384 pixels a side and 33554432 pixels "
         "in all)"},
        {"SCREEN 16385, 10",
         "Screen size 16385x10 is too large (at most 16384 pixels a side and 33554432 pixels in "
         "all)"},
        {"SCREEN 16384, 4096",
         "Screen size 16384x4096 is too large (at most 16384 pixels a side and 33554432 pixels in "
         "all)"},
    };
    for (const auto& [source, error] : cases) {
        SetUp();
        host.clear();
        run_source(std::string(source) + "\nPRINT SCREENWIDTH\n");
        ASSERT_TRUE(host.sync());
        ASSERT_EQ(errors().size(), 1u) << source;
        EXPECT_EQ(errors()[0].message, error);
        EXPECT_EQ(errors()[0].keyword, std::optional<std::string>("SCREEN"));
        EXPECT_EQ(host.count(K::CreateWindow), 1u) << "only the default screen";
        EXPECT_EQ(ctx->get_screen_dimensions().width, 640u);
    }
    SetUp();
    run_source("SCREEN 16384, 2048\n");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(ctx->get_screen_dimensions().width, 16384u);
}

TEST_F(ExecGraphics, NativeScreenStoresTheSizeTheEngineChose) {
    // Only the native request gets a Ready event carrying 1920 by 1080. The default screen's
    // request still gets the host's default reply.
    host.respond_to(K::CreateWindow, [](const GfxCommand& command) {
        const auto& window = *command.get_if<CreateWindowCmd>();
        if (window.native) return std::optional<GfxEvent>(GfxEvent::Ready{1920, 1080});
        return vozorode_protocol::testing::RecordingGfxHost::default_reply(command);
    });
    run_source("SCREEN NATIVE, \"Big\"\n");
    EXPECT_TRUE(errors().empty());
    const auto windows = host.commands_of<CreateWindowCmd>();
    ASSERT_EQ(windows.size(), 2u);
    // A native request carries only the title and the native flag. The size read back comes from
    // the Ready event and also reaches the input state.
    EXPECT_EQ(windows[1], (CreateWindowCmd{.title = "Big", .native = true}));
    EXPECT_EQ(ctx->get_screen_dimensions().width, 1920u);
    EXPECT_EQ(ctx->get_screen_dimensions().height, 1080u);
    EXPECT_EQ(input_state::get_screen_width(), 1920u);
}

// Each expression of SCREEN is evaluated once, also by a successful
// request: each call of the functions prints one line.
TEST_F(ExecGraphics, ScreenEvaluatesItsExpressionsOnce) {
    // W() supplies a width, so 300 is the height, while M() alone gives mode 13. The screen that
    // remains is mode 13, which is 320 wide.
    run_source(
        "FUNCTION W()\nPRINT \"w\"\nRETURN 400\nEND FUNCTION\n"
        "FUNCTION M()\nPRINT \"m\"\nRETURN 13\nEND FUNCTION\n"
        "SCREEN W(), 300\nSCREEN M()\n");
    EXPECT_TRUE(errors().empty());
    ASSERT_TRUE(host.sync());
    const auto printed = host.commands_of<PrintCmd>();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].text, "w");
    EXPECT_EQ(printed[1].text, "m");
    EXPECT_EQ(ctx->get_screen_dimensions().width, 320u);
}

TEST_F(ExecGraphics, ScreenFailureIsAGraphicsError) {
    // The counter is shared so that the copied lambda counts calls across replies. The first
    // CreateWindow, for the default screen, succeeds, and the SCREEN 13 request fails.
    auto calls = std::make_shared<int>(0);
    host.respond_to(K::CreateWindow, [calls](const GfxCommand& command) {
        if (++*calls == 1)
            return vozorode_protocol::testing::RecordingGfxHost::default_reply(command);
        return std::optional<GfxEvent>(GfxEvent::Error{"no such mode"});
    });
    // The failure leaves layer 0's font at this 16-wide setting, unlike a successful request.
    ctx->set_font_dimensions(0, 16, 16);
    run_source("SCREEN 13\n");
    EXPECT_EQ(only_error(), "Graphics error in SCREEN: no such mode");
    EXPECT_EQ(ctx->get_screen_dimensions().width, 640u) << "the default screen's size stays";
    EXPECT_EQ(ctx->get_layer_text_state(0).font_width, 16);
}

TEST_F(ExecGraphics, ScreenTextKeepsTheScreenSize) {
    // SCREEN TEXT sends a blocking CreateTextWindowCmd after the default window. It keeps the
    // default 640 by 480 size but still sets the font width to 8.
    ctx->set_font_dimensions(0, 16, 16);
    run_source("SCREEN TEXT 40, 25\n");
    EXPECT_TRUE(errors().empty());
    ASSERT_TRUE(host.sync());
    const auto log = host.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[1].blocking);
    EXPECT_EQ(log[1].command, GfxCommand(CreateTextWindowCmd{.columns = 40, .rows = 25}));
    EXPECT_EQ(ctx->get_screen_dimensions().width, 640u);
    EXPECT_EQ(ctx->get_screen_dimensions().height, 480u);
    EXPECT_EQ(ctx->get_layer_text_state(0).font_width, 8);
}

TEST_F(ExecGraphics, FramesNestAndAnUnmatchedEndIsReported) {
    // Only the outermost BEGIN and END FRAME pair is sent. A later END FRAME with no open frame is
    // reported under its keyword.
    run_source("BEGIN FRAME\nBEGIN FRAME\nEND FRAME\nEND FRAME\n");
    EXPECT_EQ(sent(), (std::vector<GfxCommand>{BeginFrameCmd{}, EndFrameCmd{}}));
    EXPECT_TRUE(errors().empty());
    run_source("END FRAME\n");
    EXPECT_EQ(only_error(), "Graphics error in END FRAME: Not in a frame");
    EXPECT_EQ(errors()[0].keyword, std::optional<std::string>("END FRAME"));
}

TEST_F(ExecGraphics, FramesResetTheStatementBudget) {
    // Each of the 40000 frames resets the statement count, so the loop finishes without error and
    // X reaches 40000.
    run_source("FOR I = 1 TO 40000\nBEGIN FRAME\nX = X + 1\nEND FRAME\nNEXT I\n");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(global("X"), 40000);
}

TEST_F(ExecGraphics, ColorAndPalette) {
    struct Case {
        const char* source;
        GfxCommand command;
    };
    const auto entry = [](std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          std::uint8_t a) {
        return GfxCommand(SetPaletteCmd{.index = index, .r = r, .g = g, .b = b, .a = a});
    };
    // A background of -1, whether float or integer, means none. Numbers truncate, and text counts
    // as 0. The packed 16711680 (0xFF0000) gives red 255 and stays opaque, while 2147418112
    // (0x7FFF0000) puts its top byte, 127, into alpha. A component of 300 wraps to 44, which is
    // 300 minus 256.
    const Case cases[] = {
        {"COLOR 14", SetTextColorCmd{.fg = 14}},
        {"COLOR 14, 1", SetTextColorCmd{.fg = 14, .bg = 1}},
        {"COLOR 14, -1", SetTextColorCmd{.fg = 14}},
        {"COLOR 14, -1 \\ 1", SetTextColorCmd{.fg = 14}},
        {"COLOR 2.7, 3.2", SetTextColorCmd{.fg = 2, .bg = 3}},
        {"COLOR 2, \"x\"", SetTextColorCmd{.fg = 2, .bg = 0}},
        {"PALETTE 1, 16711680", entry(1, 255, 0, 0, 255)},
        {"PALETTE 1, 2147418112", entry(1, 255, 0, 0, 127)},
        {"PALETTE 1, \"x\"", entry(1, 0, 0, 0, 255)},
        {"PALETTE 5, 255, 128, 0", entry(5, 255, 128, 0, 255)},
        {"PALETTE 5, 300, 0, 0", entry(5, 44, 0, 0, 255)},
        {"PALETTE 5, 255, 0, 0, 128", entry(5, 255, 0, 0, 128)},
        {"PALETTE \"x\", 1, 2, 3", entry(0, 1, 2, 3, 255)},
    };
    for (const Case& c : cases) {
        host.clear();
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        EXPECT_EQ(sent(), std::vector<GfxCommand>{c.command}) << c.source;
    }
    // The palette keeps the last value set for each index: entry 5 from the four-component case
    // and entry 1 from the text case.
    EXPECT_EQ(ctx->graphics()->palette().get(5), palette::pack(255, 0, 0, 128));
    EXPECT_EQ(ctx->graphics()->palette().get(1), palette::pack(0, 0, 0, 255));
}

TEST_F(ExecGraphics, PaletteErrorsChangeNothing) {
    struct Case {
        const char* source;
        const char* message;
        std::optional<std::string> hint;
    };
    // Each case gets a fresh context. A bad index or a two-component form sends no SetPalette and
    // leaves entry 3 as it was. Only the component-count error carries a hint.
    const Case cases[] = {
        {"PALETTE 256, 0", "Index must be 0-255, got 256", std::nullopt},
        {"PALETTE -1, 0", "Index must be 0-255, got -1", std::nullopt},
        {"PALETTE 3, 1, 2", "Expected 1, 3, or 4 color components, got 2",
         "Use PALETTE index, r, g, b or PALETTE index, rgb_value"},
    };
    for (const Case& c : cases) {
        SetUp();
        host.clear();
        const palette::PackedColor before = ctx->graphics()->palette().get(3);
        run_source(std::string(c.source) + "\n");
        ASSERT_TRUE(host.sync());
        ASSERT_EQ(errors().size(), 1u) << c.source;
        EXPECT_EQ(errors()[0].message, c.message);
        EXPECT_EQ(errors()[0].keyword, std::optional<std::string>("PALETTE"));
        EXPECT_EQ(errors()[0].hint, c.hint);
        EXPECT_EQ(host.count(K::SetPalette), 0u) << c.source;
        EXPECT_EQ(ctx->graphics()->palette().get(3), before);
    }
}

TEST_F(ExecGraphics, GamepadStatements) {
    struct Case {
        const char* source;
        GfxCommand command;
    };
    // Button and key names become upper case and numbers become text, while the texture name keeps
    // its case. ALPHA clamps to the range 0 to 1.
    const Case cases[] = {
        {"GAMEPAD ON", VirtualGamepadVisibleCmd{.visible = true}},
        {"GAMEPAD OFF", VirtualGamepadVisibleCmd{.visible = false}},
        {"GAMEPAD MAP \"a\", \"space\"", GamepadMapButtonCmd{.button = "A", .key = "SPACE"}},
        {"GAMEPAD MAP 1, 2", GamepadMapButtonCmd{.button = "1", .key = "2"}},
        {"GAMEPAD SETIMAGE \"b\", \"Btn.png\"",
         GamepadSetButtonImageCmd{.button = "B", .texture = "Btn.png"}},
        {"GAMEPAD ALPHA 2", GamepadSetAlphaCmd{.alpha = 1.0f}},
        {"GAMEPAD ALPHA -0.5", GamepadSetAlphaCmd{.alpha = 0.0f}},
        {"GAMEPAD ALPHA 0.25", GamepadSetAlphaCmd{.alpha = 0.25f}},
        {"GAMEPAD RESET", GamepadResetCmd{}},
        {"GAMEPAD PHYSICAL ON", PhysicalGamepadEnabledCmd{.enabled = true}},
        {"GAMEPAD PHYSICAL OFF", PhysicalGamepadEnabledCmd{.enabled = false}},
        {"GAMEPAD DPAD JOYSTICK", GamepadDpadModeCmd{.joystick = true}},
        {"GAMEPAD DPAD BUTTONS", GamepadDpadModeCmd{.joystick = false}},
    };
    for (const Case& c : cases) {
        host.clear();
        run_source(std::string(c.source) + "\n");
        EXPECT_TRUE(errors().empty()) << c.source;
        EXPECT_EQ(sent(), std::vector<GfxCommand>{c.command}) << c.source;
    }
}

TEST_F(ExecGraphics, AFailedSendIsReportedUnderTheKeyword) {
    // The default screen is opened first, so after the host closes it is the GAMEPAD ON send
    // itself that fails. rfind at 0 checks only the start of the message, because the channel's
    // own text follows it.
    ASSERT_TRUE(ctx->graphics()->init_default_screen());
    host.close();
    run_source("GAMEPAD ON\n");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].keyword, std::optional<std::string>("GAMEPAD ON"));
    EXPECT_EQ(
        errors()[0].message.rfind("Graphics error in GAMEPAD ON: GfxChannel send failed: ", 0), 0u)
        << errors()[0].message;
}

// A key held when PAUSE starts must be let go and a key pressed again; the
// press is then forgotten, so INKEY$ reads empty.
TEST_F(ExecGraphics, PauseOnAScreenWaitsForAFreshKeyPress) {
    // The key is already held when the program starts, so the pause begins with it down.
    input_state::key_down("a");
    load("PAUSE\nK$ = INKEY$\nPSET (1, 1)\n");
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        run_with_context(program, *ctx);
        finished = true;
    });
    // Each sleep gives the runner thread time to reach PAUSE, or to react, before the check.
    std::this_thread::sleep_for(80ms);
    EXPECT_FALSE(finished) << "the held key does not end the pause";
    input_state::process_input_event(GfxEvent::KeyUp{"a"});
    std::this_thread::sleep_for(80ms);
    EXPECT_FALSE(finished) << "a release alone does not end it";
    // Pressed until the pause has seen it, however slowly it polls.
    for (int i = 0; i < 100 && !finished; ++i) {
        // Space is released only while the run is still going. The rounds stop after 100, so a
        // press the pause never sees cannot hang the test.
        input_state::process_input_event(GfxEvent::KeyDown{"space"});
        std::this_thread::sleep_for(100ms);
        if (!finished) input_state::process_input_event(GfxEvent::KeyUp{"space"});
        std::this_thread::sleep_for(50ms);
    }
    runner.join();
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(host.count(K::Pset), 1u);
    EXPECT_EQ(ctx->get("K$").display_text(), "");
    EXPECT_TRUE(errors().empty());
}

// A tap that starts and ends between two polls of the pause still ends it.
// Each tap is over before the pause can poll, so a pause that samples the
// held keys misses them all; taps are repeated only because the runner may
// reach PAUSE after the first ones on a slow machine.
TEST_F(ExecGraphics, PauseEndsOnATapShorterThanItsPoll) {
    load("PAUSE\nPSET (1, 1)\n");
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        run_with_context(program, *ctx);
        finished = true;
    });
    std::this_thread::sleep_for(80ms);
    EXPECT_FALSE(finished);
    for (int i = 0; i < 500 && !finished; ++i) {
        input_state::process_input_event(GfxEvent::KeyDown{"q"});
        input_state::process_input_event(GfxEvent::KeyUp{"q"});
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(finished) << "the tap was missed";
    // If the tap was missed, setting the stop flag ends the pause so join returns. The PSET count
    // then shows whether PAUSE ended by the tap.
    if (!finished) ctx->stop_flag()->store(true);
    runner.join();
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(host.count(K::Pset), finished ? 1u : 0u);
}

TEST_F(ExecGraphics, StopEndsAPauseOnAScreen) {
    // Stopping ends the pause and the rest of the program, so DONE stays 0.
    load("PAUSE\nDONE = 1\n");
    std::thread runner([&] { run_with_context(program, *ctx); });
    std::this_thread::sleep_for(50ms);
    ctx->stop_flag()->store(true);
    runner.join();
    EXPECT_EQ(global("DONE"), 0);
}

TEST_F(ExecGraphics, KeysDriveALoop) {
    // KEYDOWN matches "Right" against "right" regardless of case, and INKEY$ reports Escape as
    // "ESCAPE". The test waits up to ten seconds for a first PSET before it releases the key and
    // presses Escape to end the loop.
    load(
        "DO\nIF KEYDOWN(\"right\") THEN PSET (1, 1)\nK$ = INKEY$\nYIELD\n"
        "LOOP UNTIL K$ = \"ESCAPE\"\n");
    std::thread runner([&] { run_with_context(program, *ctx); });
    input_state::process_input_event(GfxEvent::KeyDown{"Right"});
    for (int i = 0; i < 1000 && host.count(K::Pset) == 0; ++i) std::this_thread::sleep_for(10ms);
    input_state::process_input_event(GfxEvent::KeyUp{"Right"});
    input_state::process_input_event(GfxEvent::KeyDown{"Escape"});
    runner.join();
    EXPECT_GT(host.count(K::Pset), 0u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecGraphics, PrintWithARateOnAScreenStartsTyping) {
    // Typing is reported only for non-empty text printed at a non-zero rate. TYPING reads 1 right
    // after such a PRINT.
    run_source("PRINT RATE(10) \"\"\n");
    EXPECT_FALSE(input_state::is_typing()) << "nothing to type";
    run_source("PRINT \"plain\"\n");
    EXPECT_FALSE(input_state::is_typing());
    run_source("PRINT RATE(0) \"at once\"\n");
    EXPECT_FALSE(input_state::is_typing()) << "printed at once, never reported as typed";
    run_source("PRINT RATE(10) \"slowly\"\nT = TYPING\n");
    EXPECT_TRUE(input_state::is_typing());
    EXPECT_EQ(global("T"), 1);
}

}  // namespace
}  // namespace vezezavor::exec::testing
