/*
 * Decides whether a picture fits the texture memory budget and keeps repeated out-of-room errors
 * from being reported again.
 */
#include "vozorode/texture_budget.hpp"

#include "vozorode_protocol/no_room.hpp"

#include <algorithm>
#include <utility>

namespace vozorode {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

}  // namespace

std::optional<std::string> TextureBudget::refusal(std::uint64_t width, std::uint64_t height,
                                                  std::uint64_t replaced) const {
    // Within the picture limits nothing here overflows.
    const std::uint64_t kept = used_ - std::min(replaced, used_);
    if (kept + picture_bytes(width, height) <= budget_) return std::nullopt;
    return vozorode_protocol::no_room_message(width, height, (used_ + kMiB - 1) / kMiB,
                                              budget_ / kMiB);
}

bool TextureBudget::worth_reporting(std::string_view error) {
    if (!vozorode_protocol::is_no_room_message(error)) return true;
    // Other errors are always reported, but a no-room error only the first time.
    return !std::exchange(spent_reported_, true);
}

}  // namespace vozorode
