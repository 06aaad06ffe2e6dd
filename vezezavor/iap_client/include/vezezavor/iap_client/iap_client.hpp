#pragma once
// The client of a game's own purchase server: one WebSocket connection on a
// thread of its own, over which the host's purchase requests go out as
// frames on the purchase channel and the server's events come back. The
// client applies each event to the process-wide purchase state before it
// reports it, both to the program's event queue and to the host, which
// answers the program's waiting purchase statements from those reports.
//
// The endpoint is a ws:// or wss:// URL; wss:// verifies the server's
// certificate against the system's trusted authorities.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vezezavor/iap_client/iap_command.hpp"
#include "vezezavor/system/system_service.hpp"

namespace vezezavor::iap_client {

// The server's error event; the game only learns of it as the failure of
// the requests it was waiting on.
struct ServerError {
    std::string code;
    std::string message;
    bool operator==(const ServerError&) const = default;
};

using ClientReport = std::variant<system_service::SystemEvent, ServerError>;

enum class ConnectionState { Connecting, Connected, Ended };

// The host's end of a running client; every operation is thread-safe.
class IapClient {
  public:
    virtual ~IapClient() = default;
    // Queues the command without waiting; false once the client has ended.
    // Commands queued while connecting are sent in order once connected.
    virtual bool send(IapCommand command) = 0;
    // An ended client never connects again. Every report made before the
    // client ended is already waiting in take_reports when this says so.
    virtual ConnectionState state() const = 0;
    // What the server reported since the last call, in order.
    virtual std::vector<ClientReport> take_reports() = 0;
};

// Starts the client's thread and begins connecting at once. The callback
// gets every event the program's queue should see; it must not block.
// Dropping the returned client closes the connection and ends the thread.
std::unique_ptr<IapClient> spawn_iap_client(std::string endpoint,
                                            system_service::SystemEventCallback callback);

// What became of a checkout page: opened, refused for its address, or not
// opened because no opener was found on PATH or the one found did not start.
enum class CheckoutOutcome { Opened, Refused, NoOpener, NotStarted };

// Starts "xdg-open" from a directory on PATH, without a shell, with the URL
// as its only argument, and does not wait for it (the child is reaped in
// the background). Only http:// and https:// URLs without blanks or control
// characters are opened.
CheckoutOutcome open_checkout_url(std::string_view url);

}  // namespace vezezavor::iap_client
