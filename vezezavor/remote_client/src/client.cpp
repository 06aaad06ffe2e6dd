// The remote client's connection: one WebSocket (plain, or over TLS for
// wss://) on a single-threaded I/O context run by the "remote-client"
// thread. Two coroutines share the connection, one reading the server's
// messages and one writing the host's, so neither direction can starve the
// other. A forwarding thread moves the host's messages from its unbounded
// queue into the loop's bounded one. Boost's headers stay in this file.

#include <fmt/format.h>
#include <pthread.h>

// Asio's awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "vezezavor/remote_client/messages.hpp"
#include "vezezavor/remote_client/remote_client.hpp"
#include "vezezavor/remote_client/server_url.hpp"
#include "vezezavor/websocket/url.hpp"

namespace vezezavor::remote_client {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

constexpr std::string_view kConnecting = "[remote] Connecting to {}...\n";
constexpr std::string_view kConnected = "[remote] Connected to server\n";
constexpr std::string_view kWebSocketError = "[remote] WebSocket error: {}\n";
constexpr std::string_view kDropped = "[remote] Dropped a server message: {}\n";
constexpr std::string_view kTooLarge = "a message of {} bytes, over the limit of {}";
constexpr std::string_view kTooManyDropped =
    "[remote] Further dropped server messages are not reported\n";
constexpr std::string_view kTokenInClear =
    "[remote] Warning: the token is sent unencrypted to {}; use wss:// to protect it\n";
constexpr std::string_view kHostQueueFull =
    "[remote] Warning: the server is not reading; messages for it are dropped\n";
constexpr std::string_view kConnectFailed = "WebSocket connection failed: {}";
constexpr std::string_view kThreadFailed = "Failed to spawn background thread: {}";
constexpr std::string_view kThreadDied = "Background thread died before connecting";
constexpr std::string_view kNoTlsName = "cannot name the server for TLS";
constexpr std::string_view kThreadName = "remote-client";
constexpr std::string_view kForwarderName = "remote-forward";

// Entries of the loop's own outgoing queue.
constexpr std::size_t kOutgoingCapacity = 1000;
// Dropped messages reported before the rest are dropped silently.
constexpr int kReportedDrops = 100;
// The most the reader takes from the socket at once.
constexpr std::size_t kReadPiece = std::size_t{64} << 10;
// While the host's queue is full the reader looks again this often.
constexpr auto kReaderPause = std::chrono::milliseconds(1);
// Once the host lets the client go, the server has this long to take what
// is still queued for it and to answer the close; then the connection is
// dropped, so that a flooding, silent or stalled server cannot hold up the
// end of a run.
constexpr auto kGoodbyeBound = std::chrono::milliseconds(250);

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::size_t command_bytes(const RemoteCommand& command, std::size_t message_bytes) {
    if (const auto* text = std::get_if<remote_command::Text>(&command)) return text->text.size();
    return message_bytes;
}

}  // namespace

// Everything the host, the client thread and the forwarder share. Each
// queue has its own lock, held only to move one entry.
struct RemoteClient::Shared {
    explicit Shared(ConnectOptions o) : options(o) {}

    const ConnectOptions options;

    // Server to host: unbounded for the host, which never waits; the reader
    // pauses while it is over the options' limits.
    std::mutex in_mutex;
    std::deque<std::pair<RemoteCommand, std::size_t>> incoming;
    std::size_t incoming_bytes = 0;

    // Host to forwarder.
    std::mutex host_mutex;
    std::condition_variable host_cv;
    std::deque<RemoteEvent> host_queue;
    bool host_gone = false;
    bool connection_ended = false;
    bool host_queue_warned = false;

    // Forwarder to loop: at most kOutgoingCapacity entries.
    std::mutex out_mutex;
    std::condition_variable out_cv;
    std::deque<RemoteEvent> outgoing;
    bool forwarder_done = false;  // no entry will be added any more
    bool loop_done = false;       // the loop takes no entry any more

    std::thread forwarder;
    // The connection's thread, joined by the host's `close`.
    std::thread thread;
    std::mutex close_mutex;
    std::optional<ssl::context> tls;
    net::io_context io{1};
    net::steady_timer wake_writer{io, net::steady_timer::time_point::max()};
    // Expires kGoodbyeBound after the host has let the client go.
    net::steady_timer give_up{io, net::steady_timer::time_point::max()};

