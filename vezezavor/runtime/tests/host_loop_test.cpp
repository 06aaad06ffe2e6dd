// The host loop against a scripted graphics engine: what reaches the
// program, what the engine executes, and how the loop answers.

#include "vezezavor/runtime/host_loop.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "vezezavor/iap_client/testing/loopback_server.hpp"
#include "vezezavor/purchase/purchase.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/run_stop.hpp"

namespace vezezavor::runtime {
namespace {

namespace sys = system_service;
namespace iap = iap_client;
namespace iap_command = iap_client::iap_command;
using iap_client::IapCommand;
using proto::GfxCommand;
using proto::GfxEvent;

// A purchase client whose server answers each command at once with what
// `server` returns for it.
struct FakeIapClient final : iap::IapClient {
    // One mutex guards every field, because the host loop and the test thread both touch the
    // client. It is `mutable` so that the `const` method `state()` can lock it.
    mutable std::mutex mutex;
    std::vector<IapCommand> sent;
    std::vector<iap::ClientReport> reports;
    iap::ConnectionState current = iap::ConnectionState::Connected;
    // Called inside `send` under the lock; whatever it returns is queued for `take_reports`. When
    // empty, commands are recorded but never answered.
    std::function<std::vector<iap::ClientReport>(const IapCommand&)> server;

    bool send(IapCommand command) override {
        std::lock_guard lock(mutex);
        // Once the connection state is `Ended`, commands are refused and not recorded, so `sent`
        // holds only accepted commands.
        if (current == iap::ConnectionState::Ended) return false;
        if (server) {
            // The reports are queued and the command recorded under the same lock, so a reader
            // never sees one without the other.
            for (iap::ClientReport& report : server(command)) reports.push_back(std::move(report));
        }
        sent.push_back(std::move(command));
        return true;
    }
    iap::ConnectionState state() const override {
        std::lock_guard lock(mutex);
        return current;
    }
    std::vector<iap::ClientReport> take_reports() override {
        std::lock_guard lock(mutex);
        // Hands over the queued reports and leaves the queue empty, so each report is taken
        // exactly once.
        return std::exchange(reports, {});
    }
};

// Builds the vector from `iap_command` values of different types by folding over the pack, so an
// expected `sent` list reads as one call.
template <typename... Commands>
std::vector<IapCommand> commands(Commands... listed) {
    std::vector<IapCommand> out;
    (out.emplace_back(std::move(listed)), ...);
    return out;
}

// Plays back one list of window events per poll and answers every command
// with Ack; a started line input ends with the next of `line_endings`.
struct ScriptedEngine final : GraphicsEngine {
    // Each poll pops one entry; once the deque is empty, polls return no events.
    std::deque<std::vector<GfxEvent>> polls;
    std::deque<GfxEvent> line_endings;
    // Set by `StartLineInput`. While it is set and an ending waits, the next poll returns only
    // that ending, ahead of any scripted polls.
    bool line_active = false;
    std::vector<GfxCommand> executed;
    // The answer given to the exit dialog; `confirmations` counts how often the dialog was shown.
    bool confirm_exit = false;
    int confirmations = 0;
    // The window's close is waiting once this many commands have run.
    std::optional<std::size_t> close_after;

    // The names of the commands executed, "render" and "present", in order.
    std::vector<std::string> log;
    // Runs at the start of every poll, before any event is handed out; used to hold the host back
    // until the program has queued its work.
    std::function<void()> before_poll;
    // Runs as each command is executed, before it is logged.
    std::function<void(const GfxCommand&)> on_command;

    std::vector<GfxEvent> poll_events() override {
        if (before_poll) before_poll();
        if (line_active && !line_endings.empty()) {
            line_active = false;
            GfxEvent ending = std::move(line_endings.front());
            line_endings.pop_front();
            return {std::move(ending)};
        }
        if (polls.empty()) return {};
        auto events = std::move(polls.front());
        polls.pop_front();
        return events;
    }
    Outcome process_command(GfxCommand command) override {
        // Checked before `command` is moved into `executed`.
        const bool line_input = command.get_if<proto::StartLineInputCmd>() != nullptr;
        if (on_command) on_command(command);
        log.emplace_back(proto::gfx_command_name(command.kind()));
        executed.push_back(std::move(command));
        // A line input gets an empty outcome rather than `Ack`, so its answer can only arrive
        // later through a poll from `line_endings`.
        if (line_input) {
            line_active = true;
            return {};
        }
        return {{}, GfxEvent(proto::gfx_event::Ack{})};
    }
    void render() override { log.emplace_back("render"); }
    void present_screen() override { log.emplace_back("present"); }
    std::vector<GfxEvent> drain_pending_events() override { return {}; }
    bool show_exit_confirmation() override {
        ++confirmations;
        return confirm_exit;
    }
    std::optional<Login> show_login_dialog() override {
        ++login_dialogs;
        if (logins.empty()) return std::nullopt;
        auto login = std::move(logins.front());
        logins.pop_front();
        return login;
    }
    // Each dialog pops one entry; a `nullopt` entry and an empty deque both mean the user
    // cancelled. `login_dialogs` counts every dialog shown, including cancelled ones.
    std::deque<std::optional<Login>> logins;
    int login_dialogs = 0;
    // For example, with `close_after` = 3 this turns true as soon as the third command has been
    // executed, and the window stays open while it is unset.
    bool close_requested() override { return close_after && executed.size() >= *close_after; }
};

// One run of the loop with a program given as a function of the two
// clients; returns the loop's exit code.
struct LoopRun {
    // Starts empty and is passed to the loop together with `factory`.
    std::unique_ptr<GraphicsEngine> engine;
    // Set only when the loop calls the factory; it stays null in runs that never make an engine,
    // which is why some tests assert it is non-null.
    ScriptedEngine* scripted = nullptr;  // the engine the factory makes
    std::vector<GfxEvent> forwarded;
    // Shared with the loop; programs wait on it, and tests read it after the run to see whether a
    // stop was requested.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    HostSettings settings;
    std::function<common::Result<std::unique_ptr<GraphicsEngine>>()> factory;
    iap::IapClient* purchases = nullptr;
    // Failing-server tests shorten this so that a silent server times out quickly.
    std::chrono::milliseconds purchase_timeout{std::chrono::seconds(60)};
    std::function<void()> on_stop;
    // Clock given to frame pacing; tests that need every frame in one display interval replace it
    // with a fixed time point.
    proto::FramePacing::Now now = [] { return proto::FramePacing::Clock::now(); };

