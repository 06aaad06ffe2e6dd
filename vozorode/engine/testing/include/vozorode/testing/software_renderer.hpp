/*
 * Textures live in a map keyed by handle id, and screen calls do not draw at once: clears and
 * textured quads are queued in call order, and present turns that queue into the frame that
 * frame() and frame_pixel() read. A texture destroyed while a queued screen draw still names it
 * moves to a separate retired map, and screen_texture looks in both maps, so the frame can still
 * be composed. Test controls decide what later calls meet: queued input batches, queued async
 * reads, a window-creation error and whether fast pixel writes are offered. Counters and the
 * recorded shader names let tests check how the engine used the renderer.
 */
#pragma once
// A Renderer on the CPU for tests and benchmarks: RGBA textures in memory, a
// DrawingContext that rasterises each operation as it is called, a frame
// composed by present that tests can read, and window input scripted batch
// by batch. Textures draw alpha-over unless given a blend mode of false.

#include "vozorode/renderer.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace vozorode::testing {

// Equality compares all four channels, so two pixels that differ only in alpha are unequal.
struct Rgba8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    bool operator==(const Rgba8&) const = default;
    // Readable test failures: "(r, g, b, a)".
    friend std::ostream& operator<<(std::ostream& out, const Rgba8& c) {
        return out << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a)
                   << ')';
    }
};

// An RGBA picture in memory, rows from the top.
struct SoftTexture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels{};
    std::uint8_t alpha = 255;
    bool blend = true;

    Rgba8 pixel(std::int32_t x, std::int32_t y) const;
    void put(std::int32_t x, std::int32_t y, Rgba8 color);
    // Alpha-over of `color` onto the pixel; outside the picture nothing.
    void blend_over(std::int32_t x, std::int32_t y, Rgba8 color);
};

inline constexpr std::uint32_t kSoftMaxTextureSize = 16384;

// Running totals of renderer activity, for tests and benchmarks to compare before and after an
// action.
struct SoftRendererCounters {
    std::uint64_t draw_to_texture = 0;
    std::uint64_t write_pixel = 0;
    std::uint64_t write_pixels = 0;  // batches
    std::uint64_t screen_draws = 0;
    std::uint64_t presents = 0;
    std::uint64_t textures_created = 0;
    std::uint64_t textures_destroyed = 0;
};

class SoftwareRenderer : public Renderer {
  public:
    SoftwareRenderer() = default;

    // Test controls.
    void set_fast_write_pixel(bool supported) { fast_write_pixel_ = supported; }
    // Stores the message in window_error_, which holds no value until this is called.
    void fail_window_creation(std::string error) { window_error_ = std::move(error); }
    // The next poll_events returns this batch (batches queue up in order).
    void script_events(std::vector<RawInputEvent> batch) { scripted_.push_back(std::move(batch)); }
    // Queued in async_reads_ in call order.
    void script_async_read(AsyncPixelRead read) { async_reads_.push_back(std::move(read)); }
    const SoftTexture* texture(TextureHandle handle) const;
    // A live texture, or one destroyed since the last present that a screen
    // draw of this frame still uses.
    const SoftTexture* screen_texture(TextureHandle handle) const;
    // The last presented frame (logical screen size).
    const SoftTexture& frame() const { return frame_; }
    // Reads the last presented frame, not the queued screen draws, so a test must call present
    // before its screen draws can be seen here.
    Rgba8 frame_pixel(std::int32_t x, std::int32_t y) const { return frame_.pixel(x, y); }
    const SoftRendererCounters& counters() const { return counters_; }
    // Counts only textures_, so textures held in retired_ until the next present are not included.
    std::size_t live_textures() const { return textures_.size(); }
    bool text_input_active() const { return text_input_; }
    // Layer id to shader name, so tests can see which layers have a shader attached.
    const std::map<std::uint8_t, std::string>& layer_shaders() const { return layer_shaders_; }

