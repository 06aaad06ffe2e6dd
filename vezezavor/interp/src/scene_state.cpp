/*
 * Keeps a stack of SceneState records under one mutex, with push_scene and pop_scene at the top.
 * Each scene_track_ call adds a name or number to the innermost scene only, so resources created
 * while a scene is open are recorded against that scene. When no scene is open the tracking calls
 * do nothing.
 */
#include "vezezavor/interp/scene_state.hpp"

namespace vezezavor::interp {

// Runs `record` on the innermost scene while holding the lock. With no scene pushed, nothing is
// recorded and the call is dropped.
template <typename F>
void SceneStack::with_innermost(F&& record) {
    std::lock_guard lock(mutex_);
    if (!scenes_.empty()) record(scenes_.back());
}

void SceneStack::push_scene(SceneState state) {
    std::lock_guard lock(mutex_);
    scenes_.push_back(std::move(state));
}

// Moves the top scene out and returns it; an empty stack gives nullopt.
std::optional<SceneState> SceneStack::pop_scene() {
    std::lock_guard lock(mutex_);
    if (scenes_.empty()) return std::nullopt;
    SceneState top = std::move(scenes_.back());
    scenes_.pop_back();
    return top;
}

void SceneStack::scene_track_image(std::string_view name) {
    with_innermost([&](SceneState& s) { s.images.emplace_back(name); });
}
void SceneStack::scene_track_sprite(std::uint16_t sprite) {
    with_innermost([&](SceneState& s) { s.sprites.push_back(sprite); });
}
void SceneStack::scene_track_layer(std::uint8_t layer) {
    with_innermost([&](SceneState& s) { s.layers.push_back(layer); });
}
void SceneStack::scene_track_behavior(std::uint16_t sprite, std::string_view behavior) {
    // The first behavior recorded for a sprite creates that sprite's list.
    with_innermost([&](SceneState& s) { s.behaviors[sprite].emplace_back(behavior); });
}
void SceneStack::scene_track_pattern(std::uint16_t sprite) {
    // Patterns and both shader sets are filled with `insert`, unlike the list-based kinds above,
    // which append each call.
    with_innermost([&](SceneState& s) { s.patterns.insert(sprite); });
}
void SceneStack::scene_track_sprite_shader(std::uint16_t sprite) {
    with_innermost([&](SceneState& s) { s.sprite_shaders.insert(sprite); });
}
void SceneStack::scene_track_layer_shader(std::uint8_t layer) {
    with_innermost([&](SceneState& s) { s.layer_shaders.insert(layer); });
}
void SceneStack::scene_track_thread(std::string_view name) {
    with_innermost([&](SceneState& s) { s.threads.emplace_back(name); });
}
void SceneStack::scene_track_timer(std::string_view name) {
    with_innermost([&](SceneState& s) { s.timers.emplace_back(name); });
}
void SceneStack::scene_track_render(std::string_view name) {
    with_innermost([&](SceneState& s) { s.renders.emplace_back(name); });
}
void SceneStack::scene_track_event(std::string_view name) {
    with_innermost([&](SceneState& s) { s.events.emplace_back(name); });
}

}  // namespace vezezavor::interp