    void with_engine(std::function<void(ScriptedEngine&)> script = {}) {
        // The factory captures `this` so it can set `scripted`, and applies `script` to the new
        // engine before the loop receives it.
        factory = [this, script]() -> common::Result<std::unique_ptr<GraphicsEngine>> {
            auto made = std::make_unique<ScriptedEngine>();
            if (script) script(*made);
            scripted = made.get();
            return std::unique_ptr<GraphicsEngine>(std::move(made));
        };
    }

    // The program runs on its own thread with the client ends of the graphics and system channels,
    // while the loop runs on the calling thread. The loop receives a way to join that thread plus
    // a flag telling it the program has returned.
    int run(std::function<void(proto::GfxServiceClient&, sys::SystemServiceClient&)> program) {
        auto [gfx_host, gfx_client] = proto::gfx_channel(now);
        auto [system_host, system_client] = sys::system_channel();
        // Shared between the program thread and the loop, and set only after `program` returns.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // The lambda captures the rest by reference, which is valid only because the thread is
        // joined through the callback handed to the loop, before `run` returns.
        std::thread thread([&, finished, gfx = std::move(gfx_client),
                            sys_client = std::move(system_client)]() mutable {
            program(gfx, sys_client);
            finished->store(true);
        });
        InputStateHooks hooks;
        // Every event the loop passes to the program's input state is also recorded here, so tests
        // can check what the program was shown.
        hooks.process_input_event = [this](const GfxEvent& event) { forwarded.push_back(event); };
        HostLoopParts parts{gfx_host, system_host, engine,    factory,         hooks,
                            stop,     nullptr,     purchases, purchase_timeout};
        parts.on_stop = on_stop;
        return run_main_loop(std::move(parts), {[&thread] { thread.join(); }, finished}, settings);
    }
};

GfxEvent key_down(std::string key) {
    return GfxEvent(proto::gfx_event::KeyDown{std::move(key), 0, 0});
}
GfxEvent key_up(std::string key) {
    return GfxEvent(proto::gfx_event::KeyUp{std::move(key), 0, 0});
}

// Window request of the given size with a fixed title and no other settings changed.
proto::CreateWindowCmd window(std::uint32_t w, std::uint32_t h) {
    proto::CreateWindowCmd c;
    c.width = w;
    c.height = h;
    c.title = "DuzivIRORE";
    return c;
}

// Reads the program's event queue until `expected` arrives.
void wait_for_event(proto::GfxServiceClient& gfx, const GfxEvent& expected) {
    // Returns on a match or when receiving fails, so a closed channel ends the wait rather than
    // spinning forever.
    while (true) {
        auto event = gfx.recv_event();
        if (!event || *event == expected) return;
    }
}

// Polls the flag once a millisecond; used for flags set on another thread.
void wait_for(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(HostLoop, WithoutAnEngineRequestsAreRefusedAndPrintTakesStandardOutput) {
    LoopRun run;
    // The factory fails every time it is called, so each window request reports the factory's
    // message.
    run.factory = []() -> common::Result<std::unique_ptr<GraphicsEngine>> {
        return common::unexpected(std::string("no display"));
    };
    std::optional<GfxEvent> before, first_window, second_window;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        // A request made before any window exists gets the "not initialized" error, not the
        // factory's message.
        before = *gfx.send_blocking(GfxCommand(proto::LoadTextureCmd{"hero"}));
        first_window = *gfx.send_blocking(GfxCommand(window(640, 480)));
        (void)gfx.send(GfxCommand(proto::PrintCmd{"still here"}));
        second_window = *gfx.send_blocking(GfxCommand(window(320, 200)));
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "still here\n");
    EXPECT_EQ(
        err,
        "[native] Creating WgpuRenderer...\n[native] Failed to create GfxEngine: no display\n");
    ASSERT_TRUE(before && before->get_if<GfxEvent::Error>());
    EXPECT_EQ(before->get_if<GfxEvent::Error>()->message, "Graphics engine not initialized");
    EXPECT_EQ(before->get_if<GfxEvent::Error>()->friendly_message.value_or(""),
              "Hold on \u2014 I need a screen to draw on first! Use `SCREEN` to set one up.");
    for (const auto& answer : {first_window, second_window}) {
        ASSERT_TRUE(answer && answer->get_if<GfxEvent::Error>());
        const auto& error = *answer->get_if<GfxEvent::Error>();
        EXPECT_EQ(error.message, "no display");
        EXPECT_EQ(error.friendly_message.value_or(""),
                  "I ran into trouble setting up the graphics: no display");
        EXPECT_EQ(error.operation.value_or(""), "CreateWindow");
        EXPECT_EQ(error.hint.value_or(""), "Check that your graphics drivers are up to date");
    }
    // Failing to create an engine is answered request by request and never asks the run to stop.
    EXPECT_FALSE(run.stop->load());
}

// One statement a frame: what the statement sends and how its frame ends.
struct SentFrame {
    // The command drawn inside this frame.
    GfxCommand command;
    // Whether the frame was ended explicitly or automatically; this decides how pacing treats it.
    proto::FrameEnd end;
};

// The host's log from the first BeginFrame, for frames the program queued
// all before the host's first look, with the clock standing still; `shown`
// gets the pacing's answer to the end of each.
std::vector<std::string> log_of_frames_sent_at_once(std::vector<SentFrame> frames,
                                                    std::vector<bool>& shown) {
    LoopRun run;
    // The clock never moves, so every automatic frame falls inside one display interval.
    run.now = [] { return proto::FramePacing::Clock::time_point{}; };
    std::atomic<bool> sent{false};
    // The engine exists only once the window request is being handled, so this hold starts
    // afterwards. The hold keeps the host from polling, and from executing further, until the
    // program has queued every frame.
    run.with_engine([&sent](ScriptedEngine& e) { e.before_poll = [&sent] { wait_for(sent); }; });
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        proto::FramePacing& pacing = *gfx.frame_pacing();
        for (SentFrame& frame : frames) {
            (void)gfx.send(GfxCommand(proto::BeginFrameCmd{}));
            (void)gfx.send(std::move(frame.command));
            // Pacing is asked at the end of each frame, between the frame's command and its
            // `EndFrame`; its answer is recorded in `shown` in frame order.
            shown.push_back(pacing.end_frame(frame.end));
            (void)gfx.send(GfxCommand(proto::EndFrameCmd{}));
        }
        sent = true;
    });
    const auto& log = run.scripted->log;
    // Entries before the first `BeginFrame`, such as the window creation, are dropped from the
    // returned log.
    return {std::find(log.begin(), log.end(), "BeginFrame"), log.end()};
}

