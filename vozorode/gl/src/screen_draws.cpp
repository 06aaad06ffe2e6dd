/*
 * Turns one frame's screen draws into a FramePlan: ordered steps (clears, runs of quad batches,
 * tilemap and wrapped-layer passes) over shared vertex and index arrays. Copies are cut into quads
 * by generate_quad_geometry, and consecutive quads sharing texture, blend and shader keys merge
 * into one batch. Any other draw first closes the open batch and run, so steps keep draw order. It
 * also packs tilemap and wrapped-layer arguments into the parameter vectors that kTilemapFragment
 * and kLayerWrapFragment read.
 */
#include "vozorode/gl/screen_draws.hpp"

#include <algorithm>

namespace vozorode::gl {

// The layout follows the tilemap program. params[0] holds scroll and tile size, params[1] map and
// tileset size, params[2].xy time and animation count, params[3].xy the destination width and
// height, and params[3].zw the wrap flags. Animations take eight floats each from params[4].
ParamBlock pack_tilemap_params(const TilemapArgs& a) {
    // Forty-eight floats are six animations of eight, the most the program's loop reads (params[4]
    // to params[15]).
    constexpr std::size_t kMaxAnimationFloats = 48;
    ParamBlock p{};
    const auto u = [](std::uint32_t v) { return static_cast<float>(v); };
    const auto s = [](std::int32_t v) { return static_cast<float>(v); };
    const std::size_t kept = std::min(a.animations.size(), kMaxAnimationFloats);
    p[0] = s(a.scroll_x);
    p[1] = s(a.scroll_y);
    p[2] = u(a.tile_width);
    p[3] = u(a.tile_height);
    p[4] = u(a.map_width);
    p[5] = u(a.map_height);
    p[6] = u(a.tileset_width);
    p[7] = u(a.tileset_height);
    p[8] = u(a.time_ms);
    // This counts only whole animations. With 20 floats the count is 2; the last four floats are
    // copied, but the shader's i >= n test skips them.
    p[9] = static_cast<float>(kept / 8);
    // Destination x and y land in params[2].zw. The tilemap program scales its texture coordinate
    // by w and h only.
    p[10] = s(a.dest.x);
    p[11] = s(a.dest.y);
    p[12] = u(a.dest.w);
    p[13] = u(a.dest.h);
    // The shaders test flags with > 0.5, so 1 and 0 are used.
    p[14] = a.wrap_x ? 1.0f : 0.0f;
    p[15] = a.wrap_y ? 1.0f : 0.0f;
    std::copy_n(a.animations.begin(), kept, p.begin() + 16);
    return p;
}

// Fills params[0] with scroll and texture size and params[1] with screen size and wrap flags, as
// kLayerWrapFragment reads them.
ParamBlock pack_wrapped_layer_params(const ScreenWrappedLayer& d) {
    ParamBlock p{};
    p[0] = static_cast<float>(d.scroll_x);
    p[1] = static_cast<float>(d.scroll_y);
    p[2] = static_cast<float>(d.texture_width);
    p[3] = static_cast<float>(d.texture_height);
    p[4] = static_cast<float>(d.screen_width);
    p[5] = static_cast<float>(d.screen_height);
    p[6] = d.wrap_x ? 1.0f : 0.0f;
    p[7] = d.wrap_y ? 1.0f : 0.0f;
    return p;
}

// Resets every field, flags included, so a reused plan starts empty while its vectors keep their
// capacity.
void FramePlan::clear() {
    steps.clear();
    batches.clear();
    vertices.clear();
    indices.clear();
    quad_scratch.clear();
    has_tilemap = false;
    has_wrapped_layer = false;
}

namespace {

// open_ is the batch still collecting quads. in_run_ and run_begin_ mark the batches since the
// last non-batch step, which become one Batches step.
class PlanBuilder {
  public:
    PlanBuilder(const TextureTable& table, std::uint32_t w, std::uint32_t h,
                const ShaderAssociations& shaders, FramePlan& out)
        : table_(table), w_(w), h_(h), shaders_(shaders), out_(out) {}

    // Cases 0 to 4 are the variant's alternative indices and must match ScreenDraw's order. index
    // is the draw's position, stored in pass steps so its arguments can be found.
    void add(const ScreenDraw& draw, std::uint32_t index) {
        switch (draw.index()) {
            case 0: {
                // Closing batches first makes earlier quads draw before the clear.
                end_batches();
                RenderStep step;
                step.kind = RenderStep::Kind::Clear;
                step.color = std::get<ScreenClear>(draw).color;
                out_.steps.push_back(step);
                break;
            }
            case 1:
                copy(std::get<ScreenCopy>(draw));
                break;
            case 2:
                copy_quad(std::get<ScreenCopyQuad>(draw));
                break;
            case 3:
                pass_step(RenderStep::Kind::Tilemap, index);
                out_.has_tilemap = true;
                break;
            case 4:
                pass_step(RenderStep::Kind::WrappedLayer, index);
                out_.has_wrapped_layer = true;
                break;
        }
    }

    void finish() { end_batches(); }

