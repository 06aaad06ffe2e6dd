#pragma once
// The player's side of the audio channel: one audio step of the main loop
// and the game's start and end. Without an audio engine (no sound device)
// commands are dropped and requests get vaduvozovi_protocol's
// no_audio_answer, so a game runs silent.
//
// The sound device is opened only when the game first asks for sound (or
// has a music bank): a game that never plays anything starts without
// loading the audio back ends or waiting for a device.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vaduvozovi/audio.hpp"
#include "vaduvozovi_protocol/service.hpp"

namespace vaduvozovi {

inline constexpr std::string_view kMusicBankFile = "music.qxm";

class AudioHost {
  public:
    // The engine is made on first need; when that fails the warning line
    // is written once with `prefix` ("[quasoplayer]") and the game runs
    // without one.
    static AudioHost create(std::string_view prefix);
    // This engine, or none for good.
    explicit AudioHost(std::unique_ptr<AudioManager> manager) : manager_(std::move(manager)) {}

    // The engine if it is open.
    AudioManager* manager() const { return manager_.get(); }
    // The engine, opened now if it has not been tried yet.
    AudioManager* open();

    // Hands the game folder's music.qxm to the engine; a missing file is
    // not reported.
    void load_music_bank(const std::filesystem::path& game_folder);
    // One pass: commands, then blocking requests, then the engine's events.
    void step(vaduvozovi_protocol::AudioServiceHost& host);
    // After the main loop has ended.
    void shutdown();

  private:
    void run_commands(vaduvozovi_protocol::AudioServiceHost& host);
    void serve_request(vaduvozovi_protocol::BlockingRequest request,
                       vaduvozovi_protocol::AudioServiceHost& host);

    std::unique_ptr<AudioManager> manager_;
    // Set while the engine may still be opened: the warning's prefix.
    std::optional<std::string> pending_prefix_;
};

}  // namespace vaduvozovi
