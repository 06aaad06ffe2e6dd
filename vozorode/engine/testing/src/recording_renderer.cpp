/*
 * Wraps the software renderer so that every renderer call, and every drawing call made inside
 * draw_to_texture, is added to a log as one line of text and then passed on unchanged to
 * SoftwareRenderer. Calls that create a texture run first and then log the handle id or error text
 * they got back. All other calls log before forwarding. Drawing calls are caught by a
 * RecordingContext that exists only while one draw procedure runs and writes into the same log, so
 * they appear right after their draw_to_texture line. calls_starting lets tests pick out lines by
 * their leading text.
 */
#include "vozorode/testing/recording_renderer.hpp"

#include <fmt/format.h>

namespace vozorode::testing {
namespace {

// Formats a rect as its four fields separated by spaces, so {1, 2, 30, 40} becomes "1 2 30 40",
// the form every log line here uses for rects.
std::string rect_text(const Rect& r) {
    return fmt::format("{} {} {} {}", r.x, r.y, r.w, r.h);
}

// An absent source rect means the whole texture and is logged as the word whole, so it reads
// differently from an explicit full-size source rect.
std::string source_text(const std::optional<Rect>& source) {
    return source ? rect_text(*source) : std::string("whole");
}

// Decorator over the inner drawing context: each override adds one log line through log_ and then
// makes the same call on inner_, so the pixels drawn match an unwrapped run. It holds only
// references and must not outlive the draw procedure it was built for.
class RecordingContext final : public DrawingContext {
  public:
    RecordingContext(DrawingContext& inner, RecordingRenderer& log) : inner_(inner), log_(log) {}

    void set_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override {
        log_.record(fmt::format("set_color {} {} {} {}", r, g, b, a));
        inner_.set_color(r, g, b, a);
    }
    void clear() override {
        log_.record("clear");
        inner_.clear();
    }
    void draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
        log_.record(fmt::format("draw_line {} {} {} {}", x1, y1, x2, y2));
        inner_.draw_line(x1, y1, x2, y2);
    }
    void draw_point(std::int32_t x, std::int32_t y) override {
        log_.record(fmt::format("draw_point {} {}", x, y));
        inner_.draw_point(x, y);
    }
    void fill_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) override {
        log_.record(fmt::format("fill_rect {} {} {} {}", x, y, w, h));
        inner_.fill_rect(x, y, w, h);
    }
    void draw_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) override {
        log_.record(fmt::format("draw_rect {} {} {} {}", x, y, w, h));
        inner_.draw_rect(x, y, w, h);
    }
    void copy_texture(TextureHandle texture, std::optional<Rect> source,
                      Rect destination) override {
        log_.record(fmt::format("copy_texture {} {} {}", texture.id, source_text(source),
                                rect_text(destination)));
        inner_.copy_texture(texture, source, destination);
    }
    void copy_texture_quad(TextureHandle texture, std::optional<Rect> source,
                           const CornerQuad& corners, const CornerQuad& tex_coords) override {
        // Only the texture id and source are logged; corners and texture coordinates are forwarded
        // but leave no trace, so two quad draws of the same source look alike in the log.
        log_.record(fmt::format("copy_texture_quad {} {}", texture.id, source_text(source)));
        inner_.copy_texture_quad(texture, source, corners, tex_coords);
    }
    void fill_polygon(const std::vector<Vec2>& points) override {
        // Logs the vertex count, not the coordinates.
        log_.record(fmt::format("fill_polygon {}", points.size()));
        inner_.fill_polygon(points);
    }
    void textured_polygon(TextureHandle texture, const std::vector<Vec2>& points,
                          const std::vector<Vec2>& tex_coords) override {
        log_.record(fmt::format("textured_polygon {} {}", texture.id, points.size()));
        inner_.textured_polygon(texture, points, tex_coords);
    }
    void set_blend_mode(bool blend) override {
        // fmt prints a bool as true or false, giving lines such as "set_blend_mode false".
        log_.record(fmt::format("set_blend_mode {}", blend));
        inner_.set_blend_mode(blend);
    }
    void draw_glyph(TextureHandle atlas, Rect source, std::int32_t x, std::int32_t y,
                    std::array<std::uint8_t, 3> tint, std::array<std::uint8_t, 3> under) override {
        // Tint and underlay colours are forwarded but not logged.
        log_.record(fmt::format("draw_glyph {} {} {} {}", atlas.id, rect_text(source), x, y));
        inner_.draw_glyph(atlas, source, x, y, tint, under);
    }

  private:
    // Both references come from the lambda in draw_to_texture, which builds and destroys the
    // context within one SoftwareRenderer::draw_to_texture call.
    DrawingContext& inner_;
    RecordingRenderer& log_;
};

}  // namespace

// Returns copies of logged lines, in recording order, whose text begins with prefix; an empty
// prefix matches every line. The match is on raw text, so "draw" also matches "draw_line" and
// "draw_to_texture"; add the trailing space to match one command exactly.
std::vector<std::string> RecordingRenderer::calls_starting(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const auto& call : calls_)
        if (call.starts_with(prefix)) found.push_back(call);
    return found;
}

common::Result<WindowInfo> RecordingRenderer::create_window(std::uint32_t width,
                                                            std::uint32_t height,
                                                            const std::string& title, float scale_x,
                                                            float scale_y, bool fullscreen) {
    // The scale and fullscreen arguments are forwarded but not logged.
    record(fmt::format("create_window {} {} {}", width, height, title));
    return SoftwareRenderer::create_window(width, height, title, scale_x, scale_y, fullscreen);
}

