/*
 * Reads instrument definitions from strict JSON text and converts enum values to and from their
 * spellings. parse_instrument_json parses the text, then read_instrument walks the object with
 * ObjectReader. Each nested object goes to a read_* helper along with its path, so a decode error
 * names where it happened, such as "layers[2]". Decode errors thrown anywhere in that walk are
 * caught and returned as the error string. The three spelling tables work both ways: enum_field
 * maps a spelling to its value, and name_in maps a value back to its spelling.
 */
#include "vaduvozovi/instrument_types.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "json/strict_json.hpp"

namespace vaduvozovi {

namespace {

using json::Json;
using json::ObjectReader;

// Spellings as they appear in the JSON. The order of each table is also the order in which
// enum_field lists the accepted spellings in its error.
constexpr std::array<std::pair<std::string_view, WaveformType>, 7> kWaveforms{{
    {"sine", WaveformType::Sine},
    {"square", WaveformType::Square},
    {"triangle", WaveformType::Triangle},
    {"sawtooth", WaveformType::Sawtooth},
    {"pulse", WaveformType::Pulse},
    {"noise", WaveformType::Noise},
    {"custom", WaveformType::Custom},
}};

constexpr std::array<std::pair<std::string_view, LFOType>, 4> kLfoTypes{{
    {"vibrato", LFOType::Vibrato},
    {"tremolo", LFOType::Tremolo},
    {"pwm", LFOType::Pwm},
    {"filter", LFOType::Filter},
}};

constexpr std::array<std::pair<std::string_view, FilterType>, 4> kFilterTypes{{
    {"lowpass", FilterType::Lowpass},
    {"highpass", FilterType::Highpass},
    {"bandpass", FilterType::Bandpass},
    {"notch", FilterType::Notch},
}};

// A linear scan of the table. A value that is not in the table yields an empty string_view.
template <typename Table>
std::string_view name_in(const Table& table, decltype(table[0].second) value) {
    for (const auto& [name, entry] : table) {
        if (entry == value) return name;
    }
    return "";
}

// The match is exact and case-sensitive. On a miss, the message lists every spelling of the table,
// for example "`lowpass`, `highpass`, `bandpass`, `notch`" for filters. The function reaches its
// end only through json::fail, which must not return, since no value follows it. The return type
// is the table's value type.
template <typename Table>
auto enum_field(const ObjectReader& object, std::string_view key, const Table& table) {
    const std::string spelling = object.string(key);
    for (const auto& [name, value] : table) {
        if (name == spelling) return value;
    }
    std::string accepted;
    for (const auto& [name, value] : table) {
        if (!accepted.empty()) accepted += ", ";
        accepted += fmt::format("`{}`", name);
    }
    json::fail(fmt::format("unknown variant `{}` for `{}`, expected one of {}", spelling,
                           object.path_of(key), accepted));
}

// An absent key gives nullopt. A key that is present must pass json::as_number, which is given the
// key's path for its error.
std::optional<double> optional_number(const ObjectReader& object, std::string_view key) {
    const Json* value = object.optional(key);
    if (value == nullptr) return std::nullopt;
    return json::as_number(*value, object.path_of(key));
}

std::optional<bool> optional_bool(const ObjectReader& object, std::string_view key) {
    const Json* value = object.optional(key);
    if (value == nullptr) return std::nullopt;
    return json::as_bool(*value, object.path_of(key));
}

// All four ADSR fields are required numbers.
ADSREnvelope read_adsr(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    return ADSREnvelope{object.number("attack"), object.number("decay"), object.number("sustain"),
                        object.number("release")};
}

// Only the absolute flag may be left out, so it stays unset rather than defaulting here.
PitchEnvelope read_pitch_envelope(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    return PitchEnvelope{object.number("start"), object.number("end"), object.number("time"),
                         optional_bool(object, "absolute")};
}

// Any of the four LFO kinds is accepted here, whether the object sits under "vibrato" or
// "tremolo".
LFODefinition read_lfo(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    return LFODefinition{enum_field(object, "type", kLfoTypes), object.number("rate"),
                         object.number("depth"), optional_number(object, "delay")};
}

FilterEnvelope read_filter_envelope(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    return FilterEnvelope{object.number("attack"), object.number("decay"), object.number("sustain"),
                          object.number("release"), optional_number(object, "peak")};
}

// The filter's envelope starts unset and is read only when an "envelope" key is present.
FilterDefinition read_filter(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    FilterDefinition filter{enum_field(object, "type", kFilterTypes), object.number("cutoff"),
                            object.number("resonance"), std::nullopt};
    if (const Json* envelope = object.optional("envelope")) {
        filter.envelope = read_filter_envelope(*envelope, object.path_of("envelope"));
    }
    return filter;
}

// Unlike the built-in Layer builder, JSON layers must state volume, detune and octave. Only
// dutyCycle, harmonics and pitchEnvelope may be left out.
InstrumentLayer read_layer(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    InstrumentLayer layer;
    layer.wave = enum_field(object, "wave", kWaveforms);
    layer.volume = object.number("volume");
    layer.detune = object.number("detune");
    layer.octave = object.number("octave");
    layer.duty_cycle = optional_number(object, "dutyCycle");
    // Every harmonic amplitude must be a number. An error on any of them reports the path of the
    // "harmonics" array, not the index of the element.
    if (const Json* harmonics = object.optional("harmonics")) {
        const std::string where = object.path_of("harmonics");
        std::vector<double> amplitudes;
        for (const Json& amplitude : json::as_array(*harmonics, where)) {
            amplitudes.push_back(json::as_number(amplitude, where));
        }
        layer.harmonics = std::move(amplitudes);
    }
    if (const Json* envelope = object.optional("pitchEnvelope")) {
        layer.pitch_envelope = read_pitch_envelope(*envelope, object.path_of("pitchEnvelope"));
    }
    return layer;
}

// The root object has an empty path, and nested paths are the bare key names. The "layers" array
// may be empty, because this reader does no normalizing. InstrumentBank::set_instrument runs
// normalize_instrument on what it stores.
InstrumentDefinition read_instrument(const Json& value) {
    const ObjectReader object(value, "");
    InstrumentDefinition instrument;
    instrument.name = object.string("name");
    const Json& layers = json::as_array(object.required("layers"), "layers");
    // Each layer gets an indexed path, so an error in the third layer names "layers[2]".
    for (std::size_t i = 0; i < layers.size(); ++i) {
        instrument.layers.push_back(read_layer(layers[i], fmt::format("layers[{}]", i)));
    }
    instrument.envelope = read_adsr(object.required("envelope"), "envelope");
    if (const Json* filter = object.optional("filter"))
        instrument.filter = read_filter(*filter, "filter");
    if (const Json* vibrato = object.optional("vibrato"))
        instrument.vibrato = read_lfo(*vibrato, "vibrato");
    if (const Json* tremolo = object.optional("tremolo"))
        instrument.tremolo = read_lfo(*tremolo, "tremolo");
    if (const Json* envelope = object.optional("pitchEnvelope")) {
        instrument.pitch_envelope = read_pitch_envelope(*envelope, "pitchEnvelope");
    }
    instrument.volume = optional_number(object, "volume");
    instrument.pan = optional_number(object, "pan");
    instrument.percussion = optional_bool(object, "percussion");
    instrument.fixed_frequency = optional_number(object, "fixedFrequency");
    return instrument;
}

}  // namespace

// One default layer and an envelope of 0.01, 0.1, 0.7, 0.2. Filter, vibrato, tremolo, pitch
// envelope and fixed frequency keep InstrumentDefinition's own initial values.
InstrumentDefinition InstrumentDefinition::default_instrument() {
    InstrumentDefinition instrument;
    instrument.name = "Unnamed";
    instrument.layers.push_back(InstrumentLayer{});
    instrument.envelope = ADSREnvelope{0.01, 0.1, 0.7, 0.2};
    instrument.volume = 1.0;
    instrument.pan = 0.0;
    instrument.percussion = false;
    return instrument;
}

// Fills only what is missing: an empty name, no layers, or an unset volume, pan or percussion
// flag. Values that are already set, including the envelope, pass through unchanged.
InstrumentDefinition normalize_instrument(InstrumentDefinition definition) {
    if (definition.name.empty()) definition.name = "Unnamed";
    if (definition.layers.empty()) definition.layers.push_back(InstrumentLayer{});
    if (!definition.volume) definition.volume = 1.0;
    if (!definition.pan) definition.pan = 0.0;
    if (!definition.percussion) definition.percussion = false;
    return definition;
}

// There are two failure paths, both giving a string: a syntax error from parse_strict, and a
// DecodeError thrown while reading fields. Neither path normalizes the result.
common::Result<InstrumentDefinition, std::string> parse_instrument_json(std::string_view text) {
    auto document = json::parse_strict(text);
    if (!document) return common::unexpected(std::move(document).error());
    try {
        return read_instrument(*document);
    } catch (const json::DecodeError& error) {
        return common::unexpected(std::string(error.what()));
    }
}

// Gives the JSON spelling of a value, such as "sawtooth", or an empty view for a value that is not
// in its table.
std::string_view waveform_name(WaveformType wave) {
    return name_in(kWaveforms, wave);
}
std::string_view lfo_type_name(LFOType type) {
    return name_in(kLfoTypes, type);
}
std::string_view filter_type_name(FilterType type) {
    return name_in(kFilterTypes, type);
}

}  // namespace vaduvozovi
