#pragma once
// Detached operating-system threads and the process-wide millisecond clock
// of the language's threads and timers.

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "common/expected.hpp"

namespace vezezavor::thread {

inline constexpr std::string_view kSpawnFailed = "failed to spawn thread";

// A stop flag shared by a manager's entry and the thread it stops; only ever
// set, never cleared.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

StopFlag new_stop_flag();

// Starts a thread that runs the procedure and is never joined. Fails with
// `kSpawnFailed` when the system refuses the thread; the procedure then
// does not run.
common::Result<void> spawn_detached(std::function<void()> procedure);

// Milliseconds since the first call in this process.
double now_millis();

}  // namespace vezezavor::thread
