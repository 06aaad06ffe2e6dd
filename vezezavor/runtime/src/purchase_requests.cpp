/*
 * Keeps the program's purchase, restore and login requests in a deque in the order they were sent,
 * each with a deadline. `serve` is called once per pass. It takes the client's reports and matches
 * each to the oldest waiting request of the same kind, and for purchases the same product. Then it
 * fails whatever is left once the connection has ended or the deadline has passed. A server error,
 * `close`, or an ended connection fails every waiting request at once.
 */
#include "purchase_requests.hpp"

#include <fmt/format.h>

#include <utility>

#include "host_texts.hpp"

namespace vezezavor::runtime {

namespace sys = system_service;
namespace iap = iap_client;

bool PurchaseRequests::connected() const {
    // A client in any state other than Ended counts as connected, including one still connecting.
    return client_.state() != iap::ConnectionState::Ended;
}

void PurchaseRequests::purchase(std::string product_id, sys::SystemReply reply,
                                Clock::time_point now) {
    iap::IapCommand command = iap::iap_command::Purchase{product_id};
    start(Kind::Purchase, std::move(command), std::move(product_id), std::move(reply), now);
}

void PurchaseRequests::restore(sys::SystemReply reply, Clock::time_point now) {
    start(Kind::Restore, iap::iap_command::Restore{}, {}, std::move(reply), now);
}

void PurchaseRequests::login(iap::iap_command::Login command, sys::SystemReply reply,
                             Clock::time_point now) {
    start(Kind::Login, std::move(command), {}, std::move(reply), now);
}

void PurchaseRequests::start(Kind kind, iap::IapCommand command, std::string product_id,
                             sys::SystemReply reply, Clock::time_point now) {
    // The deadline is fixed at send time; with a 5000 ms timeout, a request made at t fails at the
    // first `serve` at or after t+5000 ms.
    Waiting waiting{kind, std::move(product_id), std::move(reply), now + timeout_};
    // After `close`, a request is refused with the closing reason before anything is sent.
    if (closed_) {
        (void)waiting.reply(failure(waiting, *closed_));
        return;
    }
    if (!client_.send(std::move(command))) {
        (void)waiting.reply(failure(waiting, std::string(texts::kServerNotConnected)));
        return;
    }
    waiting_.push_back(std::move(waiting));
}

void PurchaseRequests::close(std::string_view reason) {
    closed_ = std::string(reason);
    fail_all(reason);
}

void PurchaseRequests::serve(Clock::time_point now) {
    // The state first: every report made before the client ended is then
    // already among the reports taken next.
    const bool ended = client_.state() == iap::ConnectionState::Ended;
    for (const iap::ClientReport& report : client_.take_reports()) answer(report);
    if (ended) {
        fail_all(texts::kServerGone);
        return;
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // A deadline equal to `now` has expired.
        if (it->deadline > now) {
            ++it;
            continue;
        }
        (void)it->reply(failure(*it, std::string(texts::kServerTimeout)));
        it = waiting_.erase(it);
    }
}

std::deque<PurchaseRequests::Waiting>::iterator PurchaseRequests::oldest(
    Kind kind, std::string_view product_id) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        // For restore and login the product is ignored. For example, purchases of "gem" then
        // "coin" followed by a result for "coin" answer the second one, and "gem" keeps waiting.
        if (it->kind == kind && (kind != Kind::Purchase || it->product_id == product_id)) return it;
    }
    return waiting_.end();
}

void PurchaseRequests::answer(const iap::ClientReport& report) {
    if (const auto* error = std::get_if<iap::ServerError>(&report)) {
        // A server error is not tied to one request, so it fails all of them.
        fail_all(fmt::format(fmt::runtime(texts::kServerError), error->code, error->message));
        return;
    }
    const sys::SystemEvent& event = std::get<sys::SystemEvent>(report);
    std::deque<Waiting>::iterator waiting = waiting_.end();
    sys::SystemEvent reply = event;
    if (const auto* result = std::get_if<sys::SystemEvent::PurchaseResult>(&event)) {
        waiting = oldest(Kind::Purchase, result->product_id);
    } else if (const auto* needed = std::get_if<sys::SystemEvent::LoginRequired>(&event)) {
        waiting = oldest(Kind::Purchase, needed->product_id);
        // A login demand is answered as a failed purchase of that product, so the program gets a
        // purchase result for it.
        reply = sys::SystemEvent::PurchaseResult{needed->product_id, false,
                                                 std::string(texts::kServerWantsLogin)};
    } else if (std::holds_alternative<sys::SystemEvent::RestoreResult>(event)) {
        waiting = oldest(Kind::Restore);
    } else if (std::holds_alternative<sys::SystemEvent::LoginResult>(event)) {
        waiting = oldest(Kind::Login);
    }
    // Reports that match no waiting request, and events of other kinds, are dropped.
    if (waiting == waiting_.end()) return;
    (void)waiting->reply(std::move(reply));
    waiting_.erase(waiting);
}

sys::SystemEvent PurchaseRequests::failure(const Waiting& waiting, std::string message) {
    switch (waiting.kind) {
        case Kind::Purchase:
            return sys::SystemEvent::PurchaseResult{waiting.product_id, false, std::move(message)};
        case Kind::Restore:
            return sys::SystemEvent::RestoreResult{{}, false, std::move(message)};
        case Kind::Login:
            // Login falls through to the return after the switch, which also covers any value
            // outside the three kinds.
            break;
    }
    return sys::SystemEvent::LoginResult{false, std::nullopt, std::move(message)};
}

void PurchaseRequests::fail_all(std::string_view message) {
    for (Waiting& waiting : waiting_) (void)waiting.reply(failure(waiting, std::string(message)));
    // Each request is answered before the queue is cleared.
    waiting_.clear();
}

}  // namespace vezezavor::runtime