// Every frame the program finished is presented before anything after it
// runs, however many one pass takes; automatic frames within one display
// interval (the clock stands still here) are shown together.
TEST(HostLoop, EachFinishedFrameIsPresentedBeforeTheNextRuns) {
    std::vector<SentFrame> frames;
    // Two explicit frames followed by two automatic ones, each drawing one point.
    for (const proto::FrameEnd end : {proto::FrameEnd::Explicit, proto::FrameEnd::Explicit,
                                      proto::FrameEnd::Automatic, proto::FrameEnd::Automatic})
        frames.push_back({GfxCommand(proto::PsetCmd{}), end});
    std::vector<bool> shown;
    const std::vector<std::string> log = log_of_frames_sent_at_once(std::move(frames), shown);
    // 18 entries: two explicit frames of five entries each, since each is rendered and presented
    // on its own (10), then two automatic frames executed back to back and presented once (3 + 3 +
    // 2 = 8).
    ASSERT_GE(log.size(), 18u);
    const std::vector<std::string> pass(log.begin(), log.begin() + 18);
    EXPECT_EQ(pass, (std::vector<std::string>{"BeginFrame", "Pset", "EndFrame", "render", "present",
                                              "BeginFrame", "Pset", "EndFrame", "render", "present",
                                              "BeginFrame", "Pset", "EndFrame", "BeginFrame",
                                              "Pset", "EndFrame", "render", "present"}));
}

// The host takes commands and requests from two queues. A command queued
// after the host took the commands, and a request behind it, still run in
// the order they were sent: here the engine holds the first command until
// both are queued.
TEST(HostLoop, ARequestRunsAfterTheCommandsSentBeforeIt) {
    LoopRun run;
    // Published by the program thread once the window exists and read by the engine's hook on the
    // host thread, hence atomic.
    std::atomic<proto::FramePacing*> pacing{nullptr};
    std::atomic<bool> holding{false};
    run.with_engine([&](ScriptedEngine& e) {
        e.on_command = [&](const GfxCommand& command) {
            const auto* pset = command.get_if<proto::PsetCmd>();
            // Only the first point (x = 1) is held; every other command passes straight through.
            if (pset == nullptr || pset->x != 1) return;
            // The host stays inside the first command until the send count changes, which happens
            // when the blocking request for x = 3 is sent. By then the plain command x = 2 is
            // already queued behind it.
            const std::uint64_t before = pacing.load()->sends();
            holding = true;
            // The request is queued (a request is noted; a plain command
            // is not), and so the command sent before it.
            while (pacing.load()->sends() == before) std::this_thread::yield();
        };
    });
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        pacing = gfx.frame_pacing();
        ASSERT_TRUE(gfx.send(GfxCommand(proto::PsetCmd{.x = 1})));
        wait_for(holding);
        ASSERT_TRUE(gfx.send(GfxCommand(proto::PsetCmd{.x = 2})));
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(proto::PsetCmd{.x = 3})));
    });
    std::vector<std::int32_t> order;
    for (const GfxCommand& command : run.scripted->executed)
        if (const auto* pset = command.get_if<proto::PsetCmd>()) order.push_back(pset->x);
    // Although x = 2 sat in the command queue and x = 3 in the request queue, they still run in
    // the order they were sent.
    EXPECT_EQ(order, (std::vector<std::int32_t>{1, 2, 3}));
}

