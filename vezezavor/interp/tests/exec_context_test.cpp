/*
 * Tests ExecContext as built by runtime::with_native_services. They cover return and exit marks,
 * expected states, call and by-reference frames, constants, source positions, what a child or
 * standby context shares with its parent, the turns a standby context takes on the registry, the
 * shared random sequence, cooldowns and the graphics bus. Most tests use a fixture whose only
 * service is a recording system client, so reported errors and exit codes can be inspected.
 */
#include "vezezavor/interp/exec_context.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "recording_system_client.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/runtime/runtime.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace vezezavor::interp {
namespace {

using testing::RecordingSystemClient;

// The system client is held here too, so a test can read the errors and exits the context sent.
struct Fixture {
    std::shared_ptr<RecordingSystemClient> system = std::make_shared<RecordingSystemClient>();
    std::unique_ptr<ExecContext> ctx;

    Fixture() {
        NativeServices services;
        services.system_client = system;
        auto made = runtime::with_native_services(std::move(services));
        EXPECT_TRUE(made);
        ctx = std::move(*made);
    }
};

TEST(InterpExecContext, ReturnAndExitMarks) {
    Fixture f;
    ExecContext& ctx = *f.ctx;
    // A void return sets the returning mark, but taking the value yields nothing and clears the
    // mark.
    ctx.set_returning_void();
    EXPECT_TRUE(ctx.is_returning());
    EXPECT_FALSE(ctx.take_return_value());
    EXPECT_FALSE(ctx.is_returning());
    ctx.set_returning(Value(5));
    EXPECT_EQ(ctx.take_return_value()->as_integer(), 5);
    EXPECT_FALSE(ctx.take_return_value());

    ctx.set_returning_void();
    ctx.set_goto_target("start");
    EXPECT_FALSE(ctx.is_exiting_any());
    // The goto target is stored upper-cased and does not count as exiting; leaving a DO loop does.
    EXPECT_EQ(ctx.get_goto_target(), "START");
    ctx.set_exiting_do();
    EXPECT_TRUE(ctx.is_exiting_any());
    ctx.clear_exiting_do();
    ctx.clear_goto_target();
    EXPECT_FALSE(ctx.has_goto_target());
}

TEST(InterpExecContext, ExpectedStates) {
    struct Row {
        std::optional<std::string> current;
        std::vector<std::string> stack;
        bool expected;
    };
    // Each row expects the current state to match the most recently pushed expected state,
    // compared without regard to case. With no expected states, only having no current state
    // passes.
    const std::vector<Row> rows = {
        {std::nullopt, {}, true},         {"menu", {}, false},
        {std::nullopt, {"MENU"}, false},  {"MENU", {"MENU", "GAME"}, false},
        {"game", {"MENU", "GAME"}, true},
    };
    for (const auto& row : rows) {
        Fixture f;
        if (row.current) f.ctx->set_current_state(*row.current);
        for (const auto& s : row.stack) f.ctx->push_expected_state(s);
        EXPECT_EQ(f.ctx->is_in_expected_state(), row.expected);
    }
}

TEST(InterpExecContext, CallsAndByRefFrames) {
    Fixture f;
    ExecContext& ctx = *f.ctx;
    // Popping an empty call stack does nothing, and the stack lists calls from the outermost.
    ctx.pop_call();
    ctx.push_call("MAIN");
    ctx.push_call("INNER");
    EXPECT_EQ(ctx.get_call_stack(), (std::vector<std::string>{"MAIN", "INNER"}));
    // A binding added before any frame is pushed is dropped.
    ctx.add_byref_binding("X", "DROPPED");
    EXPECT_FALSE(ctx.get_byref_caller_var("X"));
    ctx.push_byref_frame();
    ctx.add_byref_binding("N", "COUNT");
    ctx.push_byref_frame();
    EXPECT_FALSE(ctx.get_byref_caller_var("N"));  // innermost frame only
    ctx.pop_byref_frame();
    EXPECT_EQ(ctx.get_byref_caller_var("N"), "COUNT");
}

TEST(InterpExecContext, ByRefAssignmentWritesThrough) {
    Fixture f;
    ExecContext& ctx = *f.ctx;
    ctx.set("COUNT", Value(1));
    ctx.registry().push_scope();
    ctx.registry().set_local("N", Value(1));
    ctx.push_byref_frame();
    ctx.add_byref_binding("N", "COUNT");
    // Writing through the binding changes the local N and the caller's COUNT, which still shows 2
    // once the scope is popped.
    ctx.set_with_byref("N", Value(2));
    EXPECT_EQ(ctx.get("N").as_integer(), 2);
    ctx.registry().pop_scope();
    EXPECT_EQ(ctx.get("COUNT").as_integer(), 2);
    EXPECT_TRUE(f.system->errors.empty());
}

TEST(InterpExecContext, ConstAssignmentReportsAndHalts) {
    Fixture f;
    ExecContext& ctx = *f.ctx;
    ctx.registry().set_const("MAX", Value(3));
    ctx.registry().push_scope();
    ctx.registry().set_local("P", Value(3));
    ctx.push_byref_frame();
    ctx.add_byref_binding("P", "MAX");
    // Writing to a constant through a binding leaves both the local and the constant unchanged. It
    // sends one CONST error and exit code 1, and halts the context.
    ctx.set_with_byref("P", Value(9));
    EXPECT_EQ(ctx.get("P").as_integer(), 3);
    EXPECT_EQ(ctx.get("MAX").as_integer(), 3);
    ASSERT_EQ(f.system->errors.size(), 1u);
    EXPECT_EQ(f.system->errors[0].keyword, "CONST");
    EXPECT_EQ(f.system->errors[0].message, "Cannot assign to constant 'MAX'");
    EXPECT_EQ(f.system->errors[0].hint, std::string(kConstHint));
    EXPECT_EQ(f.system->exits, (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(ctx.is_halted());

    // A direct write to the constant is reported again, even though the context is already halted.
    ctx.set("MAX", Value(4));
    EXPECT_EQ(f.system->errors.size(), 2u);
}

TEST(InterpExecContext, PositionAndCurrentFile) {
    Fixture f;
    ExecContext& ctx = *f.ctx;
    EXPECT_FALSE(ctx.current_loc());
    const ast::FileName main = ast::make_file_name("main.bas");
    ctx.set_position(main, 12, 5);
    ctx.set_position(nullptr, 13, 1);  // keeps the file
    auto loc = ctx.current_loc();
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->line, 13u);
    EXPECT_EQ(loc->column, 1u);
    EXPECT_EQ(loc->file, main);
    ctx.set_position(nullptr, 0, 0);
    EXPECT_FALSE(ctx.current_loc());
}

TEST(InterpExecContext, ChildSharesServicesAndCopiesLayers) {
    Fixture f;
    ExecContext& ctx = *f.ctx;
    ctx.set_current_layer(3);
    ctx.set_screen_dimensions(640, 480);
    ctx.set_cursor_origin(3, 10, 20);
    ctx.push_call("MAIN");
    ctx.set_current_state("MENU");
    ctx.check_cooldown_at_tick({nullptr, 1, 1}, 10, 0);
    ctx.push_scene(SceneState{});
    ctx.halt();
    ctx.set("G", Value(7));

    // A child copies layer, screen and text state. It starts un-halted, with no calls, no current
    // state, fresh cooldowns and no scenes. It shares the registry, functions and system client
    // with its parent.
    const auto child = ctx.child();
    EXPECT_FALSE(child->is_halted());
    EXPECT_EQ(child->get_current_layer(), 3);
    EXPECT_EQ(child->get_screen_dimensions(), (ScreenSize{640, 480}));
    EXPECT_EQ(child->get_layer_text_state(3).origin_y, 20);
    EXPECT_TRUE(child->get_call_stack().empty());
    EXPECT_FALSE(child->get_current_state());
    EXPECT_TRUE(child->check_cooldown_at_tick({nullptr, 1, 1}, 10, 0));
    EXPECT_FALSE(child->pop_scene());
    EXPECT_EQ(&child->registry(), &ctx.registry());
    EXPECT_EQ(&child->functions(), &ctx.functions());
    EXPECT_EQ(child->system_client(), ctx.system_client());

    // The stop flag is shared, so a stop on the parent stops the child.
    auto stop = ctx.stop_flag();
    stop->store(true);
    EXPECT_TRUE(child->is_stopped());

    // Copied layer state is the child's own: its changes do not reach the parent.
    child->set_current_layer(9);
    EXPECT_EQ(ctx.get_current_layer(), 3);
}

// A language thread may outlive the context that started it: everything it
// shares is held by its own context.
TEST(InterpExecContext, ChildOutlivesTheRoot) {
    Fixture f;
    f.ctx->set("G", Value(1));
    std::shared_ptr<ExecContext> child = f.ctx->child();
    std::atomic<bool> started{false};
    std::thread t([child, &started] {
        child->registry().push_scope();
        for (int i = 0; i < 2000; ++i) {
            child->set("L", Value(i));
            child->set("G", Value(i));
            (void)child->get("G");
            (void)child->next_random();
            started = true;
        }
        child->registry().pop_scope();
    });
    while (!started.load()) std::this_thread::yield();
    // The root context is destroyed while the thread still writes through the child.
    f.ctx.reset();
    t.join();
    EXPECT_EQ(child->get("G").as_integer(), 1999);
    // L was set in the scope that was then popped, so it reads as 0 here.
    EXPECT_EQ(child->get("L").as_integer(), 0);
}

// The tick thread's standby context shares the registry only during a
// turn. While the program runs, a turn waits until the program's thread has
// passed a statement boundary, where it answers and settles its batch of
// counted statements; while the program waits, or a stop comes first, the
// wait ends without it.
TEST(InterpExecContext, StandbyTurnsWaitForTheProgramBetweenStatements) {
    Fixture f;
    ExecContext& ctx = *f.ctx;
    Registry& registry = ctx.registry();
    // A standby context does not make the registry shared until it asks for a turn.
    const std::shared_ptr<ExecContext> tick = ctx.standby_child();
    EXPECT_FALSE(registry.is_shared());

    const auto turn_on_thread = [&](std::atomic<int>& outcome) {
        return std::thread([&, tick] {
            // 1 records a granted turn and 2 a refused one.
            outcome = tick->take_turn() ? 1 : 2;
            tick->end_turn();
        });
    };

    registry.owner_runs();
    // The batch set here is settled into the shared statement counter when the program's thread
    // answers; the test expects 7.
    ctx.statement_count() = ExecContext::StatementCount{5, 12};
    std::atomic<int> answered{0};
    std::thread first = turn_on_thread(answered);
    while (!registry.turn_requested()) std::this_thread::yield();
    EXPECT_TRUE(registry.is_shared());
    EXPECT_EQ(answered.load(), 0);
    (void)ctx.needs_attention();
    first.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(ctx.run_flags().statement_counter.load(), 7u);
    EXPECT_FALSE(registry.turn_requested());
    EXPECT_FALSE(registry.is_shared());

    // While the program's thread waits, a turn is granted at once.
    registry.owner_waits();
    std::atomic<int> while_waiting{0};
    turn_on_thread(while_waiting).join();
    EXPECT_EQ(while_waiting.load(), 1);

    registry.owner_runs();
    std::atomic<int> stopped{0};
    std::thread last = turn_on_thread(stopped);
    while (!registry.turn_requested()) std::this_thread::yield();
    // A stop ends the wait with the turn refused, and the registry is unshared again.
    ctx.stop_flag()->store(true);
    last.join();
    EXPECT_EQ(stopped.load(), 2);
    EXPECT_FALSE(registry.is_shared());
    registry.owner_waits();

    // Every other context has its turn at once; a child shares the
    // registry for its whole life.
    EXPECT_TRUE(ctx.take_turn());
    // Creating an ordinary child makes the registry shared at once.
    const auto thread_child = ctx.child();
    EXPECT_TRUE(registry.is_shared());
}

// A turn asked for without waiting: the ask stays up from try to try, so
// the one answer the program's thread gives at a statement boundary is
// found by any later try; an answer given before the ask counts for
// nothing. Withdrawing the ask, or ending the turn, leaves the registry
// unshared again.
TEST(InterpExecContext, StandbyTurnAskedWithoutWaitingStaysAskedUntilAnswered) {
    Fixture f;
    ExecContext& ctx = *f.ctx;
    Registry& registry = ctx.registry();
    const std::shared_ptr<ExecContext> tick = ctx.standby_child();
    registry.owner_runs();

    // The first try fails but raises the ask, which already marks the registry shared.
    EXPECT_FALSE(tick->try_take_turn());
    EXPECT_TRUE(registry.turn_requested());
    EXPECT_TRUE(registry.is_shared());
    EXPECT_FALSE(tick->wait_for_turn(std::chrono::milliseconds(1)));
    EXPECT_FALSE(tick->try_take_turn());
    (void)ctx.needs_attention();
    // The boundary answers and clears the ask, so the next try finds the answer.
    EXPECT_FALSE(registry.turn_requested());
    EXPECT_TRUE(tick->try_take_turn());
    EXPECT_TRUE(registry.is_shared());
    tick->end_turn();
    EXPECT_FALSE(registry.is_shared());

    (void)ctx.needs_attention();
    // This boundary came before any ask, so it answers nothing and the try fails.
    EXPECT_FALSE(tick->try_take_turn());
    tick->withdraw_turn();
    EXPECT_FALSE(registry.is_shared());

    // The program's thread starting to wait answers as well.
    EXPECT_FALSE(tick->try_take_turn());
    // The program's thread starting to wait answers the pending ask, so even a zero wait succeeds.
    registry.owner_waits();
    EXPECT_TRUE(tick->wait_for_turn(std::chrono::milliseconds(0)));
    tick->end_turn();
    EXPECT_FALSE(registry.is_shared());
}

TEST(InterpExecContext, OneRandomSequenceForAllContexts) {
    Fixture f;
    const auto child = f.ctx->child();
    // Root and child draw from one generator: after seeding with 42, the child's draw is the
    // second in the sequence, and reseeding from the child restarts it for the root.
    f.ctx->set_rng_seed(42);
    EXPECT_EQ(f.ctx->next_random(), 0.5265574090027738);
    EXPECT_EQ(child->next_random(), 0.5427252099031439);
    child->set_rng_seed(42);
    EXPECT_EQ(f.ctx->next_random(), 0.5265574090027738);
}

TEST(InterpExecContext, Cooldowns) {
    Fixture f;
    ExecContext& ctx = *f.ctx;
    const ast::SourceLoc here{ast::make_file_name("a.bas"), 12, 5};
    const ast::SourceLoc same_spot_other_file{ast::make_file_name("b.bas"), 12, 5};
    // With a 30-tick cooldown first passing at tick 100, the test expects the same line and column
    // in b.bas to be refused at tick 129. The spot passes again at tick 130, and a cooldown of 0
    // passes every time, even on the same tick.
    EXPECT_TRUE(ctx.check_cooldown_at_tick(here, 30, 100));
    EXPECT_FALSE(ctx.check_cooldown_at_tick(same_spot_other_file, 30, 129));
    EXPECT_TRUE(ctx.check_cooldown_at_tick(here, 30, 130));
    EXPECT_TRUE(ctx.check_cooldown_at_tick(here, 0, 130));
    EXPECT_TRUE(ctx.check_cooldown_at_tick(here, 0, 130));
}

TEST(InterpExecContext, IoBusAndFileHandlesAreShared) {
    Fixture f;
    // Both exist even though the fixture supplies only a system client, and a child shares the
    // same objects.
    ASSERT_NE(f.ctx->io_bus(), nullptr);
    ASSERT_NE(f.ctx->file_handles(), nullptr);
    const auto child = f.ctx->child();
    EXPECT_EQ(child->io_bus(), f.ctx->io_bus());
    EXPECT_EQ(child->file_handles(), f.ctx->file_handles());
}

TEST(InterpExecContext, PurchasePseudoVariable) {
    Fixture f;
    // With no purchase service configured, PURCHASE reads as an object with PURCHASED 0, an empty
    // ID and AVAILABLE 0.
    const Value purchase = f.ctx->get("PURCHASE");
    ASSERT_TRUE(purchase.is_object());
    EXPECT_EQ(purchase.as_object().get("PURCHASED")->as_integer(), 0);
    EXPECT_EQ(purchase.as_object().get("ID")->as_string(), "");
    EXPECT_EQ(purchase.as_object().get("AVAILABLE")->as_integer(), 0);
}

}  // namespace
}  // namespace vezezavor::interp

