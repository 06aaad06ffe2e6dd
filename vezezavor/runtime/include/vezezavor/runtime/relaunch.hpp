#pragma once
// After the launcher window: the player starts a second copy of itself on
// the chosen game, waits for it and ends.

#include <string>
#include <string_view>
#include <vector>

#include "vezezavor/launcher/launch_config.hpp"

namespace vezezavor::runtime {

// The child's arguments after its program name: the game, then
// "--window-size WxH" when a size was chosen, then "--fullscreen". A chosen
// main.vodad or main.bas stands for its folder, and a path that begins with
// "-" is made absolute so the child cannot read it as an option.
std::vector<std::string> relaunch_arguments(const launcher::LaunchConfig& config);

// The running executable's absolute path, or `fallback` when the system
// cannot say.
std::string own_executable(std::string_view fallback);

// Starts `program` with the arguments above (no shell; the child inherits
// the working directory, environment and standard streams) and waits for it.
// Returns 0 whatever the child's status, 1 when it could not start (after
// the message on standard error).
int relaunch(const launcher::LaunchConfig& config, const std::string& program);

}  // namespace vezezavor::runtime
