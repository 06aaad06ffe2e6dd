#include "vezezavor/threads/spawn.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

namespace vezezavor::thread {

StopFlag new_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

common::Result<void> spawn_detached(std::function<void()> procedure) {
    try {
        std::thread(std::move(procedure)).detach();
    } catch (const std::system_error&) {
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
