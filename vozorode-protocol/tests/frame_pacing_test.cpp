// Frames in flight: which frame ends the host must show on their own, and
// when the program waits for them.
#include "vozorode_protocol/frame_pacing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vozorode_protocol {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacing::Clock;

struct ManualTime {
    std::atomic<Clock::rep> ticks{0};
    FramePacing::Now now() {
        return [this] { return Clock::time_point(Clock::duration(ticks.load())); };
    }
    void advance(Clock::duration by) { ticks += by.count(); }
};

// Waits until `threads` threads wait to see their frames shown.
void until_waiting(const FramePacing& pacing, std::size_t threads) {
    while (pacing.waiting() != threads) std::this_thread::yield();
}

TEST(FramePacing, TheHostShowsEveryExplicitFrameAndAutomaticOnesOncePerInterval) {
    ManualTime time;
    FramePacing pacing(time.now());
    // Program side, in queue order: what is shown on its own.
    struct Case {
        FrameEnd kind;
        Clock::duration after;
        bool shown;
    };
    const Case cases[] = {
        {FrameEnd::Automatic, 0ms, true},   // the first end is shown
        {FrameEnd::Automatic, 1ms, false},  // within the interval: shown with a later one
        {FrameEnd::Explicit, 0ms, true},    // END FRAME: always
        {FrameEnd::Automatic, 5ms, false},
        {FrameEnd::Automatic, FramePacing::kDisplayInterval, true},
        {FrameEnd::Explicit, 0ms, true},
    };
    for (const Case& c : cases) {
        time.advance(c.after);
        EXPECT_EQ(pacing.end_frame(c.kind), c.shown);
    }
    // Host side, end by end: an END FRAME is presented before anything after
    // it runs; an automatic frame to show is presented with the rest of the
    // host's pass, so a CLS that starts a burst is never shown alone.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pacing.frame_end_executed(), cases[i].kind == FrameEnd::Explicit) << i;
    EXPECT_FALSE(pacing.frame_end_executed()) << "an end never announced is never shown alone";
}

TEST(FramePacing, AnAutomaticFrameToShowCountsUntilThePassIsPresented) {
    ManualTime time;
    FramePacing pacing(time.now());
    ASSERT_TRUE(pacing.end_frame(FrameEnd::Explicit));
    ASSERT_TRUE(pacing.end_frame(FrameEnd::Explicit));
    time.advance(FramePacing::kDisplayInterval);
    ASSERT_TRUE(pacing.end_frame(FrameEnd::Automatic));
    std::atomic<bool> returned{false};
    std::thread program([&] {
        pacing.wait_until_shown();
        returned = true;
    });
    until_waiting(pacing, 1);
    EXPECT_TRUE(pacing.frame_end_executed());
    EXPECT_TRUE(pacing.frame_end_executed());
    EXPECT_FALSE(pacing.frame_end_executed()) << "presented at the end of the pass";
    EXPECT_FALSE(returned.load());
    pacing.presented();
    program.join();
    EXPECT_TRUE(returned.load());
}

TEST(FramePacing, TheProgramWaitsWhileMoreThanTwoFinishedFramesAreNotOnTheScreen) {
    FramePacing pacing;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pacing.end_frame(FrameEnd::Explicit));
        pacing.wait_until_shown();  // one and then two behind: no wait
    }
    ASSERT_TRUE(pacing.end_frame(FrameEnd::Explicit));
    std::atomic<bool> returned{false};
    std::thread program([&] {
        pacing.wait_until_shown();
        returned = true;
    });
    until_waiting(pacing, 1);
    // Executed but not yet presented: still waiting.
    ASSERT_TRUE(pacing.frame_end_executed());
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(pacing.waiting(), 1u);
    pacing.presented();
    program.join();
    EXPECT_TRUE(returned.load());
}

TEST(FramePacing, ReleaseEndsEveryWaitNowAndLater) {
    FramePacing pacing;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pacing.end_frame(FrameEnd::Explicit));
    std::thread program([&] { pacing.wait_until_shown(); });
    until_waiting(pacing, 1);
    pacing.release();
    program.join();
    EXPECT_FALSE(pacing.end_frame(FrameEnd::Explicit));
    for (int i = 0; i < 4; ++i) pacing.wait_until_shown();
}

TEST(FramePacing, TheHostWakesForASendAndOtherwiseAtItsDeadline) {
    FramePacing pacing;
    const std::uint64_t seen = pacing.sends();
    std::thread program([&] { pacing.note_send(); });
    pacing.wait_for_sends(seen, Clock::now() + 1h);
    program.join();
    EXPECT_NE(pacing.sends(), seen);
    // Nothing sent since: the deadline ends the wait.
    pacing.wait_for_sends(pacing.sends(), Clock::now());
}

}  // namespace
}  // namespace vozorode_protocol
