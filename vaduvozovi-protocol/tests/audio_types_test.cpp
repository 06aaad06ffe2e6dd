/*
 * Pins the numbering of the command and event variants, which the kind tables and the wire
 * conversions index by, and pins the exact debug text of events. Each check compares a sample
 * kind's variant index and name, or compares a rendered event against a literal string.
 */
#include "vaduvozovi_protocol/audio_command.hpp"
#include "vaduvozovi_protocol/audio_event.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vaduvozovi_protocol {
namespace {

// The variant order is the numbering other code and the wire conversions
// rely on.
TEST(AudioCommand, VariantOrder) {
    // A sample of kinds, including the first and last commands, each with its expected variant
    // index and table name.
    struct Case {
        AudioCommand command;
        std::size_t index;
        std::string_view name;
    };
    const Case cases[] = {
        {AudioCommand::LoadWav{}, 0, "LoadWav"},
        {AudioCommand::LoadAudioData{}, 2, "LoadAudioData"},
        {AudioCommand::PlayWav{}, 4, "PlayWav"},
        {AudioCommand::StopAll{}, 9, "StopAll"},
        {AudioCommand::QueryPlaying{}, 14, "QueryPlaying"},
        {AudioCommand::PlayNote{}, 15, "PlayNote"},
        {AudioCommand::LoadInstrumentBank{}, 21, "LoadInstrumentBank"},
        {AudioCommand::PlayMml{}, 22, "PlayMml"},
        {AudioCommand::PlaySound{}, 26, "PlaySound"},
        {AudioCommand::LoadMusicBank{}, 28, "LoadMusicBank"},
        {AudioCommand::QueryMusicLength{}, 36, "QueryMusicLength"},
        {AudioCommand::Init{}, 37, "Init"},
        {AudioCommand::Shutdown{}, 38, "Shutdown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command.index(), c.index) << c.name;
        // Also checks that the name row in the kind table lines up with the variant index.
        EXPECT_EQ(audio_command_name(c.command.kind()), c.name);
    }
}

// Covers the first and last events, CacheMiss at index 3 despite its wire tag of 13, and two kinds
// in between.
TEST(AudioEvent, VariantOrder) {
    EXPECT_EQ(AudioEvent(AudioEvent::Ready{}).index(), 0u);
    EXPECT_EQ(AudioEvent(AudioEvent::CacheMiss{}).index(), 3u);
    EXPECT_EQ(AudioEvent(AudioEvent::Error{}).index(), 6u);
    EXPECT_EQ(AudioEvent(AudioEvent::MusicLength{}).index(), 11u);
    EXPECT_EQ(AudioEvent(AudioEvent::Mp3Cue{}).index(), 12u);
}

TEST(AudioEvent, DebugText) {
    struct Case {
        AudioEvent event;
        std::string_view text;
    };
    // Covers escaped quotes, backslashes, newlines and control bytes, both booleans, the largest
    // uint32, and floats that need ".0", carry a fraction, switch to exponent form or are NaN.
    const Case cases[] = {
        {AudioEvent::Ready{}, "Ready"},
        {AudioEvent::MmlComplete{}, "MmlComplete"},
        {AudioEvent::SoundLoaded{"boom"}, R"(SoundLoaded { name: "boom" })"},
        {AudioEvent::SoundLoadError{"a\"b", "bad\\file"},
         R"(SoundLoadError { name: "a\"b", message: "bad\\file" })"},
        {AudioEvent::Error{"line\nbreak\x01"}, R"(Error { message: "line\nbreak\u{1}" })"},
        {AudioEvent::PlayingState{"x", true}, R"(PlayingState { name: "x", playing: true })"},
        {AudioEvent::PlayingState{"x", false}, R"(PlayingState { name: "x", playing: false })"},
        {AudioEvent::MmlPlayingState{false}, "MmlPlayingState { playing: false }"},
        {AudioEvent::MusicPosition{42}, "MusicPosition { position_ticks: 42 }"},
        {AudioEvent::MusicLength{"Song", 4294967295u},
         R"(MusicLength { song_name: "Song", length_ticks: 4294967295 })"},
        {AudioEvent::Mp3Cue{"m", 2.0f}, R"(Mp3Cue { name: "m", timestamp: 2.0 })"},
        {AudioEvent::Mp3Cue{"m", 0.1f}, R"(Mp3Cue { name: "m", timestamp: 0.1 })"},
        {AudioEvent::Mp3Cue{"m", 1e20f}, R"(Mp3Cue { name: "m", timestamp: 1e+20 })"},
        {AudioEvent::Mp3Cue{"m", std::numeric_limits<float>::quiet_NaN()},
         R"(Mp3Cue { name: "m", timestamp: NaN })"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_text(c.event), c.text);
}

}  // namespace
}  // namespace vaduvozovi_protocol
