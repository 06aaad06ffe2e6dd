/*
 * Exercises RecordingGfxHost, which takes commands from a client over the graphics channel,
 * records each in order with whether it was blocking and what it was answered, and replies to
 * blocking sends. The tests fix the order in which a reply is chosen: queued reply_next and
 * drop_next entries first, then a per-kind responder, then the default responder. They also cover
 * the built-in default replies, queue back-pressure while paused, hooks and pushed events on the
 * event side, closing, and wrapping a host end made elsewhere. sync() comes before any inspection
 * of the log so that every sent command has been handled.
 */
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vozorode_protocol::testing {
namespace {

using namespace std::chrono_literals;
using K = GfxCommandKind;

// Mixes blocking and non-blocking sends. The defaults answer CreateWindow with Ready of the same
// size, LoadTexture with ResourceLoaded of the same name, and CreateShader with Ack.
TEST(GfxRecordingHost, RecordsInOrderAndAnswersByDefault) {
    RecordingGfxHost host;
    auto client = host.client();
    auto ready =
        client->send_blocking(CreateWindowCmd{.width = 640, .height = 480, .title = "DuzivIRORE"});
    ASSERT_TRUE(client->send(BeginFrameCmd{}));
    ASSERT_TRUE(client->send(PsetCmd{.x = 1, .y = 2, .color = 15}));
    ASSERT_TRUE(client->send(EndFrameCmd{}));
    auto loaded = client->send_blocking(LoadTextureCmd{.name = "HERO", .data = "AAAA"});
    auto shader = client->send_blocking(CreateShaderCmd{.name = "WAVE"});
    // Waits until the host has handled everything sent; later tests show it fails while the host
    // is paused or closed.
    ASSERT_TRUE(host.sync());

    EXPECT_EQ(*ready, GfxEvent(GfxEvent::Ready{640, 480, false, std::nullopt}));
    EXPECT_EQ(*loaded, GfxEvent(GfxEvent::ResourceLoaded{"HERO", std::nullopt, std::nullopt}));
    EXPECT_EQ(shader->kind(), GfxEventKind::Ack);
    EXPECT_EQ(host.kinds(), (std::vector{K::CreateWindow, K::BeginFrame, K::Pset, K::EndFrame,
                                         K::LoadTexture, K::CreateShader}));
    auto psets = host.commands_of<PsetCmd>();
    ASSERT_EQ(psets.size(), 1u);
    EXPECT_EQ(psets[0], (PsetCmd{.x = 1, .y = 2, .color = 15}));
    auto log = host.log();
    // The log records per command whether it was blocking and, at index 4, the reply LoadTexture
    // received.
    EXPECT_TRUE(log[0].blocking);
    EXPECT_FALSE(log[1].blocking);
    EXPECT_EQ(log[4].reply, loaded.value());
    EXPECT_EQ(host.count(K::Pset), 1u);
    host.clear();
    EXPECT_TRUE(host.commands().empty());
}

// reply_next and drop_next queue one-shot answers, used by the next blocking sends in call order
// ahead of the LoadTexture responder. A gets the queued CacheMiss, B is dropped, C reaches the
// responder, and the LoadFont send falls through to the default.
TEST(GfxRecordingHost, ScriptedAnswersComeFirstThenPerKindThenDefault) {
    RecordingGfxHost host;
    auto client = host.client();
    host.reply_next(GfxEvent::CacheMiss{"ab12"});
    host.drop_next();
    host.respond_to(K::LoadTexture, [](const GfxCommand& command) -> std::optional<GfxEvent> {
        return GfxEvent::ResourceLoaded{command.get_if<LoadTextureCmd>()->name + "!", 1, 1};
    });

    auto miss = client->send_blocking(LoadTextureCmd{.name = "A", .hash = "ab12"});
    auto dropped = client->send_blocking(LoadTextureCmd{.name = "B"});
    auto by_kind = client->send_blocking(LoadTextureCmd{.name = "C"});
    auto by_default = client->send_blocking(LoadFontCmd{.name = "F"});

    EXPECT_EQ(*miss, GfxEvent(GfxEvent::CacheMiss{"ab12"}));
    ASSERT_FALSE(dropped);
    // A dropped reply reaches the client as a receive on a closed channel, not as an event.
    EXPECT_EQ(dropped.error(), "GfxChannel recv response failed: receiving on a closed channel");
    EXPECT_EQ(*by_kind, GfxEvent(GfxEvent::ResourceLoaded{"C!", 1, 1}));
    EXPECT_EQ(by_default->kind(), GfxEventKind::ResourceLoaded);
    // The dropped command is still logged, but with no reply.
    EXPECT_FALSE(host.log()[1].reply.has_value());

    // Replacing the default responder changes what every unscripted command gets from then on.
    host.set_default_responder([](const GfxCommand&) -> std::optional<GfxEvent> {
        return GfxEvent::Error{"no", "LoadFont", std::nullopt, std::nullopt};
    });
    EXPECT_EQ(client->send_blocking(LoadFontCmd{.name = "G"})->kind(), GfxEventKind::Error);
}

// Default replies by kind: the 80x25 text window answers Ready 640x200, so 8 pixels per column and
// per row. The loaders answer with the requested or output name, shader assignments get Ack, and a
// kind with no default reply, such as Pset, gets no_response_error().
TEST(GfxRecordingHost, DefaultRepliesOfTheBlockingKinds) {
    const std::pair<GfxCommand, GfxEvent> cases[] = {
        {CreateTextWindowCmd{.columns = 80, .rows = 25},
         GfxEvent::Ready{640, 200, false, std::nullopt}},
        {LoadSpriteSheetCmd{.name = "S"},
         GfxEvent::ResourceLoaded{"S", std::nullopt, std::nullopt}},
        {TextToImageCmd{.text = "hi", .name = "T"},
         GfxEvent::ResourceLoaded{"T", std::nullopt, std::nullopt}},
        {ToSpriteSheetCmd{.output_name = "O"},
         GfxEvent::ResourceLoaded{"O", std::nullopt, std::nullopt}},
        {SetSpriteShaderCmd{}, GfxEvent::Ack{}},
        {SetLayerShaderCmd{}, GfxEvent::Ack{}},
        {PsetCmd{}, no_response_error()},
    };
    for (const auto& [command, reply] : cases) {
        EXPECT_EQ(RecordingGfxHost::default_reply(command), reply)
            << gfx_command_name(command.kind());
    }
}

// Pausing stops the host from draining the queue, so capacity sends fill it and the next send
// blocks in its own thread. After 50 ms that send still has not returned, and a 20 ms sync times
// out. Resuming lets it finish, which gives capacity + 1 Pset commands.
TEST(GfxRecordingHost, PauseLetsTheCommandQueueFill) {
    RecordingGfxHost host;
    auto client = host.client();
    host.pause();
    const int capacity = static_cast<int>(kGfxCommandQueueCapacity);
    for (int i = 0; i < capacity; ++i) ASSERT_TRUE(client->send(PsetCmd{.x = i}));
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        EXPECT_TRUE(client->send(PsetCmd{.x = capacity}));
        returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    EXPECT_FALSE(host.sync(20ms));
    host.resume();
    sender.join();
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(host.count(K::Pset), kGfxCommandQueueCapacity + 1);
}

// on_command runs when a command of that kind arrives, and the events it returns reach the
// client's event stream; push_event injects an event directly.
TEST(GfxRecordingHost, HooksPushLaterEvents) {
    RecordingGfxHost host;
    auto client = host.client();
    host.on_command(K::StartLineInput, [](const GfxCommand&) {
        return std::vector<GfxEvent>{GfxEvent::LineInputComplete{"typed"}};
    });
    ASSERT_TRUE(client->send(StartLineInputCmd{.prompt = "? "}));
    auto event = client->recv_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, GfxEvent(GfxEvent::LineInputComplete{"typed"}));
    host.push_event(GfxEvent::KeyDown{"A", 4, 0});
    EXPECT_EQ(client->recv_event()->kind(), GfxEventKind::KeyDown);
    // The StartLineInput already sent satisfies wait_for_commands(1).
    EXPECT_TRUE(host.wait_for_commands(1));
}

// After close(), sends fail with a closed-channel error and sync reports failure within its
// timeout.
TEST(GfxRecordingHost, CloseActsLikeAGoneMainLoop) {
    RecordingGfxHost host;
    auto client = host.client();
    host.close();
    auto sent = client->send(BeginFrameCmd{});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "GfxChannel send failed: sending on a closed channel");
    EXPECT_FALSE(host.sync(10ms));
    host.push_event(GfxEvent::Ack{});  // harmless once closed
}

// When given a host end from gfx_channel(), the recording host has no client of its own, so
// client() is null and the caller's client end talks to it. The host still answers with the
// default Ready.
TEST(GfxRecordingHost, DrivesAnExistingHostEnd) {
    auto [host_end, client] = gfx_channel();
    RecordingGfxHost host(std::move(host_end));
    EXPECT_EQ(host.client(), nullptr);
    auto ready = client.send_blocking(CreateWindowCmd{.width = 10, .height = 20});
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->kind(), GfxEventKind::Ready);
}

}  // namespace
}  // namespace vozorode_protocol::testing
