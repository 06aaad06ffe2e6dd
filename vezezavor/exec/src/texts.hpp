/*
 * Holds the report texts of the execution core as compile-time string views, mostly grouped by
 * statement: a keyword naming the statement, a message, and often a hint that tells the user what
 * to write instead. Messages with {} slots are format strings in the style of fmt, and their slots
 * come in the order the wording reads. kDefaultScreenWarning is the only entry here that ends in a
 * newline, so it is written as a whole output line.
 */
#pragma once
// The texts the execution core shows to users.

#include <string_view>

namespace vezezavor::exec::texts {

// The YIELD texts report a program that ran too many statements without yielding, and the hint
// names two ways to hand control back.
inline constexpr std::string_view kYieldKeyword = "YIELD";
inline constexpr std::string_view kYieldMessage =
    "Program executed too many statements without yielding";
inline constexpr std::string_view kYieldHint =
    "Add `YIELD` inside your main loop: `DO ... YIELD ... LOOP` or use `CALL RENDER` for a game "
    "loop.";

inline constexpr std::string_view kGotoKeyword = "GOTO";
// The one slot takes the missing label, and the hint gives the scope a label must be defined in.
inline constexpr std::string_view kGotoNotFound = "GOTO target '{}' not found in current scope";
inline constexpr std::string_view kGotoHint =
    "Labels must be defined in the same function or main program block";

// Its single slot takes the failure text, after a bracketed tag.
inline constexpr std::string_view kDefaultScreenWarning =
    "[VezezAvor] Warning: Failed to initialize default screen: {}\n";

// The one slot takes the statement's name.
inline constexpr std::string_view kNotSupportedMessage = "{} is not supported by this player yet";
inline constexpr std::string_view kNotSupportedHint =
    "This statement will work in a later version of the player; leave it out for now.";

// Division by zero has a message and a hint but no keyword of its own here.
inline constexpr std::string_view kDivisionByZero = "Division by zero";
inline constexpr std::string_view kDivisionByZeroHint =
    "Try checking first: `IF divisor <> 0 THEN result = value / divisor`";

inline constexpr std::string_view kCoordinateKeyword = "COORDINATE";
inline constexpr std::string_view kCoordinateNoProperty =
    "Coordinate has no property '.{}' - valid properties are .X, .Y, .Z, .W";

inline constexpr std::string_view kDimKeyword = "DIM";
// The member and index texts split on what the variable holds. The Zero forms are for a variable
// that was never set up as an object or array, and the Other forms have a second slot naming what
// it holds instead.
inline constexpr std::string_view kMemberOfZero =
    "Cannot access '.{}' - variable is not initialized as an object or array";
inline constexpr std::string_view kMemberOfZeroHint =
    "Use DIM to declare the variable with a type, e.g., DIM myVar AS Object";
inline constexpr std::string_view kMemberOfOther =
    "Cannot access '.{}' - expected an object but got {}";
inline constexpr std::string_view kMemberOfOtherHint =
    "Make sure the variable is declared as an Object or array type";
inline constexpr std::string_view kIndexOfZero =
    "Cannot index with ({}) - variable is not initialized as an array";
inline constexpr std::string_view kIndexOfZeroHint =
    "Use DIM to declare the array, e.g., DIM myArray(10) AS Integer";
inline constexpr std::string_view kIndexOfOther =
    "Cannot index with ({}) - expected an array but got {}";
inline constexpr std::string_view kIndexOfOtherHint =
    "Make sure the variable is declared as an array";

inline constexpr std::string_view kFunctionKeyword = "FUNCTION";
inline constexpr std::string_view kUndefinedFunction = "Undefined function or subroutine: '{}'";
inline constexpr std::string_view kUndefinedFunctionHint =
    "Define your function before calling it, or use `DECLARE` to tell me it's coming later!";
// There are two slots: the nesting limit first, then the name of the SUB or FUNCTION being called.
inline constexpr std::string_view kCallTooDeep =
    "Too many nested calls: more than {} SUB or FUNCTION calls are running at once (calling '{}')";
inline constexpr std::string_view kCallTooDeepHint =
    "Make sure your recursive SUB or FUNCTION has a case that stops calling itself";
// The one slot takes the offending parameter name, and the message points to SUB as the place for
// pass-by-reference.
inline constexpr std::string_view kByrefInFunction =
    "BYREF is not allowed in FUNCTION parameters (parameter '{}'). Use SUB if you need "
    "pass-by-reference.";
inline constexpr std::string_view kByrefInFunctionHint =
    "FUNCTION parameters are always pass-by-value to prevent side effects";

inline constexpr std::string_view kRangeKeyword = "RANGE";
// There are two slots, for the coordinate counts of the first and second point.
inline constexpr std::string_view kRangeDimensions =
    "Range dimensions must match: the first point has {} coordinates and the second has {}";
inline constexpr std::string_view kRangeDimensionsHint =
    "Write both points with as many coordinates, e.g. (x1, y1)-(x2, y2)";

inline constexpr std::string_view kMultiplyKeyword = "";
inline constexpr std::string_view kArrayTooLargeHint = "Make the array smaller";

inline constexpr std::string_view kSetStateKeyword = "SET STATE";
// Each SET STATE message has one slot for the SUB name: one for a name with no SUB, one for a
// native function.
inline constexpr std::string_view kSetStateNotFound = "No SUB named '{}' found for SET STATE";
inline constexpr std::string_view kSetStateNotFoundHint =
    "Define a SUB with the state name before using SET STATE";
inline constexpr std::string_view kSetStateNative =
    "SET STATE requires a BASIC SUB, not native function: '{}'";
inline constexpr std::string_view kSetStateNativeHint = "Define the state handler as a SUB";

inline constexpr std::string_view kForMapDataKeyword = "FOR MAPDATA";
inline constexpr std::string_view kExpectedRange = "Expected range expression (x1,y1)-(x2,y2)";
// The one slot takes the layer number, and the allowed range is written into the text.
inline constexpr std::string_view kLayerOutOfRange =
    "Layer {} is out of range: layers are numbered 0 to 255";

inline constexpr std::string_view kPrintKeyword = "PRINT";
// The prompt has no slot and no trailing newline.
inline constexpr std::string_view kPressEnter = "Press Enter to continue...";

}  // namespace vezezavor::exec::texts
