#pragma once
// The engine's numbered layers: each an off-screen render target plus a
// descriptor, with the tile map, frame animation and screen transition that
// may run on it. All texture work goes through the renderer passed in.

#include "vozorode/clock.hpp"
#include "vozorode/renderer.hpp"
#include "vozorode/texture_budget.hpp"
#include "vozorode_protocol/records.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vozorode {

using vozorode_protocol::Layer;

struct LayerInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float alpha = 1.0f;
    std::int32_t scroll_x = 0;
    std::int32_t scroll_y = 0;
    bool wrap_x = false;
    bool wrap_y = false;
    bool operator==(const LayerInfo&) const = default;
};

struct TilemapState {
    std::optional<TextureHandle> map_texture{};
    std::string tileset{};
    std::vector<std::int32_t> tiles{};
    std::vector<vozorode_protocol::TilemapAnimation> animations{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    float speed_fps = 60.0f;
    bool wrap_x = false;
    bool wrap_y = false;
};

struct LayerAnimation {
    std::vector<Layer> frame_layer_ids{};
    Instant last_switch{};
    std::size_t current_frame = 0;
    std::uint32_t frame_time = 0;
};

// A screen transition running on a layer through a shader that mixes the
// layer with its target by `progress`.
struct ShaderTransition {
    std::optional<TextureHandle> target_image{};
    std::string shader_name{};
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    float progress = 0.0f;
    float step = 0.0f;
    bool two_phase = false;
    bool second_phase = false;
};

// Transition steps come at most this often.
inline constexpr std::uint64_t kTransitionStepMs = 16;
// The picture size of a layer that has no descriptor.
inline constexpr std::uint32_t kTransitionFallbackWidth = 320;
inline constexpr std::uint32_t kTransitionFallbackHeight = 200;

inline constexpr std::string_view kFailedToDrawToLayer =
    "[quasogfx] Failed to draw to layer {}: {}";
inline constexpr std::string_view kFailedToCreateLayerTexture =
    "[quasogfx] Failed to create layer {} texture ({}x{}): {}";

class LayerManager {
  public:
    // The budget says which refusals are worth telling.
    LayerManager(const Clock& clock, TextureBudget& budget);

    // The error is the renderer's, when it could not make the target; the
    // descriptor stays, and a later use of the layer tries again.
    common::Result<void> create_layer(Layer id, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t default_width, std::uint32_t default_height,
                                      Renderer& renderer);
    // A target that cannot be made is reported on standard error once, not
    // at every use of the layer, until the layer has a target again or is
    // destroyed; one refused for want of room only as the budget allows.
    void ensure_layer(Layer id, std::uint32_t default_width, std::uint32_t default_height,
                      Renderer& renderer);
    void destroy_layer(Layer id, Renderer& renderer);
    void draw_to_layer(Layer id, std::uint32_t default_width, std::uint32_t default_height,
                       Renderer& renderer, const DrawProcedure& draw);
    void clear_layer(Layer id, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a,
                     Renderer& renderer);
    TilemapState* tilemap_mut(Layer id);
    void create_tilemap(Layer id, std::uint32_t width, std::uint32_t height,
                        std::uint32_t tile_width, std::uint32_t tile_height, float speed_fps,
                        std::string tileset, std::vector<std::int32_t> tiles,
                        std::vector<vozorode_protocol::TilemapAnimation> animations, bool wrap_x,
                        bool wrap_y);
    std::optional<TilemapState> destroy_tilemap(Layer id);
    void reset(std::uint32_t screen_width, std::uint32_t screen_height, Renderer& renderer);

    void set_layer_animation(Layer id, std::vector<Layer> frame_layer_ids,
                             std::uint32_t frame_time);
    void clear_layer_animation(Layer id, Renderer& renderer);
    void tick_layer_animations(Renderer& renderer);

    // Screen transitions. The start functions answer false when the shader
    // could not be attached, in which case nothing was recorded.
    void ensure_builtin_shader_registered(const std::string& name, Renderer& renderer);
    bool start_transition_with_image(Layer id, std::uint8_t effect, std::uint32_t colour,
                                     bool use_image, TextureHandle image, std::uint32_t speed,
                                     Renderer& renderer);
    bool start_shader_transition_with_name_and_image(Layer id, const std::string& shader_name,
                                                     std::uint32_t colour, bool use_image,
                                                     TextureHandle image, std::uint32_t speed,
                                                     bool two_phase, Renderer& renderer);
    std::vector<Layer> tick_transitions(Renderer& renderer);
    // Draws the transition's end state into the layer's render target.
    void write_transition_target(Layer id, const ShaderTransition& transition, Renderer& renderer);

    LayerInfo* layer(Layer id);
    std::optional<TextureHandle> target(Layer id) const;

    Instant transition_clock;
    std::map<Layer, LayerInfo> layers{};
    std::map<Layer, TextureHandle> targets{};
    std::map<Layer, LayerAnimation> animations{};
    std::map<Layer, TilemapState> tilemaps{};
    std::map<Layer, ShaderTransition> shader_transitions{};
    std::set<std::string> registered_builtin_shaders{};
    Layer current_layer = 0;

  private:
    void release_layer_extras(Layer id, TilemapState* tilemap, bool had_transition,
                              Renderer& renderer);
    common::Result<void> ensure_target(Layer id, std::uint32_t default_width,
                                       std::uint32_t default_height, Renderer& renderer);

    const Clock* clock_;
    TextureBudget* budget_;
    std::set<Layer> failure_reported_{};
};

}  // namespace vozorode
