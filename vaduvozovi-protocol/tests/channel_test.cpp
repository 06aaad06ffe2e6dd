/*
 * Exercises the audio channel pair end to end: unbounded sends that keep their order, one-shot
 * replies to blocking requests, the bounded event queue, and the exact failure texts once either
 * end is gone. A thread stands in for the main loop wherever a blocking send has to be answered.
 * The other checks run on one thread, because sends never wait.
 */
#include "vaduvozovi_protocol/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vaduvozovi_protocol {
namespace {

// Gives a failed result's error text, or "<succeeded>" so that a call which wrongly succeeds shows
// up in the comparison.
template <typename R>
std::string error_of(R result) {
    return result ? std::string("<succeeded>") : std::string(result.error());
}

// Spins, yielding, until at least one blocking request arrives. It has no timeout, so a test hangs
// if no request is ever sent.
template <typename Host>
std::vector<BlockingRequest> wait_for_requests(Host& host) {
    for (;;) {
        auto requests = host.drain_blocking_requests();
        if (!requests.empty()) return requests;
        std::this_thread::yield();
    }
}

TEST(AudioChannel, SendNeverWaitsAndKeepsOrder) {
    auto [host, client] = audio_channel();
    EXPECT_TRUE(host.drain_commands().empty());
    // Far beyond any graphics-style bound: nothing waits.
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(client.send(AudioCommand::Beep{}));
    // All 5000 commands wait in the queue until one drain returns them together.
    EXPECT_EQ(host.drain_commands().size(), 5000u);

    ASSERT_TRUE(client.send(AudioCommand::PlayWav{"a", false, 1.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(client.send(AudioCommand::StopWav{std::string()}));
    ASSERT_TRUE(client.send(AudioCommand::StopWav{}));
    auto drained = host.drain_commands();
    ASSERT_EQ(drained.size(), 3u);
    EXPECT_EQ(drained[0], AudioCommand(AudioCommand::PlayWav{"a", false, 1.0f, 0.0f, 0.0f}));
    // An empty name and no name are different requests.
    EXPECT_EQ(drained[1], AudioCommand(AudioCommand::StopWav{std::string()}));
    EXPECT_EQ(drained[2], AudioCommand(AudioCommand::StopWav{}));
}

TEST(AudioChannel, BlockingRequestGetsItsOwnReply) {
    auto [host, client] = audio_channel();
    // The thread plays the main loop: it answers each drained request through that request's own
    // reply, which is what unblocks send_blocking below.
    std::thread main_loop([&, &host = host] {
        for (auto& request : wait_for_requests(host)) {
            auto [command, reply] = std::move(request).into_parts();
            const auto* load = command.get_if<AudioCommand::LoadAudioData>();
            ASSERT_NE(load, nullptr);
            EXPECT_TRUE(reply(AudioEvent::SoundLoaded{load->name}));
        }
    });
    // Blocks until the thread replies; the join follows, so by then the reply has already been
    // received.
    auto answer = client.send_blocking(AudioCommand::LoadAudioData{"boom", "AAAA", 0, {}});
    main_loop.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, AudioEvent(AudioEvent::SoundLoaded{"boom"}));
}

TEST(AudioChannel, DroppedRequestAndLateReplyTexts) {
    auto [host, client] = audio_channel();
    // The requests returned by wait_for_requests are destroyed unanswered, which closes their
    // reply slots and fails the waiting send.
    std::thread dropper([&, &host = host] { wait_for_requests(host); });
    auto dropped = client.send_blocking(AudioCommand::PlayMml{"CDE"});
    dropper.join();
    EXPECT_EQ(error_of(dropped),
              "AudioChannel recv response failed: receiving on a closed channel");

    // A reply slot built by hand. Dropping its receiving half makes the later reply fail with its
    // own text.
    auto [reply, answer] = common::reply_slot<AudioEvent>();
    BlockingRequest orphan{AudioCommand::PlayMml{"C"}, std::move(reply)};
    { auto gone = std::move(answer); }
    auto [command, orphan_reply] = std::move(orphan).into_parts();
    EXPECT_EQ(error_of(orphan_reply(AudioEvent::MmlComplete{})),
              "Failed to send blocking response: receiver dropped");
}

TEST(AudioChannel, UnreadEventsStayBounded) {
    auto [host, client] = audio_channel();
    auto none = client.try_recv_event();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    // Three times the capacity are pushed with none read, so the queue has to drop some.
    for (std::uint32_t i = 0; i < 3 * kAudioEventQueueCapacity; ++i) {
        host.push_event(AudioEvent::MusicPosition{i});
    }
    std::size_t kept = 0;
    std::optional<AudioEvent> first;
    while (auto event = client.try_recv_event()) {
        if (!event->has_value()) break;
        if (!first) first = **event;
        ++kept;
    }
    EXPECT_EQ(kept, kAudioEventQueueCapacity);
    // The first event kept is number 2 × capacity, so the oldest two-thirds were dropped and the
    // newest capacity events were kept.
    EXPECT_EQ(*first, AudioEvent(AudioEvent::MusicPosition{
                          static_cast<std::uint32_t>(2 * kAudioEventQueueCapacity)}));
}

TEST(AudioChannel, HostGoneFailsEveryClientOperationWithItsText) {
    auto [host, client] = audio_channel();
    // Queued before the host goes, and still readable afterwards.
    host.push_event(AudioEvent::PlaybackComplete{"a"});
    { auto gone = std::move(host); }

    auto queued = client.try_recv_event();
    ASSERT_TRUE(queued && queued->has_value());
    EXPECT_EQ(**queued, AudioEvent(AudioEvent::PlaybackComplete{"a"}));

    struct Case {
        std::string error;
        std::string_view expected;
    };
    // Every client operation fails once the host is gone, each with a text naming the channel and
    // the failing step.
    const Case cases[] = {
        {error_of(client.send(AudioCommand::Init{})),
         "AudioChannel send failed: sending on a closed channel"},
        {error_of(client.send_blocking(AudioCommand::PlayMml{"C"})),
         "AudioChannel send_blocking failed: sending on a closed channel"},
        {error_of(client.try_recv_event()), "AudioChannel event channel disconnected"},
        {error_of(client.recv_event()),
         "AudioChannel recv event failed: receiving on a closed channel"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
}

TEST(AudioChannel, ClientGoneLeavesQueuedCommandsThenEmptyLists) {
    auto [host, client] = audio_channel();
    ASSERT_TRUE(client.send(AudioCommand::StopMml{}));
    { auto gone = std::move(client); }
    // Commands sent before the client went are still drained, exactly once.
    EXPECT_EQ(host.drain_commands().size(), 1u);
    EXPECT_TRUE(host.drain_commands().empty());
    EXPECT_TRUE(host.drain_blocking_requests().empty());
    // With no client left, pushing an event neither fails nor keeps it.
    host.push_event(AudioEvent::Ready{});  // dropped, no failure
}

}  // namespace
}  // namespace vaduvozovi_protocol
