#pragma once
// The interpreter's own model of every sprite on screen. The graphics engine
// only draws; whatever a program asks about a sprite is answered here, and
// the behaviour tick moves the sprites here before their state is pushed to
// the graphics engine.
//
// One engine serves a whole run: the interpreter thread, every language
// thread and the pattern tick thread share it. Each table has its own
// reader-writer lock, and no operation holds two of them at once except the
// sprite table (write) followed by the definitions (read), never the reverse.

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vezezavor/behavior/collisions.hpp"
#include "vezezavor/behavior/random.hpp"
#include "vezezavor/behavior/records.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor {

namespace behavior {

// An animation frame raised by a behaviour: the ANIMATE command's image, the
// frame that appeared and the sprite it appeared on.
struct FrameEvent {
    std::string name;
    std::uint32_t frame = 0;
    SpriteId sprite = 0;
    bool operator==(const FrameEvent&) const = default;
};

// A sprite the engine removed, with its removal count for the graphics
// engine's DisableSprite (see SpriteState::generation).
struct RemovedSprite {
    SpriteId id = 0;
    std::uint32_t generation = 0;
    bool operator==(const RemovedSprite&) const = default;
};

// What one behaviour tick hands to the tick thread.
struct TickOutput {
    // One per stepped sprite, in stepping order, with world positions.
    std::vector<SpriteUpdate> updates;
    // Particles whose life ended; their records are gone.
    std::vector<RemovedSprite> expired;
    std::vector<FrameEvent> events;
};

// Sprite ids in the order they were added, with a membership test in
// constant time and no duplicates.
class SpriteIdSet {
  public:
    void insert(SpriteId id) {
        if (members_[id]) return;
        members_[id] = true;
        ids_.push_back(id);
    }
    bool contains(SpriteId id) const { return members_[id]; }
    const std::vector<SpriteId>& ids() const { return ids_; }
    // Removes every id for which `drop` says true.
    template <typename Drop>
    void remove_if(Drop&& drop) {
        std::erase_if(ids_, [&](SpriteId id) {
            if (!drop(id)) return false;
            members_[id] = false;
            return true;
        });
    }

  private:
    std::vector<SpriteId> ids_;
    std::bitset<std::size_t{1} << 16> members_;
};

// Whether the tick has anything to do for the sprite on its own account: a
// sprite without any of these stands still and looks the same tick after
// tick, so the tick leaves it alone.
bool needs_tick(const SpriteState& sprite);

// A mutation point moving as if it were a sprite running a behaviour.
struct MutationPointState {
    std::vector<BehaviorCmdState> command_states;
    double x = 0.0;
    double y = 0.0;
    double base_x = 0.0;
    double base_y = 0.0;
};

struct MutationState {
    std::vector<MutationPointState> points;
    // Present while a behaviour is attached; the points carry the states.
    std::optional<ActiveBehavior> behavior;
};

// Runs one tick of every running behaviour of the sprite, behaviours in
// activation order and commands in definition order, appending the frame
// events they raise (with `id`).
void process_sprite_behaviors(SpriteState& sprite, SpriteId id, const PositionSnapshot& snapshot,
                              const RandomSource& random, std::vector<FrameEvent>& events);

}  // namespace behavior

class BehaviorEngine {
  public:
    using SpriteId = behavior::SpriteId;
    using SpriteState = behavior::SpriteState;
    using SpriteBox = behavior::SpriteBox;
    using SpriteUpdate = behavior::SpriteUpdate;
    using StoredBehavior = behavior::StoredBehavior;
    using BehaviorParams = behavior::BehaviorParams;
    using BehaviorCmd = behavior::BehaviorCmd;
    using Vec2d = behavior::Vec2d;

    // Ids below this are the ones `get_next_free_sprite` hands out.
    static constexpr SpriteId kFreeSpriteLimit = 1000;
    static constexpr SpriteId kFirstParticleId = 1000;

    // `random` gives the words of the calling thread's own generator.
    explicit BehaviorEngine(behavior::RandomSource random);

