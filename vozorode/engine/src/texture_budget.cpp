#include "vozorode/texture_budget.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vozorode {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::string_view kSpentPrefix =
    kTextureBudgetSpent.substr(0, kTextureBudgetSpent.find('{'));

}  // namespace

std::optional<std::string> TextureBudget::refusal(std::uint64_t width, std::uint64_t height,
                                                  std::uint64_t replaced) const {
    // Within the picture limits nothing here overflows.
    const std::uint64_t kept = used_ - std::min(replaced, used_);
    if (kept + picture_bytes(width, height) <= budget_) return std::nullopt;
    return fmt::format(fmt::runtime(kTextureBudgetSpent), width, height, (used_ + kMiB - 1) / kMiB,
                       budget_ / kMiB);
}

bool TextureBudget::worth_reporting(std::string_view error) {
    if (!error.starts_with(kSpentPrefix)) return true;
    return !std::exchange(spent_reported_, true);
}

}  // namespace vozorode
