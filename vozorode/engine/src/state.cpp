/*
 * Stores sprite slots and shader tick counters. SpriteTable keeps slots in fixed-size chunks, made
 * on first write through the non-const operator[] and freed by release_if_unused once every slot
 * of a chunk equals the default; find and the const operator[] never allocate. GfxState records
 * sprite and layer shaders, restarting their tick at zero, and tick_shaders advances every live
 * one by one per call and reports the new values.
 */
#include "vozorode/state.hpp"

#include <algorithm>
#include <limits>

namespace vozorode::state {

SpriteState& SpriteTable::operator[](SpriteId id) {
    // id / kChunkSize picks the chunk and id % kChunkSize the slot; with a chunk size of 64, id
    // 130 is slot 2 of chunk 2.
    auto& chunk = chunks_[id / kChunkSize];
    if (!chunk) chunk = std::make_unique<Chunk>();
    return (*chunk)[id % kChunkSize];
}

const SpriteState& SpriteTable::operator[](SpriteId id) const {
    static const SpriteState kDefault{};
    const auto& chunk = chunks_[id / kChunkSize];
    return chunk ? (*chunk)[id % kChunkSize] : kDefault;
}

SpriteState* SpriteTable::find(SpriteId id) {
    const auto& chunk = chunks_[id / kChunkSize];
    return chunk ? &(*chunk)[id % kChunkSize] : nullptr;
}

void SpriteTable::release_if_unused(SpriteId id) {
    auto& chunk = chunks_[id / kChunkSize];
    if (!chunk) return;
    static const SpriteState kDefault{};
    for (const SpriteState& slot : *chunk)
        if (!(slot == kDefault)) return;
    chunk.reset();
}

void SpriteTable::retire(SpriteId id, std::uint32_t generation) {
    // Keeps the newest generation: retiring generation 3 and then 2 leaves 3.
    retired_[id] = std::max(retired_[id], generation);
}

std::size_t SpriteTable::chunk_count() const {
    std::size_t count = 0;
    for (const auto& chunk : chunks_) count += chunk ? 1 : 0;
    return count;
}

GfxState::GfxState() : layers(kLayerSlots) {}

void GfxState::set_layer_shader(Layer layer, std::optional<std::string> shader) {
    if (layer >= layers.size()) return;
    layers[layer] = LayerState{.shader = std::move(shader), .shader_tick = 0};
}

void GfxState::set_sprite_shader(SpriteId id, std::optional<std::string> shader) {
    auto& sprite = sprites[id];
    // Clearing leaves the id listed; tick_shaders drops it once it sees no shader.
    if (shader) shaded_sprites.insert(id);
    sprite.shader = std::move(shader);
    sprite.shader_tick = 0;
}

namespace {
std::uint32_t next_tick(std::uint32_t tick) {
    // Saturates: a tick at the uint32 maximum stays there instead of wrapping to zero.
    return tick == std::numeric_limits<std::uint32_t>::max() ? tick : tick + 1;
}
}  // namespace

GfxState::ShaderTicks GfxState::tick_shaders() {
    ShaderTicks ticks;
    for (auto it = shaded_sprites.begin(); it != shaded_sprites.end();) {
        SpriteState* sprite = sprites.find(*it);
        if (sprite == nullptr || !sprite->shader) {
            // erase returns the next position, so the iterator is advanced only when the entry
            // stays.
            it = shaded_sprites.erase(it);
            continue;
        }
        sprite->shader_tick = next_tick(sprite->shader_tick);
        ticks.sprites.emplace_back(*it, sprite->shader_tick);
        ++it;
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
