#pragma once
// Requests to end the run that come from outside the program's statements:
// a termination signal (SIGTERM, SIGINT), or memory running out on a thread
// that has no way of its own to report it. Any thread, and a signal handler,
// may raise one; the player's main loop turns it into a stop of the run, and
// long work on the main thread polls it between pieces. Process-wide, as
// signals and the memory of the process are.
//
// Also here: a block of address space put aside at start and given back
// when an allocation fails, so that the report of the failure can still be
// made under an address-space limit.

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace common::run_stop {

// What `requested()` answers besides a signal number (always positive).
inline constexpr int kNone = 0;
inline constexpr int kOutOfMemory = -1;

namespace detail {
// Lock-free, so a signal handler may set it.
inline std::atomic<int> request{kNone};
static_assert(std::atomic<int>::is_always_lock_free);
inline std::atomic<void*> reserve{nullptr};
}  // namespace detail

// The first request is the one reported; later ones change nothing.
// Async-signal-safe.
inline void request_signal(int signal) noexcept {
    int none = kNone;
    detail::request.compare_exchange_strong(none, signal);
}

// Gives the reserve back first, so that the report can be made.
inline void request_out_of_memory() noexcept {
    std::free(detail::reserve.exchange(nullptr));
    int none = kNone;
    detail::request.compare_exchange_strong(none, kOutOfMemory);
}

// kNone, kOutOfMemory or the number of the signal.
inline int requested() noexcept {
    return detail::request.load(std::memory_order_relaxed);
}

// For a new run in the same process (and for tests).
inline void clear() noexcept {
    detail::request.store(kNone);
}

// Puts `bytes` of address space aside (untouched, so it costs no memory),
// replacing an earlier reserve.
inline void keep_reserve(std::size_t bytes) noexcept {
    std::free(detail::reserve.exchange(std::malloc(bytes)));
}

inline void release_reserve() noexcept {
    std::free(detail::reserve.exchange(nullptr));
}

}  // namespace common::run_stop
