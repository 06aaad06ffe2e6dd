#include "vaduvozovi/backend_sdl2.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <string_view>
#include <thread>

#include "common/testing/eventually.hpp"
#include "common/testing/heap_peak.hpp"
#include "support/audio_test_support.hpp"
#include "vaduvozovi/synth/limiter.hpp"
#include "vaduvozovi/synth/synthesizer.hpp"

namespace vaduvozovi {
namespace {

using namespace std::chrono_literals;

// Each test picks its SDL audio driver; SDL reads it when the device opens.
void use_driver(const char* driver) {
    ::setenv("SDL_AUDIODRIVER", driver, 1);
}

std::unique_ptr<Sdl2Backend> open_backend() {
    auto made = Sdl2Backend::new_();
    EXPECT_TRUE(made) << made.error();
    if (!made) return nullptr;
    auto backend = std::move(made).value();
    auto opened = backend->open(kOutputFrequency, kMixingChannels);
    EXPECT_TRUE(opened) << opened.error();
    return backend;
}

TEST(MixerLevels, VolumeAndPan) {
    struct VolumeCase {
        float volume;
        std::int32_t level;
    };
    const VolumeCase volumes[] = {{0.5f, 64},         {1.0f, 128},       {2.0f, 256},
                                  {0.0f, 0},          {-1.0f, -128},     {0.999f, 127},
                                  {std::nanf(""), 0}, {1e30f, INT32_MAX}};
    for (const auto& c : volumes) EXPECT_EQ(mixer_volume_level(c.volume), c.level) << c.volume;

    struct PanCase {
        float pan;
        std::uint8_t left;
        std::uint8_t right;
    };
    const PanCase pans[] = {{0.0f, 255, 255},         {1.0f, 0, 255},   {2.0f, 0, 255},
                            {-1.0f, 255, 0},          {0.5f, 127, 255}, {-0.5f, 255, 127},
                            {std::nanf(""), 255, 255}};
    for (const auto& c : pans) {
        EXPECT_EQ(mixer_pan_levels(c.pan), std::make_pair(c.left, c.right)) << c.pan;
    }
}

TEST(Sdl2Backend, HandlesAreNeverReused) {
    use_driver("dummy");
    auto backend = open_backend();
    ASSERT_TRUE(backend);
    // The hook relies on this exact format, whatever the device wants.
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    ASSERT_NE(Mix_QuerySpec(&frequency, &format, &channels), 0);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(format, AUDIO_S16LSB);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(Mix_AllocateChannels(-1), kMixingChannels);
    const auto wav = test::sine_wav(440.0, 0.05, 0.5);
    for (SoundHandle expected : {0u, 1u, 2u}) {
        auto handle = backend->load_sound(wav);
        ASSERT_TRUE(handle) << handle.error();
        EXPECT_EQ(*handle, expected);
    }
    backend->unload_sound(1);
    backend->unload_sound(99);  // ignored
    auto fourth = backend->load_sound(wav);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(*fourth, 3u);

    auto missing = backend->play_sound(1, 0, 1.0f, 0.0f);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Sound handle not found");
    EXPECT_FALSE(backend->play_sound(42, 0, 1.0f, 0.0f));

    auto channel = backend->play_sound(0, -1, 0.5f, 0.0f);
    ASSERT_TRUE(channel) << channel.error();
    EXPECT_TRUE(backend->is_channel_playing(*channel));
    EXPECT_EQ(Mix_Volume(*channel, -1), 64);
    backend->set_channel_volume(*channel, 0.25f);
    EXPECT_EQ(Mix_Volume(*channel, -1), 32);
    backend->stop_channel(*channel);
    EXPECT_FALSE(backend->is_channel_playing(*channel));

    // A failed load changes nothing.
    const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'};
    auto bad = backend->load_sound(junk);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("Failed to load audio chunk: ", 0), 0u) << bad.error();
    auto fifth = backend->load_sound(wav);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(*fifth, 4u);
}

// A WAV header with its chunk lengths given: 8-bit mono at `rate`.
std::vector<std::uint8_t> u8_wav(std::uint32_t rate, std::uint32_t fmt_claim,
                                 std::uint32_t data_claim, std::size_t data_bytes) {
    std::vector<std::uint8_t> out;
    const auto put = [&](std::uint32_t v, int width) {
        for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(36 + static_cast<std::uint32_t>(data_bytes), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(fmt_claim, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate, 4);
    put(1, 2);
    put(8, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(data_claim, 4);
    out.insert(out.end(), data_bytes, 0x80);
    return out;
}

// MPEG-2.5 layer III frames of 8 kbit/s at 8000 Hz: 72 bytes, 0.072 s each.
std::vector<std::uint8_t> low_rate_mp3(std::size_t frames) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < frames; ++i) {
        out.insert(out.end(), {0xFF, 0xE3, 0x18, 0xC4});
        out.insert(out.end(), 68, 0);
    }
    return out;
}

// An ID3v2.3 tag whose one frame claims `claim` bytes and holds four.
std::vector<std::uint8_t> id3_tag(std::uint32_t claim) {
    std::vector<std::uint8_t> out = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 18, 'T', 'A', 'L', 'B'};
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(claim >> shift));
    out.insert(out.end(), {0, 0, 0, 'a', 'b', 'c'});
    return out;
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A FLAC file of no frames: STREAMINFO (44100 Hz, mono, 16-bit), then a
// tag block (marked last) holding `tag` and claiming `tag_claim` bytes.
std::vector<std::uint8_t> flac_head(std::uint32_t tag_claim, std::vector<std::uint8_t> tag) {
    std::vector<std::uint8_t> out = {'f', 'L', 'a', 'C', 0, 0, 0, 34, 0x10, 0x00, 0x10, 0x00};
    out.insert(out.end(), 6, 0);
    out.insert(out.end(), {0x0A, 0xC4, 0x40, 0xF0, 0, 0, 0, 0});
    out.insert(out.end(), 16, 0);
    out.insert(out.end(),
               {0x84, static_cast<std::uint8_t>(tag_claim >> 16),
                static_cast<std::uint8_t>(tag_claim >> 8), static_cast<std::uint8_t>(tag_claim)});
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

// A clip is decoded whole into the output format, so what its file claims
// is checked first: lengths beyond the file are never allocated, and clips
// longer than ten minutes are refused before they are decoded.
TEST(Sdl2Backend, ClipsAreMeasuredBeforeTheyAreDecoded) {
    use_driver("dummy");
    auto backend = open_backend();
    ASSERT_TRUE(backend);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string error;  // empty: loads
    } cases[] = {
        {"data cut short", u8_wav(8000, 16, 0xFFFFFF00, 800), ""},
        {"format chunk claiming 4 GB", u8_wav(8000, 0xFFFFFFF0, 800, 800),
         "Failed to load audio chunk: the WAV file's 'fmt ' chunk claims 4294967280 bytes, but "
         "only 824 follow"},
        {"eleven minutes at 8000 Hz", u8_wav(8000, 16, 8000 * 660, 8000 * 660),
         "Failed to load audio chunk: the clip would last 660 seconds, more than 600"},
        {"two minutes at 8000 Hz", u8_wav(8000, 16, 8000 * 120, 8000 * 120), ""},
        {"eleven minutes of MP3", low_rate_mp3(9200),
         "Failed to load audio chunk: the clip would last 662 seconds, more than 600"},
        // The mixer's tag reader would copy the claimed gigabyte from
        // beyond the file; only the frames are decoded.
        {"MP3 tag frame claiming 1 GB", joined(id3_tag(0x4155544F), low_rate_mp3(3)), ""},
        {"MP3 of a tag and no frame", id3_tag(0x4155544F),
         "Failed to load audio chunk: the MP3 file holds no whole MPEG audio frame"},
        {"FLAC metadata cut short", flac_head(17408, {0, 0, 0, 0}),
         "Failed to load audio chunk: the FLAC file's metadata is cut short"},
        // The mixer's reader would leak its stream on the broken tag; the
        // tag is dropped, and what the frames give (here none) is the clip.
        {"FLAC with a broken tag", flac_head(8, {0x20, 0x29, 0, 0, 0, 0, 0, 0}), "*"},
    };
    for (const auto& c : cases) {
        const common::testing::HeapPeak peak;
        auto handle = backend->load_sound(c.bytes);
        if (c.error == "*") continue;
        if (c.error.empty()) {
            EXPECT_TRUE(handle) << c.what << ": " << handle.error();
        } else {
            ASSERT_FALSE(handle) << c.what;
            EXPECT_EQ(handle.error(), c.error);
            EXPECT_LT(peak.bytes(), std::uint64_t{4} << 20) << c.what;
        }
    }
}

TEST(Sdl2Backend, ClosedDeviceOperationsDoNothing) {
    use_driver("dummy");
    auto made = Sdl2Backend::new_();
    ASSERT_TRUE(made) << made.error();
    auto& backend = **made;
    backend.stop_all();
    backend.pause_all();
    backend.resume_all();
    backend.pause_channel(0);
    backend.resume_channel(0);
    backend.shutdown();
    ASSERT_TRUE(backend.open(kOutputFrequency, kMixingChannels));
    EXPECT_TRUE(backend.audio_open());
    backend.shutdown();
    backend.shutdown();
    EXPECT_FALSE(backend.audio_open());
    backend.stop_all();
    backend.pause_all();
}

// Servers have no sound card: opening fails with a text the player reports
// before it runs the game silent.
TEST(Sdl2Backend, NoDeviceIsAnErrorNotACrash) {
    use_driver("no-such-driver");
    auto made = Sdl2Backend::new_();
    ASSERT_TRUE(made) << made.error();
    auto opened = (*made)->open(kOutputFrequency, kMixingChannels);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().rfind("Failed to open audio device: ", 0), 0u) << opened.error();
    EXPECT_FALSE((*made)->audio_open());
    (*made)->stop_all();
    (*made)->shutdown();
}

