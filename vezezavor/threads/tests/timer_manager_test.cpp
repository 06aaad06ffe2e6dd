#include "vezezavor/threads/timer_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace vezezavor {
namespace {

using namespace std::chrono_literals;

// Time moves only when the timer sleeps or a firing says so.
class FakeClock final : public TimerClock {
  public:
    double now_millis() override { return now; }
    void sleep_millis(std::uint64_t ms) override {
        ++sleeps;
        now += static_cast<double>(ms);
    }
    double now = 0;
    int sleeps = 0;
};

std::vector<double> firings(bool repeat, double interval, double body_ms, std::size_t count) {
    FakeClock clock;
    std::atomic<bool> stop{false};
    std::vector<double> at;
    run_timer(
        repeat, interval, stop,
        [&] {
            at.push_back(clock.now);
            clock.now += body_ms;
            if (at.size() == count) stop = true;
        },
        clock);
    return at;
}

TEST(Timer, EveryKeepsItsCadenceAndDropsDeadlinesMissedByALongFiring) {
    EXPECT_EQ(firings(true, 100, 10, 3), (std::vector<double>{100, 200, 300}));
    // The body takes 250 ms: the second deadline counts from the end of
    // the first firing (350 ms).
    EXPECT_EQ(firings(true, 100, 250, 3), (std::vector<double>{100, 450, 800}));
}

TEST(Timer, EveryWithZeroIntervalFiresBackToBackWithoutSleeping) {
    FakeClock clock;
    std::atomic<bool> stop{false};
    int fired = 0;
    run_timer(
        true, 0, stop,
        [&] {
            if (++fired == 5) stop = true;
        },
        clock);
    EXPECT_EQ(fired, 5);
    EXPECT_EQ(clock.sleeps, 0);
}

TEST(Timer, AfterFiresOnceAndWaitsInSlices) {
    FakeClock clock;
    std::atomic<bool> stop{false};
    std::vector<double> at;
    run_timer(
        false, 2000, stop, [&] { at.push_back(clock.now); }, clock);
    EXPECT_EQ(at, (std::vector<double>{2000}));
    EXPECT_EQ(clock.sleeps, 2000 / static_cast<int>(kStopSlice));
}

TEST(Timer, IntervalFromSeconds) {
    const auto half = TimerInterval::from_seconds(1.5);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->seconds, 1u);
    EXPECT_EQ(half->nanoseconds, 500000000u);
    EXPECT_DOUBLE_EQ(half->millis(), 1500.0);
    EXPECT_TRUE(TimerInterval::from_seconds(0.0));
    for (double bad : {-0.001, std::nan(""), std::numeric_limits<double>::infinity(), 1.9e19}) {
        EXPECT_FALSE(TimerInterval::from_seconds(bad)) << bad;
    }
}

TEST(TimerManager, AfterStoppedBeforeItsDeadlineNeverFires) {
    TimerManager manager;
    std::atomic<int> fired{0};
    auto flag =
        manager.schedule("once", false, *TimerInterval::from_seconds(0.2), [&] { ++fired; });
    ASSERT_TRUE(flag);
    EXPECT_TRUE(manager.stop("ONCE"));
    EXPECT_FALSE(manager.stop("never-scheduled"));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(fired, 0);
}

TEST(TimerManager, SchedulingANameAgainStopsTheOldTimer) {
    TimerManager manager;
    std::atomic<int> old_fired{0};
    std::atomic<int> new_fired{0};
    auto old_flag =
        manager.schedule("tick", true, *TimerInterval::from_seconds(0.001), [&] { ++old_fired; });
    ASSERT_TRUE(old_flag);
    auto new_flag =
        manager.schedule("TICK", true, *TimerInterval::from_seconds(0.001), [&] { ++new_fired; });
    ASSERT_TRUE(new_flag);
    EXPECT_TRUE((*old_flag)->load());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (new_fired == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(new_fired, 0);
    manager.stop_all();
    EXPECT_TRUE((*new_flag)->load());
    // Neither timer fires once stopped.
    const int old_total = old_fired;
    const int new_total = new_fired;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(old_fired, old_total);
    EXPECT_EQ(new_fired, new_total);
}

// A firing under way when the timers stop ends before the stop returns:
// what it touches may be gone right after.
TEST(TimerManager, StopWaitsForAFiringUnderWay) {
    for (const bool all : {true, false}) {
        TimerManager manager;
        std::atomic<bool> started{false};
        std::atomic<bool> ended{false};
        ASSERT_TRUE(manager.schedule("slow", false, *TimerInterval::from_seconds(0), [&] {
            started = true;
            std::this_thread::sleep_for(200ms);
            ended = true;
        }));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!started && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(started);
        if (all) {
            manager.stop_all();
        } else {
            manager.stop("SLOW");
        }
        EXPECT_TRUE(ended) << (all ? "stop_all" : "stop");
    }
}

TEST(TimerManager, AFiringMayStopItsOwnTimer) {
    TimerManager manager;
    std::atomic<int> fired{0};
    ASSERT_TRUE(manager.schedule("self", true, *TimerInterval::from_seconds(0.001), [&] {
        ++fired;
        manager.stop_all();
        manager.stop("self");
    }));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fired == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(30ms);
    manager.stop_all();
    EXPECT_EQ(fired, 1);
}

// A stopped timer still waiting for a distant deadline ends its thread
// within a stop slice, not at the deadline: the procedure the thread holds
// is released then. What the thread touches lives on the heap, so nothing
// it does outlives the test's own stack.
TEST(TimerManager, AStoppedLongTimerEndsPromptly) {
    struct Ender {
        explicit Ender(std::shared_ptr<std::atomic<bool>> flag) : ended(std::move(flag)) {}
        ~Ender() { ended->store(true); }
        std::shared_ptr<std::atomic<bool>> ended;
    };
    TimerManager manager;
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    auto ender = std::make_shared<Ender>(ended);
    ASSERT_TRUE(manager.schedule("slow", false, *TimerInterval::from_seconds(60), [ender] {}));
    ender.reset();
    // The timer's thread now holds the procedure alone, and keeps it.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kStopSlice));
    EXPECT_FALSE(ended->load());
    manager.stop_all();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!ended->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ended->load());
}

}  // namespace
}  // namespace vezezavor
