// The sound statements in Vodad BASIC programs: what they send on the audio
// channel (recording host), and whole programs against the real audio
// engine under SDL's dummy audio driver.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../io/tests/temp_dir.hpp"
#include "vaduvozovi/audio_host.hpp"
#include "vaduvozovi_protocol/channel.hpp"
#include "vaduvozovi_protocol/testing/recording_audio_host.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace vezezavor::exec {
namespace {

namespace vp = vaduvozovi_protocol;
namespace ac = vp::audio_command;
namespace ae = vp::audio_event;
using K = vp::AudioCommandKind;

// A 44100 Hz 16-bit mono WAV of `frames` frames of a square wave.
std::string tiny_wav(std::uint32_t frames) {
    // For frames = 100 the data chunk is 200 bytes and the RIFF size field is 236, which is the
    // whole 244-byte file minus its first 8 bytes.
    std::string out;
    // Writes v as four little-endian bytes, as WAV headers require.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    out += "RIFF";
    u32(36 + frames * 2);
    out += "WAVEfmt ";
    // The fmt chunk holds 16 bytes: PCM format 1, one channel, 44100 Hz, a byte rate of 88200, a
    // block align of 2 and 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(44100 * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(frames * 2);
    // The sample flips between 0x2000 and 0xE000 (negative as int16) every 50 frames, giving a
    // 100-frame period, which is 441 Hz at 44100 Hz.
    for (std::uint32_t i = 0; i < frames; ++i) u16((i / 50) % 2 ? 0x2000 : 0xE000);
    return out;
}

class AudioProgram : public ::testing::Test {
  protected:
    // Files go into the temporary directory, which run uses as the base directory, so programs
    // name them by relative path.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    }

    // Runs the program with the given audio client; returns the error
    // messages it reported.
    std::vector<std::string> run(std::string_view source,
                                 std::shared_ptr<vp::AudioServiceClient> client) {
        // Builds a native context for each run from the temporary directory, the given audio
        // client and the error recorder, then parses, builds and runs the source.
        interp::NativeServices services;
        services.base_directory = dir.path();
        services.audio_client = std::move(client);
        services.system_client = system;
        auto ctx = runtime::with_native_services(std::move(services));
        EXPECT_TRUE(ctx);
        auto tree = parser::parse(source);
        EXPECT_TRUE(tree) << source;
        auto program = builder::build_ast(tree->root());
        EXPECT_TRUE(program);
        run_with_context(*program, **ctx);
        std::vector<std::string> messages;
        for (const auto& error : system->errors) messages.push_back(error.message);
        // Clearing the errors lets one test call run several times and see only that run's
        // messages.
        system->errors.clear();
        return messages;
    }

    // Records only Error commands; blocking sends and recv_event fail, and try_recv_event reports
    // no event.
    struct Errors final : system_service::SystemServiceClient {
        common::Result<void> send(system_service::SystemCommand command) override {
            if (auto* error = std::get_if<system_service::SystemCommand::Error>(&command))
                errors.push_back(*error);
            return {};
        }
        common::Result<system_service::SystemEvent> send_blocking(
            system_service::SystemCommand) override {
            return common::unexpected(std::string("none"));
        }
        common::Result<std::optional<system_service::SystemEvent>> try_recv_event() override {
            return std::optional<system_service::SystemEvent>();
        }
        common::Result<system_service::SystemEvent> recv_event() override {
            return common::unexpected(std::string("none"));
        }
        std::vector<system_service::SystemCommand::Error> errors;
    };

