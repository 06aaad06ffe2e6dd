#pragma once
// Locale-independent number text and name upper-casing, shared by the value
// model, the builtins and the debugger.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vezezavor {

// Display text of a float: the shortest digits that read back as the same
// double, in plain positional notation, never with an exponent; integral
// values have no decimal point. "NaN", "inf", "-inf", "-0".
// Examples: 2.0 -> "2", 0.1 + 0.2 -> "0.30000000000000004", 1e21 ->
// "1000000000000000000000", 1e-7 -> "0.0000001".
std::string format_float(double value);
void append_float(std::string& out, double value);

// Debug text of a float: like format_float but always with a fractional part
// ("2.0"), and in exponent form ("1e16", "1.5e-5") when the magnitude is at
// least 1e16 or, zero excepted, below 1e-4.
void append_float_debug(std::string& out, double value);

// Decimal text of an integer.
void append_integer(std::string& out, std::int64_t value);

// The whole text read as a decimal integer: one optional "+" or "-", then
// ASCII digits only, within the signed 64-bit range. None for anything else
// (" 12", "12abc", "3.9", "+", "", out of range).
std::optional<std::int64_t> parse_integer(std::string_view text);

// The whole text read as a decimal float: optional sign, digits with an
// optional fraction ("1.", ".5", "1.5"), optional exponent ("e"/"E", optional
// sign, digits); or inf, infinity, nan in any letter case with an optional
// sign. No surrounding blanks. Values too large become +-inf, too small +-0.
// None for anything else.
std::optional<double> parse_float(std::string_view text);

// Full Unicode upper-casing (one character may become several: "straße" ->
// "STRASSE"). ASCII-only text takes a fast path; invalid UTF-8 sequences
// become U+FFFD.
std::string to_upper(std::string_view text);

}  // namespace vezezavor