// A redraw outside frames, CLS and then what is drawn again, one automatic
// frame each: the first of them is a frame to show, yet the cleared screen is
// presented with the redraw that the same pass executes, never alone.
TEST(HostLoop, AClearStartingABurstIsPresentedWithTheRedrawAfterIt) {
    std::vector<SentFrame> frames;
    // A clear followed by two redraws, each ended as an automatic frame.
    frames.push_back({GfxCommand(proto::ClsCmd{}), proto::FrameEnd::Automatic});
    frames.push_back({GfxCommand(proto::PsetCmd{}), proto::FrameEnd::Automatic});
    frames.push_back({GfxCommand(proto::PsetCmd{}), proto::FrameEnd::Automatic});
    std::vector<bool> shown;
    const std::vector<std::string> log = log_of_frames_sent_at_once(std::move(frames), shown);
    // Pacing answers true only for the first frame; the other two fall in the same still interval
    // and are not shown separately.
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false}));
    ASSERT_GE(log.size(), 11u);
    // One render and present, after the third frame; the cleared screen never appears on its own.
    EXPECT_EQ(
        std::vector<std::string>(log.begin(), log.begin() + 11),
        (std::vector<std::string>{"BeginFrame", "Cls", "EndFrame", "BeginFrame", "Pset", "EndFrame",
                                  "BeginFrame", "Pset", "EndFrame", "render", "present"}));
}

// A program that ends frames faster than they are shown waits for them: it
// is never more than two finished frames ahead of the screen.
TEST(HostLoop, AProgramThatDrawsFasterThanTheScreenIsPacedByIt) {
    LoopRun run;
    run.with_engine();
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        proto::FramePacing& pacing = *gfx.frame_pacing();
        // Twenty explicit frames, each followed by a wait for the screen.
        for (int frame = 0; frame < 20; ++frame) {
            (void)gfx.send(GfxCommand(proto::BeginFrameCmd{}));
            (void)gfx.send(GfxCommand(proto::PsetCmd{.x = frame}));
            (void)pacing.end_frame(proto::FrameEnd::Explicit);
            (void)gfx.send(GfxCommand(proto::EndFrameCmd{}));
            // Blocks the program until the host has presented this frame, which keeps the program
            // from running ahead of the screen.
            pacing.wait_until_shown();
        }
    });
    // Every frame reached the screen, each before the next was executed,
    // and the program's waits for them all ended.
    int since_present = 0;
    int frames = 0;
    // `since_present` resets at each present and counts `EndFrame` entries in between, so a value
    // above one means a frame was executed while the previous one was still unshown.
    for (const std::string& entry : run.scripted->log) {
        if (entry == "present") {
            since_present = 0;
        } else if (entry == "EndFrame") {
            ++frames;
            EXPECT_LE(++since_present, 1) << "a frame executed without being presented";
        }
    }
    EXPECT_EQ(frames, 20);
}

TEST(HostLoop, BlockingWindowRequestsAreScaledToTheForcedSizeAndOthersKeepTheirOwn) {
    LoopRun run;
    run.with_engine();
    // Forced size 1280×960 for a 640×480 window gives a scale of 1280/640 = 2 across and 960/480 =
    // 2 down.
    run.settings.window_size = {{1280, 960}};
    run.settings.fullscreen = true;
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        // The first window is a blocking request, so it is scaled and made fullscreen; the later
        // one is sent as a plain command and keeps its own scale of 3 and stays windowed.
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        auto later = window(320, 200);
        later.scale_x = 3;
        (void)gfx.send(GfxCommand(later));
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(proto::PsetCmd{})));
    });
    ASSERT_NE(run.scripted, nullptr);
    // A command and a later request may be drained in the same pass, the
    // request then going first; only the windows' order is fixed.
    std::vector<proto::CreateWindowCmd> windows;
    for (const auto& command : run.scripted->executed) {
        if (const auto* w = command.get_if<proto::CreateWindowCmd>()) windows.push_back(*w);
    }
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].scale_x, 2.0f);
    EXPECT_EQ(windows[0].scale_y, 2.0f);
    EXPECT_TRUE(windows[0].fullscreen);
    EXPECT_EQ(windows[1].scale_x, 3.0f);
    EXPECT_FALSE(windows[1].fullscreen);
}

TEST(HostLoop, EscapeAsksBeforeExitingAndIsNeverShownToTheProgram) {
    // Runs once with the exit dialog declined and once with it confirmed.
    for (const bool confirm : {false, true}) {
        LoopRun run;
        run.with_engine([confirm](ScriptedEngine& e) {
            e.confirm_exit = confirm;
            // One poll carrying Escape down, Escape up and A down.
            e.polls = {{key_down("Escape"), key_up("Escape"), key_down("A")}};
        });
        run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
            ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
            if (confirm) {
                // When the exit is confirmed, the loop sets the stop flag; the program just waits
                // for it.
                wait_for(*run.stop);
            } else {
                // When the exit is declined, the program reads events until A arrives, so the poll
                // has been fully handed over.
                wait_for_event(gfx, key_down("A"));
            }
        });
        EXPECT_EQ(run.scripted->confirmations, 1);
        EXPECT_EQ(run.stop->load(), confirm);
        if (confirm) {
            // On a confirmed exit, nothing from that poll is forwarded, not even the events after
            // Escape.
            EXPECT_TRUE(run.forwarded.empty());
        } else {
            // On a declined exit, only the Escape press is withheld; its release and A still reach
            // the program.
            EXPECT_EQ(run.forwarded, (std::vector<GfxEvent>{key_up("Escape"), key_down("A")}));
        }
    }
}

