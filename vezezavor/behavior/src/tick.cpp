#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <variant>

#include "physics.hpp"
#include "vezezavor/behavior/commands.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor {
namespace behavior {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;

// How many sprites the tick steps between two looks for a statement waiting
// for the table: a few tens of microseconds.
constexpr std::size_t kStepsBetweenPauses = 64;
// A program that uses the table without a break (creating thousands of
// sprites in one go) keeps it while it goes on, for at most this long a
// tick: half a tick period, so that the sprites still move while a program
// polls them in a tight loop.
constexpr auto kMostTimeAside = std::chrono::milliseconds(8);
// The table counts as no longer wanted after this long unused.
constexpr auto kQuietSpell = std::chrono::microseconds(50);

// Moves a sprite by its command velocity plus its built-up velocity, each
// component within its cap.
void move_sprite(SpriteState& s) {
    const double px = limit_magnitude(s.command_velocity_x + s.accel_velocity_x, s.max_velocity_x);
    const double py = limit_magnitude(s.command_velocity_y + s.accel_velocity_y, s.max_velocity_y);
    s.velocity_x = px;
    s.velocity_y = py;
    s.x += px;
    s.y += py;
    s.base_x += px;
    s.base_y += py;
}

// The update the tick sends for a sprite; x and y get the world position
// once every sprite has moved.
SpriteUpdate tick_update(SpriteId id, SpriteState& s) {
    SpriteUpdate u;
    u.id = id;
    u.x = static_cast<float>(s.x);
    u.y = static_cast<float>(s.y);
    u.alpha = static_cast<float>(s.alpha);
    u.scale = Vec2f{static_cast<float>(s.scale_x), static_cast<float>(s.scale_y)};
    u.rotation = static_cast<float>(s.rotation);
    u.rotate_origin =
        Vec2f{static_cast<float>(s.rotate_origin_x), static_cast<float>(s.rotate_origin_y)};
    u.origin = Vec2f{static_cast<float>(s.origin_x), static_cast<float>(s.origin_y)};
    u.frame = s.frame;
    u.texture = s.texture;
    u.flip_x = s.flip_x;
    u.flip_y = s.flip_y;
    u.visible = s.visible;
    u.shader_param_updates = std::move(s.shader_param_updates);
    u.shader_attachments = std::move(s.shader_attachments);
    u.shader_detachments = std::move(s.shader_detachments);
    s.shader_param_updates.clear();
    s.shader_attachments.clear();
    s.shader_detachments.clear();
    return u;
}

}  // namespace

void process_sprite_behaviors(SpriteState& sprite, SpriteId id, const PositionSnapshot& snapshot,
                              const RandomSource& random, std::vector<FrameEvent>& events) {
    // Commands only touch the sprite's own fields and their state, never the
    // table of running behaviours, so each state is ticked in place.
    for (const std::string& name : sprite.behavior_order) {
        const auto found = sprite.active_behaviors.find(name);
        if (found == sprite.active_behaviors.end()) continue;
        for (BehaviorCmdState& state : found->second.states) {
            const AnimationEvent event =
                tick_behavior_cmd_with_snapshot(sprite, state, snapshot, name, random);
            if (event.raise) {
                const auto* animate = std::get_if<cmd::Animate>(&state.cmd);
                events.push_back({animate ? animate->image : name, event.frame, id});
            }
            state.elapsed += 1;
        }
    }
}

void world_positions(const std::unordered_map<SpriteId, SpriteState>& sprites,
                     PositionSnapshot& out, std::vector<SpriteId>& path) {
    out.clear();
    for (const auto& [id, sprite] : sprites) {
        if (!sprite.parent) {
            out.set(id, {sprite.x, sprite.y});
            continue;
        }
        if (out.find(id)) continue;
        // Climb to the first known or parentless ancestor, then come back
        // down adding each relative position once.
        path.clear();
        Vec2d base{};
        SpriteId current = id;
        for (std::size_t steps = 0; steps <= sprites.size(); ++steps) {
            if (const auto known = out.find(current)) {
                base = *known;
                break;
            }
            const auto record = sprites.find(current);
            if (record == sprites.end()) break;
            path.push_back(current);
            if (!record->second.parent) break;
            current = *record->second.parent;
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const SpriteState& s = sprites.at(*it);
            base = {base.x + s.x, base.y + s.y};
            out.set(*it, base);
        }
    }
}

}  // namespace behavior

std::pair<double, double> BehaviorEngine::box_size_locked(std::string_view image) const {
    constexpr double kDefaultBoxSide = 32.0;
    const auto found = texture_sizes_.value.find(std::string(image));
    if (found == texture_sizes_.value.end()) return {kDefaultBoxSide, kDefaultBoxSide};
    return {static_cast<double>(found->second.first), static_cast<double>(found->second.second)};
}

