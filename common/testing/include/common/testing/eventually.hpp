#pragma once
// Waiting on a condition in tests: a loaded machine makes things late, never
// wrong, so a test polls for what it expects with a generous limit instead
// of sleeping for a guessed time.

#include <chrono>
#include <thread>

namespace common::testing {

// Polls until `condition()` holds; false when it still does not after
// `limit`.
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace common::testing
