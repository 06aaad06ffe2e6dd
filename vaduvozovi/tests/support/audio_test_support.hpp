#pragma once
// Helpers for the audio engine's tests: a backend that only keeps the mix
// callback, a pump that renders synthesizer buffers on the test thread, and
// a WAV writer for generated clips.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "vaduvozovi/backend.hpp"
#include "vaduvozovi/synth/synthesizer.hpp"

namespace vaduvozovi::test {

class FakeBackend final : public AudioBackend {
  public:
    common::Result<void> open(std::uint32_t, std::int32_t) override { return {}; }
    common::Result<SoundHandle> load_sound(std::span<const std::uint8_t>) override {
        return SoundHandle{0};
    }
    void unload_sound(SoundHandle) override {}
    common::Result<std::int32_t> play_sound(SoundHandle, std::int32_t, float, float) override {
        return 0;
    }
    void stop_channel(std::int32_t) override {}
    void stop_all() override {}
    void pause_channel(std::int32_t) override {}
    void resume_channel(std::int32_t) override {}
    void pause_all() override {}
    void resume_all() override {}
    void set_channel_volume(std::int32_t, float) override {}
    void set_master_volume(float) override {}
    bool is_channel_playing(std::int32_t) override { return false; }
    common::Result<void> set_mix_callback(MixCallback callback) override {
        if (!refuse.empty()) return common::unexpected(refuse);
        mix_callback = std::move(callback);
        return {};
    }
    void clear_mix_callback() override { mix_callback = nullptr; }
    common::Result<void> set_audio_tap(AudioTap) override { return {}; }
    void clear_audio_tap() override {}
    void shutdown() override {}

    MixCallback mix_callback;
    std::string refuse;  // non-empty: set_mix_callback fails with it
};

// One backend-sized buffer (1024 stereo frames) through the mix callback.
inline std::vector<std::int16_t> pump(std::size_t frames = 1024) {
    std::vector<std::int16_t> buffer(frames * 2, 0);
    synth::mix_into(buffer);
    return buffer;
}

// A 44100 Hz 16-bit stereo WAV file holding a sine.
inline std::vector<std::uint8_t> sine_wav(double frequency, double seconds, double amplitude) {
    const auto frames = static_cast<std::uint32_t>(seconds * 44100.0);
    std::vector<std::uint8_t> out;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const std::uint32_t data_bytes = frames * 4;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + data_bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(data_bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        const auto s = static_cast<std::int16_t>(amplitude * 32767.0 *
                                                 std::sin(2.0 * 3.141592653589793 * frequency * t));
        put16(static_cast<std::uint16_t>(s));
        put16(static_cast<std::uint16_t>(s));
    }
    return out;
}

// Root mean square of the samples, scaled to 1.0 for full scale.
inline double rms(std::span<const std::int16_t> samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (const std::int16_t s : samples) sum += double(s) * double(s);
    return std::sqrt(sum / double(samples.size())) / 32768.0;
}

}  // namespace vaduvozovi::test
