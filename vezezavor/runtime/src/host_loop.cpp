#include "vezezavor/runtime/host_loop.hpp"

#include <fmt/format.h>

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <thread>

#include "common/console_input.hpp"
#include "common/run_stop.hpp"
#include "common/secret.hpp"
#include "host_texts.hpp"
#include "purchase_requests.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/runtime/command_line.hpp"
#include "vozorode_protocol/no_room.hpp"

namespace vezezavor::runtime {
namespace {

namespace sys = system_service;
namespace iap_command = iap_client::iap_command;
using iap_client::IapCommand;
using proto::FramePacing;
using proto::GfxCommand;
using proto::GfxEvent;

constexpr auto kIdleSleep = std::chrono::milliseconds(1);
// The longest a pass waits for a program that is building a frame.
constexpr auto kFrameWait = std::chrono::microseconds(16667);

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void write_stdout(std::string_view text, bool flush) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (flush) std::fflush(stdout);
}

GfxEvent line_input_complete(std::string text) {
    return GfxEvent(proto::gfx_event::LineInputComplete{std::move(text)});
}

GfxEvent plain_error(std::string_view message) {
    proto::gfx_event::Error error;
    error.message = std::string(message);
    return GfxEvent(std::move(error));
}

// A line as the program gets it: without its trailing white space.
std::string without_trailing_space(std::string line) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

class HostLoop {
  public:
    HostLoop(HostLoopParts parts, const HostSettings& settings)
        : parts_(std::move(parts)), settings_(settings) {
        if (parts_.purchases) requests_.emplace(*parts_.purchases, parts_.purchase_timeout);
        if (settings.window_size) {
            forced_width_ = static_cast<float>(settings.window_size->first);
            forced_height_ = static_cast<float>(settings.window_size->second);
        }
    }

    int run(InterpreterThread& interpreter) {
        while (true) {
            continue_ = true;
            // Seen before the pass, so the pass serves (and shows) all the
            // program sent before its end; nothing else is waited for.
            const bool finished = interpreter.finished->load();
            guarded([&] { one_pass(); });
            if (finished || !continue_) break;
        }
        // What the program sent just before its end still reaches the
        // host, and a line input the engine was serving is answered, so the
        // interpreter thread never waits on a reply nobody will send. For
        // the same reason store requests stop waiting for the server, and
        // frames stop waiting to be shown.
        parts_.graphics.frame_pacing().release();
        guarded([&] { answer_line_inputs(); });
        if (requests_) requests_->close(texts::kRunStopping);
        while (!interpreter.finished->load()) {
            guarded([&] {
                drain_channels();
                answer_line_inputs();
            });
            std::this_thread::sleep_for(kIdleSleep);
        }
        interpreter.join();
        guarded([&] {
            drain_channels();
            answer_line_inputs();
        });
        // A request that came while the program was already ending.
        (void)outside_stop();
        return exit_code_;
    }

  private:
    // The main thread never ends on an allocation failure: the address
    // space kept for the report is given back, and the run stops with it.
    template <typename Step>
    void guarded(Step&& step) {
        try {
            step();
        } catch (const std::bad_alloc&) {
            common::run_stop::request_out_of_memory();
            (void)outside_stop();
        }
    }

    // A stop request of common/run_stop.hpp, or the window's close waiting
    // while commands are executed, stops the program; true once the loop
    // has stopped it, for whatever reason.
    bool outside_stop() {
        if (const int request = common::run_stop::requested();
            request != common::run_stop::kNone && !request_handled_) {
            request_handled_ = true;
            if (!exit_reported_) {
                exit_reported_ = true;
                if (request == common::run_stop::kOutOfMemory) {
                    report_error(interp::out_of_memory_report());
                    exit_code_ = interp::kErrorExitCode;
                    write_stderr(fmt::format(fmt::runtime(texts::kProgramExited), exit_code_));
                } else {
                    exit_code_ = kSignalExitBase + request;
                }
            }
            stop_program();
        } else if (!stopped_ && parts_.engine && parts_.engine->close_requested()) {
            stop_program();
        }
        return stopped_;
    }

