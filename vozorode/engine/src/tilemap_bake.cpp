// Baking a layer's tile map into its render target, so that a screen
// transition starts from the picture the map shows.
#include "tile_window.hpp"
#include "vozorode/engine.hpp"

#include <vector>

namespace vozorode {

// Draws the map at the layer's scroll offset into the layer's render target and then sets that
// offset to zero, as the target now holds the scrolled picture. A layer with no map, no target or
// no tileset texture is left as it is.
void GfxEngine::bake_tilemap_to_layer(Layer layer) {
    const TilemapState* held = layer_manager_.tilemap_mut(layer);
    if (!held) return;
    const TilemapState map = *held;
    const LayerInfo* info = layer_manager_.layer(layer);
    const std::int32_t scroll_x = info ? info->scroll_x : 0;
    const std::int32_t scroll_y = info ? info->scroll_y : 0;
    auto target = layer_manager_.target(layer);
    if (!target) return;
    // The tileset is looked up as an image texture first, then as an existing sprite texture, and
    // only then is a sprite texture created for it.
    auto tileset = texture_store_.image_render_handle(map.tileset);
    if (!tileset) tileset = texture_store_.sprite_handle(map.tileset);
    if (!tileset) tileset = texture_store_.ensure_sprite_handle(map.tileset, *renderer_);
    if (!tileset) return;
    const std::uint32_t tile_width = map.tile_width == 0 ? 1 : map.tile_width;
    const ImageData* image = texture_store_.get_image_data(map.tileset);
    // Tiles per tileset row: a 128-pixel-wide image with 16-pixel tiles gives 8. Without image
    // data this is 1, or 0 for a zero tile width, and with 0 for_each_visible_tile draws nothing.
    const std::uint32_t columns = (image ? image->width : map.tile_width) / tile_width;
    const std::uint32_t t = tile_window::animation_time_ms(renderer_->shader_time(), map.speed_fps);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> substitutions;
    tile_window::substitutions(map.animations, t, substitutions);
    // The copies are gathered first and then drawn in a single draw_to_texture pass.
    std::vector<std::pair<Rect, Rect>> copies;
    tile_window::for_each_visible_tile(map, scroll_x, scroll_y, state_.screen_width,
                                       state_.screen_height, columns, substitutions,
                                       [&](const Rect& source, const Rect& destination) {
                                           copies.emplace_back(source, destination);
                                       });
    (void)renderer_->draw_to_texture(*target, [&](DrawingContext& context) {
        for (const auto& [source, destination] : copies)
            context.copy_texture(*tileset, source, destination);
    });
    if (LayerInfo* scrolled = layer_manager_.layer(layer)) {
        scrolled->scroll_x = 0;
        scrolled->scroll_y = 0;
    }
}

}  // namespace vozorode
