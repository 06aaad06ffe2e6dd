/*
 * Tests MmlPlayer against a real synthesizer driven by a fake audio backend. The helper held()
 * pumps one buffer so pending commands take effect, then lists the held channel/note pairs from
 * the voice pool. Tests poll it through eventually() because sequences run on their own threads.
 * The tests cover the pure frequency and tick conversions, single tones and beeps, blocking
 * playback that returns only after the last note, and background sequences with stop, pause and
 * resume. Long whole notes at tempo 32 make any response that waited for a note to end exceed the
 * time bound.
 */
#include "vaduvozovi/mml_player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "common/testing/eventually.hpp"
#include "support/audio_test_support.hpp"

namespace vaduvozovi {
namespace {

using namespace std::chrono_literals;
using synth::Activity;
using Clock = std::chrono::steady_clock;

// One held voice, kept as a pair so whole lists can be compared with ==.
struct Sounding {
    std::uint8_t channel;
    std::uint8_t note;
    bool operator==(const Sounding&) const = default;
};

// The held notes after the synthesizer applied everything sent so far.
std::vector<Sounding> held() {
    // Renders one buffer so that commands sent before this call are applied before the pool is
    // read.
    test::pump(1);
    std::vector<Sounding> out;
    synth::inspect_voices([&](std::span<const synth::Voice> pool, double) {
        for (const auto& v : pool) {
            if (v.activity() == Activity::Held) out.push_back({v.channel(), v.note()});
        }
    });
    // Sequences start on their own threads, in either order.
    std::sort(out.begin(), out.end(),
              [](const Sounding& a, const Sounding& b) { return a.channel < b.channel; });
    return out;
}

using common::testing::eventually;

// A whole note at tempo 32 sounds for seconds: a stop or a resume that came
// only when the note ended would be plain, even on a busy machine.
constexpr auto kLongNote = 5000ms;

// synth and player are optionals so they can be built in SetUp after the ASSERT. The player is
// reset in TearDown, ahead of the fixture's own member destruction.
class MmlPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = synth::Synthesizer::new_(backend);
        ASSERT_TRUE(made);
        synth.emplace(std::move(made).value());
        player.emplace(synth->handle());
    }
    void TearDown() override { player.reset(); }

    test::FakeBackend backend;
    std::optional<synth::Synthesizer> synth;
    std::optional<MmlPlayer> player;
};

// Frequencies of zero, negative, NaN, or below note 0 (8 Hz) give note 0, and 1e9 clamps to 127.
// For ticks, 18.2 gives 1000 ms, 9.1 gives 500 and 1.0 gives 54. Negative or NaN ticks give 0, and
// 1e300 saturates at UINT64_MAX.
TEST(MmlSound, FrequencyAndTicks) {
    struct Case {
        double frequency;
        double ticks;
        std::uint8_t note;
        std::uint64_t ms;
    };
    const Case cases[] = {
        {440.0, 18.2, 69, 1000},
        {0.0, 1.0, 0, 54},
        {-5.0, -1.0, 0, 0},
        {261.63, 9.1, 60, 500},
        {1e9, 1e300, 127, UINT64_MAX},
        {std::nan(""), std::nan(""), 0, 0},
        {8.0, 0.0, 0, 0},  // 8 Hz is below note 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MmlPlayer::sound_note(c.frequency), c.note) << c.frequency;
        EXPECT_EQ(MmlPlayer::sound_duration_ms(c.ticks), c.ms) << c.ticks;
    }
}

// 440 Hz maps to note 69 and 18.2 ticks to 1000 ms, so the note must be released, but not before a
// second has passed.
TEST_F(MmlPlayerTest, SoundHoldsNote69ForOneSecond) {
    const auto start = Clock::now();
    player->play_sound(440.0, 18.2);
    EXPECT_EQ(held(), (std::vector<Sounding>{{0, 69}}));
    ASSERT_TRUE(eventually([] { return held().empty(); }));
    EXPECT_GE(Clock::now() - start, 1000ms);
}

// A beep holds note 79 and must last at least 200 ms.
TEST_F(MmlPlayerTest, BeepIsNote79ForAFifthOfASecond) {
    const auto start = Clock::now();
    player->beep();
    EXPECT_EQ(held(), (std::vector<Sounding>{{0, 79}}));
    ASSERT_TRUE(eventually([] { return held().empty(); }));
    EXPECT_GE(Clock::now() - start, 200ms);
}

