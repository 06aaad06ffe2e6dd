/*
 * Wraps an inner renderer so that each texture it makes through these calls, and each custom
 * cursor, is checked against and charged to the shared TextureBudget at 4 bytes a pixel. While
 * engine_own_ is above zero, only the size limit applies and nothing is charged. Each creating
 * call asks refusal first, forwards to the inner renderer, then lets counted record the bytes
 * under the texture's id. destroy_texture and cursor changes move bytes into releasing_, and
 * present gives them back to the budget.
 */
#include "vozorode/budgeted_renderer.hpp"

#include "vozorode/engine.hpp"
#include "vozorode/image_decode.hpp"

#include <fmt/format.h>

#include <utility>

namespace vozorode {

std::optional<std::string> BudgetedRenderer::refusal(std::uint64_t width,
                                                     std::uint64_t height) const {
    // The size limit comes before the budget check, so an oversized picture is refused even while
    // the engine is making its own textures.
    if (!image_size_allowed(width, height))
        return fmt::format(fmt::runtime(kImageTooLarge), width, height, kMaxTextureDimension,
                           kMaxImagePixels);
    // Textures made while engine_own_ is above zero are held outside the budget.
    if (engine_own_ > 0) return std::nullopt;
    return budget_->refusal(width, height);
}

common::Result<TextureHandle> BudgetedRenderer::counted(common::Result<TextureHandle> made,
                                                        std::uint64_t width, std::uint64_t height) {
    // A failed creation takes nothing from the budget; an engine-own texture is not recorded, so
    // destroying it later gives nothing back.
    if (!made || engine_own_ > 0) return made;
    // For example, a 256 x 256 texture takes 262144 bytes.
    const std::uint64_t bytes = picture_bytes(width, height);
    budget_->take(bytes);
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
    // The bytes stay counted until the next present rather than returning at once.
    releasing_ += it->second;
    bytes_by_texture_.erase(it);
}

void BudgetedRenderer::present() {
    inner_->present();
    // std::exchange hands back everything released since the last present and zeroes releasing_ in
    // one step.
    budget_->give_back(std::exchange(releasing_, 0));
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
    // A failed set returned above, so the old cursor stays counted; a 32 x 32 cursor takes 4096
    // bytes.
    cursor_bytes_ = picture_bytes(width, height);
    budget_->take(cursor_bytes_);
    return set;
}

void BudgetedRenderer::reset_cursor() {
    inner_->reset_cursor();
    releasing_ += cursor_bytes_;
    cursor_bytes_ = 0;
}

}  // namespace vozorode
