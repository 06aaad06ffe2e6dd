// The audio manager over a recording backend and a hand-driven clock.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "common/testing/test_paths.hpp"
#include "vaduvozovi/audio.hpp"
#include "vaduvozovi/audio_host.hpp"
#include "vaduvozovi_protocol/channel.hpp"

namespace vaduvozovi {
namespace {

namespace ac = vaduvozovi_protocol::audio_command;
namespace ae = vaduvozovi_protocol::audio_event;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Stands in for the sound device: every call the manager makes is written into the shared State,
// so a test can read the effects after the manager has taken ownership of the backend.
class RecordingBackend final : public AudioBackend {
  public:
    // Held through a shared_ptr by both the fixture and the backend, so the fixture can still read
    // it while the manager owns the backend.
    struct State {
        int loads = 0;
        std::set<SoundHandle> unloaded;
        std::map<std::int32_t, float> volumes;  // channel -> latest volume
        // The loop count passed to play_sound for each channel; the fade-in test expects -1 here
        // for a clip started looping.
        std::map<std::int32_t, int> loops;
        std::set<std::int32_t> sounding;  // channels that still play
        // Only stop_channel adds to this set; stop_all empties sounding but records nothing here.
        std::set<std::int32_t> stopped;
    };
    explicit RecordingBackend(std::shared_ptr<State> state) : s_(std::move(state)) {}

    common::Result<void> open(std::uint32_t, std::int32_t) override { return {}; }
    // An empty span fails with "empty clip", which the manager passes on as "Failed to decode
    // audio data: empty clip". Otherwise the handle is the load count after the increment, so the
    // first clip is handle 1 and the second is handle 2.
    common::Result<SoundHandle> load_sound(std::span<const std::uint8_t> bytes) override {
        if (bytes.empty()) return common::unexpected(std::string("empty clip"));
        ++s_->loads;
        return static_cast<SoundHandle>(s_->loads);
    }
    // Only records the handle, so a test can check which clip the manager freed.
    void unload_sound(SoundHandle handle) override { s_->unloaded.insert(handle); }
    common::Result<std::int32_t> play_sound(SoundHandle, std::int32_t loops, float volume,
                                            float) override {
        // Channels come from a per-backend counter that is never reset, so the first play gets
        // channel 0 and a replay gets channel 1. The replay test relies on this.
        const std::int32_t channel = next_channel_++;
        s_->volumes[channel] = volume;
        s_->loops[channel] = loops;
        // A channel counts as playing until it is stopped or a test clears this set.
        s_->sounding.insert(channel);
        return channel;
    }
    void stop_channel(std::int32_t channel) override {
        s_->sounding.erase(channel);
        s_->stopped.insert(channel);
    }
    // Clears sounding without adding to stopped.
    void stop_all() override { s_->sounding.clear(); }
    void pause_channel(std::int32_t) override {}
    void resume_channel(std::int32_t) override {}
    void pause_all() override {}
    void resume_all() override {}
    // Overwrites the channel's latest level; the fade tests read volumes[0] as the current fade
    // level.
    void set_channel_volume(std::int32_t channel, float volume) override {
        s_->volumes[channel] = volume;
    }
    void set_master_volume(float) override {}
    // Playing status depends on the sounding set alone, so clearing that set makes every channel
    // look as if it has run dry.
    bool is_channel_playing(std::int32_t channel) override { return s_->sounding.count(channel); }
    common::Result<void> set_mix_callback(MixCallback) override { return {}; }
    void clear_mix_callback() override {}
    common::Result<void> set_audio_tap(AudioTap) override { return {}; }
    void clear_audio_tap() override {}
    void shutdown() override {}

