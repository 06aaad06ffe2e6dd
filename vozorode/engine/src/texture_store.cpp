/*
 * Keeps named images as CPU pixel copies charged to a shared TextureBudget, along with two maps of
 * GPU textures: sprite handles for drawing an image and render handles for drawing into it. New
 * pixels pass a length check and then a budget check before store swaps them in. store gives back
 * the old image's bytes and takes the new ones. Replacing or freeing an image destroys its sprite
 * texture, so the next ensure call rebuilds it from the current pixels. GPU textures are created
 * lazily, and a failed creation is not cached.
 */
#include "vozorode/texture_store.hpp"

#include "common/string_escape.hpp"
#include "deveviduvi/content_hash.hpp"
#include "vozorode/log.hpp"

#include <fmt/format.h>

#include <iostream>
#include <utility>

namespace vozorode {

std::optional<std::string> check_pixel_length(std::uint32_t width, std::uint32_t height,
                                              std::size_t length) {
    // Computed in 64 bits so the product cannot overflow: a 2x3 image must be exactly 24 bytes.
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (expected == length) return std::nullopt;
    return fmt::format("Pixel data of {} bytes does not match {}x{} ({} bytes expected)", length,
                       width, height, expected);
}

std::optional<std::string> TextureStore::refusal(std::string_view name, std::uint32_t width,
                                                 std::uint32_t height) const {
    auto it = images_.find(name);
    // The pixel size of an image already held under this name is passed as replaced, so it counts
    // as freed.
    return budget_->refusal(width, height, it == images_.end() ? 0 : it->second.pixels.size());
}

common::Result<DecodedImage> decode_picture(std::string_view data) {
    // Each failure carries its fixed prefix, and a bad picture also gets the image decoder's
    // message appended.
    auto bytes = deveviduvi::decode_base64(data);
    if (!bytes)
        return common::unexpected(std::string(kBase64DecodeError) + std::string(kInvalidBase64));
    auto decoded = decode_image(*bytes);
    if (!decoded) return common::unexpected(std::string(kImageDecodeError) + decoded.error());
    return decoded;
}

common::Result<ImageSize> TextureStore::load_image_data(const std::string& name,
                                                        std::string_view data,
                                                        std::optional<std::uint32_t> frame_width,
                                                        std::optional<std::uint32_t> frame_height,
                                                        Renderer& renderer) {
    auto decoded = decode_picture(data);
    if (!decoded) return common::unexpected(std::move(decoded).error());
    const ImageSize size{decoded->width, decoded->height};
    auto stored = insert_image_data(name, size.width, size.height, std::move(decoded->pixels),
                                    frame_width, frame_height, renderer);
    if (!stored) return common::unexpected(std::move(stored).error());
    return size;
}

common::Result<void> TextureStore::insert_image_data(const std::string& name, std::uint32_t width,
                                                     std::uint32_t height,
                                                     std::vector<std::uint8_t> pixels,
                                                     std::optional<std::uint32_t> frame_width,
                                                     std::optional<std::uint32_t> frame_height,
                                                     Renderer& renderer) {
    // Length is checked before the budget, so malformed pixel data is reported as such and never
    // reaches the budget question.
    if (auto mismatch = check_pixel_length(width, height, pixels.size()))
        return common::unexpected(std::move(*mismatch));
    if (auto refused = refusal(name, width, height)) return common::unexpected(std::move(*refused));
    replace_image(name, ImageData{std::move(pixels), frame_width, frame_height, width, height},
                  renderer);
    return {};
}

void TextureStore::replace_image(const std::string& name, ImageData image, Renderer& renderer) {
    // Destroys the old sprite texture so it is rebuilt from the new pixels; a render handle under
    // this name is left in place.
    invalidate_sprite_handle(name, renderer);
    store(name, std::move(image));
}

void TextureStore::store(const std::string& name, ImageData image) {
    // operator[] creates an empty entry for a new name, so its give_back is of zero bytes; giving
    // back before taking charges the budget only for the new size.
    ImageData& held = images_[name];
    budget_->give_back(held.pixels.size());
    budget_->take(image.pixels.size());
    held = std::move(image);
}

void TextureStore::insert_gpu_texture(const std::string& name, TextureHandle handle,
                                      std::uint32_t width, std::uint32_t height,
                                      Renderer& renderer) {
    invalidate_sprite_handle(name, renderer);
    if (auto it = render_handles_.find(name); it != render_handles_.end()) {
        renderer.destroy_texture(it->second);
        render_handles_.erase(it);
    }
    // The given handle becomes the sprite texture. The stored image has no pixels, so it is
    // charged nothing, and its frame equals its full size.
    sprite_handles_.insert_or_assign(name, handle);
    store(name, ImageData{{}, width, height, width, height});
}

const ImageData* TextureStore::get_image_data(const std::string& name) const {
    auto it = images_.find(name);
    return it == images_.end() ? nullptr : &it->second;
}

void TextureStore::set_frame_size(const std::string& name, std::uint32_t frame_width,
                                  std::uint32_t frame_height) {
    auto it = images_.find(name);
    // Unknown names are ignored.
    if (it == images_.end()) return;
    it->second.frame_width = frame_width;
    it->second.frame_height = frame_height;
}

void TextureStore::free_texture(const std::string& name, Renderer& renderer) {
    // Destroys both GPU textures and returns the pixel bytes to the budget; any part that does not
    // exist is skipped.
    invalidate_sprite_handle(name, renderer);
    if (auto it = render_handles_.find(name); it != render_handles_.end()) {
        renderer.destroy_texture(it->second);
        render_handles_.erase(it);
    }
    if (auto it = images_.find(name); it != images_.end()) {
        budget_->give_back(it->second.pixels.size());
        images_.erase(it);
    }
}

std::vector<std::string> TextureStore::image_names() const {
    std::vector<std::string> names;
    names.reserve(images_.size());
    for (const auto& [name, image] : images_) names.push_back(name);
    return names;
}

std::optional<TextureHandle> TextureStore::sprite_handle(const std::string& name) const {
    auto it = sprite_handles_.find(name);
    if (it == sprite_handles_.end()) return std::nullopt;
    return it->second;
}

std::optional<TextureHandle> TextureStore::ensure_sprite_handle(const std::string& name,
                                                                Renderer& renderer) {
    // Uploads the pixels on first use; a failed upload is not remembered, so the next call tries
    // again.
    if (auto existing = sprite_handle(name)) return existing;
    const ImageData* image = get_image_data(name);
    if (!image) return std::nullopt;
    auto created = renderer.create_texture_from_pixels(image->width, image->height, image->pixels);
    if (!created) return std::nullopt;
    sprite_handles_.emplace(name, *created);
    return *created;
}

void TextureStore::invalidate_sprite_handle(const std::string& name, Renderer& renderer) {
    // Clearing the failure mark lets a failure for the new contents be reported again.
    if (auto failed = failure_reported_.find(name); failed != failure_reported_.end())
        failure_reported_.erase(failed);
    auto it = sprite_handles_.find(name);
    if (it == sprite_handles_.end()) return;
    renderer.destroy_texture(it->second);
    sprite_handles_.erase(it);
}

void TextureStore::ensure_all_sprite_handles(const std::vector<std::string>& names,
                                             Renderer& renderer) {
    for (const auto& name : names) {
        if (sprite_handles_.contains(name)) continue;
        const ImageData* image = get_image_data(name);
        if (!image) continue;
        auto created =
            renderer.create_texture_from_pixels(image->width, image->height, image->pixels);
        if (!created) {
            // The name may come from a game server.
            if (failure_reported_.insert(name).second && budget_->worth_reporting(created.error()))
                std::cerr << fmt::format(fmt::runtime(kFailedToCreateSpriteTexture),
                                         common::escape_controls(name), image->width, image->height,
                                         created.error())
                          << '\n';
            continue;
        }
        // A success clears the mark so that a later failure is reported again.
        failure_reported_.erase(name);
        sprite_handles_.emplace(name, *created);
    }
}

std::optional<TextureHandle> TextureStore::image_render_handle(const std::string& name) const {
    auto it = render_handles_.find(name);
    if (it == render_handles_.end()) return std::nullopt;
    return it->second;
}

std::optional<TextureHandle> TextureStore::ensure_image_render_handle(const std::string& name,
                                                                      Renderer& renderer) {
    if (auto existing = image_render_handle(name)) return existing;
    const ImageData* image = get_image_data(name);
    if (!image) return std::nullopt;
    // Starts as an error so that both branches below simply assign it.
    common::Result<TextureHandle> created = common::unexpected(std::string());
    // An image that lives only on the GPU (a captured picture) starts as a
    // copy of its texture, so drawing into it keeps what was captured.
    const auto gpu_only = sprite_handle(name);
    // Applies only to an image with no pixels that has a sprite texture; an image with pixels gets
    // a fresh target, filled below.
    if (image->pixels.empty() && gpu_only)
        created = renderer.copy_texture_region(*gpu_only, Rect{0, 0, image->width, image->height});
    else
        created = renderer.create_render_target(image->width, image->height);
    // The failure is logged and not cached, so each later call retries and logs again.
    if (!created) {
        log::write(log::Level::Error, "vozorode::texture_store",
                   fmt::format("[quasogfx] Failed to create render target for image '{}': {}", name,
                               created.error()));
        return std::nullopt;
    }
    if (!image->pixels.empty())
        (void)renderer.update_texture_pixels(*created, image->pixels, image->width * 4);
    render_handles_.emplace(name, *created);
    return *created;
}

void TextureStore::set_virtual_layer(std::uint8_t target, std::string name) {
    // Each target holds one name, and setting it again replaces the previous name.
    virtual_layers_.insert_or_assign(target, std::move(name));
}

const std::string* TextureStore::virtual_layer_image(std::uint8_t target) const {
    auto it = virtual_layers_.find(target);
    // Null for a target never set; otherwise the pointer refers to the name stored in the map.
    return it == virtual_layers_.end() ? nullptr : &it->second;
}

}  // namespace vozorode
