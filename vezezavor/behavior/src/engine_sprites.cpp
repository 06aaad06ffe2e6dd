/*
 * Keeps the engine's sprite records and the table of texture sizes, each behind its own
 * reader/writer lock: queries take it shared and changes take it exclusive. A sprite's x and y are
 * relative to its optional parent, and world_position adds them up the chain. Image width and
 * height are copied from the size table when a sprite is registered or updated, so sizes must be
 * registered first to be nonzero. Removing an id raises its count, and that count becomes the
 * generation of the next sprite given the id. Parent links, solid flags and new particles go into
 * index sets that the tick reads.
 */
#include <mutex>

#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor {

namespace behavior {

// Adds each x and y from the sprite up through its parents. It stops at a missing id or at a
// sprite with no parent, so a missing id gives (0,0). A child at (5,3) under a parentless parent
// at (10,20) gives (15,23).
Vec2d world_position(const std::unordered_map<SpriteId, SpriteState>& sprites, SpriteId id) {
    Vec2d position{};
    SpriteId current = id;
    // At most one step more than the table has sprites, so a loop of parents cannot spin forever.
    for (std::size_t steps = 0; steps <= sprites.size(); ++steps) {
        const auto found = sprites.find(current);
        if (found == sprites.end()) break;
        position.x += found->second.x;
        position.y += found->second.y;
        if (!found->second.parent) break;
        current = *found->second.parent;
    }
    return position;
}

}  // namespace behavior

// Particle ids are handed out from kFirstParticleId upward.
BehaviorEngine::BehaviorEngine(behavior::RandomSource random) : random_(std::move(random)) {
    next_particle_id_.value = kFirstParticleId;
}

// The name must match the registered key exactly. An unknown image gives a size of 0 by 0.
std::pair<double, double> BehaviorEngine::texture_size(std::string_view image) const {
    std::shared_lock lock(texture_sizes_.mutex);
    const auto found = texture_sizes_.value.find(std::string(image));
    if (found == texture_sizes_.value.end()) return {0.0, 0.0};
    return {static_cast<double>(found->second.first), static_cast<double>(found->second.second)};
}

void BehaviorEngine::register_sprite(SpriteId id, std::string image,
                                     std::optional<std::uint32_t> frame, double x, double y) {
    // The size is read before the sprite lock is taken, so the two locks are never held together
    // here.
    const auto [width, height] = texture_size(image);
    SpriteState sprite;
    sprite.texture = std::move(image);
    sprite.frame = frame;
    sprite.x = sprite.base_x = x;
    sprite.y = sprite.base_y = y;
    sprite.image_width = width;
    sprite.image_height = height;
    std::unique_lock lock(sprites_.mutex);
    // The generation is the number of earlier removals of this id. An id removed twice comes back
    // with generation 2, so its updates can be told from those of the sprites before it.
    sprite.generation = generation_locked(id);
    // An existing record is replaced whole by this fresh one, which loses its parent, behaviours
    // and meta. Its generation does not rise, because nothing was removed.
    sprites_.value.insert_or_assign(id, std::move(sprite));
}

// Here x and y are world coordinates. For a child they are turned into an offset from the parent:
// with the parent at world (100,50), a target of (120,60) is stored as (20,10). Returns false if
// the sprite is unknown.
bool BehaviorEngine::update_sprite(SpriteId id, std::string image,
                                   std::optional<std::uint32_t> frame, double x, double y) {
    const auto [width, height] = texture_size(image);
    std::unique_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return false;
    SpriteState& sprite = found->second;
    if (sprite.parent) {
        const Vec2d parent = behavior::world_position(sprites_.value, *sprite.parent);
        x -= parent.x;
        y -= parent.y;
    }
    sprite.x = sprite.base_x = x;
    sprite.y = sprite.base_y = y;
    sprite.image_width = width;
    sprite.image_height = height;
    sprite.texture = std::move(image);
    sprite.frame = frame;
    return true;
}

// The caller must hold the sprite lock, shared or exclusive. An id that was never removed gives 0.
std::uint32_t BehaviorEngine::generation_locked(SpriteId id) const {
    const auto found = sprites_.removal_counts.find(id);
    return found == sprites_.removal_counts.end() ? 0 : found->second;
}

// The caller must hold the sprite lock exclusively. Erasing an absent id leaves its count
// unchanged. The global removals counter lets the tick see removals made while it stepped aside
// and refresh its pointers.
std::uint32_t BehaviorEngine::remove_locked(SpriteId id) {
    if (sprites_.value.erase(id) == 0) return generation_locked(id);
    ++sprites_.removals;
    return ++sprites_.removal_counts[id];
}

std::uint32_t BehaviorEngine::sprite_generation(SpriteId id) const {
    std::shared_lock lock(sprites_.mutex);
    return generation_locked(id);
}

