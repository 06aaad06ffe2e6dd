/*
 * Turns the arguments after the program name into a CommandLine, or into a CommandLineExit holding
 * the text for standard error and the exit status. parse_command_line walks the arguments once,
 * window sizes go through parse_window_size and its decimal reader parse_u32, and each failure is
 * built by usage_error. Help leaves through the same exit path as errors, with status 0.
 */
#include "vezezavor/runtime/command_line.hpp"

#include <fmt/format.h>

#include <limits>

namespace vezezavor::runtime {
namespace {

constexpr std::string_view kUsage =
    "VodadPlayer - Native desktop player for Vodad BASIC games\n"
    "\n"
    "Usage: quasoplayer [options] <folder | file.rorozaduv>\n"
    "       quasoplayer                  (opens GUI launcher)\n"
    "\n"
    "Options:\n"
    "  --help, -h              Show this help message\n"
    "  --debug, -d             Enable debug mode\n"
    "  --dap                   Run as DAP debug adapter (for VS Code)\n"
    "  --remote <url>          Connect to remote server as dumb terminal\n"
    "  --token <jwt>           JWT token for server authentication\n"
    "  --name <name>           Player name for remote connection\n"
    "  --window-size WxH       Force window size (e.g., 1280x720)\n"
    "  --fullscreen, -f        Start in fullscreen mode\n"
    "  --no-escape-exit        Disable Escape key exit prompt\n"
    "  --renderer <wgpu|sdl>   Select rendering backend (default: wgpu)\n"
    "\n"
    "Arguments:\n"
    "  folder                  Game folder containing main.vodad or main.bas\n"
    "  file.rorozaduv          Encrypted VodadCart game bundle\n"
    "\n"
    "Remote mode:\n"
    "  zadovidovar --remote ws://play.example.com:9005 game.rorozaduv\n"
    "  quasoplayer --remote ws://host:port --token JWT game_folder\n";

constexpr std::string_view kRemoteNeedsUrl =
    "--remote requires a WebSocket URL (e.g., ws://play.example.com:9005)";
constexpr std::string_view kTokenNeedsValue = "--token requires a JWT value";
constexpr std::string_view kNameNeedsValue = "--name requires a player name";
constexpr std::string_view kWindowSizeNeedsValue =
    "--window-size requires a value (e.g., 1280x720)";
constexpr std::string_view kInvalidWindowSize =
    "Invalid window size format: {} (expected WxH, e.g., 1280x720)";
constexpr std::string_view kRendererNeedsValue = "--renderer requires a value (wgpu or sdl)";
constexpr std::string_view kSdlUnavailable =
    "Error: sdl backend not available (compile with --features sdl-backend)";
constexpr std::string_view kUnknownRenderer = "Error: Unknown renderer '{}' (expected: wgpu, sdl)";
constexpr std::string_view kUnknownOption = "Unknown option: {}";
constexpr std::string_view kTooManyArguments = "Too many arguments";

// Every failure has status 2 and a message ending in a line break; the usage text is appended only
// for unknown options and extra arguments, not for a missing or bad option value.
CommandLineExit usage_error(std::string_view message, bool with_usage) {
    std::string text = std::string(message) + '\n';
    if (with_usage) text += kUsage;
    return CommandLineExit{kExitUsage, std::move(text)};
}

// One optional "+", then ASCII digits only; an empty string, a lone "+", a "-" sign or a space
// gives none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // The 64-bit accumulator cannot overflow before the check: at most 4294967295 * 10 + 9 is
    // reached. "4294967295" passes; "4294967296" fails on its last digit.
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string usage_text() {
    return std::string(kUsage);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_window_size(std::string_view text) {
    const std::size_t x = text.find('x');
    // Exactly one lower-case x: "1280X720" has none and "1x2x3" has two, so both fail; a "+" on
    // each half is left to parse_u32, so "+1280x+720" gives 1280 by 720.
    if (x == std::string_view::npos || text.find('x', x + 1) != std::string_view::npos)
        return std::nullopt;
    const auto width = parse_u32(text.substr(0, x));
    const auto height = parse_u32(text.substr(x + 1));
    // Zero is refused after parsing, so "0x480" and "640x00" fail while "640x480" gives (640,
    // 480).
    if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
    return std::pair{*width, *height};
}

common::Result<CommandLine, CommandLineExit> parse_command_line(std::span<const std::string> args) {
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            // Help ends parsing at once, so arguments after it are never checked.
            return common::unexpected(CommandLineExit{kExitOk, std::string(kUsage)});
        } else if (arg == "--debug" || arg == "-d") {
            // Accepted for compatibility; it changes nothing.
        } else if (arg == "--dap") {
            line.dap = true;
        } else if (arg == "--remote") {
            if (!has_value) return common::unexpected(usage_error(kRemoteNeedsUrl, false));
            // The next argument is taken as the value even when it starts with "-": "--remote
            // --help" sets the URL to "--help" and shows no help. A repeated option keeps its last
            // value.
            line.remote_url = args[++i];
        } else if (arg == "--token") {
            if (!has_value) return common::unexpected(usage_error(kTokenNeedsValue, false));
            line.token = args[++i];
        } else if (arg == "--name") {
            if (!has_value) return common::unexpected(usage_error(kNameNeedsValue, false));
            line.player_name = args[++i];
        } else if (arg == "--window-size") {
            if (!has_value) return common::unexpected(usage_error(kWindowSizeNeedsValue, false));
            const std::string& value = args[++i];
            const auto size = parse_window_size(value);
            if (!size) {
                return common::unexpected(
                    usage_error(fmt::format(fmt::runtime(kInvalidWindowSize), value), false));
            }
            line.window_size = *size;
        } else if (arg == "--fullscreen" || arg == "-f") {
            line.fullscreen = true;
        } else if (arg == "--no-escape-exit") {
            line.escape_exit = false;
        } else if (arg == "--renderer") {
            if (!has_value) return common::unexpected(usage_error(kRendererNeedsValue, false));
            const std::string& value = args[++i];
            if (value == "sdl") return common::unexpected(usage_error(kSdlUnavailable, false));
            // Only "wgpu" passes, and it is consumed without being stored.
            if (value != "wgpu") {
                return common::unexpected(
                    usage_error(fmt::format(fmt::runtime(kUnknownRenderer), value), false));
            }
        } else if (!arg.empty() && arg.front() == '-') {
            // Any argument starting with "-", a lone "-" included, is an option, so a game path of
            // that form cannot be given.
            return common::unexpected(
                usage_error(fmt::format(fmt::runtime(kUnknownOption), arg), true));
        } else if (line.game_path) {
            // A second positional argument fails whatever options came between; an empty string
            // counts as positional.
            return common::unexpected(usage_error(kTooManyArguments, true));
        } else {
            line.game_path = arg;
        }
    }
    // Success even with no game path; window_size keeps its 640 by 480 default unless set.
    return line;
}

}  // namespace vezezavor::runtime
