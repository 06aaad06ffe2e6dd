/*
 * Checks that SceneStack records tracked resources into the innermost scene pushed, and that
 * pop_scene hands back that scene's record. Tracking calls made while no scene is pushed leave no
 * trace.
 */
#include "vezezavor/interp/scene_state.hpp"

#include <gtest/gtest.h>

namespace vezezavor::interp {
namespace {

// Builds a scene with only its name set, every list and set left empty.
SceneState scene(std::string name) {
    SceneState state;
    state.name = std::move(name);
    return state;
}

TEST(InterpScene, NothingRecordedWithoutScene) {
    SceneStack stack;
    stack.scene_track_image("hero");
    stack.scene_track_layer(3);
    // The stack was never pushed, so it is still empty and the tracking calls above stored
    // nothing.
    EXPECT_FALSE(stack.pop_scene());
}

TEST(InterpScene, ListsKeepDuplicatesSetsDoNot) {
    SceneStack stack;
    stack.push_scene(scene("level"));
    stack.scene_track_pattern(5);
    stack.scene_track_pattern(5);
    stack.scene_track_thread("LOADER");
    stack.scene_track_thread("LOADER");
    stack.scene_track_behavior(2, "Spin");
    stack.scene_track_behavior(2, "Fade");
    stack.scene_track_sprite_shader(2);
    stack.scene_track_layer_shader(1);
    stack.scene_track_sprite(9);
    stack.scene_track_image("hero");
    stack.scene_track_timer("T");
    stack.scene_track_render("R");
    stack.scene_track_event("E");
    const auto scene = stack.pop_scene();
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->name, "level");
    // Patterns and shaders behave as sets, so a repeated id counts once, while threads, behaviors
    // and the other lists keep every call in order.
    EXPECT_EQ(scene->patterns.size(), 1u);
    EXPECT_EQ(scene->threads, (std::vector<std::string>{"LOADER", "LOADER"}));
    EXPECT_EQ(scene->behaviors.at(2), (std::vector<std::string>{"Spin", "Fade"}));
    EXPECT_EQ(scene->sprites, (std::vector<std::uint16_t>{9}));
    EXPECT_EQ(scene->images, (std::vector<std::string>{"hero"}));
    EXPECT_EQ(scene->timers.size() + scene->renders.size() + scene->events.size(), 3u);
    EXPECT_EQ(scene->sprite_shaders.count(2), 1u);
    EXPECT_EQ(scene->layer_shaders.count(1), 1u);
}

TEST(InterpScene, NestedScenesRecordInTheInnermost) {
    SceneStack stack;
    stack.push_scene(scene("outer"));
    stack.push_scene(scene("inner"));
    stack.scene_track_layer(4);
    const auto inner = stack.pop_scene();
    // Once the inner scene is popped, tracking falls back to the outer one.
    stack.scene_track_layer(5);
    const auto outer = stack.pop_scene();
    EXPECT_EQ(inner->layers, (std::vector<std::uint8_t>{4}));
    EXPECT_EQ(outer->layers, (std::vector<std::uint8_t>{5}));
    EXPECT_FALSE(stack.pop_scene());
}

}  // namespace
}  // namespace vezezavor::interp
