#pragma once
// Drawing into textures, as plain data: the commands a drawing context
// records, and their translation into coloured and textured geometry and an
// ordered list of batches (one draw call each) separated by clears.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vozorode/gl/geometry.hpp"
#include "vozorode/gl/texture_table.hpp"
#include "vozorode/gl/types.hpp"

namespace vozorode::gl {

struct ClearCmd {
    Rgba color;
};
struct FillRectCmd {
    Rgba color;
    std::int32_t x = 0, y = 0;
    std::uint32_t w = 0, h = 0;
};
struct DrawLineCmd {
    Rgba color;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct DrawPointCmd {
    Rgba color;
    std::int32_t x = 0, y = 0;
};
struct CopyTextureCmd {
    TexNum texture = 0;
    PixelRect dest;
    std::optional<PixelRect> source;
    bool blend = true;
};
struct CopyTextureQuadCmd {
    TexNum texture = 0;
    Corners dest;
    Corners tex_coords;
    std::optional<PixelRect> source;
    bool blend = true;
};
struct FillPolygonCmd {
    std::vector<Vec2> points;
    Rgba color;
};
struct TexturedPolygonCmd {
    std::vector<Vec2> points;
    std::vector<Vec2> tex_coords;
    TexNum texture = 0;
    bool blend = true;
};

struct GlyphCmd {
    TexNum atlas = 0;
    PixelRect source;
    std::int32_t x = 0, y = 0;
    std::array<std::uint8_t, 3> tint{};
    std::array<std::uint8_t, 3> under{};
};

// Texels replaced outright, alpha included, in order: `count` points of the
// pixel writes handed to build_draw_batches, from `first`.
struct PixelWritesCmd {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

using DrawCommand =
    std::variant<ClearCmd, FillRectCmd, DrawLineCmd, DrawPointCmd, CopyTextureCmd,
                 CopyTextureQuadCmd, FillPolygonCmd, TexturedPolygonCmd, GlyphCmd, PixelWritesCmd>;

// What a drawing context records: no GPU work happens until the renderer
// turns the commands into batches after the drawing procedure returns.
class DrawRecorder {
  public:
    // What the list handed to the recorder holds on.
    enum class Storage : std::uint8_t {
        Reuse,   // its capacity only: it is emptied first
        Append,  // its commands too: the new ones follow them
    };

    // `storage` lends its capacity, so that a stream of drawing calls
    // reuses one command list.
    DrawRecorder(std::uint32_t target_w, std::uint32_t target_h,
                 std::vector<DrawCommand> storage = {}, Storage kept = Storage::Reuse)
        : commands_(std::move(storage)), target_w_(target_w), target_h_(target_h) {
        if (kept == Storage::Reuse) commands_.clear();
    }

    void set_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        color_ = rgba_from_bytes(r, g, b, a);
    }
    void clear() { commands_.push_back(ClearCmd{color_}); }
    void draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
        commands_.push_back(DrawLineCmd{color_, x1, y1, x2, y2});
    }
    void draw_point(std::int32_t x, std::int32_t y) {
        commands_.push_back(DrawPointCmd{color_, x, y});
    }
    void fill_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
        commands_.push_back(FillRectCmd{color_, x, y, w, h});
    }
    void draw_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h);
    void copy_texture(TexNum texture, const std::optional<PixelRect>& source,
                      const PixelRect& dest) {
        commands_.push_back(CopyTextureCmd{texture, dest, source, blend_mode_});
    }
    void copy_texture_quad(TexNum texture, const std::optional<PixelRect>& source,
                           const Corners& dest, const Corners& tex_coords) {
        commands_.push_back(CopyTextureQuadCmd{texture, dest, tex_coords, source, blend_mode_});
    }
    void fill_polygon(std::vector<Vec2> points) {
        commands_.push_back(FillPolygonCmd{std::move(points), color_});
    }
    void textured_polygon(TexNum texture, std::vector<Vec2> points, std::vector<Vec2> tex_coords) {
        commands_.push_back(
            TexturedPolygonCmd{std::move(points), std::move(tex_coords), texture, blend_mode_});
    }
    void set_blend_mode(bool blend) { blend_mode_ = blend; }
    void draw_glyph(TexNum atlas, const PixelRect& source, std::int32_t x, std::int32_t y,
                    std::array<std::uint8_t, 3> tint, std::array<std::uint8_t, 3> under) {
        commands_.push_back(GlyphCmd{atlas, source, x, y, tint, under});
    }

    std::uint32_t target_width() const { return target_w_; }
    std::uint32_t target_height() const { return target_h_; }
    const std::vector<DrawCommand>& commands() const { return commands_; }
    std::vector<DrawCommand>& commands() { return commands_; }
    std::vector<DrawCommand> take_commands() { return std::move(commands_); }

  private:
    std::vector<DrawCommand> commands_;
    Rgba color_{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t target_w_;
    std::uint32_t target_h_;
    bool blend_mode_ = true;
};

struct DrawBatch {
    enum class Kind : std::uint8_t { Clear, Colored, Textured, Glyphs, Points };
    Kind kind = Kind::Clear;
    Rgba color;                     // Clear
    std::uint32_t first_index = 0;  // Colored, Textured, Glyphs; Points: the first point
    std::uint32_t index_count = 0;  // Points: how many
    TexNum texture = 0;             // Textured, Glyphs (the atlas)
    bool blend = true;              // Textured
};

// The geometry of one drawing call. Kept by the renderer and reused, so a
// steady stream of similar calls allocates nothing new.
struct DrawGeometry {
    std::vector<ColoredVertex> colored_vertices;
    std::vector<std::uint32_t> colored_indices;
    std::vector<TexturedVertex> textured_vertices;
    std::vector<std::uint32_t> textured_indices;
    std::vector<GlyphVertex> glyph_vertices;
    std::vector<std::uint32_t> glyph_indices;
    std::vector<PointVertex> point_vertices;
    std::vector<DrawBatch> batches;
    std::vector<QuadGeometry> quad_scratch;

    void clear();
};

// Turns the recorded commands into geometry and batches for a
// target_w x target_h target, in record order; `pixel_writes` holds the
// points the PixelWritesCmd commands name.
void build_draw_batches(const std::vector<DrawCommand>& commands, const TextureTable& table,
                        std::uint32_t target_w, std::uint32_t target_h, DrawGeometry& out,
                        std::span<const PointVertex> pixel_writes = {});

}  // namespace vozorode::gl
