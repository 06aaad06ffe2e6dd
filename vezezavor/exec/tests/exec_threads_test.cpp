// Language threads, timers and events run from Vodad BASIC source.

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/builtins/register.hpp"
#include "vezezavor/exec/events.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/threads/timer_manager.hpp"

#include <gtest/gtest.h>

namespace vezezavor::exec::testing {
namespace {

using namespace std::chrono_literals;

// Acts on an exit request as the player's main loop does: it sets the
// run's stop flag. Safe to call from any language thread.
class StoppingSystemClient final : public system_service::SystemServiceClient {
public:
    common::Result<void> send(system_service::SystemCommand command) override {
        std::lock_guard lock(mutex);
        if (auto* error = std::get_if<system_service::SystemCommand::Error>(&command)) errors.push_back(*error);
        if (auto* exit = std::get_if<system_service::SystemCommand::Exit>(&command)) {
            exits.push_back(exit->code);
            if (stop) stop->store(true);
        }
        return {};
    }
    common::Result<system_service::SystemEvent> send_blocking(system_service::SystemCommand) override {
        return common::unexpected(std::string("no blocking requests here"));
    }
    common::Result<std::optional<system_service::SystemEvent>> try_recv_event() override {
        return std::optional<system_service::SystemEvent>();
    }
    common::Result<system_service::SystemEvent> recv_event() override {
        return common::unexpected(std::string("no events here"));
    }

    std::mutex mutex;
    std::shared_ptr<std::atomic<bool>> stop;
    std::vector<system_service::SystemCommand::Error> errors;
    std::vector<std::int32_t> exits;
};

class ExecThreads : public ::testing::Test {
protected:
    void SetUp() override {
        system = std::make_shared<StoppingSystemClient>();
        interp::NativeServices services;
        services.system_client = system;
        auto made = ExecContext::with_native_services(std::move(services));
        ASSERT_TRUE(made);
        ctx = std::move(*made);
        system->stop = ctx->stop_flag();
        builtins::register_functions(ctx->functions());
    }

    void load(std::string_view source) {
        auto tree = parser::parse(source);
        ASSERT_TRUE(tree) << "syntax error in:\n" << source;
        auto built = builder::build_ast(tree->root());
        ASSERT_TRUE(built) << built.error().message;
        program = std::move(*built);
    }

    void run_source(std::string_view source) {
        load(source);
        run_with_context(program, *ctx);
    }

    std::vector<system_service::SystemCommand::Error> errors() {
        std::lock_guard lock(system->mutex);
        return system->errors;
    }

    std::int64_t global(const std::string& name) { return ctx->get(name).to_integer(); }

    std::shared_ptr<StoppingSystemClient> system = std::make_shared<StoppingSystemClient>();
    std::unique_ptr<ExecContext> ctx;
    ast::Program program;
};

// Waits up to ~8 s (500 YIELDs) for the condition, so the tests never
// depend on tight timing.
constexpr std::string_view kWaitFor = "FOR I = 1 TO 500\nIF {} THEN EXIT FOR\nYIELD\nNEXT I\n";

std::string wait_for(std::string_view condition) {
    return fmt::format(fmt::runtime(kWaitFor), condition);
}

TEST_F(ExecThreads, ThreadRunsTheSubWithItsArguments) {
    run_source("SUB WORK(A, B)\nR = A * 10 + B\nEND SUB\n"
               "R = 0\nCALL THREAD WORK(4, 2, 99) AS \"w\"\n" + wait_for("R = 42"));
    EXPECT_EQ(global("R"), 42);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecThreads, SecondThreadOfTheSameNameStopsTheFirst) {
    run_source("SUB FIRST\nDO\nF = F + 1\nYIELD\nLOOP\nEND SUB\n"
               "SUB SECOND\nS = 1\nEND SUB\n"
               "F = 0\nS = 0\nCALL THREAD FIRST() AS \"worker\"\n" + wait_for("F > 0") +
               "CALL THREAD SECOND() AS \"WORKER\"\n" + wait_for("S = 1") +
               "DELAY 200\nX = F\nDELAY 300\nY = F\n");
    EXPECT_GT(global("X"), 0);
    EXPECT_EQ(global("X"), global("Y"));
    EXPECT_EQ(global("S"), 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecThreads, StopThreadByNameReachesIntoNestedLoops) {
    run_source("SUB SPIN\nDO\nWHILE 1\nN = N + 1\nYIELD\nWEND\nLOOP\nEND SUB\n"
               "N = 0\nCALL THREAD SPIN() AS \"spin\"\n" + wait_for("N > 0") +
               "STOP THREAD \"SPIN\"\nDELAY 200\nX = N\nDELAY 300\nY = N\n");
    EXPECT_EQ(global("X"), global("Y"));
}

TEST_F(ExecThreads, ErrorInAThreadReportsItsLineAndStopsTheProgram) {
    run_source("SUB BAD\nX = 1\nY = 1 / 0\nEND SUB\n"
               "CALL THREAD BAD() AS \"bad\"\n"
               "DO\nYIELD\nLOOP\n");
    const auto reported = errors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].line, 3u);
    std::lock_guard lock(system->mutex);
    EXPECT_EQ(system->exits, (std::vector<std::int32_t>{1}));
}

TEST_F(ExecThreads, UndefinedOrNativeThreadSubIsReported) {
    run_source("CALL THREAD NOPE() AS \"x\"\n");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].message, "Undefined SUB for CALL THREAD: NOPE");
}

