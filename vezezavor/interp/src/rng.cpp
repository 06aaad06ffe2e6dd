/*
 * Makes pseudo-random numbers with the ChaCha block function. A ChaChaRng holds a key, a 64-bit
 * block counter and a buffer of output words: when the buffer is used up, refill enciphers counter
 * blocks into it, and next_u32 and next_u64 read the words in order. A generator is keyed either
 * from the system's random source or by stretching a 64-bit seed into a key. The seed helpers turn
 * a language value or the clock into such a seed. thread_random_u64 keeps one generator per thread
 * and rekeys it after a fixed number of draws.
 */
#include "vezezavor/interp/rng.hpp"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "vezezavor/value/value.hpp"

namespace vezezavor::interp {
namespace {

// Used only with shifts of 16, 12, 8 and 7, so both shift counts stay between 1 and 31.
constexpr std::uint32_t rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

constexpr void quarter_round(ChaChaState& s, int a, int b, int c, int d) {
    s[a] += s[b];
    s[d] = rotl(s[d] ^ s[a], 16);
    s[c] += s[d];
    s[b] = rotl(s[b] ^ s[c], 12);
    s[a] += s[b];
    s[d] = rotl(s[d] ^ s[a], 8);
    s[c] += s[d];
    s[b] = rotl(s[b] ^ s[c], 7);
}

constexpr std::array<std::uint32_t, 4> kSigma{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

}  // namespace

// Each loop pass does a column round and then a diagonal round, so `rounds` counts single rounds
// and should be even; for example 20 gives 10 passes.
ChaChaState chacha_block(const ChaChaState& input, int rounds) {
    ChaChaState s = input;
    for (int i = 0; i < rounds; i += 2) {
        quarter_round(s, 0, 4, 8, 12);
        quarter_round(s, 1, 5, 9, 13);
        quarter_round(s, 2, 6, 10, 14);
        quarter_round(s, 3, 7, 11, 15);
        quarter_round(s, 0, 5, 10, 15);
        quarter_round(s, 1, 6, 11, 12);
        quarter_round(s, 2, 7, 8, 13);
        quarter_round(s, 3, 4, 9, 14);
    }
    // Adding the input words back in is the ChaCha feed-forward step, which stops the rounds from
    // being run backwards to recover the key.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] += input[i];
    return s;
}

// Stretches one 64-bit seed into a full key. Each key word comes from one linear congruential step
// followed by an xorshift and a rotation, so equal seeds always give equal keys.
ChaChaKey key_from_seed(std::uint64_t seed) {
    constexpr std::uint64_t kMultiplier = 0x5851F42D4C957F2DULL;
    constexpr std::uint64_t kIncrement = 0xA17654E46FBE17F3ULL;
    ChaChaKey key{};
    std::uint64_t state = seed;
    for (auto& word : key) {
        state = state * kMultiplier + kIncrement;
        const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
        // The top five bits choose a rotation from 0 to 31.
        const auto rotation = static_cast<int>(state >> 59);
        // Masking with 31 keeps the left shift below 32 when the rotation is 0, where a shift by
        // 32 would be undefined.
        word = (xorshifted >> rotation) | (xorshifted << ((32 - rotation) & 31));
    }
    return key;
}

common::Result<ChaChaRng> ChaChaRng::from_os_entropy() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked for, so the loop continues from `filled`
        // until all 32 bytes are in.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // An interrupted call is retried; any other failure returns an error carrying the
            // system's error text.
            if (errno == EINTR) continue;
            return common::unexpected(std::string("cannot read the system's random source: ") +
                                      std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    ChaChaKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Bytes are packed little-endian, four to a word: the bytes 01 02 03 04 give 0x04030201.
        key[i] = static_cast<std::uint32_t>(bytes[4 * i]) |
                 (static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8) |
                 (static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16) |
                 (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
    }
    return ChaChaRng(key);
}

// Fills the whole buffer, 16 words per ChaCha block. Words 0 to 3 hold the constants and the key
// starts at word 4. Words 12 and 13 hold the counter's low and high halves, and words 14 and 15
// are zero.
void ChaChaRng::refill() {
    for (std::size_t block = 0; block < kBufferWords / 16; ++block) {
        ChaChaState input{};
        std::copy(kSigma.begin(), kSigma.end(), input.begin());
        std::copy(key_.begin(), key_.end(), input.begin() + 4);
        input[12] = static_cast<std::uint32_t>(counter_);
        input[13] = static_cast<std::uint32_t>(counter_ >> 32);
        input[14] = 0;
        input[15] = 0;
        const ChaChaState out = chacha_block(input, kRounds);
        std::copy(out.begin(), out.end(),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(16 * block));
        // The counter is bumped after every block, so no two blocks under one key share an input.
        ++counter_;
    }
    index_ = 0;
}

std::uint32_t ChaChaRng::next_u32() {
    // Refills lazily, only when a word is needed after the last one has been read.
    if (index_ >= kBufferWords) refill();
    return buffer_[index_++];
}

std::uint64_t ChaChaRng::next_u64() {
    // The first word drawn becomes the low half.
    const std::uint64_t low = next_u32();
    const std::uint64_t high = next_u32();
    return low | (high << 32);
}

// Converting a double that is out of range to an integer is undefined, so NaN and values at or
// below zero give 0, and values from 2^64 up give UINT64_MAX. The rest truncate toward zero, so
// 3.9 gives 3 and 0.5 gives 0.
std::uint64_t saturating_to_u64(double value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 0x1.0p64) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

std::uint64_t randomize_seed(const Value& value) {
    // An integer converts modulo 2^64, so a negative one wraps to a large seed. Values that are
    // neither integer nor float give 0.
    if (value.is_integer()) return static_cast<std::uint64_t>(value.as_integer());
    if (value.is_float()) return saturating_to_u64(value.as_float());
    return 0;
}

std::uint64_t randomize_seed_from_clock() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before the epoch counts as 0.
    return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

std::uint64_t thread_random_u64() {
    // A thread's generator is replaced once it has served 2^20 draws.
    constexpr std::uint64_t kRekeyAfter = std::uint64_t{1} << 20;
    struct ThreadGenerator {
        ChaChaRng rng = fresh();
        std::uint64_t used = 0;

        static ChaChaRng fresh() {
            auto keyed = ChaChaRng::from_os_entropy();
            if (keyed) return std::move(*keyed);
            // Without the system's source, the clock and the thread still
            // give each thread a sequence of its own.
            const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
            return ChaChaRng::from_seed(randomize_seed_from_clock() ^ thread);
        }
    };
    // The generator is built on its thread's first call, so each thread gets its own key.
    thread_local ThreadGenerator generator;
    // `used` counts this draw too. On draw 2^20 + 1 a fresh generator is made, and `used` restarts
    // at 1 for the draw being served.
    if (++generator.used > kRekeyAfter) {
        generator.rng = ThreadGenerator::fresh();
        generator.used = 1;
    }
    return generator.rng.next_u64();
}

}  // namespace vezezavor::interp
