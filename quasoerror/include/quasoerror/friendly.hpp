#pragma once
// Vodad-tan's friendly rewording of the terse texts that the interpreter and
// the graphics engine produce, and the Markdown report of a runtime error.
// Every function is pure: texts in, a new text out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quasoerror {

inline constexpr std::string_view REPORT_HEADING = "## Vodad-tan here!\n\n";
inline constexpr std::string_view REPORT_FOOTER = "Press **F1** for help\n";

// The Markdown report of a runtime error. A line of 0 means no location; the
// file is shown only together with a location.
std::string format_runtime_error_markdown(std::string_view keyword, std::string_view message,
                                          const std::optional<std::string>& hint,
                                          const std::optional<std::string>& file,
                                          std::uint64_t line, std::uint64_t column);

// The friendly text for an interpreter error message; the message itself when
// no rewording applies.
std::string humanize_message(std::string_view keyword, std::string_view message);

// The friendly text for an error of a graphics operation (a command or
// statement name).
std::string humanize_gfx_message(std::string_view operation, std::string_view message);

// The text between the first two single quotes, else between the first two
// double quotes.
std::optional<std::string> extract_quoted_name(std::string_view text);

}  // namespace quasoerror
