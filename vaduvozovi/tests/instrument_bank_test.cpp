/*
 * Checks the instrument bank and the built-in instrument table it starts from. A new bank answers
 * lookups for programs 0 through 66 from the built-ins and returns null outside that range.
 * set_instrument stores a run-time definition that takes the place of the built-in at that
 * program, after normalisation fills an empty name and an empty layer list. The remaining tests
 * read the table from get_default_instruments directly. They count features across all 67 rows and
 * spot-check single rows field by field, so an edit to the table that changes a count, a name or a
 * checked value fails here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vaduvozovi/instrument_bank.hpp"

namespace vaduvozovi {
namespace {

// Programs 0 and 66 are the two ends of the built-in range; 67 and -1 sit just outside it on each
// side and must give null.
TEST(InstrumentBank, NewBankHoldsTheBuiltInsOnly) {
    const InstrumentBank bank;
    EXPECT_EQ(bank.name(), "Default");
    ASSERT_NE(bank.get_instrument(0), nullptr);
    EXPECT_EQ(bank.get_instrument(0)->name, "Basic Beep");
    EXPECT_EQ(bank.get_instrument(30)->name, "Kick Drum");
    EXPECT_EQ(bank.get_instrument(66)->name, "CV2 Staccato");
    EXPECT_EQ(bank.get_instrument(67), nullptr);
    EXPECT_EQ(bank.get_instrument(-1), nullptr);
}

// A default-constructed definition with an empty name comes back named "Unnamed" with one layer
// and volume 1.0, so set_instrument normalises before storing.
TEST(InstrumentBank, RunTimeInstrumentsHideBuiltInsAndAreNormalised) {
    InstrumentBank bank;
    InstrumentDefinition first;
    first.name = "";
    bank.set_instrument(5, first);
    const InstrumentDefinition* stored = bank.get_instrument(5);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name, "Unnamed");
    EXPECT_EQ(stored->layers.size(), 1u);
    EXPECT_EQ(stored->volume, 1.0);

    // Storing again at the same program replaces the earlier entry rather than keeping both.
    InstrumentDefinition second = InstrumentDefinition::default_instrument();
    second.name = "Second";
    bank.set_instrument(5, second);
    EXPECT_EQ(bank.get_instrument(5)->name, "Second");

    // Program 200 lies outside the built-in range yet is accepted, so run-time programs are not
    // limited to 0..66.
    bank.set_instrument(200, second);
    EXPECT_EQ(bank.get_instrument(200)->name, "Second");
    // Setting programs 5 and 200 must leave every other built-in reachable, and program 4 must
    // still give its built-in name.
    for (int program = 0; program <= 66; ++program) {
        ASSERT_NE(bank.get_instrument(program), nullptr) << program;
    }
    EXPECT_EQ(bank.get_instrument(4)->name, "NES Triangle");
}

// Names must all be distinct and exactly 18 rows must have zero sustain. Filter envelopes, tremolo
// and per-layer pitch envelopes must appear only on the named rows, so adding such a feature to
// any row, or removing it from one, changes a set.
TEST(InstrumentBuiltIns, SixtySevenDistinctInstrumentsWithTheirMarks) {
    const InstrumentMap builtins = get_default_instruments();
    ASSERT_EQ(builtins.size(), 67u);
    std::set<std::string> names;
    int sustain_zero = 0;
    std::set<std::string> with_filter_envelope;
    std::set<std::string> with_tremolo;
    std::set<std::string> with_layer_pitch;
    for (int program = 0; program <= 66; ++program) {
        const auto it = builtins.find(program);
        ASSERT_NE(it, builtins.end()) << program;
        const InstrumentDefinition& def = it->second;
        names.insert(def.name);
        if (def.envelope.sustain == 0.0) ++sustain_zero;
        if (def.filter && def.filter->envelope) with_filter_envelope.insert(def.name);
        if (def.tremolo) with_tremolo.insert(def.name);
        // No built-in layer carries harmonics or the Custom wave.
        for (const InstrumentLayer& layer : def.layers) {
            EXPECT_FALSE(layer.harmonics.has_value());
            EXPECT_NE(layer.wave, WaveformType::Custom);
            if (layer.pitch_envelope) with_layer_pitch.insert(def.name);
        }
        // Volume and pan are optionals, so an unset one does not compare equal to 1.0 or 0.0;
        // every built-in must set both explicitly.
        EXPECT_EQ(def.volume, 1.0) << def.name;
        EXPECT_EQ(def.pan, 0.0) << def.name;
        // Where a vibrato is present, its type must be Vibrato and not another LFO kind stored in
        // that slot.
        if (def.vibrato) {
            EXPECT_EQ(def.vibrato->type, LFOType::Vibrato);
        }
    }
    EXPECT_EQ(names.size(), 67u);
    EXPECT_EQ(sustain_zero, 18);
    EXPECT_EQ(with_filter_envelope, std::set<std::string>{"Explosion"});
    EXPECT_EQ(with_tremolo, std::set<std::string>{"Wind Sound"});
    EXPECT_EQ(with_layer_pitch, (std::set<std::string>{"Snare Drum", "MM2 Snare"}));
    EXPECT_EQ(builtins.at(40).envelope.attack, 0.0);
    EXPECT_EQ(builtins.at(40).name, "Laser Zap");
}

// Reads single rows field by field, covering multi-layer octaves and detunes, absolute versus
// relative pitch envelopes, a filter envelope with a peak, and LFO delays both present and absent.
TEST(InstrumentBuiltIns, RowsCarryEveryParameter) {
    const InstrumentMap b = get_default_instruments();

    const InstrumentDefinition& epiano = b.at(11);
    EXPECT_EQ(epiano.name, "Electric Piano");
    ASSERT_EQ(epiano.layers.size(), 4u);
    EXPECT_EQ(epiano.layers[2].wave, WaveformType::Sine);
    EXPECT_DOUBLE_EQ(epiano.layers[2].volume, 0.35);
    EXPECT_DOUBLE_EQ(epiano.layers[2].detune, -3);
    EXPECT_DOUBLE_EQ(epiano.layers[2].octave, 2.585);
    EXPECT_DOUBLE_EQ(epiano.envelope.decay, 1.5);
    EXPECT_DOUBLE_EQ(epiano.envelope.sustain, 0.08);

    // Explosion is percussion with a fixed frequency of 200, and its absolute pitch envelope
    // starts at that same 200 and falls to 30 over 0.4.
    const InstrumentDefinition& explosion = b.at(41);
    EXPECT_EQ(explosion.percussion, true);
    EXPECT_EQ(explosion.fixed_frequency, 200.0);
    ASSERT_TRUE(explosion.pitch_envelope);
    EXPECT_DOUBLE_EQ(explosion.pitch_envelope->start, 200);
    EXPECT_DOUBLE_EQ(explosion.pitch_envelope->end, 30);
    EXPECT_DOUBLE_EQ(explosion.pitch_envelope->time, 0.4);
    EXPECT_EQ(explosion.pitch_envelope->absolute, true);
    ASSERT_TRUE(explosion.filter && explosion.filter->envelope);
    EXPECT_EQ(explosion.filter->type, FilterType::Lowpass);
    EXPECT_DOUBLE_EQ(explosion.filter->cutoff, 3000);
    EXPECT_DOUBLE_EQ(explosion.filter->envelope->attack, 0.001);
    EXPECT_DOUBLE_EQ(explosion.filter->envelope->decay, 0.3);
    EXPECT_DOUBLE_EQ(explosion.filter->envelope->sustain, 0.2);
    EXPECT_DOUBLE_EQ(explosion.filter->envelope->release, 0.2);
    EXPECT_EQ(explosion.filter->envelope->peak, 1.5);

    const InstrumentDefinition& powerup = b.at(42);
    EXPECT_EQ(powerup.percussion, false);
    ASSERT_EQ(powerup.layers.size(), 2u);
    EXPECT_EQ(powerup.layers[1].duty_cycle, 0.25);
    EXPECT_DOUBLE_EQ(powerup.layers[1].detune, 5);
    EXPECT_DOUBLE_EQ(powerup.layers[1].octave, 1);
    // Power-up's pitch envelope is relative (absolute false), unlike Explosion's absolute one.
    EXPECT_EQ(powerup.pitch_envelope->absolute, false);
    EXPECT_DOUBLE_EQ(powerup.pitch_envelope->end, 4);
    ASSERT_TRUE(powerup.vibrato);
    EXPECT_DOUBLE_EQ(powerup.vibrato->rate, 12);
    EXPECT_DOUBLE_EQ(powerup.vibrato->depth, 15);
    EXPECT_EQ(powerup.vibrato->delay, 0.1);

    const InstrumentDefinition& organ = b.at(62);
    EXPECT_EQ(organ.name, "CV2 Church Organ");
    ASSERT_EQ(organ.layers.size(), 5u);
    EXPECT_DOUBLE_EQ(organ.layers[0].octave, -1);
    EXPECT_DOUBLE_EQ(organ.layers[3].octave, 1.585);
    EXPECT_DOUBLE_EQ(organ.envelope.sustain, 0.95);

    // The snare's pitch envelope sits on layer 0, while the instrument-level one stays empty; this
    // matches the per-layer set checked in the counting test.
    const InstrumentDefinition& snare = b.at(31);
    ASSERT_TRUE(snare.layers[0].pitch_envelope);
    EXPECT_DOUBLE_EQ(snare.layers[0].pitch_envelope->start, 220);
    EXPECT_DOUBLE_EQ(snare.layers[0].pitch_envelope->time, 0.025);
    EXPECT_FALSE(snare.pitch_envelope);
    EXPECT_EQ(snare.filter->type, FilterType::Highpass);
    EXPECT_DOUBLE_EQ(snare.filter->resonance, 1.2);

    const InstrumentDefinition& wind = b.at(47);
    EXPECT_EQ(wind.tremolo->type, LFOType::Tremolo);
    EXPECT_DOUBLE_EQ(wind.tremolo->rate, 0.2);
    EXPECT_DOUBLE_EQ(wind.tremolo->depth, 0.4);

    EXPECT_EQ(b.at(1).layers[0].wave, WaveformType::Square);
    EXPECT_EQ(b.at(1).layers[0].duty_cycle, 0.5);
    EXPECT_EQ(b.at(3).layers[0].duty_cycle, 0.125);
    // Program 9's vibrato has no delay, the counterpart to Power-up's 0.1.
    EXPECT_EQ(b.at(9).vibrato->delay, std::nullopt);
    EXPECT_EQ(b.at(58).pitch_envelope->absolute, false);
    EXPECT_DOUBLE_EQ(b.at(58).pitch_envelope->start, 1.5);
}

}  // namespace
}  // namespace vaduvozovi
