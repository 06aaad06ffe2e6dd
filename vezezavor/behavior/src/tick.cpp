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
    u.generation = s.generation;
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

bool needs_tick(const SpriteState& s) {
    // A built-up velocity moves the sprite after its behaviours ended (a NaN
    // one too); pending shader changes have yet to reach the graphics
    // engine; a child's world position follows its parent.
    return !s.active_behaviors.empty() || s.parent || s.particle || s.accel_velocity_x != 0.0 ||
           s.accel_velocity_y != 0.0 || !s.shader_attachments.empty() ||
           !s.shader_param_updates.empty() || !s.shader_detachments.empty();
}

std::optional<Vec2d> PositionSnapshot::find_live(SpriteId id) const {
    if (!live_->contains(id)) return std::nullopt;
    return world_position(*live_, id);
}

Vec2d stamp_world_position(const std::unordered_map<SpriteId, SpriteState>& sprites, SpriteId id,
                           PositionSnapshot& out, std::vector<SpriteId>& path) {
    if (const auto known = out.stamped(id)) return *known;
    // Climb to the first stamped or parentless ancestor, then come back
    // down adding each relative position once.
    path.clear();
    Vec2d base{};
    SpriteId current = id;
    for (std::size_t steps = 0; steps <= sprites.size(); ++steps) {
        if (const auto known = out.stamped(current)) {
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
    return path.empty() || path.front() != id ? Vec2d{} : base;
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
        scratch.snapshot.clear();
        collect_solid_boundaries();

        // Only the sprites in the tick's index, and the solid ones while
        // there are walls to stop them, are visited: every other sprite would
        // come out of its step as it went in. Those visited are the only ones
        // that can move in this tick, so the snapshot stamps their positions
        // and reads every other one from the table.
        const auto queue = [&](SpriteId id, SpriteState& sprite) {
            scratch.queued.set(id);
            scratch.visit.emplace_back(id, &sprite);
            if (!sprite.parent) scratch.snapshot.set(id, {sprite.x, sprite.y});
        };
        behavior::SpriteIdSet& ticked = sprites_.ticked;
        // The list grows while it is walked: a solid child adds its parent.
        for (std::size_t i = 0; i < ticked.ids().size(); ++i) {
            const SpriteId id = ticked.ids()[i];
            const auto found = sprites.find(id);
            if (found == sprites.end()) {
                scratch.idle.set(id);
                continue;
            }
            SpriteState& sprite = found->second;
            if (!behavior::needs_tick(sprite)) scratch.idle.set(id);
            queue(id, sprite);
            if (!sprite.parent) continue;
            any_parent = true;
            if (!sprite.solid) continue;
            // A solid child moves only with its parent's step.
            scratch.solid_links.emplace_back(*sprite.parent, id);
            if (sprites.contains(*sprite.parent)) ticked.insert(*sprite.parent);
        }
        if (!scratch.boundaries.empty()) {
            sprites_.solid.remove_if([&](SpriteId id) {
                const auto found = sprites.find(id);
                if (found == sprites.end() || !found->second.solid) return true;
                // Every sprite with a parent is in the tick's index.
                if (!scratch.queued.test(id)) queue(id, found->second);
                return false;
            });
        }
        if (any_parent) {
            for (const auto& [id, sprite] : scratch.visit) {
                if (sprite->parent)
                    behavior::stamp_world_position(sprites, id, scratch.snapshot, scratch.path);
            }
        }
        // Children keep the index's order within each parent.
        std::stable_sort(scratch.solid_links.begin(), scratch.solid_links.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        scratch.snapshot.set_live_table(&sprites);

        // Room for every sprite with some to spare, so a set that grows by
        // a few sprites a tick does not move the list every tick.
        if (out.updates.capacity() < scratch.visit.size())
            out.updates.reserve(scratch.visit.size() * 2);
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
            if (sprite == nullptr || (sprite->parent && sprite->solid)) continue;
            step_root(id, *sprite, out);
        }
        scratch.snapshot.set_live_table(nullptr);
        // Without parents, also none set while the tick stepped aside, every
        // world position is the sprite's own, already in its update. With
        // them the snapshot, which has served its purpose, takes the final
        // world positions, so that a child's update shows where its parent
        // ended.
        if (any_parent || sprites_.parent_changes != parent_changes) {
            scratch.snapshot.clear();
            for (auto& update : out.updates) {
                const Vec2d world = behavior::stamp_world_position(sprites, update.id,
                                                                   scratch.snapshot, scratch.path);
                update.x = static_cast<float>(world.x);
                update.y = static_cast<float>(world.y);
            }
        }
        for (const auto& [id, sprite] : scratch.visit) scratch.queued.reset(id);
        // A sprite that had no reason to be visited has had the visit that
        // sent its state after its last change; it leaves the index unless
        // it has gained a reason since.
        ticked.remove_if([&](SpriteId id) {
            if (!scratch.idle.test(id)) return false;
            scratch.idle.reset(id);
            const auto found = sprites.find(id);
            return found == sprites.end() || !behavior::needs_tick(found->second);
        });
    }
    {
        std::unique_lock lock(particle_lifetimes_.mutex);
        for (auto it = particle_lifetimes_.value.begin(); it != particle_lifetimes_.value.end();) {
            if (it->second >= 2) {
                --it->second;
                ++it;
            } else {
                out.expired.push_back({it->first, 0});
                it = particle_lifetimes_.value.erase(it);
            }
        }
    }
    if (!out.expired.empty()) {
        std::unique_lock lock(sprites_.mutex);
        for (behavior::RemovedSprite& expired : out.expired)
            expired.generation = remove_locked(expired.id);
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