// The particle lifetime is dropped too. Otherwise the tick would later expire this id and remove
// whatever sprite then holds it.
std::uint32_t BehaviorEngine::unregister_sprite(SpriteId id) {
    std::uint32_t generation = 0;
    {
        std::unique_lock lock(sprites_.mutex);
        generation = remove_locked(id);
    }
    std::unique_lock lock(particle_lifetimes_.mutex);
    particle_lifetimes_.value.erase(id);
    return generation;
}

// Returns a copy of the record, taken under the shared lock.
std::optional<behavior::SpriteState> BehaviorEngine::get_sprite_state(SpriteId id) const {
    std::shared_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return std::nullopt;
    return found->second;
}

// Gives the scaled box with its top left placed at the world position minus origin times size. At
// world (100,100), an image of 32 by 16, scale 2 and origin 0.5, the width is 64, the height is 32
// and the box starts at (68,84).
std::optional<behavior::SpriteBox> BehaviorEngine::get_sprite_pos(SpriteId id) const {
    std::shared_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return std::nullopt;
    const SpriteState& sprite = found->second;
    const Vec2d world = behavior::world_position(sprites_.value, id);
    const double width = sprite.image_width * sprite.scale_x;
    const double height = sprite.image_height * sprite.scale_y;
    return SpriteBox{world.x - sprite.origin_x * width, world.y - sprite.origin_y * height, width,
                     height, sprite.visible};
}

void BehaviorEngine::set_sprite_visible(SpriteId id, bool visible) {
    modify(id, [&](SpriteState& s) { s.visible = visible; });
}

// Setting true adds the id to the solid set. Setting false leaves it in the set, and the tick
// drops it when it next filters that set while walls exist.
void BehaviorEngine::update_sprite_solid(SpriteId id, bool solid) {
    std::unique_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return;
    found->second.solid = solid;
    if (solid) sprites_.solid.insert(id);
}

void BehaviorEngine::update_sprite_layer(SpriteId id, std::uint8_t layer) {
    modify(id, [&](SpriteState& s) { s.layer = layer; });
}

void BehaviorEngine::update_sprite_flip(SpriteId id, bool flip_x, bool flip_y) {
    modify(id, [&](SpriteState& s) {
        s.flip_x = flip_x;
        s.flip_y = flip_y;
    });
}

void BehaviorEngine::update_sprite_alpha(SpriteId id, double alpha) {
    modify(id, [&](SpriteState& s) { s.alpha = alpha; });
}

void BehaviorEngine::update_sprite_scale(SpriteId id, double scale_x, double scale_y) {
    modify(id, [&](SpriteState& s) {
        s.scale_x = scale_x;
        s.scale_y = scale_y;
    });
}

void BehaviorEngine::update_sprite_rotation(SpriteId id, double angle) {
    modify(id, [&](SpriteState& s) { s.rotation = angle; });
}

void BehaviorEngine::update_sprite_rotate_origin(SpriteId id, double x, double y) {
    modify(id, [&](SpriteState& s) {
        s.rotate_origin_x = x;
        s.rotate_origin_y = y;
    });
}

// Unlike update_sprite, x and y are stored as given, that is relative to any parent.
void BehaviorEngine::update_sprite_position(SpriteId id, double x, double y) {
    modify(id, [&](SpriteState& s) {
        s.x = s.base_x = x;
        s.y = s.base_y = y;
    });
}

void BehaviorEngine::update_sprite_max_velocity(SpriteId id, std::optional<double> cap_x,
                                                std::optional<double> cap_y) {
    modify(id, [&](SpriteState& s) {
        s.max_velocity_x = cap_x;
        s.max_velocity_y = cap_y;
    });
}

void BehaviorEngine::update_sprite_max_acceleration(SpriteId id, std::optional<double> cap_x,
                                                    std::optional<double> cap_y) {
    modify(id, [&](SpriteState& s) {
        s.max_acceleration_x = cap_x;
        s.max_acceleration_y = cap_y;
    });
}

// Clears the caps, all velocities, rotation and flips. Position, alpha, scale and running
// behaviours stay as they are.
void BehaviorEngine::reset_sprite_physics(SpriteId id) {
    modify(id, [](SpriteState& s) {
        s.max_velocity_x.reset();
        s.max_velocity_y.reset();
        s.max_acceleration_x.reset();
        s.max_acceleration_y.reset();
        s.velocity_x = s.velocity_y = 0.0;
        s.command_velocity_x = s.command_velocity_y = 0.0;
        s.accel_velocity_x = s.accel_velocity_y = 0.0;
        s.rotation = 0.0;
        s.flip_x = s.flip_y = false;
    });
}

void BehaviorEngine::set_sprite_tag(SpriteId id, std::string tag) {
    modify(id, [&](SpriteState& s) { s.tag = std::move(tag); });
}

// With no key the value goes into the single meta_value slot. With a key it replaces any earlier
// value under that key.
void BehaviorEngine::set_sprite_meta(SpriteId id, std::optional<std::string> key, Value value) {
    modify(id, [&](SpriteState& s) {
        if (key) {
            s.meta.insert_or_assign(std::move(*key), std::move(value));
        } else {
            s.meta_value = std::move(value);
        }
    });
}