    void deliver(RemoteCommand command, std::size_t bytes) {
        std::lock_guard lock(in_mutex);
        bytes = command_bytes(command, bytes);
        incoming_bytes += bytes;
        incoming.emplace_back(std::move(command), bytes);
    }

    bool host_is_behind() {
        std::lock_guard lock(in_mutex);
        return incoming.size() >= options.max_waiting_commands ||
               incoming_bytes >= options.max_waiting_bytes;
    }

    // From any thread: the writer looks at the outgoing queue again.
    static void wake(const std::weak_ptr<Shared>& weak) {
        if (auto self = weak.lock()) {
            net::post(self->io, [weak] {
                if (auto s = weak.lock()) s->wake_writer.cancel();
            });
        }
    }

    void forward(const std::weak_ptr<Shared>& weak) {
        while (true) {
            RemoteEvent event;
            {
                std::unique_lock lock(host_mutex);
                host_cv.wait(lock, [&] { return host_gone || !host_queue.empty(); });
                if (host_queue.empty()) break;
                event = std::move(host_queue.front());
                host_queue.pop_front();
            }
            bool was_empty = false;
            {
                std::unique_lock lock(out_mutex);
                out_cv.wait(lock, [&] { return loop_done || outgoing.size() < kOutgoingCapacity; });
                if (loop_done) return;
                was_empty = outgoing.empty();
                outgoing.push_back(std::move(event));
            }
            if (was_empty) wake(weak);
        }
        {
            std::lock_guard lock(out_mutex);
            forwarder_done = true;
        }
        wake(weak);
    }
};

namespace {

using Shared = RemoteClient::Shared;

// One open connection, shared by the reading and the writing coroutine;
// the last of the two to finish frees it.
template <typename Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    Session(std::shared_ptr<Shared> shared, Stream stream)
        : shared_(std::move(shared)), ws_(std::move(stream)), pause_(ws_.get_executor()) {}

    void start() {
        auto self = this->shared_from_this();
        net::co_spawn(
            ws_.get_executor(), [self] { return self->read_loop(); }, net::detached);
        net::co_spawn(
            ws_.get_executor(), [self] { return self->write_loop(); }, net::detached);
        net::co_spawn(
            ws_.get_executor(), [self] { return self->drop_when_overdue(); }, net::detached);
    }