  private:
    std::shared_ptr<State> s_;
    std::int32_t next_channel_ = 0;
};

// Base64-encodes the bytes with the standard alphabet and '=' padding behind a WAV data-URI
// prefix. For example, "RIFF" gives the group "UklG" for "RIF", then "Rg==" for the lone 'F'.
std::string data_uri(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:audio/wav;base64,";
    std::size_t i = 0;
    // The bound i + 2 < size admits only whole three-byte groups, which leaves 0, 1 or 2 bytes for
    // the padding branches below.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        // Emits the four 6-bit indices at shifts 18, 12, 6 and 0 of the 24-bit group.
        for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
    }
    // One leftover byte yields two characters and "==", two leftover bytes yield three characters
    // and "=", and zero leftover bytes add nothing.
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Builds each manager over a RecordingBackend whose clock lambda returns `now`, so a test advances
// time by assigning to `now`. The lambda captures `this`; manager is declared last, so it is
// destroyed before the members the lambda reads.
class AudioManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = AudioManager::with_backend(std::make_unique<RecordingBackend>(state),
                                               [this] { return now; });
        // On failure this returns from SetUp, which leaves manager null.
        ASSERT_TRUE(made) << made.error();
        manager = std::move(*made);
    }

    // Loads a clip through the data-URI path and requires a SoundLoaded reply. The default bytes
    // need only be non-empty for the backend to accept them. An ASSERT failure here returns from
    // this helper, not from the calling test.
    void load(const std::string& name, std::string_view bytes = "RIFF") {
        auto reply = manager->handle_command(ac::LoadAudioData{name, data_uri(bytes), 0, {}});
        ASSERT_TRUE(reply);
        ASSERT_EQ(*reply, AudioEvent(ae::SoundLoaded{name}));
    }

    std::shared_ptr<RecordingBackend::State> state = std::make_shared<RecordingBackend::State>();
    Clock::time_point now = Clock::time_point{} + 1h;
    std::unique_ptr<AudioManager> manager;
};

// The cases run in order against one manager. "boom" is already loaded, so naming it with a hash
// answers SoundLoaded, even though that hash differs. An unknown name with a hash answers
// CacheMiss carrying the hash. No data and no hash is an error. Bad base64 is refused by the
// manager itself, while an empty payload reaches the backend, which refuses it.
TEST_F(AudioManagerTest, LoadAudioDataAnswers) {
    load("boom");
    const std::string hash(64, 'a');
    struct Case {
        ac::LoadAudioData command;
        AudioEvent expected;
    };
    const Case cases[] = {
        {{"boom", std::nullopt, 0, std::string(64, 'f')}, ae::SoundLoaded{"boom"}},
        {{"other", std::nullopt, 0, hash}, ae::CacheMiss{hash}},
        {{"other", std::nullopt, 0, std::nullopt},
         ae::SoundLoadError{"other", "No audio data provided"}},
        {{"bad", std::string("data:audio/wav;base64,@@@"), 0, std::nullopt},
         ae::SoundLoadError{"bad", "Failed to decode base64 audio data: invalid base64"}},
        {{"empty", std::string("data:audio/wav;base64,"), 0, std::nullopt},
         ae::SoundLoadError{"empty", "Failed to decode audio data: empty clip"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager->handle_command(c.command), std::optional<AudioEvent>(c.expected))
            << c.command.name;
    }
}

// Files named by path are refused from their size before they are read, and
// a FIFO is never waited on.
TEST_F(AudioManagerTest, SoundFilesByPathAreCappedAndMustBeRegular) {
    const auto folder = std::filesystem::temp_directory_path() / "vz-audio-files";
    std::filesystem::create_directories(folder);
    const std::string huge = (folder / "huge.wav").string();
    std::ofstream(huge).close();
    // Produces 65 << 20 = 68157440 bytes without writing them. The error text shows the cap is
    // 67108864, i.e. 64 << 20.
    std::filesystem::resize_file(huge, std::uint64_t{65} << 20);
    const std::string fifo = (folder / "fifo.wav").string();
    // mkfifo fails when the path already exists, so any leftover entry is removed first.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(manager->handle_command(ac::LoadWav{huge, "huge"}),
              std::optional<AudioEvent>(ae::SoundLoadError{
                  "huge", "Failed to read audio file '" + huge + "': the sound '" + huge +
                              "' has 68157440 bytes, more than 67108864"}));
    // Opening a FIFO for reading with no writer would block, so this reply coming back at all
    // shows the file was refused before it was opened for reading.
    EXPECT_EQ(manager->handle_command(ac::LoadWav{fifo, "fifo"}),
              std::optional<AudioEvent>(ae::SoundLoadError{
                  "fifo", "Failed to read audio file '" + fifo + "': not a regular file"}));
    std::filesystem::remove_all(folder);
}

