/*
 * Advances one behavior command by one tick against a sprite. The public entry dispatches on the
 * command kind to a tick function. That function writes position, velocity, frame, alpha, scale,
 * rotation, visibility or shader data into SpriteState and keeps its own progress in
 * BehaviorCmdState. Most functions treat elapsed == 0 as the first tick: they capture starting
 * values into the state's values map or path fields there and read them back later. Timed commands
 * share timing() and timed_completion(), which either end a command or rewind it. FOLLOW and ORBIT
 * read other sprites only through the passed PositionSnapshot.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "keys.hpp"
#include "physics.hpp"
#include "vezezavor/behavior/commands.hpp"

namespace vezezavor::behavior {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;

// The largest uint64 value, so an unsigned increment of it wraps to 0, the elapsed value each tick
// function treats as a first tick; this is how a looping command starts over.
constexpr std::uint64_t kRestart = std::numeric_limits<std::uint64_t>::max();
// ANIMATE without a usable frame rate steps once a second.
constexpr std::uint64_t kDefaultAnimatePeriod = 60;
// Tick counts derived from seconds assume this many ticks per second. For example, ANIMATE at 12
// frames per second gets round(60 / 12) = 5 ticks per frame.
constexpr double kTicksPerSecond = 60.0;
constexpr double kOrbitDecayPerTick = -0.001;
// ORBIT's angle in radians grows by SPEED times this each tick, so SPEED 1 turns 0.6 radians per
// 60 ticks.
constexpr double kOrbitAnglePerTick = 0.01;

// Defaults for keys a state does not hold.
constexpr double kDefaultFramerate = 60.0;
constexpr double kDefaultDuration = 1.0;
constexpr double kDefaultAlphaFrom = 1.0;
constexpr double kDefaultAlphaTo = 0.0;
constexpr double kDefaultScale = 1.0;
constexpr double kDefaultOrbitDistance = 50.0;
constexpr double kDefaultShakeAmplitude = 5.0;
constexpr double kDefaultBlinkRate = 10.0;
constexpr double kDefaultShaderTo = 1.0;

// Result of timing(): the clamped duration and the completed fraction in [0, 1] that the timed
// commands interpolate with.
struct Timing {
    double duration;
    double fraction;
};

// D = max(duration, 1) (a NaN duration counts as 1); f = min(elapsed / D, 1).
Timing timing(const BehaviorCmdState& state) {
    // Example: DURATION 30 with elapsed 15 gives f = 0.5. Elapsed 45 gives f = 1, so values stop
    // at their target. DURATION 0.2 counts as 1.
    const double duration = std::fmax(state.values.get_or(keys::kDuration, kDefaultDuration), 1.0);
    const double fraction = std::fmin(static_cast<double>(state.elapsed) / duration, 1.0);
    return {duration, fraction};
}

// After the tick's value is written: a looping command restarts on the next
// tick, another one is marked complete.
void timed_completion(BehaviorCmdState& state, double duration, bool loop) {
    // Callers run this after writing the tick's value. The tick where elapsed reaches the duration
    // therefore still writes the target (f = 1) before completing or rewinding.
    if (static_cast<double>(state.elapsed) < duration) return;
    if (loop) {
        state.elapsed = kRestart;
    } else {
        state.completed = true;
    }
}

// Sets both the drawn and the base position, so commands that work from base (OSCILLATE, ORBIT's
// default centre) follow where PATH left the sprite.
void move_to(SpriteState& sprite, Vec2d position) {
    sprite.x = sprite.base_x = position.x;
    sprite.y = sprite.base_y = position.y;
}

// Reports a frame only when it differs from the last one recorded; a repeated frame gives a
// default event. raise is true only when the new frame is listed in event_frames.
AnimationEvent change_frame(BehaviorCmdState& state, std::uint32_t frame) {
    if (state.last_frame == frame) return {};
    state.last_frame = frame;
    const bool raise = std::find(state.event_frames.begin(), state.event_frames.end(), frame) !=
                       state.event_frames.end();
    return {raise, frame};
}

AnimationEvent tick_animate(SpriteState& sprite, BehaviorCmdState& state, const cmd::Animate& c) {
    // The first tick only shows the image and frame 0 and does not advance. Frame 0 therefore
    // stays for one full period, since advancing happens when elapsed is a multiple of the period.
    const bool first = state.elapsed == 0;
    if (first) {
        sprite.texture = c.image;
        if (!c.frames.empty()) {
            sprite.frame = c.frames[0];
            state.frame_index = 0;
            const AnimationEvent event = change_frame(state, c.frames[0]);
            if (event.raise) return event;
        }
        return {};
    }
    const double framerate = state.values.get_or(keys::kFramerate, kDefaultFramerate);
    std::uint64_t period = kDefaultAnimatePeriod;
    // A framerate of 0, below 0 or NaN fails this test and keeps the 60-tick period. Rates above
    // 120 round to 0 ticks and are raised to 1.
    if (framerate > 0.0) {
        period =
            std::max<std::uint64_t>(saturating_to_u64(std::round(kTicksPerSecond / framerate)), 1);
    }
    if (state.elapsed % period != 0) return {};
    state.frame_index += 1;
    // Passing the last frame wraps to index 0 and sets cycle_done. With an empty frame list this
    // happens every period while sprite.frame is left unchanged.
    if (state.frame_index >= c.frames.size()) {
        state.cycle_done = true;
        state.frame_index = 0;
    }
    if (c.frames.empty()) return {};
    const std::uint32_t frame = c.frames[state.frame_index];
    sprite.frame = frame;
    return change_frame(state, frame);
}

void tick_move(SpriteState& sprite, const BehaviorCmdState& state, const cmd::Move& c) {
    const double dx = state.values.get_or(keys::kX, 0.0);
    const double dy = state.values.get_or(keys::kY, 0.0);
    // A relative axis adds its value to position and base on every tick, so X 2 for 10 ticks moves
    // the sprite 20. An absolute axis is set once on the first tick and then left alone.
    if (!c.absolute_x) {
        sprite.x += dx;
        sprite.base_x += dx;
    } else if (state.elapsed == 0) {
        sprite.x = sprite.base_x = dx;
    }
    if (!c.absolute_y) {
        sprite.y += dy;
        sprite.base_y += dy;
    } else if (state.elapsed == 0) {
        sprite.y = sprite.base_y = dy;
    }
}

void tick_acceleration(SpriteState& sprite, const BehaviorCmdState& state) {
    // The increments accumulate across ticks and are then limited per axis by limit_magnitude
    // against the sprite's maximum acceleration.
    sprite.accel_velocity_x += state.values.get_or(keys::kDx, 0.0);
    sprite.accel_velocity_y += state.values.get_or(keys::kDy, 0.0);
    sprite.accel_velocity_x = limit_magnitude(sprite.accel_velocity_x, sprite.max_acceleration_x);
    sprite.accel_velocity_y = limit_magnitude(sprite.accel_velocity_y, sprite.max_acceleration_y);
}

void tick_path(SpriteState& sprite, BehaviorCmdState& state, const cmd::Path& c) {
    const std::size_t n = c.points.size();
    // A path needs at least one segment; with fewer than two points the sprite is not touched.
    if (n < 2) return;
    const double speed = state.values.get_or(keys::kSpeed, keys::kPathSpeed);
    // A relative path is anchored to where the sprite stood the first time it is ticked. From then
    // on path_point adds this origin to every point.
    if (!c.absolute && !state.path_origin) state.path_origin = Vec2d{sprite.x, sprite.y};

    const Vec2d position{sprite.x, sprite.y};
    bool approach = false;
    if (state.elapsed == 0) {
        const Vec2d first = path_point(state, 0);
        const double d = std::hypot(first.x - position.x, first.y - position.y);
        // The choice is made once, on the first tick: only a sprite more than 1 unit from the
        // first point walks to it before following the path.
        state.approaching = d > 1.0;
        if (state.approaching) {
            state.approach_target = first;
            approach = true;
        }
    } else {
        approach = state.approaching && state.approach_target;
    }

    if (approach) {
        const Vec2d target = *state.approach_target;
        const double vx = target.x - position.x;
        const double vy = target.y - position.y;
        const double dist = std::hypot(vx, vy);
        // Approach moves straight toward the point at SPEED units per tick and snaps onto it once
        // the rest fits in one step. Distance 10 at SPEED 4 goes 4, 4, then snaps, and the path
        // walk starts the following tick at segment 0.
        if (speed >= dist) {
            state.approaching = false;
            state.segment_index = 0;
            state.segment_progress = 0.0;
            move_to(sprite, target);
        } else if (std::isfinite(speed)) {
            // A NaN speed leaves the sprite where it is.
            move_to(sprite, {position.x + speed * vx / dist, position.y + speed * vy / dist});
        }
        return;
    }

    if (state.path_finished) return;
    const auto count = static_cast<std::int64_t>(n);
    // Index modulo n that stays non-negative, so stepping back from point 0 with direction -1
    // yields n - 1.
    auto wrap = [&](std::int64_t i) {
        return static_cast<std::size_t>(((i % count) + count) % count);
    };
    // The current segment runs from segment_index to the neighbouring point in the walking
    // direction.
    const std::size_t next = wrap(static_cast<std::int64_t>(state.direction) +
                                  static_cast<std::int64_t>(state.segment_index));
    const Vec2d a = path_point(state, state.segment_index);
    const Vec2d b = path_point(state, next);
    const double length_sq = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);

    if (length_sq > 0.0) {
        // Progress is counted in segment lengths. A 10-unit segment at SPEED 4 goes 0.4, 0.8, 1.2,
        // and the 1.2 places the sprite 0.2 of the way along the next segment.
        const double progress = state.segment_progress + speed / std::sqrt(length_sq);
        // A NaN or infinite speed would never leave the segment: no movement.
        if (!std::isfinite(progress)) return;
        state.segment_progress = progress;
    } else {
        // A zero-length segment (two equal points) is passed in a single tick.
        state.segment_progress = 1.0;
    }

    if (state.segment_progress >= 1.0) {
        // The end is the last point when walking forward and point 0 when walking backward.
        const bool at_end =
            (state.direction > 0 && next == n - 1) || (state.direction <= 0 && next == 0);
        std::size_t start = next;
        // PINGPONG turns round and walks the same segment back. LOOP restarts at point 0 (n - 1
        // backward), so no segment joins the last point to the first. Otherwise the sprite stops
        // on the end point and the path is marked finished.
        if (at_end && c.pingpong) {
            state.direction = -state.direction;
        } else if (at_end && c.loop) {
            start = state.direction > 0 ? 0 : n - 1;
        } else if (at_end) {
            state.segment_index = next;
            state.segment_progress = 0.0;
            state.path_finished = true;
        }
        if (!state.path_finished) {
            // Whole segments beyond the one just left are dropped; the
            // fraction carries over. Subtracting the floor equals the
            // repeated subtraction of 1 and ends for huge values too.
            state.segment_progress -= std::floor(state.segment_progress);
            state.segment_index = start;
        }
    }

    const Vec2d p = path_point(state, state.segment_index);
    // A finished path holds the sprite on its end point; later ticks return early at the
    // path_finished check above.
    if (state.path_finished) {
        move_to(sprite, p);
        return;
    }
    const Vec2d q = path_point(state, wrap(static_cast<std::int64_t>(state.direction) +
                                           static_cast<std::int64_t>(state.segment_index)));
    // Linear interpolation between the segment's two points by the carried progress.
    move_to(sprite, {p.x + state.segment_progress * (q.x - p.x),
                     p.y + state.segment_progress * (q.y - p.y)});
}

void tick_alpha(SpriteState& sprite, BehaviorCmdState& state, const cmd::Alpha& c) {
    const Timing t = timing(state);
    const double from = state.values.get_or(keys::kFrom, kDefaultAlphaFrom);
    const double to = state.values.get_or(keys::kTo, kDefaultAlphaTo);
    // Example: FROM 1, TO 0 and DURATION 60 at elapsed 15 give alpha 0.75.
    sprite.alpha = from + (to - from) * t.fraction;
    timed_completion(state, t.duration, c.loop);
}

void tick_scale(SpriteState& sprite, BehaviorCmdState& state, const cmd::Scale& c) {
    const Timing t = timing(state);
    const double from_x = state.values.get_or(keys::kFromX, kDefaultScale);
    const double from_y = state.values.get_or(keys::kFromY, kDefaultScale);
    const double to_x = state.values.get_or(keys::kToX, kDefaultScale);
    const double to_y = state.values.get_or(keys::kToY, kDefaultScale);
    // Each axis interpolates on its own. Unset keys default to 1, so a SCALE with only the x
    // target set changes only scale_x.
    sprite.scale_x = from_x + (to_x - from_x) * t.fraction;
    sprite.scale_y = from_y + (to_y - from_y) * t.fraction;
    timed_completion(state, t.duration, c.loop);
}

void tick_rotate(SpriteState& sprite, BehaviorCmdState& state, const cmd::Rotate& c) {
    const Timing t = timing(state);
    // Example: a sprite at 30 with TO 90 and no FROM gets FROM 30 and TO 120, a turn by 90.
    // Writing the keys back makes every later tick use these endpoints.
    if (state.elapsed == 0 && !state.values.contains(keys::kFrom)) {
        // Without FROM the rotation is relative to where the sprite stood.
        const double r = sprite.rotation;
        state.values.set(keys::kFrom, r);
        state.values.set(keys::kTo, state.values.get_or(keys::kTo, 0.0) + r);
    }
    const double from = state.values.get_or(keys::kFrom, 0.0);
    const double to = state.values.get_or(keys::kTo, 0.0);
    sprite.rotation = from + (to - from) * t.fraction;
    // An origin given in the command is rewritten on every tick, not only the first.
    if (c.origin) {
        sprite.rotate_origin_x = c.origin->x;
        sprite.rotate_origin_y = c.origin->y;
    }
    // The test reads the command's own from field. A loop with a fixed FROM therefore restarts
    // from it each cycle, while a relative 30 to 120 loop continues 120 to 210.
    if (c.loop && !c.from && static_cast<double>(state.elapsed) >= t.duration) {
        // A relative loop keeps turning by the same amount every cycle.
        state.values.set(keys::kFrom, sprite.rotation);
        state.values.set(keys::kTo, sprite.rotation + (to - from));
    }
    timed_completion(state, t.duration, c.loop);
}

void tick_follow(SpriteState& sprite, const BehaviorCmdState& state, const cmd::Follow& c,
                 const PositionSnapshot& snapshot) {
    // A target missing from the snapshot leaves both position and base untouched for this tick.
    const auto target = snapshot.find(c.target);
    if (!target) return;
    const double vx = target->x - sprite.x;
    const double vy = target->y - sprite.y;
    const double dist_sq = vx * vx + vy * vy;
    const double keep = state.values.get_or(keys::kDistance, 0.0);
    const double speed = state.values.get_or(keys::kSpeed, keys::kFollowSpeed);
    // The sprite closes in until it is DISTANCE away, moving at most SPEED per tick. At distance
    // 100 with DISTANCE 20 and SPEED 5 it moves 5; at distance 23 it moves 3. A NaN speed covers
    // the whole gap at once, and a sprite already within DISTANCE stays put.
    if (dist_sq > 0.0 && std::sqrt(dist_sq) > keep) {
        const double dist = std::sqrt(dist_sq);
        const double step = std::isnan(speed) ? dist - keep : std::min(dist - keep, speed);
        sprite.x += step * vx / dist;
        sprite.y += step * vy / dist;
    }
    // Base follows the current position, so base-relative commands move along with the follower.
    sprite.base_x = sprite.x;
    sprite.base_y = sprite.y;
}

void tick_orbit(SpriteState& sprite, const BehaviorCmdState& state, const cmd::Orbit& c,
                const PositionSnapshot& snapshot) {
    Vec2d centre{};
    // Orbiting a sprite absent from the snapshot skips the tick. A fixed centre falls back per
    // axis to the sprite's base position.
    if (c.center_sprite) {
        const auto found = snapshot.find(*c.center_sprite);
        if (!found) return;
        centre = *found;
    } else {
        centre = {c.center_x.value_or(sprite.base_x), c.center_y.value_or(sprite.base_y)};
    }
    const double elapsed = static_cast<double>(state.elapsed);
    const double distance = state.values.get_or(keys::kDistance, kDefaultOrbitDistance);
    const double decay = state.values.get_or(keys::kDecay, keys::kOrbitDecay);
    const double speed = state.values.get_or(keys::kSpeed, keys::kOrbitSpeed);
    // Position is recomputed from elapsed rather than stepped, so a restart returns to the phase
    // angle and the base position is never changed.
    const double radius = distance * std::max(1.0 + decay * elapsed * kOrbitDecayPerTick, 0.0);
    double angle = speed * elapsed * kOrbitAnglePerTick;
    if (!c.clockwise) angle = -angle;
    angle += state.phase;
    sprite.x = centre.x + radius * std::cos(angle);
    sprite.y = centre.y + radius * std::sin(angle);
}

void tick_oscillate(SpriteState& sprite, BehaviorCmdState& state) {
    const double speed = state.values.get_or(keys::kSpeed, keys::kOscillateSpeed);
    const double decay = state.values.get_or(keys::kDecay, keys::kOscillateDecay);
    // On the first tick the working amplitudes are copied from keys::kAmpX and keys::kAmpY. Decay
    // then lowers only these copies, so the configured amplitudes are kept for a restart.
    if (state.elapsed == 0) {
        state.values.set(keys::kCurrentAmpX, state.values.get_or(keys::kAmpX, 0.0));
        state.values.set(keys::kCurrentAmpY, state.values.get_or(keys::kAmpY, 0.0));
    }
    const double ax = state.values.get_or(keys::kCurrentAmpX, 0.0);
    const double ay = state.values.get_or(keys::kCurrentAmpY, 0.0);
    // Once neither working amplitude is positive (NaN counts as not positive), the position is no
    // longer written.
    if (!(ax > 0.0) && !(ay > 0.0)) return;
    // The offset is sampled from elapsed, so SPEED is radians per tick; SPEED pi/30 with phase 0
    // completes one swing cycle in 60 ticks.
    const double s = std::sin(speed * static_cast<double>(state.elapsed) + state.phase);
    sprite.x = sprite.base_x + ax * s;
    sprite.y = sprite.base_y + ay * s;
    // Linear decay per tick: amplitude 5 with decay 0.5 reaches 0 after 10 ticks.
    if (decay > 0.0) {
        state.values.set(keys::kCurrentAmpX, std::max(ax - decay, 0.0));
        state.values.set(keys::kCurrentAmpY, std::max(ay - decay, 0.0));
    }
}

void tick_shake(SpriteState& sprite, BehaviorCmdState& state, const RandomSource& random) {
    const double amp = state.values.get_or(keys::kAmplitude, kDefaultShakeAmplitude);
    // The previous offset is removed before a new one is added. The shake therefore never
    // accumulates drift, and moves made by other commands in between are kept.
    sprite.x -= state.shake_offset.x;
    sprite.y -= state.shake_offset.y;
    const double u1 = draw_unit(random);
    const double u2 = draw_unit(random);
    // A draw u becomes (u - 0.5) * 2 * amp: with AMPLITUDE 5, u = 0.75 gives +2.5 and u = 0.25
    // gives -2.5.
    state.shake_offset = {((u1 - 0.5) * 2.0) * amp, amp * ((u2 - 0.5) * 2.0)};
    sprite.x += state.shake_offset.x;
    sprite.y += state.shake_offset.y;
}

void tick_blink(SpriteState& sprite, BehaviorCmdState& state) {
    const double rate = state.values.get_or(keys::kRate, kDefaultBlinkRate);
    // Visibility flips every RATE ticks, starting at elapsed 0, so RATE 10 toggles at 0, 10 and
    // 20. Rates below 1 and NaN give a period of 1.
    const std::uint64_t period =
        std::max<std::uint64_t>(saturating_to_u64(std::fmax(rate, 1.0)), 1);
    if (state.elapsed % period != 0) return;
    state.blink_on = !state.blink_on;
    sprite.visible = state.blink_on;
}

void tick_shader(SpriteState& sprite, BehaviorCmdState& state, const cmd::Shader& c,
                 std::string_view behavior_name) {
    // On the first tick the shader is attached once per sprite and recorded under this behavior's
    // name, which deactivation reads to detach it. An already attached shader is neither added nor
    // recorded again.
    if (state.elapsed == 0 && !sprite.attached_shaders.contains(c.shader)) {
        sprite.attached_shaders.insert(c.shader);
        const double from = state.values.get_or(keys::kFrom, 0.0);
        sprite.shader_attachments.push_back(
            {c.shader, c.param.value_or(std::string()), static_cast<float>(from)});
        auto by_behavior = sprite.behavior_shaders.find(behavior_name);
        if (by_behavior == sprite.behavior_shaders.end()) {
            by_behavior =
                sprite.behavior_shaders
                    .emplace(std::string(behavior_name), std::set<std::string, std::less<>>{})
                    .first;
        }
        by_behavior->second.insert(c.shader);
    }
    // Without a parameter the command only attaches and then completes at once.
    if (!c.param) {
        state.completed = true;
        return;
    }
    const Timing t = timing(state);
    const double from = state.values.get_or(keys::kFrom, 0.0);
    const double to = state.values.get_or(keys::kTo, kDefaultShaderTo);
    const double value = from + (to - from) * t.fraction;
    // An update is queued on every tick, including the final one at f = 1.
    sprite.shader_param_updates.push_back({c.shader, *c.param, static_cast<float>(value)});
    timed_completion(state, t.duration, c.loop);
}

}  // namespace

// Requires state.cmd to hold a PATH, since std::get throws bad_variant_access otherwise, and i
// below points.size(). Relative paths are offset by path_origin once it is set; before that the
// raw point is returned.
Vec2d path_point(const BehaviorCmdState& state, std::size_t i) {
    const auto& path = std::get<cmd::Path>(state.cmd);
    const Vec2d point = path.points[i];
    if (path.absolute || !state.path_origin) return point;
    return {point.x + state.path_origin->x, point.y + state.path_origin->y};
}

AnimationEvent tick_behavior_cmd_with_snapshot(SpriteState& sprite, BehaviorCmdState& state,
                                               const PositionSnapshot& snapshot,
                                               std::string_view behavior_name,
                                               const RandomSource& random) {
    // Every kind except ANIMATE returns a default event. VELOCITY adds to the command velocity on
    // every tick it runs. FlipX, FlipY, Image and Origin act on the first tick only.
    const bool first = state.elapsed == 0;
    switch (state.cmd.kind()) {
        case BehaviorCmdKind::Animate:
            return tick_animate(sprite, state, std::get<cmd::Animate>(state.cmd));
        case BehaviorCmdKind::Move:
            tick_move(sprite, state, std::get<cmd::Move>(state.cmd));
            break;
        case BehaviorCmdKind::Velocity:
            sprite.command_velocity_x += state.values.get_or(keys::kVx, 0.0);
            sprite.command_velocity_y += state.values.get_or(keys::kVy, 0.0);
            break;
        case BehaviorCmdKind::Acceleration:
            tick_acceleration(sprite, state);
            break;
        case BehaviorCmdKind::Path:
            tick_path(sprite, state, std::get<cmd::Path>(state.cmd));
            break;
        case BehaviorCmdKind::Alpha:
            tick_alpha(sprite, state, std::get<cmd::Alpha>(state.cmd));
            break;
        case BehaviorCmdKind::Scale:
            tick_scale(sprite, state, std::get<cmd::Scale>(state.cmd));
            break;
        case BehaviorCmdKind::Rotate:
            tick_rotate(sprite, state, std::get<cmd::Rotate>(state.cmd));
            break;
        case BehaviorCmdKind::FlipX:
            if (first) sprite.flip_x = std::get<cmd::FlipX>(state.cmd).on;
            break;
        case BehaviorCmdKind::FlipY:
            if (first) sprite.flip_y = std::get<cmd::FlipY>(state.cmd).on;
            break;
        case BehaviorCmdKind::Follow:
            tick_follow(sprite, state, std::get<cmd::Follow>(state.cmd), snapshot);
            break;
        case BehaviorCmdKind::Orbit:
            tick_orbit(sprite, state, std::get<cmd::Orbit>(state.cmd), snapshot);
            break;
        case BehaviorCmdKind::Oscillate:
            tick_oscillate(sprite, state);
            break;
        case BehaviorCmdKind::Shake:
            tick_shake(sprite, state, random);
            break;
        case BehaviorCmdKind::Blink:
            tick_blink(sprite, state);
            break;
        case BehaviorCmdKind::Image:
            if (first) {
                const auto& image = std::get<cmd::Image>(state.cmd);
                sprite.texture = image.image;
                if (image.frame) sprite.frame = image.frame;
            }
            break;
        case BehaviorCmdKind::Origin:
            if (first) {
                sprite.origin_x = state.values.get_or(keys::kX, 0.0);
                sprite.origin_y = state.values.get_or(keys::kY, 0.0);
            }
            break;
        case BehaviorCmdKind::Shader:
            tick_shader(sprite, state, std::get<cmd::Shader>(state.cmd), behavior_name);
            break;
    }
    return {};
}

}  // namespace vezezavor::behavior
