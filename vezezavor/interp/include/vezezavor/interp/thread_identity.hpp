#pragma once
// Identities of the operating-system threads that run program code: positive
// numbers from a process-wide counter, taken once per thread and never
// reused (a std::thread::id can be reused by a later thread, which would then
// inherit a dead thread's local scopes).

#include <cstdint>
#include <string>

namespace vezezavor::interp {

using ThreadId = std::uint64_t;

ThreadId current_thread_id();

// "ThreadId(7)"
std::string thread_id_text(ThreadId id);

}  // namespace vezezavor::interp
