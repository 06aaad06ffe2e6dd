/*
 * Loads song definitions from a JSON music bank, flattens each song's arrangement into timed
 * per-channel MML texts, and keeps them keyed by upper-cased name so that lookups ignore letter
 * case. expand_song walks the arrangement steps in order and builds one text per track of the
 * step's pattern and its "with" patterns. It stamps every repeat with a running millisecond
 * offset, and the longest text of a step sets how far each repeat advances. All queries go through
 * find_song, and render_to_wav hands the found song and the shared instrument bank to render_song.
 */
#include "vaduvozovi/music_manager.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "vaduvozovi/mml.hpp"
#include "vaduvozovi/song_renderer.hpp"

namespace vaduvozovi {

namespace {

constexpr const char* kBankParseError = "Failed to parse music bank: {}";
constexpr const char* kSongNotFound = "Song '{}' not found";

// Bytes go through unsigned char so that bytes above 127 never reach toupper as negative values;
// the result keys both storing and finding, so "intro" and "Intro" name one entry.
std::string upper_case(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// A fresh parser per call, so no parser state carries from one text into the next.
std::uint32_t text_length_ms(const std::string& text) {
    MmlParser parser;
    return total_duration_ms(parser.parse(text));
}

}  // namespace

LoadedSong expand_song(SongDefinition definition) {
    LoadedSong song;
    // 64-bit so that many repeats cannot wrap before the kMaxSongMs check and the final clamp.
    std::uint64_t offset = 0;
    std::vector<TrackText> step_texts;
    for (const ArrangementStep& step : definition.arrangement) {
        step_texts.clear();
        std::uint32_t step_ms = 0;
        // Unknown pattern keys add nothing. Each text is prefixed with tempo, instrument and the
        // track volume divided by 7, and step_ms keeps the longest text: tracks of 2000 and 1500
        // ms give a 2000 ms step.
        auto add_pattern = [&](const std::string& key) {
            const auto pattern = definition.patterns.find(key);
            if (pattern == definition.patterns.end()) return;
            for (const TrackDefinition& track : pattern->second.tracks) {
                TrackText text{track.channel,
                               fmt::format("T{} I{} V{} {}", definition.tempo, track.instrument,
                                           track.volume / 7, track.notes),
                               0};
                step_ms = std::max(step_ms, text_length_ms(text.text));
                step_texts.push_back(std::move(text));
            }
        };
        // The main pattern comes first, then each "with" pattern in order, so every repeat lists
        // its texts in this order.
        add_pattern(step.pattern);
        for (const std::string& key : step.with) add_pattern(key);

        // Once offset passes kMaxSongMs no further repeats are emitted, so the song then reports a
        // length above the limit, and render_song refuses it; a repeat count of 0 contributes
        // nothing.
        for (std::uint32_t r = 0; r < step.repeat && offset <= kMaxSongMs; ++r) {
            for (const TrackText& text : step_texts) {
                song.track_texts.push_back(
                    TrackText{text.channel, text.text, static_cast<std::uint32_t>(offset)});
            }
            // Repeating a step that takes no time adds nothing to hear.
            if (step_ms == 0) break;
            offset += step_ms;
        }
    }
    // Saturates at the uint32 maximum instead of wrapping.
    song.length_ms = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(offset, std::numeric_limits<std::uint32_t>::max()));
    // Moved only after the loop, because add_pattern reads the patterns through a reference to
    // definition.
    song.definition = std::move(definition);
    return song;
}

MusicManager::MusicManager(SharedInstrumentBank bank, std::function<void()> silence_synth)
    : bank_(std::move(bank)), silence_synth_(std::move(silence_synth)) {}

MusicManager::~MusicManager() {
    stop();
}

// On a parse error nothing changes; otherwise each parsed song replaces any entry with the same
// upper-cased name and leaves other songs loaded.
common::Result<void, std::string> MusicManager::load_bank(std::string_view json) {
    auto bank = parse_music_bank(json);
    if (!bank) return common::unexpected(fmt::format(kBankParseError, bank.error()));
    for (auto& [key, definition] : bank->songs) {
        songs_.insert_or_assign(upper_case(key), expand_song(std::move(definition)));
    }
    return {};
}

const LoadedSong* MusicManager::find_song(std::string_view name) const {
    const auto it = songs_.find(upper_case(name));
    return it == songs_.end() ? nullptr : &it->second;
}

bool MusicManager::has_song(std::string_view name) const {
    return find_song(name) != nullptr;
}

bool MusicManager::song_loops(std::string_view name) const {
    const LoadedSong* song = find_song(name);
    return song != nullptr && song->definition.loop;
}

std::optional<std::uint32_t> MusicManager::song_length_ticks(std::string_view name) const {
    const LoadedSong* song = find_song(name);
    if (song == nullptr) return std::nullopt;
    // Integer division, so a partial tick at the end is dropped.
    return song->length_ms / kMusicTickMs;
}

common::Result<std::vector<std::uint8_t>, std::string> MusicManager::render_to_wav(
    std::string_view name) const {
    const LoadedSong* song = find_song(name);
    if (song == nullptr) return common::unexpected(fmt::format(kSongNotFound, name));
    return render_song(*song, bank_);
}

// Also runs from the destructor; the silence callback is optional.
void MusicManager::stop() {
    playing_->store(false);
    paused_->store(false);
    if (silence_synth_) silence_synth_();
    position_ms_->store(0);
}

}  // namespace vaduvozovi
