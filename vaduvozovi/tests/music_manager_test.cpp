/*
 * Checks how MusicManager loads a JSON music bank into a table of songs that is looked up by name
 * in any letter case. It also checks the per-track MML texts, start times and lengths derived from
 * each song's patterns and arrangement. Each track becomes a text that starts with tempo,
 * instrument and volume commands. Each arrangement step starts when the longest track of the step
 * before it ends. A rejected bank reports the offending key under a fixed prefix and leaves the
 * table untouched, while a good load adds songs or replaces songs of the same name. stop resets
 * playback state and calls the panic hook.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/testing/test_paths.hpp"
#include "vaduvozovi/mml.hpp"
#include "vaduvozovi/music_manager.hpp"

namespace vaduvozovi {
namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a bank with one song, Test, whose only pattern p is played once. song_fields goes between
// the name and patterns keys, so it must end with a comma.
std::string song_with_tracks(const std::string& tracks, const std::string& song_fields = "") {
    return R"({"songs": {"Test": {"name": "t", )" + song_fields +
           R"("patterns": {"p": {"tracks": [)" + tracks +
           R"(]}}, "arrangement": [{"pattern": "p"}]}}})";
}

std::string track(const std::string& fields) {
    // A track on channel 1 with instrument 1, volume 70 and notes C; any extra fields are appended
    // after a comma.
    const std::string base = R"({"channel": 1, "instrument": 1, "volume": 70, "notes": "C")";
    return fields.empty() ? base + "}" : base + ", " + fields + "}";
}

TEST(MusicBank, LoadsTheFixtureSongs) {
    MusicManager manager(make_shared_instrument_bank());
    const auto loaded =
        manager.load_bank(read_file(std::string(VZ_TEST_DIR) + "/tests/fixtures/music.qxm"));
    ASSERT_TRUE(loaded) << loaded.error();
    // Lookups ignore letter case, so all three spellings find the same song.
    for (const char* name : {"Battle", "battle", "BATTLE", "jingle"})
        EXPECT_TRUE(manager.has_song(name)) << name;
    EXPECT_FALSE(manager.has_song("intro"));
    EXPECT_TRUE(manager.song_loops("Battle"));
    EXPECT_FALSE(manager.song_loops("Jingle"));
    EXPECT_FALSE(manager.song_loops("nothing"));
    // An unknown song neither loops nor has a length.
    EXPECT_EQ(manager.song_length_ticks("nothing"), std::nullopt);

    const LoadedSong* battle = manager.find_song("battle");
    ASSERT_NE(battle, nullptr);
    EXPECT_EQ(battle->definition.name, "Battle Theme");
    // Two intro tracks plus three verse tracks played twice give eight texts, one per track per
    // repeat.
    ASSERT_EQ(battle->track_texts.size(), 2u + 2u * 3u);
    EXPECT_EQ(battle->track_texts[0].text, "T120 I1 V14 O4 L8 CDEFGAB>C");
    EXPECT_EQ(battle->track_texts[0].channel, 0);
    EXPECT_EQ(battle->track_texts[1].channel, 1);
    EXPECT_EQ(battle->track_texts[3].text, "T120 I30 V17 L8 CRCRCRCR");
    EXPECT_EQ(battle->track_texts[3].channel, 9);
}

TEST(MusicBank, StepsAndRepeatsPlayOneAfterAnother) {
    MusicManager manager(make_shared_instrument_bank());
    ASSERT_TRUE(
        manager.load_bank(read_file(std::string(VZ_TEST_DIR) + "/tests/fixtures/music.qxm")));
    const LoadedSong& battle = *manager.find_song("Battle");
    // intro: 8 eighths (1744 ms) beside 4 quarters (1748 ms); verse 6 eighths
    // and a quarter (1745 ms) together with the drums (1744 ms), twice.
    const std::uint32_t starts[] = {0, 0, 1748, 1748, 1748, 3493, 3493, 3493};
    // Each step starts at the previous start plus that step's longest track. In the intro, 8
    // eighths of 218 ms make 1744 and 4 quarters of 437 make 1748, so the verse starts at 1748 and
    // its repeat at 1748 + 1745 = 3493.
    for (std::size_t i = 0; i < battle.track_texts.size(); ++i) {
        EXPECT_EQ(battle.track_texts[i].start_ms, starts[i]) << i;
    }
    EXPECT_EQ(battle.length_ms, 1748u + 2u * 1745u);
    // Ticks are whole 125 ms units: 5238 / 125 = 41.
    EXPECT_EQ(manager.song_length_ticks("Battle"), 5238u / 125u);
}

TEST(MusicBank, TrackTextsFromTrackFields) {
    struct Case {
        std::string json;
        std::uint8_t channel;
        std::string text;
    };
    // Volumes 100, 6, 255 and 70 become V14, V0, V36 and V10, which matches integer division by 7.
    // Channel 1 is stored as 0, 0 stays 0 and 16 is held at 15. A song without a tempo gets T120,
    // tempo 0 passes through as T0, and a pan field is accepted without changing the text.
    const Case cases[] = {
        {song_with_tracks(R"({"channel": 1, "instrument": 5, "volume": 100, "notes": "cdef"})",
                          R"("tempo": 140,)"),
         0, "T140 I5 V14 cdef"},
        {song_with_tracks(R"({"channel": 0, "instrument": 0, "volume": 6, "notes": "c"})"), 0,
         "T120 I0 V0 c"},
        {song_with_tracks(R"({"channel": 16, "instrument": 0, "volume": 255, "notes": "c"})"), 15,
         "T120 I0 V36 c"},
        {song_with_tracks(track(R"("pan": 1)"), R"("tempo": 0,)"), 0, "T0 I1 V10 C"},
    };
    for (const Case& c : cases) {
        MusicManager manager(make_shared_instrument_bank());
        const auto loaded = manager.load_bank(c.json);
        ASSERT_TRUE(loaded) << loaded.error();
        const LoadedSong& song = *manager.find_song("test");
        ASSERT_EQ(song.track_texts.size(), 1u);
        EXPECT_EQ(song.track_texts[0].channel, c.channel);
        EXPECT_EQ(song.track_texts[0].text, c.text);
    }
}

TEST(MusicBank, RejectedBanksNameTheOffendingKey) {
    struct Case {
        std::string json;
        std::string expected;
    };
    // Each case breaks one rule: a missing or duplicate key, a time signature of three numbers, a
    // channel of 300, -1 or 1.5, a text tempo, trailing text, an embedded NUL, a top-level array,
    // or MML text over 262144 bytes. For the last case the error names the full key path.
    const Case cases[] = {
        {R"({})", "missing field `songs`"},
        {R"({"songs": {}, "songs": {}})", "duplicate field `songs`"},
        {R"({"songs": {"A": {"name": "a", "patterns": {}}}})", "missing field `arrangement`"},
        {song_with_tracks(track(""), R"("timeSignature": [3, 4, 1],)"), "timeSignature"},
        {song_with_tracks(R"({"channel": 300, "instrument": 1, "volume": 1, "notes": ""})"),
         "channel"},
        {song_with_tracks(R"({"channel": -1, "instrument": 1, "volume": 1, "notes": ""})"),
         "channel"},
        {song_with_tracks(R"({"channel": 1.5, "instrument": 1, "volume": 1, "notes": ""})"),
         "channel"},
        {song_with_tracks(R"({"channel": 1, "instrument": 1, "volume": 1})"),
         "missing field `notes`"},
        {song_with_tracks(track(R"("notes": "D")")), "duplicate field `notes`"},
        {song_with_tracks(track(""), R"("tempo": "fast",)"), "tempo"},
        {R"({"songs": {}} trailing)", "parse error"},
        // The JSON reader alone would stop at a NUL and ignore the rest.
        {std::string(R"({"songs": {}})") + '\0' + "trailing", "a NUL byte at offset 13"},
        {R"([1, 2])", "expected an object"},
        {song_with_tracks(R"({"channel": 1, "instrument": 1, "volume": 1, "notes": ")" +
                          std::string(262145, 'C') + "\"}"),
         "songs.Test.patterns.p.tracks[0].notes: the MML text has 262145 bytes, more than 262144"},
    };
    for (const Case& c : cases) {
        MusicManager manager(make_shared_instrument_bank());
        const auto loaded = manager.load_bank(c.json);
        ASSERT_FALSE(loaded) << c.json;
        // rfind from position 0 can only match at the start, so this checks the prefix.
        EXPECT_EQ(loaded.error().rfind("Failed to parse music bank: ", 0), 0u) << loaded.error();
        EXPECT_NE(loaded.error().find(c.expected), std::string::npos)
            << "error: " << loaded.error() << "\nexpected to contain: " << c.expected;
    }
}

TEST(MusicBank, EveryTruncationIsACleanErrorAndLeavesTheTable) {
    const std::string full = read_file(std::string(VZ_TEST_DIR) + "/tests/fixtures/music.qxm");
    ASSERT_FALSE(full.empty());
    MusicManager manager(make_shared_instrument_bank());
    // Cuts the fixture at every seventh length. Each prefix must fail, and because a failed load
    // keeps the table, battle never shows up.
    for (std::size_t length = 0; length + 2 < full.size(); length += 7) {
        ASSERT_FALSE(manager.load_bank(std::string_view(full).substr(0, length))) << length;
        ASSERT_FALSE(manager.has_song("battle"));
    }
}

TEST(MusicBank, NullLengthAndNameAreAccepted) {
    MusicManager manager(make_shared_instrument_bank());
    // A null length or name is accepted, a repeat of 0 adds nothing, and a step naming an unknown
    // pattern adds nothing either. The song therefore has no tracks and length 0.
    const std::string json = R"({"songs": {"S": {"name": "s", "patterns": {"p": {"length": null,
        "tracks": [{"channel": 1, "instrument": 1, "volume": 70, "notes": "C", "name": null}]}},
        "arrangement": [{"pattern": "p", "repeat": 0}, {"pattern": "nope"}]}}})";
    const auto loaded = manager.load_bank(json);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(manager.find_song("s")->track_texts.empty());
    EXPECT_EQ(manager.song_length_ticks("s"), 0u);
}

TEST(MusicManager, LoadsAccumulateAndAFailedLoadKeepsTheTable) {
    MusicManager manager(make_shared_instrument_bank());
    ASSERT_TRUE(manager.load_bank(R"({"songs": {
        "One": {"name": "1", "patterns": {"p": {"tracks": [{"channel": 1, "instrument": 1, "volume": 70, "notes": "MLCR"}]}}, "arrangement": [{"pattern": "p"}]},
        "Two": {"name": "2", "patterns": {}, "arrangement": []}}})"));
    // MLCR at T120 is 500 + 500 = 1000 ms, which is 8 ticks of 125 ms.
    EXPECT_EQ(manager.song_length_ticks("one"), 8u);  // 1000 ms
    ASSERT_TRUE(manager.load_bank(
        R"({"songs": {"ONE": {"name": "new", "patterns": {}, "arrangement": []}}})"));
    // ONE replaces one because names compare in any case, and the second load leaves Two in place.
    EXPECT_EQ(manager.find_song("one")->definition.name, "new");
    EXPECT_TRUE(manager.has_song("two"));
    // Three lacks patterns and arrangement, so the whole load fails and nothing from it is added.
    EXPECT_FALSE(manager.load_bank(R"({"songs": {"Three": {"name": "3"}}})"));
    EXPECT_FALSE(manager.has_song("three"));
    EXPECT_TRUE(manager.has_song("one"));
}

TEST(MusicManager, StopSilencesTheSynthesizerAndResetsThePosition) {
    int panics = 0;
    {
        // The second argument is the panic hook, which stop calls.
        MusicManager manager(make_shared_instrument_bank(), [&panics] { ++panics; });
        manager.position_ms()->store(500);
        manager.paused()->store(true);
        // stop sets the position to 0, clears the pause flag and calls the hook once.
        manager.stop();
        EXPECT_EQ(manager.position_ms()->load(), 0u);
        EXPECT_FALSE(manager.paused()->load());
        EXPECT_EQ(panics, 1);
    }
    EXPECT_EQ(panics, 2);  // destroying the manager stops it
}

TEST(MusicManager, HugeRepeatCountsStopAtTheLengthLimit) {
    MusicManager manager(make_shared_instrument_bank());
    // Pattern p is one very short note and pattern empty has no note at all. Both repeat
    // 4294967295 times, the largest 32-bit count, so the length must stop growing near kMaxSongMs.
    const std::string json = R"({"songs": {"Long": {"name": "l", "patterns": {
        "p": {"tracks": [{"channel": 1, "instrument": 1, "volume": 70, "notes": "T255 L64 C"}]},
        "empty": {"tracks": [{"channel": 1, "instrument": 1, "volume": 70, "notes": "V3"}]}},
        "arrangement": [{"pattern": "empty", "repeat": 4294967295}, {"pattern": "p", "repeat": 4294967295}]}}})";
    ASSERT_TRUE(manager.load_bank(json));
    const LoadedSong& song = *manager.find_song("long");
    EXPECT_GE(song.length_ms, kMaxSongMs);
    EXPECT_LT(song.length_ms, kMaxSongMs + 1000);
    // Rendering refuses a song at that limit with a too long error.
    const auto rendered = manager.render_to_wav("long");
    ASSERT_FALSE(rendered);
    EXPECT_NE(rendered.error().find("too long"), std::string::npos) << rendered.error();
}

}  // namespace
}  // namespace vaduvozovi
