/*
 * Tests GraphicsBus screen opening, frame bracketing, its resource registry and its handling of
 * input events. Most tests build a fresh BusFixture, queue the host's answer to the next blocking
 * request with reply_next, call the bus, and call sync() before reading the host's command log.
 * Screen tests check both the bus's state and the screen's recorded size after success and after
 * failure. Frame tests check that nested and concurrent begin/end calls give balanced
 * BeginFrame/EndFrame pairs, and one test runs over the real channel to check END FRAME pacing.
 */
#include "test_support.hpp"

#include "vezezavor/graphics_bus/messages.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vozorode_protocol/channel.hpp"

namespace vezezavor {
namespace {

using namespace vozorode_protocol;
using testing::BusFixture;
using K = GfxCommandKind;

// Only the keys matter to these tests, so every entry gets the same placeholder name.
CacheManifest manifest_of(std::initializer_list<const char*> hashes) {
    CacheManifest manifest;
    for (const char* hash : hashes) manifest[hash] = CacheEntry{.name = "x"};
    return manifest;
}

TEST(GraphicsBusScreen, DefaultScreenIsOneBlockingWindowRequest) {
    BusFixture f;
    EXPECT_FALSE(f.bus.is_screen_initialized());
    ASSERT_TRUE(f.bus.init_default_screen());
    // A second call succeeds without sending another CreateWindow, as the one-entry log below
    // shows.
    ASSERT_TRUE(f.bus.init_default_screen());
    ASSERT_TRUE(f.host.sync());

    EXPECT_TRUE(f.bus.is_screen_initialized());
    const auto log = f.host.log();
    ASSERT_EQ(log.size(), 1u);
    // The window request is blocking: the bus waits for the host's answer.
    EXPECT_TRUE(log[0].blocking);
    EXPECT_EQ(log[0].command, GfxCommand(CreateWindowCmd{.width = 640,
                                                         .height = 480,
                                                         .scale_x = 1.0f,
                                                         .scale_y = 1.0f,
                                                         .title = "DuzivIRORE",
                                                         .native = false,
                                                         .fullscreen = false}));
}

// It records its own 640 x 480, as a screen the program opens records its
// size, so SCREENWIDTH tells the program that a window exists.
TEST(GraphicsBusScreen, DefaultScreenTakesNothingFromItsReply) {
    // The reply offers another size, the mobile flag and a manifest, and none of them may be taken
    // over.
    BusFixture f;
    f.host.reply_next(GfxEvent::Ready{1024, 768, true, manifest_of({"aa"})});
    ASSERT_TRUE(f.bus.init_default_screen());
    EXPECT_FALSE(f.bus.is_mobile());
    EXPECT_FALSE(f.bus.asset_cache().contains("aa"));
    EXPECT_EQ(f.screen->get_screen_width(), 640u);
    EXPECT_EQ(f.screen->get_screen_height(), 480u);
}

// An answer other than Ready means there is no window: the screen stays
// closed so that drawing fails, saying why, instead of going nowhere.
TEST(GraphicsBusScreen, DefaultScreenFailsOnAnyReplyButReady) {
    // Each reply runs against its own fresh fixture, so no state carries over between cases.
    const GfxEvent replies[] = {
        testing::error_event(std::string(kNoResponseFromEngine)),
        GfxEvent::WindowClosed{},
        GfxEvent::Ack{},
    };
    // kNoResponseFromEngine is passed through unchanged; every other non-Ready reply is reported
    // by its debug_text.
    const std::string expected[] = {
        "No response from graphics engine",
        "Unexpected response to CreateWindow: " + debug_text(GfxEvent::WindowClosed{}),
        "Unexpected response to CreateWindow: " + debug_text(GfxEvent::Ack{}),
    };
    for (std::size_t i = 0; i < std::size(replies); ++i) {
        BusFixture f;
        f.host.reply_next(replies[i]);
        auto opened = f.bus.init_default_screen();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), expected[i]);
        EXPECT_FALSE(f.bus.is_screen_initialized());
        EXPECT_EQ(f.screen->get_screen_width(), 0u);
        // The frame fails with the same reason the window request failed with.
        auto frame = f.bus.begin_frame();
        ASSERT_FALSE(frame);
        EXPECT_EQ(frame.error(), expected[i]);
        EXPECT_FALSE(f.bus.in_frame());
    }
}