  private:
    // Leaves the connection at once: every operation under way completes,
    // so the loop runs out of work and its thread ends. The host hears of it
    // by one Disconnected unless it went away itself.
    void end(bool tell_host) {
        if (!ended_ && tell_host) shared_->deliver(remote_command::Disconnected{}, 0);
        ended_ = true;
        if (socket_closed_) return;
        socket_closed_ = true;
        {
            std::lock_guard lock(shared_->host_mutex);
            shared_->connection_ended = true;
            shared_->host_queue.clear();
        }
        {
            std::lock_guard lock(shared_->out_mutex);
            shared_->loop_done = true;
            shared_->outgoing.clear();
        }
        shared_->out_cv.notify_all();
        shared_->wake_writer.cancel();
        shared_->give_up.cancel();
        pause_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    // The goodbye's bound: past it the connection is dropped, whatever the
    // writer or the close handshake is waiting for.
    net::awaitable<void> drop_when_overdue() {
        auto self = this->shared_from_this();
        while (!socket_closed_) {
            beast::error_code ec;
            co_await shared_->give_up.async_wait(net::redirect_error(net::use_awaitable, ec));
            if (!ec) end(false);
        }
    }

    void report_drop(std::string_view why) {
        if (drops_ < kReportedDrops) {
            write_stderr(fmt::format(fmt::runtime(kDropped), why));
        } else if (drops_ == kReportedDrops) {
            write_stderr(kTooManyDropped);
        }
        ++drops_;
    }

    net::awaitable<void> read_loop() {
        auto self = this->shared_from_this();
        beast::flat_buffer buffer;
        while (!ended_) {
            while (!ended_ && shared_->host_is_behind()) {
                beast::error_code ignored;
                pause_.expires_after(kReaderPause);
                co_await pause_.async_wait(net::redirect_error(net::use_awaitable, ignored));
            }
            if (ended_) co_return;
            beast::error_code ec;
            const std::size_t size = co_await read_message(buffer, ec);
            if (ended_) co_return;
            if (ec == websocket::error::closed || ec == net::error::eof) {
                end(true);
                co_return;
            }
            if (ec) {
                write_stderr(fmt::format(fmt::runtime(kWebSocketError), ec.message()));
                end(true);
                co_return;
            }
            if (size > shared_->options.max_message_bytes) {
                report_drop(
                    fmt::format(fmt::runtime(kTooLarge), size, shared_->options.max_message_bytes));
                continue;
            }
            const auto data = buffer.cdata();
            const auto* bytes = static_cast<const std::uint8_t*>(data.data());
            if (ws_.got_text()) {
                shared_->deliver(remote_command::Text{std::string(
                                     reinterpret_cast<const char*>(bytes), data.size())},
                                 size);
            } else {
                auto command = decode_binary_frame(std::span(bytes, data.size()));
                if (command) {
                    shared_->deliver(std::move(*command), size);
                } else {
                    report_drop(command.error());
                }
            }
            buffer.consume(buffer.size());
        }
    }

    // One whole message into `buffer`, or, past the size limit, its length
    // alone: the rest is read and thrown away, so the connection goes on.
    net::awaitable<std::size_t> read_message(beast::flat_buffer& buffer, beast::error_code& ec) {
        std::size_t size = 0;
        do {
            size += co_await ws_.async_read_some(buffer, kReadPiece,
                                                 net::redirect_error(net::use_awaitable, ec));
            if (ec) co_return size;
            if (size > shared_->options.max_message_bytes) buffer.clear();
        } while (!ws_.is_message_done());
        co_return size;
    }

    std::optional<RemoteEvent> next_event(bool& closed) {
        std::optional<RemoteEvent> event;
        {
            std::lock_guard lock(shared_->out_mutex);
            if (!shared_->outgoing.empty()) {
                event = std::move(shared_->outgoing.front());
                shared_->outgoing.pop_front();
            }
            closed = shared_->forwarder_done && shared_->outgoing.empty() && !event;
        }
        if (event) shared_->out_cv.notify_one();
        return event;
    }

    net::awaitable<void> write_loop() {
        auto self = this->shared_from_this();
        while (!ended_) {
            bool closed = false;
            std::optional<RemoteEvent> event = next_event(closed);
            if (closed) {
                // The host has let the client go: say goodbye to the server.
                ended_ = true;
                {
                    std::lock_guard lock(shared_->out_mutex);
                    shared_->loop_done = true;
                }
                pause_.cancel();
                beast::error_code ignored;
                co_await ws_.async_close(websocket::close_code::normal,
                                         net::redirect_error(net::use_awaitable, ignored));
                end(false);
                co_return;
            }
            if (!event) {
                beast::error_code woken;
                shared_->wake_writer.expires_at(net::steady_timer::time_point::max());
                co_await shared_->wake_writer.async_wait(
                    net::redirect_error(net::use_awaitable, woken));
                continue;
            }
            beast::error_code ec;
            if (auto* binary = std::get_if<remote_event::Binary>(&*event)) {
                ws_.binary(true);
                co_await ws_.async_write(net::buffer(binary->bytes),
                                         net::redirect_error(net::use_awaitable, ec));
            } else {
                auto& text = std::get<remote_event::Text>(*event).text;
                ws_.text(true);
                co_await ws_.async_write(net::buffer(text),
                                         net::redirect_error(net::use_awaitable, ec));
            }
            if (ended_) co_return;
            if (ec) {
                end(true);
                co_return;
            }
        }
    }

    std::shared_ptr<Shared> shared_;
    Stream ws_;
    net::steady_timer pause_;
    bool ended_ = false;
    bool socket_closed_ = false;
    int drops_ = 0;
};

using Outcome = std::promise<std::optional<std::string>>;

class Connector {
  public:
    Connector(std::shared_ptr<Shared> shared, std::string url, bool token_given, Outcome& outcome)
        : shared_(std::move(shared)),
          url_(std::move(url)),
          token_given_(token_given),
          outcome_(outcome) {}

