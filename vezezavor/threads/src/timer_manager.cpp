#include "vezezavor/threads/timer_manager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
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
    if (remaining >= 18446744073709551615.0) {
        ms = UINT64_MAX;
    } else if (remaining > 0.0) {
        ms = static_cast<std::uint64_t>(remaining);
    }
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
        if (!stop.load()) fire();
        return;
    }
    double next = clock.now_millis() + interval_ms;
    while (!stop.load()) {
        while (clock.now_millis() < next) {
            if (!sleep_toward(next, stop, clock)) return;
        }
        if (stop.load()) return;
        fire();
        const double now = clock.now_millis();
        next = next + interval_ms < now ? now + interval_ms : next + interval_ms;
    }
}

// One scheduled timer: its stop flag and whether a firing is under way, so
// that stopping it can wait for that firing to end.
struct TimerRun {
    StopFlag flag;
    bool firing = false;
};

namespace {

// The timer whose firing runs on this thread: a firing that stops its own
// timer must not wait for itself.
thread_local const TimerRun* current_firing = nullptr;

}  // namespace

struct TimerManager::State {
    mutable std::shared_mutex lock;
    std::map<std::string, std::shared_ptr<TimerRun>, std::less<>> timers;
    std::mutex fire_lock;
    std::condition_variable fire_ended;

    // Fires unless stopped; the check and the start of the firing are one
    // step under `fire_lock`, so a stop that waits sees every firing that
    // could still begin.
    void fire(TimerRun& run, const std::function<void()>& body) {
        {
            std::lock_guard guard(fire_lock);
            if (run.flag->load()) return;
            run.firing = true;
        }
        current_firing = &run;
        body();
        current_firing = nullptr;
        {
            std::lock_guard guard(fire_lock);
            run.firing = false;
        }
        fire_ended.notify_all();
    }

    void stop_and_wait(const std::vector<std::shared_ptr<TimerRun>>& runs) {
        std::unique_lock guard(fire_lock);
        for (const auto& run : runs) run->flag->exchange(true);
        for (const auto& run : runs) {
            fire_ended.wait(guard, [&] { return !run->firing || current_firing == run.get(); });
        }
    }
};

TimerManager::TimerManager() : state_(std::make_shared<State>()) {}

common::Result<StopFlag> TimerManager::schedule(std::string_view name, bool repeat,
                                                TimerInterval interval, std::function<void()> fire,
                                                std::shared_ptr<TimerClock> clock) {
    const std::string key = to_upper(name);
    auto run = std::make_shared<TimerRun>(TimerRun{thread::new_stop_flag()});
    std::shared_ptr<TimerRun> replaced;
    {
        std::unique_lock guard(state_->lock);
        auto [it, inserted] = state_->timers.try_emplace(key, run);
        if (!inserted) {
            replaced = it->second;
            it->second = run;
        }
    }
    if (replaced) state_->stop_and_wait({replaced});
    if (!clock) clock = std::make_shared<SteadyClock>();
    const double interval_ms = interval.millis();
    auto started = thread::spawn_detached(
        [repeat, interval_ms, run, state = state_, fire = std::move(fire),
         clock = std::move(clock)] {
            run_timer(
                repeat, interval_ms, *run->flag, [&] { state->fire(*run, fire); }, *clock);
        },
        thread::kHandlerStackBytes);
    if (!started) {
        run->flag->exchange(true);
        std::unique_lock guard(state_->lock);
        const auto found = state_->timers.find(key);
        if (found != state_->timers.end() && found->second == run) state_->timers.erase(found);
        return common::unexpected(started.error());
    }
    return run->flag;
}

bool TimerManager::stop(std::string_view name) {
    std::shared_ptr<TimerRun> run;
    {
        std::shared_lock guard(state_->lock);
        const auto found = state_->timers.find(to_upper(name));
        if (found == state_->timers.end()) return false;
        run = found->second;
    }
    state_->stop_and_wait({run});
    return true;
}

void TimerManager::stop_all() {
    std::vector<std::shared_ptr<TimerRun>> runs;
    {
        std::shared_lock guard(state_->lock);
        for (const auto& [name, run] : state_->timers) runs.push_back(run);
    }
    state_->stop_and_wait(runs);
}

}  // namespace vezezavor
