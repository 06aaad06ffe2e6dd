#pragma once
// WgpuRenderer: the engine's Renderer on OpenGL 3.3 core through SDL2.
//
// Window and context. The renderer draws into an SDL window it is given or,
// when given none, one it opens itself on the first create_window. A given
// window must have been created with SDL_WINDOW_OPENGL after
// request_gl_attributes() (so that its context can be 3.3 core); it stays
// the caller's and outlives the renderer. The GL context is made from the
// window by the first create_window and owned by the renderer, unless one is
// given to the constructor, which then stays the caller's. Every call must
// come from the thread that made the context current (the main thread).
//
// Input. The window's owner pumps SDL events; poll_events returns what the
// installed event source reports (nothing without one) and keeps the
// renderer's output size and pointer position in step with it.
//
// Errors. Operations that report a result turn a GL error into an error text
// naming the operation. Operations that report nothing (present, the
// recording operations) keep their GL errors for drain_device_errors.

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vozorode/gl/draw_batches.hpp"
#include "vozorode/gl/screen_draws.hpp"
#include "vozorode/gl/shader_state.hpp"
#include "vozorode/gl/texture_table.hpp"
#include "vozorode/renderer.hpp"

namespace vozorode {

namespace gl {
class GlDevice;
struct DrawTarget;
struct MeshBuffers;
}  // namespace gl

// Texts of the renderer's own errors.
namespace wgpu_renderer_text {
inline constexpr const char* kTextureNotFound = "Texture not found";
inline constexpr const char* kTargetTextureNotFound = "Target texture not found";
inline constexpr const char* kSourceTextureNotFound = "Source texture not found";
inline constexpr const char* kZeroSizeRegion = "Cannot copy zero-size region";
inline constexpr const char* kQueueNotInitialized = "Queue not initialized";
inline constexpr const char* kGpuNotInitialized = "GPU not initialized";
inline constexpr const char* kNoCapturedFrame = "No captured frame available yet (first frame)";
inline constexpr const char* kShaderDrawUnsupported =
    "copy_to_screen_with_shader not supported - use SET LAYER SHADER";
inline constexpr const char* kRegionOutside = "Region lies outside the texture";
inline constexpr const char* kBadTextureSize = "Invalid texture size";
inline constexpr const char* kPixelsTooShort = "Pixel data too short";
inline constexpr const char* kBadRowLength = "Invalid row length";
}  // namespace wgpu_renderer_text

// What the last GPU work cost: for tests and benchmarks.
struct GpuWorkStats {
    std::uint64_t draw_calls = 0;          // of the last present or draw_to_texture
    std::size_t screen_vertex_buffer = 0;  // bytes, kept from frame to frame
    std::size_t screen_index_buffer = 0;
    std::size_t draw_vertex_buffers = 0;  // coloured plus textured
    std::size_t draw_index_buffers = 0;
    // Transfers since the window opened: texel data into textures, vertex
    // data into buffers.
    std::uint64_t texture_uploads = 0;
    std::uint64_t vertex_uploads = 0;
    // Drawings that reached a texture since the window opened: one for each
    // draw_to_texture, one for each run of queued drawings.
    std::uint64_t texture_passes = 0;
};

class WgpuRenderer final : public Renderer {
  public:
    using EventSource = std::function<std::vector<RawInputEvent>()>;

    // Asks SDL for an OpenGL 3.3 core context with an RGBA8 double-buffered
    // window; call before creating the window handed to the renderer.
    static void request_gl_attributes();

    WgpuRenderer();
    explicit WgpuRenderer(SDL_Window* window, SDL_GLContext context = nullptr);
    ~WgpuRenderer() override;
    WgpuRenderer(const WgpuRenderer&) = delete;
    WgpuRenderer& operator=(const WgpuRenderer&) = delete;

    void set_event_source(EventSource source) { event_source_ = std::move(source); }
    // GL errors of operations without a result, as "<operation>: <error>",
    // oldest first; emptied by the call.
    std::vector<std::string> drain_device_errors();
    // Vertical sync is on by default; benchmarks and tests turn it off.
    void set_vsync(bool on);
    SDL_Window* window() const { return window_; }
    GpuWorkStats gpu_work_stats() const;