TEST(HostLoop, WithEscapeExitOffTheProgramSeesEscape) {
    LoopRun run;
    // With `escape_exit` off, Escape is an ordinary key: no dialog is shown and the press is
    // forwarded.
    run.settings.escape_exit = false;
    run.with_engine([](ScriptedEngine& e) { e.polls = {{key_down("Escape")}}; });
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        wait_for_event(gfx, key_down("Escape"));
    });
    EXPECT_EQ(run.scripted->confirmations, 0);
    EXPECT_EQ(run.forwarded, (std::vector<GfxEvent>{key_down("Escape")}));
}

TEST(HostLoop, ClosingTheWindowStopsAtOnceAndAnswersAPendingLineInput) {
    LoopRun run;
    run.with_engine([](ScriptedEngine& e) {
        // Four empty polls give the program time to start its line input. In the fifth, B comes
        // before the close and is forwarded, while C comes after it and is dropped.
        e.polls = {{},
                   {},
                   {},
                   {},
                   {key_down("B"), GfxEvent(proto::gfx_event::WindowClosed{}), key_down("C")}};
    });
    std::optional<GfxEvent> answer;
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        // The line input still waiting when the window closes is answered with an empty completed
        // line.
        answer = *gfx.send_blocking(GfxCommand(proto::StartLineInputCmd{}));
    });
    EXPECT_TRUE(run.stop->load());
    EXPECT_EQ(run.forwarded, (std::vector<GfxEvent>{key_down("B")}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, GfxEvent(proto::gfx_event::LineInputComplete{""}));
}

TEST(HostLoop, LineInputServedByTheEngineIsAnsweredWhenItCompletes) {
    LoopRun run;
    run.with_engine([](ScriptedEngine& e) {
        // The first line input completes with text; the second is cancelled.
        e.line_endings = {GfxEvent(proto::gfx_event::LineInputComplete{"typed"}),
                          GfxEvent(proto::gfx_event::LineInputCancelled{})};
    });
    std::optional<GfxEvent> typed, cancelled;
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        typed = *gfx.send_blocking(GfxCommand(proto::StartLineInputCmd{}));
        cancelled = *gfx.send_blocking(GfxCommand(proto::StartLineInputCmd{}));
    });
    EXPECT_EQ(typed, GfxEvent(proto::gfx_event::LineInputComplete{"typed"}));
    // A cancelled line input reaches the program as a completed empty line.
    EXPECT_EQ(cancelled, GfxEvent(proto::gfx_event::LineInputComplete{""}));
    // Line-input endings answer the request and are never forwarded as input events.
    EXPECT_TRUE(run.forwarded.empty());
}

TEST(HostLoop, StoreRequestsFailPlainlyWithoutAPurchaseClient) {
    LoopRun run;
    std::vector<sys::SystemEvent> answers;
    // Starts as a success so that the final check proves the blocking exit really replaced it with
    // an error.
    common::Result<sys::SystemEvent> exit_answer =
        sys::SystemEvent(sys::SystemEvent::Acknowledged{});
    ::testing::internal::CaptureStderr();
    const int code = run.run([&](proto::GfxServiceClient&, sys::SystemServiceClient& system) {
        answers.push_back(*system.send_blocking(sys::SystemCommand::Purchase{"gem"}));
        answers.push_back(*system.send_blocking(sys::SystemCommand::Restore{}));
        answers.push_back(*system.send_blocking(sys::SystemCommand::Login{"token"}));
        answers.push_back(*system.send_blocking(sys::SystemCommand::Logout{}));
        // A blocking exit is answered with an error; the plain exit below is what ends the run,
        // with code 3.
        exit_answer = system.send_blocking(sys::SystemCommand::Exit{0});
        ASSERT_TRUE(system.send(sys::SystemCommand::Exit{3}));
        wait_for(*run.stop);
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 3);
    EXPECT_EQ(err, "[quasoplayer] Program exited with code 3\n");
    const std::vector<sys::SystemEvent> expected = {
        sys::SystemEvent::PurchaseResult{"gem", false, "In-app purchases not available"},
        sys::SystemEvent::RestoreResult{{}, false, "Purchase restoration not available"},
        sys::SystemEvent::LoginResult{false, std::nullopt, "IAP Server login not available"},
        sys::SystemEvent::LogoutResult{true},
    };
    EXPECT_EQ(answers, expected);
    EXPECT_FALSE(exit_answer);
}

// The server's own answer is what the program gets: nothing counts as
// bought or logged in before the server says so.
TEST(HostLoop, StoreRequestsWaitForThePurchaseServersAnswer) {
    LoopRun run;
    run.with_engine([](ScriptedEngine& engine) {
        // One entry per dialog, in order: a login as "ann", a cancel, then a login as "bo" with an
        // empty password.
        engine.logins.push_back(GraphicsEngine::Login{"ann", "s3cret"});
        engine.logins.push_back(std::nullopt);
        engine.logins.push_back(GraphicsEngine::Login{"bo", ""});
    });
    FakeIapClient client;
    // The scripted server: gem is bought, coal is declined, any other product needs a login. A
    // restore yields a products-loaded report and then the result. A login carrying credentials
    // fails, and any other login succeeds as its user name.
    client.server = [](const IapCommand& command) -> std::vector<iap::ClientReport> {
        if (const auto* buy = std::get_if<iap_command::Purchase>(&command)) {
            if (buy->product_id == "gem")
                return {sys::SystemEvent::PurchaseResult{"gem", true, std::nullopt}};
            if (buy->product_id == "coal")
                return {sys::SystemEvent::PurchaseResult{"coal", false, "Card declined"}};
            return {sys::SystemEvent::LoginRequired{buy->product_id}};
        }
        if (std::holds_alternative<iap_command::Restore>(command))
            return {sys::SystemEvent::ProductsLoaded{},
                    sys::SystemEvent::RestoreResult{{"gem"}, true, std::nullopt}};
        if (const auto* login = std::get_if<iap_command::Login>(&command)) {
            if (login->credentials)
                return {sys::SystemEvent::LoginResult{false, std::nullopt, "bad token"}};
            return {sys::SystemEvent::LoginResult{true, login->user_name, std::nullopt}};
        }
        return {sys::SystemEvent::LogoutResult{true}};
    };
    run.purchases = &client;
    std::vector<sys::SystemEvent> answers;
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient& system) {
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        // The first two logins carry no token, so each opens the dialog: the first gets "ann" and
        // the second is cancelled and never reaches the server.
        answers.push_back(*system.send_blocking(sys::SystemCommand::Login{}));
        answers.push_back(*system.send_blocking(sys::SystemCommand::Login{}));
        // A login with a token goes to the server without a dialog and gets its "bad token"
        // refusal.
        answers.push_back(*system.send_blocking(sys::SystemCommand::Login{"token"}));
        answers.push_back(*system.send_blocking(sys::SystemCommand::Purchase{"gem"}));
        answers.push_back(*system.send_blocking(sys::SystemCommand::Purchase{"coal"}));
        // The server's login-required report for "vip" reaches the program as a failed purchase
        // with "Login required".
        answers.push_back(*system.send_blocking(sys::SystemCommand::Purchase{"vip"}));
        // The products-loaded report that comes first is not the answer; the program gets only the
        // restore result.
        answers.push_back(*system.send_blocking(sys::SystemCommand::Restore{}));
        // A login sent without waiting asks the user the same way.
        ASSERT_TRUE(system.send(sys::SystemCommand::Login{}));
        answers.push_back(*system.send_blocking(sys::SystemCommand::Logout{}));
    });
    const std::vector<sys::SystemEvent> expected_answers = {
        sys::SystemEvent::LoginResult{true, "ann", std::nullopt},
        sys::SystemEvent::LoginResult{false, std::nullopt, "Login cancelled"},
        sys::SystemEvent::LoginResult{false, std::nullopt, "bad token"},
        sys::SystemEvent::PurchaseResult{"gem", true, std::nullopt},
        sys::SystemEvent::PurchaseResult{"coal", false, "Card declined"},
        sys::SystemEvent::PurchaseResult{"vip", false, "Login required"},
        sys::SystemEvent::RestoreResult{{"gem"}, true, std::nullopt},
        sys::SystemEvent::LogoutResult{true},
    };
    EXPECT_EQ(answers, expected_answers);
    // Dialog logins carry a user name and password with no credentials; the token login carries
    // the credentials and no user name.
    EXPECT_EQ(client.sent,
              commands(iap_command::Login{std::nullopt, "ann", "s3cret"},
                       iap_command::Login{"token", std::nullopt, std::nullopt},
                       iap_command::Purchase{"gem"}, iap_command::Purchase{"coal"},
                       iap_command::Purchase{"vip"}, iap_command::Restore{},
                       iap_command::Login{std::nullopt, "bo", ""}, iap_command::Logout{}));
    // Three dialogs: the two blocking logins without a token and the plain one.
    EXPECT_EQ(run.scripted->login_dialogs, 3);
}

