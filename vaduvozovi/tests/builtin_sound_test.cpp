#include <gtest/gtest.h>

#include <algorithm>

#include "support/audio_test_support.hpp"
#include "vaduvozovi/instrument_bank.hpp"
#include "vaduvozovi/synth/synthesizer.hpp"

namespace vaduvozovi {
namespace {

constexpr std::size_t kWindowFrames = 441;              // 10 ms
constexpr std::size_t kQuarterFrames = 437 * 441 / 10;  // C at tempo 120
constexpr double kWindowFloor = 0.003;                  // about -50 dBFS

// Every built-in instrument, played at C4 for a quarter note through the
// real-time synthesizer, sounds for most of the note, or for most of its
// own envelope where it decays to nothing sooner (drums, effects).
TEST(BuiltinSound, EveryInstrumentSoundsForMostOfItsNote) {
    test::FakeBackend backend;
    auto synth = synth::Synthesizer::new_(backend);
    ASSERT_TRUE(synth);
    const auto handle = synth->handle();
    const auto instruments = get_default_instruments();
    ASSERT_EQ(instruments.size(), 67u);

    for (std::int32_t program = 0; program < 67; ++program) {
        const InstrumentDefinition& instrument = instruments.at(program);
        handle.panic();
        handle.note_on(0, 60, program, 10.0 / 15.0);
        std::vector<std::int16_t> note;
        while (note.size() < kQuarterFrames * 2) {
            const auto buffer = test::pump();
            note.insert(note.end(), buffer.begin(), buffer.end());
        }
        note.resize(kQuarterFrames * 2);

        std::size_t sounding_ms = 0;
        for (std::size_t i = 0; i + kWindowFrames * 2 <= note.size(); i += kWindowFrames * 2) {
            if (test::rms(std::span(note).subspan(i, kWindowFrames * 2)) > kWindowFloor) {
                sounding_ms += 10;
            }
        }
        const double envelope_ms = instrument.envelope.sustain > 0.0
                                       ? 437.0
                                       : std::min(437.0, 1000.0 * (instrument.envelope.attack +
                                                                   instrument.envelope.decay));
        EXPECT_GE(double(sounding_ms), 0.6 * envelope_ms)
            << program << " " << instrument.name << ": " << sounding_ms << " of " << envelope_ms
            << " ms";
    }
}

}  // namespace
}  // namespace vaduvozovi
