/*
 * Holds the report texts of the screen, drawing, colour and gamepad statements as compile-time
 * string views. Most entries are only keywords. The few messages carry {} slots and are paired
 * with hints.
 */
#pragma once
// The texts the screen, drawing, colour and gamepad statements show.

#include <string_view>

namespace vezezavor::exec::texts {

// The operations a drawing statement's automatic frame reports failures as.
inline constexpr std::string_view kAutoFrameBegin = "Auto-frame begin";
inline constexpr std::string_view kDraw = "Draw";
inline constexpr std::string_view kAutoFrameEnd = "Auto-frame end";

inline constexpr std::string_view kScreenKeyword = "SCREEN";
inline constexpr std::string_view kScreenTextKeyword = "SCREEN TEXT";
inline constexpr std::string_view kBeginFrameKeyword = "BEGIN FRAME";
inline constexpr std::string_view kEndFrameKeyword = "END FRAME";
inline constexpr std::string_view kScreenTitle = "VezezAvor";
// The one slot takes the mode number that was asked for, and kScreenModeHint lists the accepted
// modes and the width-and-height form.
inline constexpr std::string_view kUnknownScreenMode = "Unknown screen mode {}";
inline constexpr std::string_view kScreenTooLargeHint =
    "Use a smaller SCREEN width and height, and SCREEN's scale factors to enlarge the window";
inline constexpr std::string_view kScreenModeHint =
    "Valid modes: 0, 1, 2, 7, 8, 9, 10, 11, 12, 13 or use SCREEN width, height";

inline constexpr std::string_view kColorKeyword = "COLOR";
inline constexpr std::string_view kPaletteKeyword = "PALETTE";
// The one slot takes the index that was given, and the range 0-255 is stated in the wording.
inline constexpr std::string_view kPaletteIndexRange = "Index must be 0-255, got {}";
// The one slot takes the count of components given. The accepted counts match the two forms in
// kPaletteComponentHint: three values or one combined value.
inline constexpr std::string_view kPaletteComponentCount =
    "Expected 1, 3, or 4 color components, got {}";
inline constexpr std::string_view kPaletteComponentHint =
    "Use PALETTE index, r, g, b or PALETTE index, rgb_value";

// These are keywords only, one per GAMEPAD statement form, and none of them has its own message
// here.
inline constexpr std::string_view kGamepadOnKeyword = "GAMEPAD ON";
inline constexpr std::string_view kGamepadOffKeyword = "GAMEPAD OFF";
inline constexpr std::string_view kGamepadMapKeyword = "GAMEPAD MAP";
inline constexpr std::string_view kGamepadSetImageKeyword = "GAMEPAD SETIMAGE";
inline constexpr std::string_view kGamepadAlphaKeyword = "GAMEPAD ALPHA";
inline constexpr std::string_view kGamepadResetKeyword = "GAMEPAD RESET";
inline constexpr std::string_view kGamepadPhysicalOnKeyword = "GAMEPAD PHYSICAL ON";
inline constexpr std::string_view kGamepadPhysicalOffKeyword = "GAMEPAD PHYSICAL OFF";
inline constexpr std::string_view kGamepadDpadJoystickKeyword = "GAMEPAD DPAD JOYSTICK";
inline constexpr std::string_view kGamepadDpadButtonsKeyword = "GAMEPAD DPAD BUTTONS";

}  // namespace vezezavor::exec::texts
