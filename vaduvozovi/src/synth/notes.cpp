/*
 * Converts note names such as "C#4" or "Eb" into note numbers on the scale where 69 is 440 Hz, and
 * note numbers into equal-tempered frequencies. A name is a letter A–G, an optional accidental and
 * an optional signed octave. A missing or unparseable octave falls back to octave 4, and a result
 * outside 0–127 is rejected.
 */
#include "vaduvozovi/synth/notes.hpp"

#include <cctype>
#include <cmath>

namespace vaduvozovi::synth {

namespace {

constexpr int kDefaultOctave = 4;

// Semitones above C; -1 marks a letter that is not a note, and callers upper-case the letter
// first.
int semitone_of(char letter) {
    switch (letter) {
        case 'C':
            return 0;
        case 'D':
            return 2;
        case 'E':
            return 4;
        case 'F':
            return 5;
        case 'G':
            return 7;
        case 'A':
            return 9;
        case 'B':
            return 11;
        default:
            return -1;
    }
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A signed 8-bit octave with an optional sign; nothing when it does not parse.
std::optional<int> parse_octave(std::string_view text) {
    // Empty text or a lone sign gives nothing, so the caller uses the default octave.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Stops as soon as the magnitude passes 128, so a long digit run cannot overflow int.
        if (value > 128) return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < -128 || value > 127) return std::nullopt;
    return value;
}

}  // namespace

// Twelve notes per doubling around note 69: note 60 gives 440·2^(−9/12) ≈ 261.63 Hz.
double note_to_frequency(int note) {
    return 440.0 * std::exp2((note - 69) / 12.0);
}

std::optional<std::uint8_t> note_name_to_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto upper = [&](std::size_t i) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    };
    const int semitone = semitone_of(upper(0));
    if (semitone < 0) return std::nullopt;

    int accidental = 0;
    std::size_t octave_start = 1;
    if (text.size() > 1) {
        const char second = upper(1);
        // Upper-casing turns a lower-case 'b' into 'B', so "Eb" reads as E flat.
        if (second == '#' || second == '+') {
            accidental = 1;
            octave_start = 2;
        } else if (second == 'B') {
            accidental = -1;
            octave_start = 2;
        } else if (second == '-' && !(text.size() > 2 && is_digit(text[2]))) {
            accidental = -1;
            octave_start = 2;
        }
    }
    // Text that does not parse, as in "C#x", falls back to octave 4 rather than failing.
    const int octave = parse_octave(text.substr(octave_start)).value_or(kDefaultOctave);
    // "C#4" gives (4+1)·12 + 0 + 1 = 61, "C-1" gives 0, and "Cb-1" gives -1, which is rejected.
    const int number = (octave + 1) * 12 + semitone + accidental;
    if (number < 0 || number > 127) return std::nullopt;
    return static_cast<std::uint8_t>(number);
}

}  // namespace vaduvozovi::synth
