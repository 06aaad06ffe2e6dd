/*
 * Tests the sprite table of BehaviorEngine: id allocation, boxes from get_sprite_pos built from
 * position, texture size and scale, parent links stored as offsets from the parent, texture-size
 * bookkeeping, and lookups by texture, tag, layer and metadata key. The world helper reads a box's
 * top-left corner and records a failure, returning the origin, when the sprite is missing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "seeded_random.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor::behavior {
namespace {

class SpriteTableTest : public ::testing::Test {
  protected:
    BehaviorEngine engine{testing::seeded_random()};

    Vec2d world(SpriteId id) {
        const auto box = engine.get_sprite_pos(id);
        EXPECT_TRUE(box.has_value());
        return box ? Vec2d{box->left, box->top} : Vec2d{};
    }
};

// Texture and layer queries are not checked for order, so results with more than one id are sorted
// before comparing.
std::vector<SpriteId> sorted(std::vector<SpriteId> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The lowest unused id is reported; with 0 to 999 all taken there is none, and freeing 17 makes it
// the answer again.
TEST_F(SpriteTableTest, NextFreeSprite) {
    EXPECT_EQ(engine.get_next_free_sprite(), 0);
    for (SpriteId id = 0; id < 5; ++id) engine.register_sprite(id, "a", std::nullopt, 0, 0);
    EXPECT_EQ(engine.get_next_free_sprite(), 5);
    for (SpriteId id = 5; id < 1000; ++id) engine.register_sprite(id, "a", std::nullopt, 0, 0);
    EXPECT_EQ(engine.get_next_free_sprite(), std::nullopt);
    engine.unregister_sprite(17);
    EXPECT_EQ(engine.get_next_free_sprite(), 17);
    EXPECT_EQ(engine.get_all_sprite_count(), 999u);
}

// Width comes from the texture size known when register_sprite or update_sprite runs: a size
// registered later reaches the sprite only through update_sprite, which here also sets frame 3.
TEST_F(SpriteTableTest, RegisterTakesImageSizeKnownAtThatMoment) {
    engine.register_sprite(1, "hero", 2, 10, 20);
    EXPECT_EQ(engine.get_sprite_pos(1)->width, 0.0);
    engine.register_texture_size("hero", 32, 16);
    EXPECT_EQ(engine.get_sprite_pos(1)->width, 0.0);
    EXPECT_TRUE(engine.update_sprite(1, "hero", 3, 10, 20));
    const auto box = engine.get_sprite_pos(1);
    EXPECT_EQ(box->width, 32.0);
    EXPECT_EQ(box->height, 16.0);
    EXPECT_EQ(engine.get_sprite_state(1)->frame, 3u);
    // Updating an unregistered sprite fails and does not create it.
    EXPECT_FALSE(engine.update_sprite(2, "hero", std::nullopt, 0, 0));
    EXPECT_FALSE(engine.get_sprite_state(2).has_value());
}

TEST_F(SpriteTableTest, UpdateKeepsOtherFields) {
    engine.register_sprite(1, "a", std::nullopt, 0, 0);
    engine.set_sprite_tag(1, "enemy");
    engine.set_sprite_visible(1, true);
    // update_sprite replaces texture and base position but leaves tag and visibility as they were
    // set.
    engine.update_sprite(1, "b", std::nullopt, 5, 6);
    const auto s = engine.get_sprite_state(1);
    EXPECT_EQ(s->tag, "enemy");
    EXPECT_TRUE(s->visible);
    EXPECT_EQ(s->texture, "b");
    EXPECT_EQ(s->base_x, 5.0);
}

TEST_F(SpriteTableTest, BoxAppliesScale) {
    engine.register_texture_size("ship", 20, 10);
    engine.register_sprite(1, "ship", std::nullopt, 100, 50);
    engine.update_sprite_scale(1, 2.0, 3.0);
    engine.set_sprite_visible(1, true);
    const auto box = engine.get_sprite_pos(1);
    EXPECT_EQ(box->left, 100.0);
    EXPECT_EQ(box->top, 50.0);
    // Size is texture size times scale, 20 × 2 = 40 and 10 × 3 = 30, while the corner stays at the
    // registered 100, 50.
    EXPECT_EQ(box->width, 40.0);
    EXPECT_EQ(box->height, 30.0);
    EXPECT_TRUE(box->visible);
    EXPECT_FALSE(engine.get_sprite_pos(2).has_value());
}

TEST_F(SpriteTableTest, ParentingKeepsWorldPosition) {
    engine.register_sprite(1, "a", std::nullopt, 100, 100);
    engine.register_sprite(2, "a", std::nullopt, 130, 90);
    engine.set_sprite_parent(2, 1);
    // Parenting stores offsets from the parent, 130 − 100 = 30 and 90 − 100 = −10, so the world x
    // stays 130.
    EXPECT_EQ(engine.get_sprite_state(2)->x, 30.0);
    EXPECT_EQ(engine.get_sprite_state(2)->y, -10.0);
    EXPECT_EQ(world(2).x, 130.0);
    // SET SPRITE on a child gives world coordinates.
    engine.update_sprite(2, "a", std::nullopt, 150, 150);
    // 150 − 100 = 50, and moving the parent to 0 then carries the child to world x 50.
    EXPECT_EQ(engine.get_sprite_state(2)->x, 50.0);
    engine.update_sprite_position(1, 0, 0);
    EXPECT_EQ(world(2).x, 50.0);
    engine.set_sprite_parent(2, std::nullopt);
    // Unparenting keeps world x 50, which is now also the stored x.
    EXPECT_EQ(engine.get_sprite_state(2)->x, 50.0);
    EXPECT_FALSE(engine.get_sprite_state(2)->parent.has_value());
}

TEST_F(SpriteTableTest, ParentLoopsAreRefused) {
    engine.register_sprite(1, "a", std::nullopt, 1, 0);
    engine.register_sprite(2, "a", std::nullopt, 2, 0);
    engine.register_sprite(3, "a", std::nullopt, 3, 0);
    engine.set_sprite_parent(1, 1);
    EXPECT_FALSE(engine.get_sprite_state(1)->parent.has_value());
    engine.set_sprite_parent(2, 1);
    engine.set_sprite_parent(3, 2);
    // Closing the loop 1 → 3 → 2 → 1 is refused like the self-parent above, so sprite 3's world x
    // stays 1 + 1 + 1 = 3 through its two offset links.
    engine.set_sprite_parent(1, 3);
    EXPECT_FALSE(engine.get_sprite_state(1)->parent.has_value());
    EXPECT_EQ(world(3).x, 3.0);
}

TEST_F(SpriteTableTest, DeepParentChainIsWalkedWithoutRecursion) {
    constexpr SpriteId kDepth = 50000;
    for (SpriteId id = 0; id <= kDepth; ++id) engine.register_sprite(id, "a", std::nullopt, 1, 0);
    // Each sprite is parented before its parent gets one, so every offset is 0 and world(0) finds
    // the x of 1 on the top sprite 50000 links away.
    for (SpriteId id = 0; id < kDepth; ++id) engine.set_sprite_parent(id, id + 1);
    EXPECT_EQ(world(0).x, 1.0);  // every re-parent kept the world x of 1
    EXPECT_EQ(world(kDepth).x, 1.0);
}

TEST_F(SpriteTableTest, MissingParentCountsAsOrigin) {
    engine.register_sprite(1, "a", std::nullopt, 10, 10);
    // Sprite 9 doesn't exist yet, so the stored offset equals the world 10; once 9 appears at 5
    // the world x becomes 15.
    engine.set_sprite_parent(1, 9);
    EXPECT_EQ(engine.get_sprite_state(1)->x, 10.0);
    engine.register_sprite(9, "a", std::nullopt, 5, 5);
    EXPECT_EQ(world(1).x, 15.0);
}

TEST_F(SpriteTableTest, Queries) {
    engine.register_sprite(1, "Hero", std::nullopt, 0, 0);
    engine.register_sprite(2, "HERO", std::nullopt, 0, 0);
    engine.register_sprite(3, "other", std::nullopt, 0, 0);
    engine.set_sprite_tag(1, "ENEMY");
    engine.set_sprite_tag(3, "enemy");
    engine.update_sprite_layer(2, 4);
    engine.set_sprite_tag(99, "ignored");
    // Texture lookup ignores case, tag lookup does not, the tag on unregistered 99 is dropped, and
    // sprites never moved to a layer sit on layer 0.
    EXPECT_EQ(sorted(engine.sprites_using_texture("hero")), (std::vector<SpriteId>{1, 2}));
    EXPECT_EQ(engine.get_sprites_by_tag("enemy"), std::vector<SpriteId>{3});
    EXPECT_EQ(engine.sprites_on_layer(4), std::vector<SpriteId>{2});
    EXPECT_EQ(sorted(engine.sprites_on_layer(0)), (std::vector<SpriteId>{1, 3}));
}

TEST_F(SpriteTableTest, MetaKeyedAndUnkeyedAreSeparate) {
    engine.register_sprite(1, "a", std::nullopt, 0, 0);
    engine.set_sprite_meta(1, "hp", Value(10));
    engine.set_sprite_meta(1, std::nullopt, Value("x"));
    // The unkeyed slot holds one value, replaced by each set, and is separate from keyed entries,
    // whose keys are case-sensitive.
    engine.set_sprite_meta(1, std::nullopt, Value("y"));
    EXPECT_EQ(engine.get_sprite_meta(1, "hp"), Value(10));
    EXPECT_EQ(engine.get_sprite_meta(1, "HP"), std::nullopt);
    EXPECT_EQ(engine.get_sprite_meta(1, std::nullopt), Value("y"));
    EXPECT_EQ(engine.get_sprite_meta(2, std::nullopt), std::nullopt);
}

TEST_F(SpriteTableTest, ResetPhysicsKeepsPlaceAndLooks) {
    engine.register_sprite(1, "a", std::nullopt, 3, 4);
    engine.update_sprite_max_velocity(1, 2.0, std::nullopt);
    engine.update_sprite_max_acceleration(1, 1.0, 1.0);
    engine.update_sprite_rotation(1, 45);
    engine.update_sprite_flip(1, true, true);
    engine.update_sprite_alpha(1, 0.5);
    engine.update_sprite_scale(1, 2, 2);
    engine.set_sprite_visible(1, true);
    // Only limits, rotation and flips are reset; position, alpha, scale and visibility survive.
    engine.reset_sprite_physics(1);
    const auto s = engine.get_sprite_state(1);
    EXPECT_FALSE(s->max_velocity_x || s->max_acceleration_x || s->max_acceleration_y);
    EXPECT_EQ(s->rotation, 0.0);
    EXPECT_FALSE(s->flip_x || s->flip_y);
    EXPECT_EQ(s->x, 3.0);
    EXPECT_EQ(s->alpha, 0.5);
    EXPECT_EQ(s->scale_x, 2.0);
    EXPECT_TRUE(s->visible);
}

TEST_F(SpriteTableTest, FreedImageSizesAreForgottenInAnyCase) {
    engine.register_texture_size("Hero", 32, 32);
    engine.register_texture_size("HERO", 16, 16);
    engine.register_texture_size("villain", 8, 8);
    // Freeing ignores case, dropping both the Hero and HERO sizes, so the later Hero sprite gets
    // width 0 while villain keeps 8.
    engine.free_texture("hero");
    engine.register_sprite(1, "Hero", std::nullopt, 0, 0);
    engine.register_sprite(2, "villain", std::nullopt, 0, 0);
    EXPECT_EQ(engine.get_sprite_pos(1)->width, 0.0);
    EXPECT_EQ(engine.get_sprite_pos(2)->width, 8.0);
}

}  // namespace
}  // namespace vezezavor::behavior
