#pragma once
// The timers of a program: one per upper-cased name, each on a thread of
// its own that waits for its deadlines and fires its procedure.
//
// A repeating timer keeps a fixed cadence measured from its first deadline
// while each firing ends before the next deadline; a firing that runs past
// it drops the missed deadlines and the next one comes one interval after
// the late firing ended. Firings of one timer never overlap.
//
// Stopping a timer never waits: it sets the timer's flag and the caller goes
// on. A stopped timer fires no more; a firing under way runs to its end,
// unless the stop ends the whole run, which also ends the firing (through
// the hook the timer was scheduled with) at its next statement.
//
// Waits are cut into slices of at most `kStopSlice` milliseconds so that a
// stopped timer ends promptly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "common/expected.hpp"
#include "vezezavor/threads/spawn.hpp"

namespace vezezavor {

inline constexpr std::string_view kTimerIntervalInvalid =
    "Timer interval must be a finite number of seconds, not negative and below 2^64 seconds";

// Whole seconds and nanoseconds.
struct TimerInterval {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    // Rounded to the nearest nanosecond; none for a value that is not
    // finite, is negative or reaches 2^64 seconds.
    static std::optional<TimerInterval> from_seconds(double seconds);
    double millis() const;
};

// Where a timer reads the time and how it waits; tests give a clock of
// their own.
class TimerClock {
  public:
    virtual ~TimerClock() = default;
    virtual double now_millis() = 0;
    virtual void sleep_millis(std::uint64_t ms) = 0;
};

inline constexpr std::uint64_t kStopSlice = 50;

// The life of one timer on the calling thread: waits, fires, and returns
// when the stop flag is set or a one-shot timer has fired.
void run_timer(bool repeat, double interval_ms, const std::atomic<bool>& stop,
               const std::function<void()>& fire, TimerClock& clock);

// What a stop does to a firing under way.
enum class FiringUnderWay : std::uint8_t {
    Finishes,  // STOP TIMER, a new timer of the same name, the end of a scene
    Ends,      // the end of the run: the firing ends at its next statement
};

class TimerManager {
  public:
    TimerManager();
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    // Replaces (and stops) the timer of the same name and starts the new
    // one. `end_firing` makes a firing under way end soon; it is called
    // (under no lock of the manager's) by a stop that ends the run, and must
    // not call back into the manager. The clock defaults to the process
    // clock.
    common::Result<thread::StopFlag> schedule(std::string_view name, bool repeat,
                                              TimerInterval interval, std::function<void()> fire,
                                              std::function<void()> end_firing = {},
                                              std::shared_ptr<TimerClock> clock = nullptr);
    // True when a timer of that name was found.
    bool stop(std::string_view name);
    void stop_all(FiringUnderWay firing = FiringUnderWay::Finishes);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace vezezavor
