/*
 * Manages behavior definitions and their running instances on sprites. Definitions live in
 * behaviors_ and sprite states in sprites_, each behind its own reader-writer mutex. Activation
 * merges call parameters over stored ones and resolves the commands under the definitions lock,
 * then builds per-command states under the sprites lock. Deactivation and clearing detach the
 * shaders a behavior attached and zero command velocity on axes no remaining behavior drives; they
 * return a SpriteUpdate only when visibility or shaders changed. Their flag queries read the
 * current definitions in behaviors_.
 */
#include <algorithm>
#include <mutex>
#include <variant>

#include "vezezavor/behavior/commands.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;
using behavior::BehaviorCmdKind;
using behavior::VariantValue;

// True only for a Fixed value equal to 0 (including -0.0); any other variant never counts as zero.
bool is_fixed_zero(const VariantValue& value) {
    const auto* fixed = std::get_if<VariantValue::Fixed>(&value);
    return fixed && fixed->value == 0.0;
}

// Whether a VELOCITY command can move the sprite along an axis: anything but
// the fixed number 0 counts (NaN too). ACCELERATION does not.
template <typename Axis>
bool any_velocity(const behavior::StoredBehavior& stored, Axis axis) {
    // Checks the stored, unresolved commands, so a parameter-bound VELOCITY counts even if its
    // parameter later resolves to 0.
    return std::any_of(stored.commands.begin(), stored.commands.end(), [&](const auto& command) {
        const auto* velocity = std::get_if<cmd::Velocity>(&command);
        return velocity && !is_fixed_zero(axis(*velocity));
    });
}

}  // namespace

void BehaviorEngine::define_behavior(std::string name, std::vector<BehaviorCmd> commands,
                                     BehaviorParams params) {
    std::unique_lock lock(behaviors_.mutex);
    // A second definition under the same name replaces the first. Running instances keep the
    // commands they were resolved with at activation.
    behaviors_.value.insert_or_assign(std::move(name),
                                      StoredBehavior{std::move(commands), std::move(params)});
}

bool BehaviorEngine::activate_behavior_with_params(SpriteId id, std::string_view name,
                                                   BehaviorParams params) {
    std::vector<BehaviorCmd> resolved;
    {
        std::shared_lock lock(behaviors_.mutex);
        const auto found = behaviors_.value.find(std::string(name));
        if (found == behaviors_.value.end()) return false;
        BehaviorParams effective = found->second.params;
        // Call parameters override the stored defaults key by key; keys only in the definition
        // keep their stored values.
        for (auto& [key, value] : params) effective.insert_or_assign(key, value);
        resolved.reserve(found->second.commands.size());
        for (const auto& command : found->second.commands) {
            // Commands are resolved once, here, so later parameter changes do not reach this
            // instance.
            resolved.push_back(behavior::resolve_command_to_fixed(command, effective));
        }
    }
    // The definitions lock is released before the sprites lock is taken, so this method never
    // holds both.
    std::unique_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    // An unknown sprite returns false after the resolution work is already done.
    if (found == sprites_.value.end()) return false;
    SpriteState& sprite = found->second;
    const std::string key(name);
    // A running instance keeps its draws and parameters; restarting is
    // deactivating first.
    if (sprite.active_behaviors.contains(key)) return true;
    behavior::ActiveBehavior active;
    active.states.reserve(resolved.size());
    for (auto& command : resolved) {
        // Each resolved command is moved into its own state, built with random_.
        active.states.push_back(behavior::BehaviorCmdState::new_(std::move(command), random_));
    }
    // behavior_order records activation order, which deactivation and get_sprite_behaviors read
    // back.
    sprite.behavior_order.push_back(key);
    sprite.active_behaviors.emplace(key, std::move(active));
    sprites_.ticked.insert(id);
    return true;
}

behavior::SpriteUpdate BehaviorEngine::behavior_end_update(
    SpriteId id, const SpriteState& sprite, bool blink, std::vector<std::string> detached) const {
    SpriteUpdate update;
    update.id = id;
    update.x = static_cast<float>(sprite.x);
    update.y = static_cast<float>(sprite.y);
    // visible is written only when a blinking behavior ended.
    if (blink) update.visible = true;
    update.shader_detachments = std::move(detached);
    update.generation = sprite.generation;
    return update;
}

