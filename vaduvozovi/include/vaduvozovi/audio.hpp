#pragma once
// The audio engine on the player's main thread: named clips and the mixer
// channels they play on, volume fades by wall-clock time, completion
// reports, and on first use the synthesizer, the MML player and the music
// manager. Everything runs on the caller's thread; only the synthesizer
// mixes on SDL's audio thread and the MML player runs threads of its own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "vaduvozovi/backend.hpp"
#include "vaduvozovi/instrument_bank.hpp"
#include "vaduvozovi/mml_player.hpp"
#include "vaduvozovi/music_manager.hpp"
#include "vaduvozovi/synth/synthesizer.hpp"
#include "vaduvozovi_protocol/audio_command.hpp"
#include "vaduvozovi_protocol/audio_event.hpp"

namespace vaduvozovi {

using vaduvozovi_protocol::AudioCommand;
using vaduvozovi_protocol::AudioEvent;

inline constexpr std::uint32_t kMixFrequency = 44100;
inline constexpr std::int32_t kMixChannels = 32;
// Rendered songs are clips named this prefix plus the upper-cased song name.
inline constexpr std::string_view kMusicClipPrefix = "__music__";

struct Fade {
    float start_volume = 0.0f;
    float target_volume = 0.0f;
    float duration_secs = 0.0f;
    float elapsed_secs = 0.0f;
    bool stop_when_done = false;

    float level() const;
};

struct PlayingSound {
    std::optional<Fade> fade;
    std::int32_t channel = 0;
    float volume = 1.0f;  // already multiplied by the master volume
    bool looping = false;
};

using AudioClock = std::function<std::chrono::steady_clock::time_point()>;
// Sends the answer of a foreground PLAY once the tune has ended.
using MmlDoneReply = std::function<void(AudioEvent)>;

class AudioManager {
  public:
    struct Outcome {
        std::optional<AudioEvent> reply;  // the command's immediate answer
        std::vector<AudioEvent> events;   // what the pass after it queued
    };

    // Over the SDL2 mixer.
    static common::Result<std::unique_ptr<AudioManager>> new_();
    // Opens the backend at 44100 Hz with 32 channels; the clock drives fades.
    static common::Result<std::unique_ptr<AudioManager>> with_backend(
        std::unique_ptr<AudioBackend> backend,
        AudioClock clock = [] { return std::chrono::steady_clock::now(); });
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    Outcome process_command(AudioCommand command);
    std::optional<AudioEvent> handle_command(AudioCommand command);
    // A foreground PLAY that does not hold the main thread: the tune plays
    // on the MML player's thread and `reply` gets MmlComplete when it ends
    // or is stopped (STOP PLAY), or Error at once when no player can be made.
    void play_mml_detached(std::string mml, MmlDoneReply reply);
    // One pass of fades and completion checks.
    std::vector<AudioEvent> drain_events();
    void stop_all_music();

    common::Result<void> play(const std::string& name, bool looping, float volume, float pan);
    common::Result<void> load_file(const std::string& path, const std::string& name);
    common::Result<void> load_from_base64(const std::string& name, std::string_view data);
    common::Result<synth::SynthHandle> ensure_synth();
    common::Result<void> ensure_music_manager();

    float master_volume() const { return master_volume_; }
    const std::map<std::string, PlayingSound, std::less<>>& playing() const { return playing_; }
    bool has_clip(std::string_view name) const { return clips_.find(name) != clips_.end(); }

  private:
    AudioManager(std::unique_ptr<AudioBackend> backend, AudioClock clock);

    std::optional<AudioEvent> load_answer(const std::string& name, common::Result<void> loaded);
    void store_clip(const std::string& name, SoundHandle handle);
    void stop_playing(std::string_view name);
    void stop_everything();
    common::Result<void> ensure_mml_player();
    common::Result<void> fade(const std::string& name, std::string_view direction,
                              float duration_secs, std::optional<bool> music_loops,
                              std::string_view song_name);
    common::Result<void> render_song(const std::string& clip, const std::string& song_name);
    common::Result<void> play_music(const std::string& song_name);
    common::Result<void> fade_music(const std::string& song_name, std::string_view direction,
                                    float duration_secs);
    common::Result<void> play_note(const AudioCommand::PlayNote& note);
    common::Result<void> stop_note(const AudioCommand::StopNote& note);
    void start_music_clock(std::string_view song_name, bool looping);
    void pause_music(bool pause);
    bool music_playing();
    std::uint32_t music_position_ticks();

    std::unique_ptr<AudioBackend> backend_;
    AudioClock clock_;
    std::map<std::string, SoundHandle, std::less<>> clips_;
    std::map<std::string, PlayingSound, std::less<>> playing_;
    std::optional<synth::Synthesizer> synthesizer_;
    std::optional<synth::SynthHandle> synth_handle_;
    std::optional<SharedInstrumentBank> instrument_bank_;
    std::unique_ptr<MmlPlayer> mml_player_;
    std::unique_ptr<MusicManager> music_manager_;
    std::chrono::steady_clock::time_point last_update_;
    float master_volume_ = 1.0f;
    // Where the song now playing stands: when it started and how long it
    // has been paused, so MUSICPOSITION reports the clip's real progress.
    std::optional<std::chrono::steady_clock::time_point> music_started_;
    std::optional<std::chrono::steady_clock::time_point> music_paused_at_;
    std::chrono::steady_clock::duration music_paused_for_{};
    // A looping song's position starts over at its length.
    std::uint32_t music_loop_ms_ = 0;
};

}  // namespace vaduvozovi
