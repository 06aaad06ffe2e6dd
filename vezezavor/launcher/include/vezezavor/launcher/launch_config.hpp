#pragma once
// What the launcher window hands to the player: the game the user chose and
// how its window should open. Kept free of any GUI type so the player's runs
// can use it without linking the launcher's toolkit.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vezezavor::launcher {

struct LaunchConfig {
    std::string game_path;
    // Absent when full screen was ticked.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size;
    bool fullscreen = false;

    bool operator==(const LaunchConfig&) const = default;
};

}  // namespace vezezavor::launcher
