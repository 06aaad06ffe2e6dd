#pragma once
// Whether this run has a display to open windows on, decided from the
// environment before SDL is asked: with no video driver named, SDL falls
// back to its offscreen driver where there is no display, and the game
// would draw into a window nobody sees instead of printing its text.

#include <optional>
#include <string>

namespace zadovidovar {

struct DisplayEnvironment {
    const char* video_driver = nullptr;     // SDL_VIDEODRIVER
    const char* x11_display = nullptr;      // DISPLAY
    const char* wayland_display = nullptr;  // WAYLAND_DISPLAY
};

DisplayEnvironment display_environment();

// Why no window can be shown, or none when one can. A video driver named
// explicitly is always tried, whatever it is.
std::optional<std::string> missing_display(const DisplayEnvironment& environment);

}  // namespace zadovidovar
