#pragma once
// The engine's named images: CPU pixels plus, made on first use, a sprite
// texture for drawing the image and a render target for drawing into it.
// The pixels an image keeps count against the run's texture budget, as its
// textures do.

#include "common/expected.hpp"
#include "vozorode/image_decode.hpp"
#include "vozorode/renderer.hpp"
#include "vozorode/texture_budget.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vozorode {

struct ImageData {
    // Empty for an image registered from a GPU texture.
    std::vector<std::uint8_t> pixels{};
    std::optional<std::uint32_t> frame_width{};
    std::optional<std::uint32_t> frame_height{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr std::string_view kBase64DecodeError = "Base64 decode error: ";
inline constexpr std::string_view kImageDecodeError = "Image decode error: ";
inline constexpr std::string_view kInvalidBase64 = "invalid base64 text";
inline constexpr std::string_view kFailedToCreateSpriteTexture =
    "[quasogfx] Failed to create sprite texture '{}' ({}x{}): {}";

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// "Pixel data of {} bytes does not match {}x{} ({} bytes expected)", or
// nothing when the length is right.
std::optional<std::string> check_pixel_length(std::uint32_t width, std::uint32_t height,
                                              std::size_t length);

// `data` is a picture file as base64 text; a failure starts with
// kBase64DecodeError or kImageDecodeError.
common::Result<DecodedImage> decode_picture(std::string_view data);

class TextureStore {
  public:
    explicit TextureStore(TextureBudget& budget) : budget_(&budget) {}

    // Nothing when the budget has room for a width x height image under
    // `name`, the pixels of the image it would replace given back; else
    // why not. Asked before the pixels are made.
    std::optional<std::string> refusal(std::string_view name, std::uint32_t width,
                                       std::uint32_t height) const;
    // `data` is the picture file as base64 text. A picture without room is
    // refused once decoded.
    common::Result<ImageSize> load_image_data(const std::string& name, std::string_view data,
                                              std::optional<std::uint32_t> frame_width,
                                              std::optional<std::uint32_t> frame_height,
                                              Renderer& renderer);
    // Refuses pixels whose length is not width x height x 4, and pixels
    // without room.
    common::Result<void> insert_image_data(const std::string& name, std::uint32_t width,
                                           std::uint32_t height, std::vector<std::uint8_t> pixels,
                                           std::optional<std::uint32_t> frame_width,
                                           std::optional<std::uint32_t> frame_height,
                                           Renderer& renderer);
    void insert_gpu_texture(const std::string& name, TextureHandle handle, std::uint32_t width,
                            std::uint32_t height, Renderer& renderer);
    const ImageData* get_image_data(const std::string& name) const;
    void set_frame_size(const std::string& name, std::uint32_t frame_width,
                        std::uint32_t frame_height);
    void free_texture(const std::string& name, Renderer& renderer);
    std::vector<std::string> image_names() const;

    std::optional<TextureHandle> sprite_handle(const std::string& name) const;
    std::optional<TextureHandle> ensure_sprite_handle(const std::string& name, Renderer& renderer);
    void invalidate_sprite_handle(const std::string& name, Renderer& renderer);
    // A texture that cannot be made is reported on standard error once, not
    // at every frame, until the image has one or is replaced or freed; one
    // refused for want of room only as the budget allows.
    void ensure_all_sprite_handles(const std::vector<std::string>& names, Renderer& renderer);
    std::optional<TextureHandle> image_render_handle(const std::string& name) const;
    std::optional<TextureHandle> ensure_image_render_handle(const std::string& name,
                                                            Renderer& renderer);

    void set_virtual_layer(std::uint8_t target, std::string name);
    const std::string* virtual_layer_image(std::uint8_t target) const;

  private:
    void replace_image(const std::string& name, ImageData image, Renderer& renderer);
    // Stores the image, its pixels taking the place of the old one's in
    // the budget.
    void store(const std::string& name, ImageData image);

    TextureBudget* budget_;
    std::map<std::string, ImageData, std::less<>> images_{};
    std::map<std::string, TextureHandle, std::less<>> sprite_handles_{};
    std::map<std::string, TextureHandle, std::less<>> render_handles_{};
    std::map<std::uint8_t, std::string> virtual_layers_{};
    std::set<std::string, std::less<>> failure_reported_{};
};

}  // namespace vozorode
