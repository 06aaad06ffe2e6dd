#pragma once
// AudioEvent: every report of the audio engine, 13 kinds in a fixed order.
// Kind and field names are user-visible through debug_text().

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

namespace vaduvozovi_protocol {

namespace audio_event {

struct Ready {
    bool operator==(const Ready&) const = default;
};
struct SoundLoaded {
    std::string name{};
    bool operator==(const SoundLoaded&) const = default;
};
struct SoundLoadError {
    std::string name{};
    std::string message{};
    bool operator==(const SoundLoadError&) const = default;
};
struct CacheMiss {
    std::string hash{};
    bool operator==(const CacheMiss&) const = default;
};
struct PlaybackComplete {
    std::string name{};
    bool operator==(const PlaybackComplete&) const = default;
};
struct MmlComplete {
    bool operator==(const MmlComplete&) const = default;
};
struct Error {
    std::string message{};
    bool operator==(const Error&) const = default;
};
struct PlayingState {
    std::string name{};
    bool playing = false;
    bool operator==(const PlayingState&) const = default;
};
struct MmlPlayingState {
    bool playing = false;
    bool operator==(const MmlPlayingState&) const = default;
};
struct MusicPlayingState {
    bool playing = false;
    bool operator==(const MusicPlayingState&) const = default;
};
struct MusicPosition {
    std::uint32_t position_ticks = 0;
    bool operator==(const MusicPosition&) const = default;
};
struct MusicLength {
    std::string song_name{};
    std::uint32_t length_ticks = 0;
    bool operator==(const MusicLength&) const = default;
};
struct Mp3Cue {
    std::string name{};
    float timestamp = 0.0f;
    bool operator==(const Mp3Cue&) const = default;
};

}  // namespace audio_event

enum class AudioEventKind : std::uint8_t {
    Ready,
    SoundLoaded,
    SoundLoadError,
    CacheMiss,
    PlaybackComplete,
    MmlComplete,
    Error,
    PlayingState,
    MmlPlayingState,
    MusicPlayingState,
    MusicPosition,
    MusicLength,
    Mp3Cue,
};
inline constexpr std::size_t kAudioEventKindCount = 13;

namespace ae = audio_event;
using AudioEventVariant =
    std::variant<ae::Ready, ae::SoundLoaded, ae::SoundLoadError, ae::CacheMiss,
                 ae::PlaybackComplete, ae::MmlComplete, ae::Error, ae::PlayingState,
                 ae::MmlPlayingState, ae::MusicPlayingState, ae::MusicPosition, ae::MusicLength,
                 ae::Mp3Cue>;

static_assert(std::variant_size_v<AudioEventVariant> == kAudioEventKindCount);

struct AudioEvent : AudioEventVariant {
    using AudioEventVariant::AudioEventVariant;
    // The special members and equality of a variant this wide are costly to
    // instantiate; they are compiled once, in the component, not in every
    // file that copies a AudioEvent.
    AudioEvent();
    AudioEvent(const AudioEvent& other);
    AudioEvent(AudioEvent&& other) noexcept;
    AudioEvent& operator=(const AudioEvent& other);
    AudioEvent& operator=(AudioEvent&& other) noexcept;
    ~AudioEvent();
    friend bool operator==(const AudioEvent& a, const AudioEvent& b);

    using Ready = ae::Ready;
    using SoundLoaded = ae::SoundLoaded;
    using SoundLoadError = ae::SoundLoadError;
    using CacheMiss = ae::CacheMiss;
    using PlaybackComplete = ae::PlaybackComplete;
    using MmlComplete = ae::MmlComplete;
    using Error = ae::Error;
    using PlayingState = ae::PlayingState;
    using MmlPlayingState = ae::MmlPlayingState;
    using MusicPlayingState = ae::MusicPlayingState;
    using MusicPosition = ae::MusicPosition;
    using MusicLength = ae::MusicLength;
    using Mp3Cue = ae::Mp3Cue;

    AudioEventKind kind() const { return static_cast<AudioEventKind>(index()); }

    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(static_cast<const AudioEventVariant*>(this));
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(static_cast<AudioEventVariant*>(this));
    }
};

std::string_view audio_event_name(AudioEventKind kind);

// The event as users see it inside error messages, e.g.
// SoundLoadError { name: "boom", message: "Sound handle not found" }.
std::string debug_text(const AudioEvent& event);
// Writes debug_text(); lets test frameworks and logs show events readably.
std::ostream& operator<<(std::ostream& out, const AudioEvent& event);

}  // namespace vaduvozovi_protocol
