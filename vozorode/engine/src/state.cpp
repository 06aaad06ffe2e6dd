#include "vozorode/state.hpp"

#include <limits>

namespace vozorode::state {

GfxState::GfxState() : sprites(kSpriteSlots), layers(kLayerSlots) {}

void GfxState::set_layer_shader(Layer layer, std::optional<std::string> shader) {
    if (layer >= layers.size()) return;
    layers[layer] = LayerState{.shader = std::move(shader), .shader_tick = 0};
}

void GfxState::set_sprite_shader(SpriteId id, std::optional<std::string> shader) {
    if (id >= sprites.size()) return;
    sprites[id].shader = std::move(shader);
    sprites[id].shader_tick = 0;
}

namespace {
std::uint32_t next_tick(std::uint32_t tick) {
    return tick == std::numeric_limits<std::uint32_t>::max() ? tick : tick + 1;
}
}  // namespace

GfxState::ShaderTicks GfxState::tick_shaders() {
    ShaderTicks ticks;
    for (std::size_t id = 0; id < sprites.size(); ++id) {
        auto& sprite = sprites[id];
        if (!sprite.shader) continue;
        sprite.shader_tick = next_tick(sprite.shader_tick);
        ticks.sprites.emplace_back(static_cast<SpriteId>(id), sprite.shader_tick);
    }
    for (std::size_t id = 0; id < layers.size(); ++id) {
        auto& layer = layers[id];
        if (!layer.shader) continue;
        layer.shader_tick = next_tick(layer.shader_tick);
        ticks.layers.emplace_back(static_cast<Layer>(id), layer.shader_tick);
    }
    return ticks;
}

}  // namespace vozorode::state
