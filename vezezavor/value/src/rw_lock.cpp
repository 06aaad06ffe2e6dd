/*
 * Slow paths of a reader-writer lock whose state word counts readers, adding one each, and carries
 * a writer bit. A reader enters while the writer bit is clear, and a writer only when the whole
 * word is zero. A waiter retries by compare-exchange, spins 64 times with a pause hint on x86,
 * then sleeps on the word through atomic wait. sleepers_ counts the sleepers so that wake notifies
 * only when one exists.
 */
#include "vezezavor/value/rw_lock.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VZ_CPU_RELAX() _mm_pause()
#else
#define VZ_CPU_RELAX() ((void)0)
#endif

namespace vezezavor {

namespace {
constexpr int kSpins = 64;
}

void RwLock::lock_shared_slow() noexcept {
    for (int spin = 0;; ++spin) {
        std::uint32_t s = state_.load(std::memory_order_relaxed);
        if (!(s & kWriter)) {
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return;
            }
            continue;
        }
        if (spin < kSpins) {
            VZ_CPU_RELAX();
            continue;
        }
        // Register before the last look at the state, so that an unlock that
        // happens after that look sees the sleeper and wakes it.
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        s = state_.load(std::memory_order_seq_cst);
        // wait returns once the word differs from s, or spuriously. Either way the loop looks
        // again.
        if (s & kWriter) state_.wait(s, std::memory_order_relaxed);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
}

void RwLock::lock_slow() noexcept {
    for (int spin = 0;; ++spin) {
        std::uint32_t s = state_.load(std::memory_order_relaxed);
        if (s == 0) {
            if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return;
            }
            continue;
        }
        if (spin < kSpins) {
            VZ_CPU_RELAX();
            continue;
        }
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        s = state_.load(std::memory_order_seq_cst);
        if (s != 0) state_.wait(s, std::memory_order_relaxed);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
}

void RwLock::wake() noexcept {
    if (sleepers_.load(std::memory_order_seq_cst) != 0) state_.notify_all();
}

}  // namespace vezezavor
