#pragma once
// The main thread's work while a program runs on the interpreter thread: it
// turns window input into events for the program, serves the graphics and
// system channels, draws and presents, and returns once the interpreter
// thread has ended.
//
// The loop never sees the GPU. It drives the graphics engine through the
// small `GraphicsEngine` interface and makes it through a factory on the
// program's first window request; the executable supplies the factory. A
// factory that cannot make an engine (no display) leaves the loop serving
// without one: Print goes to standard output and line input reads standard
// input, so text programs run headless. A line awaited there holds up
// nothing else: the loop reads what has come and goes on serving.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/iap_client/iap_client.hpp"
#include "vezezavor/system/system_service.hpp"
#include "vozorode_protocol/channel.hpp"

namespace vezezavor::runtime {

namespace proto = vozorode_protocol;

// The graphics engine as the loop uses it; called on the main thread only.
class GraphicsEngine {
  public:
    struct Outcome {
        std::vector<proto::GfxEvent> events;   // to forward, in order
        std::optional<proto::GfxEvent> reply;  // the answer to a blocking request
    };
    struct Login {
        std::string user_name;
        std::string password;
    };

    virtual ~GraphicsEngine() = default;
    // Window input since the last call, without waiting.
    virtual std::vector<proto::GfxEvent> poll_events() = 0;
    virtual Outcome process_command(proto::GfxCommand command) = 0;
    virtual void render() = 0;
    virtual void present_screen() = 0;
    virtual std::vector<proto::GfxEvent> drain_pending_events() = 0;
    // Modal; true when the user confirms the exit.
    virtual bool show_exit_confirmation() = 0;
    // Modal; none when cancelled.
    virtual std::optional<Login> show_login_dialog() = 0;
    // True when the user has asked to close the window, looked at without
    // taking the request from the window's queue (the next `poll_events`
    // still reports it). Asked between commands, so that a close ends a
    // long batch of work; cheap enough to ask after every command.
    virtual bool close_requested() { return false; }
};

// Makes the window, the renderer and the engine, or says why it cannot.
using GraphicsFactory = std::function<common::Result<std::unique_ptr<GraphicsEngine>>()>;

// The process-wide input state as the player feeds it: every event that
// reaches the program passes it first, and a run starts it afresh.
struct InputStateHooks {
    std::function<void(const proto::GfxEvent&)> process_input_event = [](const proto::GfxEvent&) {};
    std::function<void()> clear_all = [] {};
};

struct HostSettings {
    // Forced window size in pixels; window requests are scaled to it.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size;
    bool fullscreen = false;
    bool escape_exit = true;
};

// What the loop needs of the run; the hosts and the engine slot stay with
// the caller.
struct HostLoopParts {
    proto::GfxChannelHost& graphics;
    system_service::SystemChannelHost& system;
    std::unique_ptr<GraphicsEngine>& engine;
    GraphicsFactory factory;
    InputStateHooks input;
    std::shared_ptr<std::atomic<bool>> stop;
    // The audio step of each pass (the channel served by the audio engine).
    std::function<void()> audio_step;
    // Present only while a purchase-server client runs.
    iap_client::IapClient* purchases = nullptr;
    // How long a purchase, restore or login waits for the server's answer.
    std::chrono::milliseconds purchase_timeout{std::chrono::seconds(60)};
    // Called once when the loop stops the program: ends what the
    // interpreter thread may be waiting on besides the loop itself (a
    // foreground tune).
    std::function<void()> on_stop{};
    // Told of each error report of the program, besides its JSON form on
    // standard error: a host whose user does not see standard error (an
    // editor) passes the report on.
    std::function<void(const system_service::SystemCommand::Error&)> on_error_report{};
};

// The program's side: started by the loop's caller, it reports its end
// through `finished`.
struct InterpreterThread {
    std::function<void()> join;
    std::shared_ptr<std::atomic<bool>> finished;
};

// Runs until the interpreter thread has ended and been joined. Returns the
// exit code the program reported (0 when it reported none).
//
// Besides the window, a request of common/run_stop.hpp stops the program
// too: a termination signal ends the run with 128 + the signal's number,
// memory running out on a thread without a report of its own with the
// "out of memory" report and exit code 1. Such requests, and the window's
// close, are looked at between the commands of a pass as well, and the
// commands still queued after a stop are dropped, so a stop takes effect
// within a command's time whatever the program had queued.
int run_main_loop(HostLoopParts parts, InterpreterThread interpreter, const HostSettings& settings);

// SIGTERM and SIGINT become stop requests for the run (common/run_stop.hpp)
// instead of ending the process on the spot, so the run ends as when the
// window is closed: saves finished, an extracted bundle removed. A second
// signal of the same kind ends the process at once.
void install_stop_signal_handlers();
// Gives SIGTERM and SIGINT their default action back, once nothing is left
// that a stop request could end.
void restore_stop_signals();

}  // namespace vezezavor::runtime