std::chrono::steady_clock::duration BehaviorEngine::step_aside(
    std::chrono::steady_clock::duration already_aside) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point limit = start + (behavior::kMostTimeAside - already_aside);
    std::uint64_t seen = 0;
    do {
        seen = sprites_.mutex.times_taken();
        std::this_thread::sleep_for(behavior::kQuietSpell);
    } while ((sprites_.mutex.times_taken() != seen || sprites_.mutex.has_waiters()) &&
             Clock::now() < limit);
    return Clock::now() - start;
}

void BehaviorEngine::collect_solid_boundaries() {
    scratch_.boundaries.clear();
    for (const auto& [tag, boundary] : boundaries_.value) {
        if (boundary.solid) scratch_.boundaries.push_back(&boundary);
    }
}

void BehaviorEngine::step_root(SpriteId id, SpriteState& root, behavior::TickOutput& out) {
    auto& sprites = sprites_.value;
    auto& scratch = scratch_;
    const Vec2d old{root.x, root.y};
    root.command_velocity_x = 0.0;
    root.command_velocity_y = 0.0;
    behavior::process_sprite_behaviors(root, id, scratch.snapshot, random_, out.events);
    behavior::move_sprite(root);
    const Vec2d moved{root.x, root.y};
    const auto [root_w, root_h] = box_size_locked(root.texture);

    const auto children =
        std::equal_range(scratch.solid_links.begin(), scratch.solid_links.end(),
                         std::pair<SpriteId, SpriteId>{id, 0},
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    scratch.child_boxes.clear();
    for (auto link = children.first; link != children.second; ++link) {
        SpriteState& child = sprites.at(link->second);
        child.command_velocity_x = 0.0;
        child.command_velocity_y = 0.0;
        // A child's frame events are the program's too, under the child's id.
        behavior::process_sprite_behaviors(child, link->second, scratch.snapshot, random_,
                                           out.events);
        behavior::move_sprite(child);
    }
    for (auto link = children.first; link != children.second; ++link) {
        const SpriteState& child = sprites.at(link->second);
        const auto [w, h] = box_size_locked(child.texture);
        scratch.child_boxes.push_back(
            {child.x, child.y, w * child.scale_x, h * child.scale_y, child.layer});
    }

    if (root.solid) {
        const behavior::StopResult stop =
            behavior::stop_at_boundaries(old, moved, root_w * root.scale_x, root_h * root.scale_y,
                                         root.layer, scratch.child_boxes, scratch.boundaries);
        root.x = stop.position.x;
        root.y = stop.position.y;
        if (!stop.tags.empty()) {
            std::unique_lock hits(boundary_hits_.mutex);
            for (const auto& tag : stop.tags) boundary_hits_.value.emplace_back(id, tag);
        }
        // A push back against the built-up velocity ends that velocity.
        constexpr double kPushed = 0.01;
        auto settle = [&](double final_pos, double moved_pos, double& accel) {
            if (std::fabs(final_pos - moved_pos) <= kPushed) return;
            if ((final_pos < moved_pos && accel > 0.0) || (final_pos > moved_pos && accel < 0.0)) {
                accel = 0.0;
            }
        };
        settle(root.x, moved.x, root.accel_velocity_x);
        settle(root.y, moved.y, root.accel_velocity_y);
        root.velocity_x = root.command_velocity_x + root.accel_velocity_x;
        root.velocity_y = root.command_velocity_y + root.accel_velocity_y;
    }

    out.updates.push_back(behavior::tick_update(id, root));
    for (auto link = children.first; link != children.second; ++link) {
        out.updates.push_back(behavior::tick_update(link->second, sprites.at(link->second)));
    }
}

behavior::TickOutput BehaviorEngine::tick() {
    behavior::TickOutput out;
    tick_into(out);
    return out;
}

void BehaviorEngine::tick_into(behavior::TickOutput& out) {
    out.updates.clear();
    out.expired.clear();
    out.events.clear();
    bool any_parent = false;
    {
        // The same order as every collision query: sprites, image sizes,
        // boundaries, hits.
        std::unique_lock sprites_lock(sprites_.mutex);
        std::shared_lock sizes_lock(texture_sizes_.mutex);
        std::shared_lock boundaries_lock(boundaries_.mutex);
        tick_count_.fetch_add(1);
        {
            std::unique_lock hits(boundary_hits_.mutex);
            boundary_hits_.value.clear();
        }
        auto& sprites = sprites_.value;
        auto& scratch = scratch_;
        scratch.visit.clear();
        scratch.solid_links.clear();
        // One walk over the table; the positions are the world positions
        // unless some sprite rides on another.
        scratch.snapshot.clear();
        for (auto& [id, sprite] : sprites) {
            scratch.visit.emplace_back(id, &sprite);
            if (!sprite.parent) {
                scratch.snapshot.set(id, {sprite.x, sprite.y});
                continue;
            }
            any_parent = true;
            if (sprite.solid) scratch.solid_links.emplace_back(*sprite.parent, id);
        }
        // Children keep the table's order within each parent.
        std::stable_sort(scratch.solid_links.begin(), scratch.solid_links.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        collect_solid_boundaries();
        if (any_parent) behavior::world_positions(sprites, scratch.snapshot, scratch.path);

        // Room for every sprite with some to spare, so a table that grows
        // by a few sprites a tick does not move the list every tick.
        if (out.updates.capacity() < sprites.size()) out.updates.reserve(sprites.size() * 2);
        // A solid child steps with its parent, from links taken at the start:
        // with such links the tick keeps the table to itself throughout.
        const bool may_step_aside = scratch.solid_links.empty();
        std::chrono::steady_clock::duration stepped_aside{};
        const std::uint64_t parent_changes = sprites_.parent_changes;
        for (std::size_t i = 0; i < scratch.visit.size(); ++i) {
            if (may_step_aside && i % behavior::kStepsBetweenPauses == 0 &&
                sprites_.mutex.has_waiters() && stepped_aside < behavior::kMostTimeAside) {
                const std::uint64_t removals = sprites_.removals;
                const std::uint64_t boundary_changes = boundary_changes_;
                boundaries_lock.unlock();
                sizes_lock.unlock();
                sprites_lock.unlock();
                stepped_aside += step_aside(stepped_aside);
                sprites_lock.lock();
                sizes_lock.lock();
                boundaries_lock.lock();
                if (sprites_.removals != removals) {
                    for (std::size_t j = i; j < scratch.visit.size(); ++j) {
                        const auto found = sprites.find(scratch.visit[j].first);
                        scratch.visit[j].second = found == sprites.end() ? nullptr : &found->second;
                    }
                }
                if (boundary_changes_ != boundary_changes) collect_solid_boundaries();
            }
            const auto [id, sprite] = scratch.visit[i];
            // A solid child moves only with its parent's step.
            if (sprite == nullptr || (sprite->parent && sprite->solid)) continue;
            step_root(id, *sprite, out);
        }
        // Without parents, also none set while the tick stepped aside, every
        // world position is the sprite's own, already in its update. With
        // them the snapshot, which has served its
        // purpose, takes the final world positions, so that a child's update
        // shows where its parent ended.
        if (any_parent || sprites_.parent_changes != parent_changes) {
            behavior::world_positions(sprites, scratch.snapshot, scratch.path);
            for (auto& update : out.updates) {
                const Vec2d world = scratch.snapshot.find(update.id).value_or(Vec2d{});
                update.x = static_cast<float>(world.x);
                update.y = static_cast<float>(world.y);
            }
        }
    }
    {
        std::unique_lock lock(particle_lifetimes_.mutex);
        for (auto it = particle_lifetimes_.value.begin(); it != particle_lifetimes_.value.end();) {
            if (it->second >= 2) {
                --it->second;
                ++it;
            } else {
                out.expired.push_back(it->first);
                it = particle_lifetimes_.value.erase(it);
            }
        }
    }
    if (!out.expired.empty()) {
        std::unique_lock lock(sprites_.mutex);
        for (const SpriteId id : out.expired) sprites_.removals += sprites_.value.erase(id);
    }
}

bool BehaviorEngine::is_behavior_completed(SpriteId id, std::string_view name) const {
    namespace cmd = vozorode_protocol::behavior_cmd;
    std::shared_lock lock(sprites_.mutex);
    const auto sprite = sprites_.value.find(id);
    if (sprite == sprites_.value.end()) return false;
    const auto active = sprite->second.active_behaviors.find(std::string(name));
    if (active == sprite->second.active_behaviors.end()) return false;
    bool result = false;
    auto finite = [&](bool loops, bool done) {
        if (loops) return true;
        if (!done) return false;
        result = true;
        return true;
    };
    for (const auto& state : active->second.states) {
        bool go_on = true;
        switch (state.cmd.kind()) {
            case behavior::BehaviorCmdKind::Animate:
                result = result || state.cycle_done;
                break;
            case behavior::BehaviorCmdKind::Path: {
                const auto& path = std::get<cmd::Path>(state.cmd);
                go_on = finite(path.loop || path.pingpong, state.path_finished);
                break;
            }
            case behavior::BehaviorCmdKind::Alpha:
                go_on = finite(std::get<cmd::Alpha>(state.cmd).loop, state.completed);
                break;
            case behavior::BehaviorCmdKind::Scale:
                go_on = finite(std::get<cmd::Scale>(state.cmd).loop, state.completed);
                break;
            case behavior::BehaviorCmdKind::Rotate:
                go_on = finite(std::get<cmd::Rotate>(state.cmd).loop, state.completed);
                break;
            case behavior::BehaviorCmdKind::Shader:
                go_on = finite(std::get<cmd::Shader>(state.cmd).loop, state.completed);
                break;
            default:
                break;
        }
        if (!go_on) return false;
    }
    return result;
}

}  // namespace vezezavor
