// The purchase client: the purchase messages over one WebSocket connection
// (vezezavor::websocket), which runs on a thread of its own. The client's
// work happens in the connection's listener calls, on that thread. Every
// text of the server or the game's files it prints is escaped first.

#include <fmt/format.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "common/string_escape.hpp"
#include "messages.hpp"
#include "vezezavor/websocket/connection.hpp"

namespace vezezavor::iap_client {
namespace {

namespace ws = vezezavor::websocket;

constexpr std::string_view kClientError =
    "[IAP] Client error: Failed to connect to IAP server: {}\n";
constexpr std::string_view kConnected = "[IAP] Connected to {}\n";
constexpr std::string_view kServerClosed = "[IAP] Server closed connection\n";
constexpr std::string_view kWebSocketError = "[IAP] WebSocket error: {}\n";
constexpr std::string_view kSendFailed = "[IAP] Failed to send command: {}\n";

// With the waiting reports this large in memory the connection reads no
// more, as at kMaxWaitingReports.
constexpr std::size_t kMaxWaitingBytes = std::size_t{8} << 20;

// What a report takes in memory, near enough. A list of products or ids
// takes far more than its bytes on the wire: an empty product is two bytes
// there and a record of four texts here.
std::size_t report_bytes(const ClientReport& report) {
    namespace sys = system_service;
    std::size_t bytes = sizeof(ClientReport);
    if (const auto* error = std::get_if<ServerError>(&report))
        return bytes + error->code.size() + error->message.size();
    const sys::SystemEvent& event = std::get<sys::SystemEvent>(report);
    if (const auto* loaded = std::get_if<sys::SystemEvent::ProductsLoaded>(&event)) {
        for (const sys::PurchaseItem& item : loaded->products)
            bytes += sizeof(item) + item.id.size() + item.name.size() + item.description.size() +
                     item.price.size();
    } else if (const auto* restored = std::get_if<sys::SystemEvent::RestoreResult>(&event)) {
        for (const std::string& id : restored->restored_ids) bytes += sizeof(id) + id.size();
    }
    return bytes;
}

void write_to(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

class Client final : public IapClient, private ws::Listener {
  public:
    Client(std::string endpoint, system_service::SystemEventCallback callback)
        : endpoint_(std::move(endpoint)), callback_(std::move(callback)) {
        ws::Options options;
        // A login's frame holds its password.
        options.wipe_sent = true;
        connection_ = ws::Connection::open(endpoint_, *this, options);
    }

    // The connection goes first: no listener call comes after it.
    ~Client() override { connection_.reset(); }

    bool send(IapCommand command) override {
        return connection_->send_binary(encode_command(command));
    }

    ConnectionState state() const override {
        switch (connection_->state()) {
            case ws::State::Connecting:
                return ConnectionState::Connecting;
            case ws::State::Open:
                return ConnectionState::Connected;
            case ws::State::Ended:
                break;
        }
        return ConnectionState::Ended;
    }

    std::vector<ClientReport> take_reports() override {
        std::lock_guard lock(mutex_);
        std::vector<ClientReport> out(std::make_move_iterator(reports_.begin()),
                                      std::make_move_iterator(reports_.end()));
        reports_.clear();
        waiting_bytes_ = 0;
        return out;
    }

  private:
    // --- The connection's news, on its thread --------------------------------

    void connect_failed(std::string_view error) override {
        write_to(stderr, fmt::format(fmt::runtime(kClientError), common::escape_controls(error)));
    }

    void opened() override {
        write_to(stdout, fmt::format(fmt::runtime(kConnected), common::escape_controls(endpoint_)));
    }

    bool ready_for_message() override {
        std::lock_guard lock(mutex_);
        return reports_.size() < kMaxWaitingReports && waiting_bytes_ < kMaxWaitingBytes;
    }

    // Text messages carry nothing for the client.
    void binary_message(std::span<const std::uint8_t> bytes) override {
        // Every event reaches the host's reports before the program's queue,
        // in the order the server sent them.
        const system_service::SystemEventCallback report = [this](system_service::SystemEvent e) {
            keep_for_host(e);
            if (callback_) callback_(std::move(e));
        };
        if (std::optional<ServerError> error = receive_event(bytes, report))
            keep_for_host(std::move(*error));
    }

    void keep_for_host(ClientReport report) {
        const std::size_t bytes = report_bytes(report);
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
        waiting_bytes_ += bytes;
    }

    void ended(ws::End how, std::string_view error) override {
        switch (how) {
            case ws::End::ClosedByPeer:
                write_to(stdout, kServerClosed);
                return;
            case ws::End::ReadFailed:
                write_to(stderr, fmt::format(fmt::runtime(kWebSocketError),
                                             common::escape_controls(error)));
                return;
            case ws::End::SendFailed:
                write_to(stderr,
                         fmt::format(fmt::runtime(kSendFailed), common::escape_controls(error)));
                return;
        }
    }

    std::string endpoint_;
    system_service::SystemEventCallback callback_;
    std::mutex mutex_;
    std::deque<ClientReport> reports_;
    std::size_t waiting_bytes_ = 0;
    std::unique_ptr<ws::Connection> connection_;
};

}  // namespace

std::unique_ptr<IapClient> spawn_iap_client(std::string endpoint,
                                            system_service::SystemEventCallback callback) {
    return std::make_unique<Client>(std::move(endpoint), std::move(callback));
}

}  // namespace vezezavor::iap_client