    void one_pass() {
        if (outside_stop()) {
            continue_ = false;
            return;
        }
        if (parts_.engine) poll_window();
        if (!continue_) return;
        presented_in_pass_ = false;
        FramePacing& pacing = parts_.graphics.frame_pacing();
        std::uint64_t seen = pacing.sends();
        drain_channels();
        // While the program builds a frame there is nothing to show: the
        // pass waits for the frame's end (or a blocking request) instead of
        // spinning, up to a display interval, so window input and what the
        // program queued meanwhile are still looked at that often.
        const auto pass_end = std::chrono::steady_clock::now() + kFrameWait;
        while (parts_.engine && frame_depth_ > 0 && continue_ && !outside_stop() &&
               std::chrono::steady_clock::now() < pass_end) {
            pacing.wait_for_sends(seen, pass_end);
            seen = pacing.sends();
            drain_channels();
        }
        if (!console_inputs_.empty()) {
            // The program was stopped by another of its hands (the debugger):
            // its threads will not read what comes.
            if (parts_.stop->load()) {
                answer_console_inputs();
            } else {
                serve_console_inputs();
            }
        }
        if (parts_.engine) {
            if (!presented_in_pass_ || executed_since_present_) present();
            for (GfxEvent& event : parts_.engine->drain_pending_events()) forward(std::move(event));
        } else if (!console_inputs_.empty()) {
            // The pass's idle wait ends early when a line comes.
            common::console::wait_for_input(static_cast<int>(kIdleSleep.count()));
        } else {
            std::this_thread::sleep_for(kIdleSleep);
        }
        // Whatever was executed is as shown as it will be: nothing waits on
        // it any longer (also without an engine, which shows nothing).
        pacing.presented();
    }

    void drain_channels() {
        drain_graphics_commands();
        drain_graphics_requests();
        if (parts_.audio_step) parts_.audio_step();
        drain_system_commands();
        drain_system_requests();
        if (requests_) requests_->serve(PurchaseRequests::Clock::now());
    }

    // Every event that reaches the program passes the input state first.
    // MobileDetected, CacheManifest and MutationUpdate never pass here: no
    // engine of this player produces them.
    void forward(GfxEvent event) {
        parts_.input.process_input_event(event);
        parts_.graphics.push_event(std::move(event));
    }

    void stop_program() {
        parts_.stop->store(true);
        parts_.graphics.frame_pacing().release();
        continue_ = false;
        if (!stopped_) {
            stopped_ = true;
            if (parts_.on_stop) parts_.on_stop();
        }
    }

    void poll_window() {
        for (GfxEvent& event : parts_.engine->poll_events()) {
            if (event.get_if<GfxEvent::WindowClosed>()) {
                stop_program();
                return;
            }
            if (const auto* key = event.get_if<GfxEvent::KeyDown>();
                key && key->key == "Escape" && settings_.escape_exit) {
                if (parts_.engine->show_exit_confirmation()) {
                    stop_program();
                    return;
                }
                continue;
            }
            if (auto* done = event.get_if<GfxEvent::LineInputComplete>()) {
                answer_pending_line_input(done->text);
                continue;
            }
            if (event.get_if<GfxEvent::LineInputCancelled>()) {
                answer_pending_line_input("");
                continue;
            }
            forward(std::move(event));
        }
    }

    void answer_pending_line_input(std::string text) {
        if (!pending_line_input_) return;
        (void)(*pending_line_input_)(line_input_complete(std::move(text)));
        pending_line_input_.reset();
    }

    // Once the run ends every line input still waiting gets the empty line,
    // so no thread of the program waits on a reply nobody will send.
    void answer_line_inputs() {
        answer_pending_line_input("");
        answer_console_inputs();
    }

    void answer_console_inputs() {
        for (ConsoleLineInput& input : console_inputs_) (void)input.reply(line_input_complete(""));
        console_inputs_.clear();
        console_line_.clear();
    }

    void drain_graphics_commands() {
        FramePacing& pacing = parts_.graphics.frame_pacing();
        bool printed = false;
        for (GfxCommand& command : parts_.graphics.drain_commands()) {
            const bool frame_end = follow_frames(command);
            // Once the program is stopped its drawing is no longer shown:
            // the rest of the queue is dropped rather than drawn.
            if (!parts_.engine || outside_stop()) {
                if (frame_end) (void)pacing.frame_end_executed();
                if (parts_.engine) continue;
                if (const auto* print = command.get_if<proto::PrintCmd>()) {
                    if (print->no_newline) {
                        write_stdout(print->text, true);
                    } else {
                        write_stdout(print->text + '\n', false);
                        printed = true;
                    }
                }
                continue;
            }
            GraphicsEngine::Outcome outcome = parts_.engine->process_command(std::move(command));
            executed_since_present_ = true;
            for (GfxEvent& event : outcome.events) forward(std::move(event));
            // A finished frame is shown before anything after it runs, so
            // every frame the program finished reaches the screen.
            if (frame_end && pacing.frame_end_executed()) {
                present();
                pacing.presented();
            }
        }
        // Standard output may be a pipe (an editor, a log reader): what the
        // program printed goes out as it comes, once per batch rather than
        // per line.
        if (printed) std::fflush(stdout);
    }