    common::Result<WindowInfo> create_window(std::uint32_t width, std::uint32_t height,
                                             const std::string& title, float scale_x, float scale_y,
                                             bool fullscreen) override;
    common::Result<void> set_window_title(const std::string& title) override;
    common::Result<void> set_logical_size(std::uint32_t width, std::uint32_t height) override;
    common::Result<PixelSize> output_size() override;
    bool has_window() override;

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
    // Queued drawings into one target wait until the target changes, the
    // queue is long, or another operation writes, reads or shows a texture
    // (or changes an alpha they may sample with).
    common::Result<void> queue_draw_to_texture(TextureHandle target,
                                               const DrawProcedure& draw) override;
    common::Result<void> write_pixel(TextureHandle texture, std::int32_t x, std::int32_t y,
                                     std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a) override;
    bool supports_fast_write_pixel() override { return true; }
    // One transfer and one draw call for the whole batch; a small batch for
    // the target of the queued drawings joins them instead.
    common::Result<void> write_pixels(TextureHandle texture,
                                      std::span<const PixelWrite> pixels) override;
    common::Result<std::vector<std::uint8_t>> read_pixels(TextureHandle texture,
                                                          std::optional<Rect> region) override;
    common::Result<TextureHandle> copy_texture_region(TextureHandle source, Rect region) override;

    void clear_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override;
    common::Result<void> copy_to_screen(TextureHandle texture, std::optional<Rect> source,
                                        Rect destination) override;
    common::Result<void> copy_to_screen_quad(TextureHandle texture, std::optional<Rect> source,
                                             const CornerQuad& corners,
                                             const CornerQuad& tex_coords) override;
    void present() override;
    float shader_time() override { return shader_time_; }
    void advance_shader_time(float seconds) override { shader_time_ += seconds; }
    common::Result<std::vector<std::uint8_t>> read_screen_pixels() override;

    std::vector<RawInputEvent> poll_events() override;
    void start_text_input() override {}
    void stop_text_input() override {}
    common::Result<void> set_custom_cursor(const std::vector<std::uint8_t>& pixels,
                                           std::uint32_t width, std::uint32_t height,
                                           std::int32_t hotspot_x, std::int32_t hotspot_y) override;
    void reset_cursor() override;
    // The system's own message box; false when it cannot be shown.
    bool show_confirmation_dialog(const std::string& title, const std::string& message) override;
    void* raw_window_ptr() override { return nullptr; }
    std::any as_any_mut() override { return this; }
    ViewportInfo get_viewport_info() override;

    common::Result<void> create_shader(const std::string& name, const std::string& wgsl_source,
                                       const ShaderSlots& param_slots, const ShaderParams& defaults,
                                       const ShaderSlots& image_bindings) override;
    common::Result<void> set_sprite_shader(std::uint16_t sprite_id,
                                           const std::optional<std::string>& shader_name,
                                           const ShaderParams& params,
                                           const ShaderImages& images) override;
    common::Result<void> update_sprite_shader_params(std::uint16_t sprite_id,
                                                     const ShaderParams& params) override;
    void set_current_sprite_id(std::optional<std::uint16_t> sprite_id) override;
    void set_current_layer_id(std::optional<std::uint8_t> layer_id) override;
    common::Result<void> set_layer_shader(std::uint8_t layer_id,
                                          const std::optional<std::string>& shader_name,
                                          const ShaderParams& params,
                                          const ShaderImages& images) override;
    common::Result<void> update_layer_shader_params(std::uint8_t layer_id,
                                                    const ShaderParams& params) override;
    common::Result<void> set_layer_shader_target_texture(
        std::uint8_t layer_id, std::optional<TextureHandle> texture) override;
    common::Result<void> copy_to_screen_with_shader(const ShaderScreenDraw& draw) override;
    bool layer_needs_tilemap_pass(std::uint8_t layer_id) const override {
        return layer_pass_shader(layer_id) != nullptr;
    }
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
    struct CustomCursor {
        gl::TexNum texture = 0;
        std::int32_t hotspot_x = 0;
        std::int32_t hotspot_y = 0;
    };