    common::Result<WindowInfo> create_window(std::uint32_t width, std::uint32_t height,
                                             const std::string& title, float scale_x, float scale_y,
                                             bool fullscreen) override;
    common::Result<void> set_window_title(const std::string& title) override;
    common::Result<void> set_logical_size(std::uint32_t width, std::uint32_t height) override;
    common::Result<PixelSize> output_size() override;
    bool has_window() override { return has_window_; }
    common::Result<TextureHandle> create_render_target(std::uint32_t width,
                                                       std::uint32_t height) override;
    common::Result<TextureHandle> create_texture_from_pixels(
        std::uint32_t width, std::uint32_t height,
        const std::vector<std::uint8_t>& pixels) override;
    common::Result<void> update_texture_pixels(TextureHandle texture,
                                               const std::vector<std::uint8_t>& pixels,
                                               std::uint32_t bytes_per_row) override;
    void destroy_texture(TextureHandle texture) override;
    std::optional<PixelSize> texture_size(TextureHandle texture) override;
    void set_texture_alpha(TextureHandle texture, std::uint8_t alpha) override;
    void set_texture_blend(TextureHandle texture, bool blend) override;
    common::Result<void> draw_to_texture(TextureHandle target, const DrawProcedure& draw) override;
    common::Result<void> write_pixel(TextureHandle texture, std::int32_t x, std::int32_t y,
                                     std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a) override;
    bool supports_fast_write_pixel() override { return fast_write_pixel_; }
    common::Result<void> write_pixels(TextureHandle texture,
                                      std::span<const PixelWrite> pixels) override;
    common::Result<std::vector<std::uint8_t>> read_pixels(TextureHandle texture,
                                                          std::optional<Rect> region) override;
    common::Result<TextureHandle> copy_texture_region(TextureHandle source, Rect region) override;
    std::vector<AsyncPixelRead> drain_async_pixel_reads() override;
    void clear_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override;
    common::Result<void> copy_to_screen(TextureHandle texture, std::optional<Rect> source,
                                        Rect destination) override;
    common::Result<void> copy_to_screen_quad(TextureHandle texture, std::optional<Rect> source,
                                             const CornerQuad& corners,
                                             const CornerQuad& tex_coords) override;
    void present() override;
    // Shader time starts at 0, and advance_shader_time adds to it, so time-based shader and tile
    // animation follow the time a test sets.
    float shader_time() override { return shader_time_; }
    void advance_shader_time(float seconds) override { shader_time_ += seconds; }
    common::Result<std::vector<std::uint8_t>> read_screen_pixels() override;
    std::vector<RawInputEvent> poll_events() override;
    void start_text_input() override { text_input_ = true; }
    void stop_text_input() override { text_input_ = false; }
    common::Result<void> set_custom_cursor(const std::vector<std::uint8_t>& pixels,
                                           std::uint32_t width, std::uint32_t height,
                                           std::int32_t hotspot_x, std::int32_t hotspot_y) override;
    // Cursor reset does nothing, there is no native window pointer and the viewport is a default
    // ViewportInfo.
    void reset_cursor() override {}
    void* raw_window_ptr() override { return nullptr; }
    // The std::any holds a SoftwareRenderer pointer, also for RecordingRenderer, which does not
    // override this, so std::any_cast must name SoftwareRenderer* to get it back.
    std::any as_any_mut() override { return this; }
    ViewportInfo get_viewport_info() override { return {}; }
    common::Result<void> create_shader(const std::string& name, const std::string& wgsl_source,
                                       const ShaderSlots& param_slots, const ShaderParams& defaults,
                                       const ShaderSlots& image_bindings) override;
    common::Result<void> set_sprite_shader(std::uint16_t sprite_id,
                                           const std::optional<std::string>& shader_name,
                                           const ShaderParams& params,
                                           const ShaderImages& images) override;
    common::Result<void> update_sprite_shader_params(std::uint16_t sprite_id,
                                                     const ShaderParams& params) override;
    // The current sprite and layer ids are ignored.
    void set_current_sprite_id(std::optional<std::uint16_t>) override {}
    void set_current_layer_id(std::optional<std::uint8_t>) override {}
    common::Result<void> set_layer_shader(std::uint8_t layer_id,
                                          const std::optional<std::string>& shader_name,
                                          const ShaderParams& params,
                                          const ShaderImages& images) override;
    common::Result<void> update_layer_shader_params(std::uint8_t layer_id,
                                                    const ShaderParams& params) override;
    common::Result<void> set_layer_shader_target_texture(
        std::uint8_t layer_id, std::optional<TextureHandle> texture) override;
    common::Result<void> copy_to_screen_with_shader(const ShaderScreenDraw& draw) override;
    common::Result<void> render_tilemap(TextureHandle tileset, TextureHandle map,
                                        std::uint32_t map_width, std::uint32_t map_height,
                                        std::uint32_t tile_width, std::uint32_t tile_height,
                                        std::uint32_t tileset_width, std::uint32_t tileset_height,
                                        std::int32_t scroll_x, std::int32_t scroll_y,
                                        Rect destination, std::uint32_t time_ms,
                                        const std::vector<float>& animations, bool wrap_x,
                                        bool wrap_y) override;
    common::Result<void> render_wrapped_layer(TextureHandle texture, std::int32_t scroll_x,
                                              std::int32_t scroll_y, std::uint32_t texture_width,
                                              std::uint32_t texture_height, bool wrap_x,
                                              bool wrap_y, std::uint32_t screen_width,
                                              std::uint32_t screen_height) override;

  private:
    // A queued screen draw, either a clear with its colour or a textured quad with its source
    // rectangle, screen corners and texture coordinates; these wait in screen_draws_ in call order
    // until present composes them into frame_.
    struct ScreenClear {
        Rgba8 color;
    };
    struct ScreenQuad {
        TextureHandle texture;
        std::optional<Rect> source;
        CornerQuad corners;
        CornerQuad tex_coords;
    };
    using ScreenDraw = std::variant<ScreenClear, ScreenQuad>;

    common::Result<TextureHandle> add_texture(SoftTexture texture);
    SoftTexture* find(TextureHandle handle);

    // Live textures keyed by handle id.
    std::map<std::uint64_t, SoftTexture> textures_{};
    // Destroyed while a screen draw still used them: kept until the present
    // that draws them, as a GPU renderer defers such destroys.
    std::map<std::uint64_t, SoftTexture> retired_{};
    std::uint64_t next_id_ = 1;
    bool has_window_ = false;
    std::string title_{};
    std::optional<std::string> window_error_{};
    PixelSize logical_size_{};
    std::vector<ScreenDraw> screen_draws_{};
    SoftTexture frame_{};
    bool fast_write_pixel_ = true;
    bool text_input_ = false;
    float shader_time_ = 0.0f;
    std::deque<std::vector<RawInputEvent>> scripted_{};
    std::vector<AsyncPixelRead> async_reads_{};
    std::set<std::string> shaders_{};
    std::map<std::uint16_t, std::string> sprite_shaders_{};
    std::map<std::uint8_t, std::string> layer_shaders_{};
    SoftRendererCounters counters_{};
};

}  // namespace vozorode::testing
