#pragma once
// The music bank file (music.qxm): songs made of patterns of MML tracks and
// an arrangement.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace vaduvozovi {

struct TrackDefinition {
    std::uint8_t channel = 0;  // 0-based (the file's 1-based channel − 1)
    std::uint32_t instrument = 0;
    std::uint8_t volume = 0;
    float pan = 0.0f;
    std::string notes;
    std::optional<std::string> name;
    bool repeat = false;
};

struct PatternDefinition {
    std::optional<std::uint32_t> length;
    std::vector<TrackDefinition> tracks;
};

struct ArrangementStep {
    std::string pattern;
    std::uint32_t repeat = 1;
    std::vector<std::string> with;
};

struct SongDefinition {
    std::string name;
    std::uint32_t tempo = 120;
    bool loop = false;
    std::array<std::uint32_t, 2> time_signature{4, 4};
    std::map<std::string, PatternDefinition> patterns;
    std::vector<ArrangementStep> arrangement;
};

struct MusicBank {
    std::map<std::string, SongDefinition> songs;
};

// Strict reader: a missing required key or a repeated key is an error naming
// the key ("missing field `songs`", "duplicate field `songs`").
common::Result<MusicBank, std::string> parse_music_bank(std::string_view text);

}  // namespace vaduvozovi