// The interpreter refuses a longer tune before it sends it; a remote game's
// is refused here, in the foreground and in the background.
TEST_F(AudioManagerTest, OverlongMmlIsRefused) {
    // One byte over the limit; the expected text shows the limit is 262144 bytes.
    const std::string tune(vaduvozovi_protocol::audio_command::kMaxMmlBytes + 1, 'R');
    const AudioEvent refused(ae::Error{"the MML text has 262145 bytes, more than 262144"});
    EXPECT_EQ(manager->handle_command(ac::PlayMml{tune}), std::optional(refused));
    EXPECT_EQ(manager->handle_command(ac::PlayMmlBackground{tune}), std::optional(refused));
}

// The fade starts at 0.8 and lasts 2 s, so each 500 ms step lowers it by 0.8 / 4 = 0.2, as applied
// during drain_events. At 2 s the level is 0, the channel is stopped and the clip leaves
// playing(), yet no PlaybackComplete is reported, either then or on the next drain.
TEST_F(AudioManagerTest, FadeOutFallsLinearlyThenStopsWithoutEvent) {
    load("song");
    ASSERT_FALSE(manager->handle_command(ac::PlayWav{"song", false, 0.8f, 0, 0}));
    ASSERT_FALSE(manager->handle_command(ac::FadeMp3{"song", "OUT", 2.0f}));
    const float expected[] = {0.6f, 0.4f, 0.2f};
    for (float level : expected) {
        now += 500ms;
        EXPECT_TRUE(manager->drain_events().empty());
        EXPECT_NEAR(state->volumes[0], level, 1e-5);
    }
    now += 500ms;
    EXPECT_TRUE(manager->drain_events().empty());
    EXPECT_NEAR(state->volumes[0], 0.0f, 1e-6);
    EXPECT_TRUE(manager->playing().empty());
    EXPECT_TRUE(state->stopped.count(0));
    now += 500ms;
    EXPECT_TRUE(manager->drain_events().empty());
}

// A negative duration finishes the fade on the first drain. The lower-case "out" shows the
// direction is matched without regard to case.
TEST_F(AudioManagerTest, FadeWithNegativeDurationCompletesAtOnce) {
    load("a");
    ASSERT_FALSE(manager->handle_command(ac::PlayWav{"a", true, 1.0f, 0, 0}));
    ASSERT_FALSE(manager->handle_command(ac::FadeMp3{"a", "out", -3.0f}));
    now += 1ms;
    (void)manager->drain_events();
    EXPECT_TRUE(manager->playing().empty());
}

// A fade-in on a clip that is not playing starts it looping at volume 0, and after the full
// duration it stands at 1.0 with its fade cleared.
TEST_F(AudioManagerTest, FadeInStartsAStoppedClipLoopingFromSilence) {
    load("a");
    ASSERT_FALSE(manager->handle_command(ac::FadeMp3{"a", "in", 1.0f}));
    EXPECT_EQ(state->loops[0], -1);
    EXPECT_EQ(state->volumes[0], 0.0f);
    now += 1s;
    (void)manager->drain_events();
    EXPECT_EQ(state->volumes[0], 1.0f);
    ASSERT_EQ(manager->playing().count("a"), 1u);
    EXPECT_FALSE(manager->playing().at("a").fade);
    EXPECT_EQ(*manager->handle_command(ac::FadeMp3{"missing", "in", 1.0f}),
              AudioEvent(ae::Error{"Audio clip 'missing' not found"}));
}

