/*
 * Checks the synthesizer. Synthesizer::new_ registers a mix callback with the backend, and handles
 * queue note, volume and instrument messages from any thread. mix_into applies the queue and adds
 * the voices' sound into a buffer. inspect_voices reads the voice pool and master volume under the
 * same state lock that mix_into takes, and a newer synthesizer takes that state over. Tests stand
 * in for the audio thread by calling pump, which runs mix_into on the test thread, so a message
 * sent through a handle shows up only after the next pump.
 */
#include "vaduvozovi/synth/synthesizer.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/audio_test_support.hpp"
#include "vaduvozovi/instrument_types.hpp"
#include "vaduvozovi/synth/limiter.hpp"
#include "vaduvozovi/synth/notes.hpp"

namespace vaduvozovi::synth {
namespace {

using test::FakeBackend;
using test::pump;

struct VoiceView {
    Activity activity;
    std::uint8_t channel;
    std::uint8_t note;
};

// Copies each voice's activity, channel and note while inspect_voices holds the state;
// inspect_voices returns false when no synthesizer is running.
std::vector<VoiceView> voices() {
    std::vector<VoiceView> out;
    EXPECT_TRUE(inspect_voices([&](std::span<const Voice> pool, double) {
        for (const Voice& v : pool) out.push_back({v.activity(), v.channel(), v.note()});
    }));
    return out;
}

double master_volume() {
    // The -1 is left only if the inspection did not run.
    double out = -1.0;
    EXPECT_TRUE(inspect_voices([&](std::span<const Voice>, double master) { out = master; }));
    return out;
}

class SynthesizerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = Synthesizer::new_(backend);
        ASSERT_TRUE(made) << made.error();
        synth.emplace(std::move(made).value());
        // The handle is kept apart so tests can send messages without going through synth.
        handle = synth->handle();
    }

    // Declared before synth, so the backend is destroyed after the synthesizer.
    FakeBackend backend;
    std::optional<Synthesizer> synth;
    SynthHandle handle;
};

TEST_F(SynthesizerTest, RegistersItsMixCallbackAndStartsSilent) {
    ASSERT_TRUE(backend.mix_callback);
    std::vector<std::int16_t> buffer(2048, 100);
    // A fresh synthesizer adds nothing, so the 100s already in the buffer stay as they were.
    backend.mix_callback(buffer);
    for (const auto s : buffer) ASSERT_EQ(s, 100);
    // Master volume starts at 0.8.
    EXPECT_DOUBLE_EQ(master_volume(), 0.8);
    EXPECT_EQ(voices().size(), kSynthVoices);
}

TEST_F(SynthesizerTest, UnknownProgramIsSilentUntilLoaded) {
    // Program 500 is not in the bank yet, so this note-on leaves voice 0 free.
    handle.note_on(0, 69, 500, 1.0);
    EXPECT_EQ(test::rms(pump()), 0.0);
    EXPECT_EQ(voices()[0].activity, Activity::Free);

    InstrumentDefinition sine;
    sine.name = "Loaded";
    // One default layer is enough for an audible sound.
    sine.layers.push_back(InstrumentLayer{});
    handle.load_instrument(500, sine);
    handle.note_on(0, 69, 500, 1.0);
    EXPECT_GT(test::rms(pump()), 0.05);
    EXPECT_EQ(voices()[0].activity, Activity::Held);
}

TEST_F(SynthesizerTest, The33rdNoteTakesVoiceZeroOver) {
    // Notes 30 to 62 are 33 note-ons for 32 voices. Notes 30 to 61 fill voices 0 to 31 in order,
    // and the 33rd note, 62, takes voice 0 over.
    for (std::uint8_t note = 30; note < 63; ++note) handle.note_on(0, note, 0, 0.1);
    pump();
    auto pool = voices();
    EXPECT_EQ(pool[0].note, 62);
    EXPECT_EQ(pool[1].note, 31);
    EXPECT_EQ(pool[31].note, 61);
    for (const auto& v : pool) EXPECT_EQ(v.activity, Activity::Held);

    // Voice 0 no longer holds note 30: its note-off finds nothing.
    handle.note_off(0, 30);
    pump();
    for (const auto& v : voices()) EXPECT_EQ(v.activity, Activity::Held);
}

