/*
 * Declares the value records that graphics commands and events carry, mostly as aggregates with
 * defaulted equality. Several of them are std::variant wrappers: VariantValue, BehaviorCmd,
 * PatternCmdDef, PatternStepMode and PatternStepDef. Where a wrapper has a matching Kind enum, its
 * kind() casts the variant index to that enum, so each enum must list its kinds in the same order
 * as the variant's alternatives. Each numeric behaviour parameter is a VariantValue, so it can be
 * fixed, randomised or named. CacheManifest maps content hashes to CacheEntry records, which
 * cache_entry_to_json turns into the client's JSON form.
 */
#pragma once
// Records carried inside graphics commands and events: the small value types
// shared by every command, behaviour commands with their numeric parameters,
// pattern steps, per-sprite state, tile animations and asset-cache entries.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vozorode_protocol {

// 0 to 99 name layers, 100 to 255 virtual targets bound to images.
using Layer = std::uint8_t;
// A palette index; negative draws fully transparent black.
using ColorIndex = std::int32_t;
using SpriteId = std::uint16_t;

using ShaderParams = std::map<std::string, float>;
using ShaderImageParams = std::map<std::string, std::string>;
using ShaderSlots = std::map<std::string, std::uint32_t>;

// The four vector types differ only in precision. Vec2f is used for sprite state, Vec2d for path
// points and rotation origins, and Vec2l for the 64-bit mutation coordinates in gfx_event.
struct Vec2f {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2f&) const = default;
};

struct Vec2d {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Vec2d&) const = default;
};

struct Vec2i {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Vec2i&) const = default;
};

struct Vec2l {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const Vec2l&) const = default;
};

// A numeric behaviour parameter, resolved when the behaviour starts.
namespace variant_value {
struct Fixed {
    double value = 0.0;
    bool operator==(const Fixed&) const = default;
};
// Uniform between base - low and base + high.
struct Variance {
    // Example: base 10, low 2, high 3 draws uniformly between 8 and 13; low and high are distances
    // from base, not bounds.
    double base = 0.0;
    double low = 0.0;
    double high = 0.0;
    bool operator==(const Variance&) const = default;
};
// Whole part of base plus a uniform integer in [low, high]; with nonzero the
// draw repeats while the result is 0.
struct VarianceInt {
    // Example: base 3.7, low -1, high 1 takes whole part 3 and adds -1, 0 or 1, giving 2, 3 or 4.
    // With base 0 and nonzero set, the same range can only settle on -1 or 1.
    double base = 0.0;
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool nonzero = false;
    bool operator==(const VarianceInt&) const = default;
};
struct ParamRef {
    std::string name{};
    double default_value = 0.0;
    bool operator==(const ParamRef&) const = default;
};
}  // namespace variant_value

// Must keep the alternative order of VariantValue, since kind() casts index() to this enum.
enum class VariantValueKind : std::uint8_t { Fixed, Variance, VarianceInt, ParamRef };

// A default-constructed VariantValue holds its first alternative, Fixed with value 0, so every
// VariantValue field below defaults to a fixed zero unless it is set.
struct VariantValue : std::variant<variant_value::Fixed, variant_value::Variance,
                                   variant_value::VarianceInt, variant_value::ParamRef> {
    using variant::variant;
    using Fixed = variant_value::Fixed;
    using Variance = variant_value::Variance;
    using VarianceInt = variant_value::VarianceInt;
    using ParamRef = variant_value::ParamRef;

    VariantValueKind kind() const { return static_cast<VariantValueKind>(index()); }
};

