/*
 * Turns a recorded list of draw commands into vertex and index arrays grouped into batches.
 * build_draw_batches clears the output, feeds each command to a Batcher, and closes it at the end
 * so the last open batch is flushed. The Batcher keeps one open batch keyed by kind, texture and
 * blend. A command with a different key closes it, recording how many indices (or points, for
 * pixel writes) were appended since it opened, and empty batches are dropped. Clear commands
 * become their own batch between draws, so command order is kept in the batch list, while textured
 * copies and polygons defer to the geometry helpers, which may split them per texture tile.
 */
#include "vozorode/gl/draw_batches.hpp"

#include <algorithm>

namespace vozorode::gl {

// Draws a one-pixel outline as up to four filled strips: the top row, the bottom row, then left
// and right columns covering only the rows between them, so no pixel is filled twice. For w=1, h=3
// that gives the top and bottom rows plus one middle column; the right column is skipped because
// it would land on the left one.
void DrawRecorder::draw_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0) return;
    fill_rect(x, y, w, 1);
    if (h > 1) fill_rect(x, static_cast<std::int32_t>(y + h - 1), w, 1);
    if (h > 2) fill_rect(x, y + 1, 1, h - 2);
    if (h > 2 && w >= 2) fill_rect(static_cast<std::int32_t>(x + w - 1), y + 1, 1, h - 2);
}

// Empties every vertex, index, batch and scratch array so a rebuild starts from nothing;
// build_draw_batches calls this first.
void DrawGeometry::clear() {
    colored_vertices.clear();
    colored_indices.clear();
    textured_vertices.clear();
    textured_indices.clear();
    glyph_vertices.clear();
    glyph_indices.clear();
    point_vertices.clear();
    batches.clear();
    quad_scratch.clear();
}