    net::awaitable<void> run() {
        write_stderr(fmt::format(fmt::runtime(kConnecting), redact_url(url_)));
        const common::Result<::vezezavor::websocket::Url> endpoint =
            ::vezezavor::websocket::parse_url(url_);
        if (!endpoint) co_return fail(endpoint.error());
        if (!endpoint->secure && token_given_ && !is_loopback_host(endpoint->host))
            write_stderr(fmt::format(fmt::runtime(kTokenInClear), endpoint->host));
        deadline_ = std::chrono::steady_clock::now() + shared_->options.handshake_timeout;

        beast::error_code ec;
        tcp::resolver resolver(shared_->io);
        const auto addresses = co_await resolver.async_resolve(
            endpoint->host, endpoint->port, net::redirect_error(net::use_awaitable, ec));
        if (ec) co_return fail(ec.message());
        if (!endpoint->secure) {
            using Plain = websocket::stream<beast::tcp_stream>;
            Plain ws(shared_->io);
            beast::get_lowest_layer(ws).expires_at(deadline_);
            co_await beast::get_lowest_layer(ws).async_connect(
                addresses, net::redirect_error(net::use_awaitable, ec));
            if (ec) co_return fail(ec.message());
            if (!co_await handshake(ws, *endpoint)) co_return;
            opened(std::move(ws));
            co_return;
        }

        // The server's certificate must chain to an authority the system
        // trusts and name the host.
        ssl::context& tls = shared_->tls.emplace(ssl::context::tls_client);
        tls.set_default_verify_paths(ec);
        tls.set_verify_mode(ssl::verify_peer);
        using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
        Secure ws(shared_->io, tls);
        ws.next_layer().set_verify_callback(ssl::host_name_verification(endpoint->host));
        if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), endpoint->host.c_str()))
            co_return fail(kNoTlsName);
        beast::get_lowest_layer(ws).expires_at(deadline_);
        co_await beast::get_lowest_layer(ws).async_connect(
            addresses, net::redirect_error(net::use_awaitable, ec));
        if (!ec) {
            co_await ws.next_layer().async_handshake(ssl::stream_base::client,
                                                     net::redirect_error(net::use_awaitable, ec));
        }
        if (ec) co_return fail(ec.message());
        if (!co_await handshake(ws, *endpoint)) co_return;
        opened(std::move(ws));
    }

  private:
    void fail(std::string_view why) {
        outcome_.set_value(fmt::format(fmt::runtime(kConnectFailed), why));
    }

    template <typename Stream>
    net::awaitable<bool> handshake(Stream& ws, const ::vezezavor::websocket::Url& endpoint) {
        // From here the WebSocket's own timeouts apply, not the stream's.
        beast::get_lowest_layer(ws).expires_never();
        const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                                   deadline_ - std::chrono::steady_clock::now());
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = left;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws.set_option(timeouts);
        // The request carries nothing beyond what the protocol needs; the
        // token travels only in the query.
        ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
            request.erase(beast::http::field::user_agent);
        }));
        // The reader enforces the limit itself, message by message.
        ws.read_message_max(0);
        beast::error_code ec;
        co_await ws.async_handshake(endpoint.host_header, endpoint.target,
                                    net::redirect_error(net::use_awaitable, ec));
        if (ec) {
            fail(ec.message());
            co_return false;
        }
        // Closing the connection later is bounded by the same time.
        timeouts.handshake_timeout = shared_->options.handshake_timeout;
        ws.set_option(timeouts);
        co_return true;
    }

    template <typename Stream>
    void opened(Stream ws) {
        write_stderr(kConnected);
        std::weak_ptr<Shared> weak = shared_;
        try {
            shared_->forwarder = std::thread([weak] {
                ::pthread_setname_np(::pthread_self(), kForwarderName.data());
                if (auto shared = weak.lock()) shared->forward(weak);
            });
        } catch (const std::system_error& error) {
            fail(error.what());
            return;
        }
        std::make_shared<Session<Stream>>(shared_, std::move(ws))->start();
        outcome_.set_value(std::nullopt);
    }

    std::shared_ptr<Shared> shared_;
    std::string url_;
    bool token_given_;
    Outcome& outcome_;
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace

