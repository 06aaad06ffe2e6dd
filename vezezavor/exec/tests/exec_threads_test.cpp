// Language threads, timers and events run from Vodad BASIC source.

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "exec_runtime_fixture.hpp"
#include "vezezavor/exec/events.hpp"
#include "vezezavor/graphics_bus/render_manager.hpp"
#include "vezezavor/threads/timer_manager.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace vezezavor::exec::testing {
namespace {

using namespace std::chrono_literals;

// Adds no members: the tests use run_source, load, global, errors, system and ctx from ExecRuntime
// under this fixture name.
class ExecThreads : public ExecRuntime {};

// Waits up to ~8 s (500 YIELDs) for the condition, so the tests never
// depend on tight timing.
constexpr std::string_view kWaitFor = "FOR I = 1 TO 500\nIF {} THEN EXIT FOR\nYIELD\nNEXT I\n";

std::string wait_for(std::string_view condition) {
    return fmt::format(fmt::runtime(kWaitFor), condition);
}

// WORK declares two parameters but is called with three. The test expects R = 4 * 10 + 2 = 42 and
// no error, so the extra 99 is accepted.
TEST_F(ExecThreads, ThreadRunsTheSubWithItsArguments) {
    run_source(
        "SUB WORK(A, B)\nR = A * 10 + B\nEND SUB\n"
        "R = 0\nCALL THREAD WORK(4, 2, 99) AS \"w\"\n" +
        wait_for("R = 42"));
    EXPECT_EQ(global("R"), 42);
    EXPECT_TRUE(errors().empty());
}

// A thread writes a global while the main loop keeps reading it; the same
// program runs under ThreadSanitizer, which checks the sharing of globals.
TEST_F(ExecThreads, ThreadWritesAGlobalTheMainLoopReads) {
    // SEEN keeps the largest C the main loop has seen, and the loop exits once DONE is 1. The
    // thread assigns C = 2000 before it sets DONE, so LAST must read 2000. If the main loop used
    // up its 5000 passes first, the DONE check would fail.
    run_source(
        "SUB COUNTER\nFOR K = 1 TO 2000\nC = K\nNEXT K\nDONE = 1\nEND SUB\n"
        "C = 0\nDONE = 0\nSEEN = 0\nCALL THREAD COUNTER() AS \"c\"\n"
        "FOR I = 1 TO 5000\nIF C > SEEN THEN SEEN = C\nIF DONE = 1 THEN EXIT FOR\nYIELD\nNEXT I\n"
        "LAST = C\n");
    EXPECT_EQ(global("DONE"), 1);
    EXPECT_EQ(global("LAST"), 2000);
    EXPECT_GT(global("SEEN"), 0);
    EXPECT_TRUE(errors().empty());
}

// Array elements and user calls while a thread writes the same array, then
// again once it has ended and the main loop has the registry to itself
// (elements read and written in place); run under ThreadSanitizer too.
TEST_F(ExecThreads, ThreadWritesAnArrayTheMainLoopReadsThenHasAlone) {
    // WRITER stores TWICE(K) / 2 = K into slot K MOD 10. Slot 0 therefore ends at 3000 and slots
    // 1..9 end at 2991..2999. T only exercises reads during the writes and is never checked. DELAY
    // 100 gives the ended thread time to let go before the second loop reads and writes in place.
    run_source(
        "FUNCTION TWICE(X)\nRETURN X * 2\nEND FUNCTION\n"
        "SUB WRITER\nFOR K = 1 TO 3000\nA(K MOD 10) = TWICE(K) / 2\nNEXT K\nDONE = 1\nEND SUB\n"
        "DIM A(10) AS INTEGER\nDONE = 0\nT = 0\nCALL THREAD WRITER() AS \"w\"\n"
        "FOR I = 1 TO 5000\nT = T + TWICE(A(I MOD 10))\nIF DONE = 1 THEN EXIT FOR\nYIELD\nNEXT "
        "I\n" +
        wait_for("DONE = 1") +
        "DELAY 100\nS = 0\nFOR I = 0 TO 9\nA(I) = A(I) + 1\nS = S + TWICE(A(I))\nNEXT I\n");
    EXPECT_EQ(global("DONE"), 1);
    // The last pass of each slot K = 2991 .. 3000, each plus one, doubled.
    EXPECT_EQ(global("S"), 2 * (29955 + 10));
    EXPECT_TRUE(errors().empty());
}

// Thread names are matched without regard to case, so starting "WORKER" stops "worker". X > 0
// shows FIRST ran. X and Y are read 300 ms apart and must be equal, which shows F stopped growing.
TEST_F(ExecThreads, SecondThreadOfTheSameNameStopsTheFirst) {
    run_source(
        "SUB FIRST\nDO\nF = F + 1\nYIELD\nLOOP\nEND SUB\n"
        "SUB SECOND\nS = 1\nEND SUB\n"
        "F = 0\nS = 0\nCALL THREAD FIRST() AS \"worker\"\n" +
        wait_for("F > 0") + "CALL THREAD SECOND() AS \"WORKER\"\n" + wait_for("S = 1") +
        "DELAY 200\nX = F\nDELAY 300\nY = F\n");
    EXPECT_GT(global("X"), 0);
    EXPECT_EQ(global("X"), global("Y"));
    EXPECT_EQ(global("S"), 1);
    EXPECT_TRUE(errors().empty());
}

// The stop names "SPIN" for a thread started as "spin", and it must end a loop that sits inside a
// WHILE inside a DO. Equal X and Y, read 300 ms apart, show N no longer grows.
TEST_F(ExecThreads, StopThreadByNameReachesIntoNestedLoops) {
    run_source(
        "SUB SPIN\nDO\nWHILE 1\nN = N + 1\nYIELD\nWEND\nLOOP\nEND SUB\n"
        "N = 0\nCALL THREAD SPIN() AS \"spin\"\n" +
        wait_for("N > 0") + "STOP THREAD \"SPIN\"\nDELAY 200\nX = N\nDELAY 300\nY = N\n");
    EXPECT_EQ(global("X"), global("Y"));
}

TEST_F(ExecThreads, ErrorInAThreadReportsItsLineAndStopsTheProgram) {
    run_source(
        "SUB BAD\nX = 1\nY = 1 / 0\nEND SUB\n"
        "CALL THREAD BAD() AS \"bad\"\n"
        "DO\nYIELD\nLOOP\n");
    const auto reported = errors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].line, 3u);
    std::lock_guard lock(system->mutex);
    EXPECT_EQ(system->exits, (std::vector<std::int32_t>{1}));
}

