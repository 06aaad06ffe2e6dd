// AudioCommandProto to AudioCommand: the one place that reads the generated
// audio messages. The bytes are checked strictly and parsed first
// (protowire); the conversion then only settles out-of-range values.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protowire/checked_parse.hpp"
#include "vaduvozovi_protocol/conversions.hpp"
#include "vaduvozovi_protocol/wire_tags.hpp"
#include "vaduvozovi_wire.pb.h"

namespace vaduvozovi_protocol {

namespace {

namespace pb = vaduvozovi_wire;
using protowire::WireError;
using protowire::WireFault;
using K = AudioCommandKind;

// Moves the text out of the message's own string, leaving that string moved-from. The message is
// local to decode_audio_command and is not read again.
std::string take(std::string* text) {
    return std::move(*text);
}

// An optional text released from its message: null when absent.
std::optional<std::string> take_optional(std::string* released) {
    // Null means the field was absent on the wire, which keeps "no text" distinct from an empty
    // text.
    if (released == nullptr) return std::nullopt;
    // release_ hands over ownership of the string, and the unique_ptr frees it once its contents
    // have been moved out.
    std::unique_ptr<std::string> owned(released);
    return std::move(*owned);
}

// The variant holds a channel in one byte; its low 8 bits are kept.
std::uint8_t channel8(std::uint32_t value) {
    // For example, 300 becomes 44 and 256 becomes 0.
    return static_cast<std::uint8_t>(value & 0xFFu);
}

AudioCommand convert(pb::LoadAudioDataCmd& m) {
    // Compared as unsigned, so negative codes are WAV too.
    const auto format = static_cast<std::uint32_t>(m.format());
    // Codes 0 to 3, up to Flac, pass through unchanged. A code of 7 becomes Wav, and so does -1,
    // which is 4294967295 once read as unsigned.
    return AudioCommand::LoadAudioData{
        take(m.mutable_name()), take_optional(m.release_data()),
        static_cast<std::uint8_t>(format <= static_cast<std::uint32_t>(AudioFormat::Flac)
                                      ? format
                                      : static_cast<std::uint32_t>(AudioFormat::Wav)),
        take_optional(m.release_hash())};
}

AudioCommand convert(pb::PlayWavCmd& m) {
    // An absent pan is centred, the same as a pan of 0.
    return AudioCommand::PlayWav{take(m.mutable_name()), m.looping(), m.volume(), m.pan_x(),
                                 m.pan_y()};
}

// The repeated events_on floats are copied into the vector in wire order.
AudioCommand convert(pb::PlayMp3Cmd& m) {
    return AudioCommand::PlayMp3{take(m.mutable_name()), m.looping(), m.volume(),
                                 std::vector<float>(m.events_on().begin(), m.events_on().end())};
}

// The channel is cut to 8 bits, as for StopNote and AllNotesOff; the other fields pass through
// unchanged.
AudioCommand convert(pb::PlayNoteCmd& m) {
    return AudioCommand::PlayNote{take(m.mutable_note()), m.velocity(), m.instrument(),
                                  m.duration_ms(), channel8(m.channel())};
}

// Precondition: the one-of holds a member with a known tag. The optional returned by the tag
// lookup is dereferenced without a check, and decode_audio_command makes sure it is set.
AudioCommand convert(pb::AudioCommandProto& m) {
    using A = AudioCommand;
    // The switch goes through the kind, not protobuf's case constants, so the tag table in
    // audio_command.cpp stays the one mapping between tags and kinds.
    switch (*audio_command_kind_of_wire_tag(static_cast<std::uint32_t>(m.command_case()))) {
        case K::LoadWav:
            // The member is already the set one, so calling mutable_ does not switch the one-of;
            // its strings are moved, not copied.
            return A::LoadWav{take(m.mutable_load_wav()->mutable_path()),
                              take(m.mutable_load_wav()->mutable_name())};
        case K::LoadMp3:
            return A::LoadMp3{take(m.mutable_load_mp3()->mutable_path()),
                              take(m.mutable_load_mp3()->mutable_name())};
        case K::LoadAudioData:
            return convert(*m.mutable_load_audio_data());
        case K::UnloadSound:
            return A::UnloadSound{take(m.mutable_unload_sound()->mutable_name())};
        case K::PlayWav:
            return convert(*m.mutable_play_wav());
        case K::PlayMp3:
            return convert(*m.mutable_play_mp3());
        case K::StopWav:
            // release_name yields null when the name is absent, so StopWav with no name stays
            // distinct from StopWav with an empty name.
            return A::StopWav{take_optional(m.mutable_stop_wav()->release_name())};
        case K::FadeMp3:
            return A::FadeMp3{take(m.mutable_fade_mp3()->mutable_name()),
                              take(m.mutable_fade_mp3()->mutable_direction()),
                              m.fade_mp3().duration_secs()};
        case K::StopMp3:
            return A::StopMp3{take_optional(m.mutable_stop_mp3()->release_name())};
        case K::StopAll:
            return A::StopAll{};
        case K::PauseAll:
            return A::PauseAll{};
        case K::ResumeAll:
            return A::ResumeAll{};
        case K::SetMasterVolume:
            // Numeric fields are read through the const accessors and are taken as they are.
            return A::SetMasterVolume{m.set_master_volume().volume()};
        case K::SetSoundVolume:
            return A::SetSoundVolume{take(m.mutable_set_sound_volume()->mutable_name()),
                                     m.set_sound_volume().volume()};
        case K::QueryPlaying:
            return A::QueryPlaying{take(m.mutable_query_playing()->mutable_name())};
        case K::PlayNote:
            return convert(*m.mutable_play_note());
        case K::StopNote:
            return A::StopNote{take(m.mutable_stop_note()->mutable_note()),
                               channel8(m.stop_note().channel())};
        case K::AllNotesOff:
            return A::AllNotesOff{channel8(m.all_notes_off().channel())};
        case K::Panic:
            return A::Panic{};
        case K::SetSynthVolume:
            return A::SetSynthVolume{m.set_synth_volume().volume()};
        case K::LoadInstrument:
            return A::LoadInstrument{m.load_instrument().number(),
                                     take(m.mutable_load_instrument()->mutable_definition())};
        case K::LoadInstrumentBank:
            return A::LoadInstrumentBank{take(m.mutable_load_instrument_bank()->mutable_json())};
        case K::PlayMml:
            return A::PlayMml{take(m.mutable_play_mml()->mutable_mml())};
        case K::PlayMmlBackground:
            return A::PlayMmlBackground{take(m.mutable_play_mml_background()->mutable_mml())};
        case K::StopMml:
            return A::StopMml{};
        case K::QueryMmlPlaying:
            return A::QueryMmlPlaying{};
        case K::PlaySound:
            return A::PlaySound{m.play_sound().frequency(), m.play_sound().duration_ticks()};
        case K::Beep:
            return A::Beep{};
        case K::LoadMusicBank:
            return A::LoadMusicBank{take(m.mutable_load_music_bank()->mutable_json())};
        case K::PlayMusic:
            return A::PlayMusic{take(m.mutable_play_music()->mutable_song_name())};
        case K::StopMusic:
            return A::StopMusic{};
        case K::PauseMusic:
            return A::PauseMusic{};
        case K::ResumeMusic:
            return A::ResumeMusic{};
        case K::FadeMusic:
            return A::FadeMusic{take(m.mutable_fade_music()->mutable_song_name()),
                                take(m.mutable_fade_music()->mutable_direction()),
                                m.fade_music().duration_secs()};
        case K::QueryMusicPlaying:
            return A::QueryMusicPlaying{};
        case K::QueryMusicPosition:
            return A::QueryMusicPosition{};
        case K::QueryMusicLength:
            return A::QueryMusicLength{take(m.mutable_query_music_length()->mutable_song_name())};
        case K::Init:
            return A::Init{};
        case K::Shutdown:
            return A::Shutdown{};
    }
    // Reached only if the kind were none of the enumerators, since every case above returns.
    return A::Init{};
}

// Built once from the AudioCommandProto descriptor on first use. Function-local static
// initialisation is thread-safe, so concurrent decodes share one checker.
const protowire::MessageChecker& checker() {
    static const protowire::MessageChecker instance(*pb::AudioCommandProto::descriptor());
    return instance;
}

}  // namespace

common::Result<AudioCommand, WireError> decode_audio_command(
    std::span<const std::uint8_t> payload) {
    pb::AudioCommandProto message;
    // The strict parse comes first: a malformed payload is refused with the checker's fault and
    // field path before any conversion.
    if (auto parsed = checker().parse(payload, message); !parsed)
        return common::unexpected(std::move(parsed).error());
    // The member's tag names the kind through the kind table.
    if (!audio_command_kind_of_wire_tag(static_cast<std::uint32_t>(message.command_case())))
        return common::unexpected(
            WireError{WireFault::Unconvertible, {}, std::string(kMissingAudioCommand)});
    // An unset one-of (tag 0) or a tag outside 1 to 39 was refused just above with Unconvertible
    // and an empty path, so convert's tag lookup cannot come back empty here.
    return convert(message);
}

}  // namespace vaduvozovi_protocol