    common::Result<void> open_device(const std::string& title, std::uint32_t w, std::uint32_t h,
                                     bool fullscreen);
    void apply_window_settings(const std::string& title, std::uint32_t w, std::uint32_t h,
                               bool fullscreen);
    void compute_viewport();
    common::Result<gl::TexNum> make_plain_texture(std::uint32_t w, std::uint32_t h,
                                                  const std::uint8_t* pixels,
                                                  std::uint32_t row_pixels);
    common::Result<void> read_plain(gl::TexNum texture, const gl::PixelRect& region,
                                    std::uint8_t* out, std::uint32_t out_row_bytes);
    common::Result<void> checked(const char* operation);
    // Draws the recorded commands into the target in one pass.
    common::Result<void> draw_recorded(gl::TexNum target,
                                       const std::vector<gl::DrawCommand>& commands,
                                       std::span<const gl::PointVertex> pixel_writes = {});
    // Draws what waits in the queue, if anything.
    void draw_queued();
    // Draws the queue and hands it to the GPU once it holds kMaxQueuedCommands.
    void draw_queue_if_long();
    void note_error(const char* operation);
    void run_steps();
    // Draws a batch with its sprite's or layer's shader; false when it has
    // no usable program (the batch then draws plain).
    bool draw_shaded_batch(const gl::QuadBatch& batch, const gl::TextureEntry& entry);
    // The attachment's program over `count` indices of `mesh` sampling
    // `texture`; false when there is no usable program.
    bool draw_with_shader(const gl::ShaderAttachment* attachment, bool layer, std::uint32_t texture,
                          gl::MeshBuffers& mesh, bool blend, std::uint32_t first,
                          std::uint32_t count);
    // A layer with a shader draws its tile map or wrapped layer in two
    // passes: into the layer pass texture, then through the shader onto the
    // screen. Returns the pass texture's framebuffer target, or none when
    // the layer has no usable shader.
    const gl::ShaderAttachment* layer_pass_shader(std::optional<std::uint8_t> layer_id) const;
    void begin_layer_pass();
    void finish_layer_pass(const gl::ShaderAttachment* attachment);
    void apply_swap_interval();
    void pace_frame();
    void draw_tilemap_step(const gl::ScreenTilemap& step);
    void draw_wrapped_layer_step(const gl::ScreenWrappedLayer& step);
    void draw_cursor();
    void capture_frame();
    void flush_pending_destroy();
    gl::DrawTarget window_target() const;

    SDL_Window* window_ = nullptr;
    bool owns_window_ = false;
    SDL_GLContext context_ = nullptr;
    bool owns_context_ = false;
    bool vsync_ = true;
    // Whether a swap waits for the display; when not, pace_frame does.
    bool swap_waits_for_display_ = false;
    std::unique_ptr<gl::GlDevice> device_;

    gl::TextureTable textures_;
    gl::ScreenDrawList screen_draws_;
    gl::FramePlan plan_;
    gl::DrawGeometry dtt_;
    std::vector<gl::DrawCommand> dtt_commands_;
    // The queued drawings, all into queued_target_ (0: none waits), and the
    // points of the pixel writes among them.
    gl::TexNum queued_target_ = 0;
    std::vector<gl::DrawCommand> queued_commands_;
    std::vector<gl::PointVertex> queued_points_;
    // Past this many queued commands and points the queue is drawn, so that
    // neither it nor the driver's copy of it grows with the frame.
    static constexpr std::size_t kMaxQueuedCommands = 2048;
    // Larger batches of pixel writes are drawn on their own.
    static constexpr std::size_t kMaxQueuedPixelWrites = 4096;
    std::uint64_t texture_passes_ = 0;
    std::vector<gl::PointVertex> point_scratch_;
    // A pixel batch whose rectangle has at most this many texels per pixel
    // (plus kStampAreaFree) is stamped rather than drawn as points.
    static constexpr std::size_t kStampAreaPerPixel = 16;
    static constexpr std::size_t kStampAreaFree = 4096;
    std::vector<std::uint8_t> stamp_colors_;
    std::vector<std::uint8_t> stamp_mask_;
    gl::ShaderTable shaders_;
    gl::TextureEntry layer_pass_;  // logical-size target of two-pass layers
    std::chrono::steady_clock::time_point next_frame_{};

    PixelSize logical_size_;
    PixelSize output_size_;
    float viewport_[4] = {0, 0, 0, 0};  // x, y, width, height in window pixels from the top
    float viewport_scale_ = 1.0f;
    std::int32_t mouse_x_ = 0;
    std::int32_t mouse_y_ = 0;
    float shader_time_ = 0.0f;
    bool capture_requested_ = false;
    std::optional<std::vector<std::uint8_t>> captured_frame_;
    std::optional<CustomCursor> custom_cursor_;
    EventSource event_source_;
    std::vector<std::string> device_errors_;
    std::uint64_t last_draw_calls_ = 0;
};

}  // namespace vozorode