RemoteClient::RemoteClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
RemoteClient::RemoteClient(RemoteClient&&) noexcept = default;
RemoteClient& RemoteClient::operator=(RemoteClient&& other) noexcept {
    if (this != &other) {
        RemoteClient released(std::move(*this));
        shared_ = std::move(other.shared_);
    }
    return *this;
}

RemoteClient::~RemoteClient() {
    close();
}

void RemoteClient::close() {
    if (!shared_) return;
    std::lock_guard closing(shared_->close_mutex);
    if (!shared_->thread.joinable()) return;
    {
        std::lock_guard lock(shared_->host_mutex);
        shared_->host_gone = true;
    }
    shared_->host_cv.notify_all();
    std::weak_ptr<Shared> weak = shared_;
    net::post(shared_->io, [weak] {
        if (auto s = weak.lock()) s->give_up.expires_after(kGoodbyeBound);
    });
    shared_->thread.join();
}

common::Result<RemoteClient> RemoteClient::connect(std::string_view url,
                                                   std::optional<std::string> token,
                                                   std::optional<std::string> name,
                                                   ConnectOptions options) {
    const bool token_given = token.has_value();
    std::string full = build_server_url(url, token, name);
    auto shared = std::make_shared<Shared>(options);
    auto outcome = std::make_shared<Outcome>();
    std::future<std::optional<std::string>> answer = outcome->get_future();
    try {
        shared->thread =
            std::thread([shared, outcome, full = std::move(full), token_given]() mutable {
                ::pthread_setname_np(::pthread_self(), kThreadName.data());
                {
                    Connector connector(shared, std::move(full), token_given, *outcome);
                    net::co_spawn(shared->io, connector.run(), net::detached);
                    shared->io.run();
                }
                // The outcome goes before the thread waits for the forwarder,
                // which ends only once the host lets the client go.
                outcome.reset();
                if (shared->forwarder.joinable()) shared->forwarder.join();
            });
    } catch (const std::system_error& error) {
        return common::unexpected(fmt::format(fmt::runtime(kThreadFailed), error.what()));
    }
    std::optional<std::string> error;
    try {
        error = answer.get();
    } catch (const std::future_error&) {
        error = std::string(kThreadDied);
    }
    if (error) {
        // The loop has nothing left to do: its thread ends by itself.
        shared->thread.join();
        return common::unexpected(std::move(*error));
    }
    return RemoteClient(std::move(shared));
}

void RemoteClient::queue(RemoteEvent event) const {
    {
        std::lock_guard lock(shared_->host_mutex);
        if (shared_->connection_ended) return;
        if (shared_->host_queue.size() >= shared_->options.max_host_queue) {
            if (!shared_->host_queue_warned) write_stderr(kHostQueueFull);
            shared_->host_queue_warned = true;
            return;
        }
        shared_->host_queue.push_back(std::move(event));
    }
    shared_->host_cv.notify_one();
}

void RemoteClient::send_ready(std::optional<vozorode_protocol::CacheManifest> manifest,
                              std::optional<std::string> cart_game_id,
                              std::optional<std::string> cart_version) const {
    queue(remote_event::Text{ready_message(manifest, cart_game_id, cart_version)});
}

void RemoteClient::send_gfx_event(const vozorode_protocol::GfxEvent& event) const {
    queue(remote_event::Binary{gfx_event_frame(event)});
}

void RemoteClient::send_gfx_response(const vozorode_protocol::GfxEvent& event,
                                     std::uint32_t request_id) const {
    queue(remote_event::Binary{gfx_response_frame(event, request_id)});
}

void RemoteClient::send_audio_response(const vaduvozovi_protocol::AudioEvent& event,
                                       std::uint32_t request_id) const {
    queue(remote_event::Binary{audio_response_frame(event, request_id)});
}

std::optional<RemoteCommand> RemoteClient::try_recv() const {
    std::lock_guard lock(shared_->in_mutex);
    if (shared_->incoming.empty()) return std::nullopt;
    auto [command, bytes] = std::move(shared_->incoming.front());
    shared_->incoming.pop_front();
    shared_->incoming_bytes -= bytes;
    return std::move(command);
}

std::size_t RemoteClient::waiting() const {
    std::lock_guard lock(shared_->in_mutex);
    return shared_->incoming.size();
}

}  // namespace vezezavor::remote_client
