#pragma once
// AudioCommand: every request to the audio engine, 39 kinds in a fixed order
// (the index is the position; the wire tags differ). Texts are UTF-8; an
// optional text tells absent from empty.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vaduvozovi_protocol {

// Encoding of the bytes carried by LoadAudioData.
enum class AudioFormat : std::uint8_t { Wav = 0, Mp3 = 1, Ogg = 2, Flac = 3 };

namespace audio_command {

struct LoadWav {
    std::string path{};
    std::string name{};
    bool operator==(const LoadWav&) const = default;
};
struct LoadMp3 {
    std::string path{};
    std::string name{};
    bool operator==(const LoadMp3&) const = default;
};
// Without data the engine is asked to use a clip it already holds.
struct LoadAudioData {
    std::string name{};
    std::optional<std::string> data{};  // data URI or bare base64
    std::uint8_t format = 0;            // AudioFormat
    std::optional<std::string> hash{};  // SHA-256 of the bytes, lowercase hex
    bool operator==(const LoadAudioData&) const = default;
};
struct UnloadSound {
    std::string name{};
    bool operator==(const UnloadSound&) const = default;
};
struct PlayWav {
    std::string name{};
    bool looping = false;
    float volume = 1.0f;
    float pan_x = 0.0f;
    float pan_y = 0.0f;
    bool operator==(const PlayWav&) const = default;
};
struct PlayMp3 {
    std::string name{};
    bool looping = false;
    float volume = 1.0f;
    std::vector<float> events_on{};  // cue times in seconds
    bool operator==(const PlayMp3&) const = default;
};
// An absent name stops every channel; a present one, even empty, one clip.
struct StopWav {
    std::optional<std::string> name{};
    bool operator==(const StopWav&) const = default;
};
// direction "in" fades in; any other text fades out.
struct FadeMp3 {
    std::string name{};
    std::string direction{};
    float duration_secs = 0.0f;
    bool operator==(const FadeMp3&) const = default;
};
struct StopMp3 {
    std::optional<std::string> name{};
    bool operator==(const StopMp3&) const = default;
};
struct StopAll {
    bool operator==(const StopAll&) const = default;
};
struct PauseAll {
    bool operator==(const PauseAll&) const = default;
};
struct ResumeAll {
    bool operator==(const ResumeAll&) const = default;
};
struct SetMasterVolume {
    float volume = 1.0f;
    bool operator==(const SetMasterVolume&) const = default;
};
struct SetSoundVolume {
    std::string name{};
    float volume = 1.0f;
    bool operator==(const SetSoundVolume&) const = default;
};
struct QueryPlaying {
    std::string name{};
    bool operator==(const QueryPlaying&) const = default;
};
// note: a decimal note number or a note name; duration_ms 0: no timed release.
struct PlayNote {
    std::string note{};
    float velocity = 0.0f;
    std::uint32_t instrument = 0;
    std::uint32_t duration_ms = 0;
    std::uint8_t channel = 0;
    bool operator==(const PlayNote&) const = default;
};
struct StopNote {
    std::string note{};
    std::uint8_t channel = 0;
    bool operator==(const StopNote&) const = default;
};
struct AllNotesOff {
    std::uint8_t channel = 0;
    bool operator==(const AllNotesOff&) const = default;
};
struct Panic {
    bool operator==(const Panic&) const = default;
};
struct SetSynthVolume {
    float volume = 1.0f;
    bool operator==(const SetSynthVolume&) const = default;
};
struct LoadInstrument {
    std::uint32_t number = 0;
    std::string definition{};  // one instrument as JSON
    bool operator==(const LoadInstrument&) const = default;
};
struct LoadInstrumentBank {
    std::string json{};
    bool operator==(const LoadInstrumentBank&) const = default;
};
// The longest MML text that is played or kept in a music bank: every
// character can become an event of its own, so the text's length bounds
// the memory and time of parsing it. The text names the size and the cap.
inline constexpr std::size_t kMaxMmlBytes = std::size_t{256} << 10;
inline constexpr std::string_view kMmlTooLong = "the MML text has {} bytes, more than {}";

struct PlayMml {
    std::string mml{};
    bool operator==(const PlayMml&) const = default;
};
struct PlayMmlBackground {
    std::string mml{};
    bool operator==(const PlayMmlBackground&) const = default;
};
struct StopMml {
    bool operator==(const StopMml&) const = default;
};
struct QueryMmlPlaying {
    bool operator==(const QueryMmlPlaying&) const = default;
};
// duration_ticks counts ticks of 18.2 per second.
struct PlaySound {
    double frequency = 0.0;
    double duration_ticks = 0.0;
    bool operator==(const PlaySound&) const = default;
};
struct Beep {
    bool operator==(const Beep&) const = default;
};
struct LoadMusicBank {
    std::string json{};
    bool operator==(const LoadMusicBank&) const = default;
};
struct PlayMusic {
    std::string song_name{};
    bool operator==(const PlayMusic&) const = default;
};
struct StopMusic {
    bool operator==(const StopMusic&) const = default;
};
struct PauseMusic {
    bool operator==(const PauseMusic&) const = default;
};
struct ResumeMusic {
    bool operator==(const ResumeMusic&) const = default;
};
struct FadeMusic {
    std::string song_name{};
    std::string direction{};
    float duration_secs = 0.0f;
    bool operator==(const FadeMusic&) const = default;
};
struct QueryMusicPlaying {
    bool operator==(const QueryMusicPlaying&) const = default;
};
struct QueryMusicPosition {
    bool operator==(const QueryMusicPosition&) const = default;
};
struct QueryMusicLength {
    std::string song_name{};
    bool operator==(const QueryMusicLength&) const = default;
};
struct Init {
    bool operator==(const Init&) const = default;
};
struct Shutdown {
    bool operator==(const Shutdown&) const = default;
};

}  // namespace audio_command

