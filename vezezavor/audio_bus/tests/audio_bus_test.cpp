// The audio bus against a recording host and a game folder on disk.

#include "vezezavor/audio_bus/audio_bus.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vaduvozovi_protocol/no_audio.hpp"
#include "vaduvozovi_protocol/testing/recording_audio_host.hpp"
#include "vezezavor/io/local_bus.hpp"

namespace vezezavor {
namespace {

namespace fs = std::filesystem;
namespace vp = vaduvozovi_protocol;
namespace ac = vp::audio_command;
namespace ae = vp::audio_event;
using vp::AudioCommandKind;
using vp::AudioEvent;
using K = AudioCommandKind;

class AudioBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the run's random seed and the test's name, so each test gets its
        // own directory, and anything left by an earlier run with the same name is removed before
        // the directory is made again.
        folder =
            fs::temp_directory_path() /
            ("audio_bus_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Every relative name the bus reads resolves inside the test's folder.
        io = std::make_shared<io::LocalBus>(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& name, std::string_view bytes) {
        // Written in binary mode, so the file holds exactly the given bytes.
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    AudioBus& bus() {
        // The bus is built on the first call, so files written and replies queued before then are
        // already in place when it starts.
        if (!bus_) bus_ = std::make_unique<AudioBus>(host.client(), io);
        return *bus_;
    }

    fs::path folder;
    std::shared_ptr<io::LocalBus> io;
    vp::testing::RecordingAudioHost host;
    // Declared after `host` and `io`, so the bus is destroyed before the host client and the disk
    // bus it was built with.
    std::unique_ptr<AudioBus> bus_;
};

TEST_F(AudioBusTest, ReadAudioFileChoosesFormatByExtension) {
    for (const char* name : {"a.WAV", "b.Mp3", "c.ogg", "d.flac", "e.aiff", "noext", ".wav"}) {
        write(name, "xyz");
    }
    struct Case {
        const char* path;
        std::string expected;  // data URI, or the error text
        std::uint8_t format;
        bool ok;
    };
    // Extensions match in any letter case and pick formats 0 to 3 for wav, mpeg, ogg and flac.
    // Every file holds the same three bytes, so every good case expects the same base64 text.
    // ".wav" counts as having no extension, so its error ends with an empty extension.
    const Case cases[] = {
        {"a.WAV", "data:audio/wav;base64,eHl6", 0, true},
        {"b.Mp3", "data:audio/mpeg;base64,eHl6", 1, true},
        {"c.ogg", "data:audio/ogg;base64,eHl6", 2, true},
        {"d.flac", "data:audio/flac;base64,eHl6", 3, true},
        {"e.aiff", "Unsupported audio format: aiff", 0, false},
        {"noext", "Unsupported audio format: ", 0, false},
        {".wav", "Unsupported audio format: ", 0, false},
    };
    for (const Case& c : cases) {
        auto read = AudioBus::read_audio_file(*io, c.path);
        ASSERT_EQ(read.has_value(), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(read->data_uri, c.expected) << c.path;
            EXPECT_EQ(read->format, c.format) << c.path;
        } else {
            EXPECT_EQ(read.error(), c.expected) << c.path;
        }
    }
    // The file is missing and its extension is unsupported, yet the error is the read failure, so
    // the read is reported before the format check.
    auto missing = AudioBus::read_audio_file(*io, "missing.aiff");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Failed to read audio file 'missing.aiff': "))
        << missing.error();
}

TEST_F(AudioBusTest, RepeatedLoadSendsOnlyTheHash) {
    const std::string uri = "data:audio/wav;base64,eHl6";
    // The first load also makes the bus send Init, which the last check sees at the front.
    ASSERT_TRUE(bus().load_audio_cached("boom", uri, 0));
    ASSERT_TRUE(bus().load_audio_cached("boom", uri, 0));
    ASSERT_TRUE(host.sync());
    const auto loads = host.commands_of<ac::LoadAudioData>();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].data, uri);
    // The repeated load carries no data, only the hash of the first one.
    EXPECT_EQ(loads[1].data, std::nullopt);
    EXPECT_EQ(loads[1].hash, loads[0].hash);
    EXPECT_EQ(host.kinds().front(), K::Init);
}

TEST_F(AudioBusTest, CacheMissResendsTheData) {
    const std::string uri = "data:audio/wav;base64,eHl6";
    ASSERT_TRUE(bus().load_audio_cached("one", uri, 0));
    const std::string hash = *host.commands_of<ac::LoadAudioData>()[0].hash;
    // The CacheMiss answers the next command, the hash-only load of "two". The bus then sends the
    // full data again under that name, and the hash stays in its cache.
    host.reply_next(AudioEvent(ae::CacheMiss{hash}));
    ASSERT_TRUE(bus().load_audio_cached("two", uri, 0));
    ASSERT_TRUE(host.sync());
    const auto loads = host.commands_of<ac::LoadAudioData>();
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[1].data, std::nullopt);
    EXPECT_EQ(loads[2].data, uri);
    EXPECT_EQ(loads[2].name, "two");
    EXPECT_TRUE(bus().asset_cache().contains(hash));
}