    // --- Sprite table ---------------------------------------------------------
    void register_sprite(SpriteId id, std::string image, std::optional<std::uint32_t> frame,
                         double x, double y);
    // Re-images and repositions a known sprite (x, y are world coordinates);
    // false for an unknown id.
    bool update_sprite(SpriteId id, std::string image, std::optional<std::uint32_t> frame, double x,
                       double y);
    // Gives the id's removal count afterwards, for the DisableSprite that
    // tells the graphics engine.
    std::uint32_t unregister_sprite(SpriteId id);
    // The generation of the sprite that holds the id now, or that a sprite
    // made next would take (see SpriteState::generation).
    std::uint32_t sprite_generation(SpriteId id) const;
    std::optional<SpriteState> get_sprite_state(SpriteId id) const;
    std::optional<SpriteBox> get_sprite_pos(SpriteId id) const;
    void set_sprite_visible(SpriteId id, bool visible);
    void update_sprite_solid(SpriteId id, bool solid);
    void update_sprite_layer(SpriteId id, std::uint8_t layer);
    void update_sprite_flip(SpriteId id, bool flip_x, bool flip_y);
    void update_sprite_alpha(SpriteId id, double alpha);
    void update_sprite_scale(SpriteId id, double scale_x, double scale_y);
    void update_sprite_rotation(SpriteId id, double angle);
    void update_sprite_rotate_origin(SpriteId id, double x, double y);
    // Sets position and base position as given, with no parent adjustment.
    void update_sprite_position(SpriteId id, double x, double y);
    void update_sprite_max_velocity(SpriteId id, std::optional<double> cap_x,
                                    std::optional<double> cap_y);
    void update_sprite_max_acceleration(SpriteId id, std::optional<double> cap_x,
                                        std::optional<double> cap_y);
    // Clears caps, velocities, rotation and flips; keeps everything else.
    void reset_sprite_physics(SpriteId id);
    void set_sprite_tag(SpriteId id, std::string tag);
    void set_sprite_meta(SpriteId id, std::optional<std::string> key, Value value);
    std::optional<Value> get_sprite_meta(SpriteId id, const std::optional<std::string>& key) const;
    // Keeps the sprite's place on screen. Making a sprite its own parent, or
    // the parent of one of its ancestors, is ignored.
    void set_sprite_parent(SpriteId id, std::optional<SpriteId> parent);
    void mark_shader_attached(SpriteId id, std::string_view shader);
    std::vector<SpriteId> get_sprites_by_tag(std::string_view tag) const;
    std::vector<SpriteId> sprites_on_layer(std::uint8_t layer) const;
    // Image names compared without regard to letter case.
    std::vector<SpriteId> sprites_using_texture(std::string_view image) const;
    std::size_t get_all_sprite_count() const;
    // The lowest id from 0 to 999 without a record.
    std::optional<SpriteId> get_next_free_sprite() const;

    // --- Image sizes ----------------------------------------------------------
    void register_texture_size(std::string image, std::uint32_t width, std::uint32_t height);
    // Forgets every size registered under the name in any letter case, so a
    // freed image never lends its size to a later one of the same name.
    void free_texture(std::string_view image);

    // --- Behaviour definitions and activation ---------------------------------
    void define_behavior(std::string name, std::vector<BehaviorCmd> commands,
                         BehaviorParams params);
    // True when the behaviour runs on the sprite afterwards (started now or
    // already running); false for an unknown behaviour or sprite.
    bool activate_behavior_with_params(SpriteId id, std::string_view name, BehaviorParams params);
    std::optional<SpriteUpdate> deactivate_behavior(SpriteId id, std::string_view name);
    std::optional<SpriteUpdate> clear_behaviors(SpriteId id);
    // Names compared without regard to letter case.
    bool has_behavior(SpriteId id, std::string_view name) const;
    std::vector<std::string> get_sprite_behaviors(SpriteId id) const;
    bool behavior_has_blink(std::string_view name) const;
    bool behavior_affects_velocity_x(std::string_view name) const;
    bool behavior_affects_velocity_y(std::string_view name) const;
    std::optional<StoredBehavior> get_behavior_definition(std::string_view name) const;

    // --- Behaviour tick --------------------------------------------------------
    // One step of the sprite simulation; only the tick thread calls it.
    behavior::TickOutput tick();
    // The same step into `out`, whose lists are emptied first and keep their
    // room, so a tick of many sprites allocates nothing once warmed up.
    void tick_into(behavior::TickOutput& out);
    // True when every finite command of the running behaviour has ended (or,
    // with only animations among them, one has wrapped).
    bool is_behavior_completed(SpriteId id, std::string_view name) const;
    std::uint64_t tick_count() const { return tick_count_.load(); }