enum class AudioCommandKind : std::uint8_t {
    LoadWav,
    LoadMp3,
    LoadAudioData,
    UnloadSound,
    PlayWav,
    PlayMp3,
    StopWav,
    FadeMp3,
    StopMp3,
    StopAll,
    PauseAll,
    ResumeAll,
    SetMasterVolume,
    SetSoundVolume,
    QueryPlaying,
    PlayNote,
    StopNote,
    AllNotesOff,
    Panic,
    SetSynthVolume,
    LoadInstrument,
    LoadInstrumentBank,
    PlayMml,
    PlayMmlBackground,
    StopMml,
    QueryMmlPlaying,
    PlaySound,
    Beep,
    LoadMusicBank,
    PlayMusic,
    StopMusic,
    PauseMusic,
    ResumeMusic,
    FadeMusic,
    QueryMusicPlaying,
    QueryMusicPosition,
    QueryMusicLength,
    Init,
    Shutdown,
};
inline constexpr std::size_t kAudioCommandKindCount = 39;

namespace ac = audio_command;
using AudioCommandVariant = std::variant<
    ac::LoadWav, ac::LoadMp3, ac::LoadAudioData, ac::UnloadSound, ac::PlayWav, ac::PlayMp3,
    ac::StopWav, ac::FadeMp3, ac::StopMp3, ac::StopAll, ac::PauseAll, ac::ResumeAll,
    ac::SetMasterVolume, ac::SetSoundVolume, ac::QueryPlaying, ac::PlayNote, ac::StopNote,
    ac::AllNotesOff, ac::Panic, ac::SetSynthVolume, ac::LoadInstrument, ac::LoadInstrumentBank,
    ac::PlayMml, ac::PlayMmlBackground, ac::StopMml, ac::QueryMmlPlaying, ac::PlaySound, ac::Beep,
    ac::LoadMusicBank, ac::PlayMusic, ac::StopMusic, ac::PauseMusic, ac::ResumeMusic, ac::FadeMusic,
    ac::QueryMusicPlaying, ac::QueryMusicPosition, ac::QueryMusicLength, ac::Init, ac::Shutdown>;

static_assert(std::variant_size_v<AudioCommandVariant> == kAudioCommandKindCount);

struct AudioCommand : AudioCommandVariant {
    using AudioCommandVariant::AudioCommandVariant;
    // The special members and equality of a variant this wide are costly to
    // instantiate; they are compiled once, in the component, not in every
    // file that copies a AudioCommand.
    AudioCommand();
    AudioCommand(const AudioCommand& other);
    AudioCommand(AudioCommand&& other) noexcept;
    AudioCommand& operator=(const AudioCommand& other);
    AudioCommand& operator=(AudioCommand&& other) noexcept;
    ~AudioCommand();
    friend bool operator==(const AudioCommand& a, const AudioCommand& b);

    using LoadWav = ac::LoadWav;
    using LoadMp3 = ac::LoadMp3;
    using LoadAudioData = ac::LoadAudioData;
    using UnloadSound = ac::UnloadSound;
    using PlayWav = ac::PlayWav;
    using PlayMp3 = ac::PlayMp3;
    using StopWav = ac::StopWav;
    using FadeMp3 = ac::FadeMp3;
    using StopMp3 = ac::StopMp3;
    using StopAll = ac::StopAll;
    using PauseAll = ac::PauseAll;
    using ResumeAll = ac::ResumeAll;
    using SetMasterVolume = ac::SetMasterVolume;
    using SetSoundVolume = ac::SetSoundVolume;
    using QueryPlaying = ac::QueryPlaying;
    using PlayNote = ac::PlayNote;
    using StopNote = ac::StopNote;
    using AllNotesOff = ac::AllNotesOff;
    using Panic = ac::Panic;
    using SetSynthVolume = ac::SetSynthVolume;
    using LoadInstrument = ac::LoadInstrument;
    using LoadInstrumentBank = ac::LoadInstrumentBank;
    using PlayMml = ac::PlayMml;
    using PlayMmlBackground = ac::PlayMmlBackground;
    using StopMml = ac::StopMml;
    using QueryMmlPlaying = ac::QueryMmlPlaying;
    using PlaySound = ac::PlaySound;
    using Beep = ac::Beep;
    using LoadMusicBank = ac::LoadMusicBank;
    using PlayMusic = ac::PlayMusic;
    using StopMusic = ac::StopMusic;
    using PauseMusic = ac::PauseMusic;
    using ResumeMusic = ac::ResumeMusic;
    using FadeMusic = ac::FadeMusic;
    using QueryMusicPlaying = ac::QueryMusicPlaying;
    using QueryMusicPosition = ac::QueryMusicPosition;
    using QueryMusicLength = ac::QueryMusicLength;
    using Init = ac::Init;
    using Shutdown = ac::Shutdown;

    AudioCommandKind kind() const { return static_cast<AudioCommandKind>(index()); }

    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(static_cast<const AudioCommandVariant*>(this));
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(static_cast<AudioCommandVariant*>(this));
    }
};

std::string_view audio_command_name(AudioCommandKind kind);
// Writes the kind's name; lets test frameworks and logs show commands.
std::ostream& operator<<(std::ostream& out, const AudioCommand& command);

}  // namespace vaduvozovi_protocol
