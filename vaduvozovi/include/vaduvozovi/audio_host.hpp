#pragma once
// The player's side of the audio channel: one audio step of the main loop
// and the game's start and end. Without an audio engine (no sound device)
// commands are dropped and requests are answered "Audio not available", so
// a game runs silent.

#include <filesystem>
#include <memory>
#include <string_view>

#include "vaduvozovi/audio.hpp"
#include "vaduvozovi_protocol/service.hpp"

namespace vaduvozovi {

inline constexpr std::string_view kMusicBankFile = "music.qxm";

class AudioHost {
  public:
    // Makes the engine; on failure writes the warning line with `prefix`
    // ("[quasoplayer]") and runs without one.
    static AudioHost create(std::string_view prefix);
    explicit AudioHost(std::unique_ptr<AudioManager> manager) : manager_(std::move(manager)) {}

    AudioManager* manager() const { return manager_.get(); }

    // Hands the game folder's music.qxm to the engine; a missing file is
    // not reported.
    void load_music_bank(const std::filesystem::path& game_folder);
    // One pass: commands, then blocking requests, then the engine's events.
    void step(vaduvozovi_protocol::AudioServiceHost& host);
    // After the main loop has ended.
    void shutdown();

  private:
    void serve_request(vaduvozovi_protocol::BlockingRequest request,
                       vaduvozovi_protocol::AudioServiceHost& host);

    std::unique_ptr<AudioManager> manager_;
};

}  // namespace vaduvozovi
