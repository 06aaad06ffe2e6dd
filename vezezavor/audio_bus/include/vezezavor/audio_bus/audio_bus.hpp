#pragma once
// The interpreter's handle on the audio engine. The audio statements call it
// and never build commands themselves. It starts the audio side on first use
// (Init, then the game's instruments.qxi), reads sound files through the
// context's I/O bus and ships them as base64 data URIs, names a sound the
// engine already accepted by its content hash instead of sending it again,
// and silences everything when a program ends or fails.
//
// One bus per run, shared by every context of the run: all operations may
// be called from several threads at once.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "deveviduvi/asset_cache.hpp"
#include "vaduvozovi_protocol/service.hpp"

namespace vezezavor {

namespace io {
class IoBus;
}

inline constexpr std::string_view kDefaultInstrumentBank = "instruments.qxi";

// A sound file ready to send: its data URI and the engine's format code.
struct AudioFileData {
    std::string data_uri;
    std::uint8_t format = 0;
};

class AudioBus {
  public:
    using Status = common::Result<void>;

    AudioBus(std::shared_ptr<vaduvozovi_protocol::AudioServiceClient> client,
             std::shared_ptr<io::IoBus> io);

    vaduvozovi_protocol::AudioServiceClient& client() const { return *client_; }

    bool is_initialized() const;
    // Sends Init and loads the default instrument bank once per run.
    Status init();
    // Runs init unless the bus is initialised already.
    Status ensure_initialized();

    static common::Result<AudioFileData> read_audio_file(const io::IoBus& io,
                                                         const std::string& path);
    const io::IoBus& io() const { return *io_; }

    Status load_audio_cached(const std::string& name, const std::string& data_uri,
                             std::uint8_t format);
    Status unload_sound(std::string name);
    Status play_wav(std::string name, bool looping, float volume, float pan_x, float pan_y);
    Status play_mp3(std::string name, bool looping, std::vector<float> events_on, float volume);
    Status stop_wav(std::optional<std::string> name);
    Status stop_mp3(std::optional<std::string> name);
    Status fade_mp3(std::string name, std::string direction, float duration_secs);
    Status play_music(std::string song_name);
    Status fade_music(std::string song_name, std::string direction, float duration_secs);
    Status play_mml_blocking(std::string mml);
    Status play_mml_background(std::string mml);
    Status load_instrument_bank_file(const std::string& path);
    void try_load_default_instruments();
    // Never fails; sends nothing when audio was never used.
    Status stop_all();

    // What the music builtins report, asked of the engine. A question starts
    // nothing: it neither initialises the bus nor loads the instruments.
    common::Result<bool> music_playing();
    common::Result<std::uint32_t> music_position_ticks();
    common::Result<std::uint32_t> music_length_ticks(std::string song_name);

    const deveviduvi::AssetCache& asset_cache() const { return asset_cache_; }

  private:
    Status send(vaduvozovi_protocol::AudioCommand command);
    common::Result<vaduvozovi_protocol::AudioEvent> query(
        vaduvozovi_protocol::AudioCommand command);

    std::shared_ptr<vaduvozovi_protocol::AudioServiceClient> client_;
    std::shared_ptr<io::IoBus> io_;
    mutable std::mutex initialized_mutex_;
    bool initialized_ = false;
    deveviduvi::AssetCache asset_cache_;
};

}  // namespace vezezavor