namespace {

// The bytes a colour was made from (rgba_from_bytes).
std::array<std::uint8_t, 4> color_bytes(const Rgba& c) {
    // Maps 0..1 to 0..255 with rounding and clamps values outside that range: 0.5 gives 127.5 +
    // 0.5, stored as 128, and a NaN fails both tests and gives 0.
    const auto byte = [](float f) {
        return static_cast<std::uint8_t>(f >= 1.0f ? 255 : f > 0.0f ? f * 255.0f + 0.5f : 0);
    };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

// Builds the batch list while walking the commands. At most one batch is
// open; it is appended when closed, and only when it drew something.
class Batcher {
  public:
    Batcher(const TextureTable& table, std::uint32_t w, std::uint32_t h, DrawGeometry& out,
            std::span<const PointVertex> pixel_writes)
        : table_(table),
          w_(w),
          h_(h),
          clip_{static_cast<float>(w), static_cast<float>(h)},
          out_(out),
          pixel_writes_(pixel_writes) {}

    // Dispatches to the on() overload for whichever alternative the command variant holds.
    void command(const DrawCommand& cmd) {
        std::visit([this](const auto& c) { this->on(c); }, cmd);
    }

    // Ends the open batch; its element count is how far the matching array has grown since
    // first_index. A batch that gained nothing, such as one opened for a rejected polygon, is
    // discarded here.
    void close() {
        if (!open_) return;
        const std::uint32_t end = element_count(open_->kind);
        DrawBatch batch = *open_;
        batch.index_count = end - batch.first_index;
        if (batch.index_count != 0) out_.batches.push_back(batch);
        open_.reset();
    }

  private:
    // A clear cannot share a batch, so the open one is flushed first and the clear is appended at
    // once, never left open; later draws therefore start a new batch after it.
    void on(const ClearCmd& c) {
        close();
        DrawBatch batch;
        batch.kind = DrawBatch::Kind::Clear;
        batch.color = c.color;
        out_.batches.push_back(batch);
    }
    void on(const FillRectCmd& c) {
        use_batch(DrawBatch::Kind::Colored, 0, true);
        const float x0 = static_cast<float>(c.x);
        const float y0 = static_cast<float>(c.y);
        // The far corner is summed in 64 bits so x + w cannot wrap before conversion to float.
        add_colored_quad(rect_quad(x0, y0, static_cast<float>(std::int64_t{c.x} + c.w),
                                   static_cast<float>(std::int64_t{c.y} + c.h), clip_),
                         c.color);
    }
    void on(const DrawPointCmd& c) {
        use_batch(DrawBatch::Kind::Colored, 0, true);
        // A point is a zero-length line, which line_quad turns into a one-pixel square.
        add_colored_quad(line_quad(c.x, c.y, c.x, c.y, clip_), c.color);
    }
    void on(const DrawLineCmd& c) {
        use_batch(DrawBatch::Kind::Colored, 0, true);
        add_colored_quad(line_quad(c.x1, c.y1, c.x2, c.y2, clip_), c.color);
    }
    void on(const FillPolygonCmd& c) {
        // The batch is selected before the size check, so a rejected polygon can leave an empty
        // batch open, which close() later drops.
        use_batch(DrawBatch::Kind::Colored, 0, true);
        if (c.points.size() < 3) return;
        const auto base = static_cast<std::uint32_t>(out_.colored_vertices.size());
        const auto color = color_bytes(c.color);
        for (const Vec2& p : c.points) {
            const Vec2 q = clip_(p.x, p.y);
            out_.colored_vertices.push_back({q.x, q.y, color});
        }
        // Triangle fan from the first point: five points give (base, base+1, base+2), (base,
        // base+2, base+3) and (base, base+3, base+4).
        for (std::uint32_t k = 1; k + 1 < c.points.size(); ++k) {
            out_.colored_indices.insert(out_.colored_indices.end(), {base, base + k, base + k + 1});
        }
    }
    void on(const CopyTextureCmd& c) {
        // Corners run top-left, top-right, bottom-left, bottom-right, the same order rect_quad and
        // bilinear use.
        const Corners dest{Vec2{static_cast<float>(c.dest.x), static_cast<float>(c.dest.y)},
                           Vec2{static_cast<float>(std::int64_t{c.dest.x} + c.dest.w),
                                static_cast<float>(c.dest.y)},
                           Vec2{static_cast<float>(c.dest.x),
                                static_cast<float>(std::int64_t{c.dest.y} + c.dest.h)},
                           Vec2{static_cast<float>(std::int64_t{c.dest.x} + c.dest.w),
                                static_cast<float>(std::int64_t{c.dest.y} + c.dest.h)}};
        // Full 0..1 texture coordinates in the same corner order; generate_quad_geometry rescales
        // them into the source rectangle when one is given.
        static constexpr Corners kFull{Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}};
        add_quads(c.texture, c.source, dest, kFull, c.blend);
    }
    void on(const CopyTextureQuadCmd& c) {
        add_quads(c.texture, c.source, c.dest, c.tex_coords, c.blend);
    }
    void on(const GlyphCmd& c) {
        // Glyphs of one atlas share a batch whatever their colours: the
        // colours travel in the vertices.
        if (table_.find(c.atlas) == nullptr || c.source.w == 0 || c.source.h == 0) return;
        // Because the check above returns first, a rejected glyph never closes the open batch.
        use_batch(DrawBatch::Kind::Glyphs, c.atlas, true);
        const float x0 = static_cast<float>(c.x);
        const float y0 = static_cast<float>(c.y);
        const float x1 = static_cast<float>(std::int64_t{c.x} + c.source.w);
        const float y1 = static_cast<float>(std::int64_t{c.y} + c.source.h);
        // Texture coordinates stay in atlas pixels here rather than being divided by the atlas
        // size as the textured paths do.
        const float u0 = static_cast<float>(c.source.x);
        const float v0 = static_cast<float>(c.source.y);
        const float u1 = static_cast<float>(std::int64_t{c.source.x} + c.source.w);
        const float v1 = static_cast<float>(std::int64_t{c.source.y} + c.source.h);
        // Both colours take only three bytes from the command; alpha is fixed at 255.
        const std::array<std::uint8_t, 4> tint{c.tint[0], c.tint[1], c.tint[2], 255};
        const std::array<std::uint8_t, 4> under{c.under[0], c.under[1], c.under[2], 255};
        const auto vertex = [&](float x, float y, float u, float v) {
            const Vec2 p = clip_(x, y);
            return GlyphVertex{p.x, p.y, u, v, tint, under};
        };
        const auto base = static_cast<std::uint32_t>(out_.glyph_vertices.size());
        out_.glyph_vertices.insert(out_.glyph_vertices.end(),
                                   {vertex(x0, y0, u0, v0), vertex(x1, y0, u1, v0),
                                    vertex(x0, y1, u0, v1), vertex(x1, y1, u1, v1)});
        const auto idx = quad_indices(base);
        out_.glyph_indices.insert(out_.glyph_indices.end(), idx.begin(), idx.end());
    }
    void on(const PixelWritesCmd& c) {
        // The range test is done in size_t so first + count cannot wrap; an empty or out-of-range
        // request is dropped whole.
        if (c.count == 0 || pixel_writes_.size() < std::size_t{c.first} + c.count) return;
        // Point batches count vertices rather than indices (see element_count) and are opened with
        // blend off.
        use_batch(DrawBatch::Kind::Points, 0, false);
        const auto points = pixel_writes_.subspan(c.first, c.count);
        out_.point_vertices.insert(out_.point_vertices.end(), points.begin(), points.end());
    }
    void on(const TexturedPolygonCmd& c) {
        if (c.points.size() < 3 || c.points.size() != c.tex_coords.size()) return;
        if (const TiledTexture* tiled = table_.find_tiled(c.texture)) {
            // Each tile is its own texture, so the polygon is drawn per tile.
            split_textured_polygon(*tiled, c.points, c.tex_coords, clip_,
                                   [&](TexNum tile, std::span<const TexturedVertex> part) {
                                       // Each piece may come from a different tile, so the batch
                                       // key is switched per piece; consecutive pieces on the same
                                       // tile stay in one batch.
                                       use_texture(tile, c.blend);
                                       add_textured_fan(part);
                                   });
            return;
        }
        use_texture(c.texture, c.blend);
        // fan_scratch_ is reused across commands; positions are converted to clip space here while
        // texture coordinates pass through unchanged.
        fan_scratch_.clear();
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            const Vec2 q = clip_(c.points[i].x, c.points[i].y);
            fan_scratch_.push_back({q.x, q.y, c.tex_coords[i].x, c.tex_coords[i].y});
        }
        add_textured_fan(fan_scratch_);
    }