    io::testing::TempDir dir;
    std::shared_ptr<Errors> system = std::make_shared<Errors>();
    vp::testing::RecordingAudioHost host;
};

// The expected kinds show that a repeated load sends a second load with no data, and that FREE WAV
// sends StopWav then UnloadSound. FREE MP3 sends StopMp3 then UnloadSound. The last three stops
// come after the final statement. PLAYWAV 7 and PLAYWAV "7" both address the sound named "7".
TEST_F(AudioProgram, StatementsSendTheirCommands) {
    write("boom.WAV", tiny_wav(100));
    const auto errors =
        run("LOADWAV \"boom.WAV\", 7\n"
            "LOADWAV \"boom.WAV\", 7\n"
            "PLAYWAV 7\n"
            "PLAYWAV \"7\", \"yes\", 0.5\n"
            "PLAYMP3 \"m\", 0, 1 EVENTSON(1.5, 3)\n"
            "FADEMP3 OUT \"m\" DURATION 2\n"
            "FADEMP3 IN \"m\" DURATION 1\n"
            "FREE WAV 7\n"
            "FREE MP3 \"m\"\n"
            "SOUND 440, 9.1\n"
            "PLAY \"CDE\"\n"
            "STOP PLAY\n"
            "PLAYMUSIC \"battle\"\n"
            "STOPMUSIC\n",
            host.client());
    EXPECT_TRUE(errors.empty()) << errors.front();
    // sync must succeed before the recorded commands are read.
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(
        host.kinds(),
        (std::vector{K::Init,      K::LoadAudioData, K::LoadAudioData, K::PlayWav, K::PlayWav,
                     K::PlayMp3,   K::FadeMp3,       K::FadeMp3,       K::StopWav, K::UnloadSound,
                     K::StopMp3,   K::UnloadSound,   K::PlaySound,     K::PlayMml, K::StopMml,
                     K::PlayMusic, K::StopMusic,     K::StopWav,       K::StopMp3, K::StopMml}));
    const auto loads = host.commands_of<ac::LoadAudioData>();
    EXPECT_EQ(loads[0].name, "7");
    EXPECT_TRUE(loads[0].data && loads[0].data->starts_with("data:audio/wav;base64,"));
    EXPECT_EQ(loads[1].data, std::nullopt);  // the repeated load sends no data
    const auto plays = host.commands_of<ac::PlayWav>();
    EXPECT_EQ(plays[0], (ac::PlayWav{"7", false, 1.0f, 0.0f, 0.0f}));
    // The second play carries true and 0.5 where the plain PLAYWAV 7 has false and 1.0.
    EXPECT_EQ(plays[1], (ac::PlayWav{"7", true, 0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(host.commands_of<ac::PlayMp3>()[0].events_on, (std::vector<float>{1.5f, 3.0f}));
    const auto fades = host.commands_of<ac::FadeMp3>();
    EXPECT_EQ(fades[0].direction, "out");
    EXPECT_EQ(fades[1].direction, "in");
    EXPECT_EQ(host.commands_of<ac::StopWav>()[0].name, std::optional<std::string>("7"));
}

// instruments.qxi in the base directory is sent as LoadInstrumentBank right after Init, before
// BEEP runs.
TEST_F(AudioProgram, InstrumentBankIsLoadedBeforeTheFirstStatement) {
    write("instruments.qxi", "{}");
    EXPECT_TRUE(run("BEEP\n", host.client()).empty());
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(host.kinds(), (std::vector{K::Init, K::LoadInstrumentBank, K::Beep, K::StopWav,
                                         K::StopMp3, K::StopMml}));
}

TEST_F(AudioProgram, FailuresAreRuntimeErrors) {
    write("a.aiff", "x");
    write("bad.wav", "not a wav at all");
    // Every load is answered with a decode error, which the program must turn into its own message
    // that names the file.
    host.respond_to(K::LoadAudioData, [](const vp::AudioCommand& command) {
        const auto& load = *command.get_if<ac::LoadAudioData>();
        return std::optional<vp::AudioEvent>(
            ae::SoundLoadError{load.name, "Failed to decode audio data: Unknown WAV format"});
    });
    struct Case {
        const char* source;
        std::string message;
    };
    const Case cases[] = {
        {"LOADWAV \"a.aiff\", \"a\"\n", "Unsupported audio format: aiff"},
        {"LOADWAV \"bad.wav\", \"b\"\n",
         "Failed to decode audio file 'bad.wav': Unknown WAV format"},
        {"LOADWAV \"../outside.wav\", \"o\"\n", ""},
    };
    for (const Case& c : cases) {
        const auto errors = run(c.source, host.client());
        ASSERT_EQ(errors.size(), 1u) << c.source;
        if (!c.message.empty()) {
            EXPECT_EQ(errors[0], c.message) << c.source;
        } else {
            EXPECT_TRUE(errors[0].starts_with("Failed to read audio file '../outside.wav': "))
                << errors[0];
        }
    }
}

// Only the first five commands are checked: the error in the second statement is followed at once
// by the three stops, and PRINT never runs.
TEST_F(AudioProgram, RuntimeErrorSilencesTheAudio) {
    const auto errors =
        run("PLAYWAV \"loop\", 1\nLOADWAV \"x.aiff\", \"x\"\nPRINT \"never\"\n", host.client());
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(host.sync());
    const auto kinds = host.kinds();
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(std::vector(kinds.begin(), kinds.begin() + 5),
              (std::vector{K::Init, K::PlayWav, K::StopWav, K::StopMp3, K::StopMml}));
}

// The real engine behind the channel, served the way the player's main
// loop serves it.
class EngineLoop {
  public:
    // A worker thread steps the engine about once a millisecond until stop_ is set, then shuts it
    // down on that same thread. The destructor joins the thread before audio_ is destroyed.
    EngineLoop() : audio_(vaduvozovi::AudioHost::create("[test]")) {
        // Opened now rather than on the first sound, so a test can check it
        // is there before running anything.
        (void)audio_.open();
        auto [host, client] = vp::audio_channel();
        client_ = std::make_shared<vp::AudioChannelClient>(std::move(client));
        // The lambda captures this, so the thread must be joined before any member it uses goes
        // away, which the destructor does.
        thread_ = std::thread([this, host = std::move(host)]() mutable {
            while (!stop_) {
                audio_.step(host);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            audio_.shutdown();
        });
    }
    ~EngineLoop() {
        stop_ = true;
        thread_.join();
    }
    std::shared_ptr<vp::AudioServiceClient> client() const { return client_; }
    bool has_engine() const { return audio_.manager() != nullptr; }

  private:
    vaduvozovi::AudioHost audio_;
    std::shared_ptr<vp::AudioServiceClient> client_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(AudioProgram, ProgramsPlayOnTheRealEngine) {
    // Set before the engine is used so SDL opens its dummy driver and no sound device is needed;
    // setenv is the POSIX call.
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
    write("boom.wav", tiny_wav(4410));
    // The song is named "Tune", while the program asks for MUSICLENGTH("tune").
    write(
        "music.qxm",
        R"({"songs":{"Tune":{"tempo":240,"patterns":{"p":{"tracks":[{"channel":1,"instrument":1,"notes":"O4 L8 CDEF"}]}},"arrangement":["p"]}}})");
    EngineLoop engine;
    ASSERT_TRUE(engine.has_engine());
    const auto start = std::chrono::steady_clock::now();
    const auto errors =
        run("LOADWAV \"boom.wav\", \"boom\"\n"
            "LOADWAV \"boom.wav\", \"boom\"\n"
            "PLAYWAV \"boom\"\n"
            "SOUND 440, 1\n"
            "BEEP\n"
            "PLAY \"T240 L16 CDE\"\n"
            "PLAY BACKGROUND \"L16 GAB\"\n"
            "STOP PLAY\n"
            "X = MUSICPLAYING() + MUSICPOSITION() + MUSICLENGTH(\"tune\")\n",
            engine.client());
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The foreground tune (three 62.5 ms notes) held the program until it ended.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

}  // namespace
}  // namespace vezezavor::exec
