#pragma once
// What frame composition keeps between frames: the sprite list and the layer
// list of the last frame, reused so that a steady frame allocates nothing,
// and the sprite order, sorted again only when it changed.

#include "vozorode/layer_manager.hpp"
#include "vozorode/renderer.hpp"
#include "vozorode/state.hpp"
#include "vozorode/texture_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vozorode {

// One sprite to draw this frame. The image name points into the sprite slot.
struct SpriteRenderInfo {
    std::string_view image{};
    std::uint32_t frame_width = 0;   // 0: not a sprite sheet
    std::uint32_t frame_height = 0;  // 0: not a sprite sheet
    std::int32_t z = 0;
    float x = 0.0f;
    float y = 0.0f;
    float alpha = 1.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float rotation = 0.0f;
    float origin_x = 0.0f;
    float origin_y = 0.0f;
    float rotate_origin_x = 0.5f;
    float rotate_origin_y = 0.5f;
    bool flip_x = false;
    bool flip_y = false;
    Layer layer = 0;
    std::uint32_t frame = 0;
    std::int32_t layer_scroll_x = 0;
    std::int32_t layer_scroll_y = 0;
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    std::uint16_t sprite_id = 0;
    // The image's render target or sprite texture, resolved when the list
    // is built.
    std::optional<TextureHandle> texture{};
};

// A sprite drawable this frame, with its image data looked up once.
struct LiveSprite {
    std::uint16_t id = 0;
    const state::SpriteState* slot = nullptr;
    const ImageData* image = nullptr;
};

struct FrameScratch {
    // The drawable sprites in slot order; sort keys (layer, z, place in that
    // list) as last seen, and the same keys sorted.
    std::vector<LiveSprite> live{};
    std::vector<std::uint64_t> keys_in_slot_order{};
    std::vector<std::uint64_t> seen_keys{};
    std::vector<std::uint64_t> sorted_keys{};
    std::vector<SpriteRenderInfo> sprites{};
    std::vector<std::pair<Layer, LayerInfo>> layers{};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tile_substitutions{};
    std::vector<float> tile_animation_table{};
    // The line input's buffer and cursor, as echoed this frame.
    std::string echo_text{};
    std::uint64_t sorts = 0;
};

// Four corners (top-left, top-right, bottom-left, bottom-right) of a drawn
// rectangle with its texture coordinates.
struct TransformedQuad {
    CornerQuad corners{};
    CornerQuad tex_coords{};
};

// The rectangle (x, y, width, height) turned clockwise by `rotation`
// degrees about the point at `rotate_origin` (fractions of the size, default
// the centre); flips change only the texture coordinates.
TransformedQuad compute_transformed_quad_with_origin(
    std::optional<std::pair<float, float>> rotate_origin, bool flip_x, bool flip_y, float x,
    float y, float width, float height, float rotation);

// Float to unsigned 32-bit: negative and NaN give 0, too large saturates.
std::uint32_t saturate_u32(float value);
// Float to signed 32-bit, truncated toward zero, saturating; NaN gives 0.
std::int32_t saturate_i32(float value);

}  // namespace vozorode