// Where the host knows before the run that no window can open, every
// statement that needs a screen fails with its reason, and a load is not
// even sent (the host would only say that it has no engine). Before any
// reason is known a missing screen is plainly that.
TEST(GraphicsBusScreen, WithoutADisplayDrawingAndLoadsFailWithTheReason) {
    // Before any reason is recorded, begin_frame reports a plain missing screen, yet screen_ready
    // still succeeds.
    BusFixture f;
    auto frame = f.bus.begin_frame();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), "Screen not initialized");
    EXPECT_TRUE(f.bus.screen_ready());

    // Records the reason and turns off opening the default screen.
    f.bus.skip_default_screen("no display here");
    EXPECT_FALSE(f.bus.opens_default_screen());
    const auto error_of = [](const auto& result) {
        return result ? std::string("no error") : result.error();
    };
    // Drawing, screen_ready and every kind of load all return the recorded reason.
    for (const std::string& error : {error_of(f.bus.begin_frame()), error_of(f.bus.screen_ready()),
                                     error_of(f.bus.load_texture_blocking("a", "eHl6")),
                                     error_of(f.bus.load_font_blocking("f", "eHl6")),
                                     error_of(f.bus.to_spritesheet_blocking("s", {"a"})),
                                     error_of(f.bus.create_shader("sh", "", {}, {}, {}))})
        EXPECT_EQ(error, "no display here");
    EXPECT_FALSE(f.bus.in_frame());
    ASSERT_TRUE(f.host.sync());
    // An empty log shows that the loads were refused before anything was sent.
    EXPECT_TRUE(f.host.log().empty());

    // A screen that opens after all (a host that could) lifts the reason.
    ASSERT_TRUE(f.bus.init_screen_internal(320, 200, "Game", 1.0f, 1.0f, false));
    EXPECT_TRUE(f.bus.begin_frame());
    EXPECT_TRUE(f.bus.end_frame());
}

TEST(GraphicsBusScreen, NativeScreenLearnsItsSizeFromTheReply) {
    BusFixture f;
    f.host.reply_next(GfxEvent::Ready{1920, 1080, true, manifest_of({"h1", "h2"})});
    // A native request with size 0 by 0 takes 1920 by 1080 from the reply.
    ASSERT_TRUE(f.bus.init_screen_internal(0, 0, "Game", 2.0f, 2.0f, true));
    EXPECT_EQ(f.screen->get_screen_width(), 1920u);
    EXPECT_EQ(f.screen->get_screen_height(), 1080u);
    EXPECT_TRUE(f.bus.is_mobile());
    EXPECT_TRUE(f.bus.asset_cache().contains("h2"));
    const auto windows = f.host.commands_of<CreateWindowCmd>();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0].native);
    EXPECT_EQ(windows[0].width, 0u);
    EXPECT_EQ(windows[0].title, "Game");

    // A reply without a size keeps the size the input state holds; without
    // a mobile flag or manifest the old ones stay.
    f.host.reply_next(GfxEvent::Ready{});
    ASSERT_TRUE(f.bus.init_screen_internal(0, 0, "Again", 1.0f, 1.0f, true));
    EXPECT_EQ(f.screen->get_screen_width(), 1920u);
    EXPECT_TRUE(f.bus.is_mobile());
    EXPECT_TRUE(f.bus.asset_cache().contains("h1"));

    // An explicit false and an empty manifest do replace the old values, and a non-native screen
    // keeps its requested 320 wide.
    f.host.reply_next(GfxEvent::Ready{std::nullopt, std::nullopt, false, CacheManifest{}});
    ASSERT_TRUE(f.bus.init_screen_internal(320, 200, "Small", 1.0f, 1.0f, false));
    EXPECT_EQ(f.screen->get_screen_width(), 320u);
    EXPECT_FALSE(f.bus.is_mobile());
    EXPECT_EQ(f.bus.asset_cache().size(), 0u);
}

TEST(GraphicsBusScreen, FailedWindowRequestsLeaveTheScreenClosed) {
    struct Case {
        bool text_screen;
        GfxEvent reply;
        std::string expected;
    };
    // A WindowClosed reply is reported as "Window closed" for a text screen but as an unexpected
    // response for a graphics screen.
    const Case cases[] = {
        {false, testing::error_event("boom"), "boom"},
        {false, GfxEvent::WindowClosed{},
         "Unexpected response to CreateWindow: " + debug_text(GfxEvent::WindowClosed{})},
        {true, GfxEvent::WindowClosed{}, "Window closed"},
        {true, testing::error_event("no text"), "no text"},
        {true, GfxEvent::Ack{},
         "Unexpected response to CreateTextWindow: " + debug_text(GfxEvent::Ack{})},
    };
    for (const auto& c : cases) {
        BusFixture f;
        f.host.reply_next(c.reply);
        auto opened = c.text_screen ? f.bus.init_screen_text(80, 25, true, 1.0f, 1.0f)
                                    : f.bus.init_screen_internal(320, 200, "T", 1.0f, 1.0f, false);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.expected);
        EXPECT_FALSE(f.bus.is_screen_initialized());
        EXPECT_EQ(f.screen->get_screen_width(), 0u);
    }
}

