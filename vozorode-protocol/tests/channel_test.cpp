/*
 * Exercises the host and client ends made by gfx_channel(). It covers sends that block at the
 * command queue's capacity, blocking requests and their one-shot replies, the bounded event queue,
 * and the exact error texts when either end is gone. It also checks that one client shared across
 * threads keeps each thread's commands in order.
 */
#include "vozorode_protocol/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vozorode_protocol {
namespace {

using namespace std::chrono_literals;

// Time for a sender that should be waiting to have returned if it were not.
constexpr auto kSettle = 50ms;

// Turns a result into its error text, or into "<succeeded>", so an unexpected success shows up as
// a text mismatch instead of a call to error() on a success.
template <typename R>
std::string error_of(R result) {
    return result ? std::string("<succeeded>") : std::string(result.error());
}

GfxCommand pset(int i) {
    return PsetCmd{.x = i, .y = 0, .color = 15};
}

// Spins until at least one blocking request has arrived, then returns the whole drained batch. It
// never returns if no request is sent.
template <typename Host>
std::vector<BlockingRequest> wait_for_requests(Host& host) {
    for (;;) {
        auto requests = host.drain_blocking_requests();
        if (!requests.empty()) return requests;
        std::this_thread::yield();
    }
}

TEST(GfxChannel, ASendBeyondTheCapacityWaitsUntilTheHostDrains) {
    auto [host, client] = gfx_channel();
    const int capacity = static_cast<int>(kGfxCommandQueueCapacity);
    for (int i = 0; i < capacity; ++i) ASSERT_TRUE(client.send(pset(i)));
    std::atomic<bool> returned{false};
    std::thread sender([&, &client = client] {
        EXPECT_TRUE(client.send(pset(capacity)));
        returned = true;
    });
    // After kSettle the extra send, one beyond capacity, must still be waiting for room.
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(returned.load());

    // Draining frees the queue and lets the blocked send finish. The first batch holds exactly the
    // capacity commands in send order, and the extra command comes in the next drain.
    auto first = host.drain_commands();
    sender.join();
    EXPECT_TRUE(returned.load());
    ASSERT_EQ(first.size(), kGfxCommandQueueCapacity);
    EXPECT_EQ(first.front(), pset(0));
    EXPECT_EQ(first.back(), pset(capacity - 1));
    auto second = host.drain_commands();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], pset(capacity));
}

TEST(GfxChannel, BlockingRequestGetsItsOwnReply) {
    auto [host, client] = gfx_channel();
    std::thread main_loop([&, &host = host] {
        for (auto& request : wait_for_requests(host)) {
            // into_parts splits the request into its command and the reply function that answers
            // this one requester.
            auto [command, reply] = std::move(request).into_parts();
            auto* window = command.get_if<CreateWindowCmd>();
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(reply(GfxEvent::Ready{window->width, window->height, false, std::nullopt}));
        }
    });
    auto answer =
        client.send_blocking(CreateWindowCmd{.width = 640, .height = 480, .title = "DuzivIRORE"});
    main_loop.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, GfxEvent(GfxEvent::Ready{640, 480, false, std::nullopt}));
}

TEST(GfxChannel, DroppedRequestAndLateReplyTexts) {
    auto [host, client] = gfx_channel();
    // Takes the request and lets it go unanswered when the returned vector is destroyed, so the
    // waiting client sees a closed reply channel.
    std::thread dropper([&, &host = host] { wait_for_requests(host); });
    auto dropped = client.send_blocking(LoadTextureCmd{.name = "HERO"});
    dropper.join();
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), "GfxChannel recv response failed: receiving on a closed channel");

    // A requester that gave up: the reply fails, the main loop carries on.
    auto [reply, answer] = common::reply_slot<GfxEvent>();
    BlockingRequest orphan{LoadFontCmd{.name = "F"}, std::move(reply)};
    { auto gone = std::move(answer); }
    auto [command, orphan_reply] = std::move(orphan).into_parts();
    auto sent = orphan_reply(GfxEvent::Ack{});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Failed to send blocking response: receiver dropped");
}