TEST(HostLoop, AServerThatFailsEndsOrStaysSilentFailsTheWaitingRequest) {
    enum class Server { Error, Ends, Silent, NeverConnected };
    const std::string not_connected = "Purchase server not connected";
    const struct {
        Server server;
        std::string error;
        std::string later_error;  // of the restore and the login after the purchase
    } cases[] = {
        {Server::Error, "Purchase server error: E42 - boom", "Purchase server error: E42 - boom"},
        {Server::Ends, "Purchase server connection ended", not_connected},
        {Server::Silent, "Purchase server did not answer in time",
         "Purchase server did not answer in time"},
        {Server::NeverConnected, not_connected, not_connected},
    };
    for (const auto& c : cases) {
        LoopRun run;
        run.with_engine([](ScriptedEngine& engine) {
            engine.logins.push_back(GraphicsEngine::Login{"ann", "pw"});
        });
        FakeIapClient client;
        // Ended from the start, so every `send` is refused and nothing reaches the server.
        if (c.server == Server::NeverConnected) client.current = iap::ConnectionState::Ended;
        // Error answers every command with a server error. Ends marks the connection ended and
        // answers nothing. Silent answers nothing, so the wait runs into the timeout.
        client.server = [&c, &client](const IapCommand&) -> std::vector<iap::ClientReport> {
            if (c.server == Server::Error) return {iap::ServerError{"E42", "boom"}};
            if (c.server == Server::Ends) client.current = iap::ConnectionState::Ended;
            return {};
        };
        run.purchases = &client;
        // A 50 ms timeout keeps the silent case short.
        run.purchase_timeout = std::chrono::milliseconds(50);
        std::vector<sys::SystemEvent> answers;
        run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient& system) {
            ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
            answers.push_back(*system.send_blocking(sys::SystemCommand::Purchase{"gem"}));
            answers.push_back(*system.send_blocking(sys::SystemCommand::Restore{}));
            answers.push_back(*system.send_blocking(sys::SystemCommand::Login{}));
        });
        const std::vector<sys::SystemEvent> expected = {
            sys::SystemEvent::PurchaseResult{"gem", false, c.error},
            sys::SystemEvent::RestoreResult{{}, false, c.later_error},
            sys::SystemEvent::LoginResult{false, std::nullopt, c.later_error},
        };
        EXPECT_EQ(answers, expected) << c.error;
        // Nobody is asked for a password that could go nowhere.
        const bool gone = c.server == Server::NeverConnected || c.server == Server::Ends;
        EXPECT_EQ(run.scripted->login_dialogs, gone ? 0 : 1) << c.error;
    }
}

