#pragma once
// Detached operating-system threads and the process-wide millisecond clock
// of the language's threads and timers.

#include <atomic>
#include <cstddef>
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

// The stack of every thread that runs program code: room for the
// interpreter's limit of nested calls, as on the main interpreter thread.
// Only the pages a thread touches are ever backed by memory.
inline constexpr std::size_t kHandlerStackBytes = std::size_t{512} << 20;

// Starts a thread that runs the procedure and is never joined. Fails with
// `kSpawnFailed` when the system refuses the thread; the procedure then
// does not run. A stack size of 0 is the system's default.
common::Result<void> spawn_detached(std::function<void()> procedure, std::size_t stack_bytes = 0);

// Milliseconds since the first call in this process.
double now_millis();

}  // namespace vezezavor::thread
