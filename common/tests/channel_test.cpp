/*
 * Tests the channel library through its public ends. Queue channels come in unbounded, bounded and
 * ring forms, each split into a sender and a receiver; reply slots carry a single answer; service
 * channels pair a host with a client. Most tests fill a queue or drop one end, then check what the
 * other end sees, down to the exact error texts. Threads act as concurrent peers. To show that a
 * call blocks, a test sleeps for kSettle and then checks a flag. Moving an end into a scoped local
 * drops that end partway through a test.
 */
#include "common/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Long enough for a sender that should be blocked to have returned if it
// were not; the checks below only ever fail when blocking is broken.
constexpr auto kSettle = 50ms;

// A braced list passed straight to EXPECT_EQ would be split at its commas into several macro
// arguments; wrapping it in this call keeps it one argument and gives it a vector type to compare
// with.
std::vector<int> values(std::vector<int> v) {
    return v;
}

TEST(ChannelQueue, DeliversInOrderThroughEveryReceiveStyle) {
    auto [tx, rx] = common::unbounded_channel<int>();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(i));
    // try_recv nests an optional inside a result, so the value needs two dereferences: the outer
    // level reports whether the channel is closed, the inner one whether an item was there.
    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(**first, 0);
    // recv has only one level, because it waits for an item or for closure.
    auto second = rx.recv();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 1);
    auto rest = rx.drain();
    ASSERT_EQ(rest.size(), 98u);
    for (int i = 0; i < 98; ++i) EXPECT_EQ(rest[static_cast<std::size_t>(i)], i + 2);
    auto empty = rx.try_recv();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_value());
    EXPECT_TRUE(rx.drain().empty());
}

TEST(ChannelQueue, InterleavedSendAndReceiveKeepsOrder) {
    auto [tx, rx] = common::unbounded_channel<std::string>();
    std::vector<std::string> got;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(tx.send(std::to_string(i)));
        ASSERT_TRUE(tx.send(std::to_string(i) + "b"));
        auto one = rx.try_recv();
        ASSERT_TRUE(one && one->has_value());
        got.push_back(std::move(**one));
    }
    // drain_into appends to the vector it is given, after the 1000 items already taken one at a
    // time.
    rx.drain_into(got);
    ASSERT_EQ(got.size(), 2000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(got[static_cast<std::size_t>(2 * i)], std::to_string(i));
        EXPECT_EQ(got[static_cast<std::size_t>(2 * i + 1)], std::to_string(i) + "b");
    }
}

// Capacity 4: the first four sends fill the queue, so the fifth, on its own thread, has to wait.
TEST(ChannelQueue, BoundedSenderWaitsUntilTheReceiverMakesRoom) {
    auto [tx, rx] = common::bounded_channel<int>(4);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(tx.send(i));
    std::atomic<bool> sent{false};
    std::thread late([&, &tx = tx] {
        EXPECT_TRUE(tx.send(4));
        sent = true;
    });
    std::this_thread::sleep_for(kSettle);
    // After kSettle the late sender must still be blocked, because no room has been freed yet.
    EXPECT_FALSE(sent.load());
    // Draining all four items frees room, which releases the waiting sender; its item 4 is then
    // the only one left.
    EXPECT_EQ(rx.drain(), values({0, 1, 2, 3}));
    late.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(rx.drain(), values({4}));
}

TEST(ChannelQueue, ReceiverGoneRefusesSendsAndReleasesWaitingSenders) {
    auto [tx, rx] = common::bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    common::Result<void, common::ChannelClosed> blocked_result;
    std::thread blocked([&, &tx = tx] { blocked_result = tx.send(2); });
    // Gives the second send time to reach its wait before the receiver is destroyed in the block
    // below.
    std::this_thread::sleep_for(kSettle);
    { auto gone = std::move(rx); }
    blocked.join();
    // Dropping the receiver wakes the blocked sender with an error instead of leaving it waiting;
    // every later send fails the same way.
    ASSERT_FALSE(blocked_result);
    EXPECT_EQ(blocked_result.error().description, "sending on a closed channel");
    auto after = tx.send(3);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().description, "sending on a closed channel");
}

