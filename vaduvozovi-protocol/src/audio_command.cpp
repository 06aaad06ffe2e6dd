/*
 * Maps each audio command kind to its display name and to its one-of tag in AudioCommandProto, and
 * maps a tag back to its kind. One table in kind order holds both values, so the name lookup and
 * the forward tag lookup just index it by the kind's numeric value. The reverse lookup builds a
 * table indexed by tag once, on first use. Also defines AudioCommand's value behaviour: streaming
 * prints only the kind name, and equality is that of the underlying variant.
 */
#include "vaduvozovi_protocol/audio_command.hpp"

#include <array>
#include <ostream>

#include "vaduvozovi_protocol/wire_tags.hpp"

namespace vaduvozovi_protocol {

namespace {

// One row per kind: the name printed for it and the field number of its member in the wire one-of.
struct KindInfo {
    std::string_view name;
    std::uint32_t wire_tag;
};

// Name and wire tag, in kind order.
constexpr std::array<KindInfo, kAudioCommandKindCount> kKinds{{
    {"LoadWav", 1},
    {"LoadMp3", 2},
    {"LoadAudioData", 3},
    {"UnloadSound", 4},
    {"PlayWav", 5},
    {"PlayMp3", 6},
    {"StopWav", 7},
    {"FadeMp3", 38},
    {"StopMp3", 8},
    {"StopAll", 9},
    {"PauseAll", 36},
    {"ResumeAll", 37},
    {"SetMasterVolume", 10},
    {"SetSoundVolume", 11},
    {"QueryPlaying", 12},
    {"PlayNote", 13},
    {"StopNote", 14},
    {"AllNotesOff", 15},
    {"Panic", 16},
    {"SetSynthVolume", 17},
    {"LoadInstrument", 18},
    {"LoadInstrumentBank", 19},
    {"PlayMml", 20},
    {"PlayMmlBackground", 21},
    {"StopMml", 22},
    {"QueryMmlPlaying", 23},
    {"PlaySound", 24},
    {"Beep", 25},
    {"LoadMusicBank", 26},
    {"PlayMusic", 27},
    {"StopMusic", 28},
    {"PauseMusic", 29},
    {"ResumeMusic", 30},
    {"FadeMusic", 39},
    {"QueryMusicPlaying", 31},
    {"QueryMusicPosition", 32},
    {"QueryMusicLength", 33},
    {"Init", 34},
    {"Shutdown", 35},
}};

}  // namespace

// The kind must be one of the enumerators, because its value indexes kKinds without a bounds
// check; for example, LoadMp3 (1) gives "LoadMp3".
std::string_view audio_command_name(AudioCommandKind kind) {
    return kKinds[static_cast<std::size_t>(kind)].name;
}

// Rows are in kind order, not tag order: FadeMp3, kind 7, gives tag 38, and StopMp3, kind 8, gives
// tag 8.
std::uint32_t audio_command_wire_tag(AudioCommandKind kind) {
    return kKinds[static_cast<std::size_t>(kind)].wire_tag;
}

std::optional<AudioCommandKind> audio_command_kind_of_wire_tag(std::uint32_t tag) {
    // Built once, on the first call, as a function-local static, so its initialisation is
    // thread-safe. It has 40 slots, so tags 1 to 39 index it directly and slot 0 stays empty.
    static const auto by_tag = [] {
        std::array<std::optional<AudioCommandKind>, kAudioCommandKindCount + 1> table{};
        for (std::size_t i = 0; i < kKinds.size(); ++i)
            table[kKinds[i].wire_tag] = static_cast<AudioCommandKind>(i);
        return table;
    }();
    // Tag 0, which protobuf reports for an unset one-of, and any tag of 40 or more give none; for
    // example, 38 gives FadeMp3.
    return tag < by_tag.size() ? by_tag[tag] : std::nullopt;
}

// Prints the kind name only, never the command's fields.
std::ostream& operator<<(std::ostream& out, const AudioCommand& command) {
    return out << audio_command_name(command.kind());
}

AudioCommand::AudioCommand() = default;
AudioCommand::AudioCommand(const AudioCommand& other) = default;
AudioCommand::AudioCommand(AudioCommand&& other) noexcept = default;
AudioCommand& AudioCommand::operator=(const AudioCommand& other) = default;
AudioCommand& AudioCommand::operator=(AudioCommand&& other) noexcept = default;
AudioCommand::~AudioCommand() = default;

// True only when both hold the same alternative and that alternative's values compare equal.
bool operator==(const AudioCommand& a, const AudioCommand& b) {
    return static_cast<const AudioCommandVariant&>(a) == static_cast<const AudioCommandVariant&>(b);
}

}  // namespace vaduvozovi_protocol