std::optional<behavior::SpriteUpdate> BehaviorEngine::deactivate_behavior(SpriteId id,
                                                                          std::string_view name) {
    // These queries take the definitions lock themselves and run before the sprites lock is taken.
    const bool blink = behavior_has_blink(name);
    const bool affects_x = behavior_affects_velocity_x(name);
    const bool affects_y = behavior_affects_velocity_y(name);

    std::unique_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return std::nullopt;
    SpriteState& sprite = found->second;
    sprite.active_behaviors.erase(std::string(name));
    // Names match exactly here, unlike in has_behavior; an unknown name erases nothing.
    std::erase(sprite.behavior_order, name);

    std::vector<std::string> detached;
    const auto shaders = sprite.behavior_shaders.find(name);
    if (shaders != sprite.behavior_shaders.end()) {
        for (const auto& shader : shaders->second) {
            sprite.attached_shaders.erase(shader);
            // Detached names go both to the sprite's pending shader_detachments and to the
            // returned update.
            sprite.shader_detachments.push_back(shader);
            detached.push_back(shader);
        }
        sprite.behavior_shaders.erase(shaders);
    }

    // Runs inside the sprites lock, and each query then takes the definitions lock.
    auto still_affected = [&](auto query) {
        return std::any_of(sprite.behavior_order.begin(), sprite.behavior_order.end(),
                           [&](const std::string& other) { return (this->*query)(other); });
    };
    // Command velocity on an axis is zeroed only when no remaining behavior has a VELOCITY on it.
    // Acceleration velocity is kept and the total is recomputed from both parts.
    if (affects_x && !still_affected(&BehaviorEngine::behavior_affects_velocity_x)) {
        sprite.command_velocity_x = 0.0;
    }
    if (affects_y && !still_affected(&BehaviorEngine::behavior_affects_velocity_y)) {
        sprite.command_velocity_y = 0.0;
    }
    sprite.velocity_x = sprite.command_velocity_x + sprite.accel_velocity_x;
    sprite.velocity_y = sprite.command_velocity_y + sprite.accel_velocity_y;
    if (blink) sprite.visible = true;

    // Nothing is reported unless a blink ended or shaders were detached; velocity changes alone
    // give no update.
    if (!blink && detached.empty()) return std::nullopt;
    return behavior_end_update(id, sprite, blink, std::move(detached));
}

std::optional<behavior::SpriteUpdate> BehaviorEngine::clear_behaviors(SpriteId id) {
    std::vector<std::string> names;
    {
        std::shared_lock lock(sprites_.mutex);
        const auto found = sprites_.value.find(id);
        if (found == sprites_.value.end()) return std::nullopt;
        names = found->second.behavior_order;
    }
    bool blink = false;
    bool affects_x = false;
    bool affects_y = false;
    for (const auto& name : names) {
        blink = blink || behavior_has_blink(name);
        affects_x = affects_x || behavior_affects_velocity_x(name);
        affects_y = affects_y || behavior_affects_velocity_y(name);
    }

    std::unique_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return std::nullopt;
    SpriteState& sprite = found->second;
    sprite.active_behaviors.clear();
    sprite.behavior_order.clear();

    std::vector<std::string> detached;
    for (const auto& [behavior_name, shaders] : sprite.behavior_shaders) {
        for (const auto& shader : shaders) {
            sprite.attached_shaders.erase(shader);
            detached.push_back(shader);
        }
    }
    sprite.behavior_shaders.clear();

    // Unlike deactivate_behavior, acceleration velocity is always reset, and detached names only
    // go into the returned update.
    if (affects_x) sprite.command_velocity_x = 0.0;
    if (affects_y) sprite.command_velocity_y = 0.0;
    sprite.accel_velocity_x = 0.0;
    sprite.accel_velocity_y = 0.0;
    sprite.velocity_x = sprite.command_velocity_x;
    sprite.velocity_y = sprite.command_velocity_y;
    if (blink) sprite.visible = true;

    if (!blink && detached.empty()) return std::nullopt;
    return behavior_end_update(id, sprite, blink, std::move(detached));
}

bool BehaviorEngine::has_behavior(SpriteId id, std::string_view name) const {
    // Comparison is case-insensitive because both sides pass through to_upper, and the active map
    // is scanned linearly.
    const std::string wanted = to_upper(name);
    std::shared_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return false;
    return std::any_of(found->second.active_behaviors.begin(), found->second.active_behaviors.end(),
                       [&](const auto& entry) { return to_upper(entry.first) == wanted; });
}

std::vector<std::string> BehaviorEngine::get_sprite_behaviors(SpriteId id) const {
    std::shared_lock lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return {};
    // Returns a copy in activation order; an unknown sprite gives an empty list.
    return found->second.behavior_order;
}

bool BehaviorEngine::behavior_has_blink(std::string_view name) const {
    std::shared_lock lock(behaviors_.mutex);
    const auto found = behaviors_.value.find(std::string(name));
    // An unknown definition answers false, as it does in both velocity queries.
    if (found == behaviors_.value.end()) return false;
    const auto& commands = found->second.commands;
    return std::any_of(commands.begin(), commands.end(), [](const BehaviorCmd& command) {
        return command.kind() == BehaviorCmdKind::Blink;
    });
}

bool BehaviorEngine::behavior_affects_velocity_x(std::string_view name) const {
    std::shared_lock lock(behaviors_.mutex);
    const auto found = behaviors_.value.find(std::string(name));
    if (found == behaviors_.value.end()) return false;
    return any_velocity(found->second,
                        [](const cmd::Velocity& v) -> const VariantValue& { return v.vx; });
}

bool BehaviorEngine::behavior_affects_velocity_y(std::string_view name) const {
    std::shared_lock lock(behaviors_.mutex);
    const auto found = behaviors_.value.find(std::string(name));
    if (found == behaviors_.value.end()) return false;
    return any_velocity(found->second,
                        [](const cmd::Velocity& v) -> const VariantValue& { return v.vy; });
}

std::optional<behavior::StoredBehavior> BehaviorEngine::get_behavior_definition(
    std::string_view name) const {
    std::shared_lock lock(behaviors_.mutex);
    const auto found = behaviors_.value.find(std::string(name));
    if (found == behaviors_.value.end()) return std::nullopt;
    // Returns a copy, so the caller keeps nothing that points into the locked map.
    return found->second;
}

}  // namespace vezezavor