TEST(ChannelQueue, SendersGoneLeaveQueuedItemsThenReportClosed) {
    auto [tx, rx] = common::unbounded_channel<int>();
    {
        // A second sender: dropping the original below does not close the channel while this copy
        // lives.
        auto copy = tx;
        ASSERT_TRUE(copy.send(7));
        { auto gone = std::move(tx); }
        ASSERT_TRUE(copy.send(8));
    }
    // Once every sender is gone, the items already queued can still be received, in order.
    EXPECT_EQ(*rx.recv(), 7);
    EXPECT_EQ(**rx.try_recv(), 8);
    // With the queue empty and no sender left, try_recv reports closed instead of empty, and recv
    // returns the same error rather than waiting.
    auto closed = rx.try_recv();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().description, "receiving on a closed channel");
    auto waiting = rx.recv();
    ASSERT_FALSE(waiting);
    EXPECT_EQ(waiting.error().description, "receiving on a closed channel");
}

TEST(ChannelQueue, WaitingReceiverWakesWhenLastSenderLeaves) {
    auto [tx, rx] = common::unbounded_channel<int>();
    std::thread leaver([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(kSettle);
        auto gone = std::move(tx);
    });
    auto result = rx.recv();
    leaver.join();
    EXPECT_FALSE(result);
}

TEST(ChannelQueue, RingKeepsTheNewestAndCountsWhatItDropped) {
    // Capacity 3: sends never fail, and once full each send drops the oldest item. Ten sends keep
    // 7, 8 and 9 and count 0 to 6 as dropped (7). Taking 7 frees one slot, so 10 fits and the
    // contents are 8, 9, 10.
    auto [tx, rx] = common::ring_channel<int>(3);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(tx.send(i));
    EXPECT_EQ(rx.size(), 3u);
    EXPECT_EQ(rx.dropped(), 7u);
    EXPECT_EQ(**rx.try_recv(), 7);
    ASSERT_TRUE(tx.send(10));
    EXPECT_EQ(rx.drain(), values({8, 9, 10}));
}

TEST(ChannelQueue, ManyProducersEachKeepTheirOrder) {
    constexpr int kProducers = 4;
    constexpr int kEach = 5000;
    // Four producers send 5000 items each through a queue of capacity 8, so senders block often;
    // only each producer's own order must hold.
    auto [tx, rx] = common::bounded_channel<std::pair<int, int>>(8);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // Each thread holds its own copy of the sender.
        producers.emplace_back([p, tx = tx] {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({p, i}));
        });
    }
    { auto mine = std::move(tx); }
    // The local sender was dropped just above, so recv fails once all four producer copies exit,
    // and that ends the loop below.
    std::vector<int> next(kProducers, 0);
    int total = 0;
    while (auto item = rx.recv()) {
        auto [p, i] = *item;
        // next[p] is the index expected next from producer p; any reorder within one producer
        // fails here.
        EXPECT_EQ(i, next[static_cast<std::size_t>(p)]++);
        ++total;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(total, kProducers * kEach);
}

TEST(ChannelReplySlot, CarriesOneAnswer) {
    // waiting() stays true until an answer is given or the answer end is dropped.
    auto [reply, answer] = common::reply_slot<std::string>();
    EXPECT_TRUE(reply.waiting());
    ASSERT_TRUE(reply("done"));
    EXPECT_FALSE(reply.waiting());
    auto got = answer.recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "done");
    // A second answer is refused. Reply-slot errors are plain strings, unlike the queue errors,
    // which carry a description field.
    auto again = reply("twice");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Failed to send blocking response: receiver dropped");
}

TEST(ChannelReplySlot, SenderDroppedWithoutAnswerClosesTheWait) {
    auto [reply, answer] = common::reply_slot<int>();
    std::thread dropper([reply = std::move(reply)]() mutable {
        std::this_thread::sleep_for(kSettle);
        auto gone = std::move(reply);
    });
    auto got = answer.recv();
    dropper.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().description, "receiving on a closed channel");
}

TEST(ChannelReplySlot, AnswerToARequesterThatLeftFails) {
    // A unique_ptr payload shows the slot accepts move-only values.
    auto [reply, answer] = common::reply_slot<std::unique_ptr<int>>();
    { auto gone = std::move(answer); }
    // Once the answer end is gone, waiting() turns false and answering fails.
    EXPECT_FALSE(reply.waiting());
    auto sent = reply(std::make_unique<int>(1));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Failed to send blocking response: receiver dropped");
}

using TestChannel = std::pair<common::ServiceChannelHost<int, std::string>,
                              common::ServiceChannelClient<int, std::string>>;