// Only a clip played once (loop false) reports PlaybackComplete when its channel runs dry. It
// reports this once, and the looping clip reports nothing.
TEST_F(AudioManagerTest, ClipPlayedOnceReportsExactlyOneCompletion) {
    load("once");
    load("loop");
    ASSERT_FALSE(manager->handle_command(ac::PlayWav{"once", false, 1, 0, 0}));
    ASSERT_FALSE(manager->handle_command(ac::PlayWav{"loop", true, 1, 0, 0}));
    EXPECT_TRUE(manager->drain_events().empty());
    state->sounding.clear();  // both channels run dry
    const auto events = manager->drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], AudioEvent(ae::PlaybackComplete{"once"}));
    EXPECT_TRUE(manager->drain_events().empty());
}

// An explicit stop removes the clip before any drain, so no completion is reported.
TEST_F(AudioManagerTest, StoppedClipReportsNoCompletion) {
    load("a");
    ASSERT_FALSE(manager->handle_command(ac::PlayWav{"a", false, 1, 0, 0}));
    ASSERT_FALSE(manager->handle_command(ac::StopWav{std::string("a")}));
    EXPECT_TRUE(manager->drain_events().empty());
}

// A replay stops channel 0 and takes channel 1. Reloading the name frees handle 1, the first load,
// and drops the clip from playing().
TEST_F(AudioManagerTest, ReplayRestartsAndReloadFreesTheOldClip) {
    load("a");
    ASSERT_FALSE(manager->handle_command(ac::PlayWav{"a", false, 1, 0, 0}));
    ASSERT_FALSE(manager->handle_command(ac::PlayWav{"a", false, 1, 0, 0}));
    EXPECT_TRUE(state->stopped.count(0));
    EXPECT_EQ(manager->playing().at("a").channel, 1);
    load("a", "RIFF2");
    EXPECT_TRUE(state->unloaded.count(1));
    EXPECT_TRUE(manager->playing().empty());
}

// Each case matches clamp(master, 0, 1) * clamp(play, 0, 1). For example, 0.5 * min(3, 1) = 0.5,
// whereas clamping the product would give 1. Each PlayWav replays "a", which replaces its entry.
TEST_F(AudioManagerTest, VolumesAreClamped) {
    load("a");
    struct Case {
        float master;
        float play;
        float expected;
    };
    const Case cases[] = {
        {1.5f, 1.0f, 1.0f}, {-1.0f, 1.0f, 0.0f}, {0.5f, 3.0f, 0.5f}, {1.0f, -2.0f, 0.0f}};
    for (const Case& c : cases) {
        (void)manager->handle_command(ac::SetMasterVolume{c.master});
        (void)manager->handle_command(ac::PlayWav{"a", false, c.play, 0, 0});
        EXPECT_EQ(manager->playing().at("a").volume, c.expected) << c.master << " " << c.play;
    }
}