// SDL belongs to the whole process: a window (here, SDL's event subsystem,
// which the window's video subsystem rests on) stays up whether the device
// opened or not, and the backend leaves no audio subsystem behind.
TEST(Sdl2Backend, ShutsDownOnlyTheAudioItStarted) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    for (const char* driver : {"no-such-driver", "dummy"}) {
        use_driver(driver);
        {
            auto made = Sdl2Backend::new_();
            ASSERT_TRUE(made) << made.error();
            const bool opened = static_cast<bool>((*made)->open(kOutputFrequency, kMixingChannels));
            EXPECT_EQ(opened, std::string_view(driver) == "dummy") << driver;
        }
        EXPECT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u) << driver;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << driver;
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(Sdl2Backend, SdlIsInitialisedFromOneThreadOnly) {
    use_driver("dummy");
    auto first = Sdl2Backend::new_();
    ASSERT_TRUE(first);
    std::string other_thread_error;
    std::thread([&] {
        auto second = Sdl2Backend::new_();
        other_thread_error = second ? "<succeeded>" : second.error();
    }).join();
    EXPECT_EQ(other_thread_error,
              "Failed to initialize SDL2: SDL can only be initialized from one thread of the "
              "process");
    auto same_thread = Sdl2Backend::new_();
    EXPECT_TRUE(same_thread);
}

