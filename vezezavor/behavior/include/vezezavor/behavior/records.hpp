#pragma once
// The behaviour engine's records: a sprite as the interpreter knows it, the
// runtime state of one running behaviour command, stored definitions, and
// what leaves the engine for the graphics engine.

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vezezavor/behavior/random.hpp"
#include "vezezavor/value/value.hpp"
#include "vozorode_protocol/records.hpp"

namespace vezezavor::behavior {

using SpriteId = std::uint16_t;
using vozorode_protocol::BehaviorCmd;
using vozorode_protocol::BehaviorCmdKind;
using vozorode_protocol::VariantValue;
using vozorode_protocol::Vec2d;
using vozorode_protocol::Vec2f;

// Behaviour parameter name (upper-cased) to value.
using BehaviorParams = std::map<std::string, double, std::less<>>;

struct ShaderAttachment {
    std::string shader;
    std::string param;  // empty when none
    float value = 0.0f;
    bool operator==(const ShaderAttachment&) const = default;
};

struct ShaderParamUpdate {
    std::string shader;
    std::string param;
    float value = 0.0f;
    bool operator==(const ShaderParamUpdate&) const = default;
};

// The numbers of one running command by key. A command has at most a handful
// of keys, all literals of this module, so a small inline table beats a map
// on the 60 Hz path and never allocates.
class CommandValues {
  public:
    static constexpr std::size_t kCapacity = 8;

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::optional<double> get(std::string_view key) const {
        const auto* entry = find(key);
        return entry ? std::optional<double>(entry->second) : std::nullopt;
    }
    double get_or(std::string_view key, double fallback) const {
        const auto* entry = find(key);
        return entry ? entry->second : fallback;
    }
    // Keys must outlive the table: they are string literals.
    void set(std::string_view key, double value);
    std::size_t size() const { return size_; }

  private:
    const std::pair<std::string_view, double>* find(std::string_view key) const {
        for (std::size_t i = 0; i < size_; ++i) {
            if (entries_[i].first == key) return &entries_[i];
        }
        return nullptr;
    }

    std::array<std::pair<std::string_view, double>, kCapacity> entries_{};
    std::size_t size_ = 0;
};

// The runtime state of one running command.
struct BehaviorCmdState {
    std::optional<Vec2d> approach_target;
    std::optional<Vec2d> path_origin;
    std::vector<std::uint32_t> event_frames;
    std::optional<std::uint32_t> last_frame;
    BehaviorCmd cmd;
    CommandValues values;
    std::uint64_t elapsed = 0;
    std::uint64_t frame_index = 0;
    std::uint64_t segment_index = 0;
    double segment_progress = 0.0;
    double phase = 0.0;
    Vec2d shake_offset{};
    std::int32_t direction = 1;
    bool cycle_done = false;
    bool path_finished = false;
    bool approaching = false;
    bool completed = false;
    bool blink_on = true;