TEST_F(AudioManagerTest, PlayingUnknownClipIsAnError) {
    EXPECT_EQ(*manager->handle_command(ac::PlayWav{"nope", false, 1, 0, 0}),
              AudioEvent(ae::Error{"Audio clip 'nope' not found"}));
}

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(VZ_TEST_DIR) + "/tests/fixtures/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Song names match without regard to case, and the playing entry is keyed "__music__" plus the
// upper-case name. Asking for the song that is already playing does not render it again, so the
// backend sees only one more load.
TEST_F(AudioManagerTest, MusicRendersOnceAndReportsItsState) {
    ASSERT_FALSE(manager->handle_command(ac::LoadMusicBank{read_fixture("music.qxm")}));
    const int loads_before = state->loads;
    ASSERT_FALSE(manager->handle_command(ac::PlayMusic{"battle"}));
    ASSERT_FALSE(manager->handle_command(ac::PlayMusic{"Battle"}));
    EXPECT_EQ(state->loads, loads_before + 1);
    EXPECT_EQ(manager->playing().count("__music__BATTLE"), 1u);

    EXPECT_EQ(*manager->handle_command(ac::QueryMusicPlaying{}),
              AudioEvent(ae::MusicPlayingState{true}));
    now += 1s;
    // The same position after a paused second shows that paused time is not counted.
    EXPECT_EQ(*manager->handle_command(ac::QueryMusicPosition{}), AudioEvent(ae::MusicPosition{8}));
    (void)manager->handle_command(ac::PauseMusic{});
    now += 1s;
    (void)manager->handle_command(ac::ResumeMusic{});
    EXPECT_EQ(*manager->handle_command(ac::QueryMusicPosition{}), AudioEvent(ae::MusicPosition{8}));

    const auto length = manager->handle_command(ac::QueryMusicLength{"battle"});
    ASSERT_TRUE(length);
    const std::uint32_t ticks = length->get_if<ae::MusicLength>()->length_ticks;
    EXPECT_GT(ticks, 0u);
    // The song loops: three lengths later it is still within one length.
    now += std::chrono::milliseconds(3 * ticks * kMusicTickMs);
    const auto looped = manager->handle_command(ac::QueryMusicPosition{});
    ASSERT_TRUE(looped);
    EXPECT_LE(looped->get_if<ae::MusicPosition>()->position_ticks, ticks);
    EXPECT_EQ(*manager->handle_command(ac::QueryMusicLength{"nosuch"}),
              AudioEvent(ae::MusicLength{"nosuch", 0}));
    EXPECT_EQ(*manager->handle_command(ac::PlayMusic{"nosuch"}),
              AudioEvent(ae::Error{"Song 'nosuch' not found in music bank"}));

    // A clip whose name is one underscore short of the music prefix survives StopMusic, so only
    // the music entry is stopped.
    load("__music_");
    ASSERT_FALSE(manager->handle_command(ac::PlayWav{"__music_", true, 1, 0, 0}));
    (void)manager->handle_command(ac::StopMusic{});
    EXPECT_EQ(manager->playing().size(), 1u);
    EXPECT_EQ(*manager->handle_command(ac::QueryMusicPlaying{}),
              AudioEvent(ae::MusicPlayingState{false}));
}

// A note is accepted as a decimal number, with an optional '+', or as a name. The number 300 is
// refused.
TEST_F(AudioManagerTest, NotesAreReadAsNumbersOrNames) {
    EXPECT_FALSE(manager->handle_command(ac::PlayNote{"60", 1, 0, 0, 0}));
    EXPECT_FALSE(manager->handle_command(ac::PlayNote{"+60", 1, 0, 0, 0}));
    EXPECT_FALSE(manager->handle_command(ac::PlayNote{"C4", 1, 0, 0, 0}));
    EXPECT_EQ(*manager->handle_command(ac::PlayNote{"300", 1, 0, 0, 0}),
              AudioEvent(ae::Error{"Invalid note: 300"}));
}

// The tune runs apart from the caller, and its end is reported through the callback. Seven whole
// notes at T60 outlast the 50 ms wait, so only StopMml can have ended it within the test.
TEST_F(AudioManagerTest, StopMmlEndsAForegroundTuneAndAnswersIt) {
    std::promise<AudioEvent> answered;
    manager->play_mml_detached("T60 L1 CDEFGAB",
                               [&](AudioEvent event) { answered.set_value(std::move(event)); });
    auto answer = answered.get_future();
    EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
    (void)manager->handle_command(ac::StopMml{});
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), AudioEvent(ae::MmlComplete{}));
}