TEST_F(SynthesizerTest, NoteOffReleasesTheLowestMatchingVoiceOnly) {
    handle.note_on(2, 60, 0, 0.5);
    handle.note_on(2, 60, 0, 0.5);
    handle.note_off(2, 60);
    // A one-frame pump is enough to apply the queued messages.
    pump(1);
    auto pool = voices();
    EXPECT_EQ(pool[0].activity, Activity::Released);
    EXPECT_EQ(pool[1].activity, Activity::Held);

    handle.note_off(5, 60);  // other channel: nothing
    pump(1);
    EXPECT_EQ(voices()[1].activity, Activity::Held);
}

TEST_F(SynthesizerTest, AllNotesOffIgnoresTheChannelAndPanicFreesEverything) {
    handle.note_on(0, 60, 0, 0.5);
    handle.note_on(7, 64, 0, 0.5);
    // Channel 3 holds no notes, yet the voices on channels 0 and 7 are both released.
    handle.all_notes_off(3);
    pump(1);
    auto pool = voices();
    EXPECT_EQ(pool[0].activity, Activity::Released);
    EXPECT_EQ(pool[1].activity, Activity::Released);

    handle.panic();
    pump(1);
    for (const auto& v : voices()) EXPECT_EQ(v.activity, Activity::Free);
}

TEST_F(SynthesizerTest, MasterVolumeIsClamped) {
    struct Case {
        double sent;
        double stored;
    };
    // Values above 1 and below 0 are held at the ends, and NaN becomes 0.
    const Case cases[] = {{1.5, 1.0}, {-1.0, 0.0}, {0.25, 0.25}, {std::nan(""), 0.0}};
    for (const auto& c : cases) {
        handle.set_master_volume(c.sent);
        // A zero-frame pump still applies the queued message.
        pump(0);
        EXPECT_DOUBLE_EQ(master_volume(), c.stored) << c.sent;
    }
}

TEST(SynthConversion, AddsSaturating) {
    struct Case {
        std::int16_t old_sample;
        double y;
        std::int16_t expected;
    };
    const double clipped = soft_clip(1.0 * 0.8);  // ≈ 0.7256
    // add_to_sample scales y by 32767, adds it to the old sample and saturates at the int16
    // limits. About 0.7256 * 32767 gives 23775, and 20000 plus that is held at 32767. NaN adds
    // nothing, and -1/32767 takes one off 100.
    const Case cases[] = {
        {0, clipped, 23775},        {20000, clipped, 32767},
        {-20000, -clipped, -32768}, {5, 0.0, 5},
        {0, std::nan(""), 0},       {0, 1e12, 32767},
        {-32768, -1e12, -32768},    {100, -1.0 / 32767.0, 99},
    };
    for (const auto& c : cases) EXPECT_EQ(add_to_sample(c.old_sample, c.y), c.expected) << c.y;
}

// The callback renders in blocks; every sample must match a plain
// frame-by-frame loop over the same voices.
TEST_F(SynthesizerTest, BlocksMatchAFrameByFrameMix) {
    // The reference voices are set up from program 10 of a fresh bank and started like the
    // handle's note-ons, so each one should match a pool voice.
    const InstrumentBank bank;
    std::vector<Voice> reference;
    for (std::uint8_t note : {60, 64, 67}) {
        handle.note_on(0, note, 10, 0.6);
        Voice& voice = reference.emplace_back(static_cast<std::uint32_t>(reference.size()));
        voice.configure(*bank.get_instrument(10));
        voice.start_note(0, note, note_to_frequency(note), 0.6);
    }
    std::vector<std::int16_t> buffer(2 * 601 + 1, 3);  // past two blocks, odd
    mix_into(buffer);
    // For each frame the voices are summed, scaled by kMasterVolume, soft-clipped and added to the
    // 3 already in the buffer; the block-wise mix must give the same int16 for every sample.
    for (std::size_t frame = 0; frame < 601; ++frame) {
        double left = 0.0;
        double right = 0.0;
        for (Voice& voice : reference) {
            const auto [l, r] = voice.next_sample();
            left += l;
            right += r;
        }
        ASSERT_EQ(buffer[2 * frame], add_to_sample(3, soft_clip(left * kMasterVolume))) << frame;
        ASSERT_EQ(buffer[2 * frame + 1], add_to_sample(3, soft_clip(right * kMasterVolume)));
    }
    // The odd last sample is not a full frame, so it keeps its 3.
    EXPECT_EQ(buffer.back(), 3);
}

