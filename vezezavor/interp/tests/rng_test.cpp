/*
 * Tests for the ChaCha-based random generator. They check the block function against a reference
 * vector, keystream output at 12 rounds, expansion of a 64-bit seed into a key, raw and scaled
 * draws, and buffer refills. They also cover conversion of Values to seeds and SharedRng handing
 * out one sequence across threads. Fixed expected values pin the exact output, so any change to
 * rounds, word order or buffering shows up here.
 */
#include "vezezavor/interp/rng.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "vezezavor/value/value.hpp"

namespace vezezavor::interp {
namespace {

// RFC 8439, 2.3.2: the ChaCha20 block function with key 00..1f, block
// counter 1 and nonce 00:00:00:09:00:00:00:4a:00:00:00:00.
TEST(RngChaChaBlock, Rfc8439TwentyRounds) {
    const ChaChaState input{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                            0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                            0x00000001, 0x09000000, 0x4a000000, 0x00000000};
    const ChaChaState expected{0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                               0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                               0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                               0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    // chacha_block takes the round count as an argument; here it is 20.
    EXPECT_EQ(chacha_block(input, 20), expected);
}

// The published ChaCha12 keystream for the all-zero key and nonce starts
// 9b f4 9a 6a 07 55 f9 53 ...
TEST(RngChaChaBlock, ZeroKeyTwelveRounds) {
    ChaChaRng rng(ChaChaKey{});
    EXPECT_EQ(rng.next_u32(), 0x6a9af49bu);
    EXPECT_EQ(rng.next_u32(), 0x53f95507u);
    EXPECT_EQ(rng.next_u32(), 0x12ce1f81u);
}

TEST(RngSeeding, PcgKeyExpansion) {
    const ChaChaKey expected{0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169,
                             0x75c88c2b, 0x54f7b418, 0xa16e448d, 0xf220dfe4};
    // key_from_seed spreads one 64-bit seed over the eight key words.
    EXPECT_EQ(key_from_seed(42), expected);
}

// Reference draws computed apart from this code, from the algorithm's
// description.
TEST(RngSeeding, Randomize42ThenFiveDraws) {
    ChaChaRng rng = ChaChaRng::from_seed(42);
    const std::vector<std::uint64_t> raw{0x86cc7763222724a2, 0x8af00a133fad517d, 0xa2ef6071de5134d1,
                                         0x67e92d78fd7630b2, 0x08cab0dff8119fea};
    for (const auto expected : raw) EXPECT_EQ(rng.next_u64(), expected);

    // Reseeding discards the state from seed 7, so the shared generator then repeats the seed-42
    // sequence. Each double is the matching raw draw scaled into [0, 1), e.g. 0x86cc7763222724a2 /
    // 2^64 ≈ 0.5266.
    SharedRng shared(ChaChaRng::from_seed(7));
    shared.reseed(42);
    const std::vector<double> draws{0.5265574090027738, 0.5427252099031439, 0.6364650991438949,
                                    0.4059017582307767, 0.034342817954956195};
    for (const double expected : draws) EXPECT_EQ(shared.next_random(), expected);
}

// The buffer holds four 64-byte blocks, 256 bytes or 32 u64 draws. The 33rd draw is therefore the
// first from a refill, which continues with block 4 rather than restarting.
TEST(RngSeeding, RefillContinuesTheKeystream) {
    ChaChaRng rng = ChaChaRng::from_seed(0);
    EXPECT_EQ(rng.next_u64(), 0xbb2a3fb2cd2c6f7fu);
    for (int i = 1; i < 32; ++i) rng.next_u64();
    EXPECT_EQ(rng.next_u64(), 0xeadd98ee4c0bcc72u);  // first draw of blocks 4..7
}

// After 63 u32 draws, one word of the 64-word buffer remains. next_u64 takes it as the low half
// and the first word after the refill as the high half, matching words 63 and 64 drawn one at a
// time.
TEST(RngSeeding, OddWordAlignmentSpansRefill) {
    ChaChaRng a = ChaChaRng::from_seed(5);
    ChaChaRng b = ChaChaRng::from_seed(5);
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 66; ++i) words.push_back(a.next_u32());
    for (int i = 0; i < 63; ++i) b.next_u32();
    const std::uint64_t spanning = b.next_u64();
    EXPECT_EQ(spanning, static_cast<std::uint64_t>(words[63]) |
                            (static_cast<std::uint64_t>(words[64]) << 32));
}

// Seeding from OS entropy may fail, so the result is checked before 1000 draws are held to [0, 1).
TEST(RngSeeding, ValuesInUnitInterval) {
    auto rng = ChaChaRng::from_os_entropy();
    ASSERT_TRUE(rng);
    for (int i = 0; i < 1000; ++i) {
        const double d = rng->next_double();
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 1.0);
    }
}

// Integers are reinterpreted as unsigned, so -1 becomes 2^64 - 1. Floats are truncated toward zero
// (42.9 to 42); negatives and NaN give 0, and values from 2^64 up, infinity included, give
// UINT64_MAX. The largest double below 2^64, which is 2^64 - 2048, converts exactly to
// 0xfffffffffffff800, and a string gives 0.
TEST(RngRandomize, SeedConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(randomize_seed(Value(std::int64_t{-1})), 18446744073709551615u);
    EXPECT_EQ(randomize_seed(Value(-1.0)), 0u);
    EXPECT_EQ(randomize_seed(Value(nan)), 0u);
    EXPECT_EQ(randomize_seed(Value(42.9)), 42u);
    EXPECT_EQ(randomize_seed(Value(0x1.0p64)), UINT64_MAX);
    EXPECT_EQ(randomize_seed(Value(std::numeric_limits<double>::infinity())), UINT64_MAX);
    EXPECT_EQ(randomize_seed(Value(0x1.fffffffffffffp63)), 0xfffffffffffff800u);
    EXPECT_EQ(randomize_seed(Value("42")), 0u);
    EXPECT_GT(randomize_seed_from_clock(), 1'600'000'000'000'000'000u);
}

// Reseeding with 99 again restarts the same sequence. SharedRng hands each draw to one caller, so
// two threads taking 20 each consume exactly the first 40 values, with none repeated or skipped;
// sorting removes the interleaving order.
TEST(RngShared, SameSeedSameSequenceAcrossThreads) {
    SharedRng shared(ChaChaRng::from_seed(1));
    shared.reseed(99);
    std::vector<double> first;
    for (int i = 0; i < 40; ++i) first.push_back(shared.next_random());
    shared.reseed(99);
    std::vector<double> a, b;
    std::thread ta([&] {
        for (int i = 0; i < 20; ++i) a.push_back(shared.next_random());
    });
    std::thread tb([&] {
        for (int i = 0; i < 20; ++i) b.push_back(shared.next_random());
    });
    ta.join();
    tb.join();
    // Two drawers interleave one sequence: together they took its first 40 numbers.
    std::vector<double> all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    std::sort(first.begin(), first.end());
    EXPECT_EQ(all, first);
}

}  // namespace
}  // namespace vezezavor::interp
