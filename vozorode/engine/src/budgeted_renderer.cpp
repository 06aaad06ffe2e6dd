#include "vozorode/budgeted_renderer.hpp"

#include "vozorode/engine.hpp"
#include "vozorode/image_decode.hpp"

#include <fmt/format.h>

namespace vozorode {
namespace {

constexpr std::uint64_t kBytesPerPixel = 4;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

}  // namespace

std::optional<std::string> BudgetedRenderer::refusal(std::uint64_t width,
                                                     std::uint64_t height) const {
    if (!image_size_allowed(width, height))
        return fmt::format(fmt::runtime(kImageTooLarge), width, height, kMaxTextureDimension,
                           kMaxImagePixels);
    // Both sides are within the picture limits here, so nothing overflows.
    if (unlimited_ > 0 || used_ + width * height * kBytesPerPixel <= budget_) return std::nullopt;
    return fmt::format(fmt::runtime(kTextureBudgetSpent), width, height, (used_ + kMiB - 1) / kMiB,
                       budget_ / kMiB);
}

common::Result<TextureHandle> BudgetedRenderer::counted(common::Result<TextureHandle> made,
                                                        std::uint64_t width, std::uint64_t height) {
    if (!made) return made;
    const std::uint64_t bytes = width * height * kBytesPerPixel;
    used_ += bytes;
    bytes_by_texture_[made->id] = bytes;
    return made;
}

common::Result<TextureHandle> BudgetedRenderer::create_render_target(std::uint32_t width,
                                                                     std::uint32_t height) {
    if (auto refused = refusal(width, height)) return common::unexpected(std::move(*refused));
    return counted(inner_->create_render_target(width, height), width, height);
}

common::Result<TextureHandle> BudgetedRenderer::create_texture_from_pixels(
    std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels) {
    if (auto refused = refusal(width, height)) return common::unexpected(std::move(*refused));
    return counted(inner_->create_texture_from_pixels(width, height, pixels), width, height);
}

common::Result<TextureHandle> BudgetedRenderer::copy_texture_region(TextureHandle source,
                                                                    Rect region) {
    if (auto refused = refusal(region.w, region.h)) return common::unexpected(std::move(*refused));
    return counted(inner_->copy_texture_region(source, region), region.w, region.h);
}

common::Result<TextureHandle> BudgetedRenderer::create_map_texture(
    std::uint32_t width, std::uint32_t height, const std::vector<std::int32_t>& tiles) {
    if (auto refused = refusal(width, height)) return common::unexpected(std::move(*refused));
    return counted(inner_->create_map_texture(width, height, tiles), width, height);
}

void BudgetedRenderer::destroy_texture(TextureHandle texture) {
    inner_->destroy_texture(texture);
    auto it = bytes_by_texture_.find(texture.id);
    if (it == bytes_by_texture_.end()) return;
    releasing_ += it->second;
    bytes_by_texture_.erase(it);
}

void BudgetedRenderer::present() {
    inner_->present();
    used_ -= releasing_;
    releasing_ = 0;
}

common::Result<void> BudgetedRenderer::set_custom_cursor(const std::vector<std::uint8_t>& pixels,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::int32_t hotspot_x,
                                                         std::int32_t hotspot_y) {
    if (auto refused = refusal(width, height)) return common::unexpected(std::move(*refused));
    auto set = inner_->set_custom_cursor(pixels, width, height, hotspot_x, hotspot_y);
    if (!set) return set;
    // The cursor it replaces goes at the next present, as a destroyed
    // texture does.
    releasing_ += cursor_bytes_;
    cursor_bytes_ = std::uint64_t{width} * height * kBytesPerPixel;
    used_ += cursor_bytes_;
    return set;
}

void BudgetedRenderer::reset_cursor() {
    inner_->reset_cursor();
    releasing_ += cursor_bytes_;
    cursor_bytes_ = 0;
}

}  // namespace vozorode
