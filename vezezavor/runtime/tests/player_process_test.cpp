// The player executable as a game author meets it: its command line, its
// statuses and what a run writes on the standard streams.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "bundle_writer.hpp"
#include "common/testing/eventually.hpp"
#include "common/testing/test_paths.hpp"
#include "process_runner.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/iap_client/testing/loopback_server.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/runtime/command_line.hpp"

namespace vezezavor::runtime::testing {
namespace {

namespace fs = std::filesystem;

// Runs the player where no window can open, as on a machine without a
// display.
ProcessResult play(const std::vector<std::string>& args, const std::string& input = "",
                   std::map<std::string, std::string> env = {}) {
    // std::map::emplace leaves an existing key alone, so a caller that names its own
    // SDL_VIDEODRIVER keeps it; the no-display driver is only the default.
    env.emplace("SDL_VIDEODRIVER", "no-display");
    return run_process(VZ_PLAYER_PATH, args, input, env);
}

// The lines a run writes on standard error that are not the missing-audio
// warning every run of this build gives.
std::string diagnostics(const std::string& err) {
    // Splits the captured standard error into lines, keeps each line's own newline, and drops the
    // audio warning and the lines that start with "[native] " or "[VezezAvor] Warning".
    std::string out;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        // A last line without a newline runs to the end of err. For "a\nb": the first pass takes
        // "a\n", the second finds no newline, sets end to 2 and takes "b", and start becomes 3,
        // which ends the loop.
        if (end == std::string::npos) end = err.size() - 1;
        const std::string line = err.substr(start, end - start + 1);
        // The audio warning is matched anywhere in the line; the two prefixes only at its start.
        if (line.find("Failed to initialize audio") == std::string::npos &&
            line.find("[native] ") != 0 && line.find("[VezezAvor] Warning") != 0) {
            out += line;
        }
        start = end + 1;
    }
    return out;
}

// One run of the player: its arguments, the status it must exit with, and its exact standard
// error.
struct CommandLineCase {
    std::vector<std::string> args;
    int status;
    std::string err;  // exact standard error; "<usage>" stands for the usage text
};

// Each case runs the real executable, so parsing, the messages and the exit codes are checked
// together. Standard output must stay empty in every case: usage and errors go to standard error
// only.
TEST(PlayerCommandLine, MessagesAndStatuses) {
    // The expected usage comes from usage_text() itself, so the test follows any change in the
    // wording and checks only where the usage appears.
    const std::string usage = usage_text();
    const std::vector<CommandLineCase> cases = {
        {{"--help"}, 0, usage},
        {{"-h", "--bogus"}, 0, usage},
        {{"--bogus", "--help"}, 2, "Unknown option: --bogus\n" + usage},
        {{"-"}, 2, "Unknown option: -\n" + usage},
        {{"--window-size=1x1"}, 2, "Unknown option: --window-size=1x1\n" + usage},
        // Without arguments the launcher window opens; where it cannot, the
        // player ends quietly as if it had been closed.
        {{}, 0, ""},
        {{"--fullscreen"}, 1, "Error: No folder or quasocart file specified\n" + usage},
        {{"a", "b"}, 2, "Too many arguments\n" + usage},
        {{"a", "--window-size"}, 2, "--window-size requires a value (e.g., 1280x720)\n"},
        {{"a", "--remote"},
         2,
         "--remote requires a WebSocket URL (e.g., ws://play.example.com:9005)\n"},
        {{"a", "--token"}, 2, "--token requires a JWT value\n"},
        {{"a", "--name"}, 2, "--name requires a player name\n"},
        {{"a", "--renderer"}, 2, "--renderer requires a value (wgpu or sdl)\n"},
        {{"a", "--renderer", "sdl"},
         2,
         "Error: sdl backend not available (compile with --features sdl-backend)\n"},
        {{"a", "--renderer", "WGPU"}, 2, "Error: Unknown renderer 'WGPU' (expected: wgpu, sdl)\n"},
        {{"--window-size", "1280X720", "a"},
         2,
         "Invalid window size format: 1280X720 (expected WxH, e.g., 1280x720)\n"},
        {{"--window-size", "1x2x3", "a"},
         2,
         "Invalid window size format: 1x2x3 (expected WxH, e.g., 1280x720)\n"},
        {{"--window-size", "12 x3", "a"},
         2,
         "Invalid window size format: 12 x3 (expected WxH, e.g., 1280x720)\n"},
        {{"--window-size", "0x480", "a"},
         2,
         "Invalid window size format: 0x480 (expected WxH, e.g., 1280x720)\n"},
        {{"--window-size", "4294967296x1", "a"},
         2,
         "Invalid window size format: 4294967296x1 (expected WxH, e.g., 1280x720)\n"},
    };
    // The cases show that order matters: a help option seen first wins over a later unknown option
    // (status 0), while an unknown option seen first is reported with status 2.
    for (const auto& c : cases) {
        const ProcessResult r = play(c.args);
        std::string joined;
        // Brackets keep arguments with spaces and empty lists visible in a failure message: {"a",
        // "b"} shows as "[a][b]", and no arguments as an empty label.
        for (const auto& a : c.args) joined += "[" + a + "]";
        EXPECT_EQ(r.status, c.status) << joined;
        EXPECT_EQ(r.err, c.err) << joined;
        EXPECT_EQ(r.out, "") << joined;
    }
}

// Calls the parser directly, without a process: leading plus signs are accepted, and 4294967295,
// the largest 32-bit unsigned value, still fits as a width.
TEST(PlayerCommandLine, WindowSizeParsing) {
    EXPECT_EQ(parse_window_size("+1280x+720"),
              (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    EXPECT_EQ(parse_window_size("4294967295x1"),
              (std::pair<std::uint32_t, std::uint32_t>{4294967295u, 1}));
    // Rejected: a missing side, a minus sign, zero in either side, a third part, a side with a
    // letter in it, and any space around the value.
    for (const char* bad :
         {"", "x", "1x", "x1", "-1x2", "0x0", "1x0", "0x10x", "0x1A", " 1x2", "1x2 "}) {
        EXPECT_FALSE(parse_window_size(bad)) << bad;
    }
}

// Each test gets a fresh scratch folder to write its game into, so no test sees another's files.
class PlayerRun : public ::testing::Test {
  protected:
    ScratchDir game;
};

TEST_F(PlayerRun, TextProgramWritesToStandardOutputWithoutADisplay) {
    // The trailing semicolon on PRINT "a" keeps the next PRINT on the same line, so the expected
    // output has "ab".
    game.write("main.bas", "PRINT \"Hello\"\nPRINT 1 + 2\nPRINT \"a\";\nPRINT \"b\"\n");
    // Options go before or after the game alike.
    const ProcessResult r =
        play({"--no-escape-exit", game.path().string(), "--window-size", "+800x+600"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hello\n3\nab\n");
    // Only the filtered lines must be empty: a run without a sound device may still print its
    // audio warning.
    EXPECT_EQ(diagnostics(r.err), "");
}

// Without a sound device a game runs silent, in a window as without one:
// its clips load, a tune in the foreground is over at once, and the
// player's one warning is all that is said. A sound file that is not there
// is still the game's error.
TEST_F(PlayerRun, WithoutASoundDeviceTheGameRunsSilent) {
    // A real WAV from the examples, so LOADWAV has a clip it can decode.
    game.write("coin.wav", slurp(std::filesystem::path(VZ_TEST_DIR) / ".." / ".." / "examples" /
                                 "sound" / "sounds" / "coin.wav"));
    struct Case {
        const char* video_driver;
        std::string program;
        int status;
        std::string out;  // a window shows what is printed
    };
    // The first case shows that a PLAYWAV of a name never loaded does not stop the run. The last
    // fails while reading gone.wav, so "after" is never printed and the status is 1.
    const Case cases[] = {
        {"no-display",
         "LOADWAV \"coin.wav\", \"coin\"\nPLAYWAV \"coin\"\nPLAY \"T240 O4 L16 CDE\"\n"
         "SOUND 440, 2\nPLAYWAV \"none\"\nPRINT \"done\"\n",
         0, "done\n"},
        {"offscreen", "SCREEN 320, 200\nLOADWAV \"coin.wav\", \"coin\"\n", 0, ""},
        {"offscreen", "SCREEN 320, 200\nPLAY \"T240 O4 L16 CDE\"\n", 0, ""},
        {"offscreen", "SCREEN 320, 200\nLOADMP3 \"coin.wav\", \"c\"\nPLAYMP3 \"c\"\n", 0, ""},
        {"no-display", "LOADWAV \"gone.wav\", \"coin\"\nPRINT \"after\"\n", 1, ""},
    };
    const std::string warning = "[quasoplayer] Warning: Failed to initialize audio: ";
    for (const Case& c : cases) {
        game.write("main.bas", c.program);
        // With SDL_AUDIODRIVER set to a driver that does not exist the device cannot open. The
        // case's video driver is in env before play adds its own, so it wins.
        const ProcessResult r =
            play({game.path().string()}, "",
                 {{"SDL_AUDIODRIVER", "nonexistent"}, {"SDL_VIDEODRIVER", c.video_driver}});
        const std::string label = std::string(c.video_driver) + ":\n" + c.program + r.err;
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, c.out) << label;
        // The warning must appear exactly once: the second search starts just past the first
        // match.
        const std::size_t first = r.err.find(warning);
        EXPECT_NE(first, std::string::npos) << label;
        EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << label;
        EXPECT_EQ(r.err.find("Audio not available"), std::string::npos) << label;
        // Only the failing case must name the missing file; the others show the warning alone.
        if (c.status != 0)
            EXPECT_NE(r.err.find("Failed to read audio file 'gone.wav'"), std::string::npos)
                << label;
    }
}

TEST_F(PlayerRun, MainVodadWinsOverMainBas) {
    game.write("main.bas", "PRINT \"bas\"\n");
    // Both entry files exist with different output, so the printed word tells which one ran.
    game.write("main.vodad", "PRINT \"vodad\"\n");
    const ProcessResult r = play({game.path().string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "vodad\n");
}

TEST_F(PlayerRun, InputReadsStandardInput) {
    game.write("main.bas",
               "INPUT \"Name? \"; N$\nINPUT A, B\nPRINT \"Hi \" + N$\nPRINT A + B\nINPUT L$\nPRINT "
               "\"[\" + L$ + \"]\"\n");
    // "Ada  " loses its trailing spaces, and "2, 3" fills A and B, which gives 5. The third INPUT
    // meets the end of input and gets an empty line, so "[]" is printed.
    const ProcessResult r = play({game.path().string()}, "Ada  \n2, 3\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The end of input gives the empty line.
    EXPECT_EQ(r.out, "Name? Hi Ada\n5\n[]\n");
}

// Standard input a pipe that stays open, as a terminal does: while INPUT
// waits for a line the run goes on. Each program lets the test see its
// prompt and waits for the file "go" before it goes on; what follows must
// not wait for the line.
TEST_F(PlayerRun, ALineAwaitedOnTheConsoleHoldsUpNothingElse) {
    // Polls for the file "go", pausing with DELAY 10 between checks, so the test decides when the
    // program goes on.
    const std::string until_go = "DO UNTIL FILEEXISTS(\"go\")\nDELAY 10\nLOOP\n";
    // The prompt is printed without a newline. It is what the test waits for, and "got" only
    // follows a typed line.
    const std::string ask = "SUB ASK\nINPUT \"name? \"; N$\nPRINT \"got \" + N$\nEND SUB\n";
    struct Case {
        const char* what;
        std::string program;
        // Written once this shows on standard output after "go"; none:
        // nothing is typed.
        std::optional<std::string> then_type_after;
        int status;
        std::string out;
        std::string err;  // found on standard error
    };
    // In the third case, once "go" exists each firing divides by zero, and that error ends the run
    // with status 1 while the main program still waits in INPUT. In the fourth case the test types
    // "Ada" only after "tick" has shown.
    const Case cases[] = {
        {"a thread asks, the program ENDs",
         ask + "CALL THREAD ASK() AS \"ask\"\n" + until_go + "PRINT \"main ends\"\nEND\n",
         std::nullopt, 0, "name? main ends\n", ""},
        {"a thread asks, the program runs past its last line",
         ask + "CALL THREAD ASK() AS \"ask\"\n" + until_go + "PRINT \"main ends\"\n", std::nullopt,
         0, "name? main ends\n", ""},
        {"a timer fails while the program asks",
         ask + "SUB BOOM\nIF FILEEXISTS(\"go\") THEN X = 1 / 0\nEND SUB\n" +
             "CALL TIMER BOOM() EVERY 10 MILLISECONDS AS \"t\"\nCALL ASK()\n",
         std::nullopt, 1, "name? ", "[quasoplayer] Program exited with code 1\n"},
        {"a thread prints while the program asks",
         "SUB TALK\n" + until_go + "PRINT \"tick\"\nEND SUB\n" + ask +
             "CALL THREAD TALK() AS \"talk\"\nCALL ASK()\n",
         "tick\n", 0, "name? tick\ngot Ada\n", ""},
    };
    for (const Case& c : cases) {
        ScratchDir folder;
        folder.write("main.bas", c.program);
        // Input::OpenPipe keeps standard input open and empty, as a terminal would, so an INPUT
        // that waited for it would never return by itself.
        ChildProcess player(VZ_PLAYER_PATH, {folder.path().string()}, "",
                            {{"SDL_VIDEODRIVER", "no-display"}}, {}, Input::OpenPipe);
        ASSERT_TRUE(player.started());
        // Waiting for the prompt before "go" is written means the program is already inside INPUT
        // when the other code is let go.
        ASSERT_TRUE(common::testing::eventually([&] {
            return player.out_so_far().find("name? ") != std::string::npos;
        })) << c.what;
        folder.write("go", "");
        if (c.then_type_after) {
            EXPECT_TRUE(common::testing::eventually([&] {
                return player.out_so_far().find(*c.then_type_after) != std::string::npos;
            })) << c.what;
            player.write_input("Ada\n");
        }
        // The input stays open: a run that waited for it would be killed.
        const ProcessResult r = player.finish(std::chrono::seconds(60));
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
    }
}

TEST_F(PlayerRun, PausePromptKeepsItsPlaceAmongPrintedLines) {
    game.write("main.bas", "FOR I = 1 TO 50\nPRINT I\nNEXT I\nPAUSE\nPRINT \"done\"\n");
    // The single newline answers PAUSE. The prompt must come after all 50 lines and before "done",
    // so no printed line may be held back behind it.
    const ProcessResult r = play({game.path().string()}, "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (int i = 1; i <= 50; ++i) expected += std::to_string(i) + "\n";
    expected += "Press Enter to continue...\ndone\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(PlayerRun, RuntimeErrorWritesTheJsonReportAndExitsWithItsCode) {
    game.write("main.bas", "PRINT \"before\"\nX = 0\nPRINT 1 / X\nPRINT \"after\"\n");
    const ProcessResult r = play({game.path().string()});
    EXPECT_EQ(r.status, 1);
    // The failed expression still prints its placeholder, then nothing runs.
    EXPECT_EQ(r.out, "before\n0\n");
    // The JSON report goes to standard error, and its message starts with the division error.
    EXPECT_NE(r.err.find(R"({"type":"runtime_error","message":"Division by zero")"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(R"("file":"main.bas","line":3,)"), std::string::npos) << r.err;
    // A raw string: \n here is the two characters backslash and n, which is how the newlines of
    // the report's text appear inside its JSON string.
    EXPECT_NE(r.err.find(R"(\n\n**Location:** line 3, column )"), std::string::npos) << r.err;
    // This line follows the report and carries the same status of 1 that the process exits with.
    EXPECT_NE(r.err.find("[quasoplayer] Program exited with code 1\n"), std::string::npos);
}

// A timer whose firing never ends (a YIELD loop, a long DELAY) keeps nothing
// alive: however the program ends, the player exits with its status, with a
// window as without a display.
TEST_F(PlayerRun, ATimerWhoseFiringNeverEndsDoesNotKeepThePlayerAlive) {
    struct Ending {
        const char* name;
        const char* mode;
        const char* end;
        int status;
    };
    // The four ways the main program can end. The runtime error must still give status 1 while the
    // timer keeps firing.
    const Ending endings[] = {
        {"END", "EVERY", "END\n", 0},
        {"the last line", "EVERY", "", 0},
        {"AFTER and END", "AFTER", "END\n", 0},
        {"a runtime error", "EVERY", "X = 1 / 0\n", 1},
    };
    struct Setting {
        const char* video_driver;
        const char* firing;
    };
    // Two firings that never end: a YIELD loop, and a DELAY far longer than the run. Each is tried
    // without a display, and the loop also with an offscreen window.
    const Setting settings[] = {
        {"no-display", "DO\nYIELD\nLOOP\n"},
        {"no-display", "DELAY 600000\n"},
        {"offscreen", "DO\nYIELD\nLOOP\n"},
    };
    for (const Setting& setting : settings) {
        for (const Ending& ending : endings) {
            const std::string label =
                std::string(ending.name) + " / " + setting.video_driver + " / " + setting.firing;
            // The timer starts, the main program waits briefly so that a firing is under way,
            // prints, and then ends in the case's way.
            game.write("main.bas", std::string("SUB FOREVER\n") + setting.firing +
                                       "END SUB\nCALL TIMER FOREVER() " + ending.mode +
                                       " 10 MILLISECONDS AS \"t\"\nDELAY 50\n"
                                       "PRINT \"main ends\"\n" +
                                       ending.end);
            const ProcessResult r =
                play({game.path().string()}, "", {{"SDL_VIDEODRIVER", setting.video_driver}});
            EXPECT_EQ(r.status, ending.status) << label << "\n" << r.err;
            // Only without a display does PRINT reach standard output; with a window the text goes
            // to the window.
            if (std::string_view(setting.video_driver) == "no-display")
                EXPECT_EQ(r.out, "main ends\n") << label;
            if (ending.status != 0)
                EXPECT_NE(r.err.find("[quasoplayer] Program exited with code 1\n"),
                          std::string::npos)
                    << label << "\n"
                    << r.err;
        }
    }
}

// Without a usable sound device a game with a window runs silent: the
// device that failed to open takes nothing else of SDL with it, least of
// all the window's GL context.
TEST_F(PlayerRun, AFailingSoundDeviceLeavesTheWindowDrawing) {
    // The drawing comes after SOUND has tried the device, so a window that still draws shows that
    // the failed device took nothing of SDL with it.
    game.write("main.bas",
               "SCREEN 320, 200\nCLS 1\nSOUND 440, 1\nDELAY 100\n"
               "LINE (10, 10)-(100, 100), 14, BF\nDELAY 100\n");
    // ALSA with a device name that does not exist makes the audio open fail, in place of a driver
    // that SDL does not know.
    const ProcessResult r = play({game.path().string()}, "",
                                 {{"SDL_VIDEODRIVER", "offscreen"},
                                  {"SDL_AUDIODRIVER", "alsa"},
                                  {"AUDIODEV", "vodad-no-such-device"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[quasoplayer] Warning: Failed to initialize audio: "), std::string::npos)
        << r.err;
}

TEST_F(PlayerRun, ErrorInsideAnImportedFileNamesItRelativeToTheGame) {
    game.write("main.bas", "IMPORT \"lib/helpers\"\nPRINT HALF(4)\nPRINT HALF(0)\n");
    game.write("lib/helpers.bas", "FUNCTION HALF(N)\nRETURN 2 / N\nEND FUNCTION\n");
    const ProcessResult r = play({game.path().string()});
    EXPECT_EQ(r.status, 1);
    // HALF(4) prints 0.5. HALF(0) prints the placeholder 0 for the failed expression, and then the
    // run stops.
    EXPECT_EQ(r.out, "0.5\n0\n");
    EXPECT_NE(r.err.find(R"("file":"lib/helpers.bas","line":2,)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(R"(\n\n**Location:** `lib/helpers.bas` line 2, column )"),
              std::string::npos)
        << r.err;
    // The game folder's absolute path must not appear anywhere: the file is named only relative to
    // the game.
    EXPECT_EQ(r.err.find(game.path().string()), std::string::npos) << r.err;
}

TEST_F(PlayerRun, SyntaxErrorPrintsItsReportAndNothingOnStandardOutput) {
    game.write("main.bas", "PRINT \"ok\"\nFOR I = 1 TO\n");
    // A syntax error stops the run before any statement, so "ok" is never printed.
    const ProcessResult r = play({game.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Vodad-tan"), std::string::npos) << r.err;
    // Nothing ran, so the sound device was never tried and no audio warning is given.
    EXPECT_EQ(r.err.find("Failed to initialize audio"), std::string::npos) << r.err;
}

TEST_F(PlayerRun, SyntaxErrorHeadlinesNameAMissingQuoteOrParenthesis) {
    const struct {
        const char* source;
        const char* headline;
    } cases[] = {
        {"PRINT \"unclosed\n", "Looks like a string isn't closed"},
        {"IF 1 THEN\n  PRINT \"unclosed\nEND IF\n", "Looks like a string isn't closed"},
        {"X = (1 + 2\nPRINT X\n", "Looks like there's a missing closing parenthesis."},
    };
    for (const auto& c : cases) {
        game.write("main.bas", c.source);
        const ProcessResult r = play({game.path().string()});
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_NE(r.err.find(c.headline), std::string::npos) << r.err;
        // For these sources the report must not turn to a missing comma as its explanation.
        EXPECT_EQ(r.err.find("comma"), std::string::npos) << r.err;
    }
}

// Imports are resolved before the program starts, so PRINT 1 never runs.
TEST_F(PlayerRun, MissingImportIsReportedBeforeAnythingRuns) {
    game.write("main.bas", "IMPORT \"nowhere\"\nPRINT 1\n");
    const ProcessResult r = play({game.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;
}

TEST_F(PlayerRun, StartUpFailures) {
    const std::string folder = game.path().string();
    // write returns the path of the file it made, which the expected message quotes.
    const std::string plain = game.write("notes.txt", "x").string();
    const std::string missing = (game.path() / "nope").string();
    struct Case {
        std::string path;
        std::string err;
    };
    // A file that is not a game and a path that does not exist give the same message.
    const std::vector<Case> cases = {
        {folder, "Error: main.vodad or main.bas not found in \"" + folder + "\"\n"},
        {plain, "Error: \"" + plain + "\" is not a directory or quasocart file\n"},
        {missing, "Error: \"" + missing + "\" is not a directory or quasocart file\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = play({c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    const std::string broken = game.write("broken.rorozaduv", "not a bundle").string();
    const ProcessResult r = play({broken});
    EXPECT_EQ(r.status, 1);
    // Only the start of the message is fixed, checked with rfind at 0; the rest comes from the
    // bundle reader.
    EXPECT_EQ(r.err.rfind("Error: Failed to open quasocart \"" + broken + "\": ", 0), 0u) << r.err;
}

TEST_F(PlayerRun, BundleRunsFromATemporaryFolderThatIsGoneAfterwardsWhileItsSavesRemain) {
    rorozaduv::bundle_test::BundleWriter writer;
    writer
        .add("main.bas",
             "PRINT LOADTEXT(\"data/greeting.txt\")\nSAVETEXT \"save.txt\", \"kept\"\nPRINT "
             "\"saved\"\n")
        .add("data/greeting.txt", "hello from the bundle", true);
    const auto bytes = writer.build().bytes;
    // The file's name, with its space and without its extension, becomes the folder the saves go
    // into.
    const fs::path bundle = game.path() / "Space Game.rorozaduv";
    // The writer's bytes go to disk as they are, so the player opens a real bundle file.
    std::ofstream(bundle, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // TMPDIR and XDG_DATA_HOME point into these two folders, so the test can see where the
    // extracted files and the saves end up.
    ScratchDir temp;
    ScratchDir data;
    std::string secret;
    // Each byte of the test secret becomes two lowercase hex digits; for example, a byte of 10
    // gives "0a".
    for (const auto b : rorozaduv::bundle_test::kTestSecret) secret += fmt::format("{:02x}", b);

    const ProcessResult r = play({bundle.string()}, "",
                                 {{"TMPDIR", temp.path().string()},
                                  {"XDG_DATA_HOME", data.path().string()},
                                  {"VEZEZAVOR_BUNDLE_SECRET", secret}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello from the bundle\nsaved\n");
    // The folder the bundle was unpacked into has been removed by the end of the run.
    EXPECT_TRUE(fs::is_empty(temp.path()));
    // The save outlives the run, under the data folder, then zadovidovar, then the bundle's name.
    EXPECT_EQ(slurp(data.path() / "zadovidovar" / "Space Game" / "save.txt"), "kept");
}

}  // namespace
}  // namespace vezezavor::runtime::testing

namespace vezezavor::runtime::testing {
namespace {

// Handlers that print what each purchase statement reported, and a SUB that
// waits until `count` reports have come, so the lines come in order.
constexpr std::string_view kStoreHandlers = R"(SUB ONBUY(ID$, OK, MSG$)
    IF OK THEN
        PRINT "purchase " + ID$ + " ok " + MSG$
    ELSE
        PRINT "purchase " + ID$ + " failed " + MSG$
    END IF
    N = N + 1
END SUB
SUB ONLOGIN(OK, USER$, MSG$)
    IF OK THEN
        PRINT "login ok " + USER$
    ELSE
        PRINT "login failed " + MSG$
    END IF
    N = N + 1
END SUB
SUB ONLOGOUT(OK)
    IF OK THEN PRINT "logout ok"
    N = N + 1
END SUB
SUB REPORTS(K)
    FOR I = 1 TO 1000
        IF N >= K THEN EXIT FOR
        DELAY 10
    NEXT I
END SUB
N = 0
CALL EVENT ONBUY() AS "purchase"
CALL EVENT ONLOGIN() AS "login"
CALL EVENT ONLOGOUT() AS "logout"
)";

// Standard output without the purchase client's own lines.
std::string without_client_lines(const std::string& out) {
    // Drops every line that starts with "[IAP] " and keeps the rest in order. Each kept line ends
    // in a newline, even when the output's last line had none.
    std::string kept;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[IAP] ", 0) != 0) kept += line + "\n";
    }
    return kept;
}

// A game without a store, and one whose purchase server cannot be reached:
// every statement gets its failure (a logout always succeeds) and the game
// goes on.
TEST_F(PlayerRun, WithoutAStoreEveryPurchaseStatementGetsItsAnswerAndTheGameGoesOn) {
    // What the player reports before it tries the unreachable endpoint. The port-1 endpoint
    // matches the case's config.
    const std::string iap_loaded =
        "[quasoplayer] IAP config loaded, platform: Desktop\n"
        "[quasoplayer] IAP provider: IapServer\n"
        "[quasoplayer] IAP Server endpoint configured\n"
        "[quasoplayer] Spawning IAP client for endpoint: ws://127.0.0.1:1/iap\n";
    const struct {
        const char* what;
        std::string config;  // empty: no iap.json
        std::string out;
        std::string err;  // its start, up to the system's own words
    } cases[] = {
        {"no iap.json", "",
         "purchase gold failed In-app purchases not available\n"
         "purchase  failed Purchase restoration not available\n"
         "login failed IAP Server login not available\n"
         "logout ok\n"
         "end0\n",
         ""},
        // Nothing listens on port 1.
        {"an unreachable server",
         R"({"products": [], "providers": {"desktop": "server"},
             "iapServer": {"endpoint": "ws://127.0.0.1:1/iap"}})",
         "purchase gold failed Purchase server not connected\n"
         "purchase  failed Purchase server not connected\n"
         "login failed Purchase server not connected\n"
         "logout ok\n"
         "end0\n",
         iap_loaded + "[IAP] Client error: Failed to connect to IAP server: "},
    };
    // DELAY 300 gives a connection that cannot be made time to fail first. Each CALL REPORTS(k)
    // waits until the k-th handler has run, so the answers print in the order the statements were
    // made.
    for (const auto& c : cases) {
        ScratchDir folder;
        // Without a config the player has no store at all, which is the first case.
        if (!c.config.empty()) folder.write("iap.json", c.config);
        // The moment lets a connection that cannot be made fail first.
        folder.write("main.bas", std::string(kStoreHandlers) +
                                     "DELAY 300\n"
                                     "PURCHASE NEW \"gold\"\nCALL REPORTS(1)\n"
                                     "PURCHASE RESTORE\nCALL REPORTS(2)\n"
                                     "PURCHASE LOGIN\nCALL REPORTS(3)\n"
                                     "PURCHASE LOGOUT\nCALL REPORTS(4)\n"
                                     "FOR PURCHASE\nPRINT PURCHASE.ID\nNEXT PURCHASE\n"
                                     "PRINT \"end\" + STR$(PURCHASE.AVAILABLE)\n");
        // "end0" shows that PURCHASE.AVAILABLE is 0 and that FOR PURCHASE went through no product.
        const ProcessResult r = play({folder.path().string()});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        const std::string err = diagnostics(r.err);
        // Only the expected start is compared, because the system's own reason for the failure
        // follows it.
        EXPECT_EQ(err.substr(0, c.err.size()), c.err) << c.what;
        // Counts lines: with an expected start, err has exactly one newline more than it (the
        // ending of the client's error line, 5 against 4); with none, it has the same count.
        EXPECT_EQ(
            std::count(err.begin(), err.end(), '\n') - std::count(c.err.begin(), c.err.end(), '\n'),
            c.err.empty() ? 0 : 1)
            << c.what << ": " << err;
    }
}

TEST_F(PlayerRun, IapJsonIsReadAtTheStart) {
    const std::string products =
        R"("products": [
             {"id": "a", "name": "A", "price": {"amount": 100, "currency": "EUR"}},
             {"id": "b", "name": "B", "price": {"amount": 5, "currency": "usd"},
              "appleProductId": "com.example.b", "description": "Bee"},
             {"id": "c", "name": "C", "price": {"amount": 500, "currency": "JPY"},
              "googleProductId": "c"}])";
    // The start of every case that parses the file; the broken and unreadable files never reach
    // it.
    const std::string loaded = "[quasoplayer] IAP config loaded, platform: Desktop\n";
    const struct {
        const char* what;
        std::string config;  // empty: iap.json is a folder
        std::string err;
        std::string out;
    } cases[] = {
        {"a store provider",
         "{" + products +
             R"(, "providers": {"desktop": "StoreKit"}, "iapServer": {"endpoint": "ws://x", "token": "t"}})",
         loaded + "[quasoplayer] IAP provider: Apple\n[quasoplayer] Loaded 1 products for Apple\n",
         "1 b B Bee $0.05 0\npurchase b failed In-app purchases not available\n"},
        {"no provider for the desktop", "{" + products + R"(, "providers": {"ios": "apple"}})",
         loaded + "[quasoplayer] No IAP provider configured for platform Desktop\n",
         "0\npurchase b failed In-app purchases not available\n"},
        {"a server without an endpoint",
         "{" + products + R"(, "providers": {"desktop": "iap_server"}})",
         loaded + "[quasoplayer] IAP provider: IapServer\n"
                  "[quasoplayer] Warning: IAP Server provider configured but no endpoint\n",
         "0\npurchase b failed In-app purchases not available\n"},
        {"a broken file", R"({"products": [{"id": "a"}]})",
         "[quasoplayer] Warning: Failed to parse iap.json: missing field `name` at line 1 column "
         "25\n",
         "0\npurchase b failed In-app purchases not available\n"},
        {"an unreadable file", "",
         "[quasoplayer] Warning: Failed to read iap.json: Is a directory\n",
         "0\npurchase b failed In-app purchases not available\n"},
    };
    // Each case's output shows its provider. StoreKit maps to Apple, which keeps only b, the
    // product with an appleProductId, and shows its price amount of 5 as $0.05. A buy still fails
    // with "not available" in every case.
    for (const auto& c : cases) {
        ScratchDir folder;
        // An empty config makes iap.json a folder, so reading it fails with "Is a directory".
        if (c.config.empty()) {
            std::filesystem::create_directory(folder.path() / "iap.json");
        } else {
            folder.write("iap.json", c.config);
        }
        // Prints the availability and each product's fields on one line, then tries to buy b and
        // waits for its one answer.
        folder.write("main.bas", std::string(kStoreHandlers) +
                                     "PRINT STR$(PURCHASE.AVAILABLE);\nFOR PURCHASE\n"
                                     "PRINT \" \" + PURCHASE.ID + \" \" + PURCHASE.NAME + \" \" + "
                                     "PURCHASE.DESCRIPTION + \" \" + PURCHASE.PRICE + \" \" + "
                                     "STR$(PURCHASE.PURCHASED);\nNEXT PURCHASE\nPRINT\n"
                                     "PURCHASE NEW \"b\"\nCALL REPORTS(1)\n");
        const ProcessResult r = play({folder.path().string()});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(diagnostics(r.err), c.err) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

// The game's iap.json may come from anywhere with its bundle: the endpoint
// it names is shown with its controls escaped.
TEST_F(PlayerRun, AnEndpointCannotDriveTheTerminal) {
    // The endpoint holds ESC, CR, LF, BEL, DEL and U+009B, all control characters that a terminal
    // could act on.
    game.write("iap.json", R"({"products": [], "providers": {"desktop": "server"},
                              "iapServer": {"endpoint": "ws://h/\u001b[2J\r\n\u0007\u007f\u009b"}})");
    game.write("main.bas", "DELAY 300\n");
    const ProcessResult r = play({game.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Each control character must appear as an escape of plain characters.
    EXPECT_NE(r.err.find("[quasoplayer] Spawning IAP client for endpoint: "
                         "ws://h/\\u{1b}[2J\\r\\n\\u{7}\\u{7f}\\u{9b}\n"),
              std::string::npos)
        << r.err;
    // '\xC2' is the first byte of U+009B in UTF-8. LF is left out of this list because every line
    // of standard error ends in one.
    for (const char control : {'\x1b', '\r', '\x07', '\x7f', '\xC2'})
        EXPECT_EQ(r.err.find(control), std::string::npos) << r.err;
}

// A game whose iap.json names a purchase server buys, restores and logs in
// through it; nothing counts as bought before the server confirmed it.
TEST_F(PlayerRun, AGameBuysThroughItsPurchaseServer) {
    std::string error;
    // As the expected output shows, the "--restored" and "coin" arguments make a restore report
    // coin as bought.
    auto server = iap_client::testing::LoopbackServer::start({"--restored", "coin"}, error);
    ASSERT_TRUE(server) << error;
    // Records the pages the run asks to open. It is checked after the run, so it must exist before
    // play starts.
    iap_client::testing::FakeOpener opener;
    game.write("iap.json", R"({"products": [], "providers": {"desktop": "server"},
                              "iapServer": {"endpoint": ")" +
                               server->endpoint() + "\"}}");
    // The program waits until the store is available, then lists it. gem succeeds, coal is
    // declined, js reports ok without a page being opened, and login fails because there is no
    // display. After the restore, gem and coin count as bought. drop ends the connection, so the
    // last gem has no server left.
    game.write("main.bas", std::string(kStoreHandlers) +
                               "FOR T = 1 TO 1000\nIF PURCHASE.AVAILABLE THEN EXIT FOR\n"
                               "DELAY 10\nNEXT T\n"
                               "FOR PURCHASE\nPRINT PURCHASE.ID + \" \" + PURCHASE.PRICE\n"
                               "NEXT PURCHASE\n"
                               "PURCHASE NEW \"gem\"\nCALL REPORTS(1)\n"
                               "PURCHASE NEW \"coal\"\nCALL REPORTS(2)\n"
                               "PURCHASE NEW \"js\"\nCALL REPORTS(3)\n"
                               "PURCHASE LOGIN\nCALL REPORTS(4)\n"
                               "PURCHASE RESTORE\nCALL REPORTS(5)\n"
                               "FOR PURCHASE\nPRINT PURCHASE.ID + STR$(PURCHASE.PURCHASED)\n"
                               "NEXT PURCHASE\n"
                               "PURCHASE NEW \"drop\"\nCALL REPORTS(6)\n"
                               "PURCHASE NEW \"gem\"\nCALL REPORTS(7)\n");
    const ProcessResult r = play({game.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The client's own "[IAP]" lines are interleaved with the game's, so they are removed before
    // the exact comparison and checked on their own below.
    EXPECT_EQ(without_client_lines(r.out),
              "gem $0.99\ncoin $0.10\n"
              "purchase gem ok \n"
              "purchase coal failed Card declined\n"
              "purchase js ok \n"
              "login failed Graphics engine not available\n"
              "purchase coin ok \n"
              "gem1\ncoin1\n"
              "purchase drop failed Purchase server connection ended\n"
              "purchase gem failed Purchase server not connected\n");
    EXPECT_NE(r.out.find("[IAP] Connected to " + server->endpoint() + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("[IAP] Server closed connection\n"), std::string::npos);
    EXPECT_NE(r.err.find("[quasoplayer] Spawning IAP client for endpoint: " + server->endpoint()),
              std::string::npos);
    // Only the gem's checkout page opened: never a javascript: one.
    EXPECT_EQ(opener.wait_for_calls(1, std::chrono::seconds(10)),
              (std::vector<std::vector<std::string>>{{"https://shop.example/checkout?item=gem"}}));
}

const std::filesystem::path kExamples =
    std::filesystem::path(VZ_TEST_DIR) / ".." / ".." / "examples";

// As on a machine without a display: no video driver named and neither an
// X11 nor a Wayland display. No window is tried (SDL would fall back to an
// offscreen one nobody sees), so the text reaches standard output.
ProcessResult play_without_display(const std::vector<std::string>& args) {
    // SDL_AUDIODRIVER is set to dummy; the three names in the last list are variables the run goes
    // without.
    return run_process(VZ_PLAYER_PATH, args, "", {{"SDL_AUDIODRIVER", "dummy"}},
                       {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"});
}

TEST(PlayerExamples, HelloRunsWithoutADisplay) {
    const ProcessResult r = play_without_display({(kExamples / "hello").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the start is compared, because the date printed after "Today is " changes from day to
    // day.
    EXPECT_EQ(r.out.rfind("Hello from Vodad BASIC!\n1 + 2 + ... + 10 = 55\nToday is ", 0), 0u)
        << r.out;
    // Without a window the example does not wait for a key, so no "Press" prompt appears.
    EXPECT_EQ(r.out.find("Press"), std::string::npos) << "no wait without a window:\n" << r.out;
    // Neither a window nor the sound device was tried, so nothing is said
    // about either.
    EXPECT_EQ(r.err, "");

    // A game that draws says why it cannot.
    const ProcessResult drawing = play_without_display({(kExamples / "drawing").string()});
    // The drawing example fails at its SCREEN statement with status 1 and says that there is no
    // display.
    EXPECT_EQ(drawing.status, 1);
    EXPECT_NE(drawing.err.find(R"({"type":"runtime_error","keyword":"SCREEN")"), std::string::npos)
        << drawing.err;
    EXPECT_NE(drawing.err.find("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"),
              std::string::npos)
        << drawing.err;

    // A bare start names what is missing instead of an unseen launcher.
    const ProcessResult bare = play_without_display({});
    // Without a display a bare start gives status 1 and names what is missing, where the earlier
    // no-display run of a bare start ended quietly with status 0.
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err.rfind("Error: No folder or quasocart file specified\n", 0), 0u) << bare.err;
}

// Without a display a game that draws without a SCREEN is told why it
// cannot, as its SCREEN would be; what it printed before reaches standard
// output.
TEST(PlayerExamples, WithoutADisplayTheFirstDrawingOrImageStatementSaysWhy) {
    ScratchDir game;
    // A real PNG from the sprites example, so LOADIMG fails for want of a display and not for want
    // of a file.
    game.write("hero.png", slurp(kExamples / "sprites" / "hero.png"));
    struct Case {
        const char* program;
        const char* out;
    };
    // Text printed before the first drawing statement still reaches standard output, and nothing
    // after that statement runs. Each kind of graphics statement fails with the same reason as
    // SCREEN.
    const Case cases[] = {
        {"PRINT \"hi\"\nPSET (10, 10), 4\nPRINT \"after\"\n", "hi\n"},
        {"LINE (0, 0)-(10, 10), 4\n", ""},
        {"BEGIN FRAME\nCLS\nEND FRAME\n", ""},
        {"LOADIMG \"hero.png\", \"hero\"\nPRINT \"after\"\n", ""},
        {"NEWIMAGE 16, 16, 4, \"ship\"\n", ""},
        {"SCREEN 320, 200\n", ""},
    };
    for (const Case& c : cases) {
        game.write("main.bas", c.program);
        const ProcessResult r = play_without_display({game.path().string()});
        EXPECT_EQ(r.status, 1) << c.program << r.err;
        EXPECT_EQ(r.out, c.out) << c.program;
        EXPECT_NE(r.err.find(R"({"type":"runtime_error",)"), std::string::npos)
            << c.program << r.err;
        EXPECT_NE(r.err.find("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"),
                  std::string::npos)
            << c.program << r.err;
        // The reason is the missing display, never a graphics system that was not initialized.
        EXPECT_EQ(r.err.find("not initialized"), std::string::npos) << c.program << r.err;
    }
}

// Without a sound device the player's one warning is all that is said:
// ALSA's own error lines stay out of standard error. The device is tried
// only by a game with sound (this one has a music bank).
TEST(PlayerExamples, NoSoundDeviceGivesOneWarningAndNothingFromAlsa) {
    // The sound example has a music bank, so it does try the device, here an ALSA device that does
    // not exist.
    const ProcessResult r =
        play({(kExamples / "sound").string()}, "",
             {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "vodad-no-such-device"}});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string warning = "[quasoplayer] Warning: Failed to initialize audio: ";
    const std::size_t first = r.err.find(warning);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << r.err;
    // ALSA's own messages, which start with "ALSA lib", must not reach standard error.
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;

    // hello has no sound, so the device is never tried and no warning is given, even with the same
    // broken device.
    const ProcessResult silent =
        play({(kExamples / "hello").string()}, "",
             {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "vodad-no-such-device"}});
    EXPECT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(silent.err.find(warning), std::string::npos) << silent.err;
}

TEST(PlayerExamples, EveryExampleParses) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
        const auto main = entry.path() / "main.bas";
        // Entries without a main.bas, such as plain files or folders of other kinds, are skipped
        // and not counted.
        if (!std::filesystem::exists(main)) continue;
        ++count;
        auto tree = parser::parse(slurp(main));
        ASSERT_TRUE(tree) << main << "\n" << tree.error().text();
        // A tree that parses must also build, so an example that uses a construct the builder
        // rejects fails here.
        EXPECT_TRUE(builder::build_ast(tree->root())) << main;
    }
    // A wrong examples path would find nothing; this makes such a run fail instead of passing with
    // no examples checked.
    EXPECT_GE(count, 3);
}

}  // namespace
}  // namespace vezezavor::runtime::testing