TEST(Sdl2Backend, PostMixHookLimitsClipsAndVoicesAndRunsTapAfterCallback) {
    use_driver("dummy");
    auto backend = open_backend();
    ASSERT_TRUE(backend);
    backend->shutdown();  // only the hook's own work is driven by hand below
    std::vector<std::int16_t> seen;
    ASSERT_TRUE(backend->set_mix_callback([](std::span<std::int16_t> voices) {
        for (auto& s : voices) s = static_cast<std::int16_t>(s + 1);
    }));
    ASSERT_TRUE(backend->set_audio_tap(
        [&](std::span<const std::int16_t> buffer) { seen.assign(buffer.begin(), buffer.end()); }));

    // SDL2_mixer's sum of the clips at their quarter level, brought back up,
    // plus the voices, which the callback mixes into a buffer of their own.
    std::vector<std::int16_t> buffer(8, 10);
    run_post_mix(buffer);
    EXPECT_EQ(buffer, std::vector<std::int16_t>(8, 41));
    EXPECT_EQ(seen, buffer);

    // While the main thread holds the state, the clips are still brought up;
    // only the voices and the tap miss the buffer.
    seen.clear();
    buffer.assign(8, 10);
    {
        auto held = lock_mix_state();
        std::thread audio([&] { run_post_mix(buffer); });
        audio.join();
    }
    EXPECT_EQ(buffer, std::vector<std::int16_t>(8, 40));
    EXPECT_TRUE(seen.empty());

    // Clearing a callable never waits for the hook to drain: the device is
    // shut, so a clear that waited for one more pass would never return.
    auto cleared = std::async(std::launch::async, [&] { backend->clear_mix_callback(); });
    ASSERT_EQ(cleared.wait_for(30s), std::future_status::ready) << "the clear waited for the hook";
    buffer.assign(8, 10);
    run_post_mix(buffer);
    EXPECT_EQ(buffer, std::vector<std::int16_t>(8, 40));
    EXPECT_EQ(seen, buffer);
    backend->clear_audio_tap();
}

