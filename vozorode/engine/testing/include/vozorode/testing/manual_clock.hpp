#pragma once
// A clock that moves only when a test says so.

#include "vozorode/clock.hpp"

#include <chrono>

namespace vozorode::testing {

class ManualClock final : public Clock {
  public:
    Instant now() const override { return now_; }
    void advance(std::chrono::milliseconds step) { now_ += step; }

  private:
    // Away from the epoch, so "earlier than start" stays representable.
    Instant now_ = Instant{} + std::chrono::hours(1);
};

}  // namespace vozorode::testing
