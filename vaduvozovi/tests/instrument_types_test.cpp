/*
 * Tests the JSON reader for instrument definitions and the normalisation step applied after it.
 * parse_instrument_json returns either a definition or an error string. Fields use camelCase keys,
 * optional fields may be absent or null, and unknown keys are skipped. Missing required fields,
 * duplicate keys, wrong types, bad enum spellings, trailing text, embedded NUL bytes and truncated
 * input are rejected with messages naming the problem. normalize_instrument then fills an empty
 * name, an empty layer list and unset optionals without clamping numbers, and default_instrument
 * supplies a blank definition's values.
 */
#include <gtest/gtest.h>

#include <string>

#include "vaduvozovi/instrument_types.hpp"

namespace vaduvozovi {
namespace {

// Sets every field the tests read, including both nested envelope kinds and both LFO slots. The
// truncation test also cuts this text at every length.
constexpr const char* kFullInstrument = R"({
  "name": "Test Lead",
  "layers": [
    {"wave": "pulse", "volume": 0.5, "detune": -7, "octave": 0.5, "dutyCycle": 0.25,
     "pitchEnvelope": {"start": 2, "end": 1, "time": 0.1}},
    {"wave": "custom", "volume": 1, "detune": 0, "octave": -1, "harmonics": [1, 0.5, 0.25]}
  ],
  "envelope": {"attack": 0.01, "decay": 0.2, "sustain": 0.5, "release": 0.3},
  "filter": {"type": "bandpass", "cutoff": 1200, "resonance": 3,
             "envelope": {"attack": 0.1, "decay": 0.2, "sustain": 1.5, "release": 0.4, "peak": 4}},
  "vibrato": {"type": "vibrato", "rate": 6, "depth": 12, "delay": 0.2},
  "tremolo": {"type": "pwm", "rate": 2, "depth": 0.3},
  "pitchEnvelope": {"start": 1000, "end": 100, "time": 0.5, "absolute": true},
  "volume": 0.9,
  "pan": -0.5,
  "percussion": true,
  "fixedFrequency": 220
})";

// Layer 0's pitch envelope omits "absolute" and the tremolo omits "delay", and both stay empty
// optionals rather than defaulting to false or zero.
TEST(InstrumentJson, ReadsEveryFieldWithItsCamelCaseKey) {
    const auto result = parse_instrument_json(kFullInstrument);
    ASSERT_TRUE(result) << result.error();
    const InstrumentDefinition& def = *result;
    EXPECT_EQ(def.name, "Test Lead");
    ASSERT_EQ(def.layers.size(), 2u);
    EXPECT_EQ(def.layers[0].wave, WaveformType::Pulse);
    EXPECT_DOUBLE_EQ(def.layers[0].volume, 0.5);
    EXPECT_DOUBLE_EQ(def.layers[0].detune, -7);
    EXPECT_DOUBLE_EQ(def.layers[0].octave, 0.5);
    EXPECT_EQ(def.layers[0].duty_cycle, 0.25);
    ASSERT_TRUE(def.layers[0].pitch_envelope);
    EXPECT_FALSE(def.layers[0].pitch_envelope->absolute.has_value());
    EXPECT_EQ(def.layers[1].wave, WaveformType::Custom);
    EXPECT_EQ(def.layers[1].harmonics, (std::vector<double>{1, 0.5, 0.25}));
    EXPECT_DOUBLE_EQ(def.envelope.release, 0.3);
    ASSERT_TRUE(def.filter && def.filter->envelope);
    EXPECT_EQ(def.filter->type, FilterType::Bandpass);
    EXPECT_EQ(def.filter->envelope->peak, 4.0);
    ASSERT_TRUE(def.vibrato && def.tremolo);
    EXPECT_EQ(def.vibrato->delay, 0.2);
    // The tremolo slot accepts type "pwm", so the slot does not restrict which LFO type the reader
    // takes.
    EXPECT_EQ(def.tremolo->type, LFOType::Pwm);
    EXPECT_FALSE(def.tremolo->delay.has_value());
    ASSERT_TRUE(def.pitch_envelope);
    EXPECT_EQ(def.pitch_envelope->absolute, true);
    EXPECT_EQ(def.volume, 0.9);
    EXPECT_EQ(def.pan, -0.5);
    EXPECT_EQ(def.percussion, true);
    EXPECT_EQ(def.fixed_frequency, 220.0);
}

