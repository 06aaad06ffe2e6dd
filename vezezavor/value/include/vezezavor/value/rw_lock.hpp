#pragma once
// A reader-preferring reader-writer lock.
//
// A thread that already holds the lock shared may take it shared again (the
// equality of a container with itself, or a nested walk that reaches the same
// container twice, does exactly that): readers only wait while a writer
// *holds* the lock, never behind a writer that is merely queued. Writers may
// therefore wait while readers keep arriving; every hold here lasts one
// container operation, so that wait is short.
//
// Taking the lock exclusively while holding it (shared or exclusive) on the
// same thread deadlocks, as with any non-recursive lock.
//
// Meets the SharedMutex requirements, so std::shared_lock and
// std::unique_lock work with it.

#include <atomic>
#include <cstdint>

namespace vezezavor {

class RwLock {
  public:
    RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    void lock_shared() noexcept {
        std::uint32_t s = state_.load(std::memory_order_relaxed);
        if (!(s & kWriter) && state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                                           std::memory_order_relaxed)) {
            return;
        }
        lock_shared_slow();
    }
    bool try_lock_shared() noexcept {
        std::uint32_t s = state_.load(std::memory_order_relaxed);
        while (!(s & kWriter)) {
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }
    // Unlocking is sequentially consistent: together with the sleeper count
    // in the slow paths it rules out a lost wake-up.
    void unlock_shared() noexcept {
        if (state_.fetch_sub(1, std::memory_order_seq_cst) == 1) wake();
    }

    void lock() noexcept {
        std::uint32_t expected = 0;
        if (state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
            return;
        }
        lock_slow();
    }
    bool try_lock() noexcept {
        std::uint32_t expected = 0;
        return state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void unlock() noexcept {
        state_.store(0, std::memory_order_seq_cst);
        wake();
    }

  private:
    static constexpr std::uint32_t kWriter = 0x8000'0000u;

    void lock_shared_slow() noexcept;
    void lock_slow() noexcept;
    void wake() noexcept;

    // Bit 31: a writer holds the lock. Bits 0-30: the number of shared holds.
    std::atomic<std::uint32_t> state_{0};
    // Threads blocked in the slow paths; wake() skips the futex call when 0.
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace vezezavor