    // The frames the program has open, as the engine sees them; true for an
    // EndFrame.
    bool follow_frames(const GfxCommand& command) {
        if (command.get_if<proto::BeginFrameCmd>()) {
            ++frame_depth_;
            return false;
        }
        if (!command.get_if<proto::EndFrameCmd>()) return false;
        if (frame_depth_ > 0) --frame_depth_;
        return true;
    }

    void present() {
        parts_.engine->render();
        parts_.engine->present_screen();
        presented_in_pass_ = true;
        executed_since_present_ = false;
    }

    // A thread that sends a request waits for its answer, so the commands
    // it queued before the request are all queued once the request is seen:
    // they are taken again here, and run before it, however the taking of
    // the two queues fell between the thread's sends.
    void drain_graphics_requests() {
        std::vector<proto::BlockingRequest> requests = parts_.graphics.drain_blocking_requests();
        if (!requests.empty()) drain_graphics_commands();
        for (proto::BlockingRequest& request : requests) {
            auto [command, reply] = std::move(request).into_parts();
            serve_graphics_request(std::move(command), std::move(reply));
        }
    }

    void serve_graphics_request(GfxCommand command, proto::GfxReply reply) {
        if (auto* input = command.get_if<proto::StartLineInputCmd>()) {
            if (!parts_.engine) {
                console_inputs_.push_back({std::move(input->prompt), std::move(reply)});
                serve_console_inputs();
                return;
            }
            GraphicsEngine::Outcome outcome = parts_.engine->process_command(std::move(command));
            for (GfxEvent& event : outcome.events) forward(std::move(event));
            // A newer line input replaces the one still waiting; dropping
            // the old reply ends its requester's wait with an error.
            pending_line_input_.emplace(std::move(reply));
            return;
        }
        if (auto* window = command.get_if<proto::CreateWindowCmd>()) {
            if (!parts_.engine && !create_engine(reply)) return;
            window->fullscreen = settings_.fullscreen;
            if (forced_width_ && window->width != 0 && window->height != 0) {
                window->scale_x = *forced_width_ / static_cast<float>(window->width);
                window->scale_y = *forced_height_ / static_cast<float>(window->height);
            }
        } else if (!parts_.engine) {
            proto::gfx_event::Error error;
            error.message = std::string(texts::kNotInitialized);
            error.friendly_message = std::string(texts::kNotInitializedFriendly);
            (void)reply(GfxEvent(std::move(error)));
            return;
        }
        GraphicsEngine::Outcome outcome = parts_.engine->process_command(std::move(command));
        if (!outcome.reply) {
            (void)reply(plain_error(texts::kNoResponse));
        } else {
            // The engine tells of an image refused for want of room itself,
            // once a run.
            if (const auto* error = outcome.reply->get_if<GfxEvent::Error>();
                error && !proto::is_no_room_answer(*outcome.reply))
                report(*error);
            (void)reply(std::move(*outcome.reply));
        }
        for (GfxEvent& event : outcome.events) forward(std::move(event));
    }

    static void report(const proto::gfx_event::Error& error) {
        if (error.friendly_message) {
            write_stderr(fmt::format(fmt::runtime(texts::kGfxError), *error.friendly_message));
            write_stderr(fmt::format(fmt::runtime(texts::kGfxTechnical), error.message));
        } else {
            write_stderr(fmt::format(fmt::runtime(texts::kGfxError), error.message));
        }
    }

