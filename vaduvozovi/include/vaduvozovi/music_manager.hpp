#pragma once
// The loaded songs of the music banks, each expanded into MML track texts,
// and their rendering into WAV images.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/expected.hpp"
#include "vaduvozovi/instrument_bank.hpp"
#include "vaduvozovi/music_bank.hpp"

namespace vaduvozovi {

// Music positions and lengths reported to programs count ticks of 125 ms.
inline constexpr std::uint32_t kMusicTickMs = 125;

// Longest song that is expanded and rendered; a clip this long is already
// some 300 MB of samples.
inline constexpr std::uint32_t kMaxSongMs = 30u * 60u * 1000u;

struct TrackText {
    std::uint8_t channel = 0;    // 0-based
    std::string text;            // "T{tempo} I{instrument} V{volume/7} {notes}"
    std::uint32_t start_ms = 0;  // where its arrangement step begins
};

struct LoadedSong {
    SongDefinition definition;
    std::vector<TrackText> track_texts;
    std::uint32_t length_ms = 0;
};

// Expands a song's arrangement. Steps and their repetitions play one after
// another, each as long as its longest track; patterns joined by "with"
// play together. length_ms is the sum of the steps.
LoadedSong expand_song(SongDefinition definition);

class MusicManager {
  public:
    // silence_synth is called by stop() to silence every synthesizer voice
    // (the audio engine passes its synthesizer's panic).
    explicit MusicManager(SharedInstrumentBank bank, std::function<void()> silence_synth = {});
    ~MusicManager();
    MusicManager(const MusicManager&) = delete;
    MusicManager& operator=(const MusicManager&) = delete;

    // Adds the bank's songs; a song with the same upper-cased name replaces
    // the old one. On error nothing of the bank is stored.
    common::Result<void, std::string> load_bank(std::string_view json);

    bool has_song(std::string_view name) const;
    bool song_loops(std::string_view name) const;
    std::optional<std::uint32_t> song_length_ticks(std::string_view name) const;
    const LoadedSong* find_song(std::string_view name) const;

    // A complete 44100 Hz 16-bit stereo WAV image of the song.
    common::Result<std::vector<std::uint8_t>, std::string> render_to_wav(
        std::string_view name) const;

    void stop();

    const std::shared_ptr<std::atomic<bool>>& playing() const { return playing_; }
    const std::shared_ptr<std::atomic<bool>>& paused() const { return paused_; }
    const std::shared_ptr<std::atomic<std::uint32_t>>& position_ms() const { return position_ms_; }

  private:
    SharedInstrumentBank bank_;
    std::function<void()> silence_synth_;
    std::unordered_map<std::string, LoadedSong> songs_;
    std::shared_ptr<std::atomic<bool>> playing_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> paused_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint32_t>> position_ms_ =
        std::make_shared<std::atomic<std::uint32_t>>(0);
};

}  // namespace vaduvozovi
