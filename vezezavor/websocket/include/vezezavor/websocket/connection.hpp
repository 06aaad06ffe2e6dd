#pragma once
// A client WebSocket connection on a thread of its own: it connects at once,
// sends what its owner queues (without ever making the owner wait) and tells
// a listener what arrives and how the connection ends. A ws:// URL connects
// over plain TCP; wss:// over TLS, verifying the server's certificate
// against the system's trusted authorities and its host name. The opening
// request carries no header beyond what the protocol needs.
//
// The I/O library stays inside the implementation: nothing of it appears
// here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vezezavor::websocket {

enum class State { Connecting, Open, Ended };

// How an open connection ended.
enum class End {
    ClosedByPeer,  // the server sent a close message
    ReadFailed,    // reading failed: the connection broke, or a message was too large
    SendFailed,    // a queued message could not be sent; it is lost
};

// Hears the connection's news on the connection's thread, one call at a
// time, in order. A call must not block: nothing is read or sent meanwhile.
// Either connect_failed, or opened, the messages and then ended; nothing
// after connect_failed or ended, and nothing once the connection is being
// dropped.
class Listener {
  public:
    virtual ~Listener() = default;
    // The URL is bad, the host unknown, the connection refused or timed out,
    // or a handshake failed; `error` says which.
    virtual void connect_failed(std::string_view error) = 0;
    virtual void opened() {}
    virtual void binary_message(std::span<const std::uint8_t> /*bytes*/) {}
    virtual void text_message(std::string_view /*text*/) {}
    // Asked before each message is read. While it answers false nothing is
    // read (the peer is held back by TCP) and it is asked again every
    // millisecond: a listener whose owner has fallen behind slows a flood
    // down instead of storing it.
    virtual bool ready_for_message() { return true; }
    // `error` describes a failure; it is empty for ClosedByPeer.
    virtual void ended(End how, std::string_view error) = 0;
};

struct Options {
    // Resolving, connecting and the opening handshakes together.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    // A larger received message ends the connection (End::ReadFailed).
    std::size_t max_message_bytes = std::size_t{1} << 20;
    // Every outgoing message is overwritten once sent, dropped or refused,
    // for messages that hold a password.
    bool wipe_sent = false;
};

class Connection {
  public:
    // Starts the thread, which begins connecting at once. The listener must
    // outlive the connection.
    static std::unique_ptr<Connection> open(std::string url, Listener& listener,
                                            Options options = {});

    // Dropping the connection closes it (with the close handshake when it
    // is open, waiting a moment at most) and ends its thread.
    virtual ~Connection() = default;

    // Queue one message without waiting; false once the connection has
    // ended. Messages queued while connecting are sent once it is open, all
    // in the order they were queued.
    virtual bool send_binary(std::vector<std::uint8_t> bytes) = 0;
    virtual bool send_text(std::string text) = 0;

    // Ended is set before the listener hears of the end, and after it heard
    // every message received before.
    virtual State state() const = 0;
};

}  // namespace vezezavor::websocket