  private:
    void copy(const ScreenCopy& c) {
        QuadBatch key;
        // A shader flag is set only if the draw has an id, the callback is set and it returns
        // true. Otherwise the id key is 0, so plain draws batch together whatever id they carry.
        key.sprite_shader =
            c.sprite_id && shaders_.sprite_has_shader && shaders_.sprite_has_shader(*c.sprite_id);
        key.sprite_id = key.sprite_shader ? *c.sprite_id : 0;
        key.layer_shader =
            c.layer_id && shaders_.layer_has_shader && shaders_.layer_has_shader(*c.layer_id);
        key.layer_id = key.layer_shader ? *c.layer_id : 0;
        const float x0 = static_cast<float>(c.dest.x);
        const float y0 = static_cast<float>(c.dest.y);
        // The sum is widened to 64 bits so x + w cannot overflow int32, as with x = 2^31 - 10 and
        // w = 20.
        const float x1 = static_cast<float>(std::int64_t{c.dest.x} + c.dest.w);
        const float y1 = static_cast<float>(std::int64_t{c.dest.y} + c.dest.h);
        static constexpr Corners kFull{Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}};
        add_quads(key, c.texture, c.source,
                  Corners{Vec2{x0, y0}, Vec2{x1, y0}, Vec2{x0, y1}, Vec2{x1, y1}}, kFull);
    }

    // Only a sprite shader is keyed; the layer fields stay as a default QuadBatch has them.
    void copy_quad(const ScreenCopyQuad& c) {
        QuadBatch key;
        key.sprite_shader =
            c.sprite_id && shaders_.sprite_has_shader && shaders_.sprite_has_shader(*c.sprite_id);
        key.sprite_id = key.sprite_shader ? *c.sprite_id : 0;
        add_quads(key, c.texture, c.source, c.dest, c.tex_coords);
    }

    // Each generated quad brings its own texture and blend, so one copy can fall into several
    // batches. quad_scratch is reused storage and is cleared per call.
    void add_quads(QuadBatch key, TexNum texture, const std::optional<PixelRect>& source,
                   const Corners& dest, const Corners& tex_coords) {
        out_.quad_scratch.clear();
        generate_quad_geometry(table_, texture, source, dest, tex_coords, w_, h_,
                               out_.quad_scratch);
        for (const QuadGeometry& quad : out_.quad_scratch) {
            key.texture = quad.texture;
            key.blend = quad.blend;
            // A key change ends the open batch, and a new one starts at the current index count.
            if (open_ && !same_key(*open_, key)) close_batch();
            if (!open_) {
                open_ = key;
                open_->first_index = static_cast<std::uint32_t>(out_.indices.size());
            }
            // Offsetting by the vertex count makes this quad's indices point at its own vertices
            // in the shared array.
            const auto base = static_cast<std::uint32_t>(out_.vertices.size());
            out_.vertices.insert(out_.vertices.end(), quad.vertices.begin(), quad.vertices.end());
            const auto idx = quad_indices(base);
            out_.indices.insert(out_.indices.end(), idx.begin(), idx.end());
        }
    }

    static bool same_key(const QuadBatch& a, const QuadBatch& b) {
        return a.texture == b.texture && a.blend == b.blend && a.sprite_shader == b.sprite_shader &&
               a.sprite_id == b.sprite_id && a.layer_shader == b.layer_shader &&
               a.layer_id == b.layer_id;
    }

    // The index count is the number of indices appended since first_index. Empty batches are
    // dropped, and the first kept batch starts a run.
    void close_batch() {
        if (!open_) return;
        QuadBatch batch = *open_;
        batch.index_count = static_cast<std::uint32_t>(out_.indices.size()) - batch.first_index;
        if (batch.index_count != 0) {
            if (!in_run_) {
                run_begin_ = static_cast<std::uint32_t>(out_.batches.size());
                in_run_ = true;
            }
            out_.batches.push_back(batch);
        }
        open_.reset();
    }

    // Emits one Batches step over [run_begin_, batches.size()), or nothing if the run held no
    // non-empty batch.
    void end_batches() {
        close_batch();
        if (!in_run_) return;
        RenderStep step;
        step.kind = RenderStep::Kind::Batches;
        step.batch_begin = run_begin_;
        step.batch_end = static_cast<std::uint32_t>(out_.batches.size());
        out_.steps.push_back(step);
        in_run_ = false;
    }

    void pass_step(RenderStep::Kind kind, std::uint32_t index) {
        end_batches();
        RenderStep step;
        step.kind = kind;
        step.draw_index = index;
        out_.steps.push_back(step);
    }

    const TextureTable& table_;
    std::uint32_t w_, h_;
    const ShaderAssociations& shaders_;
    FramePlan& out_;
    std::optional<QuadBatch> open_;
    bool in_run_ = false;
    std::uint32_t run_begin_ = 0;
};

}  // namespace

// Example: copy, copy with the same key, clear, copy gives Batches[0,1), Clear, Batches[1,2).
// finish() emits the trailing run.
void build_frame_plan(const std::vector<ScreenDraw>& draws, const TextureTable& table,
                      std::uint32_t logical_w, std::uint32_t logical_h,
                      const ShaderAssociations& shaders, FramePlan& out) {
    out.clear();
    PlanBuilder builder(table, logical_w, logical_h, shaders, out);
    for (std::uint32_t i = 0; i < draws.size(); ++i) builder.add(draws[i], i);
    builder.finish();
}

}  // namespace vozorode::gl
