// The debugger driven by a scripted front end over whole programs.

#include "vezezavor/debug/debugger.hpp"

#include "debug_fixture.hpp"
#include "vezezavor/interp/exec_context.hpp"

namespace vezezavor::debug::testing {
namespace {

using Plan = std::vector<std::vector<DebugCommand>>;

// Each case gives a text and its expected file and line; a case without a line expects parsing to
// fail. The cases cover spaces around a bare number, a drive path split at its last colon, an
// empty file before the colon, a leading plus, a missing or spaced number, a negative, and the
// 64-bit limit: 18446744073709551616 fails, one less parses.
TEST(BreakpointKeyParse, Texts) {
    struct Case {
        const char* text;
        std::optional<std::string> file;
        std::optional<std::uint64_t> line;
    };
    const Case cases[] = {
        {"  12  ", std::nullopt, 12},
        {"main.vodad:15", "main.vodad", 15},
        {"C:/games/x.bas:3", "C:/games/x.bas", 3},
        {":4", "", 4},
        {"+7", std::nullopt, 7},
        {"main.vodad:", std::nullopt, std::nullopt},
        {"main.vodad: 3", std::nullopt, std::nullopt},
        {"-3", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, 18446744073709551615ull},
    };
    for (const Case& c : cases) {
        const auto key = BreakpointKey::parse(c.text);
        ASSERT_EQ(key.has_value(), c.line.has_value()) << c.text;
        if (!key) continue;
        EXPECT_EQ(key->line, *c.line) << c.text;
        // Compares the file as an optional string, so that no file and the empty file of ":4" stay
        // distinct.
        EXPECT_EQ(key->file ? std::optional<std::string>(*key->file) : std::nullopt, c.file)
            << c.text;
    }
    // `display` gives back the file and line as written, or the line alone when no file was given.
    EXPECT_EQ(BreakpointKey::parse("a.bas:3")->display(), "a.bas:3");
    EXPECT_EQ(BreakpointKey::parse("3")->display(), "3");
}

// Whole floats print without a fraction, strings are quoted with inner quotes left as they are,
// and arrays show their element count and shape: 3 by 4 gives 12 elements.
TEST(FormatValue, Kinds) {
    auto grid = ArrayRef::new_with_dimensions({3, 4}, Value(0));
    ASSERT_TRUE(grid);
    Object object;
    object.set("NAME", Value("Bo"));
    ArrayRef looped = ArrayRef::new_1d({Value(1)});
    // `looped` now holds itself as its second element; the expected text gives only the count and
    // shape, so formatting does not follow the reference.
    looped.push(Value(looped));
    struct Case {
        Value value;
        const char* text;
    };
    const Case cases[] = {
        {Value(7), "7"},
        {Value(2.0), "2"},
        {Value(2.5), "2.5"},
        {Value("say \"hi\""), "\"say \"hi\"\""},
        {Value(*grid), "[Array: 12 elements, shape [3, 4]]"},
        {Value(Range{{1, 2}, {10, 20}}), "([1, 2]) - ([10, 20])"},
        {Value(Mutation{{{10, 20}, {30, 40}}, "m", true}), "Mutation[(10, 20), (30, 40)]"},
        {Value(Coordinate{{1, 2.5, 3}}), "(1, 2.5, 3)"},
        {Value(object), "{NAME: Bo}"},
        {Value(looped), "[Array: 2 elements, shape [2]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_value(c.value), c.text);
    // Dropping the self reference lets the array go once the test ends.
    looped.pop();  // a cycle is never freed
}

// A fixture that attaches a scripted client's debugger to the built context and reports each stop
// as text.
class DebuggerRun : public DebugFixture {
  protected:
    // Runs main.bas (and its imports) under a programmatic debugger that
    // answers its stops from the plan.
    std::vector<std::string> run_with(const Plan& plan, bool stop_on_entry = true,
                                      std::vector<DebugCommand> before = {}) {
        // When `build` fails an assertion, `ctx` stays empty; nothing runs and no stops are
        // returned.
        build();
        if (!ctx) return {};
        client = std::make_shared<ScriptedClient>();
        client->plan = plan;
        // Commands in `before` go straight into the queue, so the debugger can see them before any
        // stop, unlike plan batches, which a stop releases.
        for (DebugCommand& c : before) client->queue(std::move(c));
        debugger = Debugger::new_programmatic(client);
        debugger->set_source_map(source_map);
        debugger->set_stop_on_entry(stop_on_entry);
        ctx->set_debugger(debugger);
        run();
        return stops(client->events);
    }

    // Copies each event of type T, in the order the client received it.
    template <typename T>
    std::vector<T> events_of() const {
        std::vector<T> out;
        for (const DebugEvent& e : client->events) {
            if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
        }
        return out;
    }

    std::shared_ptr<ScriptedClient> client;
    std::shared_ptr<Debugger> debugger;
};

// The trailing comments number the lines that the expected stops below refer to.
constexpr const char* kSteps =
    "FUNCTION TWICE(N)\n"  // 1
    "  RETURN N * 2\n"     // 2
    "END FUNCTION\n"       // 3
    "SUB SHOW(V)\n"        // 4
    "  W = TWICE(V)\n"     // 5
    "  PRINT W\n"          // 6
    "END SUB\n"            // 7
    "A = 1\n"              // 8
    "CALL SHOW(A)\n"       // 9
    "PRINT \"done\"\n";    // 10

// Each case rewrites `main.bas`, rebuilds and runs with its plan, whose first batch answers the
// entry stop; stepping must never change the printed "2\ndone\n".
TEST_F(DebuggerRun, StepModes) {
    struct Case {
        const char* name;
        Plan plan;
        std::vector<std::string> stops;
    };
    const auto bp = [](std::optional<std::string> file, std::uint64_t line) {
        return DebugCommand(cmd::SetBreakpoint{std::move(file), line});
    };
    // Traces: with a breakpoint at 9 and no file, Step enters SHOW at 5, then TWICE at 2, then
    // returns to 6. Next from 9 at top level runs the whole call and stops at 10. StepOut from 2
    // goes to 6 in SHOW, then to 10. The file "MAIN.BAS" matches `main.bas` regardless of case.
    const Case cases[] = {
        {"continue to a breakpoint",
         {{bp("main.bas", 6), cmd::Continue{}}},
         {"entry main.bas:1", "breakpoint main.bas:6"}},
        {"step into every statement",
         {{bp(std::nullopt, 9), cmd::Continue{}}, {cmd::Step{}}, {cmd::Step{}}, {cmd::Step{}}},
         {"entry main.bas:1", "breakpoint main.bas:9", "step main.bas:5", "step main.bas:2",
          "step main.bas:6"}},
        {"next stays at its depth inside a SUB",
         {{bp("main.bas", 5), cmd::Continue{}}, {cmd::Next{}}, {cmd::Next{}}, {cmd::Continue{}}},
         {"entry main.bas:1", "breakpoint main.bas:5", "step main.bas:6", "step main.bas:10"}},
        {"next at top level steps over the call",
         {{bp("main.bas", 9), cmd::Continue{}}, {cmd::Next{}}, {cmd::Continue{}}},
         {"entry main.bas:1", "breakpoint main.bas:9", "step main.bas:10"}},
        {"step out returns to the caller's depth",
         {{bp("MAIN.BAS", 2), cmd::Continue{}},
          {cmd::StepOut{}},
          {cmd::StepOut{}},
          {cmd::Continue{}}},
         {"entry main.bas:1", "breakpoint main.bas:2", "step main.bas:6", "step main.bas:10"}},
        {"a breakpoint with a file elsewhere never stops",
         {{bp("other.bas", 6), cmd::Continue{}}},
         {"entry main.bas:1"}},
    };
    for (const Case& c : cases) {
        write_files({{"main.bas", kSteps}});
        EXPECT_EQ(run_with(c.plan), c.stops) << c.name;
        EXPECT_EQ(printed(), "2\ndone\n") << c.name;
    }
}

// The breakpoint names only the imported file's last component, in other case, while the file sits
// under `sub/`.
TEST_F(DebuggerRun, BreakpointInAnImportedFileByItsLastComponent) {
    write_files({{"main.bas", "IMPORT \"sub/lib\"\nX = 1\nCALL HELLO()\nPRINT X\n"},
                 {"sub/lib.bas", "SUB HELLO\n  PRINT \"hi\"\nEND SUB\n"}});
    const auto seen = run_with({{cmd::SetBreakpoint{"LIB.BAS", 2}, cmd::Continue{}},
                                {cmd::StackTrace{}, cmd::Continue{}}});
    EXPECT_EQ(seen, (std::vector<std::string>{"entry lib.bas:1", "breakpoint lib.bas:2"}));
    const auto traces = events_of<event::StackTrace>();
    ASSERT_EQ(traces.size(), 1u);
    ASSERT_EQ(traces[0].frames.size(), 2u);
    EXPECT_EQ(traces[0].frames[0].name, "HELLO");
    ASSERT_TRUE(traces[0].frames[0].file);
    EXPECT_EQ(std::filesystem::path(*traces[0].frames[0].file).filename(), "lib.bas");
    EXPECT_EQ(traces[0].frames[0].line, 2u);
    EXPECT_EQ(traces[0].frames[1].name, kProgramFrame);
    EXPECT_EQ(printed(), "hi\n1\n");
}

// The branch of a single-line IF is a statement of its own, in its own file
// and on the IF's line: stepping stops there, and so does a breakpoint on the
// line, as at each statement of a line holding several.
TEST_F(DebuggerRun, SingleLineIfBranchesStopAtTheirOwnPlace) {
    // `columns` records the column of every Stopped event in order, the entry stop included.
    struct Case {
        const char* name;
        Plan plan;
        std::vector<std::string> stops;
        std::vector<std::uint64_t> columns;
    };
    const auto bp = [](std::uint64_t line) {
        return DebugCommand(cmd::SetBreakpoint{"lib.bas", line});
    };
    const Case cases[] = {
        {"step from the IF into its branch",
         {{bp(2), cmd::Continue{}}, {cmd::Step{}}, {cmd::Step{}}, {cmd::Continue{}}},
         {"entry lib.bas:1", "breakpoint lib.bas:2", "step lib.bas:2", "step lib.bas:3"},
         {1, 3, 13, 3}},
        {"a breakpoint on the line stops at the IF and at the branch taken",
         {{bp(2), cmd::Continue{}}, {cmd::Continue{}}, {cmd::Continue{}}},
         {"entry lib.bas:1", "breakpoint lib.bas:2", "breakpoint lib.bas:2"},
         {1, 3, 13}},
        {"the ELSE branch",
         {{bp(3), cmd::Continue{}}, {cmd::Continue{}}, {cmd::Continue{}}},
         {"entry lib.bas:1", "breakpoint lib.bas:3", "breakpoint lib.bas:3"},
         {1, 3, 28}},
    };
    for (const Case& c : cases) {
        write_files({{"main.bas", "IMPORT \"lib\"\nCALL CHECK(1)\n"},
                     {"lib.bas",
                      "SUB CHECK(V)\n"
                      "  IF V THEN W = 1 ELSE W = 2\n"
                      "  IF V = 0 THEN W = 3 ELSE PRINT W\n"
                      "END SUB\n"}});
        EXPECT_EQ(run_with(c.plan), c.stops) << c.name;
        std::vector<std::uint64_t> columns;
        for (const auto& stopped : events_of<event::Stopped>()) columns.push_back(stopped.column);
        EXPECT_EQ(columns, c.columns) << c.name;
        EXPECT_EQ(printed(), "1\n") << c.name;
    }
}

// Lines with nothing of their own to run (NEXT, END IF, END SUB, blank
// lines, an IMPORT) give way to the next line where a statement stands, in
// the same file; a breakpoint set there is reached.
TEST_F(DebuggerRun, StatementLinesGiveTheLineABreakpointStopsOn) {
    // The trailing comments number the lines that the cases below refer to.
    write_files({{"main.bas",
                  "IMPORT \"sub/lib\"\n"  // 1
                  "FOR I = 1 TO 2\n"      // 2
                  "  IF I = 2 THEN\n"     // 3
                  "    X = I\n"           // 4
                  "  END IF\n"            // 5
                  "NEXT I\n"              // 6
                  "\n"                    // 7
                  "CALL GREET()\n"},      // 8
                 {"sub/lib.bas", "SUB GREET\n  PRINT \"hi\"\nEND SUB\n"}});
    build();
    ASSERT_TRUE(ctx);
    // A debugger with no client is used here only to read statement positions through the source
    // map.
    auto reader = Debugger::new_programmatic(nullptr);
    reader->set_source_map(source_map);
    const StatementLines lines(program, *reader);
    struct Case {
        const char* file;
        std::uint64_t line;
        std::optional<std::uint64_t> used;
    };
    const Case cases[] = {
        {"main.bas", 1, 2},
        {"main.bas", 4, 4},
        {"MAIN.BAS", 3, 3},
        {"main.bas", 5, 8},
        {"main.bas", 6, 8},
        {"main.bas", 9, std::nullopt},
        {"main.bas", 0, 2},
        {"lib.bas", 1, 1},
        {"games/LIB.bas", 3, std::nullopt},
        {"other.bas", 1, std::nullopt},
        {"", 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines.first_at_or_after(c.file, c.line), c.used) << c.file << ":" << c.line;

    const auto seen = run_with({{cmd::SetBreakpoint{"main.bas", 8}, cmd::Continue{}}});
    EXPECT_EQ(seen, (std::vector<std::string>{"entry lib.bas:1", "breakpoint main.bas:8"}));
    EXPECT_EQ(printed(), "hi\n");
}

TEST_F(DebuggerRun, InspectionWhileStopped) {
    write_files({{"main.bas", "count = 41\nname$ = \"Bo\"\nDEBUGGER\nPRINT count\n"}});
    run_with({{cmd::Continue{}},
              {cmd::Evaluate{"count"}, cmd::Evaluate{"nothing"}, cmd::Globals{}, cmd::Threads{},
               cmd::StackTrace{}, cmd::SetBreakpoint{std::nullopt, 9},
               cmd::SetBreakpoint{std::nullopt, 9}, cmd::Continue{}}});
    const auto stopped = stops(client->events);
    EXPECT_EQ(stopped, (std::vector<std::string>{"entry main.bas:1", "breakpoint main.bas:3"}));
    const auto results = events_of<event::EvaluateResult>();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].name, "COUNT");
    EXPECT_EQ(results[0].value, "41");
    EXPECT_EQ(results[0].type_name, "FLOAT");  // numeric literals are floats
    EXPECT_TRUE(results[0].found);
    EXPECT_EQ(results[1].name, "NOTHING");
    // An unknown name still gives a result, valued "0", with `found` false.
    EXPECT_EQ(results[1].value, "0");
    EXPECT_FALSE(results[1].found);
    const auto vars = events_of<event::Variables>();
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].variables, (std::vector<VarInfo>{{"COUNT", "41", "FLOAT", "global"},
                                                       {"NAME$", "\"Bo\"", "STRING", "global"}}));
    const auto threads = events_of<event::Threads>();
    ASSERT_EQ(threads.size(), 1u);
    ASSERT_EQ(threads[0].threads.size(), 1u);
    EXPECT_EQ(threads[0].threads[0].name, "current");
    // The thread id text must begin with "ThreadId(".
    EXPECT_EQ(threads[0].threads[0].id.rfind("ThreadId(", 0), 0u);
    const auto trace = events_of<event::StackTrace>();
    ASSERT_EQ(trace.size(), 1u);
    ASSERT_EQ(trace[0].frames.size(), 1u);
    EXPECT_EQ(trace[0].frames[0].line, 3u);
    const auto sets = events_of<event::BreakpointSet>();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_TRUE(sets[0].added);
    EXPECT_FALSE(sets[1].added);
    EXPECT_EQ(printed(), "41\n");
}

TEST_F(DebuggerRun, PauseAndBreakpointsSentWhileRunning) {
    write_files({{"main.bas", "A = 1\nB = 2\nC = 3\n"}});
    // Queued before the run: applied at the first statement, the query
    // discarded unanswered, the pause stopping at once.
    const auto seen =
        run_with({}, false, {cmd::SetBreakpoint{std::nullopt, 3}, cmd::Globals{}, cmd::Pause{}});
    // With `stop_on_entry` false there is no entry stop; the plan is empty, so each stop gets the
    // client's fallback Continue, and the breakpoint at 3 is still reached.
    EXPECT_EQ(seen, (std::vector<std::string>{"pause main.bas:1", "breakpoint main.bas:3"}));
    EXPECT_TRUE(events_of<event::Variables>().empty());
}

TEST_F(DebuggerRun, TerminateStopsTheProgram) {
    write_files({{"main.bas", "PRINT 1\nPRINT 2\n"}});
    // Terminate answers the entry stop, before either PRINT runs.
    run_with({{cmd::Terminate{}}});
    EXPECT_EQ(printed(), "");
    const auto ends = events_of<event::Terminated>();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].reason, "User terminated");
    // The context itself reports being stopped after the Terminated event.
    EXPECT_TRUE(ctx->is_stopped());
}

