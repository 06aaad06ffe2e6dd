#pragma once
// Music Macro Language: text to timed events, every duration in milliseconds.

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace vaduvozovi {

struct MmlChordNote {
    double volume = 0.0;  // 0..1
    std::uint32_t instrument = 0;
    std::uint8_t note = 0;
};

struct MmlEvent {
    struct Note {
        double volume = 0.0;  // 0..1
        std::uint32_t duration_ms = 0;
        std::uint32_t instrument = 0;
        std::uint8_t note = 0;
    };
    struct Chord {
        std::vector<MmlChordNote> notes;
        std::uint32_t duration_ms = 0;
    };
    struct Rest {
        std::uint32_t duration_ms = 0;
    };
    // Tempo, Instrument and Volume only record a change the parser has
    // already applied to the events that follow.
    struct Tempo {
        std::uint32_t bpm = 0;
    };
    struct Instrument {
        std::uint32_t program = 0;
    };
    struct Volume {
        double level = 0.0;
    };

    std::variant<Note, Chord, Rest, Tempo, Instrument, Volume> value;
};

enum class MmlMode : std::uint8_t { Normal, Legato, Staccato };

class MmlParser {
  public:
    // Never fails: characters it does not understand are skipped. The
    // state (tempo, octave, ...) carries over to the next call.
    std::vector<MmlEvent> parse(std::string_view text);

    void reset() { *this = MmlParser{}; }

    std::uint32_t tempo = 120;
    std::uint32_t instrument = 1;
    std::uint8_t octave = 4;
    std::uint8_t default_length = 4;
    std::uint8_t volume = 10;
    MmlMode mode = MmlMode::Normal;

  private:
    std::uint32_t duration_ms(std::uint8_t length, bool dotted) const;
};

// The time a list of events takes: notes, chords and rests, saturating.
std::uint32_t total_duration_ms(const std::vector<MmlEvent>& events);

}  // namespace vaduvozovi