TEST(MixLimiter, KeepsEverySumBelowFullScale) {
    struct LimitCase {
        std::int32_t sum;
        std::int16_t low;  // the result lies in [low, high]
        std::int16_t high;
    };
    const LimitCase cases[] = {
        {0, 0, 0},
        {1000, 1000, 1000},
        {-24575, -24575, -24575},  // the knee: unchanged up to it
        {24575, 24575, 24575},
        {32767, 29000, 30500},  // one source at full scale, a little lower
        {-32768, -30500, -29000},
        {2 * 32767, 32500, 32766},
        {5 * 32767, 32766, 32766},  // the largest sum the hook can form
        {-5 * 32768, -32766, -32766},
        {INT32_MAX, 32766, 32766},
        {INT32_MIN, -32766, -32766},
    };
    for (const LimitCase& c : cases) {
        const std::int16_t out = synth::limit_mix(c.sum);
        EXPECT_GE(out, c.low) << c.sum;
        EXPECT_LE(out, c.high) << c.sum;
    }
    // Louder in never gives quieter out: the knee neither wraps nor folds.
    std::int16_t previous = synth::limit_mix(-5 * 32768);
    for (std::int32_t sum = -5 * 32768; sum <= 5 * 32767; sum += 97) {
        const std::int16_t out = synth::limit_mix(sum);
        ASSERT_GE(out, previous) << sum;
        previous = out;
    }
}

// Six clips at full scale and a loud chord of the synthesizer at once, as
// SDL2_mixer and the hook mix them on the audio thread.
TEST(Sdl2Backend, SeveralLoudSourcesNeverReachFullScale) {
    use_driver("dummy");
    auto backend = open_backend();
    ASSERT_TRUE(backend);
    auto synth = synth::Synthesizer::new_(*backend);
    ASSERT_TRUE(synth) << synth.error();
    std::mutex mutex;
    std::vector<std::int16_t> output;
    ASSERT_TRUE(backend->set_audio_tap([&](std::span<const std::int16_t> buffer) {
        std::lock_guard lock(mutex);
        output.insert(output.end(), buffer.begin(), buffer.end());
    }));
    for (const double frequency : {110.0, 220.0, 330.0, 440.0, 550.0, 660.0}) {
        auto clip = backend->load_sound(test::sine_wav(frequency, 0.6, 1.0));
        ASSERT_TRUE(clip) << clip.error();
        ASSERT_TRUE(backend->play_sound(*clip, 0, 1.0f, 0.0f));
    }
    for (const std::uint8_t note : {48, 52, 55, 60}) synth->handle().note_on(0, note, 0, 1.0);
    ASSERT_TRUE(common::testing::eventually([&] {
        std::lock_guard lock(mutex);
        return output.size() >= 44100u;  // half a second of both sides
    })) << "the device stopped mixing";
    backend->clear_audio_tap();

    std::lock_guard lock(mutex);
    ASSERT_GT(output.size(), 44100u / 4) << "less than an eighth of a second mixed";
    const auto [low, high] = std::minmax_element(output.begin(), output.end());
    EXPECT_GT(*low, -32767);
    EXPECT_LT(*high, 32767);
    EXPECT_LT(*low, -30000) << "the sources were loud";
    EXPECT_GT(*high, 30000) << "the sources were loud";
}

