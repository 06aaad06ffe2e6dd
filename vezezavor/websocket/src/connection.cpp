// The connection on a single-threaded I/O context of its own. Once open, two
// coroutines share it: one reads the server's messages, the other sends the
// queued ones, so neither direction can starve the other. Boost's headers
// stay in this file.

// Asio's awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <atomic>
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
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "vezezavor/websocket/connection.hpp"
#include "vezezavor/websocket/url.hpp"

namespace vezezavor::websocket {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// How long dropping an open connection waits for the close handshake; a
// peer that floods instead of answering holds the owner no longer.
constexpr auto kCloseWait = std::chrono::milliseconds(250);
// While the listener is not ready for a message the reader looks again
// this often.
constexpr auto kReaderPause = std::chrono::milliseconds(1);

struct Outgoing {
    bool binary = true;
    std::vector<std::uint8_t> bytes;
};

void wipe(std::vector<std::uint8_t>& bytes) {
    volatile std::uint8_t* at = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) at[i] = 0;
}

class Impl;

// One open connection, shared by the reading and the writing coroutine; the
// last of the two to finish frees it.
template <typename Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    Session(Impl& owner, Stream stream)
        : owner_(owner), ws_(std::move(stream)), pause_(ws_.get_executor()) {}

    void start();

  private:
    net::awaitable<void> read_loop();
    net::awaitable<void> write_loop();

    Impl& owner_;
    Stream ws_;
    net::steady_timer pause_;
};

class Impl final : public Connection {
  public:
    Impl(std::string url, Listener& listener, Options options)
        : url_(std::move(url)), listener_(listener), options_(options) {
        net::co_spawn(io_, run(), net::detached);
        thread_ = std::thread([this] {
            io_.run();
            std::lock_guard lock(mutex_);
            thread_done_ = true;
            thread_done_changed_.notify_all();
        });
    }

    ~Impl() override {
        quiet_ = true;
        net::post(io_, [this] {
            closing_ = true;
            // Without an open connection there is nothing to close politely.
            if (!open_) io_.stop();
            wake_writer_.cancel();
        });
        {
            std::unique_lock lock(mutex_);
            thread_done_changed_.wait_for(lock, kCloseWait, [this] { return thread_done_; });
        }
        io_.stop();
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        drop_queue();
    }

    bool send_binary(std::vector<std::uint8_t> bytes) override {
        return send(Outgoing{true, std::move(bytes)});
    }

    bool send_text(std::string text) override {
        return send(Outgoing{false, std::vector<std::uint8_t>(text.begin(), text.end())});
    }

    State state() const override {
        std::lock_guard lock(mutex_);
        return state_;
    }

    // --- On the I/O thread ---------------------------------------------------

    const Options& options() const { return options_; }
    bool closing() const { return closing_; }
    net::steady_timer& wake_writer() { return wake_writer_; }

    std::optional<Outgoing> next_message() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        Outgoing message = std::move(queue_.front());
        queue_.pop_front();
        return message;
    }

    void sent(Outgoing& message) const {
        if (options_.wipe_sent) wipe(message.bytes);
    }

    // Once the owner drops the connection the listener is asked nothing;
    // what is read then is thrown away.
    bool ready_for_message() { return quiet_ || listener_.ready_for_message(); }

    void received(bool binary, const beast::flat_buffer& buffer) {
        if (quiet_) return;
        const auto data = buffer.cdata();
        const auto* bytes = static_cast<const std::uint8_t*>(data.data());
        if (binary) {
            listener_.binary_message(std::span<const std::uint8_t>(bytes, data.size()));
        } else {
            listener_.text_message(
                std::string_view(reinterpret_cast<const char*>(bytes), data.size()));
        }
    }

    // The first end of the open connection is told; later failures of the
    // other coroutine say nothing. True for the first.
    template <typename Stream>
    bool end(Stream& stream, End how, std::string_view error) {
        if (ended_) return false;
        ended_ = true;
        set_ended();
        wake_writer_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(stream).socket().close(ignored);
        if (!quiet_) listener_.ended(how, error);
        return true;
    }

    // After the close handshake this side started: nobody is told.
    template <typename Stream>
    void closed(Stream& stream) {
        ended_ = true;
        set_ended();
        wake_writer_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(stream).socket().close(ignored);
    }

    bool ended() const { return ended_; }

  private:
    bool send(Outgoing message) {
        {
            std::lock_guard lock(mutex_);
            if (state_ != State::Ended) {
                queue_.push_back(std::move(message));
                net::post(io_, [this] { wake_writer_.cancel(); });
                return true;
            }
        }
        sent(message);
        return false;
    }

    void set_ended() {
        std::lock_guard lock(mutex_);
        state_ = State::Ended;
        drop_queue();
    }

    // Under the lock.
    void drop_queue() {
        for (Outgoing& message : queue_) sent(message);
        queue_.clear();
    }

    void connect_failed(std::string_view error) {
        set_ended();
        if (!quiet_) listener_.connect_failed(error);
    }

    void opened() {
        open_ = true;
        {
            std::lock_guard lock(mutex_);
            state_ = State::Open;
        }
        if (!quiet_) listener_.opened();
    }

    template <typename Stream>
    net::awaitable<bool> handshake(Stream& stream, const Url& url);
    net::awaitable<void> run();

    std::string url_;
    Listener& listener_;
    const Options options_;

    mutable std::mutex mutex_;
    State state_ = State::Connecting;
    std::deque<Outgoing> queue_;
    bool thread_done_ = false;
    std::condition_variable thread_done_changed_;
    // Set by the owner's thread once it drops the connection.
    std::atomic<bool> quiet_ = false;

    // Only touched on the I/O thread.
    bool open_ = false;
    bool ended_ = false;
    bool closing_ = false;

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
net::awaitable<void> Session<Stream>::read_loop() {
    auto self = this->shared_from_this();
    beast::flat_buffer buffer;
    while (!owner_.ended()) {
        while (!owner_.ready_for_message()) {
            beast::error_code ignored;
            pause_.expires_after(kReaderPause);
            co_await pause_.async_wait(net::redirect_error(net::use_awaitable, ignored));
            if (owner_.ended() || owner_.closing()) co_return;
        }
        beast::error_code ec;
        co_await ws_.async_read(buffer, net::redirect_error(net::use_awaitable, ec));
        // While this side closes, the close handshake reads what is left.
        if (owner_.ended() || owner_.closing()) co_return;
        if (ec == ws::error::closed) {
            owner_.end(ws_, End::ClosedByPeer, {});
            co_return;
        }
        if (ec) {
            owner_.end(ws_, End::ReadFailed, ec.message());
            co_return;
        }
        owner_.received(ws_.got_binary(), buffer);
        buffer.consume(buffer.size());
    }
}

