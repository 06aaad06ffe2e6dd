#include "vezezavor/threads/spawn.hpp"

#include <pthread.h>

#include <chrono>
#include <new>
#include <string>

#include "common/run_stop.hpp"

namespace vezezavor::thread {
namespace {

// The procedures report their own errors; an allocation failure that gets
// past them (or happens in their bookkeeping) must not abort the player, so
// it becomes a request to stop the run, which the player reports.
void* thread_main(void* raw) {
    try {
        std::unique_ptr<std::function<void()>> procedure(static_cast<std::function<void()>*>(raw));
        (*procedure)();
    } catch (const std::bad_alloc&) {
        common::run_stop::request_out_of_memory();
    }
    return nullptr;
}

}  // namespace

StopFlag new_stop_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

common::Result<void> spawn_detached(std::function<void()> procedure, std::size_t stack_bytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return common::unexpected(std::string(kSpawnFailed));
    bool ready = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
    if (ready && stack_bytes > 0) ready = pthread_attr_setstacksize(&attr, stack_bytes) == 0;
    auto* owned = new std::function<void()>(std::move(procedure));
    pthread_t thread{};
    const bool started = ready && pthread_create(&thread, &attr, thread_main, owned) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        delete owned;
        return common::unexpected(std::string(kSpawnFailed));
    }
    return {};
}

double now_millis() {
    using Clock = std::chrono::steady_clock;
    // A function-local static: its initialisation is safe when several
    // threads make the first call at once.
    static const Clock::time_point start = Clock::now();
    const auto elapsed = Clock::now() - start;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

}  // namespace vezezavor::thread
