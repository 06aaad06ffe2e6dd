/*
 * Gives each thread a process-wide number, counting from 1 and handed out on the thread's first
 * call, plus text such as "ThreadId(7)".
 */
#include "vezezavor/interp/thread_identity.hpp"

#include <atomic>

#include <fmt/format.h>

namespace vezezavor::interp {

ThreadId current_thread_id() {
    static std::atomic<ThreadId> next{1};
    thread_local const ThreadId id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}

std::string thread_id_text(ThreadId id) {
    return fmt::format("ThreadId({})", id);
}

}  // namespace vezezavor::interp