template <typename Stream>
net::awaitable<void> Session<Stream>::write_loop() {
    auto self = this->shared_from_this();
    while (!owner_.ended()) {
        if (owner_.closing()) {
            beast::error_code ignored;
            co_await ws_.async_close(ws::close_code::normal,
                                     net::redirect_error(net::use_awaitable, ignored));
            owner_.closed(ws_);
            co_return;
        }
        std::optional<Outgoing> message = owner_.next_message();
        if (!message) {
            beast::error_code woken;
            owner_.wake_writer().expires_at(net::steady_timer::time_point::max());
            co_await owner_.wake_writer().async_wait(
                net::redirect_error(net::use_awaitable, woken));
            continue;
        }
        beast::error_code ec;
        ws_.binary(message->binary);
        co_await ws_.async_write(net::buffer(message->bytes),
                                 net::redirect_error(net::use_awaitable, ec));
        owner_.sent(*message);
        if (ec && !owner_.ended()) {
            owner_.end(ws_, End::SendFailed, ec.message());
            co_return;
        }
    }
}

template <typename Stream>
net::awaitable<bool> Impl::handshake(Stream& stream, const Url& url) {
    beast::error_code ec;
    stream.set_option(ws::stream_base::timeout::suggested(beast::role_type::client));
    // The request carries nothing beyond what the protocol needs.
    stream.set_option(ws::stream_base::decorator(
        [](ws::request_type& request) { request.erase(beast::http::field::user_agent); }));
    stream.read_message_max(options_.max_message_bytes);
    co_await stream.async_handshake(url.host_header, url.target,
                                    net::redirect_error(net::use_awaitable, ec));
    if (ec) {
        connect_failed(ec.message());
        co_return false;
    }
    co_return true;
}

net::awaitable<void> Impl::run() {
    const common::Result<Url> url = parse_url(url_);
    if (!url) {
        connect_failed(url.error());
        co_return;
    }
    beast::error_code ec;
    tcp::resolver resolver(io_);
    const auto addresses = co_await resolver.async_resolve(
        url->host, url->port, net::redirect_error(net::use_awaitable, ec));
    if (ec) {
        connect_failed(ec.message());
        co_return;
    }
    if (!url->secure) {
        using Plain = ws::stream<beast::tcp_stream>;
        Plain stream(io_);
        beast::get_lowest_layer(stream).expires_after(options_.connect_timeout);
        co_await beast::get_lowest_layer(stream).async_connect(
            addresses, net::redirect_error(net::use_awaitable, ec));
        if (ec) {
            connect_failed(ec.message());
            co_return;
        }
        beast::get_lowest_layer(stream).expires_never();
        if (!co_await handshake(stream, *url)) co_return;
        opened();
        std::make_shared<Session<Plain>>(*this, std::move(stream))->start();
        co_return;
    }

    // The server's certificate must chain to an authority the system trusts
    // and name the host.
    ssl::context& tls = tls_.emplace(ssl::context::tls_client);
    tls.set_default_verify_paths(ec);
    tls.set_verify_mode(ssl::verify_peer);
    using Secure = ws::stream<beast::ssl_stream<beast::tcp_stream>>;
    Secure stream(io_, tls);
    stream.next_layer().set_verify_callback(ssl::host_name_verification(url->host));
    if (!SSL_set_tlsext_host_name(stream.next_layer().native_handle(), url->host.c_str())) {
        connect_failed("cannot name the server for TLS");
        co_return;
    }
    beast::get_lowest_layer(stream).expires_after(options_.connect_timeout);
    co_await beast::get_lowest_layer(stream).async_connect(
        addresses, net::redirect_error(net::use_awaitable, ec));
    if (!ec) {
        co_await stream.next_layer().async_handshake(ssl::stream_base::client,
                                                     net::redirect_error(net::use_awaitable, ec));
    }
    if (ec) {
        connect_failed(ec.message());
        co_return;
    }
    beast::get_lowest_layer(stream).expires_never();
    if (!co_await handshake(stream, *url)) co_return;
    opened();
    std::make_shared<Session<Secure>>(*this, std::move(stream))->start();
}

}  // namespace

std::unique_ptr<Connection> Connection::open(std::string url, Listener& listener, Options options) {
    return std::make_unique<Impl>(std::move(url), listener, options);
}

}  // namespace vezezavor::websocket
