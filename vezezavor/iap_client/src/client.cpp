// The purchase client's connection: one WebSocket (plain, or over TLS for
// wss://) on a single-threaded I/O context of its own. Two coroutines share
// the connection: one reads the server's messages, the other sends the
// queued commands, so neither source can starve the other. Boost's headers
// stay in this file.

#include <fmt/format.h>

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
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/secret.hpp"
#include "endpoint.hpp"
#include "messages.hpp"

namespace vezezavor::iap_client {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

constexpr std::string_view kClientError =
    "[IAP] Client error: Failed to connect to IAP server: {}\n";
constexpr std::string_view kConnected = "[IAP] Connected to {}\n";
constexpr std::string_view kServerClosed = "[IAP] Server closed connection\n";
constexpr std::string_view kWebSocketError = "[IAP] WebSocket error: {}\n";
constexpr std::string_view kSendFailed = "[IAP] Failed to send command: {}\n";

// Resolving, connecting and the two handshakes together may take this long.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
// A server's message larger than this ends the connection.
constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;

void write_to(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

class Client;

// One established connection, shared by the reading and the writing
// coroutine; the last of the two to finish frees it.
template <typename Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    Session(Client& client, Stream stream) : client_(client), ws_(std::move(stream)) {}

    Stream& ws() { return ws_; }

    void start();

    // Ends the connection once: later failures of the other coroutine say
    // nothing.
    bool end();

  private:
    net::awaitable<void> read_loop();
    net::awaitable<void> write_loop();

    Client& client_;
    Stream ws_;
    bool ended_ = false;
};

class Client final : public IapClient {
  public:
    Client(std::string endpoint, system_service::SystemEventCallback callback)
        : endpoint_(std::move(endpoint)), callback_(std::move(callback)) {
        net::co_spawn(io_, run(), net::detached);
        thread_ = std::thread([this] { io_.run(); });
    }

    ~Client() override {
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }

    bool send(IapCommand command) override {
        {
            std::lock_guard lock(mutex_);
            if (state_ == ConnectionState::Ended) return false;
            queue_.push_back(std::move(command));
        }
        net::post(io_, [this] { wake_writer_.cancel(); });
        return true;
    }

    ConnectionState state() const override {
        std::lock_guard lock(mutex_);
        return state_;
    }

    std::vector<ClientReport> take_reports() override {
        std::lock_guard lock(mutex_);
        std::vector<ClientReport> out(std::make_move_iterator(reports_.begin()),
                                      std::make_move_iterator(reports_.end()));
        reports_.clear();
        return out;
    }

    // --- Used by the session, on the I/O thread ------------------------------

    void connected() {
        {
            std::lock_guard lock(mutex_);
            state_ = ConnectionState::Connected;
        }
        write_to(stdout, fmt::format(fmt::runtime(kConnected), endpoint_));
    }

    void ended() {
        std::lock_guard lock(mutex_);
        state_ = ConnectionState::Ended;
        queue_.clear();
    }

    std::optional<IapCommand> next_command() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        IapCommand command = std::move(queue_.front());
        queue_.pop_front();
        return command;
    }

    net::steady_timer& wake_writer() { return wake_writer_; }

    void received(std::span<const std::uint8_t> bytes) {
        // Every event reaches the host's reports before the program's queue,
        // in the order the server sent them.
        const system_service::SystemEventCallback report = [this](system_service::SystemEvent e) {
            {
                std::lock_guard lock(mutex_);
                reports_.push_back(e);
            }
            if (callback_) callback_(std::move(e));
        };
        if (std::optional<ServerError> error = receive_event(bytes, report)) {
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(*error));
        }
    }

  private:
    net::awaitable<void> run();
    template <typename Stream>
    net::awaitable<bool> handshake(Stream& ws, const Endpoint& endpoint);
    void connect_failed(std::string_view error) {
        ended();
        write_to(stderr, fmt::format(fmt::runtime(kClientError), error));
    }

    std::string endpoint_;
    system_service::SystemEventCallback callback_;
    mutable std::mutex mutex_;
    ConnectionState state_ = ConnectionState::Connecting;
    std::deque<IapCommand> queue_;
    std::deque<ClientReport> reports_;
    std::thread thread_;
    // Outlives every TLS stream made with it.
    std::optional<ssl::context> tls_;
    // Declared last but for the timer made on it, so it goes early: the
    // coroutines it still holds are destroyed while what they refer to
    // exists.
    net::io_context io_{1};
    net::steady_timer wake_writer_{io_, net::steady_timer::time_point::max()};
};

template <typename Stream>
void Session<Stream>::start() {
    auto self = this->shared_from_this();
    net::co_spawn(
        ws_.get_executor(), [self] { return self->read_loop(); }, net::detached);
    net::co_spawn(
        ws_.get_executor(), [self] { return self->write_loop(); }, net::detached);
}

