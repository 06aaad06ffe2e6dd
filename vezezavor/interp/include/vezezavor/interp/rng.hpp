#pragma once
// The run's random generator: the ChaCha keystream with 12 rounds (256-bit
// key, 64-bit block counter from 0, 64-bit stream number 0) read as
// little-endian 32-bit words, four blocks at a time. RANDOMIZE seeds it by
// expanding a 64-bit seed into the key with the PCG32 step, so a seed gives
// the same sequence on every machine.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/expected.hpp"

namespace vezezavor {
class Value;
}

namespace vezezavor::interp {

using ChaChaState = std::array<std::uint32_t, 16>;
using ChaChaKey = std::array<std::uint32_t, 8>;

// One ChaCha block: `rounds` rounds (an even number) over the 16 input words,
// then the input added word by word.
ChaChaState chacha_block(const ChaChaState& input, int rounds);

// The key that a 64-bit seed expands to.
ChaChaKey key_from_seed(std::uint64_t seed);

class ChaChaRng {
  public:
    static constexpr int kRounds = 12;
    static constexpr std::size_t kBufferWords = 64;

    explicit ChaChaRng(const ChaChaKey& key) : key_(key) {}
    static ChaChaRng from_seed(std::uint64_t seed) { return ChaChaRng(key_from_seed(seed)); }
    // Keyed with 32 bytes from the operating system's random source.
    static common::Result<ChaChaRng> from_os_entropy();

    std::uint32_t next_u32();
    // Two consecutive words, the earlier one as the low half.
    std::uint64_t next_u64();
    // Uniform in [0, 1) with 53 random bits.
    double next_double() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

  private:
    void refill();

    ChaChaKey key_;
    std::uint64_t counter_ = 0;
    std::array<std::uint32_t, kBufferWords> buffer_{};
    std::size_t index_ = kBufferWords;
};

// The one generator of a run, shared by every context; each draw and each
// re-seeding holds its lock.
class SharedRng {
  public:
    explicit SharedRng(ChaChaRng rng) : rng_(std::move(rng)) {}

    double next_random() {
        std::lock_guard lock(mutex_);
        return rng_.next_double();
    }
    void reseed(std::uint64_t seed) {
        std::lock_guard lock(mutex_);
        rng_ = ChaChaRng::from_seed(seed);
    }

  private:
    std::mutex mutex_;
    ChaChaRng rng_;
};

// The seed of RANDOMIZE with an expression: an Integer's two's-complement bit
// pattern; a Float truncated toward zero with saturation (negative and NaN
// give 0, 2^64 and above the largest seed); any other value 0.
std::uint64_t randomize_seed(const Value& value);

// The seed of RANDOMIZE without an expression: nanoseconds since the Unix
// epoch by the system clock, wrapping; 0 before the epoch.
std::uint64_t randomize_seed_from_clock();

// Truncation toward zero that saturates at the target's limits; NaN gives 0.
std::uint64_t saturating_to_u64(double value);

// The next word of the calling thread's own generator, keyed from the
// operating system on first use and re-keyed every 2^20 words. Apart from the
// run's SharedRng: RANDOMIZE never makes these draws repeatable.
std::uint64_t thread_random_u64();

}  // namespace vezezavor::interp
