#pragma once
// The structured report of a runtime error and its one-line JSON form, which
// the player writes on standard error for the tools that run it.

#include <cstdint>
#include <optional>
#include <string>

namespace quasoerror {

// The fields of a runtime error report, in their declared order.
struct ErrorReport {
    std::optional<std::string> keyword;
    std::string message;
    std::optional<std::string> friendly_message;
    std::optional<std::string> file;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::optional<std::string> hint;
};

// One compact JSON object without white space or raw line feeds. Keys in this
// order: type, keyword, message, friendly_message, file, line, column, hint,
// documentation; keyword and documentation only for a non-empty keyword (the
// documentation only when the keyword has a record), the other optional keys
// only when present.
std::string format_system_error_json(const ErrorReport& report);

}  // namespace quasoerror