TEST_F(SynthesizerTest, OddBufferLeavesItsLastSampleAlone) {
    handle.note_on(0, 69, 0, 1.0);
    std::vector<std::int16_t> buffer(2001, 7);
    mix_into(buffer);
    EXPECT_EQ(buffer.back(), 7);
    // The 2000 samples before it, 1000 frames, carry the note.
    EXPECT_GT(test::rms(std::span(buffer).first(2000)), 0.01);
}

TEST_F(SynthesizerTest, BusyStateSkipsTheBufferWithoutWaiting) {
    handle.note_on(0, 69, 0, 1.0);
    std::vector<std::int16_t> buffer(2048, 0);
    // While inspect_voices holds the state, mix_into on another thread returns at once and leaves
    // the buffer at zero.
    ASSERT_TRUE(inspect_voices([&](std::span<const Voice>, double) {
        // The main thread holds SYNTH_STATE; the audio thread must not wait.
        std::thread audio([&] { mix_into(buffer); });
        audio.join();
    }));
    EXPECT_EQ(test::rms(buffer), 0.0);
    // The queued note was kept for the next buffer.
    EXPECT_GT(test::rms(pump()), 0.01);
}

TEST_F(SynthesizerTest, AfterShutdownHandlesAreHarmless) {
    // A second shutdown does nothing more.
    synth->shutdown();
    synth->shutdown();
    handle.note_on(0, 69, 0, 1.0);
    InstrumentDefinition ignored;
    ignored.layers.push_back(InstrumentLayer{});
    handle.load_instrument(700, ignored);
    EXPECT_EQ(test::rms(pump()), 0.0);
    EXPECT_FALSE(inspect_voices([](std::span<const Voice>, double) {}));
    // Reads the bank under its shared lock; program 700 was never added.
    std::shared_lock lock(synth->bank()->mutex);
    EXPECT_EQ(synth->bank()->bank.get_instrument(700), nullptr);
}

TEST(SynthesizerLifecycle, ANewerSynthesizerSurvivesTheOlderOnesShutdown) {
    FakeBackend backend;
    auto first = Synthesizer::new_(backend);
    ASSERT_TRUE(first);
    // The second new_ on the same backend takes the shared state over.
    auto second = Synthesizer::new_(backend);
    ASSERT_TRUE(second);
    first->handle().note_on(0, 60, 0, 1.0);  // no receiver any more: dropped
    first->shutdown();
    second->handle().note_on(0, 64, 0, 1.0);
    // Only the second synthesizer's note reaches the pool: 64 in voice 0, with voice 1 free.
    pump();
    auto pool = voices();
    EXPECT_EQ(pool[0].note, 64);
    EXPECT_EQ(pool[1].activity, Activity::Free);
}

TEST(SynthesizerLifecycle, RegistrationFailureIsReported) {
    FakeBackend backend;
    backend.refuse = "no hook";
    auto made = Synthesizer::new_(backend);
    ASSERT_FALSE(made);
    // The backend's reason follows a fixed prefix.
    EXPECT_EQ(made.error(), "Failed to register mix callback: no hook");
}

TEST(SynthesizerLifecycle, ManySendersOneConsumer) {
    FakeBackend backend;
    auto synth = Synthesizer::new_(backend);
    ASSERT_TRUE(synth);
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        // Each thread copies its own handle, and every note-on is followed by a note-off on that
        // thread's channel.
        senders.emplace_back([handle = synth->handle(), t] {
            for (int i = 0; i < 2000; ++i) {
                handle.note_on(static_cast<std::uint8_t>(t), 60, 0, 0.1);
                handle.note_off(static_cast<std::uint8_t>(t), 60);
            }
        });
    }
    std::atomic<bool> done{false};
    // Pumps small buffers while the senders run, so messages are applied as they arrive.
    std::thread audio([&] {
        while (!done.load()) pump(64);
    });
    for (auto& s : senders) s.join();
    done = true;
    audio.join();
    // A last pump drains whatever is still queued, after which no voice may be left held.
    pump(1);
    for (const auto& v : voices()) EXPECT_NE(v.activity, Activity::Held);
}

}  // namespace
}  // namespace vaduvozovi::synth