// A listener thread samples held notes every millisecond and records each change of note, so 60,
// 62, 64 shows the notes sounded one after another. The call must take at least 3 × 218 ms and
// leave nothing held.
TEST_F(MmlPlayerTest, ForegroundPlaysEveryNoteInTurnAndWaits) {
    std::vector<std::uint8_t> heard;
    std::atomic<bool> finished{false};
    std::thread listener([&] {
        while (!finished.load()) {
            for (const auto& s : held()) {
                if (heard.empty() || heard.back() != s.note) heard.push_back(s.note);
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto start = Clock::now();
    player->play_blocking("L8 CDE");  // 3 × 218 ms
    const auto took = Clock::now() - start;
    finished = true;
    listener.join();
    EXPECT_EQ(heard, (std::vector<std::uint8_t>{60, 62, 64}));
    EXPECT_GE(took, 3 * 218ms);
    EXPECT_TRUE(held().empty());

    // Each tune starts from the initial state: O6 does not carry over.
    player->play_blocking("O6");
    // The second tune runs on another thread so its held note can be observed while it plays; it
    // must start at note 60 after the "O6" tune.
    std::thread late([&] { player->play_blocking("C"); });
    EXPECT_TRUE(eventually([] {
        auto h = held();
        return !h.empty() && h[0].note == 60;
    }));
    late.join();
}

// Two background sequences take channels 0 and 1. stop must end both well before the first whole
// note would end and leave nothing held.
TEST_F(MmlPlayerTest, StopEndsEveryBackgroundSequencePromptly) {
    player->play_background("T32 L1 CCCC");
    player->play_background("T32 L1 EEEE");
    EXPECT_TRUE(player->is_playing());
    ASSERT_TRUE(eventually([] { return held().size() == 2; }));
    EXPECT_EQ(held(), (std::vector<Sounding>{{0, 60}, {1, 64}}));

    const auto start = Clock::now();
    player->stop();
    EXPECT_LT(Clock::now() - start, kLongNote) << "the stop waited for the note to end";
    EXPECT_FALSE(player->is_playing());
    EXPECT_TRUE(held().empty());
}

// A very short sequence (T255 L64) finishes on its own, which clears is_playing; the next
// sequence's G is note 67.
TEST_F(MmlPlayerTest, FinishedSequencesStopCounting) {
    player->play_background("T255 L64 C");
    ASSERT_TRUE(eventually([&] { return !player->is_playing(); }));
    // Ids keep counting: the next sequence uses channel 1.
    player->play_background("L1 G");
    ASSERT_TRUE(eventually([] { return !held().empty(); }));
    EXPECT_EQ(held(), (std::vector<Sounding>{{1, 67}}));
}

// Pausing releases the held C at once and keeps it released, checked again after 100 ms, while
// is_playing stays true. Resuming must start D (note 62) within kLongNote instead of waiting out
// the dropped C.
TEST_F(MmlPlayerTest, PauseDropsTheRestOfTheNoteAndResumesWithTheNext) {
    player->play_background("T32 L1 C D");
    ASSERT_TRUE(eventually([] { return held() == std::vector<Sounding>{{0, 60}}; }));
    player->set_paused(true);
    ASSERT_TRUE(eventually([] { return held().empty(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(held().empty());
    EXPECT_TRUE(player->is_playing());

    const auto resumed = Clock::now();
    player->set_paused(false);
    ASSERT_TRUE(eventually([] { return held() == std::vector<Sounding>{{0, 62}}; }));
    EXPECT_LT(Clock::now() - resumed, kLongNote) << "resumed only when the dropped note ended";
    player->stop();
}

// A stop issued while paused must return within kLongNote and clear is_playing.
TEST_F(MmlPlayerTest, StopWhilePausedEndsAtOnce) {
    player->play_background("T32 L1 C");
    player->set_paused(true);
    ASSERT_TRUE(eventually([] { return held().empty(); }));
    const auto start = Clock::now();
    player->stop();
    EXPECT_LT(Clock::now() - start, kLongNote);
    EXPECT_FALSE(player->is_playing());
}

}  // namespace
}  // namespace vaduvozovi