// Attaching sets the debugging mark on the context and its child; detaching with nullptr clears
// both.
TEST_F(DebuggerRun, AttachingRaisesTheMarkThatChildContextsInherit) {
    write_files({{"main.bas", "DEBUGGER\nPRINT 1\n"}});
    build();
    ASSERT_TRUE(ctx);
    EXPECT_FALSE(ctx->is_debugging());
    run();  // DEBUGGER without a debugger does nothing
    EXPECT_EQ(printed(), "1\n");
    ctx->set_debugger(Debugger::new_programmatic(std::make_shared<ScriptedClient>()));
    EXPECT_TRUE(ctx->is_debugging());
    EXPECT_TRUE(ctx->child()->is_debugging());
    ctx->set_debugger(nullptr);
    EXPECT_FALSE(ctx->is_debugging());
    EXPECT_FALSE(ctx->child()->is_debugging());
}

TEST_F(DebuggerRun, LanguageThreadsShareTheDebugger) {
    write_files({{"main.bas",
                  "SUB WORKER\n  Z = 5\nEND SUB\nCALL THREAD WORKER() AS \"w\"\nDELAY 300\nPRINT "
                  "\"end\"\n"}});
    const auto seen = run_with({{cmd::SetBreakpoint{std::nullopt, 2}, cmd::Continue{}}});
    EXPECT_EQ(seen, (std::vector<std::string>{"entry main.bas:1", "breakpoint main.bas:2"}));
}

}  // namespace
}  // namespace vezezavor::debug::testing