namespace behavior_cmd {
struct Animate {
    std::string image{};
    std::vector<std::uint32_t> frames{};
    VariantValue framerate{};
    std::vector<std::uint32_t> events_on{};
    bool operator==(const Animate&) const = default;
};
struct Move {
    VariantValue x{};
    VariantValue y{};
    bool absolute_x = false;
    bool absolute_y = false;
    bool operator==(const Move&) const = default;
};
struct Velocity {
    VariantValue vx{};
    VariantValue vy{};
    bool operator==(const Velocity&) const = default;
};
struct Acceleration {
    VariantValue dx{};
    VariantValue dy{};
    bool operator==(const Acceleration&) const = default;
};
struct Path {
    bool absolute = false;
    std::vector<Vec2d> points{};
    std::optional<VariantValue> speed{};
    bool loop = false;
    bool pingpong = false;
    bool operator==(const Path&) const = default;
};
struct Alpha {
    VariantValue from{};
    VariantValue to{};
    VariantValue duration{};
    bool loop = false;
    bool operator==(const Alpha&) const = default;
};
struct Scale {
    VariantValue from_x{};
    VariantValue from_y{};
    VariantValue to_x{};
    VariantValue to_y{};
    VariantValue duration{};
    bool loop = false;
    bool operator==(const Scale&) const = default;
};
struct Rotate {
    std::optional<VariantValue> from{};
    VariantValue to{};
    VariantValue duration{};
    std::optional<Vec2d> origin{};
    bool loop = false;
    bool operator==(const Rotate&) const = default;
};
struct FlipX {
    bool on = false;
    bool operator==(const FlipX&) const = default;
};
struct FlipY {
    bool on = false;
    bool operator==(const FlipY&) const = default;
};
struct Follow {
    SpriteId target = 0;
    VariantValue distance{};
    std::optional<VariantValue> speed{};
    bool operator==(const Follow&) const = default;
};
struct Orbit {
    std::optional<double> center_x{};
    std::optional<double> center_y{};
    std::optional<SpriteId> center_sprite{};
    VariantValue distance{};
    std::optional<VariantValue> speed{};
    bool clockwise = false;
    std::optional<VariantValue> decay{};
    bool operator==(const Orbit&) const = default;
};
struct Oscillate {
    VariantValue amp_x{};
    VariantValue amp_y{};
    std::optional<VariantValue> speed{};
    std::optional<VariantValue> decay{};
    bool persistent = false;
    bool operator==(const Oscillate&) const = default;
};
struct Shake {
    VariantValue amplitude{};
    bool operator==(const Shake&) const = default;
};
struct Blink {
    VariantValue rate{};
    bool operator==(const Blink&) const = default;
};
struct Image {
    std::string image{};
    std::optional<std::uint32_t> frame{};
    bool operator==(const Image&) const = default;
};
struct Origin {
    VariantValue x{};
    VariantValue y{};
    bool operator==(const Origin&) const = default;
};
struct Shader {
    std::string shader{};
    std::optional<std::string> param{};
    std::optional<VariantValue> from{};
    std::optional<VariantValue> to{};
    std::optional<VariantValue> duration{};
    bool loop = false;
    bool operator==(const Shader&) const = default;
};
}  // namespace behavior_cmd

// Must match BehaviorCmd's alternative order, since BehaviorCmd::kind() casts index().
// kBehaviorCmdKindCount is a hard-coded 18 with no static_assert against the variant in this
// header, so all three must be changed together.
enum class BehaviorCmdKind : std::uint8_t {
    Animate,
    Move,
    Velocity,
    Acceleration,
    Path,
    Alpha,
    Scale,
    Rotate,
    FlipX,
    FlipY,
    Follow,
    Orbit,
    Oscillate,
    Shake,
    Blink,
    Image,
    Origin,
    Shader,
};
inline constexpr std::size_t kBehaviorCmdKindCount = 18;

// Copying a BehaviorCmd is a deep copy: it owns everything it holds.
struct BehaviorCmd
    : std::variant<behavior_cmd::Animate, behavior_cmd::Move, behavior_cmd::Velocity,
                   behavior_cmd::Acceleration, behavior_cmd::Path, behavior_cmd::Alpha,
                   behavior_cmd::Scale, behavior_cmd::Rotate, behavior_cmd::FlipX,
                   behavior_cmd::FlipY, behavior_cmd::Follow, behavior_cmd::Orbit,
                   behavior_cmd::Oscillate, behavior_cmd::Shake, behavior_cmd::Blink,
                   behavior_cmd::Image, behavior_cmd::Origin, behavior_cmd::Shader> {
    using variant::variant;
    // Example: a BehaviorCmd holding behavior_cmd::Rotate has index 7 and reports
    // BehaviorCmdKind::Rotate.
    BehaviorCmdKind kind() const { return static_cast<BehaviorCmdKind>(index()); }
};

