#pragma once
// The engine's drawing state: sprite and layer slots, per-layer text state,
// the input state kept by the event pump and the pixel batch.

#include "vozorode_protocol/records.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vozorode::state {

using vozorode_protocol::ColorIndex;
using vozorode_protocol::Layer;
using vozorode_protocol::SpriteId;

// Every id a sprite command can name has a slot.
inline constexpr std::size_t kSpriteSlots = std::size_t{1} << 16;
inline constexpr std::size_t kLayerSlots = 100;
// Targets from here up are virtual targets bound to images.
inline constexpr Layer kFirstVirtualTarget = 100;
// The on-screen gamepad lives on the highest layer, so it covers the game.
inline constexpr Layer kGamepadLayer = 255;
inline constexpr std::string_view kDefaultFont = "IBM EGA 8x8";
inline constexpr std::uint32_t kDefaultScreenWidth = 800;
inline constexpr std::uint32_t kDefaultScreenHeight = 600;

struct SpriteState {
    std::string image{};
    std::optional<std::string> shader{};
    std::uint32_t shader_tick = 0;
    float origin_x = 0.0f;
    float origin_y = 0.0f;
    float rotate_origin_x = 0.5f;
    float rotate_origin_y = 0.5f;
    float x = 0.0f;
    float y = 0.0f;
    std::uint32_t frame = 0;
    float alpha = 1.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float rotation = 0.0f;
    std::int32_t z = 0;
    bool active = false;
    bool visible = true;
    bool flip_x = false;
    bool flip_y = false;
    Layer layer = 0;
    bool operator==(const SpriteState&) const = default;
};

// The sprite slots, one for each of the kSpriteSlots ids, kept in chunks made
// on first use: a game with ten sprites pays for one chunk, and walking the
// slots visits only the chunks that exist. A slot of a chunk never made holds
// the default; a chunk whose slots are all back to the default is released.
class SpriteTable {
  public:
    static constexpr std::size_t kChunkSize = 256;
    static constexpr std::size_t kChunks = kSpriteSlots / kChunkSize;

    std::size_t size() const { return kSpriteSlots; }
    // The slot, its chunk made when needed.
    SpriteState& operator[](SpriteId id);
    // The slot, or the default slot when its chunk does not exist.
    const SpriteState& operator[](SpriteId id) const;
    // Nothing when the slot's chunk does not exist.
    SpriteState* find(SpriteId id);
    // Releases the slot's chunk when every slot in it holds the default.
    void release_if_unused(SpriteId id);
    // How many chunks exist.
    std::size_t chunk_count() const;

    // Records that sprites of the id up to `generation` were removed; kept
    // apart from the slots, which a removal resets and may release.
    void retire(SpriteId id, std::uint32_t generation);
    // True when a state of a sprite of this generation was made before the
    // id's latest recorded removal.
    bool is_retired(SpriteId id, std::uint32_t generation) const {
        return generation < retired_[id];
    }
    // The same for a command that names its sprite's generation; one that
    // names none is never retired.
    bool is_retired(SpriteId id, std::optional<std::uint32_t> generation) const {
        return generation && is_retired(id, *generation);
    }

    // Calls visit(id, slot) for every slot of every chunk that exists, in id
    // order.
    template <typename Visit>
    void for_each(Visit&& visit) {
        for (std::size_t c = 0; c < kChunks; ++c) {
            if (!chunks_[c]) continue;
            auto& chunk = *chunks_[c];
            for (std::size_t i = 0; i < kChunkSize; ++i)
                visit(static_cast<SpriteId>(c * kChunkSize + i), chunk[i]);
        }
    }
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t c = 0; c < kChunks; ++c) {
            if (!chunks_[c]) continue;
            const auto& chunk = *chunks_[c];
            for (std::size_t i = 0; i < kChunkSize; ++i)
                visit(static_cast<SpriteId>(c * kChunkSize + i), chunk[i]);
        }
    }

  private:
    using Chunk = std::array<SpriteState, kChunkSize>;
    std::array<std::unique_ptr<Chunk>, kChunks> chunks_{};
    std::vector<std::uint32_t> retired_ = std::vector<std::uint32_t>(kSpriteSlots, 0);
};

struct LayerState {
    std::optional<std::string> shader{};
    std::uint32_t shader_tick = 0;
};

struct TextWindow {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    bool operator==(const TextWindow&) const = default;
};

struct TextState {
    std::string font{kDefaultFont};
    std::optional<ColorIndex> bg_color{};
    std::optional<TextWindow> window{};
    std::int32_t cursor_x = 0;
    std::int32_t cursor_y = 0;
    ColorIndex fg_color = 15;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    std::uint32_t font_size = 8;
    bool show_cursor = false;
};

struct InputState {
    std::set<std::string> keys_down{};
    // One bit per pressed mouse button (button mod 8).
    std::uint8_t mouse_buttons = 0;
};

// A Pset waiting in the batch; the colour is converted only when it is drawn.
struct PendingPixel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    ColorIndex color = 0;
    Layer target = 0;
};

struct GfxState {
    GfxState();

    TextState& text_state(Layer layer) { return text_states[layer]; }
    // Layer numbers outside the slots are discarded; every sprite id has one.
    void set_layer_shader(Layer layer, std::optional<std::string> shader);
    void set_sprite_shader(SpriteId id, std::optional<std::string> shader);
    struct ShaderTicks {
        std::vector<std::pair<SpriteId, std::uint32_t>> sprites;
        std::vector<std::pair<Layer, std::uint32_t>> layers;
    };
    ShaderTicks tick_shaders();

    SpriteTable sprites;
    // Ids whose slot was given a shader, so that counting the shaders'
    // frames visits those and not every slot; an id whose slot has lost its
    // shader since (disabled, or set to none) leaves at the next count.
    std::set<SpriteId> shaded_sprites{};
    std::vector<LayerState> layers;
    InputState input{};
    std::vector<PendingPixel> pset_buffer{};
    std::map<Layer, TextState> text_states{};
    std::uint32_t screen_width = kDefaultScreenWidth;
    std::uint32_t screen_height = kDefaultScreenHeight;
    std::uint32_t frame_depth = 0;
};

}  // namespace vozorode::state