// END inside QUIT ends that thread before T = 2 runs. The main program still reaches M = 1.
TEST_F(ExecThreads, EndInsideAThreadEndsOnlyThatThread) {
    run_source(
        "SUB QUIT\nT = 1\nEND\nT = 2\nEND SUB\nT = 0\n"
        "CALL THREAD QUIT() AS \"q\"\n" +
        wait_for("T = 1") + "DELAY 100\nM = 1\n");
    EXPECT_EQ(global("T"), 1);
    EXPECT_EQ(global("M"), 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecThreads, ErrorInATimerFiringStopsTheProgramAndItsThreads) {
    run_source(
        "SUB SPIN\nDO\nN = N + 1\nYIELD\nLOOP\nEND SUB\n"
        "SUB BOOM\nX = 1 / 0\nEND SUB\nN = 0\n"
        "CALL THREAD SPIN() AS \"spin\"\n"
        "CALL TIMER BOOM() AFTER 50 MILLISECONDS AS \"boom\"\n"
        "DO\nYIELD\nLOOP\n");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].line, 8u);
    const std::int64_t before = global("N");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(global("N"), before);
}

// Naming a SUB that does not exist gives exactly one error, and its message names the SUB.
TEST_F(ExecThreads, UndefinedOrNativeThreadSubIsReported) {
    run_source("CALL THREAD NOPE() AS \"x\"\n");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].message, "Undefined SUB for CALL THREAD: NOPE");
}

