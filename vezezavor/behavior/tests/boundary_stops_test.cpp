/*
 * Tests stop_at_boundaries, which cuts short the move of a 32 by 32 box from one point to another
 * at solid boundaries and reports the tags of the boundaries that stopped it. block and enclosure
 * build solid boundaries from two corners: the first kind keeps the box outside, the second keeps
 * it inside. stop passes the boundaries as pointers, together with the root's layer and any child
 * boxes. The root cases are a table checked in order, and the later tests cover layers and
 * children that move with the root.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vezezavor/behavior/collisions.hpp"

namespace vezezavor::behavior {
namespace {

// Builds a solid boundary that is not an enclosure, so the box is kept out of the rectangle.
Boundary block(std::string tag, double x1, double y1, double x2, double y2) {
    return Boundary{std::move(tag), std::nullopt, x1, y1, x2, y2, true, false};
}

// Builds a solid enclosure, so the box is kept inside the rectangle, as the room cases show.
Boundary enclosure(std::string tag, double x1, double y1, double x2, double y2) {
    return Boundary{std::move(tag), std::nullopt, x1, y1, x2, y2, true, true};
}

StopResult stop(const std::vector<Boundary>& boundaries, Vec2d from, Vec2d to,
                std::uint8_t layer = 0, const std::vector<ChildBox>& children = {}) {
    std::vector<const Boundary*> pointers;
    for (const auto& b : boundaries) pointers.push_back(&b);
    return stop_at_boundaries(from, to, 32.0, 32.0, layer, children, pointers);
}

TEST(BoundaryStops, RootCases) {
    struct Case {
        const char* what;
        std::vector<Boundary> boundaries;
        Vec2d from, to, expected;
        std::vector<std::string> tags;
    };
    // In the first case the box at x 0 is 32 wide, so moving to x 5 would put its right edge at
    // 37, past the wall at 34, and it stops at x 2. Reaching the wall exactly is not a stop and
    // records no tag. A root that already overlaps a wall at the start moves freely.
    const Case cases[] = {
        {"stopped short of a wall", {block("w", 34, -100, 60, 100)}, {0, 0}, {5, 0}, {2, 0}, {"w"}},
        {"ends short of the wall", {block("w", 34, -100, 60, 100)}, {0, 0}, {1, 0}, {1, 0}, {}},
        {"edge exactly on the wall", {block("w", 34, -100, 60, 100)}, {0, 0}, {2, 0}, {2, 0}, {}},
        {"corners in reverse order",
         {block("w", 60, 100, 34, -100)},
         {0, 0},
         {5, 0},
         {2, 0},
         {"w"}},
        {"moving left into a wall",
         {block("w", -60, -100, -10, 100)},
         {0, 0},
         {-12, 0},
         {-10, 0},
         {"w"}},
        {"overlapping at the start", {block("w", 20, -100, 60, 100)}, {0, 0}, {5, 0}, {5, 0}, {}},
        {"falling onto a block",
         {block("floor", -100, 50, 100, 80)},
         {0, 10},
         {0, 25},
         {0, 18},
         {"floor"}},
        {"rising under a block",
         {block("roof", -100, -80, 100, -10)},
         {0, 0},
         {0, -15},
         {0, -10},
         {"roof"}},
        {"diagonal keeps the free axis",
         {block("b", 100, 100, 200, 200)},
         {60, 60},
         {80, 80},
         {80, 68},
         {"b"}},
        {"enclosure right wall",
         {enclosure("room", 0, 0, 100, 100)},
         {60, 10},
         {80, 10},
         {68, 10},
         {"room"}},
        {"enclosure left wall",
         {enclosure("room", 0, 0, 100, 100)},
         {0, 10},
         {-3.5, 10},
         {0, 10},
         {"room"}},
        {"resting against the wall",
         {enclosure("room", 0, 0, 100, 100)},
         {68, 10},
         {68, 10},
         {68, 10},
         {}},
        {"two blocks in table order",
         {block("a", 34, -100, 60, 100), block("b", -100, 40, 100, 60)},
         {0, 0},
         {5, 10},
         {2, 8},
         {"a", "b"}},
        {"non-solid boundary",
         {Boundary{"ghost", std::nullopt, 34, -100, 60, 100, false, false}},
         {0, 0},
         {5, 0},
         {5, 0},
         {}},
    };
    // Every case runs on layer 0 with no children. On the diagonal, the box bottom would reach 112
    // against a block starting at 100, so y is held at 68 while x goes the full way to 80. With
    // two blocks, x is stopped by a, y is stopped by b, and the tags follow table order.
    for (const auto& c : cases) {
        const StopResult r = stop(c.boundaries, c.from, c.to);
        EXPECT_EQ(r.position, c.expected) << c.what;
        EXPECT_EQ(r.tags, c.tags) << c.what;
    }
}

// The layer values behave as 8-bit numbers: a boundary on 259 stops a sprite on 3, and one on 256
// stops a sprite on 0. A boundary with no layer still stopped the sprite on layer 7.
TEST(BoundaryStops, LayersTable) {
    struct Case {
        std::optional<std::uint32_t> boundary_layer;
        std::uint8_t sprite_layer;
        bool stops;
    };
    const Case cases[] = {
        {3, 0, false}, {3, 3, true}, {std::nullopt, 7, true}, {259, 3, true}, {256, 0, true}};
    for (const auto& c : cases) {
        Boundary b = block("w", 34, -100, 60, 100);
        b.layer = c.boundary_layer;
        const StopResult r = stop({b}, {0, 0}, {5, 0}, c.sprite_layer);
        EXPECT_EQ(r.position.x, c.stops ? 2.0 : 5.0);
    }
}

TEST(BoundaryStops, ChildStoppedHoldsBackParent) {
    // The child sits 40 to the right of its parent and reaches the wall first.
    const std::vector<ChildBox> child{{40, 0, 32, 32, 0}};
    // The child's right edge starts at 72 and can go only 8 before the wall at 80, so the parent
    // also stops at 8 instead of 10.
    const StopResult r = stop({block("w", 80, -100, 120, 100)}, {0, 0}, {10, 0}, 0, child);
    EXPECT_EQ(r.position, (Vec2d{8, 0}));
    EXPECT_TRUE(r.tags.empty());  // only the root's own stops are recorded
}

TEST(BoundaryStops, ChildPushedOutOfEnclosureMovesStillParent) {
    // The parent did not move; its child sticks out of the room on the right.
    const std::vector<ChildBox> child{{60, 0, 32, 32, 0}};
    // The child spans 80 to 112 inside a room that ends at 100, so the whole family is pushed left
    // by 12, taking the parent from 20 to 8.
    const StopResult r = stop({enclosure("room", 0, 0, 100, 100)}, {20, 10}, {20, 10}, 0, child);
    EXPECT_EQ(r.position, (Vec2d{8, 10}));
}

TEST(BoundaryStops, EmbeddedChildDoesNotGoDeeper) {
    // The child starts inside the block's left part, sticking out to the left;
    // moving right would take it deeper, so that movement is undone.
    const std::vector<ChildBox> child{{50, 0, 32, 32, 0}};
    // The child spans 50 to 82, and the block starts at 60. A root that overlaps at the start
    // moves freely, but a move that would take a child deeper is undone entirely.
    const StopResult r = stop({block("b", 60, -100, 200, 100)}, {0, 0}, {5, 0}, 0, child);
    EXPECT_EQ(r.position, (Vec2d{0, 0}));
}

}  // namespace
}  // namespace vezezavor::behavior