TEST(HostLoop, ClosingTheWindowReleasesAWaitingPurchase) {
    LoopRun run;
    run.with_engine([](ScriptedEngine& engine) {
        // One empty poll, then the close. The client has no server function, so only the close can
        // answer the purchase.
        engine.polls.push_back({});
        engine.polls.push_back({GfxEvent(proto::gfx_event::WindowClosed{})});
    });
    FakeIapClient client;
    run.purchases = &client;
    std::optional<sys::SystemEvent> answer;
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient& system) {
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        answer = *system.send_blocking(sys::SystemCommand::Purchase{"gem"});
    });
    // A purchase still waiting when the window closes is answered as failed with the stopping
    // message.
    EXPECT_EQ(answer, sys::SystemEvent(sys::SystemEvent::PurchaseResult{
                          "gem", false, "The program is stopping"}));
}

// The real client against the loopback server: a confirmed purchase is the
// program's success, a refusal and a server that never answers its failure.
TEST(HostLoop, ThePurchaseServersOwnAnswerReachesTheProgram) {
    std::string error;
    // `error` is filled only when the server fails to start.
    auto server = iap_client::testing::LoopbackServer::start({}, error);
    ASSERT_TRUE(server) << error;
    iap_client::testing::FakeOpener opener;
    ::testing::internal::CaptureStdout();
    auto client = iap::spawn_iap_client(server->endpoint(), {});
    LoopRun run;
    run.purchases = client.get();
    run.purchase_timeout = std::chrono::milliseconds(500);
    std::vector<sys::SystemEvent> answers;
    // No window is made: store requests are served without a graphics engine.
    run.run([&](proto::GfxServiceClient&, sys::SystemServiceClient& system) {
        for (const char* id : {"gem", "coal", "silent"})
            answers.push_back(*system.send_blocking(sys::SystemCommand::Purchase{id}));
    });
    // The client is destroyed before the server's record is checked.
    client.reset();
    (void)::testing::internal::GetCapturedStdout();
    const std::vector<sys::SystemEvent> expected = {
        sys::SystemEvent::PurchaseResult{"gem", true, std::nullopt},
        sys::SystemEvent::PurchaseResult{"coal", false, "Card declined"},
        sys::SystemEvent::PurchaseResult{"silent", false, "Purchase server did not answer in time"},
    };
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(server->received(),
              (std::vector<std::string>{"purchase gem", "purchase coal", "purchase silent"}));
    // These are the purchase module's process-wide items: two are expected, gem bought and coal
    // not.
    ASSERT_EQ(purchase::purchase_item_count(), 2u);
    EXPECT_TRUE(purchase::get_purchase_item(0)->purchased);
    EXPECT_FALSE(purchase::get_purchase_item(1)->purchased);
    // Resets the process-wide purchase state so later tests start empty.
    purchase::set_purchase_items({});
    purchase::set_purchase_available(false);
}

TEST(HostLoop, LoginWithoutAnEngineOrAClientFails) {
    const struct {
        // Whether a purchase client is given. Without an engine the login dialog cannot be shown,
        // so the failure message depends only on this.
        bool client;
        std::string error;
    } cases[] = {{true, "Graphics engine not available"},
                 {false, "IAP Server login not available"}};
    for (const auto& c : cases) {
        LoopRun run;
        FakeIapClient client;
        if (c.client) run.purchases = &client;
        std::optional<sys::SystemEvent> answer;
        run.run([&](proto::GfxServiceClient&, sys::SystemServiceClient& system) {
            answer = *system.send_blocking(sys::SystemCommand::Login{});
        });
        EXPECT_EQ(answer,
                  sys::SystemEvent(sys::SystemEvent::LoginResult{false, std::nullopt, c.error}));
    }
}

// 300 prints sent right before the program returns; each prints "x" and a newline, so 300 × 2 =
// 600 bytes must all arrive.
TEST(HostLoop, OutputSentJustBeforeTheEndIsNotLost) {
    LoopRun run;
    ::testing::internal::CaptureStdout();
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        for (int i = 0; i < 300; ++i) (void)gfx.send(GfxCommand(proto::PrintCmd{"x"}));
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.size(), 600u);
}

// Each test starts and ends without a stop request: they are process-wide.
// Standard input, for the test's length, is a pipe whose writing end stays
// open and silent: a line that never comes.
class StdinFromOpenPipe {
  public:
    // If `pipe` fails, `ready_` stays false and standard input is left untouched.
    StdinFromOpenPipe() {
        if (::pipe(fds_) != 0) return;
        saved_ = ::dup(0);
        // The pipe's reading end becomes file descriptor 0, while `saved_` keeps the real standard
        // input for the destructor.
        ready_ = saved_ >= 0 && ::dup2(fds_[0], 0) >= 0;
        // Clears any end-of-file or error flag left on `stdin` by earlier reads.
        std::clearerr(stdin);
    }
    // Restores the saved standard input before both pipe ends are closed. The writing end stays
    // open until now, so a read in the meantime blocks instead of seeing end of file.
    ~StdinFromOpenPipe() {
        if (saved_ >= 0) {
            ::dup2(saved_, 0);
            ::close(saved_);
        }
        ::close(fds_[0]);
        ::close(fds_[1]);
        std::clearerr(stdin);
    }
    StdinFromOpenPipe(const StdinFromOpenPipe&) = delete;
    StdinFromOpenPipe& operator=(const StdinFromOpenPipe&) = delete;
    bool ready() const { return ready_; }

