#pragma once
// The program's purchase, restore and login requests while a purchase
// server serves the run. Each waits for the server's own answer: nothing is
// reported successful before the server confirmed it. A request fails when
// the server refuses it or reports an error, when the connection ends or
// was never made, or when no answer came within the time limit.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "vezezavor/iap_client/iap_client.hpp"
#include "vezezavor/system/system_service.hpp"

namespace vezezavor::runtime {

class PurchaseRequests {
  public:
    using Clock = std::chrono::steady_clock;

    PurchaseRequests(iap_client::IapClient& client, std::chrono::milliseconds timeout)
        : client_(client), timeout_(timeout) {}

    // False, with nothing sent, when the connection has ended: the caller
    // then answers with kServerNotConnected.
    bool connected() const;

    void purchase(std::string product_id, system_service::SystemReply reply, Clock::time_point now);
    void restore(system_service::SystemReply reply, Clock::time_point now);
    void login(iap_client::iap_command::Login command, system_service::SystemReply reply,
               Clock::time_point now);

    // Once per pass: answers what the server reported, then fails what the
    // end of the connection or the time limit leaves unanswered.
    void serve(Clock::time_point now);

    // Fails every waiting request with `reason`, and every later one at once.
    void close(std::string_view reason);

    bool empty() const { return waiting_.empty(); }

  private:
    enum class Kind { Purchase, Restore, Login };
    struct Waiting {
        Kind kind;
        std::string product_id;
        system_service::SystemReply reply;
        Clock::time_point deadline;
    };

    void start(Kind kind, iap_client::IapCommand command, std::string product_id,
               system_service::SystemReply reply, Clock::time_point now);
    void answer(const iap_client::ClientReport& report);
    // The oldest waiting request of that kind (and product), or end().
    std::deque<Waiting>::iterator oldest(Kind kind, std::string_view product_id = {});
    static system_service::SystemEvent failure(const Waiting& waiting, std::string message);
    void fail_all(std::string_view message);

    iap_client::IapClient& client_;
    std::chrono::milliseconds timeout_;
    std::deque<Waiting> waiting_;
    std::optional<std::string> closed_;
};

}  // namespace vezezavor::runtime
