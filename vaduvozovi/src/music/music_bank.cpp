/*
 * Decodes the music bank JSON into a MusicBank. The top-level "songs" object maps names to songs.
 * Each song has a "patterns" object of named patterns and an "arrangement" array of steps, and
 * each pattern has a "tracks" array. Every read_* function wraps its value in an ObjectReader with
 * a path such as "songs.x.patterns.y.tracks[0]", so a failure names where it happened. A
 * DecodeError thrown anywhere in the tree is caught in parse_music_bank and returned as the error,
 * and errors from parse_strict are passed through unchanged.
 */
#include "vaduvozovi/music_bank.hpp"

#include <limits>

#include <fmt/format.h>

#include "json/strict_json.hpp"
#include "vaduvozovi_protocol/audio_command.hpp"

namespace vaduvozovi {

namespace {

using json::Json;
using json::ObjectReader;

// These bounds are passed to unsigned_integer and as_unsigned, so the static_casts that follow
// cannot truncate.
constexpr std::uint64_t kU8 = std::numeric_limits<std::uint8_t>::max();
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();

TrackDefinition read_track(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    TrackDefinition track;
    const auto channel = static_cast<std::uint8_t>(object.unsigned_integer("channel", kU8));
    // Channels are numbered from 1 in the file and from 0 here. Example: 1 becomes 0 and 16
    // becomes 15. A channel of 0 also becomes 0 instead of wrapping.
    track.channel = channel == 0 ? 0 : static_cast<std::uint8_t>(channel - 1);
    track.instrument = static_cast<std::uint32_t>(object.unsigned_integer("instrument", kU32));
    track.volume = static_cast<std::uint8_t>(object.unsigned_integer("volume", kU8));
    // find() keeps a present null, so "pan": null fails as a non-number. The optional "name" field
    // below treats null as absent.
    if (const Json* pan = object.find("pan")) {
        track.pan = static_cast<float>(json::as_number(*pan, object.path_of("pan")));
    }
    track.notes = object.string("notes");
    // The byte limit and the message format come from the audio command protocol. The message is
    // prefixed with the path of the notes field.
    if (track.notes.size() > vaduvozovi_protocol::audio_command::kMaxMmlBytes) {
        json::fail(fmt::format(
            "{}: {}", object.path_of("notes"),
            fmt::format(fmt::runtime(vaduvozovi_protocol::audio_command::kMmlTooLong),
                        track.notes.size(), vaduvozovi_protocol::audio_command::kMaxMmlBytes)));
    }
    if (const Json* name = object.optional("name"))
        track.name = json::as_string(*name, object.path_of("name"));
    if (const Json* repeat = object.find("repeat"))
        track.repeat = json::as_bool(*repeat, object.path_of("repeat"));
    return track;
}

PatternDefinition read_pattern(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    PatternDefinition pattern;
    // optional() makes "length": null the same as leaving it out.
    if (const Json* length = object.optional("length")) {
        pattern.length =
            static_cast<std::uint32_t>(json::as_unsigned(*length, object.path_of("length"), kU32));
    }
    const std::string tracks_path = object.path_of("tracks");
    const Json& tracks = json::as_array(object.required("tracks"), tracks_path);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Each track is named by index, for example "songs.x.patterns.intro.tracks[2]".
        pattern.tracks.push_back(read_track(tracks[i], fmt::format("{}[{}]", tracks_path, i)));
    }
    return pattern;
}

ArrangementStep read_step(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    ArrangementStep step;
    step.pattern = object.string("pattern");
    if (const Json* repeat = object.find("repeat")) {
        step.repeat =
            static_cast<std::uint32_t>(json::as_unsigned(*repeat, object.path_of("repeat"), kU32));
    }
    if (const Json* with = object.find("with")) {
        const std::string where = object.path_of("with");
        // Each entry must be a string. The error names the "with" path without an index.
        for (const Json& key : json::as_array(*with, where))
            step.with.push_back(json::as_string(key, where));
    }
    return step;
}

SongDefinition read_song(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    SongDefinition song;
    song.name = object.string("name");
    // Uses find(), so a null tempo is rejected rather than treated as absent.
    if (const Json* tempo = object.find("tempo")) {
        song.tempo =
            static_cast<std::uint32_t>(json::as_unsigned(*tempo, object.path_of("tempo"), kU32));
    }
    if (const Json* loop = object.find("loop"))
        song.loop = json::as_bool(*loop, object.path_of("loop"));
    if (const Json* signature = object.find("timeSignature")) {
        const std::string where = object.path_of("timeSignature");
        const Json& values = json::as_array(*signature, where);
        // Exactly two entries are required, and both are checked against the same path.
        if (values.size() != 2) {
            json::fail(fmt::format("invalid length {} for `{}`, expected an array of 2 integers",
                                   values.size(), where));
        }
        song.time_signature = {
            static_cast<std::uint32_t>(json::as_unsigned(values[0], where, kU32)),
            static_cast<std::uint32_t>(json::as_unsigned(values[1], where, kU32))};
    }
    // This reader is built only to fail when "patterns" is not an object and to form the paths of
    // its entries. The entries themselves are read through items().
    const ObjectReader patterns(object.required("patterns"), object.path_of("patterns"));
    for (const auto& [key, pattern] : object.required("patterns").items()) {
        song.patterns.insert_or_assign(key, read_pattern(pattern, patterns.path_of(key)));
    }
    const std::string arrangement_path = object.path_of("arrangement");
    const Json& arrangement = json::as_array(object.required("arrangement"), arrangement_path);
    for (std::size_t i = 0; i < arrangement.size(); ++i) {
        song.arrangement.push_back(
            read_step(arrangement[i], fmt::format("{}[{}]", arrangement_path, i)));
    }
    return song;
}

}  // namespace

common::Result<MusicBank, std::string> parse_music_bank(std::string_view text) {
    auto document = json::parse_strict(text);
    if (!document) return common::unexpected(std::move(document).error());
    try {
        // The empty path makes errors at the root say "the top level", and a missing songs field
        // reads "missing field `songs`".
        const ObjectReader root(*document, "");
        // This reader checks that songs is an object and gives each song the path "songs.<name>".
        const ObjectReader songs(root.required("songs"), "songs");
        MusicBank bank;
        for (const auto& [key, song] : root.required("songs").items()) {
            bank.songs.insert_or_assign(key, read_song(song, songs.path_of(key)));
        }
        return bank;
    } catch (const json::DecodeError& error) {
        // DecodeError carries the finished message, so what() is returned as is.
        return common::unexpected(std::string(error.what()));
    }
}

}  // namespace vaduvozovi
