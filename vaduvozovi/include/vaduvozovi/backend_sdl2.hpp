#pragma once
// The audio backend over SDL2_mixer: 44100 Hz, signed 16-bit, stereo, 1024
// frames a buffer, opened exactly so (SDL converts for the device). Clips
// are mixed by SDL2_mixer with headroom; the post-mix hook, on SDL's audio
// thread, adds the synthesizer's voices and limits the sum below full scale.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vaduvozovi/backend.hpp"

struct Mix_Chunk;

namespace vaduvozovi {

inline constexpr std::uint32_t kOutputFrequency = 44100;
inline constexpr int kOutputChannels = 2;
inline constexpr int kOutputChunkFrames = 1024;
inline constexpr std::int32_t kMixingChannels = 32;

inline constexpr std::string_view kSdlInitFailed = "Failed to initialize SDL2: ";
inline constexpr std::string_view kSdlOtherThread =
    "SDL can only be initialized from one thread of the process";
inline constexpr std::string_view kOpenDeviceFailed = "Failed to open audio device: ";
inline constexpr std::string_view kRwopsFailed = "Failed to create RWops: ";
inline constexpr std::string_view kClipTooLarge = "the clip is larger than 2 GiB";
inline constexpr std::string_view kLoadChunkFailed = "Failed to load audio chunk: ";
inline constexpr std::string_view kSoundHandleNotFound = "Sound handle not found";
inline constexpr std::string_view kPlayFailed = "Failed to play audio: ";

// Mix_Volume's level for a volume: ×128, truncated, saturating, NaN as 0.
std::int32_t mixer_volume_level(float volume);
// Mix_SetPanning's left and right for a pan in [-1, 1] (clamped; NaN as 0).
std::pair<std::uint8_t, std::uint8_t> mixer_pan_levels(float pan);

class Sdl2Backend final : public AudioBackend {
  public:
    // Counted, on one thread of the process only. SDL's audio subsystem is
    // started by `open` and shut down by `shutdown` (or a failed open); the
    // rest of SDL is left as it is.
    static common::Result<std::unique_ptr<Sdl2Backend>> new_();
    ~Sdl2Backend() override;
    Sdl2Backend(const Sdl2Backend&) = delete;
    Sdl2Backend& operator=(const Sdl2Backend&) = delete;

    common::Result<void> open(std::uint32_t frequency, std::int32_t channels) override;
    common::Result<SoundHandle> load_sound(std::span<const std::uint8_t> bytes) override;
    void unload_sound(SoundHandle handle) override;
    common::Result<std::int32_t> play_sound(SoundHandle handle, std::int32_t loops, float volume,
                                            float pan) override;
    void stop_channel(std::int32_t channel) override;
    void stop_all() override;
    void pause_channel(std::int32_t channel) override;
    void resume_channel(std::int32_t channel) override;
    void pause_all() override;
    void resume_all() override;
    void set_channel_volume(std::int32_t channel, float volume) override;
    void set_master_volume(float volume) override;
    bool is_channel_playing(std::int32_t channel) override;
    common::Result<void> set_mix_callback(MixCallback callback) override;
    void clear_mix_callback() override;
    common::Result<void> set_audio_tap(AudioTap tap) override;
    void clear_audio_tap() override;
    void shutdown() override;

    bool audio_open() const { return audio_open_; }

  private:
    struct ChunkDeleter {
        void operator()(Mix_Chunk* chunk) const;
    };
    using Chunk = std::unique_ptr<Mix_Chunk, ChunkDeleter>;

    Sdl2Backend() = default;
    bool device_ready() const;

    std::vector<Chunk> sounds_;
    SoundHandle next_sound_id_ = 0;
    bool sdl_referenced_ = false;
    bool audio_open_ = false;
};

// The hook's work for one buffer, callable without a device (tests, the
// benchmark): the clips SDL2_mixer summed at a quarter of their level are
// brought back up, the mix callback's voices (mixed into a zeroed block of
// their own) added and the sum limited in place; then the tap sees the
// result. MIX_STATE is only try-locked: when it is busy the voices and the
// tap miss the buffer, the clips do not.
void run_post_mix(std::span<std::int16_t> buffer);
// Holds MIX_STATE for the caller's scope, as the main thread does while it
// swaps callables (tests).
std::unique_lock<std::mutex> lock_mix_state();

}  // namespace vaduvozovi
