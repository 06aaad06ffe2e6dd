#pragma once
// The player's runs: the command line chooses one, the local run turns a
// game folder or bundle into a running program served by the host loop.

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "vezezavor/launcher/launch_config.hpp"
#include "vezezavor/runtime/host_loop.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace vezezavor::runtime {

// What the executable wires in: how to make the graphics engine, the input
// state's hooks and builtins, and the launcher window for a bare start.
struct PlayerWiring {
    GraphicsFactory graphics_factory;
    std::function<std::optional<launcher::LaunchConfig>()> run_launcher;
    // The name the process was started by, used when the system cannot say
    // where the executable is.
    std::string program_name;
    InputStateHooks input;
    RunOptions run_options;
};

struct GameRunRequest {
    std::string game_path;
    HostSettings host;
};

// Runs the game to its end. Returns the process exit status: the program's
// exit code, or 1 after a failure before the program started.
int run_game(const GameRunRequest& request, PlayerWiring wiring);

// The debug-adapter run (`--dap`): the editor names the game in its launch
// request. Returns the process exit status.
int run_dap(const HostSettings& settings, PlayerWiring wiring);

struct RemoteRunRequest {
    std::string url;
    std::optional<std::string> token;
    std::optional<std::string> player_name;
    // A bundle whose files the server need not send, or a folder (unused).
    std::string game_path;
    HostSettings host;
};

// The remote-terminal run (`--remote`): a game server's commands on this
// window. Returns the process exit status.
int run_remote(const RemoteRunRequest& request, PlayerWiring wiring);

// The whole player: `args` are the arguments after the program's name;
// none at all opens the launcher window.
int player_main(std::span<const std::string> args, PlayerWiring wiring);

}  // namespace vezezavor::runtime