    // --- Boundaries and collisions --------------------------------------------
    // Collision boxes stand at the sprite's world position and take their size
    // from the image-size table (32 by 32 when the image has no entry),
    // without scale or origin.
    void add_boundary(behavior::Boundary boundary);
    void remove_boundary(std::string_view tag);
    void clear_boundaries();
    // Every pair of solid sprites whose boxes overlap.
    std::vector<std::pair<SpriteId, SpriteId>> detect_all_collisions() const;
    // The stops of the last tick, then every sprite touching a boundary that
    // the tick does not stop it at.
    std::vector<std::pair<SpriteId, std::string>> detect_boundary_collisions() const;
    std::vector<behavior::CollisionRecord> detect_all_collisions_with_boundaries() const;
    bool check_sprite_collision(SpriteId a, SpriteId b) const;
    std::optional<SpriteId> check_sprite_collision_with_tag(SpriteId id,
                                                            std::string_view tag) const;
    // Side is LEFT, RIGHT, TOP or BOTTOM in any letter case.
    std::optional<std::string> check_sprite_touching_boundary(SpriteId id,
                                                              std::string_view side) const;

    // --- Mutations --------------------------------------------------------------
    void register_mutation(std::string name, const std::vector<Coord2D>& points);
    void set_mutation_behavior(std::string_view mutation, std::string_view behavior_name);
    void remove_mutation_behavior(std::string_view mutation);
    std::vector<std::string> get_active_mutation_names() const;
    // Advances every active mutation by one step, once per tick number: in a
    // multiplayer game every player's tick thread calls it, and only the
    // first call with a new, higher number moves the points.
    void tick_mutations(std::uint64_t tick);
    std::optional<std::vector<Coord2D>> get_mutation_coords(std::string_view name) const;

    // --- Particles ----------------------------------------------------------------
    // A new visible sprite with an id from the ring 1000..2000 that lives for
    // `lifetime` ticks; none when every id of the ring is taken.
    std::optional<SpriteId> emit_particle(std::string image, std::string tag,
                                          std::uint32_t lifetime, bool solid, std::uint8_t layer,
                                          double x, double y);

    const behavior::RandomSource& random() const { return random_; }

  private:
    template <typename T>
    struct Guarded {
        mutable std::shared_mutex mutex;
        T value{};
    };
    using SpriteTable = std::unordered_map<SpriteId, SpriteState>;

    // The sprite table's lock. It counts the threads that found it taken and
    // every time it was taken, so that a long tick can step aside between
    // sprites for statements that want the table instead of keeping them out
    // for the whole tick.
    class TableMutex {
      public:
        void lock() {
            taken_.fetch_add(1, std::memory_order_relaxed);
            if (mutex_.try_lock()) return;
            waiting_.fetch_add(1, std::memory_order_relaxed);
            mutex_.lock();
            waiting_.fetch_sub(1, std::memory_order_relaxed);
        }
        bool try_lock() { return mutex_.try_lock(); }
        void unlock() { mutex_.unlock(); }
        void lock_shared() {
            taken_.fetch_add(1, std::memory_order_relaxed);
            if (mutex_.try_lock_shared()) return;
            waiting_.fetch_add(1, std::memory_order_relaxed);
            mutex_.lock_shared();
            waiting_.fetch_sub(1, std::memory_order_relaxed);
        }
        bool try_lock_shared() { return mutex_.try_lock_shared(); }
        void unlock_shared() { mutex_.unlock_shared(); }
        bool has_waiters() const { return waiting_.load(std::memory_order_relaxed) > 0; }
        std::uint64_t times_taken() const { return taken_.load(std::memory_order_relaxed); }

      private:
        std::shared_mutex mutex_;
        std::atomic<int> waiting_{0};
        std::atomic<std::uint64_t> taken_{0};
    };
    struct GuardedTable {
        mutable TableMutex mutex;
        SpriteTable value;
        // Counts removals of records, so that a tick that stepped aside knows
        // whether the records it holds may be gone.
        std::uint64_t removals = 0;
        // Counts parents set, for the same tick's world positions.
        std::uint64_t parent_changes = 0;
        // Removals per id; a sprite made later takes the count as its
        // generation.
        std::unordered_map<SpriteId, std::uint32_t> removal_counts;
        // The sprites the tick visits: those that `needs_tick` (or did when
        // they last changed; the tick drops a sprite after one visit without
        // a reason, so that its last update follows its last change) and
        // the parents of solid children.
        behavior::SpriteIdSet ticked;
        // Sprites made solid (some may no longer be); the tick stops them at
        // the solid boundaries while there are any.
        behavior::SpriteIdSet solid;
    };

