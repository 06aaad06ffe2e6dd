/*
 * Checks how a loaded song becomes sound. schedule_song turns each track text into timed notes
 * with a channel and instrument, and song_frames gives the frame count for a length. render_to_wav
 * and encode_wav produce 16-bit stereo 44100 Hz WAV data behind a 44-byte header. The helpers read
 * little-endian fields and samples back out of those bytes. song_frames adds 500 ms after the
 * song: 1000 ms gives (1000 + 500) * 44.1 = 66150 frames, and 5238 ms gives 253045.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/testing/test_paths.hpp"
#include "vaduvozovi/music_manager.hpp"
#include "vaduvozovi/song_renderer.hpp"

namespace vaduvozovi {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The top byte is widened to 32 bits before its shift, because a byte promoted to int and shifted
// by 24 can overflow into the sign bit.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Frames start after the 44-byte header and take 4 bytes each, left before right, so side 0 is
// left and side 1 is right.
std::int16_t sample_at(const std::vector<std::uint8_t>& wav, std::size_t frame, int side) {
    return static_cast<std::int16_t>(u16_at(wav, 44 + frame * 4 + side * 2));
}

// Patterns a and b each hold one track with the given notes, and the arrangement defaults to
// playing a once.
std::string song_of(const std::string& notes_a,
                    const std::string& arrangement = R"([{"pattern": "a"}])",
                    const std::string& notes_b = "C") {
    return R"({"songs": {"S": {"name": "s", "patterns": {
        "a": {"tracks": [{"channel": 1, "instrument": 1, "volume": 105, "notes": ")" +
           notes_a + R"("}]},
        "b": {"tracks": [{"channel": 1, "instrument": 1, "volume": 105, "notes": ")" +
           notes_b + R"("}]}},
        "arrangement": )" +
           arrangement + "}}}";
}

void expect_wav_header(const std::vector<std::uint8_t>& wav, std::uint64_t frames) {
    // Checks each header field: chunk size of 36 plus the data, PCM format 1, 2 channels, 44100
    // Hz, 176400 bytes a second (44100 * 4), 4-byte frames of 16 bits, and finally the data size.
    ASSERT_EQ(wav.size(), 44 + frames * 4);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), frames * 4 + 36);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u16_at(wav, 20), 1);
    EXPECT_EQ(u16_at(wav, 22), 2);
    EXPECT_EQ(u32_at(wav, 24), 44100u);
    EXPECT_EQ(u32_at(wav, 28), 176400u);
    EXPECT_EQ(u16_at(wav, 32), 4);
    EXPECT_EQ(u16_at(wav, 34), 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32_at(wav, 40), frames * 4);
}

TEST(MusicRender, OneSecondNoteRendersOneAndAHalfSeconds) {
    MusicManager manager(make_shared_instrument_bank());
    ASSERT_TRUE(manager.load_bank(song_of("MLC2")));  // one legato half note: 1000 ms
    const auto wav = manager.render_to_wav("s");
    ASSERT_TRUE(wav) << wav.error();
    // 44 + 66150 * 4 = 264644 bytes, and the RIFF size leaves out the first 8 bytes.
    EXPECT_EQ(wav->size(), 264644u);
    EXPECT_EQ(u32_at(*wav, 4), 264636u);
    expect_wav_header(*wav, 66150);

    int loud = 0;
    // Most of the first second must be non-zero while the note sounds.
    for (std::size_t frame = 0; frame < 44100; ++frame) loud += sample_at(*wav, frame, 0) != 0;
    EXPECT_GT(loud, 40000);
    EXPECT_EQ(sample_at(*wav, 1000, 0), sample_at(*wav, 1000, 1));  // centre pan
    // From 1.1 s to the end at 1.5 s the left channel must be silent.
    for (std::size_t frame = 44100 * 11 / 10; frame < 66150; ++frame) {
        ASSERT_EQ(sample_at(*wav, frame, 0), 0) << frame;  // the release has ended
    }
}

TEST(MusicRender, FailuresAreReported) {
    MusicManager manager(make_shared_instrument_bank());
    ASSERT_TRUE(manager.load_bank(song_of("R4R8")));
    // A song made only of rests has no notes, so rendering it is refused.
    const auto rests = manager.render_to_wav("S");
    ASSERT_FALSE(rests);
    EXPECT_EQ(rests.error(), "Song has no notes");
    const auto unknown = manager.render_to_wav("Nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Song 'Nope' not found");
}

TEST(MusicRender, LaterStepsStartWhenEarlierOnesEnd) {
    MusicManager manager(make_shared_instrument_bank());
    // Step a is one 1000 ms rest, then b plays its 1000 ms C twice. The song is therefore 3000 ms
    // long, with notes starting at 1000 and 2000.
    ASSERT_TRUE(manager.load_bank(
        song_of("MLR2", R"([{"pattern": "a"}, {"pattern": "b", "repeat": 2}])", "MLC2")));
    const LoadedSong& song = *manager.find_song("s");
    EXPECT_EQ(song.length_ms, 3000u);
    const auto notes = schedule_song(song);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].start_ms, 1000u);
    EXPECT_EQ(notes[0].end_ms, 2000u);
    EXPECT_EQ(notes[1].start_ms, 2000u);
    EXPECT_EQ(notes[1].end_ms, 3000u);

    const auto wav = manager.render_to_wav("s");
    ASSERT_TRUE(wav) << wav.error();
    expect_wav_header(*wav, song_frames(3000));
    // The first second, the rest, stays silent, and 200 frames into the next second the note
    // sounds.
    for (std::size_t frame = 0; frame < 44100; ++frame)
        ASSERT_EQ(sample_at(*wav, frame, 0), 0) << frame;
    EXPECT_NE(sample_at(*wav, 44100 + 200, 0), 0);
}

TEST(MusicRender, ScheduleKeepsChordOrderAndChannels) {
    LoadedSong song;
    // Each entry is a channel, a text and a start in ms. Track one plays a half-note chord from 0
    // to 1000 and then C from 1000. Track two starts at 100, and its 2000 ms whole rest pushes its
    // C to 2100.
    song.track_texts = {{2, "MLL2[CEG]C", 0}, {5, "MLL1R C", 100}};
    const auto notes = schedule_song(song);
    // Notes come in track order, with chord members in written order: C, E, G, then the second C,
    // then the C of the second track.
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0].note, 60);
    EXPECT_EQ(notes[1].note, 64);
    EXPECT_EQ(notes[2].note, 67);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[i].start_ms, 0u);
        EXPECT_EQ(notes[i].end_ms, 1000u);
        EXPECT_EQ(notes[i].channel, 2);
        EXPECT_EQ(notes[i].instrument, 1);
    }
    EXPECT_EQ(notes[3].start_ms, 1000u);
    EXPECT_EQ(notes[4].start_ms, 2100u);
    EXPECT_EQ(notes[4].channel, 5);
    // 1000 ms plus the 500 ms tail is 66150 frames.
    EXPECT_EQ(song_frames(1000), 66150u);
}

TEST(MusicRender, MultiTrackFixtureIsAWavThatSoxReads) {
    MusicManager manager(make_shared_instrument_bank());
    ASSERT_TRUE(
        manager.load_bank(read_file(std::string(VZ_TEST_DIR) + "/tests/fixtures/music.qxm")));
    const LoadedSong& battle = *manager.find_song("Battle");
    ASSERT_EQ(battle.length_ms, 5238u);
    const auto wav = manager.render_to_wav("battle");
    ASSERT_TRUE(wav) << wav.error();
    const std::uint64_t frames = song_frames(5238);
    EXPECT_EQ(frames, 253045u);
    expect_wav_header(*wav, frames);

    // Without sox on PATH, only the header checks above run.
    if (std::system("command -v sox > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not on PATH";
    char path[] = "/tmp/vaduvozovi_render_XXXXXX";
    // mkstemp makes a unique file, and adding .wav to its name lets sox tell the format from the
    // name.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string wav_path = std::string(path) + ".wav";
    std::rename(path, wav_path.c_str());
    {
        std::ofstream out(wav_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(wav->data()),
                  static_cast<std::streamsize>(wav->size()));
    }
    std::string info;
    if (FILE* pipe = popen(("sox --i '" + wav_path + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) info += buffer;
        pclose(pipe);
    }
    std::remove(wav_path.c_str());
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find("Precision      : 16-bit"), std::string::npos) << info;
    // sox counts samples per channel, so this is the frame count.
    EXPECT_NE(info.find("= 253045 samples"), std::string::npos) << info;
}

TEST(MusicRender, EncodeWavWritesTheSamplesLittleEndian) {
    // Two stereo frames, written interleaved, use both int16 extremes to check sign and byte
    // order.
    const std::int16_t samples[] = {1, -2, 32767, -32768};
    const auto wav = encode_wav(samples);
    expect_wav_header(wav, 2);
    EXPECT_EQ(sample_at(wav, 0, 0), 1);
    EXPECT_EQ(sample_at(wav, 0, 1), -2);
    EXPECT_EQ(sample_at(wav, 1, 0), 32767);
    EXPECT_EQ(sample_at(wav, 1, 1), -32768);
}

}  // namespace
}  // namespace vaduvozovi
