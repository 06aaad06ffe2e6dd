#pragma once
// The audio manager's only view of the sound output: numbered clips played on
// mixing channels, and a post-mix hook through which the synthesizer adds its
// signal to every finished output buffer (44100 Hz, signed 16-bit, stereo
// interleaved).

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/expected.hpp"

namespace vaduvozovi {

using SoundHandle = std::uint32_t;

// Adds into the finished buffer in place; runs on the audio thread.
using MixCallback = std::function<void(std::span<std::int16_t>)>;
// Sees the finished buffer, synthesizer included; runs on the audio thread.
using AudioTap = std::function<void(std::span<const std::int16_t>)>;

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    virtual common::Result<void> open(std::uint32_t frequency, std::int32_t channels) = 0;
    // The bytes of a WAV, MP3, OGG or FLAC file.
    virtual common::Result<SoundHandle> load_sound(std::span<const std::uint8_t> bytes) = 0;
    virtual void unload_sound(SoundHandle handle) = 0;
    // loops: 0 plays once, -1 for ever. Returns the mixing channel used.
    virtual common::Result<std::int32_t> play_sound(SoundHandle handle, std::int32_t loops,
                                                    float volume, float pan) = 0;
    virtual void stop_channel(std::int32_t channel) = 0;
    virtual void stop_all() = 0;
    virtual void pause_channel(std::int32_t channel) = 0;
    virtual void resume_channel(std::int32_t channel) = 0;
    virtual void pause_all() = 0;
    virtual void resume_all() = 0;
    virtual void set_channel_volume(std::int32_t channel, float volume) = 0;
    virtual void set_master_volume(float volume) = 0;
    virtual bool is_channel_playing(std::int32_t channel) = 0;
    virtual common::Result<void> set_mix_callback(MixCallback callback) = 0;
    virtual void clear_mix_callback() = 0;
    virtual common::Result<void> set_audio_tap(AudioTap tap) = 0;
    virtual void clear_audio_tap() = 0;
    virtual void shutdown() = 0;
};

}  // namespace vaduvozovi
