// The tick thread: its order of work, its start and stop, and its timing
// under a clock driven by hand.

#include <set>
#include <thread>

#include "common/testing/eventually.hpp"
#include "pattern_fixture.hpp"
#include "vezezavor/graphics_bus/render_manager.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/net_state/net_state.hpp"
#include "vezezavor/runtime/runtime.hpp"
#include "vezezavor/threads/event_manager.hpp"

namespace vezezavor::pattern::testing {
namespace {

namespace gfx = vozorode_protocol;
using Micros = std::chrono::microseconds;

class TickThread : public PatternFixture {};

TEST_F(TickThread, OneTickSendsInItsOrder) {
    namespace cmd = vozorode_protocol::behavior_cmd;
    using VV = vozorode_protocol::VariantValue;
    behaviors->define_behavior("RUN", {cmd::Velocity{VV{VV::Fixed{2.0}}, VV{VV::Fixed{0.0}}}}, {});
    add_sprite(1);
    ASSERT_TRUE(behaviors->activate_behavior_with_params(1, "RUN", {}));
    define("PATTERN \"P\"\nSHOW\nEND PATTERN\n");
    add_sprite(2);
    engine->set_sprite_pattern(2, "P");
    const auto particle = behaviors->emit_particle("spark", "", 2, false, 0, 5, 5);
    ASSERT_TRUE(particle.has_value());
    engine->set_sprite_pattern(*particle, "P");
    tick(/*main_tick=*/true);
    tick(/*main_tick=*/true);
    std::vector<std::string> order;
    for (const auto& c : sent()) {
        if (std::holds_alternative<gfx::SpriteStateUpdateCmd>(c)) order.push_back("state");
        if (const auto* d = std::get_if<gfx::DisableSpriteCmd>(&c)) {
            order.push_back("disable");
            EXPECT_EQ(d->id, *particle);
        }
        if (const auto* s = std::get_if<gfx::ShowSpriteCmd>(&c))
            order.push_back("show" + std::to_string(s->id));
    }
    // Tick 1: the state, then the patterns (particle and sprite 2, in any
    // order). Tick 2: the state, the expired particle, then nothing else:
    // both patterns ran to their end and the particle's ended with it.
    std::string joined;
    for (const auto& o : order) joined += o + " ";
    ASSERT_GE(order.size(), 5u) << joined;
    EXPECT_EQ(order[0], "state");
    EXPECT_EQ(std::set<std::string>(order.begin() + 1, order.begin() + 3),
              (std::set<std::string>{"show2", "show" + std::to_string(*particle)}));
    EXPECT_EQ(std::vector<std::string>(order.begin() + 3, order.end()),
              (std::vector<std::string>{"state", "disable"}));
    EXPECT_FALSE(engine->has_sprite_pattern(*particle));
    EXPECT_TRUE(engine->has_sprite_pattern(2));
}

TEST_F(TickThread, CooldownCountsRealTicks) {
    const ast::SourceLoc here{{}, 3, 1};
    EXPECT_TRUE(ctx->check_cooldown(here, 2));
    tick();
    EXPECT_FALSE(ctx->check_cooldown(here, 2));
    tick();
    EXPECT_TRUE(ctx->check_cooldown(here, 2));
    EXPECT_EQ(engine->get_player_tick(false, 0), 2u);
}

// Sleeping advances the hand-driven time; a tick may be given a cost.
class HandClock final : public TickClock {
  public:
    explicit HandClock(PatternEngine& engine) : engine_(engine) {}
    Duration now() override {
        std::lock_guard lock(mutex_);
        const std::uint64_t ticks = engine_.get_player_tick(false, 0);
        if (ticks != seen_) {
            seen_ = ticks;
            starts_.push_back(last_now_);
            if (ticks == slow_tick_) time_ += Micros(40'000);
        }
        last_now_ = time_;
        return time_;
    }
    void sleep_for(Duration d) override {
        std::thread::id self = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex_);
            time_ += d;
            sleepers_.insert(self);
            if (seen_ >= stop_after_) engine_.stop();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::vector<Duration> starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    std::size_t sleepers() {
        std::lock_guard lock(mutex_);
        return sleepers_.size();
    }
    std::uint64_t slow_tick_ = 0;
    std::uint64_t stop_after_ = ~std::uint64_t{0};

  private:
    PatternEngine& engine_;
    std::mutex mutex_;
    Duration time_{0};
    Duration last_now_{0};
    std::uint64_t seen_ = 0;
    std::vector<Duration> starts_;
    std::set<std::thread::id> sleepers_;
};

TEST_F(TickThread, LongTickIsNotCaughtUp) {
    auto clock = std::make_shared<HandClock>(*engine);
    clock->slow_tick_ = 3;
    clock->stop_after_ = 5;
    engine->set_clock(clock);
    engine->start(std::shared_ptr<interp::ExecContext>(ctx->child()));
    ASSERT_TRUE(engine->wait_until_stopped(std::chrono::seconds(20)));
    const auto starts = clock->starts();
    ASSERT_EQ(starts.size(), 5u);
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < starts.size(); ++i)
        gaps.push_back((starts[i] - starts[i - 1]).count());
    // The third tick takes 40 ms; the fourth follows 1 ms after it, alone.
    EXPECT_EQ(starts[0].count(), 16'666);
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{16'666, 16'666, 41'000, 16'666}));
}

TEST_F(TickThread, TwoStartsRunOneThread) {
    auto clock = std::make_shared<HandClock>(*engine);
    clock->stop_after_ = 30;
    engine->set_clock(clock);
    engine->start(std::shared_ptr<interp::ExecContext>(ctx->child()));
    engine->start(std::shared_ptr<interp::ExecContext>(ctx->child()));
    ASSERT_TRUE(engine->wait_until_stopped(std::chrono::seconds(20)));
    EXPECT_EQ(clock->sleepers(), 1u);
    EXPECT_FALSE(engine->is_running());
}

// The real clock paces the ticks: thirty of them never come sooner than
// thirty sixtieths of a second (a busy machine may only make them later).
TEST_F(TickThread, RealClockKeepsTicksAtMostSixtyASecond) {
    constexpr std::uint64_t kTicks = 30;
    const auto start = std::chrono::steady_clock::now();
    engine->start(std::shared_ptr<interp::ExecContext>(ctx->child()));
    const auto deadline = start + std::chrono::seconds(60);
    while (engine->get_player_tick(false, 0) < kTicks &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    engine->stop();
    ASSERT_TRUE(engine->wait_until_stopped(std::chrono::seconds(10)));
    ASSERT_GE(engine->get_player_tick(false, 0), kTicks) << "the ticks never came";
    EXPECT_GE(took, (kTicks - 1) * Micros(16'666));
}

TEST_F(TickThread, RuntimeErrorStopsTheThread) {
    engine->start(std::shared_ptr<interp::ExecContext>(ctx->child()));
    EXPECT_TRUE(engine->is_running());
    interp::runtime_error(*ctx, "TEST", "stop");
    EXPECT_FALSE(engine->is_running());
    EXPECT_TRUE(engine->wait_until_stopped(std::chrono::seconds(10)));
}

// SCREEN starts the thread, render SUBs run on it, and the end of the
// program stops it.
TEST_F(TickThread, ScreenStartsTheTicksAndTheRunEndStopsThem) {
    run_source(
        "SUB COUNTER()\nN = N + 1\nEND SUB\n"
        "N = 0\nSCREEN 320, 200\nSCREEN 320, 200\nCALL RENDER COUNTER() AS \"c\"\n"
        "FOR I = 1 TO 500\nIF N >= 3 THEN\nEXIT FOR\nEND IF\nDELAY 10\nNEXT I\n");
    EXPECT_FALSE(engine->is_running());
    // The last tick may still be running the SUB.
    EXPECT_TRUE(engine->wait_until_stopped(std::chrono::seconds(10)));
    EXPECT_GE(ctx->get("N").to_integer(), 3);
}

// A render SUB and a pattern's WHEN condition (a FUNCTION) on the tick
// thread write globals and an array element that the program reads and
// writes between its statements, once with the program busy (its turns
// answered between statements) and once with it mostly asleep (turns taken
// while it waits). Run under ThreadSanitizer as well. Without program code
// in them, ticks leave the registry unshared.
TEST_F(TickThread, RenderSubsAndPatternsShareGlobalsWithTheProgram) {
    for (const char* pause : {"0", "2"}) {
        SCOPED_TRACE(pause);
        TearDown();
        SetUp();
        define("PATTERN \"P\"\nSHOW WHEN WATCH()\nEND PATTERN\n");
        add_sprite(4);
        engine->set_sprite_pattern(4, "P");
        run_source(
            std::string("SUB TICKER()\nT = T + 1\nSEEN = M\nA(2) = A(1)\nEND SUB\n"
                        "FUNCTION WATCH()\nW = W + 1\nWATCHED = M\nRETURN 0\nEND FUNCTION\n"
                        "DIM A(3) AS INTEGER\n"
                        "T = 0 : W = 0 : M = 0 : SEEN = 0 : WATCHED = 0 : LAST = 0 : BAD = 0\n"
                        "SCREEN 320, 200\nCALL RENDER TICKER() AS \"t\"\n"
                        "DO\nM = M + 1\nA(1) = M\n"
                        "IF T < LAST OR A(2) > M OR WATCHED > M THEN\nBAD = 1\nEND IF\n"
                        "LAST = T\nDELAY ") +
            pause + "\nLOOP UNTIL T >= 10 AND W >= 10\n");
        // Once the run is over a turn waits for nobody: read after the last
        // tick.
        ASSERT_TRUE(engine->wait_until_stopped(std::chrono::seconds(10)));
        EXPECT_FALSE(ctx->registry().is_shared());
        EXPECT_GE(ctx->get("T").to_integer(), 10);
        EXPECT_GE(ctx->get("W").to_integer(), 10);
        EXPECT_GT(ctx->get("SEEN").to_integer(), 0);
        EXPECT_GT(ctx->get("WATCHED").to_integer(), 0);
        EXPECT_EQ(ctx->get("THISSPRITE").to_integer(), 4);
        EXPECT_EQ(ctx->get("BAD").to_integer(), 0);
    }

    TearDown();
    SetUp();
    engine->start(std::shared_ptr<interp::ExecContext>(ctx->standby_child()));
    while (engine->get_player_tick(false, 0) < 3) std::this_thread::yield();
    EXPECT_FALSE(ctx->registry().is_shared());
}

// The program's thread inside one long statement gives no turn: the ticks
// still move behaviour sprites and step patterns as far as they go without
// program code, while the render SUB, a WHEN condition, a DURATION
// expression and an event's handler wait. The turn comes at the thread's
// next statement boundary, and what waited runs then, in the order of the
// ticks: the render SUB and each sprite's step once, every event raised.
// Ticks are driven by hand; the test's thread stands for the program's.
TEST_F(TickThread, ProgramCodeWaitsForTheTurnWhileTheTicksGoOn) {
    namespace cmd = vozorode_protocol::behavior_cmd;
    using VV = vozorode_protocol::VariantValue;
    behaviors->define_behavior("GO", {cmd::Velocity{VV{VV::Fixed{1.0}}, VV{VV::Fixed{0.0}}}}, {});
    define_fade("GLOW", 100);
    run_source(
        "SUB NOTHING()\nR = R + 1\nEND SUB\n"
        "FUNCTION WATCH()\nW = W + 1\nRETURN 0\nEND FUNCTION\n"
        "FUNCTION LONG()\nD = D + 1\nRETURN 100\nEND FUNCTION\n"
        "SUB ONPING(S)\nP = P + S\nEND SUB\n"
        "R = 0 : W = 0 : D = 0 : P = 0\n");
    define(
        "PATTERN \"WATCHING\"\nSHOW WHEN WATCH()\nEND PATTERN\n"
        "PATTERN \"TIMED\"\nHIDE\n\"GLOW\" DURATION LONG()\nEND PATTERN\n"
        "PATTERN \"PINGING\" LOOP\nBEVENT \"PING\"\nEND PATTERN\n");
    for (const SpriteId id : {1, 2, 3, 4}) add_sprite(id);
    ASSERT_TRUE(behaviors->activate_behavior_with_params(1, "GO", {}));
    engine->set_sprite_pattern(2, "WATCHING");
    engine->set_sprite_pattern(3, "TIMED");
    engine->set_sprite_pattern(4, "PINGING");
    ctx->event_manager()->register_dynamic("PING", "ONPING");
    ctx->render_manager()->register_("n", "NOTHING", {});
    sent();

    const std::shared_ptr<interp::ExecContext> standby = ctx->standby_child();
    const auto tick_standby = [&] {
        engine->count_tick(false, 0);
        engine->tick_patterns(*standby, true, waiting);
    };
    const auto number = [&](const char* name) { return ctx->get(name).to_integer(); };
    interp::Registry& registry = ctx->registry();
    registry.owner_runs();
    for (int t = 0; t < 5; ++t) tick_standby();

    EXPECT_DOUBLE_EQ(behaviors->get_sprite_pos(1)->left, 5.0);
    const auto commands = sent();
    EXPECT_EQ(count_sent<gfx::SpriteStateUpdateCmd>(commands), 5u);
    EXPECT_EQ(count_sent<gfx::HideSpriteCmd>(commands), 1u) << "the step before the DURATION";
    EXPECT_EQ(count_sent<gfx::ShowSpriteCmd>(commands), 0u);
    EXPECT_FALSE(behaviors->has_behavior(3, "GLOW"));
    EXPECT_TRUE(registry.turn_requested());
    for (const char* name : {"R", "W", "D", "P"}) EXPECT_EQ(number(name), 0) << name;
    EXPECT_TRUE(waiting.render);
    EXPECT_EQ(waiting.events.size(), 5u);
    EXPECT_EQ(std::set<SpriteId>(waiting.sprites.begin(), waiting.sprites.end()),
              (std::set<SpriteId>{2, 3}));

    (void)ctx->needs_attention();
    tick_standby();
    EXPECT_DOUBLE_EQ(behaviors->get_sprite_pos(1)->left, 6.0);
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(number("R"), 1);
    EXPECT_EQ(number("W"), 1);
    EXPECT_EQ(number("D"), 1);
    EXPECT_TRUE(behaviors->has_behavior(3, "GLOW"));
    EXPECT_EQ(count_sent<gfx::ShowSpriteCmd>(sent()), 0u) << "WATCH() gave 0";
    // Six ticks raised PING for sprite 4, each on a thread of its own.
    EXPECT_TRUE(common::testing::eventually([&] { return number("P") == 6 * 4; })) << number("P");

    // The next tick's code waits for the next answer.
    tick_standby();
    EXPECT_EQ(number("R"), 1);
    registry.owner_waits();
}

// The issue's game: a sprite moved only by its behaviour, a render SUB that
// does nothing, and a program's thread inside one long statement. On the
// tick thread the sprite goes on moving at 60 ticks a second while the SUB
// waits; the thread's one answer gives one turn, in which the SUB runs
// once. The test's thread stands for the program's: it answers once, and
// never again.
TEST_F(TickThread, ARenderSubHeldBackByALongStatementLeavesBehavioursMoving) {
    namespace cmd = vozorode_protocol::behavior_cmd;
    using VV = vozorode_protocol::VariantValue;
    behaviors->define_behavior("GO", {cmd::Velocity{VV{VV::Fixed{1.0}}, VV{VV::Fixed{0.0}}}}, {});
    add_sprite(1);
    ASSERT_TRUE(behaviors->activate_behavior_with_params(1, "GO", {}));
    run_source("SUB NOTHING()\nR = R + 1\nEND SUB\nR = 0\n");
    ctx->render_manager()->register_("n", "NOTHING", {});
    interp::Registry& registry = ctx->registry();
    const auto x = [&] { return behaviors->get_sprite_pos(1)->left; };

    registry.owner_runs();
    engine->start(std::shared_ptr<interp::ExecContext>(ctx->standby_child()));
    ASSERT_TRUE(common::testing::eventually([&] { return x() >= 30.0; })) << x();
    EXPECT_TRUE(registry.turn_requested());
    EXPECT_EQ(ctx->get("R").to_integer(), 0);

    (void)ctx->needs_attention();
    // A tick after the turn asks for the next one.
    ASSERT_TRUE(common::testing::eventually([&] { return registry.turn_requested(); }));
    const std::uint64_t ticks = engine->get_player_tick(false, 0);
    const double moved = x();
    ASSERT_TRUE(common::testing::eventually(
        [&] { return engine->get_player_tick(false, 0) >= ticks + 10; }));
    EXPECT_GE(x(), moved + 9.0);
    EXPECT_EQ(ctx->get("R").to_integer(), 1);
    engine->stop();
    ASSERT_TRUE(engine->wait_until_stopped(std::chrono::seconds(10)));
    EXPECT_FALSE(registry.is_shared()) << "the last ask went with the thread";
    registry.owner_waits();
}

TEST(TickWithoutScreen, NothingAdvances) {
    vozorode_protocol::testing::RecordingGfxHost host;
    interp::NativeServices services;
    services.graphics_client = host.client();
    auto ctx = runtime::with_native_services(std::move(services));
    ASSERT_TRUE(ctx.has_value());
    EXPECT_EQ((*ctx)->tick_driver()->get_player_tick(false, 0), 0u);
    EXPECT_FALSE((*ctx)->pattern_engine()->is_running());
}

// A session's player events reach the program's JOIN handlers with the
// player's object, and a host hand-over for this slot its host handlers;
// each event is handled once.
TEST_F(TickThread, PlayerEventsRunTheNetworkHandlersOnTheTick) {
    run_source(
        "SUB ONJOIN(P)\nSEEN$ = SEEN$ + P.NAME$ + \":\" + STR$(P.JOINED) + \";\"\nEND SUB\n"
        "SUB TWOARGS(A, B)\nBAD = 1\nEND SUB\n"
        "SUB BECOMEHOST\nHOSTS = HOSTS + 1\nEND SUB\n"
        "SEEN$ = \"\" : BAD = 0 : HOSTS = 0\n");
    auto net = std::make_shared<NetState>();
    net->set_player(PlayerInfo{2, "ann", false, 10, 19, 10, true, {}});
    net->register_player_handler("join", "a", "ONJOIN");
    net->register_player_handler("join", "b", "TWOARGS");
    net->register_player_handler("join", "c", "MISSING");
    net->register_host_handler("promote", "BECOMEHOST");
    net->push_event(player_event::Joined{2, "ann"});
    net->push_event(player_event::Left{7, "bo"});
    net->push_event(player_event::Host{4});
    net->push_event(player_event::Host{1});
    ctx->set_net_state(net, true, 1);
    tick();
    tick();
    EXPECT_EQ(ctx->get("SEEN$").display_text(), "ann:1;bo:0;");
    EXPECT_EQ(ctx->get("BAD").to_integer(), 0);
    EXPECT_EQ(ctx->get("HOSTS").to_integer(), 1) << "only the hand-over for slot 1";
}

}  // namespace
}  // namespace vezezavor::pattern::testing
