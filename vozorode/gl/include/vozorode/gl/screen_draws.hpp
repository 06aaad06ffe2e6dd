#pragma once
// The frame's screen draw list and its plan: recording operations append
// value records; building the plan turns them into ordered steps (clears,
// runs of textured quad batches, tile-map and wrapped-layer steps) over one
// shared vertex and index list.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vozorode/gl/geometry.hpp"
#include "vozorode/gl/texture_table.hpp"
#include "vozorode/gl/types.hpp"

namespace vozorode::gl {

// The 16 four-float parameter vectors of the tile-map and layer-wrap
// programs (the params array of their uniform block).
using ParamBlock = std::array<float, 64>;

struct ScreenClear {
    Rgba color;
};
struct ScreenCopy {
    std::optional<std::uint8_t> layer_id;
    std::optional<std::uint16_t> sprite_id;
    std::optional<PixelRect> source;
    TexNum texture = 0;
    PixelRect dest;
};
struct ScreenCopyQuad {
    std::optional<std::uint16_t> sprite_id;
    std::optional<PixelRect> source;
    TexNum texture = 0;
    Corners dest;
    Corners tex_coords;
};
struct ScreenTilemap {
    std::optional<std::uint8_t> layer_id;
    TexNum tileset = 0;
    TexNum map = 0;
    PixelRect dest;
    ParamBlock params{};
};
struct ScreenWrappedLayer {
    bool wrap_x = false;
    bool wrap_y = false;
    std::optional<std::uint8_t> layer_id;
    std::int32_t scroll_x = 0;
    std::int32_t scroll_y = 0;
    std::uint32_t texture_width = 0;
    std::uint32_t texture_height = 0;
    std::uint32_t screen_width = 0;
    std::uint32_t screen_height = 0;
    TexNum texture = 0;
};

// The variant's index is the record's tag (0 Clear ... 4 WrappedLayer).
using ScreenDraw =
    std::variant<ScreenClear, ScreenCopy, ScreenCopyQuad, ScreenTilemap, ScreenWrappedLayer>;

struct TilemapArgs {
    std::uint32_t map_width = 0, map_height = 0;
    std::uint32_t tile_width = 0, tile_height = 0;
    std::uint32_t tileset_width = 0, tileset_height = 0;
    std::int32_t scroll_x = 0, scroll_y = 0;
    PixelRect dest;
    std::uint32_t time_ms = 0;
    std::span<const float> animations;  // 8 floats per animated tile
    bool wrap_x = false, wrap_y = false;
};

// Packs a tile map's numbers into the program's parameter vectors; at most
// 6 animations (48 floats) are kept.
ParamBlock pack_tilemap_params(const TilemapArgs& args);

// The layer-wrap program's parameter vectors.
ParamBlock pack_wrapped_layer_params(const ScreenWrappedLayer& draw);

// Records the frame's screen draws; every record carries the current layer
// and sprite ids its kind keeps.
class ScreenDrawList {
  public:
    void set_current_sprite_id(std::optional<std::uint16_t> id) { current_sprite_id_ = id; }
    void set_current_layer_id(std::optional<std::uint8_t> id) { current_layer_id_ = id; }

    // A clear replaces every pixel, so what was recorded before it is
    // dropped: a frame composed again and again while none is presented (a
    // program's frame still open) never piles up.
    void clear_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        draws_.clear();
        draws_.push_back(ScreenClear{rgba_from_bytes(r, g, b, a)});
    }
    void copy_to_screen(TexNum texture, const std::optional<PixelRect>& source,
                        const PixelRect& dest) {
        draws_.push_back(ScreenCopy{current_layer_id_, current_sprite_id_, source, texture, dest});
    }
    void copy_to_screen_quad(TexNum texture, const std::optional<PixelRect>& source,
                             const Corners& dest, const Corners& tex_coords) {
        draws_.push_back(ScreenCopyQuad{current_sprite_id_, source, texture, dest, tex_coords});
    }
    void render_tilemap(TexNum tileset, TexNum map, const TilemapArgs& args) {
        draws_.push_back(
            ScreenTilemap{current_layer_id_, tileset, map, args.dest, pack_tilemap_params(args)});
    }
    void render_wrapped_layer(TexNum texture, std::int32_t scroll_x, std::int32_t scroll_y,
                              std::uint32_t texture_width, std::uint32_t texture_height,
                              bool wrap_x, bool wrap_y, std::uint32_t screen_width,
                              std::uint32_t screen_height) {
        draws_.push_back(ScreenWrappedLayer{wrap_x, wrap_y, current_layer_id_, scroll_x, scroll_y,
                                            texture_width, texture_height, screen_width,
                                            screen_height, texture});
    }

    std::vector<ScreenDraw>& draws() { return draws_; }
    const std::vector<ScreenDraw>& draws() const { return draws_; }

  private:
    std::vector<ScreenDraw> draws_;
    std::optional<std::uint16_t> current_sprite_id_;
    std::optional<std::uint8_t> current_layer_id_;
};

// A run of consecutive quads drawn with one texture, blend mode and shader
// association.
struct QuadBatch {
    TexNum texture = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    bool layer_shader = false;
    std::uint8_t layer_id = 0;
    bool sprite_shader = false;
    std::uint16_t sprite_id = 0;
    bool blend = true;
    friend bool operator==(const QuadBatch&, const QuadBatch&) = default;
};

struct RenderStep {
    enum class Kind : std::uint8_t { Clear, Batches, Tilemap, WrappedLayer };
    Kind kind = Kind::Clear;
    Rgba color;                     // Clear
    std::uint32_t batch_begin = 0;  // Batches: range in FramePlan::batches
    std::uint32_t batch_end = 0;
    std::uint32_t draw_index = 0;  // Tilemap, WrappedLayer: the record's index
};

// Which sprites and layers have a shader attached; a sprite or layer id
// without one never splits a batch.
struct ShaderAssociations {
    std::function<bool(std::uint16_t)> sprite_has_shader;
    std::function<bool(std::uint8_t)> layer_has_shader;
};

// The frame's plan and geometry, reused from frame to frame. Indices are
// 32-bit, so a frame of any number of quads addresses all its vertices.
struct FramePlan {
    std::vector<RenderStep> steps;
    std::vector<QuadBatch> batches;
    std::vector<TexturedVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<QuadGeometry> quad_scratch;
    bool has_tilemap = false;
    bool has_wrapped_layer = false;

    void clear();
};

void build_frame_plan(const std::vector<ScreenDraw>& draws, const TextureTable& table,
                      std::uint32_t logical_w, std::uint32_t logical_h,
                      const ShaderAssociations& shaders, FramePlan& out);

}  // namespace vozorode::gl