// "HIT" is raised while the handler is registered as "hit", so event names match without regard to
// case. The handler gets the 5 written in CALL EVENT.
TEST_F(ExecThreads, EventRaisedInAnotherCaseRunsItsHandler) {
    run_source(
        "SUB ONHIT(V)\nGOT = V\nEND SUB\n"
        "GOT = 0\nCALL EVENT ONHIT(5) AS \"hit\"\nEVENT \"HIT\"\n" +
        wait_for("GOT = 5"));
    EXPECT_EQ(global("GOT"), 5);
    EXPECT_TRUE(errors().empty());
}

// CALL EVENT gives no arguments here. The values 3 and 4 come from exec_event_with_args under the
// name "Score", so TOTAL = 3 + 4 = 7. The handler runs apart from this call, so the test polls for
// up to 800 × 10 ms.
TEST_F(ExecThreads, DynamicHandlerTakesTheRaisedValues) {
    load(
        "SUB ONSCORE(A, B)\nTOTAL = A + B\nEND SUB\nTOTAL = 0\nCALL EVENT ONSCORE() AS "
        "\"score\"\n");
    run_with_context(program, *ctx);
    const Value values[] = {Value(3), Value(4)};
    exec_event_with_args("Score", values, *ctx);
    for (int i = 0; i < 800 && global("TOTAL") != 7; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(global("TOTAL"), 7);
}

// ONHIT declares one parameter, but neither CALL EVENT nor EVENT supplies a value. The mismatch is
// reported and the body never runs, so RAN stays 0 even after DELAY 200.
TEST_F(ExecThreads, EventArgumentCountMismatchStartsNoRun) {
    run_source(
        "SUB ONHIT(V)\nRAN = 1\nEND SUB\nRAN = 0\nCALL EVENT ONHIT() AS \"hit\"\nEVENT "
        "\"hit\"\nDELAY 200\n");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].message,
              "Event handler 'ONHIT' expects 1 arguments, but 0 were provided");
    EXPECT_EQ(global("RAN"), 0);
}

// Raising a name with no handler gives no error, and execution goes on to X = 1.
TEST_F(ExecThreads, RaisingAnEventWithoutHandlerDoesNothing) {
    run_source("EVENT \"nobody\"\nX = 1\n");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(global("X"), 1);
}

// The timer is stopped well before its 200 ms deadline. DELAY 500 then waits past that deadline,
// and FIRED must still be 0.
TEST_F(ExecThreads, AfterTimerStoppedBeforeItsDeadlineNeverFires) {
    run_source(
        "SUB T\nFIRED = 1\nEND SUB\nFIRED = 0\n"
        "CALL TIMER T() AFTER 200 MILLISECONDS AS \"t\"\nSTOP TIMER \"T\"\nDELAY 500\n");
    EXPECT_EQ(global("FIRED"), 0);
    EXPECT_TRUE(errors().empty());
}

// RETURN leaves each firing, so N + 1000 never runs; X < 1000 checks that. STOP TIMER without a
// name stops the "tick" timer. X equals Y 200 ms later, which shows no firing came after the stop.
TEST_F(ExecThreads, EveryTimerFiresUntilStoppedAndReturnEndsOnlyOneFiring) {
    run_source(
        "SUB TICK\nN = N + 1\nRETURN\nN = N + 1000\nEND SUB\n"
        "N = 0\nCALL TIMER TICK() EVERY 10 MILLISECONDS AS \"tick\"\n" +
        wait_for("N >= 3") + "STOP TIMER\nDELAY 200\nX = N\nDELAY 200\nY = N\n");
    EXPECT_GE(global("X"), 3);
    EXPECT_LT(global("X"), 1000);
    EXPECT_EQ(global("X"), global("Y"));
}