    // Line inputs without a window read standard input, one line each in the
    // order they were asked. The loop takes only what can be read at once,
    // so it goes on serving the program meanwhile: other threads' output
    // and reports, the program's end and stop requests are not held up by
    // a line that has not come. A reader thread would have to be left
    // blocked in read() when the run ends, as nothing cancels that call.
    void serve_console_inputs() {
        while (!console_inputs_.empty()) {
            ConsoleLineInput& input = console_inputs_.front();
            if (!input.prompted) {
                if (input.prompt) write_stdout(*input.prompt, false);
                std::fflush(stdout);
                input.prompted = true;
            }
            const int c = common::console::read_char_now();
            if (c == common::console::kNothingYet) return;
            if (c != EOF && c != '\n') {
                console_line_.push_back(static_cast<char>(c));
                continue;
            }
            std::string line = std::exchange(console_line_, std::string());
            if (c == EOF && std::ferror(stdin)) {
                const int error = errno;
                std::clearerr(stdin);
                write_stderr(
                    fmt::format(fmt::runtime(texts::kLineInputFailed), std::strerror(error)));
                line.clear();
            }
            (void)input.reply(line_input_complete(without_trailing_space(std::move(line))));
            console_inputs_.pop_front();
        }
    }

    // The first window request makes the engine. When that fails the loop
    // goes on without one, exactly as before the request, so a program that
    // only prints still runs where there is no display; the failure is
    // remembered and every later window request gets the same answer.
    bool create_engine(proto::GfxReply& reply) {
        if (!engine_failure_) {
            write_stderr(texts::kCreatingRenderer);
            common::Result<std::unique_ptr<GraphicsEngine>> made =
                parts_.factory ? parts_.factory()
                               : common::Result<std::unique_ptr<GraphicsEngine>>(
                                     common::unexpected(std::string("no graphics in this run")));
            if (made && *made) {
                parts_.engine = std::move(*made);
                return true;
            }
            engine_failure_ = made ? std::string("no graphics in this run") : made.error();
            write_stderr(fmt::format(fmt::runtime(texts::kEngineFailed), *engine_failure_));
        }
        proto::gfx_event::Error error;
        error.message = *engine_failure_;
        error.friendly_message = fmt::format(fmt::runtime(texts::kSetupFriendly), *engine_failure_);
        error.operation = std::string(texts::kCreateWindowOperation);
        error.hint = std::string(texts::kDriversHint);
        (void)reply(GfxEvent(std::move(error)));
        return false;
    }

    void drain_system_commands() {
        for (sys::SystemCommand& command : parts_.system.drain_commands()) {
            switch (command.kind()) {
                case sys::SystemCommandKind::Exit: {
                    const std::int32_t code = std::get<sys::SystemCommand::Exit>(command).code;
                    if (code != 0)
                        write_stderr(fmt::format(fmt::runtime(texts::kProgramExited), code));
                    if (!exit_reported_) exit_code_ = code;
                    exit_reported_ = true;
                    stop_program();
                    break;
                }
                case sys::SystemCommandKind::Error:
                    report_error(command);
                    break;
                case sys::SystemCommandKind::Purchase:
                    send_purchase_command(iap_command::Purchase{
                        std::move(std::get<sys::SystemCommand::Purchase>(command).product_id)});
                    break;
                case sys::SystemCommandKind::Restore:
                    send_purchase_command(iap_command::Restore{});
                    break;
                case sys::SystemCommandKind::Login:
                    if (auto login = login_command(std::get<sys::SystemCommand::Login>(command)))
                        send_purchase_command(std::move(*login));
                    break;
                case sys::SystemCommandKind::Logout:
                    send_purchase_command(iap_command::Logout{});
                    break;
            }
        }
    }

    void report_error(const sys::SystemCommand& command) {
        if (auto json = interp::format_system_error_json(command)) write_stderr(*json + '\n');
        if (parts_.on_error_report) {
            if (const auto* error = std::get_if<sys::SystemCommand::Error>(&command))
                parts_.on_error_report(*error);
        }
    }

    // A failed send to the purchase client is ignored.
    void send_purchase_command(IapCommand command) {
        if (parts_.purchases) (void)parts_.purchases->send(std::move(command));
    }

    // The program's credential goes to the purchase client as it is; without
    // one the user is asked in the engine's login dialog. The typed password
    // goes nowhere but into the client's command: it is moved, never copied,
    // logged or kept. Without a command the error says why.
    common::Result<iap_command::Login> login_command(sys::SystemCommand::Login& login) {
        if (!parts_.purchases) return common::unexpected(std::string(texts::kLoginUnavailable));
        if (login.credential) {
            iap_command::Login command{std::move(login.credential), {}, {}};
            // A short text moved out leaves its bytes in the old buffer.
            common::wipe(*login.credential);
            return command;
        }
        // Nobody is asked for a password that could go nowhere.
        if (!requests_->connected())
            return common::unexpected(std::string(texts::kServerNotConnected));
        if (!parts_.engine) return common::unexpected(std::string(texts::kLoginNoEngine));
        std::optional<GraphicsEngine::Login> entered = parts_.engine->show_login_dialog();
        if (!entered) return common::unexpected(std::string(texts::kLoginCancelled));
        iap_command::Login command{std::nullopt, std::move(entered->user_name),
                                   std::move(entered->password)};
        common::wipe(entered->password);
        return command;
    }