    // Runs `change` on the sprite's record under the write lock; nothing for
    // an unknown id.
    template <typename Fn>
    void modify(SpriteId id, Fn&& change) {
        std::unique_lock lock(sprites_.mutex);
        const auto found = sprites_.value.find(id);
        if (found != sprites_.value.end()) change(found->second);
    }
    std::pair<double, double> texture_size(std::string_view image) const;
    // The id's removal count; the caller holds the sprites' lock.
    std::uint32_t generation_locked(SpriteId id) const;
    // Removes the record, counting the removal when there was one; the
    // caller holds the sprites' write lock. The id's count afterwards.
    std::uint32_t remove_locked(SpriteId id);
    // Image size for collisions and stops, 32 by 32 without an entry; the
    // caller holds the read lock of the image sizes.
    std::pair<double, double> box_size_locked(std::string_view image) const;
    behavior::Box collision_box_locked(SpriteId id, const SpriteState& sprite) const;
    void step_root(SpriteId id, SpriteState& sprite, behavior::TickOutput& out);
    // The solid boundaries into the tick's scratch; the caller holds the
    // sprites' write lock and the boundaries' read lock.
    void collect_solid_boundaries();
    // Leaves the table, which the tick let go, to the statements that want
    // it until they stop using it or the tick's time aside runs out; how
    // long that took.
    std::chrono::steady_clock::duration step_aside(
        std::chrono::steady_clock::duration already_aside);
    SpriteUpdate behavior_end_update(SpriteId id, const SpriteState& sprite, bool blink,
                                     std::vector<std::string> detached) const;

    behavior::RandomSource random_;
    GuardedTable sprites_;
    Guarded<std::unordered_map<std::string, StoredBehavior>> behaviors_;
    Guarded<std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>>>
        texture_sizes_;
    Guarded<std::unordered_map<std::string, behavior::Boundary>> boundaries_;
    std::uint64_t boundary_changes_ = 0;  // guarded by the lock of boundaries_
    std::atomic<std::uint64_t> tick_count_{0};
    Guarded<std::unordered_map<SpriteId, std::uint32_t>> particle_lifetimes_;
    Guarded<SpriteId> next_particle_id_;
    Guarded<std::unordered_map<std::string, behavior::MutationState>> mutations_;
    std::uint64_t mutations_tick_ = 0;  // guarded by the lock of mutations_
    Guarded<std::vector<std::pair<SpriteId, std::string>>> boundary_hits_;

    // Scratch of the tick, reused from tick to tick; guarded by the write
    // lock of sprites_, which the tick holds while it uses them.
    struct TickScratch {
        behavior::PositionSnapshot snapshot;
        // The sprites to step, in the table's order; a record removed while
        // the tick stepped aside is found missing again before it is used.
        std::vector<std::pair<SpriteId, SpriteState*>> visit;
        std::vector<std::pair<SpriteId, SpriteId>> solid_links;  // (parent, child)
        std::vector<const behavior::Boundary*> boundaries;
        std::vector<behavior::ChildBox> child_boxes;
        std::vector<SpriteId> path;
        // Ids already in `visit`; ticked ids that had no reason to be.
        std::bitset<std::size_t{1} << 16> queued;
        std::bitset<std::size_t{1} << 16> idle;
    };
    TickScratch scratch_;
};

namespace behavior {
using vezezavor::BehaviorEngine;

// The world position of a sprite: its x, y plus its parent's world position,
// walked without recursion. A missing sprite ends the walk; the walk never
// takes more steps than the table has sprites.
Vec2d world_position(const std::unordered_map<SpriteId, SpriteState>& sprites, SpriteId id);

// The world position of a sprite, stamped into `out` with those of the
// ancestors it walked through; positions already stamped are taken as they
// are, so each parent chain is walked once however many sprites share it.
// (0, 0) for a missing sprite. `path` is scratch.
Vec2d stamp_world_position(const std::unordered_map<SpriteId, SpriteState>& sprites, SpriteId id,
                           PositionSnapshot& out, std::vector<SpriteId>& path);
}  // namespace behavior

}  // namespace vezezavor