TEST_F(ExecThreads, EventRaisedInAnotherCaseRunsItsHandler) {
    run_source("SUB ONHIT(V)\nGOT = V\nEND SUB\n"
               "GOT = 0\nCALL EVENT ONHIT(5) AS \"hit\"\nEVENT \"HIT\"\n" + wait_for("GOT = 5"));
    EXPECT_EQ(global("GOT"), 5);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecThreads, DynamicHandlerTakesTheRaisedValues) {
    load("SUB ONSCORE(A, B)\nTOTAL = A + B\nEND SUB\nTOTAL = 0\nCALL EVENT ONSCORE() AS \"score\"\n");
    run_with_context(program, *ctx);
    const Value values[] = {Value(3), Value(4)};
    exec_event_with_args("Score", values, *ctx);
    for (int i = 0; i < 800 && global("TOTAL") != 7; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(global("TOTAL"), 7);
}

TEST_F(ExecThreads, EventArgumentCountMismatchStartsNoRun) {
    run_source("SUB ONHIT(V)\nRAN = 1\nEND SUB\nRAN = 0\nCALL EVENT ONHIT() AS \"hit\"\nEVENT \"hit\"\nDELAY 200\n");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].message, "Event handler 'ONHIT' expects 1 arguments, but 0 were provided");
    EXPECT_EQ(global("RAN"), 0);
}

TEST_F(ExecThreads, RaisingAnEventWithoutHandlerDoesNothing) {
    run_source("EVENT \"nobody\"\nX = 1\n");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(global("X"), 1);
}

TEST_F(ExecThreads, AfterTimerStoppedBeforeItsDeadlineNeverFires) {
    run_source("SUB T\nFIRED = 1\nEND SUB\nFIRED = 0\n"
               "CALL TIMER T() AFTER 200 MILLISECONDS AS \"t\"\nSTOP TIMER \"T\"\nDELAY 500\n");
    EXPECT_EQ(global("FIRED"), 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecThreads, EveryTimerFiresUntilStoppedAndReturnEndsOnlyOneFiring) {
    run_source("SUB TICK\nN = N + 1\nRETURN\nN = N + 1000\nEND SUB\n"
               "N = 0\nCALL TIMER TICK() EVERY 10 MILLISECONDS AS \"tick\"\n" + wait_for("N >= 3") +
               "STOP TIMER\nDELAY 200\nX = N\nDELAY 200\nY = N\n");
    EXPECT_GE(global("X"), 3);
    EXPECT_LT(global("X"), 1000);
    EXPECT_EQ(global("X"), global("Y"));
}

TEST_F(ExecThreads, TimerIntervalMustBeAFiniteNonNegativeNumberOfSeconds) {
    for (const char* interval : {"-1", "1000000.5 * 1000000 * 1000000 * 1000000"}) {
        SetUp();
        run_source(std::string("SUB T\nEND SUB\nD = ") + interval + "\nCALL TIMER T() EVERY D MINUTES AS \"t\"\n");
        ASSERT_EQ(errors().size(), 1u) << interval;
        EXPECT_EQ(errors()[0].message, kTimerIntervalInvalid) << interval;
    }
}

TEST_F(ExecThreads, StopDuringALongDelayEndsItPromptly) {
    load("DELAY 60000\nAFTER = 1\n");
    std::thread runner([&] { run_with_context(program, *ctx); });
    std::this_thread::sleep_for(100ms);
    const auto stopped_at = std::chrono::steady_clock::now();
    ctx->stop_flag()->store(true);
    runner.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2s);
    EXPECT_EQ(global("AFTER"), 0);
}

TEST_F(ExecThreads, CallHostAndPlayerNeedMultiplayerAndEvaluateNoArguments) {
    const struct {
        const char* source;
        const char* keyword;
        const char* message;
    } cases[] = {
        {"CALL HOST ONHIT(1 / 0) AS \"hit\"\n", "CALL HOST", "CALL HOST requires multiplayer mode"},
        {"CALL PLAYER ONJOIN(1 / 0) AS \"join\"\n", "CALL PLAYER", "CALL PLAYER requires multiplayer mode"},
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
