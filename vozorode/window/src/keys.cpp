// The key tables: physical key positions and the names of named keys.

#include <array>

#include "vozorode/window/window.hpp"

namespace vozorode::window {
namespace {

// One SDL scan code and its 0-based position in the physical key list; a uint8_t is wide enough
// because the list has 194 positions.
struct ScancodeRow {
    SDL_Scancode sdl;
    std::uint8_t index;
};

// SDL scan codes by their position in the physical key list. Positions SDL
// has no code for (NumpadStar, Fn, FnLock, WakeUp, Meta, Hyper, Turbo,
// Abort, Resume, Suspend, Open, Props, Hiragana, Katakana, F25 to F35) are
// never reported.
constexpr ScancodeRow kScancodeRows[] = {
    {SDL_SCANCODE_GRAVE, 0},
    {SDL_SCANCODE_BACKSLASH, 1},
    {SDL_SCANCODE_LEFTBRACKET, 2},
    {SDL_SCANCODE_RIGHTBRACKET, 3},
    {SDL_SCANCODE_COMMA, 4},
    {SDL_SCANCODE_0, 5},
    {SDL_SCANCODE_1, 6},
    {SDL_SCANCODE_2, 7},
    {SDL_SCANCODE_3, 8},
    {SDL_SCANCODE_4, 9},
    {SDL_SCANCODE_5, 10},
    {SDL_SCANCODE_6, 11},
    {SDL_SCANCODE_7, 12},
    {SDL_SCANCODE_8, 13},
    {SDL_SCANCODE_9, 14},
    {SDL_SCANCODE_EQUALS, 15},
    {SDL_SCANCODE_NONUSBACKSLASH, 16},
    {SDL_SCANCODE_INTERNATIONAL1, 17},
    {SDL_SCANCODE_INTERNATIONAL3, 18},
    {SDL_SCANCODE_MINUS, 45},
    {SDL_SCANCODE_PERIOD, 46},
    {SDL_SCANCODE_APOSTROPHE, 47},
    {SDL_SCANCODE_SEMICOLON, 48},
    {SDL_SCANCODE_SLASH, 49},
    {SDL_SCANCODE_LALT, 50},
    {SDL_SCANCODE_RALT, 51},
    {SDL_SCANCODE_BACKSPACE, 52},
    {SDL_SCANCODE_CAPSLOCK, 53},
    {SDL_SCANCODE_APPLICATION, 54},
    {SDL_SCANCODE_LCTRL, 55},
    {SDL_SCANCODE_RCTRL, 56},
    {SDL_SCANCODE_RETURN, 57},
    {SDL_SCANCODE_LGUI, 58},
    {SDL_SCANCODE_RGUI, 59},
    {SDL_SCANCODE_LSHIFT, 60},
    {SDL_SCANCODE_RSHIFT, 61},
    {SDL_SCANCODE_SPACE, 62},
    {SDL_SCANCODE_TAB, 63},
    {SDL_SCANCODE_INTERNATIONAL4, 64},
    {SDL_SCANCODE_INTERNATIONAL2, 65},
    {SDL_SCANCODE_LANG1, 66},
    {SDL_SCANCODE_LANG2, 67},
    {SDL_SCANCODE_LANG3, 68},
    {SDL_SCANCODE_LANG4, 69},
    {SDL_SCANCODE_LANG5, 70},
    {SDL_SCANCODE_INTERNATIONAL5, 71},
    {SDL_SCANCODE_DELETE, 72},
    {SDL_SCANCODE_END, 73},
    {SDL_SCANCODE_HELP, 74},
    {SDL_SCANCODE_HOME, 75},
    {SDL_SCANCODE_INSERT, 76},
    {SDL_SCANCODE_PAGEDOWN, 77},
    {SDL_SCANCODE_PAGEUP, 78},
    {SDL_SCANCODE_DOWN, 79},
    {SDL_SCANCODE_LEFT, 80},
    {SDL_SCANCODE_RIGHT, 81},
    {SDL_SCANCODE_UP, 82},
    {SDL_SCANCODE_NUMLOCKCLEAR, 83},
    {SDL_SCANCODE_KP_0, 84},
    {SDL_SCANCODE_KP_1, 85},
    {SDL_SCANCODE_KP_2, 86},
    {SDL_SCANCODE_KP_3, 87},
    {SDL_SCANCODE_KP_4, 88},
    {SDL_SCANCODE_KP_5, 89},
    {SDL_SCANCODE_KP_6, 90},
    {SDL_SCANCODE_KP_7, 91},
    {SDL_SCANCODE_KP_8, 92},
    {SDL_SCANCODE_KP_9, 93},
    {SDL_SCANCODE_KP_PLUS, 94},
    {SDL_SCANCODE_KP_BACKSPACE, 95},
    {SDL_SCANCODE_KP_CLEAR, 96},
    {SDL_SCANCODE_KP_CLEARENTRY, 97},
    {SDL_SCANCODE_KP_COMMA, 98},
    {SDL_SCANCODE_KP_PERIOD, 99},
    {SDL_SCANCODE_KP_DECIMAL, 99},
    {SDL_SCANCODE_KP_DIVIDE, 100},
    {SDL_SCANCODE_KP_ENTER, 101},
    {SDL_SCANCODE_KP_EQUALS, 102},
    {SDL_SCANCODE_KP_HASH, 103},
    {SDL_SCANCODE_KP_MEMADD, 104},
    {SDL_SCANCODE_KP_MEMCLEAR, 105},
    {SDL_SCANCODE_KP_MEMRECALL, 106},
    {SDL_SCANCODE_KP_MEMSTORE, 107},
    {SDL_SCANCODE_KP_MEMSUBTRACT, 108},
    {SDL_SCANCODE_KP_MULTIPLY, 109},
    {SDL_SCANCODE_KP_LEFTPAREN, 110},
    {SDL_SCANCODE_KP_RIGHTPAREN, 111},
    {SDL_SCANCODE_KP_MINUS, 113},
    {SDL_SCANCODE_ESCAPE, 114},
    {SDL_SCANCODE_PRINTSCREEN, 117},
    {SDL_SCANCODE_SCROLLLOCK, 118},
    {SDL_SCANCODE_PAUSE, 119},
    {SDL_SCANCODE_AC_BACK, 120},
    {SDL_SCANCODE_AC_BOOKMARKS, 121},
    {SDL_SCANCODE_AC_FORWARD, 122},
    {SDL_SCANCODE_AC_HOME, 123},
    {SDL_SCANCODE_AC_REFRESH, 124},
    {SDL_SCANCODE_AC_SEARCH, 125},
    {SDL_SCANCODE_AC_STOP, 126},
    {SDL_SCANCODE_EJECT, 127},
    {SDL_SCANCODE_APP1, 128},
    {SDL_SCANCODE_APP2, 129},
    {SDL_SCANCODE_MAIL, 130},
    {SDL_SCANCODE_AUDIOPLAY, 131},
    {SDL_SCANCODE_MEDIASELECT, 132},
    {SDL_SCANCODE_AUDIOSTOP, 133},
    {SDL_SCANCODE_AUDIONEXT, 134},
    {SDL_SCANCODE_AUDIOPREV, 135},
    {SDL_SCANCODE_POWER, 136},
    {SDL_SCANCODE_SLEEP, 137},
    {SDL_SCANCODE_VOLUMEDOWN, 138},
    {SDL_SCANCODE_MUTE, 139},
    {SDL_SCANCODE_VOLUMEUP, 140},
    {SDL_SCANCODE_AGAIN, 148},
    {SDL_SCANCODE_COPY, 149},
    {SDL_SCANCODE_CUT, 150},
    {SDL_SCANCODE_FIND, 151},
    {SDL_SCANCODE_PASTE, 153},
    {SDL_SCANCODE_SELECT, 155},
    {SDL_SCANCODE_UNDO, 156},
};

// Builds the lookup from SDL scan code to position. Entries that are never set stay 0, because the
// array is value-initialised. The rows fill the scattered keys, and the loops fill the letter and
// function-key ranges, which SDL numbers consecutively and which the row table leaves as gaps.
std::array<std::uint8_t, SDL_NUM_SCANCODES> build_scancode_table() {
    std::array<std::uint8_t, SDL_NUM_SCANCODES> table{};
    // Rows are applied in order, and KP_PERIOD and KP_DECIMAL both map to position 99.
    for (const ScancodeRow& row : kScancodeRows) table[row.sdl] = row.index;
    for (int letter = 0; letter < 26; ++letter) {
        // SDL_SCANCODE_A to Z are consecutive and take positions 19 to 44: A is 19 and Z is 19 +
        // 25 = 44, filling the gap between INTERNATIONAL3 at 18 and MINUS at 45.
        table[SDL_SCANCODE_A + letter] = static_cast<std::uint8_t>(19 + letter);
    }
    // F1 to F12 take 159 to 170. SDL numbers F13 to F24 in a separate consecutive run, so that
    // range needs a second loop.
    for (int f = 0; f < 12; ++f) table[SDL_SCANCODE_F1 + f] = static_cast<std::uint8_t>(159 + f);
    // F13 to F24 take 171 to 182.
    for (int f = 0; f < 12; ++f) table[SDL_SCANCODE_F13 + f] = static_cast<std::uint8_t>(171 + f);
    return table;
}

}  // namespace

std::uint32_t scancode_index(SDL_Scancode scancode) {
    // Built on the first call; C++ initialises a function-local static exactly once.
    static const auto table = build_scancode_table();
    // SDL_Scancode is an enum, so any int can arrive here; values outside the table's range give 0
    // instead of indexing past the array.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return table[scancode];
}

// Left and right modifiers share one name, as do the three Enter codes, and Space is named even
// though it types a character. Only F1 to F12 are named; F13 and above, the numpad digits and
// every character key fall through to the empty result.
std::string_view named_key(SDL_Keycode key) {
    switch (key) {
        case SDLK_LALT:
        case SDLK_RALT:
            return "Alt";
        case SDLK_CAPSLOCK:
            return "CapsLock";
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return "Control";
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return "Shift";
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER:
            return "Enter";
        case SDLK_TAB:
            return "Tab";
        case SDLK_SPACE:
            return "Space";
        case SDLK_UP:
            return "Up";
        case SDLK_DOWN:
            return "Down";
        case SDLK_LEFT:
            return "Left";
        case SDLK_RIGHT:
            return "Right";
        case SDLK_HOME:
            return "Home";
        case SDLK_END:
            return "End";
        case SDLK_PAGEUP:
            return "PageUp";
        case SDLK_PAGEDOWN:
            return "PageDown";
        case SDLK_INSERT:
            return "Insert";
        case SDLK_DELETE:
            return "Delete";
        case SDLK_BACKSPACE:
            return "Backspace";
        case SDLK_ESCAPE:
            return "Escape";
        case SDLK_F1:
            return "F1";
        case SDLK_F2:
            return "F2";
        case SDLK_F3:
            return "F3";
        case SDLK_F4:
            return "F4";
        case SDLK_F5:
            return "F5";
        case SDLK_F6:
            return "F6";
        case SDLK_F7:
            return "F7";
        case SDLK_F8:
            return "F8";
        case SDLK_F9:
            return "F9";
        case SDLK_F10:
            return "F10";
        case SDLK_F11:
            return "F11";
        case SDLK_F12:
            return "F12";
        // Any key code not listed above, every character key included, returns an empty view.
        default:
            return {};
    }
}

}  // namespace vozorode::window
