#pragma once
// The system channel: what a running program asks of the player itself (end
// the program, report a runtime error, in-game purchases) and the player's
// answers. Commands and blocking requests go to the main thread; events come
// back, from the main loop or from the purchase-server client through an
// event callback.

#include "common/channel.hpp"
#include "common/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vezezavor::system_service {

// One purchasable item as the game sees it.
struct PurchaseItem {
    std::string id{};
    std::string name{};
    std::string description{};
    std::string price{};  // already formatted for display
    bool purchased = false;
    bool operator==(const PurchaseItem&) const = default;
};

namespace system_command {
struct Exit {
    std::int32_t code = 0;
    bool operator==(const Exit&) const = default;
};
// A runtime error; line and column are those of the failing statement in its
// own file.
struct Error {
    std::optional<std::string> keyword{};
    std::string message{};
    std::optional<std::string> friendly_message{};  // the Markdown report
    std::optional<std::string> file{};
    std::optional<std::string> hint{};
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    bool operator==(const Error&) const = default;
};
struct Purchase {
    std::string product_id{};
    bool operator==(const Purchase&) const = default;
};
struct Restore {
    bool operator==(const Restore&) const = default;
};
// Without a credential the player asks the user.
struct Login {
    std::optional<std::string> credential{};
    bool operator==(const Login&) const = default;
};
struct Logout {
    bool operator==(const Logout&) const = default;
};
}  // namespace system_command

enum class SystemCommandKind : std::uint8_t { Exit, Error, Purchase, Restore, Login, Logout };

struct SystemCommand
    : std::variant<system_command::Exit, system_command::Error, system_command::Purchase,
                   system_command::Restore, system_command::Login, system_command::Logout> {
    using variant::variant;
    using Exit = system_command::Exit;
    using Error = system_command::Error;
    using Purchase = system_command::Purchase;
    using Restore = system_command::Restore;
    using Login = system_command::Login;
    using Logout = system_command::Logout;

    SystemCommandKind kind() const { return static_cast<SystemCommandKind>(index()); }
};

namespace system_event {
// Nothing produces it; a requester treats it as an unexpected answer.
struct Acknowledged {
    bool operator==(const Acknowledged&) const = default;
};
struct ProductsLoaded {
    std::vector<PurchaseItem> products{};
    bool operator==(const ProductsLoaded&) const = default;
};
struct PurchaseResult {
    std::string product_id{};
    bool success = false;
    std::optional<std::string> error{};
    bool operator==(const PurchaseResult&) const = default;
};
struct RestoreResult {
    std::vector<std::string> restored_ids{};
    bool success = false;
    std::optional<std::string> error{};
    bool operator==(const RestoreResult&) const = default;
};
struct LoginRequired {
    std::string product_id{};
    bool operator==(const LoginRequired&) const = default;
};
struct LoginResult {
    bool success = false;
    std::optional<std::string> user_name{};
    std::optional<std::string> error{};
    bool operator==(const LoginResult&) const = default;
};
struct LogoutResult {
    bool success = false;
    bool operator==(const LogoutResult&) const = default;
};
}  // namespace system_event

enum class SystemEventKind : std::uint8_t {
    Acknowledged,
    ProductsLoaded,
    PurchaseResult,
    RestoreResult,
    LoginRequired,
    LoginResult,
    LogoutResult,
};

struct SystemEvent : std::variant<system_event::Acknowledged, system_event::ProductsLoaded,
                                  system_event::PurchaseResult, system_event::RestoreResult,
                                  system_event::LoginRequired, system_event::LoginResult,
                                  system_event::LogoutResult> {
    using variant::variant;
    using Acknowledged = system_event::Acknowledged;
    using ProductsLoaded = system_event::ProductsLoaded;
    using PurchaseResult = system_event::PurchaseResult;
    using RestoreResult = system_event::RestoreResult;
    using LoginRequired = system_event::LoginRequired;
    using LoginResult = system_event::LoginResult;
    using LogoutResult = system_event::LogoutResult;

    SystemEventKind kind() const { return static_cast<SystemEventKind>(index()); }
};

// A command paired with its one-slot reply; into_parts() splits it.
using SystemBlockingRequest = common::BlockingRequest<SystemCommand, SystemEvent>;
using SystemReply = common::ReplySender<SystemEvent>;
// Queues one event for the program without waiting; harmless once the
// program's end is gone.
using SystemEventCallback = std::function<void(SystemEvent)>;

// The interpreter's end, shared by all its threads; every operation is
// thread-safe and reports failures as text.
class SystemServiceClient {
  public:
    virtual ~SystemServiceClient() = default;

    virtual common::Result<void> send(SystemCommand command) = 0;
    // Waits without a time limit for the one answer.
    virtual common::Result<SystemEvent> send_blocking(SystemCommand command) = 0;
    virtual common::Result<std::optional<SystemEvent>> try_recv_event() = 0;
    virtual common::Result<SystemEvent> recv_event() = 0;
};

class SystemServiceHost {
  public:
    virtual ~SystemServiceHost() = default;
    // Everything queued now, in order, without waiting.
    virtual std::vector<SystemCommand> drain_commands() = 0;
};

class SystemChannelClient final : public SystemServiceClient {
  public:
    explicit SystemChannelClient(common::ServiceChannelClient<SystemCommand, SystemEvent> channel)
        : channel_(std::move(channel)) {}

    common::Result<void> send(SystemCommand command) override;
    common::Result<SystemEvent> send_blocking(SystemCommand command) override;
    common::Result<std::optional<SystemEvent>> try_recv_event() override;
    common::Result<SystemEvent> recv_event() override;

  private:
    common::ServiceChannelClient<SystemCommand, SystemEvent> channel_;
};

class SystemChannelHost final : public SystemServiceHost {
  public:
    explicit SystemChannelHost(common::ServiceChannelHost<SystemCommand, SystemEvent> channel)
        : channel_(std::move(channel)) {}

    std::vector<SystemCommand> drain_commands() override;
    std::vector<SystemBlockingRequest> drain_blocking_requests();
    // Holds its own sender on the event queue, so it keeps working (and the
    // queue stays open) after this host end is gone.
    SystemEventCallback event_callback() const;

  private:
    common::ServiceChannelHost<SystemCommand, SystemEvent> channel_;
};

// The events a program has not taken that the channel keeps; an older one
// is dropped to make room. Nothing waits for room: a purchase server that
// floods the player with events must not fill its memory.
inline constexpr std::size_t kSystemEventsKept = 16;

// Both ends, connected; commands and blocking requests unbounded, events
// kept up to kSystemEventsKept.
std::pair<SystemChannelHost, SystemChannelClient> system_channel();

}  // namespace vezezavor::system_service