// The name given here is the prefix of every error text the service channel builds.
// BoundedEventQueueDropsTheOldest passes an event capacity of 2.
TestChannel make_test_channel(std::size_t command_capacity = 0, std::size_t event_capacity = 0) {
    return common::make_service_channel<int, std::string>(
        {"TestChannel", command_capacity, event_capacity});
}

// Two callers block at once; each must get the answer to its own command through its own slot, not
// the other's.
TEST(ChannelService, BlockingRequestsAreAnsweredThroughTheirOwnSlot) {
    auto [host, client] = make_test_channel();
    std::thread answerer([&, &host = host] {
        int answered = 0;
        // Keeps draining until both requests are answered, because they may arrive in separate
        // drains.
        while (answered < 2) {
            for (auto& request : host.drain_blocking_requests()) {
                // into_parts consumes the request, splitting it into the command and the slot that
                // reaches its caller.
                auto [command, reply] = std::move(request).into_parts();
                EXPECT_TRUE(reply("answer " + std::to_string(command)));
                ++answered;
            }
            std::this_thread::yield();
        }
    });
    std::string second;
    std::thread other([&, &client = client] { second = *client.send_blocking(2); });
    auto first = client.send_blocking(1);
    other.join();
    answerer.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "answer 1");
    EXPECT_EQ(second, "answer 2");
}

// Error texts follow the pattern of channel name, then operation, then the queue's own
// description.
TEST(ChannelService, ClosedChannelTextsCarryTheChannelName) {
    auto [host, client] = make_test_channel();
    host.push_event("queued");
    std::thread dropper([&, &host = host] {
        for (;;) {
            auto requests = host.drain_blocking_requests();
            // Returning drops the drained requests, and with them their reply slots, unanswered.
            if (!requests.empty()) return;  // dropped here without an answer
            std::this_thread::yield();
        }
    });
    auto unanswered = client.send_blocking(5);
    dropper.join();
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(),
              "TestChannel recv response failed: receiving on a closed channel");

    auto none_yet = client.try_recv_event();
    ASSERT_TRUE(none_yet);
    EXPECT_EQ(none_yet->value_or(""), "queued");

    { auto gone = std::move(host); }
    // With the host gone, both kinds of send fail. try_recv_event reports the disconnect with its
    // own wording, not the queue's closed-channel text.
    auto send = client.send(1);
    ASSERT_FALSE(send);
    EXPECT_EQ(send.error(), "TestChannel send failed: sending on a closed channel");
    auto blocking = client.send_blocking(1);
    ASSERT_FALSE(blocking);
    EXPECT_EQ(blocking.error(), "TestChannel send_blocking failed: sending on a closed channel");
    auto try_event = client.try_recv_event();
    ASSERT_FALSE(try_event);
    EXPECT_EQ(try_event.error(), "TestChannel event channel disconnected");
    auto event = client.recv_event();
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error(), "TestChannel recv event failed: receiving on a closed channel");
}

TEST(ChannelService, EventSendersKeepTheEventQueueOpen) {
    auto [host, client] = make_test_channel();
    // A separate event sender keeps the event queue open after the host is dropped.
    auto extra = host.event_sender();
    { auto gone = std::move(host); }
    ASSERT_TRUE(extra.send("late"));
    EXPECT_EQ(*client.recv_event(), "late");
    auto empty = client.try_recv_event();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_value());
}

TEST(ChannelService, ClientGoneMakesHostDrainTheRestAndDropEvents) {
    auto [host, client] = make_test_channel();
    ASSERT_TRUE(client.send(1));
    ASSERT_TRUE(client.send(2));
    { auto gone = std::move(client); }
    // Pushing an event with no client left must not disturb the host; the queued commands still
    // drain in order.
    host.push_event("nobody listens");
    EXPECT_EQ(host.drain_commands(), values({1, 2}));
    EXPECT_TRUE(host.drain_commands().empty());
    EXPECT_TRUE(host.drain_blocking_requests().empty());
}

TEST(ChannelService, BoundedEventQueueDropsTheOldest) {
    // Event capacity 2: five pushes keep only the newest two, "3" and "4".
    auto [host, client] = make_test_channel(0, 2);
    for (int i = 0; i < 5; ++i) host.push_event(std::to_string(i));
    EXPECT_EQ(*client.recv_event(), "3");
    EXPECT_EQ(*client.recv_event(), "4");
}

}  // namespace