common::Result<TextureHandle> RecordingRenderer::create_render_target(std::uint32_t width,
                                                                      std::uint32_t height) {
    // Creation runs before logging so the line can carry the outcome: the new handle id after the
    // arrow, or the error text if creation failed.
    auto handle = SoftwareRenderer::create_render_target(width, height);
    record(fmt::format("create_render_target {} {} -> {}", width, height,
                       handle ? std::to_string(handle->id) : handle.error()));
    return handle;
}

common::Result<TextureHandle> RecordingRenderer::create_texture_from_pixels(
    std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels) {
    auto handle = SoftwareRenderer::create_texture_from_pixels(width, height, pixels);
    record(fmt::format("create_texture_from_pixels {} {} -> {}", width, height,
                       handle ? std::to_string(handle->id) : handle.error()));
    return handle;
}

common::Result<void> RecordingRenderer::update_texture_pixels(
    TextureHandle texture, const std::vector<std::uint8_t>& pixels, std::uint32_t bytes_per_row) {
    // Logs the row stride, not the pixel data or its size.
    record(fmt::format("update_texture_pixels {} {}", texture.id, bytes_per_row));
    return SoftwareRenderer::update_texture_pixels(texture, pixels, bytes_per_row);
}

void RecordingRenderer::destroy_texture(TextureHandle texture) {
    record(fmt::format("destroy_texture {}", texture.id));
    SoftwareRenderer::destroy_texture(texture);
}

common::Result<void> RecordingRenderer::draw_to_texture(TextureHandle target,
                                                        const DrawProcedure& draw) {
    // Logged before the base checks the target, so an unknown target still leaves this line, with
    // no drawing lines after it, because the base returns before calling the procedure.
    record(fmt::format("draw_to_texture {}", target.id));
    // The caller's procedure gets a RecordingContext wrapped around the software context.
    // Capturing by reference holds because the base runs the lambda before it returns.
    return SoftwareRenderer::draw_to_texture(target, [&](DrawingContext& inner) {
        RecordingContext context(inner, *this);
        draw(context);
    });
}

common::Result<void> RecordingRenderer::write_pixel(TextureHandle texture, std::int32_t x,
                                                    std::int32_t y, std::uint8_t r, std::uint8_t g,
                                                    std::uint8_t b, std::uint8_t a) {
    record(fmt::format("write_pixel {} {} {}", texture.id, x, y));
    return SoftwareRenderer::write_pixel(texture, x, y, r, g, b, a);
}

common::Result<void> RecordingRenderer::write_pixels(TextureHandle texture,
                                                     std::span<const PixelWrite> pixels) {
    // Logs only how many writes the span holds.
    record(fmt::format("write_pixels {} {}", texture.id, pixels.size()));
    return SoftwareRenderer::write_pixels(texture, pixels);
}

common::Result<TextureHandle> RecordingRenderer::copy_texture_region(TextureHandle source,
                                                                     Rect region) {
    auto handle = SoftwareRenderer::copy_texture_region(source, region);
    record(fmt::format("copy_texture_region {} {} -> {}", source.id, rect_text(region),
                       handle ? std::to_string(handle->id) : handle.error()));
    return handle;
}

void RecordingRenderer::clear_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a) {
    record(fmt::format("clear_screen {} {} {} {}", r, g, b, a));
    SoftwareRenderer::clear_screen(r, g, b, a);
}

common::Result<void> RecordingRenderer::copy_to_screen(TextureHandle texture,
                                                       std::optional<Rect> source,
                                                       Rect destination) {
    record(fmt::format("copy_to_screen {} {} {}", texture.id, source_text(source),
                       rect_text(destination)));
    return SoftwareRenderer::copy_to_screen(texture, source, destination);
}

void RecordingRenderer::present() {
    record("present");
    SoftwareRenderer::present();
}

void RecordingRenderer::start_text_input() {
    record("start_text_input");
    SoftwareRenderer::start_text_input();
}

void RecordingRenderer::stop_text_input() {
    record("stop_text_input");
    SoftwareRenderer::stop_text_input();
}

common::Result<void> RecordingRenderer::set_layer_shader(
    std::uint8_t layer_id, const std::optional<std::string>& shader_name,
    const ShaderParams& params, const ShaderImages& images) {
    // A cleared shader, given as no name, is logged as none.
    record(fmt::format("set_layer_shader {} {}", layer_id, shader_name.value_or("none")));
    return SoftwareRenderer::set_layer_shader(layer_id, shader_name, params, images);
}

common::Result<void> RecordingRenderer::update_sprite_shader_params(std::uint16_t sprite_id,
                                                                    const ShaderParams& params) {
    record(fmt::format("update_sprite_shader_params {}", sprite_id));
    return SoftwareRenderer::update_sprite_shader_params(sprite_id, params);
}

common::Result<void> RecordingRenderer::update_layer_shader_params(std::uint8_t layer_id,
                                                                   const ShaderParams& params) {
    record(fmt::format("update_layer_shader_params {}", layer_id));
    return SoftwareRenderer::update_layer_shader_params(layer_id, params);
}

common::Result<TextureHandle> RecordingRenderer::create_map_texture(
    std::uint32_t width, std::uint32_t height, const std::vector<std::int32_t>& tiles) {
    record(fmt::format("create_map_texture {} {}", width, height));
    // Forwards to Renderer's implementation of create_map_texture rather than SoftwareRenderer's.
    return Renderer::create_map_texture(width, height, tiles);
}

}  // namespace vozorode::testing