// Gives nullopt for an unknown sprite or an unknown key. With no key it returns meta_value as
// stored.
std::optional<Value> BehaviorEngine::get_sprite_meta(SpriteId id,
                                                     const std::optional<std::string>& key) const {
    std::shared_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return std::nullopt;
    const SpriteState& sprite = found->second;
    if (!key) return sprite.meta_value;
    const auto entry = sprite.meta.find(*key);
    if (entry == sprite.meta.end()) return std::nullopt;
    return entry->second;
}

// Keeps the sprite's world position unchanged by recomputing its offset. At world (30,40) under a
// new parent at world (10,10) it stores (20,30). Detaching stores the world position itself. An
// unknown parent has world (0,0), so the offset equals the world position.
void BehaviorEngine::set_sprite_parent(SpriteId id, std::optional<SpriteId> parent) {
    if (parent == id) return;
    std::unique_lock lock(sprites_.mutex);
    auto& sprites = sprites_.value;
    const auto found = sprites.find(id);
    if (found == sprites.end()) return;
    const Vec2d world = behavior::world_position(sprites, id);
    if (!parent) {
        found->second.x = found->second.base_x = world.x;
        found->second.y = found->second.base_y = world.y;
        found->second.parent.reset();
        return;
    }
    // A parent that descends from the sprite would close a loop whose world
    // position has no meaning: refuse it.
    SpriteId ancestor = *parent;
    // Walks up from the new parent, bounded like world_position. Meeting the sprite itself means a
    // loop, and the call then changes nothing.
    for (std::size_t steps = 0; steps <= sprites.size(); ++steps) {
        if (ancestor == id) return;
        const auto link = sprites.find(ancestor);
        if (link == sprites.end() || !link->second.parent) break;
        ancestor = *link->second.parent;
    }
    const Vec2d parent_world = behavior::world_position(sprites, *parent);
    found->second.x = found->second.base_x = world.x - parent_world.x;
    found->second.y = found->second.base_y = world.y - parent_world.y;
    found->second.parent = parent;
    // The tick compares this count before and after its loop to decide whether to recompute world
    // positions. Adding the sprite to the index makes the tick visit it.
    ++sprites_.parent_changes;
    sprites_.ticked.insert(id);
}

void BehaviorEngine::mark_shader_attached(SpriteId id, std::string_view shader) {
    modify(id, [&](SpriteState& s) { s.attached_shaders.emplace(shader); });
}

// A linear scan under the shared lock. The order of ids follows the hash table.
std::vector<behavior::SpriteId> BehaviorEngine::get_sprites_by_tag(std::string_view tag) const {
    std::vector<SpriteId> ids;
    std::shared_lock lock(sprites_.mutex);
    for (const auto& [id, sprite] : sprites_.value) {
        if (sprite.tag == tag) ids.push_back(id);
    }
    return ids;
}

std::vector<behavior::SpriteId> BehaviorEngine::sprites_on_layer(std::uint8_t layer) const {
    std::vector<SpriteId> ids;
    std::shared_lock lock(sprites_.mutex);
    for (const auto& [id, sprite] : sprites_.value) {
        if (sprite.layer == layer) ids.push_back(id);
    }
    return ids;
}

// Both sides are upper-cased, so the match ignores case.
std::vector<behavior::SpriteId> BehaviorEngine::sprites_using_texture(
    std::string_view image) const {
    const std::string wanted = to_upper(image);
    std::vector<SpriteId> ids;
    std::shared_lock lock(sprites_.mutex);
    for (const auto& [id, sprite] : sprites_.value) {
        if (to_upper(sprite.texture) == wanted) ids.push_back(id);
    }
    return ids;
}

std::size_t BehaviorEngine::get_all_sprite_count() const {
    std::shared_lock lock(sprites_.mutex);
    return sprites_.value.size();
}

// Gives the lowest id below kFreeSpriteLimit that has no sprite, or nullopt if all are taken. The
// id is not reserved.
std::optional<behavior::SpriteId> BehaviorEngine::get_next_free_sprite() const {
    std::shared_lock lock(sprites_.mutex);
    for (SpriteId id = 0; id < kFreeSpriteLimit; ++id) {
        if (!sprites_.value.contains(id)) return id;
    }
    return std::nullopt;
}

// Sprites registered earlier keep the size they copied. The tick's collision boxes read this table
// directly.
void BehaviorEngine::register_texture_size(std::string image, std::uint32_t width,
                                           std::uint32_t height) {
    std::unique_lock lock(texture_sizes_.mutex);
    texture_sizes_.value.insert_or_assign(std::move(image), std::make_pair(width, height));
}

// Removes every entry whose name matches regardless of case. Sprites keep their copied sizes.
void BehaviorEngine::free_texture(std::string_view image) {
    const std::string wanted = to_upper(image);
    std::unique_lock lock(texture_sizes_.mutex);
    std::erase_if(texture_sizes_.value,
                  [&](const auto& entry) { return to_upper(entry.first) == wanted; });
}

}  // namespace vezezavor