// An empty name and empty layers parse successfully, and volume stays unset after parsing. Only
// normalisation supplies the single Square layer at volume 1.0, volume 1.0, pan 0.0 and percussion
// false.
TEST(InstrumentJson, EmptyNameAndLayersAreFilledByNormalisation) {
    const auto result = parse_instrument_json(
        R"({"name": "", "layers": [], "envelope": {"attack": 0, "decay": 0, "sustain": 1, "release": 0}})");
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->volume.has_value());
    const InstrumentDefinition def = normalize_instrument(*result);
    EXPECT_EQ(def.name, "Unnamed");
    ASSERT_EQ(def.layers.size(), 1u);
    EXPECT_EQ(def.layers[0].wave, WaveformType::Square);
    EXPECT_DOUBLE_EQ(def.layers[0].volume, 1.0);
    EXPECT_EQ(def.volume, 1.0);
    EXPECT_EQ(def.pan, 0.0);
    EXPECT_EQ(def.percussion, false);
    EXPECT_DOUBLE_EQ(def.envelope.attack, 0.0);  // normalisation clamps nothing
}

// Unknown keys are skipped at any depth, including inside nested objects and arrays. An explicit
// null on an optional field leaves it empty, just as absence would, and normalisation later turns
// the null percussion into false.
TEST(InstrumentJson, NullOptionalsAndUnknownKeysAreIgnored) {
    const auto result = parse_instrument_json(R"({
      "name": "x", "comment": {"any": [1, 2, {"thing": null}]},
      "layers": [{"wave": "sine", "volume": 1, "detune": 0, "octave": 0, "extra": "ignored", "dutyCycle": null}],
      "envelope": {"attack": 0.1, "decay": 0.1, "sustain": 0.5, "release": 0.1, "hold": 3},
      "percussion": null, "filter": null, "fixedFrequency": 300})");
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->percussion.has_value());
    EXPECT_FALSE(result->filter.has_value());
    EXPECT_FALSE(result->layers[0].duty_cycle.has_value());
    EXPECT_EQ(normalize_instrument(*result).percussion, false);
}

