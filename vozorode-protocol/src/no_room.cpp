/*
 * Formats the texture-budget error text and recognises it again by its fixed opening, the text
 * before the first replacement field.
 */
#include "vozorode_protocol/no_room.hpp"

#include <fmt/format.h>

namespace vozorode_protocol {
namespace {

// Everything before the first number: what every such message starts with.
constexpr std::string_view kNoRoomPrefix =
    kTextureBudgetSpent.substr(0, kTextureBudgetSpent.find('{'));

}  // namespace

std::string no_room_message(std::uint64_t width, std::uint64_t height, std::uint64_t used_mib,
                            std::uint64_t budget_mib) {
    // fmt::runtime is needed because the format is a string_view, not a literal; the fields take
    // width, height, used and budget in that order.
    return fmt::format(fmt::runtime(kTextureBudgetSpent), width, height, used_mib, budget_mib);
}

bool is_no_room_message(std::string_view message) {
    return message.starts_with(kNoRoomPrefix);
}

bool is_no_room_answer(const GfxEvent& event) {
    const auto* error = event.get_if<gfx_event::Error>();
    return error != nullptr && is_no_room_message(error->message);
}

}  // namespace vozorode_protocol