TEST_F(AudioBusTest, LoadAnswersBecomeFailures) {
    struct Case {
        AudioEvent reply;
        std::string expected;
    };
    // Each reply answers one load. An answer of the wrong kind is shown in a debug form in the
    // error text.
    const Case cases[] = {
        {ae::SoundLoadError{"x", "Failed to decode audio data: bad"},
         "Failed to decode audio data: bad"},
        {ae::Error{"broken"}, "broken"},
        {ae::SoundLoaded{"other"},
         "Unexpected response to LoadAudioData: SoundLoaded { name: \"other\" }"},
    };
    for (const Case& c : cases) {
        host.reply_next(c.reply);
        auto loaded = bus().load_audio_cached("x", "data:audio/wav;base64,eHl6", 0);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), c.expected);
    }
    // A failed load leaves nothing in the cache.
    EXPECT_EQ(bus().asset_cache().size(), 0u);
}

// The answers of a player without a sound device: the game runs silent,
// so a load counts as done (though nothing is cached) and a tune is over
// at once.
TEST_F(AudioBusTest, WithoutASoundDeviceLoadsAndTunesGoOn) {
    const std::string uri = "data:audio/wav;base64,eHl6";
    // `no_audio_answer` gives the reply that a player without a sound device makes to the given
    // command.
    host.reply_next(vp::no_audio_answer(ac::LoadAudioData{"coin", uri, 0, {}}));
    EXPECT_TRUE(bus().load_audio_cached("coin", uri, 0));
    host.reply_next(vp::no_audio_answer(ac::PlayMml{"CDE"}));
    EXPECT_TRUE(bus().play_mml_blocking("CDE"));
    EXPECT_EQ(bus().asset_cache().size(), 0u);
}

TEST_F(AudioBusTest, FirstUseSendsInitThenTheInstrumentBank) {
    write("instruments.qxi", "{\"bank\":1}");
    ASSERT_TRUE(bus().play_wav("a", false, 1.0f, 0.0f, 0.0f));
    ASSERT_TRUE(bus().play_wav("a", false, 1.0f, 0.0f, 0.0f));
    ASSERT_TRUE(host.sync());
    // Init and the instrument bank go out only before the first play, and the bank's JSON is the
    // file's text unchanged.
    EXPECT_EQ(host.kinds(), (std::vector{K::Init, K::LoadInstrumentBank, K::PlayWav, K::PlayWav}));
    EXPECT_EQ(host.commands_of<ac::LoadInstrumentBank>()[0].json, "{\"bank\":1}");
}

TEST_F(AudioBusTest, StopAllSendsNothingBeforeFirstUse) {
    // Before the first use there is nothing playing, so no command is sent.
    ASSERT_TRUE(bus().stop_all());
    ASSERT_TRUE(host.sync());
    EXPECT_TRUE(host.kinds().empty());
    ASSERT_TRUE(bus().init());
    ASSERT_TRUE(bus().stop_all());
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(host.kinds(), (std::vector{K::Init, K::StopWav, K::StopMp3, K::StopMml}));
    // Even with the host closed, `stop_all` still reports success.
    host.close();
    EXPECT_TRUE(bus().stop_all());
}

TEST_F(AudioBusTest, PlayMmlBlockingReadsTheAnswer) {
    // With no reply queued, the blocking play succeeds.
    EXPECT_TRUE(bus().play_mml_blocking("CDE"));
    host.reply_next(AudioEvent(ae::SoundLoaded{"a"}));
    // An answer of the wrong kind becomes an error that shows that answer.
    auto odd = bus().play_mml_blocking("CDE");
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "Unexpected response to PlayMml: SoundLoaded { name: \"a\" }");
}

}  // namespace
}  // namespace vezezavor
