/*
 * Checks MmlParser, which turns MML text into MmlEvent values (notes, rests, chords and tempo,
 * volume and instrument changes), and total_duration_ms, which adds up their lengths. The parser
 * keeps octave, tempo, default length, volume and instrument from one parse call to the next until
 * reset. Most expected durations follow from a quarter note of 60000 / tempo ms, cut to 7/8 in the
 * normal mode. At the starting T120 that gives 500 * 7 / 8 = 437.5, stored as 437.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vaduvozovi/mml.hpp"

namespace vaduvozovi {
namespace {

using Note = MmlEvent::Note;

// Each call uses a fresh parser, so no state from an earlier text carries over.
std::vector<MmlEvent> parse(const std::string& text) {
    MmlParser parser;
    return parser.parse(text);
}

// The notes of a text as (note, duration) pairs; other events are skipped.
std::vector<std::pair<int, std::uint32_t>> notes_of(const std::string& text) {
    std::vector<std::pair<int, std::uint32_t>> notes;
    for (const MmlEvent& e : parse(text)) {
        // get_if yields null for rests, chords and change events, which drops them from the list.
        if (const auto* n = std::get_if<Note>(&e.value))
            notes.emplace_back(n->note, n->duration_ms);
    }
    return notes;
}

TEST(MmlParser, CdeAtTheInitialState) {
    const auto events = parse("CDE");
    ASSERT_EQ(events.size(), 3u);
    // Octave 4 puts C at 60, and D and E sit two and four semitones above it.
    const int expected[] = {60, 62, 64};
    for (int i = 0; i < 3; ++i) {
        const auto& note = std::get<Note>(events[i].value);
        EXPECT_EQ(note.note, expected[i]);
        // 437 is the 7/8 quarter at T120; volume starts at level 10 of 15 and the instrument at 1.
        EXPECT_EQ(note.duration_ms, 437u);
        EXPECT_DOUBLE_EQ(note.volume, 10.0 / 15.0);
        EXPECT_EQ(note.instrument, 1u);
    }
}

TEST(MmlParser, NotesAndTheirDurations) {
    using Notes = std::vector<std::pair<int, std::uint32_t>>;
    struct Case {
        const char* text;
        Notes notes;
    };
    // L8 halves the quarter to 250 * 7 / 8 = 218, and T60 doubles it to 875. ML plays the full 500
    // and MS three quarters, 375. A dot adds half, 750 * 7 / 8 = 656, and a second dot changes
    // nothing. L65, L0, T300 and T20 leave the old value in place. O9 is held at octave 6, while
    // O260 wraps to octave 4 and C257 wraps to a whole note, 2000 * 7 / 8 = 1750. N60 sounds note
    // 71, and a dropped N85 still lets the next C play. Flats stop at note 0.
    const Case cases[] = {
        {"C+4", {{61, 437}}},
        {"c+4", {{61, 437}}},
        {"C#4", {{61, 437}}},
        {"c#4", {{61, 437}}},
        {"C-", {{59, 437}}},
        {"O0C--", {{10, 437}}},
        {"O6B##", {{97, 437}}},
        {"L8C", {{60, 218}}},
        {"L65C", {{60, 437}}},
        {"L0C", {{60, 437}}},
        {"T60C", {{60, 875}}},
        {"T300C", {{60, 437}}},
        {"T20C", {{60, 437}}},
        {"MLC", {{60, 500}}},
        {"MSC", {{60, 375}}},
        {"MXC", {{60, 437}}},
        {"C.", {{60, 656}}},
        {"C..", {{60, 656}}},
        {"N60", {{71, 437}}},
        {"N85C", {{60, 437}}},
        {"O9C", {{84, 437}}},
        {"O260C", {{60, 437}}},
        {"C8", {{60, 218}}},
        {"O4<C>C", {{48, 437}, {60, 437}}},
        {"O0<C", {{12, 437}}},
        {"O6>C", {{84, 437}}},
        {"c d e", {{60, 437}, {62, 437}, {64, 437}}},
        {"C2", {{60, 875}}},
        {"C1", {{60, 1750}}},
        {"C64", {{60, 27}}},
        {"O0C-----------------", {{0, 437}}},
        // A length that is a multiple of 256 takes the default length.
        {"C256", {{60, 437}}},
        {"L8C512", {{60, 218}}},
        {"C257", {{60, 1750}}},
    };
    // Comparing whole vectors also catches any extra or missing note.
    for (const Case& c : cases) EXPECT_EQ(notes_of(c.text), c.notes) << c.text;
}

TEST(MmlParser, LengthsOfTwoHundredFiftySixDoNotMakeEndlessRests) {
    // R256 and P512 wrap to length 0 and fall back to the 437 ms default quarter; L256 falls back
    // in the same way for the default length itself.
    const auto events = parse("R256P512");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<MmlEvent::Rest>(events[0].value).duration_ms, 437u);
    EXPECT_EQ(std::get<MmlEvent::Rest>(events[1].value).duration_ms, 437u);
    EXPECT_EQ(notes_of("L256C"), (std::vector<std::pair<int, std::uint32_t>>{{60, 437}}));
}

TEST(MmlParser, ChangeEventsAreRecorded) {
    // A valid T emits its own Tempo event before the note; the rejected T300 adds none, so only
    // the note remains.
    const auto tempo = parse("T60C");
    ASSERT_EQ(tempo.size(), 2u);
    EXPECT_EQ(std::get<MmlEvent::Tempo>(tempo[0].value).bpm, 60u);
    EXPECT_EQ(parse("T300C").size(), 1u);

    // V20 is held at 15, which is level 1.0, and a V with no number reads as 0.
    const auto loud = parse("V20C");
    EXPECT_DOUBLE_EQ(std::get<MmlEvent::Volume>(loud[0].value).level, 1.0);
    EXPECT_DOUBLE_EQ(std::get<Note>(loud[1].value).volume, 1.0);
    const auto silent = parse("VC");
    EXPECT_DOUBLE_EQ(std::get<MmlEvent::Volume>(silent[0].value).level, 0.0);
    EXPECT_DOUBLE_EQ(std::get<Note>(silent[1].value).volume, 0.0);

    const auto high = parse("I99C");
    EXPECT_EQ(std::get<MmlEvent::Instrument>(high[0].value).program, 66u);
    EXPECT_EQ(std::get<Note>(high[1].value).instrument, 66u);
    EXPECT_EQ(std::get<Note>(parse("IC")[1].value).instrument, 0u);
}

TEST(MmlParser, RestsAndNoteNumbers) {
    // N0 is a rest of the default length, while N85 is out of range and produces nothing.
    const auto n0 = parse("N0");
    ASSERT_EQ(n0.size(), 1u);
    EXPECT_EQ(std::get<MmlEvent::Rest>(n0[0].value).duration_ms, 437u);
    EXPECT_TRUE(parse("N85").empty());
    // R8 lasts 218 ms, and P is a second rest command that takes a dot like a note: 656 ms.
    const auto rests = parse("R8P4.");
    ASSERT_EQ(rests.size(), 2u);
    EXPECT_EQ(std::get<MmlEvent::Rest>(rests[0].value).duration_ms, 218u);
    EXPECT_EQ(std::get<MmlEvent::Rest>(rests[1].value).duration_ms, 656u);
}

TEST(MmlParser, Chords) {
    // The whole bracket becomes one Chord event that holds each member note.
    const auto triad = parse("[CEG]");
    ASSERT_EQ(triad.size(), 1u);
    const auto& chord = std::get<MmlEvent::Chord>(triad[0].value);
    ASSERT_EQ(chord.notes.size(), 3u);
    EXPECT_EQ(chord.notes[0].note, 60);
    EXPECT_EQ(chord.notes[1].note, 64);
    EXPECT_EQ(chord.notes[2].note, 67);
    EXPECT_EQ(chord.duration_ms, 437u);

    // The chord takes the 875 ms of C2 here, not the 437 of E.
    EXPECT_EQ(std::get<MmlEvent::Chord>(parse("[C2E]")[0].value).duration_ms, 875u);
    // An unclosed bracket, a stray closing bracket or an empty chord yields no event at all, and a
    // rest inside a chord is left out of its members.
    EXPECT_TRUE(parse("[CEG").empty());
    EXPECT_TRUE(parse("]").empty());
    EXPECT_TRUE(parse("[]").empty());
    const auto with_rest = parse("[C R E]");
    ASSERT_EQ(with_rest.size(), 1u);
    EXPECT_EQ(std::get<MmlEvent::Chord>(with_rest[0].value).notes.size(), 2u);

    // Changes inside a chord come out before it.
    const auto changed = parse("[CV5E]");
    // V5 goes out first as a Volume event. C keeps the old 10 of 15, and only E, written after the
    // V5, plays at 5 of 15.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<MmlEvent::Volume>(changed[0].value));
    const auto& members = std::get<MmlEvent::Chord>(changed[1].value).notes;
    EXPECT_DOUBLE_EQ(members[0].volume, 10.0 / 15.0);
    EXPECT_DOUBLE_EQ(members[1].volume, 5.0 / 15.0);
}

TEST(MmlParser, StateCarriesOverUntilReset) {
    MmlParser parser;
    // State set by one call, octave 6 and tempo 60, stays for the next call.
    parser.parse("O6T60");
    EXPECT_EQ(std::get<Note>(parser.parse("C")[0].value).note, 84);
    parser.reset();
    EXPECT_EQ(std::get<Note>(parser.parse("C")[0].value).note, 60);
    // reset brings back octave 4 and tempo 120.
    EXPECT_EQ(parser.tempo, 120u);
}

TEST(MmlParser, GarbageIsSkipped) {
    // Unknown letters, bare numbers and stray accidentals or dots make no events.
    EXPECT_TRUE(parse("xyz!@ 123 #+-.").empty());
    EXPECT_EQ(notes_of("C99999999999999999999").size(), 1u);  // wraps, never throws
    // Bytes above 0x7F are skipped, and the C after them still plays at its defaults.
    EXPECT_EQ(notes_of("\xff\xfe"
                       "C"),
              (std::vector<std::pair<int, std::uint32_t>>{{60, 437}}));
}

TEST(MmlParser, RandomTextNeverBreaksTheParser) {
    // The alphabet mixes every command letter with digits, brackets, accidentals and a high byte,
    // so random strings hit edge cases often.
    const std::string alphabet = "ABCDEFGNRPOLTVIMSabcdefg<>[]#+-.0123456789 \x80";
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // A linear congruential step from a fixed seed makes every run draw the same texts. The
        // shift drops the low bits, which repeat with short periods.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::uint32_t length = next() % 40;
        for (std::uint32_t i = 0; i < length; ++i) text += alphabet[next() % alphabet.size()];
        MmlParser parser;
        for (const MmlEvent& event : parser.parse(text)) {
            if (const auto* note = std::get_if<Note>(&event.value)) {
                ASSERT_LE(note->note, 127) << text;
                ASSERT_LE(note->duration_ms, 11250u) << text;  // a dotted whole note at T32
                ASSERT_LE(note->instrument, 66u) << text;
            }
        }
        // After any text the parser's state stays in range: tempo 32 to 255, octave at most 6,
        // default length 1 to 64 and volume at most 15.
        ASSERT_GE(parser.tempo, 32u);
        ASSERT_LE(parser.tempo, 255u);
        ASSERT_LE(parser.octave, 6);
        ASSERT_GE(parser.default_length, 1);
        ASSERT_LE(parser.default_length, 64);
        ASSERT_LE(parser.volume, 15);
    }
}

TEST(MmlParser, TotalDurationCountsNotesChordsAndRests) {
    // With ML at T120, C2 and R2 each last the full 1000 ms.
    EXPECT_EQ(total_duration_ms(parse("MLT120C2R2")), 2000u);
    EXPECT_EQ(total_duration_ms(parse("[CE]V5I3T60")), 437u);
}

}  // namespace
}  // namespace vaduvozovi