    // Draws the phase first, then resolves the numeric fields in key order.
    static BehaviorCmdState new_(BehaviorCmd cmd, const RandomSource& random);
};

struct ActiveBehavior {
    std::vector<BehaviorCmdState> states;
};

struct StoredBehavior {
    std::vector<BehaviorCmd> commands;
    BehaviorParams params;
};

// One sprite as the engine models it. Copies are deep.
struct SpriteState {
    std::string texture;
    std::optional<std::uint32_t> frame;
    double x = 0.0;
    double y = 0.0;
    double base_x = 0.0;
    double base_y = 0.0;
    double image_width = 0.0;
    double image_height = 0.0;
    double velocity_x = 0.0;
    double velocity_y = 0.0;
    double command_velocity_x = 0.0;
    double command_velocity_y = 0.0;
    double accel_velocity_x = 0.0;
    double accel_velocity_y = 0.0;
    std::optional<double> max_velocity_x;
    std::optional<double> max_velocity_y;
    std::optional<double> max_acceleration_x;
    std::optional<double> max_acceleration_y;
    double alpha = 1.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    double rotation = 0.0;
    double rotate_origin_x = 0.0;
    double rotate_origin_y = 0.0;
    double origin_x = 0.0;
    double origin_y = 0.0;
    std::optional<SpriteId> parent;
    // How many sprites of this id had been removed when this one was made;
    // its updates carry it so that the graphics engine can tell them from
    // those of a later sprite of the same id.
    std::uint32_t generation = 0;
    bool flip_x = false;
    bool flip_y = false;
    bool visible = false;
    bool solid = false;
    // Made by a particle emitter; stepped by every tick until it expires.
    bool particle = false;
    std::uint8_t layer = 0;
    std::string tag;
    std::optional<Value> meta_value;
    std::map<std::string, Value, std::less<>> meta;
    std::unordered_map<std::string, ActiveBehavior> active_behaviors;
    std::vector<std::string> behavior_order;
    std::set<std::string, std::less<>> attached_shaders;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> behavior_shaders;
    std::vector<ShaderAttachment> shader_attachments;
    std::vector<ShaderParamUpdate> shader_param_updates;
    std::vector<std::string> shader_detachments;
};

// One sprite's state as the graphics engine is to show it; an absent field
// leaves that property of the drawn sprite as it is.
struct SpriteUpdate {
    SpriteId id = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::optional<float> alpha;
    std::optional<Vec2f> scale;
    std::optional<float> rotation;
    std::optional<Vec2f> rotate_origin;
    std::optional<Vec2f> origin;
    std::optional<std::uint32_t> frame;
    std::optional<std::string> texture;
    std::optional<bool> flip_x;
    std::optional<bool> flip_y;
    std::optional<bool> visible;
    std::vector<ShaderParamUpdate> shader_param_updates;
    std::vector<ShaderAttachment> shader_attachments;
    std::vector<std::string> shader_detachments;
    // The sprite's generation (see SpriteState::generation).
    std::uint32_t generation = 0;
    bool operator==(const SpriteUpdate&) const = default;
};

// The drawn box of a sprite: world position less origin times scaled size.
struct SpriteBox {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool visible = false;
};

// Where every sprite stood when a tick began; FOLLOW and ORBIT read their
// targets here so that every sprite sees the others at the same instant.
// Indexed by id with a generation stamp, so clearing it for the next tick
// costs nothing and lookups never hash. It grows to the highest id set, so a
// run with a few low sprite ids keeps a small table.
//
// The tick stamps only the sprites it may move. Any other sprite stands
// still through the tick, so with a live table given, `find` reads it there
// as it stands.
class PositionSnapshot {
  public:
    using Table = std::unordered_map<SpriteId, SpriteState>;

    void clear() { ++generation_; }
    void set(SpriteId id, Vec2d position) {
        if (id >= entries_.size()) entries_.resize(std::bit_ceil(std::size_t{id} + 1));
        entries_[id] = {position, generation_};
    }
    // The stamped position only.
    std::optional<Vec2d> stamped(SpriteId id) const {
        if (id >= entries_.size()) return std::nullopt;
        const auto& entry = entries_[id];
        if (entry.generation != generation_) return std::nullopt;
        return entry.position;
    }
    // The stamped position, else the world position in the live table.
    std::optional<Vec2d> find(SpriteId id) const {
        if (const auto position = stamped(id)) return position;
        if (live_ == nullptr) return std::nullopt;
        return find_live(id);
    }
    // The table of sprites that no stamp covers; none to look up stamps only.
    void set_live_table(const Table* table) { live_ = table; }

  private:
    std::optional<Vec2d> find_live(SpriteId id) const;

    struct Entry {
        Vec2d position{};
        std::uint64_t generation = 0;
    };
    std::vector<Entry> entries_;
    std::uint64_t generation_ = 1;
    const Table* live_ = nullptr;
};

}  // namespace vezezavor::behavior