// The timer SUB for the stop table: its firing marks its start and end and
// spends its time in a long DELAY or in a YIELD loop that only QUIT ends.
constexpr std::string_view kBusyTimer =
    "SUB WORK\nN = N + 1\nSTATE = 1\n"
    "IF MODE = 1 THEN\nDELAY 600000\nELSE\nDO\nYIELD\nLOOP UNTIL QUIT = 1\nEND IF\n"
    "STATE = 2\nEND SUB\n"
    "SUB OTHER\nEND SUB\n";

// One row of the stop table. name labels failures, ends_run selects which expectations apply, and
// error says whether exactly one error is expected.
struct TimerStop {
    const char* name;
    std::string program;  // after kBusyTimer and the globals' assignments
    bool ends_run;        // the run's end, not a stop the program goes on after
    bool error;
};

// start launches WORK every 10 ms and waits for a firing to set STATE = 1. after_stop does several
// things: SEEN captures STATE while that firing is still running; QUIT = 1 lets a YIELD-loop
// firing finish; mode 2 waits for STATE = 2; and FIRED, read 100 ms later, must show only one
// firing. The "CALL TIMER of the name" row replaces timer "t" with OTHER, due in 10 minutes.
std::vector<TimerStop> timer_stops() {
    const std::string start =
        "CALL TIMER WORK() EVERY 10 MILLISECONDS AS \"t\"\n" + wait_for("STATE = 1");
    // The stopping statement goes on while the firing is still under way;
    // one in a YIELD loop then finishes on its own, and no firing follows.
    const std::string after_stop = "SEEN = STATE\nQUIT = 1\nIF MODE = 2 THEN\n" +
                                   wait_for("STATE = 2") + "END IF\nDELAY 100\nFIRED = N\n";
    return {
        {"STOP TIMER", start + "STOP TIMER \"T\"\n" + after_stop, false, false},
        {"CALL TIMER of the name",
         start + "CALL TIMER OTHER() AFTER 10 MINUTES AS \"T\"\n" + after_stop, false, false},
        {"END SCENE", "BEGIN SCENE \"s\"\n" + start + "END SCENE\n" + after_stop, false, false},
        {"END", start + "END\nSEEN = 9\n", true, false},
        {"the last line", start, true, false},
        {"a runtime error", start + "X = 1 / 0\nSEEN = 9\n", true, true},
    };
}

// Whatever a firing does, stopping its timer never waits for it, and the
// end of the run (END, the last line, an error) ends it at its next
// statement, as it ends language threads.
TEST_F(ExecThreads, StoppingATimerOrEndingTheRunNeverWaitsForAFiring) {
    // Each row runs in both modes. SetUp is called again so each case starts from a fresh context.
    // A run still going after 20 s is stopped through the stop flag and recorded as a failure.
    // Otherwise the test polls up to 10 s for registry().is_shared() to turn false. When the run
    // ends, SEEN = 9 never runs and STATE stays 1. After a stop, STATE equals the mode: 1 while
    // the firing still sits in its DELAY, 2 once the YIELD loop has finished.
    for (const TimerStop& stop : timer_stops()) {
        for (const int mode : {1, 2}) {
            const std::string label =
                std::string(stop.name) + (mode == 1 ? ", firing in a DELAY" : ", in a YIELD loop");
            SetUp();
            load(std::string(kBusyTimer) + "N = 0\nSTATE = 0\nQUIT = 0\nMODE = " +
                 std::to_string(mode) + "\n" + stop.program);
            // The lambda captures program and ctx by reference, so the future must be ready or
            // waited on before this iteration ends.
            auto run = std::async(std::launch::async, [&] { run_with_context(program, *ctx); });
            if (run.wait_for(20s) != std::future_status::ready) {
                ctx->stop_flag()->store(true);
                run.wait();
                ADD_FAILURE() << label << ": the run waited for the firing";
                continue;
            }
            // The firing's context goes once the firing has ended.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (ctx->registry().is_shared() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            EXPECT_FALSE(ctx->registry().is_shared()) << label << ": the firing goes on";
            EXPECT_EQ(errors().size(), stop.error ? 1u : 0u) << label;
            if (stop.ends_run) {
                EXPECT_EQ(global("SEEN"), 0) << label;
                EXPECT_EQ(global("STATE"), 1) << label;
            } else {
                EXPECT_EQ(global("SEEN"), 1) << label;
                EXPECT_EQ(global("FIRED"), 1) << label;
                EXPECT_EQ(global("STATE"), mode) << label;
            }
        }
    }
}

