/*
 * Keeps the renderer-side state of each layer: a size entry, a render target texture, and optional
 * tilemap, frame animation and shader transition entries, all keyed by layer id. The size in
 * `layers` decides the texture size, and ensure_target creates or rebuilds a layer's texture to
 * match it on demand, so callers ensure a layer before drawing through draw_to_layer or target.
 * destroy_layer and reset tear down every kind of entry together and give back the textures and
 * shaders the renderer holds for them. Animated layers have their own texture redrawn from one
 * frame layer's texture whenever tick_layer_animations finds a frame due.
 */
#include "vozorode/layer_manager.hpp"

#include <fmt/format.h>

#include <iostream>
#include <utility>

namespace vozorode {

// The clock and budget are kept by pointer, so both must outlive the manager.
LayerManager::LayerManager(const Clock& clock, TextureBudget& budget)
    : transition_clock(clock.now()), clock_(&clock), budget_(&budget) {}

// Returns a pointer into the map entry, or null when the id has no size entry.
LayerInfo* LayerManager::layer(Layer id) {
    auto it = layers.find(id);
    return it == layers.end() ? nullptr : &it->second;
}

// Looks a texture up without creating one, so a layer that was never ensured gives nullopt.
std::optional<TextureHandle> LayerManager::target(Layer id) const {
    auto it = targets.find(id);
    if (it == targets.end()) return std::nullopt;
    return it->second;
}

// insert_or_assign overwrites any earlier size, so ensure_target then rebuilds an existing texture
// whose size no longer matches.
common::Result<void> LayerManager::create_layer(Layer id, std::uint32_t width, std::uint32_t height,
                                                std::uint32_t default_width,
                                                std::uint32_t default_height, Renderer& renderer) {
    layers.insert_or_assign(id, LayerInfo{.width = width, .height = height});
    return ensure_target(id, default_width, default_height, renderer);
}

// The result is dropped because ensure_target already reports a failure, and callers check
// target() afterwards.
void LayerManager::ensure_layer(Layer id, std::uint32_t default_width, std::uint32_t default_height,
                                Renderer& renderer) {
    (void)ensure_target(id, default_width, default_height, renderer);
}

// try_emplace only inserts when the id is missing, so an existing size entry wins over the
// defaults.
common::Result<void> LayerManager::ensure_target(Layer id, std::uint32_t default_width,
                                                 std::uint32_t default_height, Renderer& renderer) {
    const LayerInfo& info =
        layers.try_emplace(id, LayerInfo{.width = default_width, .height = default_height})
            .first->second;
    const PixelSize wanted{info.width, info.height};
    // A texture of the right size is kept as it is; one of another size is destroyed before the
    // new one is made, so a failed creation leaves the layer with no target at all.
    if (auto it = targets.find(id); it != targets.end()) {
        if (renderer.texture_size(it->second) == wanted) return {};
        renderer.destroy_texture(it->second);
        targets.erase(it);
    }
    auto created = renderer.create_render_target(wanted.width, wanted.height);
    if (!created) {
        // Reports once per layer: a second failure for the same id finds it already in
        // failure_reported_ and stays silent until a success, destroy_layer or reset clears the
        // mark. The budget can also judge an error not worth printing.
        if (failure_reported_.insert(id).second && budget_->worth_reporting(created.error())) {
            std::cerr << fmt::format(fmt::runtime(kFailedToCreateLayerTexture), id, wanted.width,
                                     wanted.height, created.error())
                      << '\n';
        }
        return common::unexpected(std::move(created.error()));
    }
    failure_reported_.erase(id);
    targets.emplace(id, *created);
    return {};
}

void LayerManager::release_layer_extras(Layer id, TilemapState* tilemap, bool had_transition,
                                        Renderer& renderer) {
    // The map texture and a transition's shader belong to the renderer: a
    // layer that goes away must not leave them behind there.
    if (tilemap && tilemap->map_texture) renderer.destroy_texture(*tilemap->map_texture);
    if (had_transition) (void)renderer.set_layer_shader(id, std::nullopt, {}, {});
}

// Clearing the failure mark first means a layer recreated under the same id reports its first
// failure again.
void LayerManager::destroy_layer(Layer id, Renderer& renderer) {
    failure_reported_.erase(id);
    if (auto it = targets.find(id); it != targets.end()) {
        renderer.destroy_texture(it->second);
        targets.erase(it);
    }
    layers.erase(id);
    // The frame ids are moved out before the entry is erased, since erasing invalidates `it`. The
    // frames' textures go with the animation that owns them.
    if (auto it = animations.find(id); it != animations.end()) {
        const auto frames = std::move(it->second.frame_layer_ids);
        animations.erase(it);
        for (Layer frame : frames) {
            if (auto target_it = targets.find(frame); target_it != targets.end()) {
                renderer.destroy_texture(target_it->second);
                targets.erase(target_it);
            }
        }
    }
    // The removed tilemap is handed on so its map texture can be destroyed in the renderer.
    auto tilemap = destroy_tilemap(id);
    const bool had_transition = shader_transitions.erase(id) > 0;
    release_layer_extras(id, tilemap ? &*tilemap : nullptr, had_transition, renderer);
}

// If the texture cannot be created, nothing is drawn and only ensure_target's report appears.
void LayerManager::draw_to_layer(Layer id, std::uint32_t default_width,
                                 std::uint32_t default_height, Renderer& renderer,
                                 const DrawProcedure& draw) {
    ensure_layer(id, default_width, default_height, renderer);
    auto handle = target(id);
    if (!handle) return;
    auto drawn = renderer.draw_to_texture(*handle, draw);
    if (!drawn)
        std::cerr << fmt::format(fmt::runtime(kFailedToDrawToLayer), id, drawn.error()) << '\n';
}

// Does not create a target: a layer without one is left alone, and a drawing error is ignored.
void LayerManager::clear_layer(Layer id, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                               std::uint8_t a, Renderer& renderer) {
    auto handle = target(id);
    if (!handle) return;
    (void)renderer.draw_to_texture(*handle, [&](DrawingContext& context) {
        context.set_color(r, g, b, a);
        context.clear();
    });
}

TilemapState* LayerManager::tilemap_mut(Layer id) {
    auto it = tilemaps.find(id);
    return it == tilemaps.end() ? nullptr : &it->second;
}

// Replaces any earlier tilemap for the id; the new state starts with no map texture.
void LayerManager::create_tilemap(Layer id, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t tile_width, std::uint32_t tile_height,
                                  float speed_fps, std::string tileset,
                                  std::vector<std::int32_t> tiles,
                                  std::vector<vozorode_protocol::TilemapAnimation> animations_list,
                                  bool wrap_x, bool wrap_y) {
    tilemaps.insert_or_assign(id, TilemapState{
                                      .map_texture = std::nullopt,
                                      .tileset = std::move(tileset),
                                      .tiles = std::move(tiles),
                                      .animations = std::move(animations_list),
                                      .width = width,
                                      .height = height,
                                      .tile_width = tile_width,
                                      .tile_height = tile_height,
                                      .speed_fps = speed_fps,
                                      .wrap_x = wrap_x,
                                      .wrap_y = wrap_y,
                                  });
}

// Moves the state out before erasing, so the caller receives the map texture handle to release.
std::optional<TilemapState> LayerManager::destroy_tilemap(Layer id) {
    auto it = tilemaps.find(id);
    if (it == tilemaps.end()) return std::nullopt;
    TilemapState removed = std::move(it->second);
    tilemaps.erase(it);
    return removed;
}

// Tilemaps and shader transitions have their renderer resources released before their maps are
// cleared, since clearing first would lose the handles. Only layer 0 survives, sized to the
// screen, and it gets a texture only when it is next ensured.
void LayerManager::reset(std::uint32_t screen_width, std::uint32_t screen_height,
                         Renderer& renderer) {
    for (const auto& [id, handle] : targets) renderer.destroy_texture(handle);
    targets.clear();
    failure_reported_.clear();
    animations.clear();
    for (auto& [id, tilemap] : tilemaps) release_layer_extras(id, &tilemap, false, renderer);
    tilemaps.clear();
    layers.clear();
    for (const auto& [id, transition] : shader_transitions)
        release_layer_extras(id, nullptr, true, renderer);
    shader_transitions.clear();
    current_layer = 0;
    layers.emplace(0, LayerInfo{.width = screen_width, .height = screen_height});
}

// The frame layers lose their size entries but keep their textures, which the animation now owns.
// Display starts at frame 0 with the timer set from the clock.
void LayerManager::set_layer_animation(Layer id, std::vector<Layer> frame_layer_ids,
                                       std::uint32_t frame_time) {
    for (Layer frame : frame_layer_ids) layers.erase(frame);
    animations.insert_or_assign(id, LayerAnimation{
                                        .frame_layer_ids = std::move(frame_layer_ids),
                                        .last_switch = clock_->now(),
                                        .current_frame = 0,
                                        .frame_time = frame_time,
                                    });
}

// Only the frames' textures are destroyed here; the owner layer keeps its texture and its last
// drawn frame.
void LayerManager::clear_layer_animation(Layer id, Renderer& renderer) {
    auto it = animations.find(id);
    if (it == animations.end()) return;
    const auto frames = std::move(it->second.frame_layer_ids);
    animations.erase(it);
    for (Layer frame : frames) {
        if (auto target_it = targets.find(frame); target_it != targets.end()) {
            renderer.destroy_texture(target_it->second);
            targets.erase(target_it);
        }
    }
}

// Frames are advanced in a first pass and drawn in a second. The step index is taken after the
// increment, so frames [5, 6, 7] show 6, then 7, then 5, one per frame_time milliseconds.
void LayerManager::tick_layer_animations(Renderer& renderer) {
    if (animations.empty()) return;
    const Instant now = clock_->now();
    std::vector<std::pair<Layer, Layer>> due;
    for (auto& [id, animation] : animations) {
        if (animation.frame_layer_ids.empty()) continue;
        const auto elapsed = static_cast<std::uint32_t>(elapsed_ms(animation.last_switch, now));
        if (elapsed < animation.frame_time) continue;
        // The modulo wraps the index, e.g. with 3 frames, frame 2 is followed by 0.
        animation.current_frame = (animation.current_frame + 1) % animation.frame_layer_ids.size();
        animation.last_switch = now;
        due.emplace_back(id, animation.frame_layer_ids[animation.current_frame]);
    }
    for (const auto& [id, frame] : due) {
        const LayerInfo* info = layer(id);
        auto frame_target = target(frame);
        auto own_target = target(id);
        // A due frame is skipped when the owner has no size entry or either texture is missing,
        // but its index has already moved on.
        if (!info || !frame_target || !own_target) continue;
        // The frame texture is stretched to fill the owner's full size, over a background cleared
        // to transparent.
        const Rect destination{0, 0, info->width, info->height};
        (void)renderer.draw_to_texture(*own_target, [&](DrawingContext& context) {
            context.set_color(0, 0, 0, 0);
            context.clear();
            context.copy_texture(*frame_target, std::nullopt, destination);
        });
    }
}

}  // namespace vozorode