TEST(GraphicsBusScreen, TextScreenAppliesTheReplyButNotTheSize) {
    BusFixture f;
    f.host.reply_next(GfxEvent::Ready{800, 600, true, manifest_of({"t1"})});
    ASSERT_TRUE(f.bus.init_screen_text(40, 25, false, 1.0f, 1.0f));
    EXPECT_TRUE(f.bus.is_screen_initialized());
    EXPECT_TRUE(f.bus.is_mobile());
    EXPECT_TRUE(f.bus.asset_cache().contains("t1"));
    // The text screen ignores the reply's 800 by 600 and leaves the width at 0.
    EXPECT_EQ(f.screen->get_screen_width(), 0u);
    EXPECT_EQ(f.host.commands_of<CreateTextWindowCmd>().at(0),
              (CreateTextWindowCmd{
                  .columns = 40, .rows = 25, .scale_x = 1.0f, .scale_y = 1.0f, .modern = false}));
}

TEST(GraphicsBusFrames, NestedFramesSendOnePair) {
    BusFixture f;
    f.open_screen();
    ASSERT_TRUE(f.bus.begin_frame());
    ASSERT_TRUE(f.bus.begin_frame());
    EXPECT_TRUE(f.bus.in_frame());
    // Sent inside the nested frame; only the outer begin and end reach the host.
    ASSERT_TRUE(f.bus.client().send(PsetCmd{.x = 1, .y = 1, .color = 15}));
    ASSERT_TRUE(f.bus.end_frame());
    EXPECT_TRUE(f.bus.in_frame());
    ASSERT_TRUE(f.bus.end_frame());
    EXPECT_FALSE(f.bus.in_frame());
    // A third end, with no frame open, is an error and sends nothing.
    auto third = f.bus.end_frame();
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), "Not in a frame");
    ASSERT_TRUE(f.host.sync());
    EXPECT_EQ(f.host.kinds(), (std::vector{K::BeginFrame, K::Pset, K::EndFrame}));
}

TEST(GraphicsBusFrames, AutomaticFramesFromTwoThreadsNeverInterleave) {
    BusFixture f;
    f.open_screen();
    // Each thread opens its own automatic frame only when none is open, as a program statement
    // drawing outside a frame would.
    const auto draw = [&](std::int32_t x) {
        for (int i = 0; i < 300; ++i) {
            const bool automatic = !f.bus.in_frame();
            if (automatic) {
                ASSERT_TRUE(f.bus.begin_frame());
            }
            ASSERT_TRUE(f.bus.client().send(PsetCmd{.x = x, .y = i, .color = 1}));
            if (automatic) {
                ASSERT_TRUE(f.bus.end_frame());
            }
        }
    };
    std::thread other(draw, 1);
    draw(2);
    other.join();
    ASSERT_TRUE(f.host.sync());
    EXPECT_FALSE(f.bus.in_frame());

    int open = 0;
    for (auto kind : f.host.kinds()) {
        if (kind == K::BeginFrame) {
            // The counter never goes above 1, so no BeginFrame arrives while another frame is
            // still open.
            EXPECT_EQ(++open, 1);
        } else if (kind == K::EndFrame) {
            EXPECT_EQ(--open, 0);
        }
    }
    EXPECT_EQ(open, 0);
    EXPECT_EQ(f.host.count(K::BeginFrame), f.host.count(K::EndFrame));
}

// Over the real channel: a burst of statements drawn outside frames within
// one display interval is one frame to show and never waits; END FRAME
// waits while the engine is more than two finished frames behind.
TEST(GraphicsBusFrames, EndFrameWaitsForTheEngineAndABurstOfStatementsDoesNot) {
    using Clock = FramePacing::Clock;
    // The clock always returns its epoch, so time never advances during the test.
    auto [host, client] = gfx_channel([] { return Clock::time_point{}; });
    GraphicsBus bus(std::make_shared<GfxChannelClient>(std::move(client)),
                    std::make_shared<testing::MemoryIoBus>());
    // Plays the engine for the first blocking request, the CreateWindow, answering Ready and then
    // exiting.
    std::thread window([&host = host] {
        for (;;) {
            auto requests = host.drain_blocking_requests();
            if (requests.empty()) {
                std::this_thread::yield();
                continue;
            }
            auto [command, reply] = std::move(requests[0]).into_parts();
            (void)reply(GfxEvent::Ready{640, 480, false, std::nullopt});
            return;
        }
    });
    ASSERT_TRUE(bus.init_default_screen());
    window.join();
    FramePacing& pacing = host.frame_pacing();

    // A burst of 1000 automatically ended frames, none of which may wait.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(bus.begin_frame());
        ASSERT_TRUE(bus.end_frame(FrameEnd::Automatic));
    }
    ASSERT_TRUE(bus.begin_frame());
    ASSERT_TRUE(bus.end_frame());  // the second frame behind
    std::atomic<bool> returned{false};
    // This END FRAME has to block, so it runs on its own thread while the test watches the pacing.
    std::thread program([&] {
        ASSERT_TRUE(bus.begin_frame());
        ASSERT_TRUE(bus.end_frame());
        returned = true;
    });
    while (pacing.waiting() != 1) std::this_thread::yield();
    EXPECT_FALSE(returned.load());
    // The host executes what is queued: each END FRAME is presented on its
    // own, the burst's one frame to show at the end of the pass.
    int on_their_own = 0;
    for (const GfxCommand& command : host.drain_commands())
        if (command.get_if<EndFrameCmd>() && pacing.frame_end_executed()) ++on_their_own;
    EXPECT_EQ(on_their_own, 2);
    // Presenting a frame releases the waiting END FRAME.
    pacing.presented();
    program.join();
    EXPECT_TRUE(returned.load());
}

