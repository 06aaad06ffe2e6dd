#pragma once
// Offline rendering of a loaded song into a WAV image with a pool of its own
// voices.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "vaduvozovi/instrument_bank.hpp"
#include "vaduvozovi/music_manager.hpp"

namespace vaduvozovi {

inline constexpr std::size_t kOfflineVoices = 64;
inline constexpr std::uint32_t kOutputRate = 44100;
inline constexpr std::uint32_t kReleaseTailMs = 500;

struct ScheduledNote {
    double velocity = 0.0;
    std::uint32_t start_ms = 0;
    std::uint32_t end_ms = 0;
    std::int32_t instrument = 0;
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
};

// Every note of the song's track texts, sorted stably by start time.
std::vector<ScheduledNote> schedule_song(const LoadedSong& song);

// Frames rendered for notes whose last one ends at last_end_ms.
std::uint64_t song_frames(std::uint32_t last_end_ms);

common::Result<std::vector<std::uint8_t>, std::string> render_song(
    const LoadedSong& song, const SharedInstrumentBank& bank);

// A 44-byte RIFF header (PCM, 2 channels, 44100 Hz, 16 bits) and the samples.
std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> interleaved);

}  // namespace vaduvozovi
