/*
 * Tests `ThreadManager` with real threads. It covers replacement of a named thread and its stop
 * hook, stops by name that also reach that event's runs, pruning of entries when threads end, a
 * `stop_all` issued right after a spawn, the bound on event workers under a flood of runs, and a
 * queued run that is stopped before it starts. Waits poll through `eventually` instead of relying
 * on fixed sleeps.
 */
#include "vezezavor/threads/thread_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vezezavor {
namespace {

using namespace std::chrono_literals;

// Waits (generously) until the condition holds.
template <typename F>
bool eventually(F condition) {
    // Polls every millisecond for up to ten seconds. On timeout it returns false, so the assertion
    // fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A procedure that runs until its flag is set.
ThreadProcedure until_stopped(std::atomic<int>& running) {
    // The counter is captured by reference, which is why the tests wait for `running` to reach 0
    // before returning.
    return [&running](const thread::StopFlag& stop) {
        ++running;
        while (!stop->load()) std::this_thread::sleep_for(1ms);
        --running;
    };
}

TEST(ThreadManager, SecondSpawnOfANameStopsTheFirstInAnyCase) {
    ThreadManager manager;
    std::atomic<int> running{0};
    std::atomic<int> hooks{0};
    auto first = manager.spawn("worker", until_stopped(running), [&] { ++hooks; });
    ASSERT_TRUE(first);
    ASSERT_TRUE(eventually([&] { return running == 1; }));
    auto second = manager.spawn("WORKER", until_stopped(running));
    ASSERT_TRUE(second);
    // The second spawn under the same name in other case set the first flag and ran its hook once.
    EXPECT_TRUE((*first)->load());
    EXPECT_FALSE((*second)->load());
    EXPECT_EQ(hooks, 1);
    manager.stop_all();
    manager.stop_all();
    // The hook runs only on the first set, so two more stops leave the count at 1.
    EXPECT_EQ(hooks, 1);
    EXPECT_TRUE(eventually([&] { return running == 0 && manager.count("worker") == 0; }));
}

TEST(ThreadManager, StopByNameAlsoStopsRunsOfTheEventOfThatName) {
    ThreadManager manager;
    std::atomic<int> running{0};
    // Both keys upper-case to "EVENT:HIT", so they share one entry list.
    ASSERT_TRUE(manager.spawn_concurrent("event:Hit", until_stopped(running)));
    ASSERT_TRUE(manager.spawn_concurrent("EVENT:HIT", until_stopped(running)));
    ASSERT_TRUE(eventually([&] { return running == 2; }));
    EXPECT_EQ(manager.count("event:hit"), 2u);
    EXPECT_FALSE(manager.stop("other"));
    // A stop by the bare name reaches the "EVENT:" entries.
    EXPECT_TRUE(manager.stop("hit"));
    EXPECT_TRUE(eventually([&] { return running == 0 && manager.count("EVENT:HIT") == 0; }));
}

TEST(ThreadManager, EntriesArePrunedWhenTheirThreadEnds) {
    ThreadManager manager;
    ASSERT_TRUE(manager.spawn("quick", [](const thread::StopFlag&) {}));
    EXPECT_TRUE(eventually([&] { return manager.count("quick") == 0; }));
}

TEST(ThreadManager, StopAllRightAfterSpawnReachesTheNewThread) {
    ThreadManager manager;
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> saw_stop{false};
        // Repeated 20 times to catch a stop falling between listing and thread start.
        auto flag = manager.spawn("t", [&](const thread::StopFlag& stop) {
            while (!stop->load()) std::this_thread::yield();
            saw_stop = true;
        });
        ASSERT_TRUE(flag);
        manager.stop_all();
        EXPECT_TRUE((*flag)->load());
        EXPECT_TRUE(eventually([&] { return manager.count("t") == 0; }));
    }
}

TEST(ThreadManager, ManyRaisesRunSideBySideOnABoundedPool) {
    ThreadManager manager;
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::atomic<int> live{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    constexpr int kRuns = 200;
    for (int i = 0; i < kRuns; ++i) {
        // Every run holds its worker until released, so the live count shows how many workers
        // exist.
        ASSERT_TRUE(manager.spawn_concurrent("EVENT:TICK", [&](const thread::StopFlag&) {
            const int now = ++live;
            int seen = peak.load();
            // Compare-and-swap loop that records the highest value of `live` seen.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::unique_lock lock(mutex);
            released_cv.wait(lock, [&] { return released; });
            --live;
            ++done;
        }));
    }
    // The pool fills up to its bound while the first runs are held.
    ASSERT_TRUE(
        eventually([&] { return live == static_cast<int>(ThreadManager::kMaxEventWorkers); }));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    EXPECT_TRUE(eventually([&] { return done == kRuns; }));
    // With 200 runs queued, no more than the worker bound ever ran at once.
    EXPECT_LE(peak.load(), static_cast<int>(ThreadManager::kMaxEventWorkers));
    EXPECT_TRUE(eventually([&] { return manager.count("EVENT:TICK") == 0; }));
}

TEST(ThreadManager, AQueuedRunStoppedBeforeItStartsNeverRuns) {
    ThreadManager manager;
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> started{0};
    // Filling every worker with a held run forces the next run to wait in the queue.
    for (std::size_t i = 0; i < ThreadManager::kMaxEventWorkers; ++i) {
        ASSERT_TRUE(manager.spawn_concurrent("EVENT:HOLD", [&](const thread::StopFlag&) {
            ++started;
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return released; });
        }));
    }
    ASSERT_TRUE(
        eventually([&] { return started == static_cast<int>(ThreadManager::kMaxEventWorkers); }));
    std::atomic<bool> late_ran{false};
    auto late =
        manager.spawn_concurrent("EVENT:LATE", [&](const thread::StopFlag&) { late_ran = true; });
    ASSERT_TRUE(late);
    // The late run's flag is set while it is still queued. The worker later skips its procedure
    // but still prunes its entry.
    EXPECT_TRUE(manager.stop("late"));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    EXPECT_TRUE(eventually(
        [&] { return manager.count("EVENT:LATE") == 0 && manager.count("EVENT:HOLD") == 0; }));
    // Shows the stopped queued run never started, even after it was dequeued.
    EXPECT_FALSE(late_ran);
}

}  // namespace
}  // namespace vezezavor
