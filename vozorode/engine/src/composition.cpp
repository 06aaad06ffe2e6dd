// Frame composition: the layers in ascending order, each with its render
// target or tile map and then its sprites, onto the renderer's frame.
#include "tile_window.hpp"
#include "vozorode/engine.hpp"
#include "vozorode/frame_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vozorode {

// Builds each frame from engine state: the drawable sprites are first gathered into one list in
// drawing order, and then each layer is drawn with its render target, then its tile map, then its
// own sprites. Drawing order comes from a 64-bit key that packs layer, biased z and the sprite's
// place in slot order, and the sorted key list is kept between frames so an unchanged scene is not
// sorted again. collect_frame_sprites must run before the layer loop, which walks that sorted list
// with a single cursor that only moves forward. Tile maps use a one-pass shader when the tile
// count or the layer requires it, and otherwise go tile by tile. The saturating helpers clamp
// float positions and sizes into the integer ranges that rectangles take.
std::uint32_t saturate_u32(float value) {
    // The negated comparison also catches NaN, so NaN, zero and negative values all give 0.
    if (!(value > 0.0f)) return 0;
    // 4294967040 is the largest float below 2^32, so any larger float would overflow the cast and
    // is clamped instead.
    if (value > 4294967040.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

std::int32_t saturate_i32(float value) {
    // NaN fails every comparison below, so it is handled first.
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    // 2147483520 is the largest float below 2^31, so this value and anything above it map to the
    // maximum.
    if (value >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

namespace {

// Above this many tiles on screen a map is drawn by the one-pass shader.
constexpr std::uint64_t kMaxTileQuads = 16384;

constexpr float kDegreesToRadians = 0.017453292f;
// Angles within this many degrees of zero count as unrotated and take the axis-aligned path.
constexpr float kNoRotation = 1e-4f;

// Maps alpha in 0..1 to a byte, truncating: 0.5 gives 127. NaN and negatives give 0, and values
// above 1 clamp to 255.
std::uint8_t alpha_byte(float alpha) {
    const float scaled = alpha * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    return static_cast<std::uint8_t>(std::min(scaled, 255.0f));
}

// Layer in the top bits, then z (offset to sort as unsigned), then the
// sprite's place in the slot-ordered list of drawable sprites: ascending keys
// are the drawing order, slot order breaking ties. Equal key lists therefore
// sort the same way whichever slots they came from.
constexpr int kPlaceBits = 16;
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;
// Every slot's place must fit in the low 16 bits so that it never spills into the z field.
static_assert(state::kSpriteSlots <= kPlaceMask + 1);

std::uint64_t sort_key(Layer layer, std::int32_t z, std::size_t place) {
    // Flipping the sign bit makes unsigned order match signed order: z -1 becomes 0x7FFFFFFF and z
    // 0 becomes 0x80000000, so negative z draws first.
    const std::uint64_t biased_z = static_cast<std::uint32_t>(z) ^ 0x80000000u;
    // Bits 48 and up hold the layer, bits 16..47 hold z and bits 0..15 hold the place. Layer 2, z
    // 0, place 5 gives (2<<48)|(0x80000000<<16)|5.
    return (std::uint64_t{layer} << (32 + kPlaceBits)) | (biased_z << kPlaceBits) | place;
}
}  // namespace

// Corners come in the order top-left, top-right, bottom-left, bottom-right. Flips only swap
// texture coordinates, and rotation is in degrees about a pivot given as a fraction of the size.
TransformedQuad compute_transformed_quad_with_origin(
    std::optional<std::pair<float, float>> rotate_origin, bool flip_x, bool flip_y, float x,
    float y, float width, float height, float rotation) {
    const float left_u = flip_x ? 1.0f : 0.0f;
    const float right_u = flip_x ? 0.0f : 1.0f;
    const float top_v = flip_y ? 1.0f : 0.0f;
    const float bottom_v = flip_y ? 0.0f : 1.0f;
    TransformedQuad quad;
    quad.tex_coords = {Vec2{left_u, top_v}, Vec2{right_u, top_v}, Vec2{left_u, bottom_v},
                       Vec2{right_u, bottom_v}};
    // Near-zero rotation keeps the rectangle axis-aligned, and flips still take effect through the
    // swapped texture coordinates.
    if (std::fabs(rotation) <= kNoRotation) {
        quad.corners = {Vec2{x, y}, Vec2{x + width, y}, Vec2{x, y + height},
                        Vec2{x + width, y + height}};
        return quad;
    }
    // Without an origin the pivot is the centre. Width 10 and height 20 put it at (x+5, y+10).
    const auto [ox, oy] = rotate_origin.value_or(std::pair{0.5f, 0.5f});
    const float px = width * ox;
    const float py = height * oy;
    const float pivot_x = x + px;
    const float pivot_y = y + py;
    const float theta = rotation * kDegreesToRadians;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    const auto turn = [&](float dx, float dy) {
        return Vec2{pivot_x + dx * c - dy * s, pivot_y + dx * s + dy * c};
    };
    // Each corner is turned as an offset from the pivot. At 90 degrees (s=1, c=0) the top-left
    // offset (-5,-10) lands at (pivot_x+10, pivot_y-5).
    quad.corners = {turn(-px, -py), turn(width - px, -py), turn(-px, height - py),
                    turn(width - px, height - py)};
    return quad;
}

// The drawable sprites in drawing order. Only the slots that exist are
// visited, and the order is sorted again only when the sprites' keys differ
// from the last frame's.
void GfxEngine::collect_frame_sprites() {
    auto& scratch = frame_scratch_;
    auto& live = scratch.live;
    auto& keys = scratch.keys_in_slot_order;
    live.clear();
    keys.clear();
    // Neighbouring slots mostly share an image: its lookups are reused.
    const std::string* last_name = nullptr;
    const ImageData* last_image = nullptr;
    state_.sprites.for_each([&](state::SpriteId id, const state::SpriteState& sprite) {
        // Sprites that are inactive, hidden or without an image take no place in the list.
        if (!sprite.active || !sprite.visible || sprite.image.empty()) return;
        // The name is compared by value. On a change a sprite handle is created only if neither
        // kind of handle exists yet, and then the image data is looked up.
        if (!last_name || *last_name != sprite.image) {
            if (!texture_store_.image_render_handle(sprite.image) &&
                !texture_store_.sprite_handle(sprite.image))
                (void)texture_store_.ensure_sprite_handle(sprite.image, *renderer_);
            last_name = &sprite.image;
            last_image = texture_store_.get_image_data(sprite.image);
        }
        // Sprites whose image data is missing are dropped before a key is made, so places stay
        // dense from 0 to live.size()-1 and a key's low bits always index live.
        if (!last_image) return;
        keys.push_back(sort_key(sprite.layer, sprite.z, live.size()));
        live.push_back({id, &sprite, last_image});
    });
    // Equal key lists sort the same way, so last frame's sorted list is reused as is. Its place
    // bits refer to this frame's live entries, which were built in the same order.
    if (keys != scratch.seen_keys) {
        scratch.seen_keys = keys;
        scratch.sorted_keys = keys;
        // A list already in order, such as sprites all in one layer and z in slot order, skips the
        // sort, and sorts counts only real sorts.
        if (!std::is_sorted(scratch.sorted_keys.begin(), scratch.sorted_keys.end())) {
            std::sort(scratch.sorted_keys.begin(), scratch.sorted_keys.end());
            ++scratch.sorts;
        }
    }
    scratch.sprites.clear();
    // Handle and layer scroll lookups are redone only when the image pointer or the layer changes
    // from the previous sprite in drawing order.
    const ImageData* texture_of = nullptr;
    std::optional<TextureHandle> texture;
    std::optional<Layer> scroll_layer;
    std::int32_t scroll_x = 0;
    std::int32_t scroll_y = 0;
    for (std::uint64_t key : scratch.sorted_keys) {
        const LiveSprite& entry = live[key & kPlaceMask];
        const auto& sprite = *entry.slot;
        const ImageData* image = entry.image;
        if (image != texture_of) {
            texture = texture_store_.image_render_handle(sprite.image);
            if (!texture) texture = texture_store_.sprite_handle(sprite.image);
            texture_of = image;
        }
        if (scroll_layer != sprite.layer) {
            const LayerInfo* layer = layer_manager_.layer(sprite.layer);
            // A layer with no descriptor gives zero scroll.
            scroll_x = layer ? layer->scroll_x : 0;
            scroll_y = layer ? layer->scroll_y : 0;
            scroll_layer = sprite.layer;
        }
        SpriteRenderInfo info{
            .image = sprite.image,
            .frame_width = image->frame_width.value_or(0),
            .frame_height = image->frame_height.value_or(0),
            .z = sprite.z,
            .x = sprite.x,
            .y = sprite.y,
            .alpha = sprite.alpha,
            .scale_x = sprite.scale_x,
            .scale_y = sprite.scale_y,
            .rotation = sprite.rotation,
            .origin_x = sprite.origin_x,
            .origin_y = sprite.origin_y,
            .rotate_origin_x = sprite.rotate_origin_x,
            .rotate_origin_y = sprite.rotate_origin_y,
            .flip_x = sprite.flip_x,
            .flip_y = sprite.flip_y,
            .layer = sprite.layer,
            .frame = 0,
            .layer_scroll_x = scroll_x,
            .layer_scroll_y = scroll_y,
            .image_width = image->width,
            .image_height = image->height,
            .sprite_id = entry.id,
            .texture = texture,
        };
        // Out-of-range frames fall back to 0. A 64x32 sheet of 16x16 frames has 4*2=8 frames, so
        // frame 9 draws frame 0. A frame wider than the sheet gives 0 frames.
        if (info.frame_width != 0 && info.frame_height != 0) {
            const std::uint64_t frames = std::uint64_t{info.image_width / info.frame_width} *
                                         (info.image_height / info.frame_height);
            if (sprite.frame < frames) info.frame = sprite.frame;
        }
        scratch.sprites.push_back(info);
    }
}

// The layer alpha is set on the texture itself before every draw, because sprites that share a
// texture may differ in alpha.
void GfxEngine::draw_sprite(const SpriteRenderInfo& sprite) {
    const auto texture = sprite.texture;
    if (!texture) return;
    renderer_->set_texture_alpha(*texture, alpha_byte(sprite.alpha));
    std::optional<Rect> source;
    float base_width = static_cast<float>(sprite.image_width);
    float base_height = static_cast<float>(sprite.image_height);
    if (sprite.frame_width != 0 && sprite.frame_height != 0) {
        const std::uint32_t columns = sprite.image_width / sprite.frame_width;
        // A frame wider than its sheet has no cell to show.
        if (columns == 0) return;
        // Frames run left to right, then down. Frame 5 in 4 columns of 16x16 cells is column 1,
        // row 1, which is the source (16,16,16,16).
        source = Rect{static_cast<std::int32_t>((sprite.frame % columns) * sprite.frame_width),
                      static_cast<std::int32_t>((sprite.frame / columns) * sprite.frame_height),
                      sprite.frame_width, sprite.frame_height};
        base_width = static_cast<float>(sprite.frame_width);
        base_height = static_cast<float>(sprite.frame_height);
    }
    // The scaled size saturates, so negative or NaN scales give zero width or height.
    const std::uint32_t width = saturate_u32(base_width * sprite.scale_x);
    const std::uint32_t height = saturate_u32(base_height * sprite.scale_y);
    // The origin is a fraction of the scaled size, and the layer scroll is subtracted. x 100,
    // scroll 20, origin 0.5 and width 32 give left 64.
    const float left = sprite.x - static_cast<float>(sprite.layer_scroll_x) -
                       sprite.origin_x * static_cast<float>(width);
    const float top = sprite.y - static_cast<float>(sprite.layer_scroll_y) -
                      sprite.origin_y * static_cast<float>(height);
    // The id is set only for this one draw and cleared afterwards, so later draws are not
    // attributed to this sprite.
    renderer_->set_current_sprite_id(sprite.sprite_id);
    // A plain rectangle copy cannot flip, so a flipped sprite also takes the quad path.
    if (std::fabs(sprite.rotation) <= kNoRotation && !sprite.flip_x && !sprite.flip_y) {
        (void)renderer_->copy_to_screen(*texture, source,
                                        Rect{saturate_i32(left), saturate_i32(top), width, height});
    } else {
        // The rotate origin is always passed, so the centre default in
        // compute_transformed_quad_with_origin never applies to sprites.
        const auto quad = compute_transformed_quad_with_origin(
            std::pair{sprite.rotate_origin_x, sprite.rotate_origin_y}, sprite.flip_x, sprite.flip_y,
            left, top, static_cast<float>(width), static_cast<float>(height), sprite.rotation);
        (void)renderer_->copy_to_screen_quad(*texture, source, quad.corners, quad.tex_coords);
    }
    renderer_->set_current_sprite_id(std::nullopt);
}

void GfxEngine::draw_layer_tilemap(Layer layer, const LayerInfo& info) {
    const TilemapState* map = layer_manager_.tilemap_mut(layer);
    if (!map) return;
    // The tileset is found the same way as a sprite's texture: render handle, then sprite handle,
    // then a newly made sprite handle.
    auto tileset = texture_store_.image_render_handle(map->tileset);
    if (!tileset) tileset = texture_store_.sprite_handle(map->tileset);
    if (!tileset) tileset = texture_store_.ensure_sprite_handle(map->tileset, *renderer_);
    if (!tileset) return;
    const ImageData* image = texture_store_.get_image_data(map->tileset);
    // Without image data the tileset is taken as one tile in size, which gives one column.
    const std::uint32_t tileset_width = image ? image->width : map->tile_width;
    const std::uint32_t tileset_height = image ? image->height : map->tile_height;
    const std::uint32_t t =
        tile_window::animation_time_ms(renderer_->shader_time(), map->speed_fps);
    renderer_->set_current_layer_id(layer);
    // Tile quads go to the screen as one batch that reads each pixel once,
    // like any picture; the one-pass map shader reads the map and then the
    // tileset for every pixel, which costs a software rasteriser half again
    // as much. It serves layers with a shader, and maps of tiles so small
    // that the quads would outnumber what a frame's vertices should carry.
    const std::uint64_t tiles_on_screen =
        (std::uint64_t{state_.screen_width} / std::max<std::uint32_t>(map->tile_width, 1) + 2) *
        (std::uint64_t{state_.screen_height} / std::max<std::uint32_t>(map->tile_height, 1) + 2);
    // The shader path needs the map's own texture, and without one tile quads are always used.
    if (map->map_texture &&
        (tiles_on_screen > kMaxTileQuads || renderer_->layer_needs_tilemap_pass(layer))) {
        std::vector<float>& table = frame_scratch_.tile_animation_table;
        table.clear();
        // The table holds at most eight animations of eight floats each: base tile, frame time,
        // frame count, then five frame slots padded with zeros.
        for (std::size_t i = 0; i < map->animations.size() && i < 8; ++i) {
            const auto& animation = map->animations[i];
            table.push_back(static_cast<float>(animation.base_tile));
            table.push_back(static_cast<float>(animation.frame_time_ms));
            table.push_back(static_cast<float>(animation.frames.size()));
            for (std::size_t f = 0; f < 5; ++f)
                table.push_back(
                    f < animation.frames.size() ? static_cast<float>(animation.frames[f]) : 0.0f);
        }
        auto drawn = renderer_->render_tilemap(
            *tileset, *map->map_texture, map->width, map->height, map->tile_width, map->tile_height,
            tileset_width, tileset_height, info.scroll_x, info.scroll_y,
            Rect{0, 0, state_.screen_width, state_.screen_height}, t, table, map->wrap_x,
            map->wrap_y);
        // If the shader draw fails, control falls through to the tile-by-tile path.
        if (drawn) {
            renderer_->set_current_layer_id(std::nullopt);
            return;
        }
    }
    // Tile by tile: only the cells on screen, wrapping as the one-pass
    // shader does, so a map never vanishes when that shader cannot run.
    tile_window::substitutions(map->animations, t, frame_scratch_.tile_substitutions);
    // Tiles per tileset row, which turns a tile index into a source cell.
    const std::uint32_t columns = tileset_width / std::max<std::uint32_t>(map->tile_width, 1);
    tile_window::for_each_visible_tile(
        *map, info.scroll_x, info.scroll_y, state_.screen_width, state_.screen_height, columns,
        frame_scratch_.tile_substitutions, [&](const Rect& source, const Rect& destination) {
            (void)renderer_->copy_to_screen(*tileset, source, destination);
        });
    renderer_->set_current_layer_id(std::nullopt);
}

void GfxEngine::render_frame() {
    // Without a window nothing is collected or drawn.
    if (!renderer_->has_window()) return;
    collect_frame_sprites();
    auto& layers = frame_scratch_.layers;
    layers.clear();
    for (const auto& entry : layer_manager_.layers) layers.push_back(entry);
    compose_gamepad_layer();
    // The echo text is rasterised before the screen is cleared and is drawn later, on its own
    // layer.
    const auto echo = line_input_echo();
    renderer_->clear_screen(0, 0, 0, 255);
    const auto& sprites = frame_scratch_.sprites;
    std::size_t next_sprite = 0;
    for (const auto& [id, info] : layers) {
        // A layer with a render target draws it first, blended at the layer's alpha.
        if (auto target = layer_manager_.target(id)) {
            renderer_->set_texture_blend(*target, true);
            renderer_->set_texture_alpha(*target, alpha_byte(info.alpha));
            renderer_->set_current_layer_id(id);
            const bool has_map = layer_manager_.tilemaps.contains(id);
            bool drawn = false;
            // Wrapping is used only for layers without a tile map. A map's target is placed at the
            // origin without scroll, and other targets are offset by the negative scroll.
            if ((info.wrap_x || info.wrap_y) && !has_map)
                drawn = renderer_
                            ->render_wrapped_layer(
                                *target, info.scroll_x, info.scroll_y, info.width, info.height,
                                info.wrap_x, info.wrap_y, state_.screen_width, state_.screen_height)
                            .has_value();
            // Reached when the layer does not wrap or the wrapped render returns nothing.
            if (!drawn) {
                const Rect destination =
                    has_map ? Rect{0, 0, info.width, info.height}
                            : Rect{-info.scroll_x, -info.scroll_y, info.width, info.height};
                (void)renderer_->copy_to_screen(*target, std::nullopt, destination);
            }
            renderer_->set_current_layer_id(std::nullopt);
        }
        draw_layer_tilemap(id, info);
        // Sprites of layers without a descriptor are passed over.
        while (next_sprite < sprites.size() && sprites[next_sprite].layer < id) ++next_sprite;
        for (; next_sprite < sprites.size() && sprites[next_sprite].layer == id; ++next_sprite)
            draw_sprite(sprites[next_sprite]);
        // The echo goes above this layer's sprites.
        if (echo && id == line_input_.layer) draw_line_input_echo(*echo);
    }
}

std::optional<text_renderer::TextPixels> GfxEngine::line_input_echo() {
    // Returns nothing when input is inactive or the text with its cursor is empty.
    if (!line_input_.active) return std::nullopt;
    auto& text = frame_scratch_.echo_text;
    text = line_input_.buffer;
    if (line_input_.cursor_visible) text += line_input_.cursor;
    if (text.empty()) return std::nullopt;
    const auto& style = state_.text_state(line_input_.layer);
    // The background is filled only if the layer's text style has a background colour.
    const auto fg = palette_.color(style.fg_color);
    std::optional<text_renderer::Rgba> bg;
    if (style.bg_color) {
        const auto c = palette_.color(*style.bg_color);
        bg = text_renderer::Rgba{c.r, c.g, c.b, c.a};
    }
    return text_renderer_.rasterize_text_to_pixels(text, current_font_, current_font_size_,
                                                   {fg.r, fg.g, fg.b, fg.a}, bg);
}

void GfxEngine::draw_line_input_echo(const text_renderer::TextPixels& echo) {
    // The line being typed shows however much of the budget the run took.
    BudgetedRenderer::EngineOwn own(*renderer_);
    // A texture is made and destroyed for each frame's echo.
    auto texture = renderer_->create_texture_from_pixels(echo.width, echo.height, echo.pixels);
    if (!texture) return;
    renderer_->set_texture_blend(*texture, true);
    // The position is clamped to the largest int32 so that large unsigned values do not turn
    // negative.
    const Rect destination{static_cast<std::int32_t>(std::min<std::uint32_t>(
                               line_input_.x, std::numeric_limits<std::int32_t>::max())),
                           static_cast<std::int32_t>(std::min<std::uint32_t>(
                               line_input_.y, std::numeric_limits<std::int32_t>::max())),
                           echo.width, echo.height};
    (void)renderer_->copy_to_screen(*texture, std::nullopt, destination);
    // The texture is destroyed even if the copy failed.
    renderer_->destroy_texture(*texture);
}

}  // namespace vozorode