// -1 is negative. The second value is a huge positive number of minutes. Both must be refused with
// kTimerIntervalInvalid.
TEST_F(ExecThreads, TimerIntervalMustBeAFiniteNonNegativeNumberOfSeconds) {
    for (const char* interval : {"-1", "1000000.5 * 1000000 * 1000000 * 1000000"}) {
        SetUp();
        run_source(std::string("SUB T\nEND SUB\nD = ") + interval +
                   "\nCALL TIMER T() EVERY D MINUTES AS \"t\"\n");
        ASSERT_EQ(errors().size(), 1u) << interval;
        EXPECT_EQ(errors()[0].message, kTimerIntervalInvalid) << interval;
    }
}

// After 100 ms the stop flag is set during a 60000 DELAY. The join must return well under 20 s,
// and AFTER = 1 never runs.
TEST_F(ExecThreads, StopDuringALongDelayEndsItPromptly) {
    load("DELAY 60000\nAFTER = 1\n");
    std::thread runner([&] { run_with_context(program, *ctx); });
    std::this_thread::sleep_for(100ms);
    const auto stopped_at = std::chrono::steady_clock::now();
    ctx->stop_flag()->store(true);
    runner.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 20s)
        << "the stop waited for the delay";
    EXPECT_EQ(global("AFTER"), 0);
}

// Render callbacks live with the graphics bus, so this context is given a
// graphics client.
class ExecRender : public ExecRuntime {
  protected:
    // Builds a context whose services carry both the system client and the recording host's
    // graphics client, then gives system the context's stop flag and registers the builtins. If
    // the context cannot be made, ASSERT_TRUE leaves SetUp early.
    void SetUp() override {
        interp::NativeServices services;
        services.system_client = system;
        services.graphics_client = host.client();
        auto made = runtime::with_native_services(std::move(services));
        ASSERT_TRUE(made);
        ctx = std::move(*made);
        system->stop = ctx->stop_flag();
        builtins::register_functions(ctx->functions());
    }

    // Each entry pairs a SUB name with the argument values stored for it.
    std::vector<std::pair<std::string, std::vector<Value>>> callbacks() {
        return ctx->render_manager()->get_all_callbacks();
    }

    vozorode_protocol::testing::RecordingGfxHost host;
};

// The arguments are evaluated when CALL RENDER runs. X * 10 is stored as 40 while X is 4, and the
// later X = 5 does not change it.
TEST_F(ExecRender, CallRenderStoresTheSubWithArgumentsTakenNow) {
    run_source(
        "SUB DRAW(A, B)\nEND SUB\nX = 4\n"
        "CALL RENDER DRAW(X * 10, \"hi\") AS \"hud\"\nX = 5\n");
    EXPECT_TRUE(errors().empty());
    const auto stored = callbacks();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first, "DRAW");
    ASSERT_EQ(stored[0].second.size(), 2u);
    EXPECT_EQ(stored[0].second[0].to_integer(), 40);
    EXPECT_EQ(stored[0].second[1].display_text(), "hi");
}

