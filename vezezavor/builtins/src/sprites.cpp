/*
 * Native functions for sprite, layer-scroll, mutation and tile-map queries. Each reads through
 * services on the ExecContext that may be absent: the behavior engine, the graphics bus and
 * pattern control. When a service or the queried item is missing, the function returns a neutral
 * value (0, -1, 0.0 or an empty string) instead of an error. Arguments go through the language's
 * own integer and text conversions and are then narrowed to the engine's id, layer and coordinate
 * types. register_ binds each function to its language name, fixing its arity with the nullary,
 * unary, binary or variadic_ factories.
 */
#include "vezezavor/builtins/sprites.hpp"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/interp/exec_context.hpp"

namespace vezezavor::builtins::sprite {
namespace {

using interp::ExecContext;
using Args = std::span<Value>;
using SpriteId = std::uint16_t;

// Unlike the sprite statements, the builtins convert with the language's
// own integer conversion, so a string of digits names a sprite here.
SpriteId sprite_id(const Value& value) {
    // The narrowing cast keeps only the low 16 bits, so 65537 names sprite 1.
    return static_cast<SpriteId>(value.to_integer());
}
std::uint8_t layer_of(const Value& value) {
    // Only the low 8 bits survive, so 257 names layer 1.
    return static_cast<std::uint8_t>(value.to_integer());
}
std::int32_t map_coord(const Value& value) {
    return static_cast<std::int32_t>(value.to_integer());
}
// The layer after the leading arguments, else the caller's current layer.
std::uint8_t layer_arg(const ExecContext& ctx, Args args, std::size_t index) {
    // For example, GETSCROLL with no arguments reads the current layer's scroll.
    return args.size() > index ? layer_of(args[index]) : ctx.get_current_layer();
}

Value integer(std::int64_t value) {
    return Value(value);
}
Value flag(bool value) {
    // Flags are 64-bit integers 1 and 0.
    return Value(std::int64_t{value ? 1 : 0});
}
// Rounded half away from zero, saturated to the signed 64-bit range.
Value rounded(double value) {
    // NaN has no nearest integer, so it becomes 0.
    if (std::isnan(value)) return integer(0);
    const double r = std::round(value);
    // The test uses >= because the maximum converts to the double 2^63, which is one past the
    // range and cannot be cast back; the checks come before the cast because converting an
    // out-of-range double to int64 is undefined.
    if (r >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return integer(std::numeric_limits<std::int64_t>::max());
    if (r <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return integer(std::numeric_limits<std::int64_t>::min());
    return integer(static_cast<std::int64_t>(r));
}

std::optional<behavior::SpriteBox> box_of(ExecContext& ctx, const Value& id) {
    BehaviorEngine* engine = ctx.behavior_engine();
    // No engine is treated the same as an unknown sprite.
    return engine ? engine->get_sprite_pos(sprite_id(id)) : std::nullopt;
}
std::optional<behavior::SpriteState> state_of(ExecContext& ctx, const Value& id) {
    BehaviorEngine* engine = ctx.behavior_engine();
    return engine ? engine->get_sprite_state(sprite_id(id)) : std::nullopt;
}

// --- The drawn box -------------------------------------------------------

Value sprite_edge(ExecContext& ctx, Args args, bool horizontal) {
    // The fraction picks a point across the box: 0 is the left or top edge, 1 the right or bottom
    // edge, 0.5 the centre. For example, left 10, width 20 and fraction 0.5 give 20.
    const double fraction = args.size() > 1 ? args[1].to_float() : 0.0;
    const auto box = box_of(ctx, args[0]);
    // An unknown sprite, or no engine, gives 0.
    if (!box) return integer(0);
    return horizontal ? rounded(box->left + fraction * box->width)
                      : rounded(box->top + fraction * box->height);
}
Value sprite_x(ExecContext& ctx, Args args) {
    // Because SPRITEX is variadic it can be called with no arguments; it then returns 0.0 without
    // asking the engine.
    return args.empty() ? Value(0.0) : sprite_edge(ctx, args, true);
}
Value sprite_y(ExecContext& ctx, Args args) {
    return args.empty() ? integer(0) : sprite_edge(ctx, args, false);
}
Value sprite_visible(ExecContext& ctx, Args args) {
    const auto box = box_of(ctx, args[0]);
    // An invisible sprite and a nonexistent one both read as 0.
    return flag(box && box->visible);
}
Value sprite_enabled(ExecContext& ctx, Args args) {
    // A sprite counts as enabled exactly when the engine returns a box for its id.
    return flag(box_of(ctx, args[0]).has_value());
}
Value sprite_width(ExecContext& ctx, Args args) {
    const auto box = box_of(ctx, args[0]);
    return box ? rounded(box->width) : integer(0);
}
Value sprite_height(ExecContext& ctx, Args args) {
    const auto box = box_of(ctx, args[0]);
    return box ? rounded(box->height) : integer(0);
}
Value sprite_dist(ExecContext& ctx, Args args) {
    const auto a = box_of(ctx, args[0]);
    const auto b = box_of(ctx, args[1]);
    if (!a || !b) return Value(0.0);
    // Measures between the top-left corners, not the centres: corners (0,0) and (3,4) give 5.0.
    return Value(std::hypot(b->left - a->left, b->top - a->top));
}

// --- Velocity ------------------------------------------------------------

bool is_direction_mode(const Value& mode) {
    // Case-insensitive comparison; toupper gets the character as unsigned char because a negative
    // char value is undefined for it.
    std::string text = mode.display_text();
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text == "DIRECTION";
}
// field is a pointer to member, so one body serves both axes.
Value velocity(ExecContext& ctx, Args args, double behavior::SpriteState::*field) {
    if (args.empty()) return Value(0.0);
    const auto state = state_of(ctx, args[0]);
    const double v = state ? (*state).*field : 0.0;
    if (args.size() > 1 && is_direction_mode(args[1])) {
        constexpr double kAtRest = 0.001;
        // In DIRECTION mode, speeds within ±0.001 count as at rest: 0.5 gives 1, -0.0005 gives 0,
        // -2 gives -1.
        return integer(v > kAtRest ? 1 : v < -kAtRest ? -1 : 0);
    }
    return Value(v);
}
Value sprite_velocity_x(ExecContext& ctx, Args args) {
    return velocity(ctx, args, &behavior::SpriteState::velocity_x);
}
Value sprite_velocity_y(ExecContext& ctx, Args args) {
    return velocity(ctx, args, &behavior::SpriteState::velocity_y);
}
Value sprite_direction(ExecContext& ctx, Args args) {
    constexpr double kDegreesPerRadian = 57.29577951308232;
    const auto state = state_of(ctx, args[0]);
    // A sprite that is not moving has no heading, so it reads 0.0 instead of atan2(0, 0).
    if (!state || (state->velocity_x == 0.0 && state->velocity_y == 0.0)) return Value(0.0);
    // atan2 gives radians in (-π, π], so the result lies in (-180, 180] degrees, measured from +x
    // toward +y: velocity (0, 1) gives 90.
    return Value(std::atan2(state->velocity_y, state->velocity_x) * kDegreesPerRadian);
}

// --- Tags and counts -----------------------------------------------------

Value sprite_tag(ExecContext& ctx, Args args) {
    const auto state = state_of(ctx, args[0]);
    return Value(state ? state->tag : std::string());
}
Value sprite_count(ExecContext& ctx, Args args) {
    BehaviorEngine* engine = ctx.behavior_engine();
    if (!engine) return integer(0);
    const std::string tag = args[0].display_text();
    // An empty tag or "*" counts every sprite instead of looking up a tag.
    if (tag.empty() || tag == "*")
        return integer(static_cast<std::int64_t>(engine->get_all_sprite_count()));
    return integer(static_cast<std::int64_t>(engine->get_sprites_by_tag(tag).size()));
}
Value next_free_sprite(ExecContext& ctx, Args) {
    BehaviorEngine* engine = ctx.behavior_engine();
    // With an engine, no free slot gives -1; with no engine the optional holds 0, so the result is
    // 0.
    const auto id = engine ? engine->get_next_free_sprite() : std::optional<SpriteId>(0);
    return integer(id ? static_cast<std::int64_t>(*id) : -1);
}

// --- Collisions ------------------------------------------------------------

Value sprite_collision(ExecContext& ctx, Args args) {
    BehaviorEngine* engine = ctx.behavior_engine();
    if (!engine) return integer(0);
    const SpriteId id = sprite_id(args[0]);
    // A string second argument is a tag, so "5" here means a tag and not sprite 5; any other kind
    // is converted to a sprite id.
    if (args[1].is_string())
        return flag(engine->check_sprite_collision_with_tag(id, args[1].as_string()).has_value());
    return flag(engine->check_sprite_collision(id, sprite_id(args[1])));
}
Value sprite_collision_id(ExecContext& ctx, Args args) {
    BehaviorEngine* engine = ctx.behavior_engine();
    if (!engine) return integer(-1);
    const auto hit =
        engine->check_sprite_collision_with_tag(sprite_id(args[0]), args[1].display_text());
    return integer(hit ? static_cast<std::int64_t>(*hit) : -1);
}
Value sprite_touching(ExecContext& ctx, Args args) {
    BehaviorEngine* engine = ctx.behavior_engine();
    if (!engine) return Value(std::string());
    // Yields the name of the boundary touched, or an empty string when none is touched.
    auto tag = engine->check_sprite_touching_boundary(sprite_id(args[0]), args[1].display_text());
    return Value(tag ? std::move(*tag) : std::string());
}

// --- Layer scroll and mutations ------------------------------------------

Value get_scroll(ExecContext& ctx, Args args) {
    const std::uint8_t layer = layer_arg(ctx, args, 0);
    // Without a graphics bus the scroll is (0, 0); either way it is returned as a Coordinate of
    // doubles.
    std::pair<std::int32_t, std::int32_t> scroll{0, 0};
    if (GraphicsBus* bus = ctx.graphics()) scroll = bus->get_layer_scroll(layer);
    return Value(
        Coordinate{{static_cast<double>(scroll.first), static_cast<double>(scroll.second)}});
}
Value mutation_count(ExecContext&, Args args) {
    // Any argument that is not a mutation counts as 0 points.
    if (!args[0].is_mutation()) return integer(0);
    return integer(static_cast<std::int64_t>(args[0].as_mutation().coords.size()));
}
Value mutation_point(ExecContext& ctx, Args args, bool want_x) {
    if (!args[0].is_mutation()) return integer(0);
    const Mutation& mutation = args[0].as_mutation();
    const std::int64_t index = args[1].to_integer();
    if (index < 0) return integer(0);
    GraphicsBus* bus = ctx.graphics();
    // A registered, named mutation is first asked of the graphics bus for its live point; if the
    // bus has none, the coordinates stored in the value are used.
    if (mutation.registered && mutation.name && bus) {
        if (const auto live =
                bus->get_mutation_point(*mutation.name, static_cast<std::uint64_t>(index)))
            return integer(want_x ? live->x : live->y);
    }
    // An index past the end gives 0, the same as a negative index.
    if (static_cast<std::uint64_t>(index) >= mutation.coords.size()) return integer(0);
    const Coord2D& point = mutation.coords[static_cast<std::size_t>(index)];
    return integer(want_x ? point.x : point.y);
}
Value mutation_point_x(ExecContext& ctx, Args args) {
    return mutation_point(ctx, args, true);
}
Value mutation_point_y(ExecContext& ctx, Args args) {
    return mutation_point(ctx, args, false);
}

// --- Tile maps --------------------------------------------------------------

Value map_meta(ExecContext& ctx, Args args) {
    GraphicsBus* bus = ctx.graphics();
    // X and Y are required; the layer is an optional third argument.
    if (args.size() < 2 || !bus) return Value(std::string());
    auto meta =
        bus->query_map_meta(layer_arg(ctx, args, 2), map_coord(args[0]), map_coord(args[1]));
    return Value(meta ? std::move(*meta) : std::string());
}
Value map_size(ExecContext& ctx, Args args, bool want_width) {
    GraphicsBus* bus = ctx.graphics();
    // The layer is the single required argument here and is not taken from the caller's current
    // layer.
    const auto size = bus ? bus->query_map_size(layer_of(args[0])) : std::nullopt;
    if (!size) return integer(0);
    return integer(want_width ? size->first : size->second);
}
Value map_width(ExecContext& ctx, Args args) {
    return map_size(ctx, args, true);
}
Value map_height(ExecContext& ctx, Args args) {
    return map_size(ctx, args, false);
}
Value map_tile(ExecContext& ctx, Args args) {
    GraphicsBus* bus = ctx.graphics();
    if (args.size() < 2 || !bus) return integer(-1);
    // An optional fourth argument picks a tile layer inside the map, defaulting to 0; the screen
    // layer is the optional third.
    const auto tile_layer = args.size() > 3 ? static_cast<std::uint64_t>(args[3].to_integer()) : 0;
    const auto tile = bus->query_map_tile(layer_arg(ctx, args, 2), map_coord(args[0]),
                                          map_coord(args[1]), tile_layer);
    // The map stores 0 for an empty cell and tile n + 1 for tile n.
    return integer(tile && *tile > 0 ? *tile - 1 : -1);
}
// The column (of the point (v, 0)) or row (of (0, v)) under a screen or
// world position.
Value map_cell(ExecContext& ctx, Args args, bool column, bool world) {
    GraphicsBus* bus = ctx.graphics();
    if (args.empty() || !bus) return integer(0);
    const std::uint8_t layer = layer_arg(ctx, args, 1);
    const std::int32_t v = map_coord(args[0]);
    // Only one axis is asked about; the other coordinate is fixed at 0.
    const std::int32_t x = column ? v : 0;
    const std::int32_t y = column ? 0 : v;
    const auto cell = world ? bus->query_map_world_tile_coord(layer, x, y)
                            : bus->query_map_tile_coord(layer, x, y);
    // A failed lookup gives 0, which is also a valid column or row.
    if (!cell) return integer(0);
    return integer(column ? cell->first : cell->second);
}
Value map_tile_x(ExecContext& ctx, Args args) {
    return map_cell(ctx, args, true, false);
}
Value map_tile_y(ExecContext& ctx, Args args) {
    return map_cell(ctx, args, false, false);
}
Value map_world_tile_x(ExecContext& ctx, Args args) {
    return map_cell(ctx, args, true, true);
}
Value map_world_tile_y(ExecContext& ctx, Args args) {
    return map_cell(ctx, args, false, true);
}

// --- Behaviours, patterns and meta values ------------------------------------

Value has_behavior(ExecContext& ctx, Args args) {
    BehaviorEngine* engine = ctx.behavior_engine();
    if (!engine) return integer(0);
    std::string name = args[1].display_text();
    // The name is upper-cased before the lookup, so callers may write it in any case.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return flag(engine->has_behavior(sprite_id(args[0]), name));
}
Value sprite_behaviors(ExecContext& ctx, Args args) {
    BehaviorEngine* engine = ctx.behavior_engine();
    std::string joined;
    if (!engine) return Value(joined);
    for (const std::string& name : engine->get_sprite_behaviors(sprite_id(args[0]))) {
        // Names are joined with bare commas; a sprite with no behaviors gives an empty string.
        if (!joined.empty()) joined += ',';
        joined += name;
    }
    return Value(std::move(joined));
}
Value has_pattern(ExecContext& ctx, Args args) {
    interp::PatternControl* patterns = ctx.pattern_control();
    // Without pattern control, every sprite reports no pattern.
    return flag(patterns && patterns->has_sprite_pattern(sprite_id(args[0])));
}
Value sprite_pattern(ExecContext& ctx, Args args) {
    interp::PatternControl* patterns = ctx.pattern_control();
    auto name = patterns ? patterns->get_sprite_pattern_name(sprite_id(args[0])) : std::nullopt;
    return Value(name ? std::move(*name) : std::string());
}
Value get_sprite_meta(ExecContext& ctx, Args args) {
    BehaviorEngine* engine = ctx.behavior_engine();
    if (args.empty() || !engine) return integer(0);
    std::optional<std::string> key;
    // With no key argument the engine receives nullopt; what it returns then is its own choice.
    if (args.size() > 1) key = args[1].display_text();
    auto value = engine->get_sprite_meta(sprite_id(args[0]), key);
    // A found meta value is returned as the engine gave it; a missing one gives integer 0.
    return value ? std::move(*value) : integer(0);
}

}  // namespace

void register_(interp::FunctionRegistry& functions) {
    using interp::NativeFunction;
    const auto add = [&](NativeFunction function) {
        functions.register_native(std::move(function));
    };
    // Functions registered as unary or binary index args directly and rely on that fixed arity;
    // each variadic_ function checks args.size() itself before it reads an argument.
    add(NativeFunction::variadic_("SPRITEX", sprite_x));
    add(NativeFunction::variadic_("SPRITEY", sprite_y));
    add(NativeFunction::unary("SPRITEVISIBLE", "id", sprite_visible));
    add(NativeFunction::unary("SPRITEENABLED", "id", sprite_enabled));
    add(NativeFunction::variadic_("SPRITEVELOCITYX", sprite_velocity_x));
    add(NativeFunction::variadic_("SPRITEVELOCITYY", sprite_velocity_y));
    add(NativeFunction::unary("SPRITEDIRECTION", "id", sprite_direction));
    add(NativeFunction::unary("SPRITETAG$", "id", sprite_tag));
    add(NativeFunction::unary("SPRITECOUNT", "tag", sprite_count));
    add(NativeFunction::nullary("NEXTFREESPRITE", next_free_sprite));
    add(NativeFunction::binary("SPRITECOLLISION", "id", "target", sprite_collision));
    add(NativeFunction::binary("SPRITECOLLISIONID", "id", "tag", sprite_collision_id));
    add(NativeFunction::binary("SPRITETOUCHING$", "id", "edge", sprite_touching));
    add(NativeFunction::unary("SPRITEWIDTH", "id", sprite_width));
    add(NativeFunction::unary("SPRITEHEIGHT", "id", sprite_height));
    add(NativeFunction::variadic_("GETSCROLL", get_scroll));
    add(NativeFunction::unary("MUTATIONCOUNT", "mutation", mutation_count));
    add(NativeFunction::binary("MUTATIONPOINTX", "mutation", "index", mutation_point_x));
    add(NativeFunction::binary("MUTATIONPOINTY", "mutation", "index", mutation_point_y));
    add(NativeFunction::variadic_("MAPMETA$", map_meta));
    add(NativeFunction::unary("MAPWIDTH", "screen_layer", map_width));
    add(NativeFunction::unary("MAPHEIGHT", "screen_layer", map_height));
    add(NativeFunction::variadic_("MAPTILE", map_tile));
    add(NativeFunction::variadic_("MAPTILEX", map_tile_x));
    add(NativeFunction::variadic_("MAPTILEY", map_tile_y));
    add(NativeFunction::variadic_("MAPWORLDTILEX", map_world_tile_x));
    add(NativeFunction::variadic_("MAPWORLDTILEY", map_world_tile_y));
    add(NativeFunction::binary("HASBEHAVIOR", "spriteId", "behaviorName", has_behavior));
    add(NativeFunction::unary("SPRITEBEHAVIORS$", "spriteId", sprite_behaviors));
    add(NativeFunction::unary("HASPATTERN", "spriteId", has_pattern));
    add(NativeFunction::unary("SPRITEPATTERN$", "spriteId", sprite_pattern));
    add(NativeFunction::binary("SPRITEDIST", "spriteA", "spriteB", sprite_dist));
    add(NativeFunction::variadic_("GETSPRITEMETA", get_sprite_meta));
}

}  // namespace vezezavor::builtins::sprite
