#pragma once
// The player's command line: one pass from left to right, exact and
// case-sensitive matches on whole arguments, ending at the first error.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/expected.hpp"

namespace vezezavor::runtime {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// A run ended by a signal ends with this plus the signal's number, as a
// shell reports a process the signal ended.
inline constexpr int kSignalExitBase = 128;

struct CommandLine {
    std::optional<std::string> game_path;
    std::optional<std::string> remote_url;
    std::optional<std::string> token;
    std::optional<std::string> player_name;
    std::pair<std::uint32_t, std::uint32_t> window_size{640, 480};
    bool fullscreen = false;
    bool escape_exit = true;
    bool dap = false;
};

// The command line ends the process: what to write on standard error and
// the exit status.
struct CommandLineExit {
    int status = kExitOk;
    std::string message;
};

// `args` are the arguments after the program's name. A missing game path is
// not an error here: the caller decides.
common::Result<CommandLine, CommandLineExit> parse_command_line(std::span<const std::string> args);

// The usage text, every line ending with a line break.
std::string usage_text();

// "WxH" with a lower-case x and two unsigned 32-bit decimal numbers, neither
// 0 (an optional leading "+" on each).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_window_size(std::string_view text);

}  // namespace vezezavor::runtime
