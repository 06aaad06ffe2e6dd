#include "vaduvozovi_protocol/audio_command.hpp"

#include <array>
#include <ostream>

namespace vaduvozovi_protocol {

namespace {

constexpr std::array<std::string_view, kAudioCommandKindCount> kCommandNames{
    "LoadWav",
    "LoadMp3",
    "LoadAudioData",
    "UnloadSound",
    "PlayWav",
    "PlayMp3",
    "StopWav",
    "FadeMp3",
    "StopMp3",
    "StopAll",
    "PauseAll",
    "ResumeAll",
    "SetMasterVolume",
    "SetSoundVolume",
    "QueryPlaying",
    "PlayNote",
    "StopNote",
    "AllNotesOff",
    "Panic",
    "SetSynthVolume",
    "LoadInstrument",
    "LoadInstrumentBank",
    "PlayMml",
    "PlayMmlBackground",
    "StopMml",
    "QueryMmlPlaying",
    "PlaySound",
    "Beep",
    "LoadMusicBank",
    "PlayMusic",
    "StopMusic",
    "PauseMusic",
    "ResumeMusic",
    "FadeMusic",
    "QueryMusicPlaying",
    "QueryMusicPosition",
    "QueryMusicLength",
    "Init",
    "Shutdown",
};

}  // namespace

std::string_view audio_command_name(AudioCommandKind kind) {
    return kCommandNames[static_cast<std::size_t>(kind)];
}

std::ostream& operator<<(std::ostream& out, const AudioCommand& command) {
    return out << audio_command_name(command.kind());
}

AudioCommand::AudioCommand() = default;
AudioCommand::AudioCommand(const AudioCommand& other) = default;
AudioCommand::AudioCommand(AudioCommand&& other) noexcept = default;
AudioCommand& AudioCommand::operator=(const AudioCommand& other) = default;
AudioCommand& AudioCommand::operator=(AudioCommand&& other) noexcept = default;
AudioCommand::~AudioCommand() = default;

bool operator==(const AudioCommand& a, const AudioCommand& b) {
    return static_cast<const AudioCommandVariant&>(a) == static_cast<const AudioCommandVariant&>(b);
}

}  // namespace vaduvozovi_protocol
