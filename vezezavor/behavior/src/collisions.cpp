/*
 * Finds overlapping pairs of boxes with a uniform grid and answers the engine's collision queries.
 * Each box is entered once per cell it spans, the entries are sorted by cell key, and boxes
 * sharing a cell are tested against each other, with each pair kept in a single cell; boxes too
 * large or out of range are instead tested against every box. The engine methods take shared locks
 * on sprites, texture sizes and boundaries, build world-position boxes with collision_box_locked,
 * and report sprite pairs, boundary hits or a touched side. Boundary edits take the unique lock
 * and bump boundary_changes_.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "vezezavor/behavior/collisions.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor {
namespace behavior {
namespace {

using Pair = std::pair<std::size_t, std::size_t>;

// Boxes spanning more cells than this, or lying beyond the grid's range,
// are compared with every box directly.
constexpr std::int64_t kMaxCellsPerBox = 64;
// Keeps every cell index inside (-2^31, 2^31), so the int64 casts are exact and cell_key can pack
// each index into 32 bits.
constexpr double kMaxCellIndex = 1e9;

// Sorting by key, then box, puts each cell's entries together with ascending box indices, so a
// pair found in a cell always comes out as (smaller, larger).
struct CellEntry {
    std::uint64_t key;
    std::size_t box;
    bool operator<(const CellEntry& other) const {
        return key != other.key ? key < other.key : box < other.box;
    }
};

// Shifts each index by 2^31 into an unsigned 32-bit half, x high and y low. For example, cx = -1
// and cy = 2 give a high half of 2^31 - 1 and a low half of 2^31 + 2, so distinct in-range cells
// never share a key.
std::uint64_t cell_key(std::int64_t cx, std::int64_t cy) {
    constexpr std::int64_t kOffset = std::int64_t{1} << 31;
    return (static_cast<std::uint64_t>(cx + kOffset) << 32) |
           static_cast<std::uint32_t>(cy + kOffset);
}

}  // namespace

// Tests every pair directly, O(n^2), yielding pairs with i < j in ascending order.
std::vector<Pair> overlapping_pairs_plain(std::span<const Box> boxes) {
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            if (boxes_overlap(boxes[i], boxes[j])) pairs.emplace_back(i, j);
        }
    }
    return pairs;
}

// Cell side is the mean of each box's larger side, counting only finite positive sides, and never
// less than 1. For example, boxes with larger sides 10 and 30 give cells of 20.
std::vector<Pair> overlapping_pairs(std::span<const Box> boxes) {
    // Cells about the size of a typical box keep each cell's list short.
    double total = 0.0;
    std::size_t counted = 0;
    for (const Box& b : boxes) {
        const double side = std::max(b.w, b.h);
        if (std::isfinite(side) && side > 0.0) {
            total += side;
            ++counted;
        }
    }
    const double cell = counted ? std::max(total / static_cast<double>(counted), 1.0) : 1.0;

    std::vector<CellEntry> entries;
    std::vector<std::size_t> large;
    entries.reserve(boxes.size() * 2);
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const Box& b = boxes[k];
        // A NaN coordinate or size never overlaps anything.
        if (std::isnan(b.x) || std::isnan(b.y) || std::isnan(b.w) || std::isnan(b.h)) continue;
        // The far edge uses x + w, so a box ending exactly on a cell line also enters the next
        // cell. With x = 0, w = 20 and cell 20, x0 = 0 and x1 = 1, giving two columns.
        const double x0 = std::floor(b.x / cell);
        const double y0 = std::floor(b.y / cell);
        const double x1 = std::floor((b.x + b.w) / cell);
        const double y1 = std::floor((b.y + b.h) / cell);
        const bool in_range = std::fabs(x0) < kMaxCellIndex && std::fabs(y0) < kMaxCellIndex &&
                              std::fabs(x1) < kMaxCellIndex && std::fabs(y1) < kMaxCellIndex;
        // Infinite coordinates fail the range test, and negative sizes are also set aside. With
        // cell 20, a 200 by 200 box at the origin spans 11 by 11 = 121 cells, which is more than
        // 64, so it is listed as large.
        if (!in_range || b.w < 0.0 || b.h < 0.0 ||
            (x1 - x0 + 1.0) * (y1 - y0 + 1.0) > static_cast<double>(kMaxCellsPerBox)) {
            large.push_back(k);
            continue;
        }
        for (auto cx = static_cast<std::int64_t>(x0); cx <= static_cast<std::int64_t>(x1); ++cx) {
            for (auto cy = static_cast<std::int64_t>(y0); cy <= static_cast<std::int64_t>(y1);
                 ++cy) {
                entries.push_back({cell_key(cx, cy), k});
            }
        }
    }
    std::sort(entries.begin(), entries.end());

    std::vector<Pair> pairs;
    // Walks each run of equal keys, testing every pair of boxes inside the run.
    for (std::size_t start = 0; start < entries.size();) {
        std::size_t end = start + 1;
        while (end < entries.size() && entries[end].key == entries[start].key) ++end;
        const std::uint64_t key = entries[start].key;
        for (std::size_t i = start; i < end; ++i) {
            for (std::size_t j = i + 1; j < end; ++j) {
                const Box& a = boxes[entries[i].box];
                const Box& b = boxes[entries[j].box];
                if (!boxes_overlap(a, b)) continue;
                // A pair sharing several cells is reported once: in the cell
                // holding the top-left corner of the overlap, which both
                // boxes cover.
                const auto cx = static_cast<std::int64_t>(std::floor(std::max(a.x, b.x) / cell));
                const auto cy = static_cast<std::int64_t>(std::floor(std::max(a.y, b.y) / cell));
                if (cell_key(cx, cy) == key) pairs.emplace_back(entries[i].box, entries[j].box);
            }
        }
        start = end;
    }
    // A large box is not in the grid, so its pairs with small boxes come only from here. The large
    // list was filled in ascending k, which the binary search needs.
    for (const std::size_t l : large) {
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            if (k == l) continue;
            // Two large boxes meet once, from the smaller index.
            if (std::binary_search(large.begin(), large.end(), k) && k < l) continue;
            if (boxes_overlap(boxes[l], boxes[k]))
                pairs.emplace_back(std::min(l, k), std::max(l, k));
        }
    }
    // Sorting puts the pairs in ascending (first, second) order, whatever order the cells were
    // walked in.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace behavior

// The caller must hold the sprites and texture-size locks, since this reads the sprite table and
// the texture sizes.
behavior::Box BehaviorEngine::collision_box_locked(SpriteId id, const SpriteState& sprite) const {
    // A child's box stands where the child is drawn: its relative position
    // alone would give hits far from it.
    const Vec2d world =
        sprite.parent ? behavior::world_position(sprites_.value, id) : Vec2d{sprite.x, sprite.y};
    const auto [w, h] = box_size_locked(sprite.texture);
    return {world.x, world.y, w, h};
}

// The tag is copied before the boundary is moved, so the key is never read from a moved-from
// object. A boundary with the same tag is replaced.
void BehaviorEngine::add_boundary(behavior::Boundary boundary) {
    std::unique_lock lock(boundaries_.mutex);
    std::string tag = boundary.tag;
    boundaries_.value.insert_or_assign(std::move(tag), std::move(boundary));
    ++boundary_changes_;
}

// The change count rises even when no boundary has this tag.
void BehaviorEngine::remove_boundary(std::string_view tag) {
    std::unique_lock lock(boundaries_.mutex);
    boundaries_.value.erase(std::string(tag));
    ++boundary_changes_;
}

void BehaviorEngine::clear_boundaries() {
    std::unique_lock lock(boundaries_.mutex);
    boundaries_.value.clear();
    ++boundary_changes_;
}

// Only solid sprites take part. ids runs parallel to boxes, so each index pair maps back to sprite
// ids.
std::vector<std::pair<behavior::SpriteId, behavior::SpriteId>>
BehaviorEngine::detect_all_collisions() const {
    std::shared_lock sprites_lock(sprites_.mutex);
    std::shared_lock sizes_lock(texture_sizes_.mutex);
    std::vector<SpriteId> ids;
    std::vector<behavior::Box> boxes;
    for (const auto& [id, sprite] : sprites_.value) {
        if (!sprite.solid) continue;
        ids.push_back(id);
        boxes.push_back(collision_box_locked(id, sprite));
    }
    std::vector<std::pair<SpriteId, SpriteId>> result;
    for (const auto& [i, j] : behavior::overlapping_pairs(boxes))
        result.emplace_back(ids[i], ids[j]);
    return result;
}

// Starts from the stops recorded by the tick, then adds the other hits. An enclosure is hit when
// the box pokes outside it; any other boundary is hit when the box overlaps its interior strictly.
std::vector<std::pair<behavior::SpriteId, std::string>> BehaviorEngine::detect_boundary_collisions()
    const {
    std::shared_lock sprites_lock(sprites_.mutex);
    std::shared_lock sizes_lock(texture_sizes_.mutex);
    std::shared_lock boundaries_lock(boundaries_.mutex);
    std::vector<std::pair<SpriteId, std::string>> result;
    {
        std::shared_lock hits(boundary_hits_.mutex);
        result = boundary_hits_.value;
    }
    if (boundaries_.value.empty()) return result;
    for (const auto& [id, sprite] : sprites_.value) {
        const behavior::Box box = collision_box_locked(id, sprite);
        for (const auto& [tag, b] : boundaries_.value) {
            // The tick stops solid sprites at solid boundaries and reports
            // those stops itself.
            if (sprite.solid && b.solid) continue;
            // A layered boundary concerns only sprites whose layer equals its low byte.
            if (b.layer && static_cast<std::uint8_t>(*b.layer & 0xFF) != sprite.layer) continue;
            const double left = std::fmin(b.x1, b.x2);
            const double right = std::fmax(b.x1, b.x2);
            const double top = std::fmin(b.y1, b.y2);
            const double bottom = std::fmax(b.y1, b.y2);
            const bool hit = b.enclosure ? (left > box.x || box.x + box.w > right || top > box.y ||
                                            box.y + box.h > bottom)
                                         : (box.x < right && box.x + box.w > left &&
                                            box.y < bottom && box.y + box.h > top);
            if (hit) result.emplace_back(id, tag);
        }
    }
    return result;
}

// Boundary records carry -1 as the second id and the tag. The two detections lock separately, so
// the two lists may come from different moments.
std::vector<behavior::CollisionRecord> BehaviorEngine::detect_all_collisions_with_boundaries()
    const {
    std::vector<behavior::CollisionRecord> records;
    for (const auto& [a, b] : detect_all_collisions()) records.push_back({a, b, {}});
    for (auto& [id, tag] : detect_boundary_collisions())
        records.push_back({id, -1, std::move(tag)});
    return records;
}

// Returns false if either id is absent.
bool BehaviorEngine::check_sprite_collision(SpriteId a, SpriteId b) const {
    std::shared_lock sprites_lock(sprites_.mutex);
    const auto first = sprites_.value.find(a);
    const auto second = sprites_.value.find(b);
    if (first == sprites_.value.end() || second == sprites_.value.end()) return false;
    std::shared_lock sizes_lock(texture_sizes_.mutex);
    return behavior::boxes_overlap(collision_box_locked(a, first->second),
                                   collision_box_locked(b, second->second));
}

// Returns the first overlapping sprite with the tag in the table's iteration order, skipping the
// sprite itself.
std::optional<behavior::SpriteId> BehaviorEngine::check_sprite_collision_with_tag(
    SpriteId id, std::string_view tag) const {
    std::shared_lock sprites_lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return std::nullopt;
    std::shared_lock sizes_lock(texture_sizes_.mutex);
    const behavior::Box box = collision_box_locked(id, found->second);
    for (const auto& [other, sprite] : sprites_.value) {
        if (other == id || sprite.tag != tag) continue;
        if (behavior::boxes_overlap(box, collision_box_locked(other, sprite))) return other;
    }
    return std::nullopt;
}

// Side names are case-insensitive; an unknown side yields nothing, though only after the sprite
// lookup. A side touches when that edge lies within 2 units of the facing boundary edge and the
// spans across it overlap. For example, Left with boundary right edge 100 and box.x 101.5 touches.
// Only solid boundaries are checked, and the first match in map order is returned.
std::optional<std::string> BehaviorEngine::check_sprite_touching_boundary(
    SpriteId id, std::string_view side) const {
    enum class Side { Left, Right, Top, Bottom, None };
    const std::string upper = to_upper(side);
    const Side which = upper == "LEFT"     ? Side::Left
                       : upper == "RIGHT"  ? Side::Right
                       : upper == "TOP"    ? Side::Top
                       : upper == "BOTTOM" ? Side::Bottom
                                           : Side::None;
    std::shared_lock sprites_lock(sprites_.mutex);
    const auto found = sprites_.value.find(id);
    if (found == sprites_.value.end()) return std::nullopt;
    std::shared_lock sizes_lock(texture_sizes_.mutex);
    const behavior::Box box = collision_box_locked(id, found->second);
    std::shared_lock boundaries_lock(boundaries_.mutex);
    if (which == Side::None) return std::nullopt;
    constexpr double kTouch = 2.0;
    for (const auto& [tag, b] : boundaries_.value) {
        if (!b.solid) continue;
        const double left = std::fmin(b.x1, b.x2);
        const double right = std::fmax(b.x1, b.x2);
        const double top = std::fmin(b.y1, b.y2);
        const double bottom = std::fmax(b.y1, b.y2);
        const bool horizontal = left < box.x + box.w && box.x < right;
        const bool vertical = top < box.y + box.h && box.y < bottom;
        bool touching = false;
        switch (which) {
            case Side::Left:
                touching = vertical && std::fabs(box.x - right) <= kTouch;
                break;
            case Side::Right:
                touching = vertical && std::fabs(box.x + box.w - left) <= kTouch;
                break;
            case Side::Top:
                touching = horizontal && std::fabs(box.y - bottom) <= kTouch;
                break;
            case Side::Bottom:
                touching = horizontal && std::fabs(box.y + box.h - top) <= kTouch;
                break;
            case Side::None:
                break;
        }
        if (touching) return tag;
    }
    return std::nullopt;
}

}  // namespace vezezavor
