#pragma once
// Boundaries, collision boxes, the stopping of solid sprites at solid
// boundaries, and the search for overlapping boxes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vezezavor/behavior/records.hpp"

namespace vezezavor::behavior {

// A tagged rectangle that sprites can hit. The corners may come in any order;
// a NaN corner coordinate is ignored in favour of the other one.
struct Boundary {
    std::string tag;
    // Absent: the boundary concerns every layer; else its low 8 bits name one.
    std::optional<std::uint32_t> layer;
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    bool solid = false;
    bool enclosure = false;
};

// One result of the collision search with boundaries: `other` is the other
// sprite's id, or -1 for a boundary named by `tag`.
struct CollisionRecord {
    SpriteId sprite = 0;
    std::int32_t other = 0;
    std::string tag;
    bool operator==(const CollisionRecord&) const = default;
};

struct Box {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
};

// Strict: boxes that only share an edge or a corner do not overlap, and a NaN
// coordinate never overlaps.
inline bool boxes_overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every pair (i, j), i < j, of overlapping boxes, sorted by i then j. Uses a
// uniform grid, so the work grows with the number of boxes and pairs, not
// with its square; the result equals the plain pairwise search.
std::vector<std::pair<std::size_t, std::size_t>> overlapping_pairs(std::span<const Box> boxes);
// The plain pairwise search the grid must agree with.
std::vector<std::pair<std::size_t, std::size_t>> overlapping_pairs_plain(
    std::span<const Box> boxes);

// A solid child moving with its parent: position relative to the parent,
// size and layer.
struct ChildBox {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    std::uint8_t layer = 0;
};

struct StopResult {
    Vec2d position;
    // Tags of the boundaries that changed the root's position, in order.
    std::vector<std::string> tags;
};

// Where a solid sprite that moved from `old_position` to `moved` ends among
// the solid boundaries (visited in the given order), with its solid
// children moving along.
StopResult stop_at_boundaries(Vec2d old_position, Vec2d moved, double w, double h,
                              std::uint8_t layer, std::span<const ChildBox> children,
                              std::span<const Boundary* const> boundaries);

}  // namespace vezezavor::behavior
