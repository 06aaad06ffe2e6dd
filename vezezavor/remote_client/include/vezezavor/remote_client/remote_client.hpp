#pragma once
// The remote terminal's end of its connection to a game server: a WebSocket
// (ws://, or wss:// with the server's certificate checked) held by a thread
// of its own. The host on the main thread never waits on it while the
// connection lasts: it queues messages for the server and takes the
// server's commands, both without blocking. Closing waits for the thread,
// for a bounded time, so that no thread of the client outlives its run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/expected.hpp"
#include "vaduvozovi_protocol/audio_command.hpp"
#include "vaduvozovi_protocol/audio_event.hpp"
#include "vozorode_protocol/gfx_command.hpp"
#include "vozorode_protocol/gfx_event.hpp"
#include "vozorode_protocol/records.hpp"

namespace vezezavor::remote_client {

namespace remote_command {
struct Gfx {
    vozorode_protocol::GfxCommand command;
    std::uint32_t request_id = 0;
    bool expects_response = false;
};
struct Audio {
    vaduvozovi_protocol::AudioCommand command;
    std::uint32_t request_id = 0;
    bool expects_response = false;
};
// A text message from the server, as it came.
struct Text {
    std::string text;
};
// The connection has ended; nothing further arrives.
struct Disconnected {};
}  // namespace remote_command

// What the client's thread hands the host.
using RemoteCommand = std::variant<remote_command::Gfx, remote_command::Audio, remote_command::Text,
                                   remote_command::Disconnected>;

namespace remote_event {
// One encoded frame, written as one binary message.
struct Binary {
    std::vector<std::uint8_t> bytes;
};
struct Text {
    std::string text;
};
}  // namespace remote_event

// What the host hands the client's thread to send.
using RemoteEvent = std::variant<remote_event::Binary, remote_event::Text>;

struct ConnectOptions {
    // Connecting, the TLS handshake and the WebSocket handshake together;
    // a server that accepts the connection and then says nothing fails
    // after this long instead of holding the player for ever.
    std::chrono::milliseconds handshake_timeout{std::chrono::seconds(10)};
    // A server's message larger than this is dropped with a diagnostic.
    std::size_t max_message_bytes = std::size_t{64} << 20;
    // While this many commands (or bytes of them) wait for the host, the
    // client stops reading, so a flooding server is slowed by TCP instead
    // of filling memory.
    std::size_t max_waiting_commands = 10000;
    std::size_t max_waiting_bytes = std::size_t{256} << 20;
    // Messages the host may queue for a server that has stopped reading;
    // later ones are dropped.
    std::size_t max_host_queue = 100000;
};

class RemoteClient {
  public:
    // Builds the URL (server_url.hpp), starts the "remote-client" thread and
    // waits until the connection is open or has failed. The error is the
    // text the player shows after "Error: Failed to connect to server: ".
    static common::Result<RemoteClient> connect(std::string_view url,
                                                std::optional<std::string> token,
                                                std::optional<std::string> name,
                                                ConnectOptions options = {});

    RemoteClient(RemoteClient&&) noexcept;
    RemoteClient& operator=(RemoteClient&&) noexcept;
    // As `close`.
    ~RemoteClient();

    // Ends the connection (the server gets a close message) and waits for
    // the client's thread, which ends within a bound of its own: a server
    // that does not take the last messages or answer the close within it
    // is dropped. Later calls do nothing.
    void close();

    // The first message of a connection: the JSON text of ready_message().
    void send_ready(std::optional<vozorode_protocol::CacheManifest> manifest,
                    std::optional<std::string> cart_game_id,
                    std::optional<std::string> cart_version) const;
    void send_gfx_event(const vozorode_protocol::GfxEvent& event) const;
    void send_gfx_response(const vozorode_protocol::GfxEvent& event,
                           std::uint32_t request_id) const;
    void send_audio_response(const vaduvozovi_protocol::AudioEvent& event,
                             std::uint32_t request_id) const;

    // The next command, or none when nothing waits. After the end of the
    // connection it gives one Disconnected, then nothing for ever.
    std::optional<RemoteCommand> try_recv() const;
    // How many commands wait for the host.
    std::size_t waiting() const;

    struct Shared;

  private:
    explicit RemoteClient(std::shared_ptr<Shared> shared);
    void queue(RemoteEvent event) const;

    std::shared_ptr<Shared> shared_;
};

}  // namespace vezezavor::remote_client
