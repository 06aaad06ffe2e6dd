/*
 * Turns an MML text into a list of timed events: notes, chords, rests, and tempo, volume and
 * instrument changes. It can also sum the duration of such a list. Cursor walks the text one
 * character at a time and upper-cases ASCII letters, so commands are case-insensitive.
 * MmlParser::parse reads one command per step and updates the parser's octave, tempo, default
 * length, volume, instrument and mode. These settings are members and persist across calls unless
 * the parser is reset. Every note and rest length is converted to milliseconds at the moment it is
 * read, using the current tempo and mode. Characters that are not commands are skipped.
 */
#include "vaduvozovi/mml.hpp"

#include <algorithm>
#include <limits>

namespace vaduvozovi {

namespace {

// The octave limit is applied by the O, '<' and '>' commands alike.
constexpr std::uint8_t kMaxOctave = 6;
constexpr std::uint32_t kMinTempo = 32;
constexpr std::uint32_t kMaxTempo = 255;
constexpr std::uint32_t kMaxInstrument = 66;
constexpr std::uint8_t kMaxVolume = 15;
// N1 to N84 map to notes 12 to 95 through the +11 below, and N0 is a rest.
constexpr std::uint32_t kMaxNoteNumber = 84;

// take() does not check bounds, so callers must test done() or peek() first. peek() returns '\0'
// past the end.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool done() const { return pos_ >= text_.size(); }
    char peek() const { return done() ? '\0' : upper(text_[pos_]); }
    char take() { return upper(text_[pos_++]); }
    bool take_if(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // A run of digits, wrapping on overflow; 0 when there is none.
    std::uint32_t number() {
        std::uint32_t value = 0;
        while (!done() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10u + static_cast<std::uint32_t>(text_[pos_] - '0');
            ++pos_;
        }
        return value;
    }

  private:
    // Only ASCII a to z are changed; every other byte passes through untouched.
    static char upper(char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Semitone numbers for octave 0, where C is 12. With octave 4, C gives 12 + 48 = 60 and A gives 21
// + 48 = 69, the number that sound_note maps to 440 Hz.
int base_note(char letter) {
    switch (letter) {
        case 'C':
            return 12;
        case 'D':
            return 14;
        case 'E':
            return 16;
        case 'F':
            return 17;
        case 'G':
            return 19;
        case 'A':
            return 21;
        case 'B':
            return 23;
        default:
            return -1;
    }
}

// Returns the fraction of the written length that actually sounds: all of it for legato, 7/8 for
// normal and 3/4 for staccato.
double articulation(MmlMode mode) {
    switch (mode) {
        case MmlMode::Legato:
            return 1.0;
        case MmlMode::Staccato:
            return 0.75;
        case MmlMode::Normal:
        default:
            return 0.875;
    }
}

}  // namespace

// A whole note lasts four beats at tempo beats per minute. Example: length 4 at tempo 120 gives
// 60000 / 120 × 4 / 4 = 500 ms, and × 0.875 in normal mode that is 437 ms. The clamp keeps the
// double inside the uint32 range before the cast. length must not be 0; read_length guarantees
// that.
std::uint32_t MmlParser::duration_ms(std::uint8_t length, bool dotted) const {
    double ms = 60000.0 / static_cast<double>(tempo) * 4.0 / static_cast<double>(length);
    if (dotted) ms *= 1.5;
    ms *= articulation(mode);
    ms = std::clamp(ms, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return static_cast<std::uint32_t>(ms);
}

std::vector<MmlEvent> MmlParser::parse(std::string_view text) {
    std::vector<MmlEvent> events;
    Cursor in(text);
    // Between '[' and ']', notes are collected here instead of being emitted. The chord lasts as
    // long as its longest member.
    bool chord_open = false;
    std::vector<MmlChordNote> chord;
    std::uint32_t chord_ms = 0;

    // A written length: 0 or none means the default length. Digits whose
    // value modulo 256 is 0 (L256, C512) also take the default instead of
    // dividing by zero into a note of 49 days.
    auto read_length = [&] {
        // Example: "C260" reads 260, which is 4 modulo 256, so it becomes a quarter note.
        const std::uint32_t number = in.number();
        const auto length = static_cast<std::uint8_t>(number % 256u);
        return length == 0 ? default_length : length;
    };
    // The pitch is clamped to the MIDI range 0 to 127, and the volume 0 to 15 becomes a level from
    // 0 to 1.
    auto add_note = [&](int note, std::uint32_t ms) {
        const auto number = static_cast<std::uint8_t>(std::clamp(note, 0, 127));
        const double level = volume / 15.0;
        if (chord_open) {
            chord.push_back(MmlChordNote{level, instrument, number});
            chord_ms = std::max(chord_ms, ms);
        } else {
            events.push_back(MmlEvent{MmlEvent::Note{level, ms, instrument, number}});
        }
    };
    // Inside a chord a rest is dropped and does not lengthen the chord, but its digits have
    // already been consumed.
    auto add_rest = [&](std::uint32_t ms) {
        if (!chord_open) events.push_back(MmlEvent{MmlEvent::Rest{ms}});
    };

    while (!in.done()) {
        const char c = in.take();
        // Any number of accidentals may follow a letter: each '#' or '+' raises one semitone and
        // each '-' lowers one. Example: "C#4." at octave 4 gives 12 + 1 + 48 = 61, a dotted
        // quarter.
        if (const int base = base_note(c); base >= 0) {
            std::int8_t accidentals = 0;
            while (true) {
                if (in.take_if('#') || in.take_if('+')) {
                    accidentals = static_cast<std::int8_t>(accidentals + 1);
                } else if (in.take_if('-')) {
                    accidentals = static_cast<std::int8_t>(accidentals - 1);
                } else {
                    break;
                }
            }
            const std::uint8_t length = read_length();
            const bool dotted = in.take_if('.');
            add_note(base + accidentals + 12 * octave, duration_ms(length, dotted));
            continue;
        }
        switch (c) {
            case 'N': {
                // N always uses the default length, never a written one. A number above 84 is
                // ignored, and a '.' after it is left for the main loop, which skips it.
                const std::uint32_t n = in.number();
                if (n == 0) {
                    add_rest(duration_ms(default_length, false));
                } else if (n <= kMaxNoteNumber) {
                    const bool dotted = in.take_if('.');
                    add_note(static_cast<int>(n) + 11, duration_ms(default_length, dotted));
                }
                break;
            }
            case 'R':
            case 'P': {
                const std::uint8_t length = read_length();
                const bool dotted = in.take_if('.');
                add_rest(duration_ms(length, dotted));
                break;
            }
            case 'O':
                // The value is taken modulo 256 and then capped, so O9 sets octave 6.
                octave = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(in.number() % 256u, kMaxOctave));
                break;
            case '<':
                if (octave > 0) --octave;
                break;
            case '>':
                if (octave < kMaxOctave) ++octave;
                break;
            case 'L': {
                const std::uint32_t n = in.number();
                // Unlike note lengths, an L value outside 1 to 64 is ignored entirely and the old
                // default stays.
                if (n >= 1 && n <= 64) default_length = static_cast<std::uint8_t>(n);
                break;
            }
            case 'T': {
                const std::uint32_t n = in.number();
                // A tempo outside 32 to 255 changes nothing and emits no event.
                if (n >= kMinTempo && n <= kMaxTempo) {
                    tempo = n;
                    events.push_back(MmlEvent{MmlEvent::Tempo{n}});
                }
                break;
            }
            case 'V':
                // The volume is capped at 15. The emitted level uses the same /15 scale as the
                // note levels.
                volume = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(in.number() % 256u, kMaxVolume));
                events.push_back(MmlEvent{MmlEvent::Volume{volume / 15.0}});
                break;
            case 'I':
                // Values above 66 are capped, not rejected, and an Instrument event is always
                // emitted.
                instrument = std::min(in.number(), kMaxInstrument);
                events.push_back(MmlEvent{MmlEvent::Instrument{instrument}});
                break;
            // Only ML, MS and MN are recognised. After any other letter the mode stays as it was,
            // and that letter is read as the next command.
            case 'M':
                if (in.peek() == 'L') {
                    mode = MmlMode::Legato;
                    in.take();
                } else if (in.peek() == 'S') {
                    mode = MmlMode::Staccato;
                    in.take();
                } else if (in.peek() == 'N') {
                    mode = MmlMode::Normal;
                    in.take();
                }
                break;
            // A second '[' before ']' discards the notes collected so far.
            case '[':
                chord_open = true;
                chord.clear();
                chord_ms = 0;
                break;
            case ']':
                // A ']' with no open chord, or with no notes collected, emits nothing. The default
                // length is used only when the longest member came out as 0 ms.
                if (chord_open && !chord.empty()) {
                    const std::uint32_t ms =
                        chord_ms != 0 ? chord_ms : duration_ms(default_length, false);
                    MmlEvent::Chord closed;
                    closed.notes = std::move(chord);
                    closed.duration_ms = ms;
                    events.push_back(MmlEvent{std::move(closed)});
                }
                chord.clear();
                chord_open = false;
                break;
            default:
                break;
        }
    }
    return events;
}

// The sum is taken in 64 bits and saturates at the uint32 maximum. Tempo, volume and instrument
// events add no time.
std::uint32_t total_duration_ms(const std::vector<MmlEvent>& events) {
    std::uint64_t total = 0;
    for (const MmlEvent& event : events) {
        if (const auto* note = std::get_if<MmlEvent::Note>(&event.value))
            total += note->duration_ms;
        if (const auto* chord = std::get_if<MmlEvent::Chord>(&event.value))
            total += chord->duration_ms;
        if (const auto* rest = std::get_if<MmlEvent::Rest>(&event.value))
            total += rest->duration_ms;
    }
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace vaduvozovi
