/*
 * Tests the engine's collision queries on sprites registered with a seeded random source: pairs of
 * solid sprites, single pair checks, tag lookups, boundary overlaps and which boundary a sprite
 * touches on a named side. A sprite's box is 32 by 32 unless a size was registered for its
 * texture. Overlap is strict, so boxes that only share an edge do not collide. The last test
 * checks that the grid-based overlapping_pairs finds the same pairs as the plain pairwise
 * overlapping_pairs_plain on random scenes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "seeded_random.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor::behavior {
namespace {

class CollisionTest : public ::testing::Test {
  protected:
    // Registers the sprite with texture img, which has no registered size, and then sets whether
    // it is solid.
    void solid(SpriteId id, double x, double y, bool is_solid = true) {
        engine.register_sprite(id, "img", std::nullopt, x, y);
        engine.update_sprite_solid(id, is_solid);
    }
    // Pairs come in the table's order: compare them as unordered pairs.
    static std::vector<std::pair<SpriteId, SpriteId>> normalized(
        std::vector<std::pair<SpriteId, SpriteId>> pairs) {
        // Each pair is ordered smaller id first and the list is then sorted, so results that hold
        // the same pairs in any order compare equal.
        for (auto& [a, b] : pairs) {
            if (b < a) std::swap(a, b);
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }

    BehaviorEngine engine{testing::seeded_random()};
};

TEST_F(CollisionTest, StrictOverlapOfDefaultBoxes) {
    solid(1, 0, 0);
    solid(2, 31.5, 0);
    solid(3, 63.5, 0);  // touches 2 exactly on its right edge
    // Sprite 2 spans 31.5 to 63.5, so it overlaps sprite 1 by 0.5 but only touches sprite 3. A
    // sprite checked against itself counts as colliding, and an unknown id gives false.
    EXPECT_EQ(normalized(engine.detect_all_collisions()),
              (std::vector<std::pair<SpriteId, SpriteId>>{{1, 2}}));
    EXPECT_FALSE(engine.check_sprite_collision(2, 3));
    EXPECT_TRUE(engine.check_sprite_collision(1, 1));
    EXPECT_FALSE(engine.check_sprite_collision(1, 9));
}

TEST_F(CollisionTest, BoxesSideBySide) {
    solid(1, 0, 0);
    solid(2, 32, 0);
    EXPECT_TRUE(engine.detect_all_collisions().empty());
    engine.update_sprite_position(2, 31.5, 0);
    EXPECT_EQ(engine.detect_all_collisions().size(), 1u);
    // The NaN position keeps the box out of every pair.
    engine.update_sprite_position(2, std::nan(""), 0);
    EXPECT_TRUE(engine.detect_all_collisions().empty());
}

TEST_F(CollisionTest, OnlySolidSpritesPairUp) {
    solid(1, 0, 0);
    solid(2, 10, 10, false);
    EXPECT_TRUE(engine.detect_all_collisions().empty());
    // detect_all_collisions pairs only solid sprites, while check_sprite_collision compares the
    // two boxes whatever their solidity.
    EXPECT_TRUE(engine.check_sprite_collision(1, 2));
}

TEST_F(CollisionTest, BoxesTakeRegisteredSizesAndWorldPositions) {
    engine.register_texture_size("big", 100, 10);
    engine.register_sprite(1, "big", std::nullopt, 0, 0);
    solid(2, 90, 5);
    EXPECT_TRUE(engine.check_sprite_collision(1, 2));
    // A child 20 right of a parent at 200 stands at 220, not at 20.
    solid(3, 200, 0);
    solid(4, 220, 0);
    // The parent is set after both sprites are placed, and the child keeps its world position of
    // 220. It therefore misses sprite 5, which spans 30 to 62, and overlaps its parent, which
    // spans 200 to 232.
    engine.set_sprite_parent(4, 3);
    solid(5, 30, 0);
    EXPECT_FALSE(engine.check_sprite_collision(4, 5));
    EXPECT_TRUE(engine.check_sprite_collision(4, 3));
}

TEST_F(CollisionTest, CollisionWithTag) {
    solid(1, 0, 0);
    solid(2, 10, 0, false);
    solid(3, 100, 0);
    engine.set_sprite_tag(2, "coin");
    engine.set_sprite_tag(3, "coin");
    // The other sprite is returned even though it is not solid. The tag match is case-sensitive, a
    // sprite does not match its own tag, and an unknown sprite finds nothing.
    EXPECT_EQ(engine.check_sprite_collision_with_tag(1, "coin"), 2);
    EXPECT_EQ(engine.check_sprite_collision_with_tag(1, "COIN"), std::nullopt);
    EXPECT_EQ(engine.check_sprite_collision_with_tag(2, "coin"), std::nullopt);
    EXPECT_EQ(engine.check_sprite_collision_with_tag(7, "coin"), std::nullopt);
}

TEST_F(CollisionTest, BoundaryCollisionsTable) {
    struct Case {
        const char* what;
        Boundary boundary;
        double x, y;
        bool sprite_solid;
        bool hit;
    };
    const Case cases[] = {
        {"filling an enclosure",
         {"e", std::nullopt, 0, 0, 32, 32, false, true},
         0,
         0,
         false,
         false},
        {"one pixel out of it", {"e", std::nullopt, 0, 0, 32, 32, false, true}, -1, 0, false, true},
        {"wholly outside", {"e", std::nullopt, 0, 0, 32, 32, false, true}, 100, 100, false, true},
        {"overlapping an area",
         {"a", std::nullopt, 30, 30, 60, 60, false, false},
         0,
         0,
         false,
         true},
        {"reversed corners", {"a", std::nullopt, 60, 60, 30, 30, false, false}, 0, 0, false, true},
        {"touching an edge", {"a", std::nullopt, 32, 0, 60, 60, false, false}, 0, 0, false, false},
        {"other layer", {"a", 2u, 30, 30, 60, 60, false, false}, 0, 0, false, false},
        {"layer 256 is layer 0", {"a", 256u, 30, 30, 60, 60, false, false}, 0, 0, false, true},
        {"solid with solid is the tick's",
         {"a", std::nullopt, 30, 30, 60, 60, true, false},
         0,
         0,
         true,
         false},
        {"solid sprite, open boundary",
         {"a", std::nullopt, 30, 30, 60, 60, false, false},
         0,
         0,
         true,
         true},
        {"open sprite, solid boundary",
         {"a", std::nullopt, 30, 30, 60, 60, true, false},
         0,
         0,
         false,
         true},
    };
    // Each case clears the boundaries and registers sprite 1 again at the case's position. An
    // enclosure hits a sprite that is not wholly inside it, an open area hits on strict overlap,
    // and layer 256 counts as layer 0. A solid sprite against a solid boundary is not reported
    // here; if either side is open, the overlap is reported.
    for (const auto& c : cases) {
        engine.clear_boundaries();
        solid(1, c.x, c.y, c.sprite_solid);
        engine.add_boundary(c.boundary);
        const auto hits = engine.detect_boundary_collisions();
        EXPECT_EQ(hits.size(), c.hit ? 1u : 0u) << c.what;
    }
}

TEST_F(CollisionTest, BoundaryTableEdits) {
    // The later wall at 100 to 110 takes the place of the first one with the same tag, so sprite 1
    // at the origin hits only WALL. Tags are case-sensitive, and removing an unknown tag changes
    // nothing.
    engine.add_boundary({"wall", std::nullopt, 0, 0, 10, 10, false, false});
    engine.add_boundary({"WALL", std::nullopt, 0, 0, 10, 10, false, false});
    engine.add_boundary({"wall", std::nullopt, 100, 100, 110, 110, false, false});
    engine.remove_boundary("nothing");
    solid(1, 0, 0, false);
    EXPECT_EQ(engine.detect_boundary_collisions(),
              (std::vector<std::pair<SpriteId, std::string>>{{1, "WALL"}}));
    engine.remove_boundary("WALL");
    EXPECT_TRUE(engine.detect_boundary_collisions().empty());
}

TEST_F(CollisionTest, RecordsListPairsThenBoundaries) {
    solid(1, 0, 0);
    solid(2, 10, 0);
    engine.add_boundary({"zone", std::nullopt, 0, 0, 15, 5, false, false});
    // The two solid sprites overlap each other and the zone. The pair record comes first with an
    // empty tag, followed by one record for each sprite against the boundary, with other set to
    // -1.
    const auto records = engine.detect_all_collisions_with_boundaries();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].tag, "");
    EXPECT_EQ(records[1].other, -1);
    EXPECT_EQ(records[2].other, -1);
    EXPECT_EQ(records[1].tag, "zone");
}

TEST_F(CollisionTest, TouchingSides) {
    engine.add_boundary({"floor", std::nullopt, -100, 32, 100, 60, true, false});
    engine.add_boundary({"room", std::nullopt, -1, -500, 500, 500, true, true});
    engine.add_boundary({"mark", std::nullopt, -100, 0, 100, 1, false, false});
    // Sprite 1 spans y 1 to 33 and the floor's top is at 32, so the bottom side finds floor. Top,
    // LEFT, the unknown side middle and the unknown sprite 2 all give nullopt.
    solid(1, 0, 1);
    EXPECT_EQ(engine.check_sprite_touching_boundary(1, "bottom"), "floor");
    EXPECT_EQ(engine.check_sprite_touching_boundary(1, "Top"), std::nullopt);
    EXPECT_EQ(engine.check_sprite_touching_boundary(1, "LEFT"), std::nullopt);
    EXPECT_EQ(engine.check_sprite_touching_boundary(1, "middle"), std::nullopt);
    EXPECT_EQ(engine.check_sprite_touching_boundary(2, "BOTTOM"), std::nullopt);
}

TEST(OverlappingPairs, GridAgreesWithPairwiseOnRandomScenes) {
    const auto random = testing::seeded_random(99);
    for (int scene = 0; scene < 60; ++scene) {
        // A scene has 1 plus a draw from 0 to 400 boxes, spread over 50 plus up to 3000 units,
        // with whole-number sizes from 0 up to 63.
        const std::size_t count = 1 + static_cast<std::size_t>(draw_integer(random, 0, 400));
        const double spread = 50.0 + draw_unit(random) * 3000.0;
        std::vector<Box> boxes;
        for (std::size_t i = 0; i < count; ++i) {
            Box b{(draw_unit(random) - 0.5) * spread, (draw_unit(random) - 0.5) * spread,
                  std::floor(draw_unit(random) * 64.0), std::floor(draw_unit(random) * 64.0)};
            // Some boxes share edges exactly, some are huge or broken.
            const auto kind = draw_integer(random, 0, 40);
            // Kinds 0 to 4 each make one special box, and any other kind leaves the box as drawn.
            // Kind 0 puts the box exactly on the previous box's right edge to exercise edge
            // contact, so it is skipped for the first box.
            if (kind == 0 && i > 0) b.x = boxes[i - 1].x + boxes[i - 1].w;
            if (kind == 1) b.w = 5000.0;
            if (kind == 2) b.x = std::nan("");
            if (kind == 3) b.y = std::numeric_limits<double>::infinity();
            if (kind == 4) b.x = 1e300;
            boxes.push_back(b);
        }
        // The two results must match exactly, including the order of the pairs.
        ASSERT_EQ(overlapping_pairs(boxes), overlapping_pairs_plain(boxes)) << scene;
    }
}

}  // namespace
}  // namespace vezezavor::behavior
