#pragma once
// What the graphics engine answers a request for a picture that the run's
// texture budget has no room for: an Error whose message is no_room_message.
// The engine tells of such a refusal itself, once a run, so an interpreter
// that gets one goes on without the picture instead of stopping as for a
// broken file.

#include "vozorode_protocol/gfx_event.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace vozorode_protocol {

inline constexpr std::string_view kTextureBudgetSpent =
    "No room for an image of {}x{}: the images and layers of this run already take {} MiB of the "
    "{} MiB they may use";

std::string no_room_message(std::uint64_t width, std::uint64_t height, std::uint64_t used_mib,
                            std::uint64_t budget_mib);
bool is_no_room_message(std::string_view message);
bool is_no_room_answer(const GfxEvent& event);

}  // namespace vozorode_protocol