    // Without a purchase client every store request fails plainly. With one,
    // a purchase, restore or login is answered only once the server has
    // answered it (see PurchaseRequests); a logout is local and always
    // succeeds.
    void drain_system_requests() {
        // As with graphics requests: the commands sent before them run first.
        std::vector<sys::SystemBlockingRequest> requests = parts_.system.drain_blocking_requests();
        if (!requests.empty()) drain_system_commands();
        for (sys::SystemBlockingRequest& request : requests) {
            auto [command, reply] = std::move(request).into_parts();
            const auto now = PurchaseRequests::Clock::now();
            switch (command.kind()) {
                case sys::SystemCommandKind::Purchase: {
                    std::string id =
                        std::move(std::get<sys::SystemCommand::Purchase>(command).product_id);
                    if (requests_) {
                        requests_->purchase(std::move(id), std::move(reply), now);
                    } else {
                        (void)reply(sys::SystemEvent::PurchaseResult{
                            std::move(id), false, std::string(texts::kPurchasesUnavailable)});
                    }
                    break;
                }
                case sys::SystemCommandKind::Restore:
                    if (requests_) {
                        requests_->restore(std::move(reply), now);
                    } else {
                        (void)reply(sys::SystemEvent::RestoreResult{
                            {}, false, std::string(texts::kRestoreUnavailable)});
                    }
                    break;
                case sys::SystemCommandKind::Login: {
                    auto login = login_command(std::get<sys::SystemCommand::Login>(command));
                    if (!login) {
                        (void)reply(sys::SystemEvent::LoginResult{false, std::nullopt,
                                                                  std::move(login.error())});
                    } else {
                        requests_->login(std::move(*login), std::move(reply), now);
                    }
                    break;
                }
                case sys::SystemCommandKind::Logout:
                    send_purchase_command(iap_command::Logout{});
                    (void)reply(sys::SystemEvent(sys::SystemEvent::LogoutResult{true}));
                    break;
                // Never answered: dropping the reply ends the requester's wait.
                case sys::SystemCommandKind::Exit:
                case sys::SystemCommandKind::Error:
                    break;
            }
        }
    }

    HostLoopParts parts_;
    const HostSettings& settings_;
    std::optional<float> forced_width_;
    std::optional<float> forced_height_;
    bool continue_ = true;
    // The program's frames as the engine sees them: how deep they are open,
    // whether this pass has presented, and whether commands ran since.
    std::uint32_t frame_depth_ = 0;
    bool presented_in_pass_ = false;
    bool executed_since_present_ = false;
    // Set once the loop has stopped the program (its stop flag is set).
    bool stopped_ = false;
    bool request_handled_ = false;
    // The exit code is the first one decided: the program's, or a stop
    // request's.
    bool exit_reported_ = false;
    std::optional<proto::GfxReply> pending_line_input_;
    struct ConsoleLineInput {
        std::optional<std::string> prompt;
        proto::GfxReply reply;
        bool prompted = false;
    };
    std::deque<ConsoleLineInput> console_inputs_;
    // What has come of the first one's line so far.
    std::string console_line_;
    std::optional<PurchaseRequests> requests_;
    std::optional<std::string> engine_failure_;
    int exit_code_ = 0;
};

}  // namespace

int run_main_loop(HostLoopParts parts, InterpreterThread interpreter,
                  const HostSettings& settings) {
    HostLoop loop(std::move(parts), settings);
    return loop.run(interpreter);
}

namespace {

void on_stop_signal(int signal) {
    common::run_stop::request_signal(signal);
}

void set_stop_signal_action(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    for (const int signal : {SIGTERM, SIGINT}) (void)::sigaction(signal, &action, nullptr);
}

}  // namespace

void install_stop_signal_handlers() {
    // The handler stays for one signal: a second one, when the run does not
    // end, takes the process down as usual.
    set_stop_signal_action(on_stop_signal, SA_RESTART | SA_RESETHAND);
}

void restore_stop_signals() {
    set_stop_signal_action(SIG_DFL, 0);
}

}  // namespace vezezavor::runtime
