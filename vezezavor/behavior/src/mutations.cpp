/*
 * Moves named lists of points with behaviour commands, stepping each point as if it were a sprite.
 * register_mutation stores the points, set_mutation_behavior gives every point its own command
 * states from a named behaviour, tick_mutations advances them once per tick number, and
 * get_mutation_coords reads them back rounded. emit_particle picks a free id in a fixed ring, adds
 * the sprite and records its lifetime, which the tick counts down.
 */
#include <cmath>
#include <mutex>

#include "vezezavor/behavior/commands.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor {
namespace {

// Rounded half away from zero; NaN gives 0, values beyond the range its ends.
std::int64_t round_coordinate(double v) {
    return behavior::saturating_to_i64(std::round(v));
}

}  // namespace

// Replaces any mutation of the same name, and with it any running behaviour. Each point starts
// with its base equal to its position.
void BehaviorEngine::register_mutation(std::string name, const std::vector<Coord2D>& points) {
    behavior::MutationState state;
    state.points.reserve(points.size());
    for (const Coord2D& p : points) {
        behavior::MutationPointState point;
        point.x = point.base_x = static_cast<double>(p.x);
        point.y = point.base_y = static_cast<double>(p.y);
        state.points.push_back(std::move(point));
    }
    std::unique_lock lock(mutations_.mutex);
    mutations_.value.insert_or_assign(std::move(name), std::move(state));
}

void BehaviorEngine::set_mutation_behavior(std::string_view mutation,
                                           std::string_view behavior_name) {
    // The commands are copied under the behaviour lock, which is released before the mutation lock
    // is taken. An unknown behaviour or mutation changes nothing.
    std::vector<BehaviorCmd> commands;
    {
        std::shared_lock lock(behaviors_.mutex);
        const auto found = behaviors_.value.find(std::string(behavior_name));
        if (found == behaviors_.value.end()) return;
        commands = found->second.commands;
    }
    std::unique_lock lock(mutations_.mutex);
    const auto found = mutations_.value.find(std::string(mutation));
    if (found == mutations_.value.end()) return;
    for (auto& point : found->second.points) {
        // The bases move to the current positions, so the commands start from where the points are
        // now.
        point.base_x = point.x;
        point.base_y = point.y;
        point.command_states.clear();
        for (const auto& command : commands) {
            point.command_states.push_back(behavior::BehaviorCmdState::new_(command, random_));
        }
    }
    found->second.behavior = behavior::ActiveBehavior{};
}

void BehaviorEngine::remove_mutation_behavior(std::string_view mutation) {
    std::unique_lock lock(mutations_.mutex);
    const auto found = mutations_.value.find(std::string(mutation));
    // Only the behaviour flag is cleared. The command states stay, and the points keep their
    // positions.
    if (found != mutations_.value.end()) found->second.behavior.reset();
}

std::vector<std::string> BehaviorEngine::get_active_mutation_names() const {
    std::shared_lock lock(mutations_.mutex);
    std::vector<std::string> names;
    for (const auto& [name, state] : mutations_.value) {
        if (state.behavior) names.push_back(name);
    }
    return names;
}

void BehaviorEngine::tick_mutations(std::uint64_t tick) {
    std::unique_lock lock(mutations_.mutex);
    // A tick number no greater than the last one run is ignored. Calls with 5, 5 and then 4
    // advance the points once.
    if (tick <= mutations_tick_) return;
    mutations_tick_ = tick;
    // Targets of FOLLOW and ORBIT are sprites; points have none to find.
    static const behavior::PositionSnapshot kNoSprites;
    for (auto& [name, state] : mutations_.value) {
        if (!state.behavior) continue;
        for (auto& point : state.points) {
            // Only position and base go into the scratch sprite and come back out. Every other
            // field the commands set is dropped.
            SpriteState scratch;
            scratch.x = point.x;
            scratch.y = point.y;
            scratch.base_x = point.base_x;
            scratch.base_y = point.base_y;
            for (auto& command : point.command_states) {
                behavior::tick_behavior_cmd_with_snapshot(scratch, command, kNoSprites, "",
                                                          random_);
                command.elapsed += 1;
            }
            point.x = scratch.x;
            point.y = scratch.y;
            point.base_x = scratch.base_x;
            point.base_y = scratch.base_y;
        }
    }
}

// Gives nullopt for an unknown name and an empty list for a mutation with no points.
std::optional<std::vector<Coord2D>> BehaviorEngine::get_mutation_coords(
    std::string_view name) const {
    std::shared_lock lock(mutations_.mutex);
    const auto found = mutations_.value.find(std::string(name));
    if (found == mutations_.value.end()) return std::nullopt;
    std::vector<Coord2D> coords;
    coords.reserve(found->second.points.size());
    for (const auto& point : found->second.points) {
        coords.push_back({round_coordinate(point.x), round_coordinate(point.y)});
    }
    return coords;
}

std::optional<behavior::SpriteId> BehaviorEngine::emit_particle(std::string image, std::string tag,
                                                                std::uint32_t lifetime, bool solid,
                                                                std::uint8_t layer, double x,
                                                                double y) {
    constexpr SpriteId kFirst = kFirstParticleId;
    constexpr SpriteId kRingSize = 1001;
    // Steps through 1001 ids from kFirst and wraps around. kFirst gives kFirst+1, and kFirst+1000
    // gives (1001 % 1001) + kFirst, which is kFirst.
    auto successor = [&](SpriteId c) {
        return static_cast<SpriteId>((static_cast<SpriteId>(c - (kFirst - 1)) % kRingSize) +
                                     kFirst);
    };
    const auto [width, height] = texture_size(image);
    // The counter lock is held until the lifetime is recorded, so emissions run one at a time.
    std::unique_lock counter(next_particle_id_.mutex);
    SpriteId chosen = 0;
    {
        std::unique_lock lock(sprites_.mutex);
        const SpriteId start = next_particle_id_.value;
        chosen = start;
        while (sprites_.value.contains(chosen)) {
            chosen = successor(chosen);
            // The search has come back to its start: all 1001 ids are taken.
            if (chosen == start) return std::nullopt;
        }
        next_particle_id_.value = successor(chosen);
        SpriteState sprite;
        sprite.texture = std::move(image);
        sprite.tag = std::move(tag);
        sprite.x = sprite.base_x = x;
        sprite.y = sprite.base_y = y;
        sprite.image_width = width;
        sprite.image_height = height;
        sprite.visible = true;
        sprite.solid = solid;
        sprite.particle = true;
        sprite.layer = layer;
        sprite.generation = generation_locked(chosen);
        sprites_.value.insert_or_assign(chosen, std::move(sprite));
        // Indexing the particle makes the tick visit it. needs_tick stays true for particles.
        sprites_.ticked.insert(chosen);
        if (solid) sprites_.solid.insert(chosen);
    }
    std::unique_lock lock(particle_lifetimes_.mutex);
    // The tick lowers a lifetime of 2 or more and expires anything smaller. A lifetime of 3
    // expires on the third tick, and 0 or 1 on the first.
    particle_lifetimes_.value.insert_or_assign(chosen, lifetime);
    return chosen;
}

}  // namespace vezezavor