    void add_quads(TexNum texture, const std::optional<PixelRect>& source, const Corners& dest,
                   const Corners& tex_coords, bool blend) {
        // The batch key switches before the lookup, so a copy of an unknown
        // texture leaves at most an empty batch, which is never appended.
        if (table_.find_tiled(texture) == nullptr) use_texture(texture, blend);
        out_.quad_scratch.clear();
        generate_quad_geometry(table_, texture, source, dest, tex_coords, w_, h_,
                               out_.quad_scratch);
        // Every quad re-keys the batch with its own texture, so a tiled copy switches batch
        // whenever the tile changes.
        for (const QuadGeometry& quad : out_.quad_scratch) {
            use_texture(quad.texture, blend);
            const auto base = static_cast<std::uint32_t>(out_.textured_vertices.size());
            out_.textured_vertices.insert(out_.textured_vertices.end(), quad.vertices.begin(),
                                          quad.vertices.end());
            const auto idx = quad_indices(base);
            out_.textured_indices.insert(out_.textured_indices.end(), idx.begin(), idx.end());
        }
    }

    // Appends the vertices as given and indexes them as a fan from the first; fewer than three
    // vertices add vertices but no indices.
    void add_textured_fan(std::span<const TexturedVertex> fan) {
        const auto base = static_cast<std::uint32_t>(out_.textured_vertices.size());
        out_.textured_vertices.insert(out_.textured_vertices.end(), fan.begin(), fan.end());
        for (std::uint32_t k = 1; k + 1 < fan.size(); ++k) {
            out_.textured_indices.insert(out_.textured_indices.end(),
                                         {base, base + k, base + k + 1});
        }
    }

    // Four corners in rect_quad order become two triangles through quad_indices, offset by the
    // current vertex count.
    void add_colored_quad(const std::array<Vec2, 4>& quad, const Rgba& color) {
        const auto bytes = color_bytes(color);
        const auto base = static_cast<std::uint32_t>(out_.colored_vertices.size());
        for (const Vec2& p : quad) out_.colored_vertices.push_back({p.x, p.y, bytes});
        const auto idx = quad_indices(base);
        out_.colored_indices.insert(out_.colored_indices.end(), idx.begin(), idx.end());
    }

    // Where the batch's elements are counted: indices, or points.
    std::uint32_t element_count(DrawBatch::Kind kind) const {
        // Textured and Clear both fall to the default; Clear batches are never opened through
        // use_batch, so only Textured reaches it from close.
        switch (kind) {
            case DrawBatch::Kind::Colored:
                return static_cast<std::uint32_t>(out_.colored_indices.size());
            case DrawBatch::Kind::Glyphs:
                return static_cast<std::uint32_t>(out_.glyph_indices.size());
            case DrawBatch::Kind::Points:
                return static_cast<std::uint32_t>(out_.point_vertices.size());
            default:
                return static_cast<std::uint32_t>(out_.textured_indices.size());
        }
    }

    void use_texture(TexNum texture, bool blend) {
        use_batch(DrawBatch::Kind::Textured, texture, blend);
    }

    // Keeps the open batch when kind, texture and blend all match; otherwise closes it and opens
    // one whose first_index is the current length of that kind's array, so its elements are
    // exactly those appended afterwards.
    void use_batch(DrawBatch::Kind kind, TexNum texture, bool blend) {
        if (open_ && open_->kind == kind && open_->texture == texture && open_->blend == blend)
            return;
        close();
        DrawBatch batch;
        batch.kind = kind;
        batch.texture = texture;
        batch.blend = blend;
        batch.first_index = element_count(kind);
        open_ = batch;
    }

    const TextureTable& table_;
    // Target size in pixels, passed on to generate_quad_geometry for its own clip-space
    // conversion.
    std::uint32_t w_, h_;
    ClipSpace clip_;
    DrawGeometry& out_;
    std::span<const PointVertex> pixel_writes_;
    // The single open batch, empty after a clear or close until the next draw selects one.
    std::optional<DrawBatch> open_;
    std::vector<TexturedVertex> fan_scratch_;
};

}  // namespace

// Rebuilds out from scratch for one command list; pixel_writes is the store that each
// PixelWritesCmd range indexes into.
void build_draw_batches(const std::vector<DrawCommand>& commands, const TextureTable& table,
                        std::uint32_t target_w, std::uint32_t target_h, DrawGeometry& out,
                        std::span<const PointVertex> pixel_writes) {
    out.clear();
    Batcher batcher(table, target_w, target_h, out, pixel_writes);
    for (const DrawCommand& cmd : commands) batcher.command(cmd);
    // Flushes the batch still open after the last command; without it the final draws would get no
    // batch.
    batcher.close();
}

}  // namespace vozorode::gl