// Each case must fail with an error containing the given fragment. capital_wave appears twice so
// that both the rejected spelling and the full list of accepted wave names are checked.
TEST(InstrumentJson, RejectsBadTextNamingTheProblem) {
    struct Case {
        const char* json;
        const char* expected_in_error;
    };
    const std::string layer = R"({"wave": "sine", "volume": 1, "detune": 0, "octave": 0})";
    const std::string env = R"({"attack": 0.1, "decay": 0.1, "sustain": 0.5, "release": 0.1})";
    const std::string no_envelope = R"({"name": "a", "layers": [)" + layer + "]}";
    const std::string capital_wave =
        R"({"name": "a", "layers": [{"wave": "Sine", "volume": 1, "detune": 0, "octave": 0}], "envelope": )" +
        env + "}";
    // Duplicate keys are errors both at the top level and inside a layer object, rather than the
    // last value winning.
    const std::string duplicate_top =
        R"({"name": "a", "name": "b", "layers": [], "envelope": )" + env + "}";
    const std::string duplicate_nested =
        R"({"name": "a", "layers": [{"wave": "sine", "volume": 1, "volume": 2, "detune": 0, "octave": 0}], "envelope": )" +
        env + "}";
    // Type errors name the JSON path, such as layers[0].volume or envelope.attack, and a null in a
    // required number fails the same way as a wrong type.
    const std::string string_for_number =
        R"({"name": "a", "layers": [{"wave": "sine", "volume": "loud", "detune": 0, "octave": 0}], "envelope": )" +
        env + "}";
    const std::string null_required =
        R"({"name": "a", "layers": [], "envelope": {"attack": null, "decay": 0.1, "sustain": 0.5, "release": 0.1}})";
    const std::string missing_wave =
        R"({"name": "a", "layers": [{"volume": 1, "detune": 0, "octave": 0}], "envelope": )" + env +
        "}";
    // Text after the closing brace is a parse error, so the input must be exactly one object.
    const std::string trailing = R"({"name": "a", "layers": [], "envelope": )" + env + "} x";
    const std::string bad_filter =
        R"({"name": "a", "layers": [], "envelope": )" + env +
        R"(, "filter": {"type": "lowPass", "cutoff": 1, "resonance": 1}})";
    const Case cases[] = {
        {no_envelope.c_str(), "missing field `envelope`"},
        {capital_wave.c_str(), "`Sine`"},
        {capital_wave.c_str(),
         "`sine`, `square`, `triangle`, `sawtooth`, `pulse`, `noise`, `custom`"},
        {duplicate_top.c_str(), "duplicate field `name`"},
        {duplicate_nested.c_str(), "duplicate field `volume`"},
        {string_for_number.c_str(), "layers[0].volume"},
        {null_required.c_str(), "envelope.attack"},
        {missing_wave.c_str(), "missing field `wave`"},
        {trailing.c_str(), "parse error"},
        {bad_filter.c_str(), "`lowPass`"},
        {"{\"name\": ", "parse error"},
        {"[]", "expected an object"},
    };
    // ASSERT_FALSE stops at the first case that parses, before error() would be read from a
    // success.
    for (const Case& c : cases) {
        const auto result = parse_instrument_json(c.json);
        ASSERT_FALSE(result) << c.json;
        EXPECT_NE(result.error().find(c.expected_in_error), std::string::npos)
            << "error: " << result.error() << "\nexpected to contain: " << c.expected_in_error;
    }
    // The JSON reader alone would stop at a NUL and ignore the rest.
    const std::string nul = R"({"name": "a", "layers": [], "envelope": )" + env + "}" + '\0' + "x";
    // A NUL followed by more text must be reported with its offset instead of the input being cut
    // short at the NUL.
    const auto result = parse_instrument_json(nul);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("a NUL byte at offset"), std::string::npos) << result.error();
}

// Tests every prefix from empty up to two characters short of the full text, and each must fail
// without crashing. Only the complete text parses.
TEST(InstrumentJson, EveryTruncationIsACleanError) {
    const std::string full = kFullInstrument;
    for (std::size_t length = 0; length + 1 < full.size(); ++length) {
        const auto result = parse_instrument_json(std::string_view(full).substr(0, length));
        EXPECT_FALSE(result) << length;
    }
    EXPECT_TRUE(parse_instrument_json(full));
}

// A blank instrument starts with one Square layer, an envelope of 0.01/0.1/0.7/0.2, and no filter,
// LFOs, pitch envelope or fixed frequency.
TEST(InstrumentJson, DefaultInstrumentValues) {
    const InstrumentDefinition def = InstrumentDefinition::default_instrument();
    EXPECT_EQ(def.name, "Unnamed");
    ASSERT_EQ(def.layers.size(), 1u);
    EXPECT_EQ(def.layers[0].wave, WaveformType::Square);
    EXPECT_DOUBLE_EQ(def.envelope.attack, 0.01);
    EXPECT_DOUBLE_EQ(def.envelope.decay, 0.1);
    EXPECT_DOUBLE_EQ(def.envelope.sustain, 0.7);
    EXPECT_DOUBLE_EQ(def.envelope.release, 0.2);
    EXPECT_FALSE(def.filter || def.vibrato || def.tremolo || def.pitch_envelope ||
                 def.fixed_frequency);
    EXPECT_EQ(def.volume, 1.0);
    EXPECT_EQ(def.pan, 0.0);
    EXPECT_EQ(def.percussion, false);
}

}  // namespace
}  // namespace vaduvozovi
