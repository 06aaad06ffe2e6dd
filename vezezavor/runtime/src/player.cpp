/*
 * Decides what the process runs from its arguments. With no arguments and a launcher, it opens the
 * launcher window and runs the chosen game as a child of its own executable. Otherwise it parses
 * the command line and dispatches, in order of precedence, to a remote run, a debug-adapter run or
 * a local run.
 */
#include "vezezavor/runtime/player.hpp"

#include <cstdio>

#include "vezezavor/runtime/command_line.hpp"
#include "vezezavor/runtime/relaunch.hpp"

namespace vezezavor::runtime {
namespace {

constexpr std::string_view kNoGame = "Error: No folder or quasocart file specified\n";

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

int player_main(std::span<const std::string> args, PlayerWiring wiring) {
    if (args.empty() && wiring.run_launcher) {
        const auto config = wiring.run_launcher();
        // A launcher that returns nothing ends the process with status 0.
        if (!config) return 0;
        return relaunch(*config, own_executable(wiring.program_name));
    }
    auto line = parse_command_line(args);
    if (!line) {
        // --help writes its text to standard error too, as every usage does.
        write_stderr(line.error().message);
        // A parse error carries its own exit status, which is returned unchanged.
        return line.error().status;
    }
    // Options without a game (or a build without the launcher window).
    if (!line->game_path) {
        write_stderr(kNoGame);
        write_stderr(usage_text());
        return kExitFailure;
    }
    HostSettings host;
    host.window_size = line->window_size;
    host.fullscreen = line->fullscreen;
    host.escape_exit = line->escape_exit;
    if (line->remote_url) {
        // The game path is still required for a remote run; it serves there as the resource cache.
        RemoteRunRequest remote{*line->remote_url, line->token, line->player_name, *line->game_path,
                                host};
        return run_remote(remote, std::move(wiring));
    }
    GameRunRequest request;
    request.game_path = *line->game_path;
    request.host = host;
    // Only the host settings reach the debug-adapter run; the game path is not passed on.
    if (line->dap) return run_dap(request.host, std::move(wiring));
    return run_game(request, std::move(wiring));
}

}  // namespace vezezavor::runtime
