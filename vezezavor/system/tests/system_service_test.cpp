/*
 * Tests the channel pair from `system_channel()`. The host side drains one-way commands and
 * blocking requests. The client side sends both kinds and reads the events that the host's event
 * callback pushes. The tests check each kind's ordinal, the order in which drained commands
 * arrive, and that a blocking request dropped without an answer fails its sender. They also check
 * that concurrent blocking senders each get their own reply, the exact error texts once either end
 * is gone, and that unread events are capped at `kSystemEventsKept`, keeping the newest.
 */
#include "vezezavor/system/system_service.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vezezavor::system_service {
namespace {

template <typename R>
std::string error_of(R result) {
    // Turns a result into its error text, or a fixed marker on success, so `EXPECT_EQ` on error
    // strings also fails visibly when the call unexpectedly succeeds.
    return result ? std::string("<succeeded>") : std::string(result.error());
}

// Waits for `count` blocking requests, then answers or drops each.
std::thread answer_requests(SystemChannelHost& host, std::size_t count, bool answer) {
    // The host is captured by reference, so the caller must join this thread before the host is
    // destroyed. Requests are gathered across several drains because one drain may return fewer
    // than `count`.
    return std::thread([&host, count, answer] {
        std::vector<SystemBlockingRequest> requests;
        while (requests.size() < count) {
            for (auto& request : host.drain_blocking_requests())
                requests.push_back(std::move(request));
            std::this_thread::yield();
        }
        for (auto& request : requests) {
            // `into_parts` separates the command from its reply; with `answer` false the reply is
            // destroyed unanswered at the end of the iteration.
            auto [command, reply] = std::move(request).into_parts();
            if (!answer) continue;
            // Only purchases are expected here (`std::get` throws on any other kind). Echoing the
            // product id lets each sender check that the answer is its own.
            const auto& purchase = std::get<SystemCommand::Purchase>(command);
            EXPECT_TRUE(
                reply(SystemEvent::PurchaseResult{purchase.product_id, true, std::nullopt}));
        }
    });
}

TEST(SystemChannel, KindsInTheirDefinedOrder) {
    // Each pair pins a variant alternative to its `kind()` ordinal, so reordering the alternatives
    // breaks these checks.
    const std::pair<SystemCommand, int> commands[] = {
        {SystemCommand::Exit{}, 0},    {SystemCommand::Error{}, 1}, {SystemCommand::Purchase{}, 2},
        {SystemCommand::Restore{}, 3}, {SystemCommand::Login{}, 4}, {SystemCommand::Logout{}, 5},
    };
    for (const auto& [command, index] : commands)
        EXPECT_EQ(static_cast<int>(command.kind()), index);
    const std::pair<SystemEvent, int> events[] = {
        {SystemEvent::Acknowledged{}, 0},   {SystemEvent::ProductsLoaded{}, 1},
        {SystemEvent::PurchaseResult{}, 2}, {SystemEvent::RestoreResult{}, 3},
        {SystemEvent::LoginRequired{}, 4},  {SystemEvent::LoginResult{}, 5},
        {SystemEvent::LogoutResult{}, 6},
    };
    for (const auto& [event, index] : events) EXPECT_EQ(static_cast<int>(event.kind()), index);
}

TEST(SystemChannel, CommandsArriveInOrderAndAnEmptyDrainReturnsAtOnce) {
    auto [host, client] = system_channel();
    EXPECT_TRUE(host.drain_commands().empty());
    SystemCommand::Error report{
        .keyword = "PRINT", .message = "Division by zero", .line = 3, .column = 7};
    ASSERT_TRUE(client.send(report));
    ASSERT_TRUE(client.send(SystemCommand::Exit{1}));
    // Both sends returned before this drain, so it sees both commands, in send order.
    auto commands = host.drain_commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], SystemCommand(report));
    EXPECT_EQ(commands[1], SystemCommand(SystemCommand::Exit{1}));
    EXPECT_TRUE(host.drain_commands().empty());
}

TEST(SystemChannel, UnansweredBlockingExitFailsItsSender) {
    auto [host, client] = system_channel();
    // The loop returns as soon as a request shows up, destroying the request without a reply.
    // `send_blocking` must then fail rather than wait forever.
    std::thread main_loop([&, &host = host] {
        for (;;) {
            auto requests = host.drain_blocking_requests();
            if (!requests.empty()) return;  // an exit is not answered
            std::this_thread::yield();
        }
    });
    auto result = client.send_blocking(SystemCommand::Exit{0});
    main_loop.join();
    EXPECT_EQ(error_of(std::move(result)),
              "SystemChannel recv response failed: receiving on a closed channel");
}