template <typename Stream>
bool Session<Stream>::end() {
    if (ended_) return false;
    ended_ = true;
    client_.ended();
    client_.wake_writer().cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    return true;
}

template <typename Stream>
net::awaitable<void> Session<Stream>::read_loop() {
    auto self = this->shared_from_this();
    beast::flat_buffer buffer;
    while (!ended_) {
        beast::error_code ec;
        co_await ws_.async_read(buffer, net::redirect_error(net::use_awaitable, ec));
        if (ec == websocket::error::closed) {
            if (end()) write_to(stdout, kServerClosed);
            co_return;
        }
        if (ec) {
            if (end()) write_to(stderr, fmt::format(fmt::runtime(kWebSocketError), ec.message()));
            co_return;
        }
        // Text messages carry nothing for the client.
        if (ws_.got_binary()) {
            const auto data = buffer.cdata();
            client_.received(std::span<const std::uint8_t>(
                static_cast<const std::uint8_t*>(data.data()), data.size()));
        }
        buffer.consume(buffer.size());
    }
}

template <typename Stream>
net::awaitable<void> Session<Stream>::write_loop() {
    auto self = this->shared_from_this();
    while (!ended_) {
        std::optional<IapCommand> command = client_.next_command();
        if (!command) {
            beast::error_code woken;
            client_.wake_writer().expires_at(net::steady_timer::time_point::max());
            co_await client_.wake_writer().async_wait(
                net::redirect_error(net::use_awaitable, woken));
            continue;
        }
        std::vector<std::uint8_t> frame = encode_command(*command);
        command.reset();
        beast::error_code ec;
        ws_.binary(true);
        co_await ws_.async_write(net::buffer(frame), net::redirect_error(net::use_awaitable, ec));
        // A login's frame holds its password.
        volatile std::uint8_t* bytes = frame.data();
        for (std::size_t i = 0; i < frame.size(); ++i) bytes[i] = 0;
        if (ec) {
            if (end()) write_to(stderr, fmt::format(fmt::runtime(kSendFailed), ec.message()));
            co_return;
        }
    }
}

template <typename Stream>
net::awaitable<bool> Client::handshake(Stream& ws, const Endpoint& endpoint) {
    beast::error_code ec;
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    // The request carries nothing beyond what the protocol needs.
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
    ws.read_message_max(kMaxMessageBytes);
    co_await ws.async_handshake(endpoint.host_header, endpoint.target,
                                net::redirect_error(net::use_awaitable, ec));
    if (ec) {
        connect_failed(ec.message());
        co_return false;
    }
    co_return true;
}

net::awaitable<void> Client::run() {
    const common::Result<Endpoint> endpoint = parse_endpoint(endpoint_);
    if (!endpoint) {
        connect_failed(endpoint.error());
        co_return;
    }
    beast::error_code ec;
    tcp::resolver resolver(io_);
    const auto addresses = co_await resolver.async_resolve(
        endpoint->host, endpoint->port, net::redirect_error(net::use_awaitable, ec));
    if (ec) {
        connect_failed(ec.message());
        co_return;
    }
    if (!endpoint->secure) {
        using Plain = websocket::stream<beast::tcp_stream>;
        Plain ws(io_);
        beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
        co_await beast::get_lowest_layer(ws).async_connect(
            addresses, net::redirect_error(net::use_awaitable, ec));
        if (ec) {
            connect_failed(ec.message());
            co_return;
        }
        beast::get_lowest_layer(ws).expires_never();
        if (!co_await handshake(ws, *endpoint)) co_return;
        connected();
        std::make_shared<Session<Plain>>(*this, std::move(ws))->start();
        co_return;
    }

    // The server's certificate must chain to an authority the system trusts
    // and name the host.
    ssl::context& tls = tls_.emplace(ssl::context::tls_client);
    tls.set_default_verify_paths(ec);
    tls.set_verify_mode(ssl::verify_peer);
    using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
    Secure ws(io_, tls);
    ws.next_layer().set_verify_callback(ssl::host_name_verification(endpoint->host));
    if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), endpoint->host.c_str())) {
        connect_failed("cannot name the server for TLS");
        co_return;
    }
    beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
    co_await beast::get_lowest_layer(ws).async_connect(addresses,
                                                       net::redirect_error(net::use_awaitable, ec));
    if (!ec) {
        co_await ws.next_layer().async_handshake(ssl::stream_base::client,
                                                 net::redirect_error(net::use_awaitable, ec));
    }
    if (ec) {
        connect_failed(ec.message());
        co_return;
    }
    beast::get_lowest_layer(ws).expires_never();
    if (!co_await handshake(ws, *endpoint)) co_return;
    connected();
    std::make_shared<Session<Secure>>(*this, std::move(ws))->start();
}

}  // namespace

std::unique_ptr<IapClient> spawn_iap_client(std::string endpoint,
                                            system_service::SystemEventCallback callback) {
    return std::make_unique<Client>(std::move(endpoint), std::move(callback));
}

}  // namespace vezezavor::iap_client
