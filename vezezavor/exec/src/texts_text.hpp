#pragma once
// The texts of CLS, the text and font statements and POLYGON.

#include <string_view>

namespace vezezavor::exec::texts {

// Erase the display, then put the cursor home.
inline constexpr std::string_view kConsoleClear = "\x1b[2J\x1b[H";

inline constexpr std::string_view kGprintKeyword = "GPRINT";
inline constexpr std::string_view kTextTooLongHint =
    "Print long texts in parts: only what fits on the screen can be seen anyway.";
inline constexpr std::string_view kLoadFontKeyword = "LOADFONT";
inline constexpr std::string_view kSetFontKeyword = "SETFONT";
inline constexpr std::string_view kFontResetKeyword = "FONT";
inline constexpr std::string_view kCannotReadFont = "Cannot read '{}': {}";
inline constexpr std::string_view kCannotReadFontHint = "Check that the font file path is correct";
// What FONT RESET selects: the built-in font and its size.
inline constexpr std::string_view kBuiltinFontName = "IBM BIOS";

inline constexpr std::string_view kPolygonKeyword = "POLYGON";
inline constexpr std::string_view kPolygonNotMutation = "Variable '{}' is not a mutation (got {})";
inline constexpr std::string_view kPolygonUvNotMutation =
    "UV variable '{}' is not a mutation (got {})";

}  // namespace vezezavor::exec::texts
