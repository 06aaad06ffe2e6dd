// Whether a run has a display is decided from the environment alone, before
// SDL can fall back to a window nobody sees.

#include <gtest/gtest.h>

#include "display.hpp"

namespace zadovidovar {
namespace {

struct DisplayCase {
    DisplayEnvironment environment;
    bool display;
};

TEST(Display, DecidedFromTheDriverAndTheDisplayVariables) {
    const DisplayCase cases[] = {
        {{nullptr, nullptr, nullptr}, false},
        {{"", "", ""}, false},
        {{nullptr, ":0", nullptr}, true},
        {{nullptr, nullptr, "wayland-0"}, true},
        {{nullptr, ":99", "wayland-1"}, true},
        // A driver asked for by name is tried, even without a display.
        {{"offscreen", nullptr, nullptr}, true},
        {{"x11", nullptr, nullptr}, true},
    };
    for (const DisplayCase& c : cases) {
        const auto missing = missing_display(c.environment);
        EXPECT_EQ(!missing.has_value(), c.display)
            << (c.environment.video_driver ? c.environment.video_driver : "(unset)") << " "
            << (c.environment.x11_display ? c.environment.x11_display : "(unset)") << " "
            << (c.environment.wayland_display ? c.environment.wayland_display : "(unset)");
        if (missing) {
            EXPECT_EQ(*missing, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        }
    }
}

}  // namespace
}  // namespace zadovidovar
