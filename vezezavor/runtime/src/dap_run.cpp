// The debug-adapter run: an editor launches the game over the Debug Adapter
// Protocol on standard input and output, and the game then runs as in a
// local run with the debugger attached.

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/run_stop.hpp"
#include "run_limits.hpp"
#include "vaduvozovi/audio_host.hpp"
#include "vaduvozovi_protocol/channel.hpp"
#include "vezezavor/debug/dap/session.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/runtime/command_line.hpp"
#include "vezezavor/runtime/player.hpp"
#include "vezezavor/system/system_service.hpp"
#include "vozorode_protocol/channel.hpp"

namespace vezezavor::runtime {
namespace {

constexpr std::string_view kDapFailed = "[quasoplayer] DAP initialization failed\n";
constexpr std::string_view kContextFailed = "Error: {}\n";
constexpr std::string_view kThreadFailed = "failed to spawn thread\n";
constexpr std::string_view kAudioPrefix = "[quasoplayer]";
constexpr std::string_view kReportCategory = "stderr";

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

int run_dap(const HostSettings& settings, PlayerWiring wiring) {
    namespace dap = debug::dap;
    // An editor that goes away must not take the player down mid-write.
    std::signal(SIGPIPE, SIG_IGN);
    auto capture = dap::StandardStreamCapture::claim();
    if (!capture) {
        write_stderr(kDapFailed);
        return kExitFailure;
    }
    const dap::StandardStreamCapture::Protocol fds = (*capture)->protocol();
    std::unique_ptr<dap::DapSession> session = dap::DapSession::initialize(
        std::make_unique<dap::FdSource>(fds.input), std::make_unique<dap::FdSink>(fds.output));
    if (!session) {
        write_stderr(kDapFailed);
        return kExitFailure;
    }
    (*capture)->start_forwarding(session->writer);

    auto [gfx_host, gfx_client] = vozorode_protocol::gfx_channel();
    auto [system_host, system_client] = system_service::system_channel();
    auto [audio_host, audio_client] = vaduvozovi_protocol::audio_channel();
    vaduvozovi::AudioHost audio = vaduvozovi::AudioHost::create(kAudioPrefix);

    interp::NativeServices services;
    services.graphics_client =
        std::make_shared<vozorode_protocol::GfxChannelClient>(std::move(gfx_client));
    services.system_client =
        std::make_shared<system_service::SystemChannelClient>(std::move(system_client));
    services.audio_client =
        std::make_shared<vaduvozovi_protocol::AudioChannelClient>(std::move(audio_client));
    services.io_bus = session->io_bus;
    auto context = with_native_services(std::move(services), std::move(wiring.run_options));
    if (!context) {
        write_stderr(fmt::format(fmt::runtime(kContextFailed), context.error()));
        (*capture)->finish();
        session->send_terminated(kExitFailure);
        return kExitFailure;
    }
    interp::ExecContext& ctx = **context;
    ctx.set_main_file(ast::make_file_name(session->main_file));
    ctx.set_debugger(session->debugger);
    session->handler->set_stop_flag(ctx.stop_flag());
    audio.load_music_bank(session->game_root);

    // The editor may end the run with a signal as well as by the protocol:
    // the run then ends as when the window is closed, and the editor still
    // hears of the end.
    common::run_stop::clear();
    install_stop_signal_handlers();
    std::thread reader = session->spawn_reader_thread();
    // The editor does not show the adapter's standard error: the friendly
    // text of each error report goes to it as error output, after what the
    // program printed before it.
    std::vector<std::string> reports;
    std::unique_ptr<GraphicsEngine> engine;
    int status = kExitOk;
    {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        wiring.input.clear_all();
        std::thread interpreter;
        try {
            interpreter = std::thread([&ctx, &program = session->program, finished] {
                exec::run_with_context(program, ctx);
                finished->store(true);
            });
        } catch (const std::system_error&) {
            write_stderr(kThreadFailed);
            std::abort();
        }
        HostLoopParts parts{gfx_host,
                            system_host,
                            engine,
                            std::move(wiring.graphics_factory),
                            std::move(wiring.input),
                            ctx.stop_flag(),
                            [&audio, &audio_host = audio_host] { audio.step(audio_host); }};
        parts.on_stop = stop_foreground_tune(audio);
        parts.on_error_report = [&reports](const system_service::SystemCommand::Error& error) {
            std::string text = error.friendly_message.value_or(error.message);
            if (text.empty() || text.back() != '\n') text += '\n';
            reports.push_back(std::move(text));
        };
        InterpreterThread thread{[&interpreter] { interpreter.join(); }, finished};
        status = run_main_loop(std::move(parts), std::move(thread), settings);
    }
    // The program's last output reaches the editor before the end does.
    (*capture)->finish();
    for (const std::string& report : reports)
        session->writer->send_event("output", dap::output_body(kReportCategory, report));
    session->send_terminated(status);
    // From here a signal needs nothing said: it ends the process as usual,
    // also while the reader below waits for the editor. One that came
    // before ended the run, and the editor that sent it may never close
    // the conversation; the reader is left to the process's end.
    restore_stop_signals();
    if (common::run_stop::requested() > 0) {
        reader.detach();
    } else {
        reader.join();
    }
    audio.shutdown();
    engine.reset();
    return kExitOk;
}

}  // namespace vezezavor::runtime
