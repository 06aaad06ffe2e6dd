/*
 * Reads SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY, and reports a display whenever any one of
 * them holds a non-empty value; otherwise it returns a fixed reason.
 */
#include "display.hpp"

#include <cstdlib>
#include <string_view>

namespace zadovidovar {
namespace {

constexpr std::string_view kNoDisplay = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";

// An empty variable counts as unset, so DISPLAY= with no value gives no display.
bool set(const char* value) {
    return value != nullptr && *value != '\0';
}

}  // namespace

DisplayEnvironment display_environment() {
    return {std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")};
}

std::optional<std::string> missing_display(const DisplayEnvironment& environment) {
    if (set(environment.video_driver) || set(environment.x11_display) ||
        set(environment.wayland_display)) {
        return std::nullopt;
    }
    return std::string(kNoDisplay);
}

}  // namespace zadovidovar