namespace vezezavor::interp {
namespace {

TEST(InterpExecContext, GraphicsClientGivesTheContextItsGraphicsBus) {
    // The recording host supplies the graphics client and records each command the bus sends it.
    vozorode_protocol::testing::RecordingGfxHost host;
    NativeServices services;
    services.graphics_client = host.client();
    auto made = runtime::with_native_services(std::move(services));
    ASSERT_TRUE(made);
    ExecContext& ctx = **made;
    ASSERT_NE(ctx.graphics(), nullptr);
    EXPECT_NE(ctx.render_manager(), nullptr);
    EXPECT_EQ(ctx.child()->graphics(), ctx.graphics());

    // The default screen creates one 640 by 480 window, which the host sees after sync.
    ASSERT_TRUE(ctx.graphics()->init_default_screen());
    ASSERT_TRUE(host.sync());
    const auto windows = host.commands_of<vozorode_protocol::CreateWindowCmd>();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front().width, 640u);
    EXPECT_EQ(windows.front().height, 480u);
}

TEST(InterpExecContext, NoGraphicsClientMeansNoGraphicsBus) {
    // Without a graphics client the context has neither a graphics bus nor a render manager.
    auto made = runtime::with_native_services(NativeServices{});
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)->graphics(), nullptr);
    EXPECT_EQ((*made)->render_manager(), nullptr);
}

}  // namespace
}  // namespace vezezavor::interp