TEST(SystemChannel, ConcurrentRequestsEachGetTheirOwnAnswer) {
    auto [host, client] = system_channel();
    auto main_loop = answer_requests(host, 2, true);
    common::Result<SystemEvent> other;
    std::thread second(
        [&, &client = client] { other = client.send_blocking(SystemCommand::Purchase{"GEMS"}); });
    auto mine = client.send_blocking(SystemCommand::Purchase{"COINS"});
    second.join();
    main_loop.join();
    ASSERT_TRUE(mine);
    ASSERT_TRUE(other);
    EXPECT_EQ(*mine, SystemEvent(SystemEvent::PurchaseResult{"COINS", true, std::nullopt}));
    EXPECT_EQ(*other, SystemEvent(SystemEvent::PurchaseResult{"GEMS", true, std::nullopt}));
}

TEST(SystemChannel, HostGoneTextsAndTheCallbackKeepingEventsOpen) {
    auto [host, client] = system_channel();
    // The callback is taken before the host is moved out and destroyed; it alone keeps the event
    // path open.
    auto callback = host.event_callback();
    { auto gone = std::move(host); }

    // With the host gone, both kinds of send fail at once, each with a text naming the operation.
    EXPECT_EQ(error_of(client.send(SystemCommand::Logout{})),
              "SystemChannel send failed: sending on a closed channel");
    EXPECT_EQ(error_of(client.send_blocking(SystemCommand::Restore{})),
              "SystemChannel send_blocking failed: sending on a closed channel");

    // The purchase client's callback still reaches the program.
    callback(SystemEvent::LoginResult{true, "ana", std::nullopt});
    // `try_recv_event` gives a result holding an optional: the result fails on disconnection, and
    // an empty optional means no event is waiting.
    auto event = client.try_recv_event();
    ASSERT_TRUE(event && event->has_value());
    EXPECT_EQ(**event, SystemEvent(SystemEvent::LoginResult{true, "ana", std::nullopt}));
    auto empty = client.try_recv_event();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_value());

    // Releasing the last callback closes the event path, so reads report disconnection instead of
    // an empty queue.
    callback = nullptr;
    EXPECT_EQ(error_of(client.try_recv_event()), "SystemChannel event channel disconnected");
    EXPECT_EQ(error_of(client.recv_event()),
              "SystemChannel recv event failed: receiving on a closed channel");
}

// Nothing in the program takes these events: a flood of them keeps only
// the latest, and the sender never waits.
TEST(SystemChannel, EventsNobodyTakesAreKeptUpToTheLimit) {
    auto [host, client] = system_channel();
    auto callback = host.event_callback();
    // Sending ten beyond the limit drops the oldest ten (ids "0" to "9"). The first kept event is
    // therefore "10" and the last is `sent - 1`.
    const std::size_t sent = kSystemEventsKept + 10;
    for (std::size_t i = 0; i < sent; ++i) callback(SystemEvent::LoginRequired{std::to_string(i)});
    std::vector<std::string> kept;
    // Stops on an error or on the first empty read.
    while (auto event = client.try_recv_event()) {
        if (!event->has_value()) break;
        kept.push_back(std::get<SystemEvent::LoginRequired>(**event).product_id);
    }
    ASSERT_EQ(kept.size(), kSystemEventsKept);
    EXPECT_EQ(kept.front(), "10");
    EXPECT_EQ(kept.back(), std::to_string(sent - 1));
}

TEST(SystemChannel, CallbackAfterTheClientIsGoneDropsTheEvent) {
    auto [host, client] = system_channel();
    auto callback = host.event_callback();
    { auto gone = std::move(client); }
    // With the client gone, events from this thread and from another are discarded without failing
    // or blocking the caller.
    callback(SystemEvent::LogoutResult{true});
    std::thread from_elsewhere([callback] {
        callback(SystemEvent::ProductsLoaded{{{"id", "Gems", "", "$1", false}}});
    });
    from_elsewhere.join();
    EXPECT_TRUE(host.drain_commands().empty());
}

}  // namespace
}  // namespace vezezavor::system_service
