#pragma once
// The language threads and event-handler runs of a program, listed by key:
// the upper-cased thread name, or "EVENT:" and the upper-cased event name.
//
// An entry is listed before its thread starts, so a concurrent `stop_all`
// cannot miss it, and is removed when its procedure returns. A language
// thread gets an operating-system thread of its own; event runs share a
// bounded set of worker threads, so a program that raises events faster
// than its handlers end queues runs instead of creating threads without
// limit.
//
// The manager's state lives on the heap, shared with every thread it
// started: threads are detached and may outlive the manager.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "common/expected.hpp"
#include "vezezavor/threads/spawn.hpp"

namespace vezezavor {

// The body of a thread or run; it receives its own stop flag and is
// expected to end soon after the flag is set.
using ThreadProcedure = std::function<void(const thread::StopFlag& stop)>;
// Called (at most once, under no lock of the caller's) when the entry's flag
// is first set, so that code deep inside the run can notice the stop without
// looking at the flag; it must not call back into the manager.
using StopHook = std::function<void()>;

class ThreadManager {
  public:
    // Event runs beyond this many running at once wait for a free worker.
    static constexpr std::size_t kMaxEventWorkers = 64;

    ThreadManager();
    ThreadManager(const ThreadManager&) = delete;
    ThreadManager& operator=(const ThreadManager&) = delete;

    // Stops every thread listed under the name, then starts a new one.
    common::Result<thread::StopFlag> spawn(std::string_view name, ThreadProcedure procedure,
                                           StopHook on_stop = {});
    // Starts a run beside those already listed under the key.
    common::Result<thread::StopFlag> spawn_concurrent(std::string_view key,
                                                      ThreadProcedure procedure,
                                                      StopHook on_stop = {});
    // Sets the flags listed under the name and under "EVENT:" and the name;
    // true when there was at least one.
    bool stop(std::string_view name);
    void stop_all();

    // Entries still listed under the key (upper-cased here).
    std::size_t count(std::string_view key) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace vezezavor