// "A" stops the callback registered as "a", and "nope" matches nothing without an error, so two
// callbacks remain. The second run_source shares the same ctx, and STOP RENDER with no name
// removes the rest.
TEST_F(ExecRender, StopRenderByNameOrAll) {
    run_source(
        "SUB DRAW()\nEND SUB\n"
        "CALL RENDER DRAW() AS \"a\"\nCALL RENDER DRAW() AS \"b\"\nCALL RENDER DRAW() AS \"c\"\n"
        "STOP RENDER \"A\"\nSTOP RENDER \"nope\"\n");
    EXPECT_EQ(callbacks().size(), 2u);
    run_source("STOP RENDER\n");
    EXPECT_TRUE(callbacks().empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecRender, CallRenderOfAnUndefinedSubIsReported) {
    run_source("CALL RENDER NOPE() AS \"x\"\n");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].message, "Undefined SUB for CALL RENDER: NOPE");
    EXPECT_TRUE(callbacks().empty());
}

// With a screen open PRINT hands its rate to the engine: a Float is
// clamped to the 32-bit range, a negative one gives 0.
TEST_F(ExecRender, PrintRateIsClampedToTheEnginesRange) {
    // RATE(-2.5) gives 0, 1e12 gives 4294967295, and 30 stays 30. A PRINT without RATE sends no
    // rate. host.sync() must succeed before the recorded commands are read.
    run_source(
        "PRINT RATE(-2.5) \"a\"\nPRINT RATE(1000000000000) \"b\"\nPRINT RATE(30) \"c\"\n"
        "PRINT \"d\"\n");
    ASSERT_TRUE(host.sync());
    const auto printed = host.commands_of<vozorode_protocol::PrintCmd>();
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[0].rate, std::optional<std::uint32_t>(0u));
    EXPECT_EQ(printed[1].rate, std::optional<std::uint32_t>(4294967295u));
    EXPECT_EQ(printed[2].rate, std::optional<std::uint32_t>(30u));
    EXPECT_EQ(printed[3].rate, std::nullopt);
}

// PAUSE reads a line from standard input; a stop must end the wait even
// when nothing is typed.
TEST_F(ExecThreads, StopDuringPauseEndsItPromptly) {
    // Standard input becomes the read end of a pipe whose write end stays open and is never
    // written. PAUSE therefore gets neither a line nor end of file, and only the stop can end it.
    // The original stdin is restored before the checks.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const int saved_stdin = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin, 0);
    ASSERT_GE(::dup2(pipe_ends[0], STDIN_FILENO), 0);

    load("PAUSE\nAFTER = 1\n");
    std::thread runner([&] { run_with_context(program, *ctx); });
    std::this_thread::sleep_for(100ms);
    const auto stopped_at = std::chrono::steady_clock::now();
    ctx->stop_flag()->store(true);
    runner.join();
    const auto waited = std::chrono::steady_clock::now() - stopped_at;

    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    EXPECT_LT(waited, 20s) << "the stop waited for a line";
    EXPECT_EQ(global("AFTER"), 0);
}

// Each argument holds 1 / 0. The only error reported is the multiplayer one, with its keyword,
// which shows the arguments are never evaluated.
TEST_F(ExecThreads, CallHostAndPlayerNeedMultiplayerAndEvaluateNoArguments) {
    const struct {
        const char* source;
        const char* keyword;
        const char* message;
    } cases[] = {
        {"CALL HOST ONHIT(1 / 0) AS \"hit\"\n", "CALL HOST", "CALL HOST requires multiplayer mode"},
        {"CALL PLAYER ONJOIN(1 / 0) AS \"join\"\n", "CALL PLAYER",
         "CALL PLAYER requires multiplayer mode"},
    };
    for (const auto& c : cases) {
        SetUp();
        run_source(c.source);
        ASSERT_EQ(errors().size(), 1u) << c.source;
        EXPECT_EQ(errors()[0].keyword.value_or(""), c.keyword);
        EXPECT_EQ(errors()[0].message, c.message);
    }
}

}  // namespace
}  // namespace vezezavor::exec::testing
