#pragma once
// What an open SCENE block created, so that its end can release it: one
// frame per open scene, innermost last. Resources are recorded only in the
// innermost frame.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vezezavor::interp {

struct SceneState {
    std::string name;
    std::vector<std::string> images;
    std::vector<std::uint16_t> sprites;
    std::vector<std::uint8_t> layers;
    std::map<std::uint16_t, std::vector<std::string>> behaviors;
    std::set<std::uint16_t> patterns;
    std::set<std::uint16_t> sprite_shaders;
    std::set<std::uint8_t> layer_shaders;
    std::vector<std::string> threads;
    std::vector<std::string> timers;
    std::vector<std::string> renders;
    std::vector<std::string> events;
    std::array<std::uint32_t, 256> palette{};
};

// The scene stack of one context. Every recording does nothing while no
// scene is open.
class SceneStack {
  public:
    void push_scene(SceneState state);
    std::optional<SceneState> pop_scene();

    void scene_track_image(std::string_view name);
    void scene_track_sprite(std::uint16_t sprite);
    void scene_track_layer(std::uint8_t layer);
    void scene_track_behavior(std::uint16_t sprite, std::string_view behavior);
    void scene_track_pattern(std::uint16_t sprite);
    void scene_track_sprite_shader(std::uint16_t sprite);
    void scene_track_layer_shader(std::uint8_t layer);
    void scene_track_thread(std::string_view name);
    void scene_track_timer(std::string_view name);
    void scene_track_render(std::string_view name);
    void scene_track_event(std::string_view name);

  private:
    template <typename F>
    void with_innermost(F&& record);

    std::mutex mutex_;
    std::vector<SceneState> scenes_;
};

}  // namespace vezezavor::interp