  private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
    bool ready_ = false;
};

struct StopRequestCleared {
    // The stop request is process-wide, so it is cleared on entry and again on exit to keep tests
    // from affecting one another.
    StopRequestCleared() { common::run_stop::clear(); }
    ~StopRequestCleared() { common::run_stop::clear(); }
};

TEST(HostLoop, StopRequestsEndTheRunWithTheirStatusAndReport) {
    // A signal stop exits with 128 plus the signal number and prints no report; an out-of-memory
    // stop exits with 1 and reports.
    const struct {
        int request;
        int status;
        bool report;
    } cases[] = {{SIGTERM, 128 + SIGTERM, false},
                 {SIGINT, 128 + SIGINT, false},
                 {common::run_stop::kOutOfMemory, 1, true}};
    for (const auto& c : cases) {
        StopRequestCleared cleared;
        LoopRun run;
        int stops = 0;
        run.on_stop = [&] { ++stops; };
        ::testing::internal::CaptureStderr();
        const int status = run.run([&](proto::GfxServiceClient&, sys::SystemServiceClient&) {
            // In each case the first request decides the status; the second one must change
            // nothing.
            if (c.request > 0) {
                common::run_stop::request_signal(c.request);
                // A later request changes nothing.
                common::run_stop::request_out_of_memory();
            } else {
                // Out of memory comes first, so the later SIGTERM must not turn the status into
                // 128 + SIGTERM.
                common::run_stop::request_out_of_memory();
                common::run_stop::request_signal(SIGTERM);
            }
            wait_for(*run.stop);
        });
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.request;
        // `on_stop` runs exactly once, however many requests were made.
        EXPECT_EQ(stops, 1) << c.request;
        // Only the out-of-memory stop writes the report and the exit line to standard error.
        EXPECT_EQ(err.find("\"message\":\"out of memory\"") != std::string::npos, c.report) << err;
        EXPECT_EQ(err.find("[quasoplayer] Program exited with code 1\n") != std::string::npos,
                  c.report)
            << err;
    }
}

// The window's close seen between two commands stops the program, and what
// the program had queued behind them is never drawn.
TEST(HostLoop, ACloseDuringABatchDropsTheRestOfIt) {
    LoopRun run;
    // The close is seen after the third command: the window and two points.
    run.with_engine([](ScriptedEngine& e) { e.close_after = 3; });
    int stops = 0;
    run.on_stop = [&] { ++stops; };
    std::atomic<bool> queued{false};
    run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        ASSERT_TRUE(gfx.send_blocking(GfxCommand(window(640, 480))));
        // 200 points are queued, far more than run before the close is seen.
        for (int i = 0; i < 200; ++i) (void)gfx.send(GfxCommand(proto::PsetCmd{}));
        queued = true;
        wait_for(*run.stop);
    });
    ASSERT_NE(run.scripted, nullptr);
    EXPECT_TRUE(queued);
    EXPECT_EQ(stops, 1);
    // At most the window and two points run; the rest of the batch is dropped.
    EXPECT_LE(run.scripted->executed.size(), 3u);
}

// Standard input that never delivers a line: a stop request still ends
// the wait of INPUT without a window.
TEST(HostLoop, ConsoleLineInputEndsOnAStopRequest) {
    StopRequestCleared cleared;
    StdinFromOpenPipe stdin_pipe;
    ASSERT_TRUE(stdin_pipe.ready());
    LoopRun run;
    std::optional<GfxEvent> answer;
    // Written by the stopper thread and read only after it is joined.
    std::chrono::steady_clock::time_point requested;
    std::thread stopper([&] {
        // The delay gives the program time to start waiting for the line before the stop is
        // requested.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        requested = std::chrono::steady_clock::now();
        common::run_stop::request_signal(SIGTERM);
    });
    ::testing::internal::CaptureStdout();
    const int status = run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        answer = *gfx.send_blocking(GfxCommand(proto::StartLineInputCmd{}));
    });
    const auto ended = std::chrono::steady_clock::now();
    (void)::testing::internal::GetCapturedStdout();
    stopper.join();
    EXPECT_EQ(answer, GfxEvent(proto::gfx_event::LineInputComplete{""}));
    EXPECT_EQ(status, 128 + SIGTERM);
    // The wait for a line must end within 10 seconds of the stop request rather than waiting for
    // input that never comes.
    EXPECT_LT(ended - requested, std::chrono::seconds(10)) << "the input waited past the stop";
}

// The debugger stops a program by its flag, not through the loop: a line
// awaited on standard input that never delivers one is given up then too.
TEST(HostLoop, ConsoleLineInputEndsWhenTheProgramIsStopped) {
    StdinFromOpenPipe stdin_pipe;
    ASSERT_TRUE(stdin_pipe.ready());
    LoopRun run;
    std::optional<GfxEvent> answer;
    ::testing::internal::CaptureStdout();
    const int status = run.run([&](proto::GfxServiceClient& gfx, sys::SystemServiceClient&) {
        std::thread asker([&] {
            proto::StartLineInputCmd input;
            input.prompt = "name? ";
            // Sent from a second thread, so the program thread is free to set the stop flag while
            // this request is waiting.
            answer = *gfx.send_blocking(GfxCommand(std::move(input)));
        });
        // Sets the flag directly, with no signal request, so the run ends with status 0.
        run.stop->store(true);
        asker.join();
    });
    (void)::testing::internal::GetCapturedStdout();
    // The abandoned input is answered with an empty completed line.
    EXPECT_EQ(answer, GfxEvent(proto::gfx_event::LineInputComplete{""}));
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vezezavor::runtime