// A host end where a command arrives between the host's two takes: the
// first take of commands finds nothing, the request behind it is there.
struct LateCommandHost final : vaduvozovi_protocol::AudioServiceHost {
    // Commands handed over on the second and later takes.
    std::vector<AudioCommand> late_commands;
    std::vector<vaduvozovi_protocol::BlockingRequest> requests;
    int command_takes = 0;

    void push_event(AudioEvent) override {}
    std::vector<AudioCommand> drain_commands() override {
        // The first take returns nothing, which leaves late_commands in place until step takes
        // commands again.
        if (command_takes++ == 0) return {};
        return std::exchange(late_commands, {});
    }
    std::vector<vaduvozovi_protocol::BlockingRequest> drain_blocking_requests() override {
        return std::exchange(requests, {});
    }
};

// The reply is true only if step takes commands again after taking the requests, so that the
// PlayMusic queued behind the first take runs before QueryMusicPlaying is answered.
TEST_F(AudioManagerTest, ARequestIsServedAfterTheCommandsSentBeforeIt) {
    ASSERT_FALSE(manager->handle_command(ac::LoadMusicBank{read_fixture("music.qxm")}));
    AudioHost audio(std::move(manager));
    LateCommandHost host;
    host.late_commands.emplace_back(ac::PlayMusic{"battle"});
    // The reply half travels with the request, and answer receives what step sends through it.
    auto [reply, answer] = common::reply_slot<AudioEvent>();
    host.requests.push_back({AudioCommand(ac::QueryMusicPlaying{}), std::move(reply)});
    audio.step(host);
    auto playing = answer.recv();
    ASSERT_TRUE(playing);
    EXPECT_EQ(*playing, AudioEvent(ae::MusicPlayingState{true}));
    audio.shutdown();
}

// With no manager, plain commands are taken and dropped. Blocking requests are answered "Audio not
// available", and a LoadAudioData is answered as a SoundLoadError naming its clip.
TEST(AudioHostWithoutEngine, RequestsAreRefusedAndCommandsDropped) {
    auto [host_end, client_end] = vaduvozovi_protocol::audio_channel();
    AudioHost audio(nullptr);
    std::atomic<bool> done{false};
    // The host end is moved into the loop, which steps every millisecond. The send_blocking calls
    // on this thread wait on that loop, and done ends it before the join.
    std::thread loop([&, host = std::move(host_end)]() mutable {
        while (!done) {
            audio.step(host);
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_TRUE(client_end.send(ac::PlayWav{"a", false, 1, 0, 0}));
    EXPECT_EQ(*client_end.send_blocking(ac::LoadAudioData{"clip", std::string("data:,"), 0, {}}),
              AudioEvent(ae::SoundLoadError{"clip", "Audio not available"}));
    EXPECT_EQ(*client_end.send_blocking(ac::PlayMml{"CDE"}),
              AudioEvent(ae::Error{"Audio not available"}));
    done = true;
    loop.join();
}

// The device opens on the first command that makes sound, not for the
// stops a run sends at its end or after an error.
TEST(AudioHostOnDemand, OpensTheEngineOnTheFirstSoundOnly) {
    auto [host_end, client_end] = vaduvozovi_protocol::audio_channel();
    // Stop and pause commands alone leave manager() null; the Beep is the first command that
    // brings the engine up.
    AudioHost audio = AudioHost::create("[test]");
    EXPECT_TRUE(client_end.send(ac::StopAll{}));
    EXPECT_TRUE(client_end.send(ac::StopMusic{}));
    EXPECT_TRUE(client_end.send(ac::PauseAll{}));
    audio.step(host_end);
    EXPECT_EQ(audio.manager(), nullptr);
    EXPECT_TRUE(client_end.send(ac::Beep{}));
    audio.step(host_end);
    EXPECT_NE(audio.manager(), nullptr);
    audio.shutdown();
}

}  // namespace
}  // namespace vaduvozovi
