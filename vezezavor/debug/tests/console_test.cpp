// The console prompt fed from a script, compared with its whole output.

#include <sstream>

#include "debug_fixture.hpp"
#include "vezezavor/debug/debugger.hpp"
#include "vezezavor/interp/exec_context.hpp"

namespace vezezavor::debug::testing {
namespace {

// Each case gives a raw line, the variant index the parse is expected to yield, and the text read
// from whichever of cli::Unknown, cli::Print or cli::Break it holds. The cases show that
// surrounding blanks are ignored, command words match in any case ("C", "EXIT"), a print name
// keeps its case ("Foo"), and an unrecognised word comes back lowercased ("Frob x" gives "frob").
TEST(CliParse, Words) {
    struct Case {
        const char* line;
        std::size_t index;
        const char* text;
    };
    // Index 19 is expected both for a missing argument and for unrecognised or all-blank input;
    // "f" and "delete" report their errors under the names "find" and "clear".
    const Case cases[] = {
        {"C", 0, ""},
        {"  next ", 2, ""},
        {"P   Foo  ", 4, "Foo"},
        {"print", 19, "print requires a variable name"},
        {"f", 19, "find requires a variable name"},
        {"b", 19, "breakpoint requires a location"},
        {"delete", 19, "clear requires a location"},
        {"b main.bas:3", 14, "main.bas:3"},
        {"backtrace", 6, ""},
        {"?", 18, ""},
        {"EXIT", 17, ""},
        {"   ", 19, ""},
        {"Frob x", 19, "frob"},
    };
    for (const Case& c : cases) {
        const CliDebugCommand command = parse_cli_command(c.line);
        EXPECT_EQ(command.index(), c.index) << c.line;
        std::string text;
        // A variant holds one alternative, so at most one of these reads succeeds; every other
        // command leaves the text empty.
        if (auto* u = std::get_if<cli::Unknown>(&command)) text = u->text;
        if (auto* p = std::get_if<cli::Print>(&command)) text = p->name;
        if (auto* b = std::get_if<cli::Break>(&command)) text = b->location;
        EXPECT_EQ(text, c.text) << c.line;
    }
}

class ConsoleRun : public DebugFixture {
  protected:
    // Runs main.bas with the console debugger reading `script`; returns
    // what it wrote, with the game folder shown as "<dir>".
    std::string run_script(const std::string& script, bool stop_first = false) {
        build();
        if (!ctx) return {};
        std::istringstream in(script);
        std::ostringstream out;
        // The debugger takes its commands from the script and writes prompts and answers to `out`;
        // the program's own PRINT output is kept apart and read through printed().
        auto debugger = Debugger::new_interactive(in, out);
        debugger->set_source_map(source_map);
        debugger->set_stop_on_entry(stop_first);
        ctx->set_debugger(debugger);
        run();
        std::string text = out.str();
        // Each occurrence of the temporary folder's path becomes "<dir>/", so the expected text
        // does not depend on where the fixture put the files.
        const std::string dir = folder.string() + "/";
        for (std::size_t at; (at = text.find(dir)) != std::string::npos;)
            text.replace(at, dir.size(), "<dir>/");
        return text;
    }
};

TEST_F(ConsoleRun, CommandsAtAStop) {
    write_files({{"main.bas", "A = 5\n  DEBUGGER  \nPRINT A\n"}});
    const std::string script =
        "  p   a  \n"
        "   \n"
        "PRINT nothing\n"
        "b\n"
        "break 9\n"
        "list\n"
        "clear 9\n"
        "clear 7\n"
        "bt\n"
        "globals\n"
        "frobnicate\n"
        "c\n";
    // Input is not echoed, so each answer follows its prompt directly. The blank line gives a bare
    // prompt, an unknown variable reads as 0 (INTEGER), and "c" leaves a final prompt with no
    // answer.
    EXPECT_EQ(run_script(script),
              "\n"
              "=== BREAKPOINT at <dir>/main.bas:2,3 ===\n"
              "   2 | DEBUGGER\n"
              "\n"
              "(debug) > A = 5 (FLOAT)\n"
              "(debug) > "
              "(debug) > NOTHING = 0 (INTEGER)\n"
              "(debug) > Unknown command: breakpoint requires a location. Type 'help' for "
              "available commands.\n"
              "(debug) > Breakpoint added: 9\n"
              "(debug) > Breakpoints:\n  9\n"
              "(debug) > Breakpoint removed: 9\n"
              "(debug) > Breakpoint not found: 7\n"
              "(debug) > Call stack: (empty - at top level)\n"
              "(debug) > Global variables:\n  A = 5 (FLOAT)\n"
              "(debug) > Unknown command: frobnicate. Type 'help' for available commands.\n"
              "(debug) > ");
    EXPECT_EQ(printed(), "5\n");
}

TEST_F(ConsoleRun, StepsShowEachStopAndEndOfInputContinues) {
    write_files({{"main.bas", "SUB S\n  PRINT \"in\"\nEND SUB\nCALL S()\nPRINT \"out\"\n"}});
    const std::string out = run_script("s\ns\nstack\nthreads\n", true);
    EXPECT_NE(out.find("=== BREAKPOINT at <dir>/main.bas:4,1 ===\n   4 | CALL S()\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("=== BREAKPOINT at <dir>/main.bas:2,3 ===\n   2 | PRINT \"in\"\nStack: S\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Call stack:\n  0: S\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" <-- current\n"), std::string::npos) << out;
    // End of input continued the program: no further stops.
    EXPECT_EQ(out.find("main.bas:5"), std::string::npos) << out;
    EXPECT_EQ(printed(), "in\nout\n");
}

TEST_F(ConsoleRun, QuitStopsTheProgramAndPrintMarksPseudoVariables) {
    write_files({{"main.bas", "DEBUGGER\nPRINT 1\n"}});
    // "q" ends the program at the stop, so PRINT 1 never runs; "p rnd" shows a pseudo-variable
    // with its type and a [pseudo] mark.
    const std::string out = run_script("p rnd\nhelp\nq\n");
    EXPECT_NE(out.find("(FLOAT) [pseudo]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Debug commands:\n\nExecution:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  h, help         Show this help\n(debug) > "), std::string::npos) << out;
    EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace vezezavor::debug::testing
