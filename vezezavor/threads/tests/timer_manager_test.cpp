#include "vezezavor/threads/timer_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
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

// Counters a timer's thread may touch after the test body has returned.
struct Shared {
    std::atomic<int> fired{0};
    std::atomic<int> finished{0};
    std::atomic<bool> release{false};
    std::atomic<int> ended_by_hook{0};
};

bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(TimerManager, AfterStoppedBeforeItsDeadlineNeverFires) {
    TimerManager manager;
    auto shared = std::make_shared<Shared>();
    auto flag = manager.schedule("once", false, *TimerInterval::from_seconds(0.2),
                                 [shared] { ++shared->fired; });
    ASSERT_TRUE(flag);
    EXPECT_TRUE(manager.stop("ONCE"));
    EXPECT_FALSE(manager.stop("never-scheduled"));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(shared->fired, 0);
}

TEST(TimerManager, SchedulingANameAgainStopsTheOldTimer) {
    TimerManager manager;
    auto old_shared = std::make_shared<Shared>();
    auto new_shared = std::make_shared<Shared>();
    auto old_flag = manager.schedule("tick", true, *TimerInterval::from_seconds(0.001),
                                     [old_shared] { ++old_shared->fired; });
    ASSERT_TRUE(old_flag);
    auto new_flag = manager.schedule("TICK", true, *TimerInterval::from_seconds(0.001),
                                     [new_shared] { ++new_shared->fired; });
    ASSERT_TRUE(new_flag);
    EXPECT_TRUE((*old_flag)->load());
    EXPECT_TRUE(wait_until([&] { return new_shared->fired > 0; }));
    manager.stop_all();
    EXPECT_TRUE((*new_flag)->load());
    // Neither timer fires once stopped (a firing under way may still end).
    std::this_thread::sleep_for(20ms);
    const int old_total = old_shared->fired;
    const int new_total = new_shared->fired;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(old_shared->fired, old_total);
    EXPECT_EQ(new_shared->fired, new_total);
}

// STOP TIMER, a new timer of the same name and the end of a scene raise the
// flag and go on: the firing under way finishes on its own, and the timer
// fires no more. A stop that waited would never return here, since the
// firing ends only after it.
TEST(TimerManager, StoppingLetsAFiringUnderWayFinishWithoutWaitingForIt) {
    const std::pair<const char*, std::function<void(TimerManager&)>> stops[] = {
        {"stop by name", [](TimerManager& m) { EXPECT_TRUE(m.stop("SLOW")); }},
        {"stop all", [](TimerManager& m) { m.stop_all(); }},
        {"a new timer of the name",
         [](TimerManager& m) {
             ASSERT_TRUE(m.schedule("Slow", false, *TimerInterval::from_seconds(600), [] {}));
         }},
    };
    for (const auto& [name, stop] : stops) {
        TimerManager manager;
        auto shared = std::make_shared<Shared>();
        ASSERT_TRUE(manager.schedule(
            "slow", true, *TimerInterval::from_seconds(0.001),
            [shared] {
                ++shared->fired;
                while (!shared->release) std::this_thread::sleep_for(1ms);
                ++shared->finished;
            },
            [shared] { ++shared->ended_by_hook; }));
        ASSERT_TRUE(wait_until([&] { return shared->fired == 1; })) << name;
        auto stopping = std::async(std::launch::async, [&] { stop(manager); });
        const bool returned = stopping.wait_for(10s) == std::future_status::ready;
        shared->release = true;
        EXPECT_TRUE(returned) << name << ": the stop waited for the firing";
        EXPECT_TRUE(wait_until([&] { return shared->finished == 1; })) << name;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(shared->fired, 1) << name;
        EXPECT_EQ(shared->ended_by_hook, 0) << name;
        manager.stop_all(FiringUnderWay::Ends);
    }
}

// The end of the run ends the firings under way, also that of a timer
// replaced by a new one of its name, through the hooks they were scheduled
// with.
TEST(TimerManager, EndingTheRunEndsEveryFiringUnderWay) {
    TimerManager manager;
    auto replaced = std::make_shared<Shared>();
    auto current = std::make_shared<Shared>();
    for (const auto& shared : {replaced, current}) {
        ASSERT_TRUE(manager.schedule(
            "busy", true, *TimerInterval::from_seconds(0.001),
            [shared] {
                ++shared->fired;
                while (shared->ended_by_hook == 0) std::this_thread::sleep_for(1ms);
                ++shared->finished;
            },
            [shared] { ++shared->ended_by_hook; }));
        ASSERT_TRUE(wait_until([&] { return shared->fired == 1; }));
    }
    manager.stop_all(FiringUnderWay::Ends);
    for (const auto& shared : {replaced, current}) {
        EXPECT_EQ(shared->ended_by_hook, 1);
        EXPECT_TRUE(wait_until([&] { return shared->finished == 1; }));
    }
}

TEST(TimerManager, AFiringMayStopItsOwnTimer) {
    TimerManager manager;
    auto shared = std::make_shared<Shared>();
    ASSERT_TRUE(
        manager.schedule("self", true, *TimerInterval::from_seconds(0.001), [shared, &manager] {
            ++shared->fired;
            manager.stop_all();
            manager.stop("self");
            ++shared->finished;
        }));
    EXPECT_TRUE(wait_until([&] { return shared->finished == 1; }));
    std::this_thread::sleep_for(30ms);
    manager.stop_all();
    EXPECT_EQ(shared->fired, 1);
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