// A frame whose BeginFrame never reached the engine is not open.
TEST(GraphicsBusFrames, AFailedBeginSendLeavesNoFrameOpen) {
    BusFixture f;
    f.open_screen();
    // A closed host makes the BeginFrame send fail.
    f.host.close();
    auto begun = f.bus.begin_frame();
    ASSERT_FALSE(begun);
    EXPECT_FALSE(f.bus.in_frame());
    auto ended = f.bus.end_frame();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "Not in a frame");
}

TEST(GraphicsBusRegistry, NamesAreCaseInsensitiveAndFreedWithTheirFrameCounts) {
    BusFixture f;
    f.bus.register_resource("HERO");
    EXPECT_TRUE(f.bus.resource_exists("hero"));
    EXPECT_FALSE(f.bus.resource_exists("villain"));
    // An unknown name reports a frame count of 1.
    EXPECT_EQ(f.bus.get_frame_count("never"), 1u);
    f.bus.set_frame_count("hero", 8);
    f.bus.set_frame_count("Hero", 6);
    EXPECT_EQ(f.bus.get_frame_count("HERO"), 6u);
    // Freeing a name also drops its frame count, which falls back to 1.
    f.bus.free_resource("hErO");
    EXPECT_FALSE(f.bus.resource_exists("HERO"));
    EXPECT_EQ(f.bus.get_frame_count("hero"), 1u);

    EXPECT_EQ(f.bus.get_layer_scroll(3), (std::pair{0, 0}));
    f.bus.set_layer_scroll(3, -5, 7);
    EXPECT_EQ(f.bus.get_layer_scroll(3), (std::pair{-5, 7}));
    ASSERT_TRUE(f.host.sync());
    // None of the registry or scroll calls sends a command.
    EXPECT_TRUE(f.host.commands().empty());
}

TEST(GraphicsBusEvents, MobileFlagManifestAndMutationPoints) {
    BusFixture f;
    EXPECT_FALSE(f.bus.is_mobile());
    f.bus.handle_input_event(GfxEvent::MobileDetected{true});
    EXPECT_TRUE(f.bus.is_mobile());
    // A Ready without a mobile flag leaves the flag as it was.
    f.bus.handle_input_event(GfxEvent::Ready{});
    EXPECT_TRUE(f.bus.is_mobile());
    f.bus.handle_input_event(GfxEvent::CacheManifest{manifest_of({"m1"})});
    EXPECT_TRUE(f.bus.asset_cache().contains("m1"));

    EXPECT_EQ(f.bus.get_mutation_coords("Wave"), std::nullopt);
    f.bus.handle_input_event(GfxEvent::MutationUpdate{"Wave", {{1, 2}, {3, 4}}});
    EXPECT_EQ(f.bus.get_mutation_coords("Wave"), (std::vector<Vec2l>{{1, 2}, {3, 4}}));
    // Mutation names are case-sensitive, unlike resource names.
    EXPECT_EQ(f.bus.get_mutation_coords("WAVE"), std::nullopt);
    EXPECT_EQ(f.bus.get_mutation_point("Wave", 1), (Vec2l{3, 4}));
    EXPECT_EQ(f.bus.get_mutation_point("Wave", 2), std::nullopt);
    // An update replaces the whole coordinate list instead of appending to it.
    f.bus.handle_input_event(GfxEvent::MutationUpdate{"Wave", {{9, 9}}});
    EXPECT_EQ(f.bus.get_mutation_coords("Wave"), (std::vector<Vec2l>{{9, 9}}));
}

}  // namespace
}  // namespace vezezavor