// Reads a raw capture of the disk driver: signed 16-bit stereo at 44100 Hz.
std::vector<std::int16_t> read_capture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Index of the first frame at or after `from` whose 10 ms window is louder
// than `threshold`, or npos.
std::size_t onset(const std::vector<std::int16_t>& samples, std::size_t from, double threshold) {
    constexpr std::size_t kWindow = 441 * 2;
    for (std::size_t i = from * 2; i + kWindow <= samples.size(); i += kWindow) {
        if (test::rms(std::span(samples).subspan(i, kWindow)) > threshold) return i / 2;
    }
    return std::string::npos;
}

// Index of the first frame at or after `from` whose 10 ms window is
// quieter than `threshold`, or npos.
std::size_t quiet_from(const std::vector<std::int16_t>& samples, std::size_t from,
                       double threshold) {
    constexpr std::size_t kWindow = 441 * 2;
    for (std::size_t i = from * 2; i + kWindow <= samples.size(); i += kWindow) {
        if (test::rms(std::span(samples).subspan(i, kWindow)) < threshold) return i / 2;
    }
    return std::string::npos;
}

// sox's rough frequency of a stretch of the capture (its left side: stat
// reads interleaved stereo as one stream).
double sox_frequency(const std::filesystem::path& raw, double start_s, double length_s) {
    const std::string command = "sox -t raw -r 44100 -e signed -b 16 -c 2 '" + raw.string() +
                                "' -n remix 1 trim " + std::to_string(start_s) + " " +
                                std::to_string(length_s) + " stat 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1.0;
    std::string output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    ::pclose(pipe);
    std::smatch match;
    if (!std::regex_search(output, match, std::regex(R"(Rough\s+frequency:\s+(\d+))"))) {
        ADD_FAILURE() << output;
        return -1.0;
    }
    return std::stod(match[1]);
}

TEST(Sdl2Backend, DiskCaptureHoldsTheSynthNoteAndTheClip) {
    const auto raw = std::filesystem::temp_directory_path() /
                     ("vaduvozovi-capture-" + std::to_string(::getpid()) + ".raw");
    use_driver("disk");
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    {
        auto backend = open_backend();
        ASSERT_TRUE(backend);
        auto synth = synth::Synthesizer::new_(*backend);
        ASSERT_TRUE(synth) << synth.error();
        auto clip = backend->load_sound(test::sine_wav(880.0, 0.4, 0.5));
        ASSERT_TRUE(clip) << clip.error();

        std::this_thread::sleep_for(100ms);
        synth->handle().note_on(0, 69, 0, 0.8);  // Basic Beep: a sine
        std::this_thread::sleep_for(600ms);
        synth->handle().note_off(0, 69);
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(backend->play_sound(*clip, 0, 1.0f, 0.0f));
        std::this_thread::sleep_for(600ms);
    }
    const auto samples = read_capture(raw);
    ASSERT_GT(samples.size(), 44100u * 2);

    const std::size_t note = onset(samples, 0, 0.05);
    ASSERT_NE(note, std::string::npos);
    EXPECT_NEAR(sox_frequency(raw, note / 44100.0 + 0.05, 0.4), 440.0, 10.0);

    // The note ends after its release and silence follows until the clip.
    // Positions are read from the capture, not from the clock: a loaded
    // machine may write the buffers late.
    const std::size_t note_end = quiet_from(samples, note, 0.001);
    ASSERT_NE(note_end, std::string::npos);
    EXPECT_GT(note_end, note + 44100 / 5);
    const std::size_t clip = onset(samples, note_end, 0.05);
    ASSERT_NE(clip, std::string::npos);
    EXPECT_GT(clip, note_end + 44100 / 10);
    EXPECT_NEAR(sox_frequency(raw, clip / 44100.0 + 0.05, 0.25), 880.0, 15.0);
    std::filesystem::remove(raw);
}

}  // namespace
}  // namespace vaduvozovi
