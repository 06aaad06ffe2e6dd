/*
 * Holds the report texts of CALL THREAD, CALL TIMER, CALL RENDER, event handlers, CALL HOST and
 * CALL PLAYER, then, in a second block of the same namespace, those of the file, DATA and
 * console-input statements. THREAD, TIMER and RENDER each have an undefined-SUB message and a
 * native-function message, both with one slot for the name and each paired with a hint.
 */
#pragma once
// The texts of the thread, timer, event, file, DATA and console-input
// statements.

#include <string_view>

namespace vezezavor::exec::texts {

inline constexpr std::string_view kCallKeyword = "CALL";
inline constexpr std::string_view kEventKeyword = "EVENT";

inline constexpr std::string_view kThreadUndefined = "Undefined SUB for CALL THREAD: {}";
inline constexpr std::string_view kThreadUndefinedHint =
    "Make sure the SUB is defined before CALL THREAD";
inline constexpr std::string_view kThreadNative =
    "CALL THREAD requires a BASIC SUB, not native function: {}";
inline constexpr std::string_view kThreadNativeHint = "Define the thread entry point as a SUB";

inline constexpr std::string_view kTimerUndefined = "Undefined SUB for CALL TIMER: {}";
inline constexpr std::string_view kTimerUndefinedHint =
    "Make sure the SUB is defined before CALL TIMER";
inline constexpr std::string_view kTimerNative =
    "CALL TIMER requires a BASIC SUB, not native function: {}";
inline constexpr std::string_view kTimerNativeHint = "Define the timer callback as a SUB";
// TIMER alone has a hint about the interval, with EVERY 100 MILLISECONDS as the example.
inline constexpr std::string_view kTimerIntervalHint =
    "Give the timer an interval such as EVERY 100 MILLISECONDS";

inline constexpr std::string_view kRenderUndefined = "Undefined SUB for CALL RENDER: {}";
inline constexpr std::string_view kRenderUndefinedHint =
    "Make sure the SUB is defined before CALL RENDER";
inline constexpr std::string_view kRenderNative =
    "CALL RENDER requires a BASIC SUB, not native function: {}";
inline constexpr std::string_view kRenderNativeHint = "Define the render callback as a SUB";

// There are two slots: the SUB name, then the event name.
inline constexpr std::string_view kEventUndefined = "No SUB named '{}' found for event '{}'";
inline constexpr std::string_view kEventUndefinedHint =
    "Define the SUB before registering it as an event handler";
inline constexpr std::string_view kEventNative =
    "Event handler '{}' must be a SUB, not a native function";
inline constexpr std::string_view kEventNativeHint = "Define a SUB to handle this event";
// There are three slots: the handler name, the expected argument count, then the count that was
// provided.
inline constexpr std::string_view kEventArgCount =
    "Event handler '{}' expects {} arguments, but {} were provided";

// These prefixes end in a colon, one each for thread, timer and event.
inline constexpr std::string_view kThreadNamePrefix = "thread:";
inline constexpr std::string_view kTimerNamePrefix = "timer:";
inline constexpr std::string_view kEventNamePrefix = "event:";

inline constexpr std::string_view kCallHostKeyword = "CALL HOST";
// The multiplayer-only calls have a message but no hint.
inline constexpr std::string_view kCallHostNeedsNet = "CALL HOST requires multiplayer mode";
inline constexpr std::string_view kCallPlayerKeyword = "CALL PLAYER";
inline constexpr std::string_view kCallPlayerNeedsNet = "CALL PLAYER requires multiplayer mode";

}  // namespace vezezavor::exec::texts

namespace vezezavor::exec::texts {

// The one slot takes the file number, and the range 0 to 255 is stated in the text.
inline constexpr std::string_view kBadFileNumber =
    "Bad file number #{}: file numbers run from 0 to 255";
inline constexpr std::string_view kOpenKeyword = "OPEN";
inline constexpr std::string_view kOpenDataKeyword = "OPEN DATA";
inline constexpr std::string_view kReadKeyword = "READ";
inline constexpr std::string_view kLineInputKeyword = "LINE INPUT";
inline constexpr std::string_view kPrintFileKeyword = "PRINT #";
inline constexpr std::string_view kSaveTextKeyword = "SAVETEXT";
inline constexpr std::string_view kSaveJsonKeyword = "SAVEJSON";
// A message with no slot and no hint.
inline constexpr std::string_view kEndOfFile = "End of file";

inline constexpr std::string_view kInputKeyword = "INPUT";
inline constexpr std::string_view kInputHint = "The input system encountered an error";

}  // namespace vezezavor::exec::texts
