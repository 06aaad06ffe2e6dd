#pragma once
// The launcher window: shown when the player starts without arguments, it
// lets the user pick a game, a window size and full screen, and returns the
// choice once "Launch" is pressed.

#include <functional>
#include <optional>

#include "vezezavor/launcher/launch_config.hpp"

struct ImGuiIO;

namespace vezezavor::launcher {

class LauncherApp;

// Points where a test can script the window: before each frame's user
// interface is described (move the GUI's mouse), after it was drawn (read
// the frame back) and when the window has drawn what changed and is about to
// wait for its next event (push one, or the wait never ends). Frames count
// from 0; `next_frame` is the number of the frame the event will bring.
struct LauncherHooks {
    std::function<void(int frame, ImGuiIO& io, const LauncherApp& app)> before_frame;
    std::function<void(int frame)> after_render;
    std::function<void(int next_frame)> when_idle;
};

// Blocks until the window closes. Returns the configuration of the first
// launch, or none when the window was closed without one or could not open.
std::optional<LaunchConfig> run_launcher(const LauncherHooks& hooks = {});

}  // namespace vezezavor::launcher
