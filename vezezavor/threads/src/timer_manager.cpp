/*
 * Runs each named timer on its own detached thread through `run_timer`, which waits toward each
 * deadline in slices of at most `kStopSlice` milliseconds and rechecks the stop flag between
 * slices. `State` maps each upper-cased name to a shared `TimerRun`. Rescheduling a name sets the
 * old run's flag and moves it to `replaced`, which is trimmed of ended runs on each replacement.
 * `stop` sets only the flag. `stop_all` with `Ends` also calls `end_firing` on every live and
 * replaced run whose thread has not ended, after the lock is released.
 */
#include "vezezavor/threads/timer_manager.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "vezezavor/value/text.hpp"

namespace vezezavor {

using thread::StopFlag;

namespace {

class SteadyClock final : public TimerClock {
  public:
    double now_millis() override { return thread::now_millis(); }
    void sleep_millis(std::uint64_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

// Sleeps toward `deadline` for at most one slice; false once stopped.
bool sleep_toward(double deadline, const std::atomic<bool>& stop, TimerClock& clock) {
    const double remaining = deadline - clock.now_millis();
    std::uint64_t ms = 0;
    // The literal is 2^64 as a double; converting anything at or above it to uint64 would be
    // undefined, so such values take their own branch.
    if (remaining >= 18446744073709551615.0) {
        ms = UINT64_MAX;
    } else if (remaining > 0.0) {
        ms = static_cast<std::uint64_t>(remaining);
    }
    // The clamp sleeps at least 1 ms so a sub-millisecond remainder does not spin, and at most one
    // slice so a stop is seen promptly. For example, 0.4 ms left sleeps 1 ms, and 120.7 ms left
    // sleeps 50 ms.
    ms = std::clamp<std::uint64_t>(ms, 1, kStopSlice);
    clock.sleep_millis(ms);
    return !stop.load();
}

}  // namespace

std::optional<TimerInterval> TimerInterval::from_seconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= 18446744073709551616.0) {
        return std::nullopt;
    }
    double whole = std::floor(seconds);
    // Rounding can carry into a whole second: 1.9999999999 s gives 1e9 ns and becomes 2 s, 0 ns.
    // The carry can reach 2^64 seconds, which is refused.
    double nanos = std::round((seconds - whole) * 1e9);
    if (nanos >= 1e9) {
        nanos -= 1e9;
        whole += 1.0;
        if (whole >= 18446744073709551616.0) return std::nullopt;
    }
    return TimerInterval{static_cast<std::uint64_t>(whole), static_cast<std::uint32_t>(nanos)};
}

double TimerInterval::millis() const {
    return (static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9) * 1000.0;
}

void run_timer(bool repeat, double interval_ms, const std::atomic<bool>& stop,
               const std::function<void()>& fire, TimerClock& clock) {
    if (!repeat) {
        const double deadline = clock.now_millis() + interval_ms;
        while (!stop.load() && clock.now_millis() < deadline) {
            if (!sleep_toward(deadline, stop, clock)) return;
        }
        // A stop that comes after the deadline but before this check still keeps the timer from
        // firing.
        if (!stop.load()) fire();
        return;
    }
    // Deadlines advance from the previous deadline, not from the end of the firing. With an
    // interval of 100 and next at 100, a firing ending at 150 gives next 200. A firing ending at
    // 320 gives 300 < 320, so next is 420.
    double next = clock.now_millis() + interval_ms;
    while (!stop.load()) {
        while (clock.now_millis() < next) {
            if (!sleep_toward(next, stop, clock)) return;
        }
        // Rechecked after the wait, because the inner loop exits without a final flag check when
        // the deadline has passed.
        if (stop.load()) return;
        fire();
        const double now = clock.now_millis();
        next = next + interval_ms < now ? now + interval_ms : next + interval_ms;
    }
}

// One scheduled timer: its stop flag, how to end a firing under way, and
// whether its thread has ended.
struct TimerRun {
    // Shared with the thread and returned to the caller.
    StopFlag flag;
    std::function<void()> end_firing;
    // Set once the thread's loop has returned, so `stop_all` skips `end_firing` for it and
    // `schedule` can drop it from `replaced`.
    std::atomic<bool> ended{false};
};

struct TimerManager::State {
    mutable std::shared_mutex lock;
    std::map<std::string, std::shared_ptr<TimerRun>, std::less<>> timers;
    // Timers replaced by a new one of the same name whose thread may still
    // be in a firing: the end of the run ends that firing too.
    std::vector<std::shared_ptr<TimerRun>> replaced;
};

TimerManager::TimerManager() : state_(std::make_shared<State>()) {}

common::Result<StopFlag> TimerManager::schedule(std::string_view name, bool repeat,
                                                TimerInterval interval, std::function<void()> fire,
                                                std::function<void()> end_firing,
                                                std::shared_ptr<TimerClock> clock) {
    const std::string key = to_upper(name);
    auto run = std::make_shared<TimerRun>();
    run->flag = thread::new_stop_flag();
    run->end_firing = std::move(end_firing);
    {
        std::unique_lock guard(state_->lock);
        // If the name already has a run, its flag is set and it moves to `replaced`. A later stop
        // with `Ends` can then still end a firing that run has under way.
        auto [it, inserted] = state_->timers.try_emplace(key, run);
        if (!inserted) {
            it->second->flag->exchange(true);
            std::erase_if(state_->replaced, [](const auto& old) { return old->ended.load(); });
            state_->replaced.push_back(std::move(it->second));
            it->second = run;
        }
    }
    // With no clock given, the process-wide steady clock is used.
    if (!clock) clock = std::make_shared<SteadyClock>();
    const double interval_ms = interval.millis();
    auto started = thread::spawn_detached(
        [repeat, interval_ms, run, fire = std::move(fire), clock = std::move(clock)] {
            run_timer(repeat, interval_ms, *run->flag, fire, *clock);
            run->ended.store(true);
        },
        thread::kHandlerStackBytes);
    // The map entry is erased only if it still points at this run, because a concurrent `schedule`
    // of the same name may already have replaced it.
    if (!started) {
        run->flag->exchange(true);
        run->ended.store(true);
        std::unique_lock guard(state_->lock);
        const auto found = state_->timers.find(key);
        if (found != state_->timers.end() && found->second == run) state_->timers.erase(found);
        return common::unexpected(started.error());
    }
    return run->flag;
}

bool TimerManager::stop(std::string_view name) {
    std::shared_lock guard(state_->lock);
    const auto found = state_->timers.find(to_upper(name));
    if (found == state_->timers.end()) return false;
    // Only the atomic flag is written and the map is left unchanged, so a shared lock is taken.
    // The entry stays listed and `end_firing` is not called.
    found->second->flag->exchange(true);
    return true;
}

void TimerManager::stop_all(FiringUnderWay firing) {
    std::vector<std::shared_ptr<TimerRun>> to_end;
    {
        std::shared_lock guard(state_->lock);
        for (const auto& [name, run] : state_->timers) {
            run->flag->exchange(true);
            if (firing == FiringUnderWay::Ends) to_end.push_back(run);
        }
        if (firing == FiringUnderWay::Ends) {
            for (const auto& run : state_->replaced) to_end.push_back(run);
        }
    }
    // `end_firing` is called after the lock is released, as the header requires.
    for (const auto& run : to_end) {
        if (run->end_firing && !run->ended.load()) run->end_firing();
    }
}

}  // namespace vezezavor
