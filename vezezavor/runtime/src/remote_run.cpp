// The remote-terminal run: no program of its own. A game server's graphics
// and audio commands are executed on this window and audio engine, its
// requests answered, and the window's input sent back. A local bundle
// serves as a resource cache the server can rely on.
//
// Everything from the server is untrusted: its text is shown with control
// characters escaped, it names files only inside the bundle, and nothing it
// sends can hold the main thread, so closing the window or Escape always
// ends the run promptly.

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/string_escape.hpp"
#include "host_texts.hpp"
#include "vaduvozovi/audio_host.hpp"
#include "vezezavor/remote_client/remote_client.hpp"
#include "vezezavor/remote_client/server_url.hpp"
#include "vezezavor/rorozaduv/reader.hpp"
#include "vezezavor/runtime/cart_bus.hpp"
#include "vezezavor/runtime/command_line.hpp"
#include "vezezavor/runtime/player.hpp"

namespace vezezavor::runtime {
namespace {

namespace fs = std::filesystem;
namespace rc = remote_client;
namespace proto = vozorode_protocol;
namespace ap = vaduvozovi_protocol;
namespace ac = ap::audio_command;
namespace ae = ap::audio_event;
using proto::GfxCommand;
using proto::GfxEvent;

constexpr std::string_view kLoadedCart = "[remote] Loaded VodadCart: {} ({})\n";
constexpr std::string_view kUnknownVersion = "unknown";
constexpr std::string_view kCartFailed = "[remote] Warning: Failed to open VodadCart {}: {}\n";
constexpr std::string_view kNoCache = "[remote] Continuing without local resource cache\n";
constexpr std::string_view kUsingFolder =
    "[remote] Using game folder {} (no VodadCart resource cache)\n";
constexpr std::string_view kNotAGame = "Error: {} is not a directory or quasocart file\n";
constexpr std::string_view kConnecting = "[remote] Connecting to server: {}\n";
constexpr std::string_view kConnectFailed = "Error: Failed to connect to server: {}\n";
constexpr std::string_view kConnected = "[remote] Connected to server\n";
constexpr std::string_view kSendingManifest =
    "[remote] Sending cache manifest with {} resource hashes\n";
constexpr std::string_view kCreatingRenderer = "[remote] Creating WgpuRenderer...\n";
constexpr std::string_view kEngineFailed = "[remote] Failed to create GfxEngine: {}\n";
constexpr std::string_view kServerError = "[remote] Server error: {}\n";
constexpr std::string_view kRoomFull = "[remote] Server room is full\n";
constexpr std::string_view kJoined = "[remote] Joined room: {}\n";
constexpr std::string_view kServerMessage = "[remote] Server message: {}\n";
constexpr std::string_view kDisconnected = "[remote] Server disconnected\n";
constexpr std::string_view kAudioPrefix = "[remote]";
constexpr std::string_view kAudioUnavailable = "Audio not available";
constexpr std::string_view kNotInBundle = "the file is not in the game's bundle";
constexpr std::string_view kNoEngineName = "no graphics in this run";

// Server messages handled in one pass at most, and the time they may take,
// so that input and drawing go on while the server floods the terminal.
constexpr int kMessagesPerPass = 500;
// The pass stops at 50 ms even if fewer than `kMessagesPerPass` messages were handled.
constexpr auto kPassBudget = std::chrono::milliseconds(50);
// Until a window exists, each pass sleeps this long, so the loop does not spin while it waits for
// the server.
constexpr auto kIdleSleep = std::chrono::milliseconds(1);

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// A server's text on one line of ours: C0 and C1 control characters (the
// terminal's escape sequences among them) are shown as escapes, in the
// debug form's spelling; quotes and backslashes stay as they came.
std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c1) {
            // `++i` consumes the second byte of the pair, so it is not copied again.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string compact(const nlohmann::json& value) {
    // An indent of -1 keeps the dump on one line, and the replace handler substitutes invalid
    // UTF-8 instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

GfxEvent plain_error(std::string message) {
    proto::gfx_event::Error error;
    error.message = std::move(message);
    return GfxEvent(std::move(error));
}

// Owns the window and drives a remote run until the user, the server or a failure ends it. It
// keeps references to the request, wiring and bundle, which must outlive it; `run_remote` uses it
// only as a temporary.
class RemoteRun {
  public:
    RemoteRun(const RemoteRunRequest& request, PlayerWiring& wiring,
              std::shared_ptr<rc::RemoteClient> client, std::optional<VodadCartBus>& bus,
              vaduvozovi::AudioHost& audio)
        : request_(request),
          wiring_(wiring),
          client_(std::move(client)),
          bus_(bus),
          audio_(audio.open()) {}

    void run() {
        while (true) {
            // The window is polled only after the server's first window creation made an engine.
            if (engine_ && !poll_window()) break;
            // The flag is reset on each pass, so only a stop raised by this pass's messages, or by
            // a failed engine creation, ends the loop below.
            running_ = true;
            take_messages();
            if (!engine_) {
                std::this_thread::sleep_for(kIdleSleep);
            } else {
                engine_->render();
                engine_->present_screen();
                for (GfxEvent& event : engine_->drain_pending_events()) forward(event);
            }
            // Audio events are drained and discarded here; only tune completions reach the server,
            // through their own callback.
            if (audio_) (void)audio_->drain_events();
            if (!running_) break;
        }
        engine_.reset();
    }

  private:
    void forward(const GfxEvent& event) {
        // Each event updates the local input state and is also sent to the server.
        wiring_.input.process_input_event(event);
        client_->send_gfx_event(event);
    }

    // False when the user ends the run.
    bool poll_window() {
        for (GfxEvent& event : engine_->poll_events()) {
            if (event.get_if<GfxEvent::WindowClosed>()) return false;
            if (const auto* key = event.get_if<GfxEvent::KeyDown>();
                key && key->key == "Escape" && request_.host.escape_exit) {
                // If the user declines to exit, the Escape press is swallowed, not forwarded.
                // Without `escape_exit`, Escape reaches the server like any other key.
                if (engine_->show_exit_confirmation()) return false;
                continue;
            }
            forward(event);
        }
        return true;
    }

    void take_messages() {
        skip_rest_ = false;
        const auto deadline = std::chrono::steady_clock::now() + kPassBudget;
        // The loop stops at the message limit, when the queue is empty, when the time budget runs
        // out, or when a failed engine creation sets `skip_rest_`. The clock is checked after each
        // message, so one slow message can overrun the budget.
        for (int handled = 0; handled < kMessagesPerPass && !skip_rest_;) {
            std::optional<rc::RemoteCommand> message = client_->try_recv();
            if (!message) break;
            ++handled;
            std::visit([this](auto& m) { handle(m); }, *message);
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
    }

    void handle(rc::remote_command::Gfx& message) {
        GfxCommand& command = message.command;
        if (auto* window = command.get_if<proto::CreateWindowCmd>()) {
            // If creation fails, `create_engine` has already answered the server.
            if (!engine_ && !create_engine(message)) return;
            if (request_.host.window_size && window->width != 0 && window->height != 0) {
                // For example, a 320x180 window with a requested 1280x720 size gets scales of 4.0
                // on both axes. A zero width or height keeps the server's scale and avoids
                // division by zero.
                window->scale_x = static_cast<float>(request_.host.window_size->first) /
                                  static_cast<float>(window->width);
                window->scale_y = static_cast<float>(request_.host.window_size->second) /
                                  static_cast<float>(window->height);
            }
            // The local fullscreen choice always replaces the server's.
            window->fullscreen = request_.host.fullscreen;
        }
        fill_from_bundle(command);
        if (!engine_) {
            // Without an engine, a command that expects a response is answered with an error and
            // is not executed.
            if (message.expects_response)
                client_->send_gfx_response(plain_error(std::string(texts::kNotInitialized)),
                                           message.request_id);
            return;
        }
        GraphicsEngine::Outcome outcome = engine_->process_command(std::move(command));
        if (message.expects_response) {
            // A server waiting for an answer always gets one.
            client_->send_gfx_response(
                outcome.reply ? *outcome.reply : plain_error(std::string(texts::kNoResponse)),
                message.request_id);
        }
        // Events that the command itself produced go through the same path as window input.
        for (const GfxEvent& event : outcome.events) forward(event);
    }

    bool create_engine(const rc::remote_command::Gfx& message) {
        write_stderr(kCreatingRenderer);
        common::Result<std::unique_ptr<GraphicsEngine>> made =
            wiring_.graphics_factory ? wiring_.graphics_factory()
                                     : common::Result<std::unique_ptr<GraphicsEngine>>(
                                           common::unexpected(std::string(kNoEngineName)));
        // A factory that succeeds but returns a null engine is treated as a failure with
        // `kNoEngineName`.
        if (made && *made) {
            engine_ = std::move(*made);
            return true;
        }
        const std::string why = made ? std::string(kNoEngineName) : made.error();
        write_stderr(fmt::format(fmt::runtime(kEngineFailed), why));
        if (message.expects_response) {
            proto::gfx_event::Error error;
            error.message = why;
            error.operation = std::string(texts::kCreateWindowOperation);
            client_->send_gfx_response(GfxEvent(std::move(error)), message.request_id);
        }
        // Failing to create the engine ends the run and skips the rest of this pass's messages.
        running_ = false;
        skip_rest_ = true;
        return false;
    }

    // A load the server sent without its bytes, because the bundle holds
    // them, is completed from the bundle.
    void fill_from_bundle(GfxCommand& command) {
        // Only texture, sprite sheet and font loads are filled; a resource the bundle lacks leaves
        // the load without data.
        if (!bus_) return;
        // `get_if` gives null for other command kinds, which the lambda ignores.
        auto fill = [this](auto* load) {
            if (load && !load->data) {
                if (auto data = bus_->load_resource_base64(load->name))
                    load->data = std::move(data);
            }
        };
        fill(command.get_if<proto::LoadTextureCmd>());
        fill(command.get_if<proto::LoadSpriteSheetCmd>());
        fill(command.get_if<proto::LoadFontCmd>());
    }

    void handle(rc::remote_command::Audio& message) {
        ap::AudioCommand& command = message.command;
        auto answer = [&](ap::AudioEvent event) {
            // Commands that expect no response get no answer, not even an error.
            if (message.expects_response)
                client_->send_audio_response(std::move(event), message.request_id);
        };
        if (auto* load = command.get_if<ac::LoadAudioData>(); load && !load->data && bus_) {
            if (auto data = bus_->load_resource_base64(load->name)) load->data = std::move(data);
        }
        // A server names files only inside the bundle: a clip load by path
        // becomes a load of the bundle's bytes, never a read of this
        // machine's files.
        if (command.get_if<ac::LoadWav>() || command.get_if<ac::LoadMp3>()) {
            const bool wav = command.get_if<ac::LoadWav>() != nullptr;
            std::string path =
                wav ? command.get_if<ac::LoadWav>()->path : command.get_if<ac::LoadMp3>()->path;
            std::string name =
                wav ? command.get_if<ac::LoadWav>()->name : command.get_if<ac::LoadMp3>()->name;
            std::optional<std::string> data =
                bus_ ? bus_->load_resource_base64(path) : std::nullopt;
            if (!data) {
                answer(ae::SoundLoadError{std::move(name), std::string(kNotInBundle)});
                return;
            }
            // The command is rewritten as an in-memory load carrying the bundle's bytes and the
            // format code.
            command = ac::LoadAudioData{
                std::move(name), std::move(data),
                static_cast<std::uint8_t>(wav ? ap::AudioFormat::Wav : ap::AudioFormat::Mp3),
                std::nullopt};
        }
        if (!audio_) {
            answer(ae::Error{std::string(kAudioUnavailable)});
            return;
        }
        if (auto* mml = command.get_if<ac::PlayMml>()) {
            // The tune plays off the main thread; the server hears when it
            // ends, if the connection still exists then.
            std::weak_ptr<rc::RemoteClient> weak = client_;
            const bool expects = message.expects_response;
            const std::uint32_t id = message.request_id;
            audio_->play_mml_detached(std::move(mml->mml), [weak, expects, id](ap::AudioEvent e) {
                if (auto client = weak.lock(); client && expects)
                    client->send_audio_response(e, id);
            });
            return;
        }
        vaduvozovi::AudioManager::Outcome outcome = audio_->process_command(std::move(command));
        if (outcome.reply) answer(std::move(*outcome.reply));
    }

    void handle(rc::remote_command::Text& message) {
        // Parsing without exceptions: invalid JSON gives a discarded value and the message is
        // ignored.
        const nlohmann::json value = nlohmann::json::parse(message.text, nullptr, false);
        if (value.is_discarded()) return;
        const std::string* type = nullptr;
        if (value.is_object()) {
            if (auto it = value.find("type"); it != value.end() && it->is_string())
                type = it->get_ptr<const std::string*>();
        }
        // "net_error" and "net_room_full" end the run. "net_joined" is only logged. Any other
        // text, including JSON that is not an object, is printed with its controls escaped.
        if (type && *type == "net_error") {
            write_stderr(fmt::format(fmt::runtime(kServerError), compact(value)));
            running_ = false;
        } else if (type && *type == "net_room_full") {
            write_stderr(kRoomFull);
            running_ = false;
        } else if (type && *type == "net_joined") {
            write_stderr(fmt::format(fmt::runtime(kJoined), compact(value)));
        } else {
            write_stderr(fmt::format(fmt::runtime(kServerMessage), escape_controls(message.text)));
        }
    }

    void handle(rc::remote_command::Disconnected&) {
        write_stderr(kDisconnected);
        running_ = false;
    }

    const RemoteRunRequest& request_;
    PlayerWiring& wiring_;
    std::shared_ptr<rc::RemoteClient> client_;
    std::optional<VodadCartBus>& bus_;
    vaduvozovi::AudioManager* audio_;
    std::unique_ptr<GraphicsEngine> engine_;
    // Cleared by a server error, a full room, a disconnect or a failed engine creation; `run`
    // checks it once per pass.
    bool running_ = true;
    // Set only by a failed engine creation, to stop handling further messages in the current pass.
    bool skip_rest_ = false;
};

}  // namespace

int run_remote(const RemoteRunRequest& request, PlayerWiring wiring) {
    // The game path is printed through `debug_quoted` in every message.
    const std::string quoted = common::debug_quoted(request.game_path);
    std::optional<VodadCartBus> bus;
    std::error_code error;
    // Only a bundle gives a resource cache. A bundle that cannot be opened is warned about and the
    // run continues without a cache, while a plain folder is only named in the log.
    if (rorozaduv::is_rorozaduv(request.game_path) && !fs::is_directory(request.game_path, error)) {
        auto reader = rorozaduv::VodadCartReader::from_file(request.game_path);
        if (reader) {
            const auto& manifest = reader->manifest();
            write_stderr(fmt::format(
                fmt::runtime(kLoadedCart), escape_controls(manifest.game_id),
                escape_controls(manifest.version.value_or(std::string(kUnknownVersion)))));
            bus.emplace(std::move(*reader));
        } else {
            write_stderr(fmt::format(fmt::runtime(kCartFailed), quoted, reader.error().display()));
            write_stderr(kNoCache);
        }
    } else if (fs::is_directory(request.game_path, error)) {
        write_stderr(fmt::format(fmt::runtime(kUsingFolder), quoted));
    } else {
        write_stderr(fmt::format(fmt::runtime(kNotAGame), quoted));
        return kExitFailure;
    }

    // The URL is logged in redacted form; the connection itself uses the full URL and token.
    write_stderr(fmt::format(fmt::runtime(kConnecting), rc::redact_url(request.url)));
    auto connected = rc::RemoteClient::connect(request.url, request.token, request.player_name);
    if (!connected) {
        write_stderr(fmt::format(fmt::runtime(kConnectFailed), connected.error()));
        return kExitFailure;
    }
    write_stderr(kConnected);
    // The client is shared, because tune callbacks hold weak references to it.
    auto client = std::make_shared<rc::RemoteClient>(std::move(*connected));

    std::optional<proto::CacheManifest> manifest;
    std::optional<std::string> game_id;
    std::optional<std::string> version;
    // Without a bundle, the ready message carries no manifest, game id or version.
    if (bus) {
        manifest = bus->build_cache_manifest();
        write_stderr(fmt::format(fmt::runtime(kSendingManifest), manifest->size()));
        game_id = bus->manifest().game_id;
        version = bus->manifest().version;
    }
    client->send_ready(std::move(manifest), std::move(game_id), std::move(version));

    vaduvozovi::AudioHost audio = vaduvozovi::AudioHost::create(kAudioPrefix);
    // The input state starts empty, as in a local run.
    wiring.input.clear_all();
    RemoteRun(request, wiring, client, bus, audio).run();
    // Here, not with the last reference: a tune's completion may hold one.
    client->close();
    audio.shutdown();
    // The result is success once connected, whether the run ended by the user, the server or a
    // failure to create the window.
    return kExitOk;
}

}  // namespace vezezavor::runtime