namespace pattern_cmd {
struct Show {
    bool operator==(const Show&) const = default;
};
struct Hide {
    bool operator==(const Hide&) const = default;
};
struct Disable {
    bool operator==(const Disable&) const = default;
};
struct Solid {
    bool operator==(const Solid&) const = default;
};
struct Ghost {
    bool operator==(const Ghost&) const = default;
};
struct Fade {
    std::optional<double> speed{};
    bool operator==(const Fade&) const = default;
};
struct Retag {
    std::string tag{};
    bool operator==(const Retag&) const = default;
};
struct GotoPattern {
    std::string name{};
    bool operator==(const GotoPattern&) const = default;
};
}  // namespace pattern_cmd

// Must follow PatternCmdDef's alternative order for the same reason; unlike the other kind enums,
// it has no count constant.
enum class PatternCmdKind : std::uint8_t {
    Show,
    Hide,
    Disable,
    Solid,
    Ghost,
    Fade,
    Retag,
    GotoPattern
};

struct PatternCmdDef : std::variant<pattern_cmd::Show, pattern_cmd::Hide, pattern_cmd::Disable,
                                    pattern_cmd::Solid, pattern_cmd::Ghost, pattern_cmd::Fade,
                                    pattern_cmd::Retag, pattern_cmd::GotoPattern> {
    using variant::variant;
    PatternCmdKind kind() const { return static_cast<PatternCmdKind>(index()); }
};

namespace pattern_step_mode {
struct Duration {
    std::uint64_t ticks = 0;
    bool operator==(const Duration&) const = default;
};
// The step lasts until its behaviour completes.
struct UntilComplete {
    bool operator==(const UntilComplete&) const = default;
};
struct When {
    std::string condition{};
    bool operator==(const When&) const = default;
};
}  // namespace pattern_step_mode

// Default-constructs to Duration with 0 ticks, the first alternative, so a pattern_step::Behavior
// built without a mode gets a zero-tick duration.
struct PatternStepMode : std::variant<pattern_step_mode::Duration, pattern_step_mode::UntilComplete,
                                      pattern_step_mode::When> {
    using variant::variant;
};

namespace pattern_step {
// cmd defaults to Show, PatternCmdDef's first alternative, and an absent when_condition carries no
// condition text.
struct Command {
    PatternCmdDef cmd{};
    // A condition in source form, evaluated by the pattern engine.
    std::optional<std::string> when_condition{};
    bool operator==(const Command&) const = default;
};
struct Behavior {
    std::string name{};
    PatternStepMode mode{};
    bool operator==(const Behavior&) const = default;
};
}  // namespace pattern_step

// A default-constructed step is a Command holding Show with no condition.
struct PatternStepDef : std::variant<pattern_step::Command, pattern_step::Behavior> {
    using variant::variant;
};

// One sprite's state after a behaviour tick. Absent fields leave the
// engine's value unchanged.
struct SpriteStateUpdateEntry {
    SpriteId id = 0;
    // Unlike the optional fields below, x and y are plain floats, so every update carries a
    // position.
    float x = 0.0f;
    float y = 0.0f;
    std::optional<float> alpha{};
    std::optional<float> rotation{};
    std::optional<std::uint32_t> frame{};
    std::optional<Vec2f> scale{};
    std::optional<Vec2f> scale_to{};
    std::optional<Vec2f> rotate_origin{};
    std::optional<Vec2f> origin{};
    std::optional<bool> flip_x{};
    std::optional<bool> flip_y{};
    std::optional<bool> visible{};
    std::optional<std::string> texture{};
    // The removals of this id the interpreter had counted when it read the
    // sprite's state (see DisableSpriteCmd::generation); not on the wire.
    std::uint32_t generation = 0;
    bool operator==(const SpriteStateUpdateEntry&) const = default;
};

struct TilemapAnimation {
    std::uint32_t base_tile = 0;
    std::vector<std::uint32_t> frames{};
    std::uint32_t frame_time_ms = 0;
    bool operator==(const TilemapAnimation&) const = default;
};

// cache_entry_to_json writes these fields under the keys name, type, size and cachedAt, in that
// order; asset_type is the one whose JSON key differs.
struct CacheEntry {
    std::string name{};
    std::string asset_type{};
    std::uint64_t size = 0;
    std::uint64_t cached_at = 0;
    bool operator==(const CacheEntry&) const = default;
};

// Keyed by content hash.
using CacheManifest = std::map<std::string, CacheEntry>;

// {"name", "type", "size", "cachedAt"}: the form the remote client announces.
nlohmann::json cache_entry_to_json(const CacheEntry& entry);

}  // namespace vozorode_protocol
