#pragma once
// The engine's source of time. Everything that animates (cursor blink, layer
// animations, transitions) reads it, so tests can step time by hand.

#include <chrono>

namespace vozorode {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class SteadyClock final : public Clock {
  public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
};

// The process-wide monotonic clock, the default of every engine.
const Clock& steady_clock();

// Whole milliseconds from `from` to `to`, 0 when `to` is earlier.
inline std::uint64_t elapsed_ms(Instant from, Instant to) {
    if (to <= from) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace vozorode
