/*
 * Tracks the language's threads and event runs in a map from upper-cased key to entries, each a
 * stop flag and an optional hook, guarded by a shared mutex. `spawn` lists an entry and then
 * starts one detached thread for it. `spawn_concurrent` lists an entry and queues a run. A pool
 * worker is started only when queued runs outnumber idle workers and the pool is below
 * `kMaxEventWorkers`. Every thread or run removes its own entry by flag identity when it ends.
 * Threads hold a `shared_ptr` to `State`, so the state outlives the manager.
 */
#include "vezezavor/threads/thread_manager.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "vezezavor/value/text.hpp"

namespace vezezavor {

using thread::StopFlag;

namespace {

constexpr std::string_view kEventKeyPrefix = "EVENT:";

struct Entry {
    StopFlag stop;
    StopHook on_stop;

    void set() const {
        // `exchange` returns the previous value, so only the first set calls the hook; later stops
        // of the same entry do nothing more.
        if (!stop->exchange(true) && on_stop) on_stop();
    }
};

struct EventRun {
    std::string key;
    StopFlag stop;
    ThreadProcedure procedure;
};

}  // namespace

struct ThreadManager::State : std::enable_shared_from_this<ThreadManager::State> {
    mutable std::shared_mutex lock;
    // One key can hold several entries, since concurrent event runs share a key.
    std::map<std::string, std::vector<Entry>, std::less<>> threads;

    std::mutex pool_mutex;
    std::deque<EventRun> queued;
    // `workers` counts started workers that have not yet returned. `busy` counts those inside a
    // run. `workers - busy` is the number of idle workers.
    std::size_t workers = 0;
    std::size_t busy = 0;

    StopFlag list(const std::string& key, StopHook on_stop) {
        StopFlag flag = thread::new_stop_flag();
        std::unique_lock guard(lock);
        // The entry is listed before any thread exists, which is what lets a concurrent `stop_all`
        // reach it.
        threads[key].push_back(Entry{flag, std::move(on_stop)});
        return flag;
    }

    void prune(const std::string& key, const StopFlag& flag) {
        std::unique_lock guard(lock);
        const auto found = threads.find(key);
        if (found == threads.end()) return;
        auto& entries = found->second;
        // Matches by flag pointer, so only this run's entry goes even when others share the key.
        // An emptied key is erased, so `count` reports 0.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return e.stop == flag; }),
                      entries.end());
        if (entries.empty()) threads.erase(found);
    }

    bool stop_key(const std::string& key) const {
        std::shared_lock guard(lock);
        const auto found = threads.find(key);
        if (found == threads.end() || found->second.empty()) return false;
        for (const Entry& entry : found->second) entry.set();
        return true;
    }

    void run_one(EventRun& run) {
        // A run stopped while still queued never calls its procedure but is still pruned.
        if (!run.stop->load()) run.procedure(run.stop);
        prune(run.key, run.stop);
    }

    // A worker takes queued runs until none is left, then ends.
    void work() {
        while (true) {
            EventRun run;
            {
                std::lock_guard guard(pool_mutex);
                // The worker leaves the count under the same mutex that `spawn_concurrent` pushes
                // under. A later push therefore sees the reduced count and starts a new worker, so
                // no queued run is left without one.
                if (queued.empty()) {
                    --workers;
                    return;
                }
                run = std::move(queued.front());
                queued.pop_front();
                // `busy` rises before the mutex is released, keeping the idle count exact for
                // concurrent `spawn_concurrent` calls.
                ++busy;
            }
            run_one(run);
            // Free the run's context before the worker looks for more.
            run = EventRun{};
            std::lock_guard guard(pool_mutex);
            --busy;
        }
    }
};

ThreadManager::ThreadManager() : state_(std::make_shared<State>()) {}

common::Result<StopFlag> ThreadManager::spawn(std::string_view name, ThreadProcedure procedure,
                                              StopHook on_stop) {
    (void)stop(name);
    std::string key = to_upper(name);
    StopFlag flag = state_->list(key, std::move(on_stop));
    std::shared_ptr<State> state = state_;
    auto started = thread::spawn_detached(
        [state, key, flag, procedure = std::move(procedure)]() mutable {
            // If a stop lands between listing and starting, the procedure is skipped.
            if (!flag->load()) procedure(flag);
            // Release the thread's context before the entry goes.
            procedure = nullptr;
            state->prune(key, flag);
        },
        thread::kHandlerStackBytes);
    // A thread that never started must not stay listed, so its flag is set and its entry pruned.
    if (!started) {
        flag->exchange(true);
        state_->prune(key, flag);
        return common::unexpected(started.error());
    }
    return flag;
}

common::Result<StopFlag> ThreadManager::spawn_concurrent(std::string_view key_text,
                                                         ThreadProcedure procedure,
                                                         StopHook on_stop) {
    std::string key = to_upper(key_text);
    StopFlag flag = state_->list(key, std::move(on_stop));
    bool need_worker = false;
    {
        std::lock_guard guard(state_->pool_mutex);
        state_->queued.push_back(EventRun{key, flag, std::move(procedure)});
        // For example, with 3 workers of which 1 is busy, idle is 2. After the push, 3 runs are
        // queued, so 2 < 3 adds a worker if the pool is below the limit.
        const std::size_t idle = state_->workers - state_->busy;
        if (idle < state_->queued.size() && state_->workers < kMaxEventWorkers) {
            ++state_->workers;
            need_worker = true;
        }
    }
    if (!need_worker) return flag;
    std::shared_ptr<State> state = state_;
    auto started = thread::spawn_detached([state] { state->work(); }, thread::kHandlerStackBytes);
    if (started) return flag;

    // No new worker: the run waits for a running worker, or, without any,
    // is taken back and reported.
    std::lock_guard guard(state_->pool_mutex);
    // Undo the count taken above. If any worker remains, it keeps taking runs until the queue is
    // empty, so this run still gets done.
    --state_->workers;
    if (state_->workers > 0) return flag;
    auto& queued = state_->queued;
    // With no worker at all, the run is taken back out of the queue so it cannot sit there
    // forever, and its entry is pruned.
    queued.erase(std::remove_if(queued.begin(), queued.end(),
                                [&](const EventRun& r) { return r.stop == flag; }),
                 queued.end());
    flag->exchange(true);
    state_->prune(key, flag);
    return common::unexpected(started.error());
}

bool ThreadManager::stop(std::string_view name) {
    const std::string key = to_upper(name);
    const bool threads = state_->stop_key(key);
    // The same name also reaches that event's runs, for example "hit" also stops "EVENT:HIT".
    const bool events = state_->stop_key(std::string(kEventKeyPrefix) + key);
    return threads || events;
}

void ThreadManager::stop_all() {
    // Flags are set, and first-time hooks called, while the shared lock is held.
    std::shared_lock guard(state_->lock);
    for (const auto& [key, entries] : state_->threads) {
        for (const Entry& entry : entries) entry.set();
    }
}

std::size_t ThreadManager::count(std::string_view key) const {
    std::shared_lock guard(state_->lock);
    const auto found = state_->threads.find(to_upper(key));
    return found == state_->threads.end() ? 0 : found->second.size();
}

}  // namespace vezezavor