TEST(GfxChannel, EventsWithoutAReaderStayBoundedAndRepliesStillArrive) {
    auto [host, client] = gfx_channel();
    // Four axis events a frame for a long time, nobody reading them.
    for (int frame = 0; frame < 5000; ++frame) {
        for (std::uint8_t axis = 0; axis < 4; ++axis) {
            host.push_event(GfxEvent::GamepadAxis{0, axis, static_cast<float>(frame)});
        }
    }
    host.push_event(GfxEvent::KeyDown{"A", 4, 0});

    std::thread main_loop([&, &host = host] {
        for (auto& request : wait_for_requests(host)) {
            auto [command, reply] = std::move(request).into_parts();
            // The reply still reaches the client while the event queue is full.
            EXPECT_TRUE(reply(GfxEvent::ResourceLoaded{"HERO", 8, 8}));
        }
    });
    auto answer = client.send_blocking(LoadTextureCmd{.name = "HERO", .data = "AAAA"});
    main_loop.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind(), GfxEventKind::ResourceLoaded);

    std::size_t kept = 0;
    std::optional<GfxEvent> last;
    // try_recv_event yields a result holding an optional. An empty optional ends the loop through
    // the break, and an error ends it through the while condition.
    while (auto event = client.try_recv_event()) {
        if (!event->has_value()) break;
        last = std::move(*event);
        ++kept;
    }
    EXPECT_EQ(kept, kGfxEventQueueCapacity);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, GfxEvent(GfxEvent::KeyDown{"A", 4, 0}));
}

TEST(GfxChannel, EmptyEventQueueIsNotAFailure) {
    auto [host, client] = gfx_channel();
    // An empty queue is a success holding no event, not an error.
    auto none = client.try_recv_event();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    host.push_event(GfxEvent::WindowClosed{});
    auto one = client.recv_event();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->kind(), GfxEventKind::WindowClosed);
}

TEST(GfxChannel, HostGoneFailsEveryClientOperationWithItsText) {
    auto [host, client] = gfx_channel();
    // An event pushed before the host is destroyed can still be read afterwards.
    host.push_event(GfxEvent::TypingFinished{});
    { auto gone = std::move(host); }

    auto queued = client.try_recv_event();
    ASSERT_TRUE(queued && queued->has_value());

    struct Case {
        std::string_view operation;
        std::string error;
        std::string_view expected;
    };
    // Each client operation has its own error text once the host is gone; all four are checked,
    // even after one fails.
    const Case cases[] = {
        {"send", error_of(client.send(BeginFrameCmd{})),
         "GfxChannel send failed: sending on a closed channel"},
        {"send_blocking", error_of(client.send_blocking(CreateWindowCmd{})),
         "GfxChannel send_blocking failed: sending on a closed channel"},
        {"try_recv_event", error_of(client.try_recv_event()),
         "GfxChannel event channel disconnected"},
        {"recv_event", error_of(client.recv_event()),
         "GfxChannel recv event failed: receiving on a closed channel"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.expected) << c.operation;
}

TEST(GfxChannel, ClientGoneLeavesQueuedCommandsAndSwallowsEvents) {
    auto [host, client] = gfx_channel();
    ASSERT_TRUE(client.send(pset(1)));
    { auto gone = std::move(client); }
    host.push_event(GfxEvent::Ack{});
    EXPECT_EQ(host.drain_commands().size(), 1u);
    EXPECT_TRUE(host.drain_commands().empty());
    EXPECT_TRUE(host.drain_blocking_requests().empty());
}

TEST(GfxChannel, SharedClientServesSeveralThreads) {
    // Three threads send through one client held by shared_ptr; y is the thread number and x
    // counts from 0 within each thread.
    auto [host, client_value] = gfx_channel();
    std::shared_ptr<GfxServiceClient> client =
        std::make_shared<GfxChannelClient>(std::move(client_value));
    constexpr int kPerThread = 2000;
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([client, t] {
            for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(client->send(PsetCmd{.x = i, .y = t}));
        });
    }
    std::vector<int> next(3, 0);
    int total = 0;
    while (total < 3 * kPerThread) {
        for (auto& command : host.drain_commands()) {
            const auto& p = *command.get_if<PsetCmd>();
            // Threads interleave freely, but each thread's x values must arrive in order 0, 1, 2,
            // and so on.
            EXPECT_EQ(p.x, next[static_cast<std::size_t>(p.y)]++);
            ++total;
        }
        std::this_thread::yield();
    }
    for (auto& s : senders) s.join();
}

}  // namespace
}  // namespace vozorode_protocol
