/*
 * Draws a 2D game through an SDL window and an OpenGL 3.3 core context, with every GL call going
 * through a gl::GlDevice that create_window opens once and the destructor tears down. Textures
 * live in the textures_ table under TexNum numbers; images too large for one GL texture are split
 * into tiles, each with its own number. Drawing into a texture is recorded through
 * WgpuDrawingContext, held in a queue for a single target, and then turned into batches that
 * draw_recorded plays on the device. Screen draws collect in screen_draws_ until present builds
 * them into plan_ and plays its steps, attached shaders, layer passes, the custom cursor and any
 * requested capture, then swaps and releases pending textures. Device errors become Result errors
 * through checked, or are kept in device_errors_ by note_error and draw_queued until
 * drain_device_errors hands them out.
 */
#include "vozorode/gl/wgpu_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "gl_device.hpp"
#include "vozorode/gl/letterbox.hpp"
#include "vozorode/wgsl/translate.hpp"

namespace vozorode {

namespace text = wgpu_renderer_text;
using gl::PixelRect;
using gl::TexNum;

namespace {

// SDL refuses window sides beyond this.
constexpr std::uint32_t kMaxWindowSide = 16384;

// Copies the four fields unchanged; the two rect types share the same x, y, w, h layout.
gl::PixelRect to_pixel_rect(const Rect& r) {
    return {r.x, r.y, r.w, r.h};
}

// An absent rect stays absent, which callers read as the whole texture.
std::optional<gl::PixelRect> to_pixel_rect(const std::optional<Rect>& r) {
    if (!r) return std::nullopt;
    return to_pixel_rect(*r);
}

// Keeps the corner order, so corner i of the quad maps to corner i of the GL form.
gl::Corners to_corners(const CornerQuad& q) {
    return {gl::Vec2{q[0].x, q[0].y}, gl::Vec2{q[1].x, q[1].y}, gl::Vec2{q[2].x, q[2].y},
            gl::Vec2{q[3].x, q[3].y}};
}

// Reserves the full count first, so the copy never grows the vector more than once.
std::vector<gl::Vec2> to_points(const std::vector<Vec2>& points) {
    std::vector<gl::Vec2> out;
    out.reserve(points.size());
    for (const Vec2& p : points) out.push_back({p.x, p.y});
    return out;
}

// Rejects a negative origin first, which makes the unsigned casts exact, then sums in 64 bits so a
// huge w or h cannot wrap: x 10 with w 4294967290 gives 4294967300, which fails against a width of
// 100 instead of wrapping to 4.
bool region_inside(const PixelRect& r, std::uint32_t w, std::uint32_t h) {
    return r.x >= 0 && r.y >= 0 && std::uint64_t{static_cast<std::uint32_t>(r.x)} + r.w <= w &&
           std::uint64_t{static_cast<std::uint32_t>(r.y)} + r.h <= h;
}

// Formats a size as width, "x", height, e.g. "640x480", for error messages.
std::string size_text(std::uint32_t w, std::uint32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// The drawing context handed to draw_to_texture's procedure: it records
// only; the renderer draws the records after the procedure returns.
class WgpuDrawingContext final : public DrawingContext {
  public:
    // The storage vector becomes the recorder's, so its capacity moves from one draw_to_texture
    // call to the next; kept picks the recorder's Storage mode, Reuse unless the caller asks for
    // Append.
    WgpuDrawingContext(std::uint32_t w, std::uint32_t h, std::vector<gl::DrawCommand> storage,
                       gl::DrawRecorder::Storage kept = gl::DrawRecorder::Storage::Reuse)
        : recorder_(w, h, std::move(storage), kept) {}

    void set_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override {
        recorder_.set_color(r, g, b, a);
    }
    void clear() override { recorder_.clear(); }
    void draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
        recorder_.draw_line(x1, y1, x2, y2);
    }
    void draw_point(std::int32_t x, std::int32_t y) override { recorder_.draw_point(x, y); }
    void fill_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) override {
        recorder_.fill_rect(x, y, w, h);
    }
    void draw_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) override {
        recorder_.draw_rect(x, y, w, h);
    }
    void copy_texture(TextureHandle texture, std::optional<Rect> source,
                      Rect destination) override {
        // Handles go to the recorder as bare texture numbers, so a texture destroyed before
        // playback is looked up and skipped then.
        recorder_.copy_texture(texture.id, to_pixel_rect(source), to_pixel_rect(destination));
    }
    void copy_texture_quad(TextureHandle texture, std::optional<Rect> source,
                           const CornerQuad& corners, const CornerQuad& tex_coords) override {
        recorder_.copy_texture_quad(texture.id, to_pixel_rect(source), to_corners(corners),
                                    to_corners(tex_coords));
    }
    void fill_polygon(const std::vector<Vec2>& points) override {
        recorder_.fill_polygon(to_points(points));
    }
    void textured_polygon(TextureHandle texture, const std::vector<Vec2>& points,
                          const std::vector<Vec2>& tex_coords) override {
        recorder_.textured_polygon(texture.id, to_points(points), to_points(tex_coords));
    }
    void set_blend_mode(bool blend) override { recorder_.set_blend_mode(blend); }
    void draw_glyph(TextureHandle atlas, Rect source, std::int32_t x, std::int32_t y,
                    std::array<std::uint8_t, 3> tint, std::array<std::uint8_t, 3> under) override {
        recorder_.draw_glyph(atlas.id, to_pixel_rect(source), x, y, tint, under);
    }

    // Gives the renderer the recorder after the procedure returns, so it can take the recorded
    // commands back.
    gl::DrawRecorder& recorder() { return recorder_; }

  private:
    gl::DrawRecorder recorder_;
};

}  // namespace

// SDL reads these attributes when the context is created, so they must be set before
// SDL_CreateWindow and SDL_GL_CreateContext in open_device; 8 bits per channel with double
// buffering, and neither a depth nor a stencil buffer is requested.
void WgpuRenderer::request_gl_attributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

WgpuRenderer::WgpuRenderer() = default;

// Borrows a window and context made elsewhere: only open_device sets the owns flags, so the
// destructor deletes neither of these.
WgpuRenderer::WgpuRenderer(SDL_Window* window, SDL_GLContext context)
    : window_(window), context_(context) {}

// GL deletes act on the current context, so it is made current before any texture, the layer pass
// target or the device is released; the context is deleted before the window it belongs to, and
// the video subsystem is quit only by the owner of the window.
WgpuRenderer::~WgpuRenderer() {
    if (device_) {
        SDL_GL_MakeCurrent(window_, context_);
        for (const auto& [number, entry] : textures_.textures()) device_->release(entry);
        if (layer_pass_.gl_texture != 0) device_->release(layer_pass_);
        device_.reset();
    }
    if (owns_context_ && context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (owns_window_ && window_ != nullptr) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

// Buffer sizes and upload counts come from the device only while one exists; the draw-into-texture
// figures add the colored and textured meshes, and draw_calls is whatever the last pass recorded.
GpuWorkStats WgpuRenderer::gpu_work_stats() const {
    GpuWorkStats stats;
    stats.draw_calls = last_draw_calls_;
    if (device_) {
        stats.screen_vertex_buffer = device_->screen().vbo_size;
        stats.screen_index_buffer = device_->screen().ibo_size;
        stats.draw_vertex_buffers =
            device_->dtt_colored().vbo_size + device_->dtt_textured().vbo_size;
        stats.draw_index_buffers =
            device_->dtt_colored().ibo_size + device_->dtt_textured().ibo_size;
        stats.texture_uploads = device_->texture_uploads();
        stats.vertex_uploads = device_->vertex_uploads();
    }
    stats.texture_passes = texture_passes_;
    return stats;
}

// Swaps in an empty vector, so each error is handed out once and the next call returns only newer
// ones.
std::vector<std::string> WgpuRenderer::drain_device_errors() {
    return std::exchange(device_errors_, {});
}

namespace {
// A null driver name, as before video is initialised, counts as having a display.
bool has_no_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}
}  // namespace

// Without a device the setting is only stored; open_device applies it through apply_swap_interval
// once the context is current.
void WgpuRenderer::set_vsync(bool on) {
    vsync_ = on;
    if (device_) apply_swap_interval();
}

// With vsync the swap waits for the display. Without it (refused, or a
// virtual display) frames would run as fast as the CPU allows and shader
// time and ticks, which advance per frame, would race: pace_frame holds them
// to 60 Hz. SDL's offscreen and dummy drivers take a swap interval and have
// no display to wait for.
void WgpuRenderer::apply_swap_interval() {
    // The driver may refuse the interval, so the interval it reports afterwards decides, not the
    // one requested.
    SDL_GL_SetSwapInterval(vsync_ ? 1 : 0);
    // Any nonzero interval, including an adaptive -1, counts as waiting, unless the driver has no
    // display, in which case pace_frame must do the waiting.
    swap_waits_for_display_ = SDL_GL_GetSwapInterval() != 0 && !has_no_display();
}

// Returns success when there is no device; otherwise one pending device error becomes "operation:
// message".
common::Result<void> WgpuRenderer::checked(const char* operation) {
    if (!device_) return {};
    if (auto error = device_->take_error()) {
        return common::unexpected(std::string(operation) + ": " + *error);
    }
    return {};
}

// For calls that return nothing: the same check as checked, with the error kept for
// drain_device_errors rather than returned.
void WgpuRenderer::note_error(const char* operation) {
    if (auto result = checked(operation); !result) device_errors_.push_back(result.error());
}

// ---------------------------------------------------------------- window

common::Result<void> WgpuRenderer::open_device(const std::string& title, std::uint32_t w,
                                               std::uint32_t h, bool fullscreen) {
    // A window passed to the constructor is reused as it is; only one created here is owned and
    // later destroyed.
    if (window_ == nullptr) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return common::unexpected(std::string("Failed to create window: ") + SDL_GetError());
        }
        request_gl_attributes();
        const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE |
                             (fullscreen ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
        // A zero width or height becomes 1, so SDL always gets a window with some area.
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   static_cast<int>(std::max<std::uint32_t>(w, 1)),
                                   static_cast<int>(std::max<std::uint32_t>(h, 1)), flags);
        if (window_ == nullptr) {
            std::string error = std::string("Failed to create window: ") + SDL_GetError();
            // Balances the SDL_InitSubSystem above, so a failed attempt leaves the video subsystem
            // as it found it.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return common::unexpected(error);
        }
        owns_window_ = true;
    }
    if (context_ == nullptr) {
        // A context that reports its own loss where the driver can; else a
        // plain one.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
        context_ = SDL_GL_CreateContext(window_);
        // Both flags are put back at once, so the fallback attempt below and any later context ask
        // for a plain context.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION,
                            SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
        // Runs only if the robust request failed; a second failure is reported below.
        if (context_ == nullptr) context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) {
            return common::unexpected(std::string("Failed to create GL context: ") +
                                      SDL_GetError());
        }
        owns_context_ = true;
    }
    // The device is built on whichever context is current, so this must come before
    // GlDevice::create.
    if (SDL_GL_MakeCurrent(window_, context_) != 0) {
        return common::unexpected(std::string("Failed to create GL context: ") + SDL_GetError());
    }
    auto device = gl::GlDevice::create();
    if (!device) {
        // Only a context made here is deleted; the window stays, and create_window tears down an
        // owned one.
        if (owns_context_) {
            SDL_GL_DeleteContext(context_);
            context_ = nullptr;
            owns_context_ = false;
        }
        return common::unexpected("Failed to create the GL device: " + device.error());
    }
    device_ = std::move(*device);
    // The swap interval belongs to the current context, so it is set only once the context and
    // device exist.
    apply_swap_interval();
    return {};
}

void WgpuRenderer::apply_window_settings(const std::string& title, std::uint32_t w, std::uint32_t h,
                                         bool fullscreen) {
    // A negative, failing display index falls back to display 0.
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    if (fullscreen) {
        // Full screen is the window manager's to grant; where none runs, the
        // window would keep its size while SDL reports the display's. Moved
        // over the whole display first, it has the size reported either way.
        constexpr Uint32 kDesktop = SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_Rect bounds{};
        // The move and resize happen only while the window is not yet full-screen desktop, so
        // calling again while full screen leaves it in place.
        if ((SDL_GetWindowFlags(window_) & kDesktop) != kDesktop &&
            SDL_GetDisplayBounds(display, &bounds) == 0) {
            SDL_SetWindowPosition(window_, bounds.x, bounds.y);
            SDL_SetWindowSize(window_, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(window_, kDesktop);
    } else {
        SDL_SetWindowFullscreen(window_, 0);
        // Sides are clamped to 1..16384: 0 becomes 1 and 20000 becomes 16384.
        const int width = static_cast<int>(std::clamp<std::uint32_t>(w, 1, kMaxWindowSide));
        const int height = static_cast<int>(std::clamp<std::uint32_t>(h, 1, kMaxWindowSide));
        int old_width = 0, old_height = 0;
        SDL_GetWindowSize(window_, &old_width, &old_height);
        SDL_SetWindowSize(window_, width, height);
        // A window that changed size in place would hang off the screen
        // where it grew; centring it keeps the whole game in view.
        if (width != old_width || height != old_height) {
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                  SDL_WINDOWPOS_CENTERED_DISPLAY(display));
        }
    }
    // The title is set on every call, in both modes.
    SDL_SetWindowTitle(window_, title.c_str());
}

// Fits the logical size into the output surface: viewport_ holds x, y, width and height in output
// pixels, and viewport_scale_ the scale from logical to output pixels, all as gl::letterbox
// returns them.
void WgpuRenderer::compute_viewport() {
    const gl::Letterbox box = gl::letterbox(logical_size_.width, logical_size_.height,
                                            output_size_.width, output_size_.height);
    viewport_[0] = box.x;
    viewport_[1] = box.y;
    viewport_[2] = box.width;
    viewport_[3] = box.height;
    viewport_scale_ = box.scale;
}

common::Result<WindowInfo> WgpuRenderer::create_window(std::uint32_t width, std::uint32_t height,
                                                       const std::string& title, float scale_x,
                                                       float scale_y, bool fullscreen) {
    // The window gets the scaled size; logical_size_ below keeps the unscaled width and height the
    // game draws in.
    const std::uint32_t requested_w = gl::window_extent(width, scale_x);
    const std::uint32_t requested_h = gl::window_extent(height, scale_y);
    // The device is opened only on the first successful call; later calls only re-apply title,
    // size and full-screen state.
    if (!device_) {
        if (auto opened = open_device(title, requested_w, requested_h, fullscreen); !opened) {
            // Nothing of the failed attempt stays: a later call starts afresh.
            if (owns_context_ && context_ != nullptr) SDL_GL_DeleteContext(context_);
            if (owns_context_) context_ = nullptr;
            owns_context_ = false;
            if (owns_window_) {
                SDL_DestroyWindow(window_);
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
                window_ = nullptr;
                owns_window_ = false;
            }
            return common::unexpected(opened.error());
        }
    }
    apply_window_settings(title, requested_w, requested_h, fullscreen);
    int dw = 0, dh = 0;
    // The drawable can differ in size from the window, e.g. on high-density displays; it is read
    // after the settings are applied and kept at no less than 1 by 1.
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    output_size_ = {static_cast<std::uint32_t>(std::max(dw, 1)),
                    static_cast<std::uint32_t>(std::max(dh, 1))};
    logical_size_ = {width, height};
    compute_viewport();
    // Any device error raised while the window was set up fails the call, even though the window
    // now exists.
    if (auto ok = checked("create_window"); !ok) return common::unexpected(ok.error());
    // Reports the output size, the letterbox origin and its scale.
    return WindowInfo{output_size_.width, output_size_.height, viewport_[0], viewport_[1],
                      viewport_scale_};
}

common::Result<void> WgpuRenderer::set_window_title(const std::string& title) {
    // Before the device exists the title is dropped, and the call still succeeds.
    if (window_ != nullptr && device_) SDL_SetWindowTitle(window_, title.c_str());
    return {};
}

common::Result<void> WgpuRenderer::set_logical_size(std::uint32_t width, std::uint32_t height) {
    // The viewport is not recomputed here: window_target keeps the current letterbox until the
    // next resize or create_window, while get_viewport_info derives its scale afresh.
    logical_size_ = {width, height};
    return {};
}

common::Result<PixelSize> WgpuRenderer::output_size() {
    return output_size_;
}

bool WgpuRenderer::has_window() {
    return device_ != nullptr;
}

ViewportInfo WgpuRenderer::get_viewport_info() {
    // A zero logical side has no letterbox to fit, so the origin is 0, 0 and the scale is 1.
    if (logical_size_.width == 0 || logical_size_.height == 0) return {0.0f, 0.0f, 1.0f};
    const gl::Letterbox box = gl::letterbox(logical_size_.width, logical_size_.height,
                                            output_size_.width, output_size_.height);
    // The origin comes from viewport_ as last computed; only the scale is recomputed from the
    // current sizes.
    return {viewport_[0], viewport_[1], box.scale};
}

std::vector<RawInputEvent> WgpuRenderer::poll_events() {
    // Without an event source or a device there is nothing to poll, and an empty list is returned.
    if (!event_source_ || !device_) return {};
    std::vector<RawInputEvent> events = event_source_();
    for (const RawInputEvent& event : events) {
        // Events pass through to the caller unchanged; the renderer only updates its own state
        // from resizes and mouse moves.
        if (const auto* resized = std::get_if<raw_input::Resized>(&event)) {
            output_size_ = {resized->width, resized->height};
            // The letterbox follows the new surface, not only the pointer.
            compute_viewport();
        } else if (const auto* moved = std::get_if<raw_input::MouseMove>(&event)) {
            // Kept for draw_cursor, which puts the custom cursor at this position less its
            // hotspot.
            mouse_x_ = moved->x;
            mouse_y_ = moved->y;
        }
    }
    return events;
}

// ---------------------------------------------------------------- textures

common::Result<TexNum> WgpuRenderer::make_plain_texture(std::uint32_t w, std::uint32_t h,
                                                        const std::uint8_t* pixels,
                                                        std::uint32_t row_pixels) {
    // row_pixels is the source row length in pixels, so a tile can read its rows straight out of a
    // wider image; on a device error the GL texture is released and no number is taken, leaving
    // the table unchanged.
    const GLuint texture = device_->create_texture(w, h, pixels, row_pixels);
    if (auto ok = checked("create_texture_from_pixels"); !ok) {
        device_->release(gl::TextureEntry{.gl_texture = texture});
        return common::unexpected(ok.error());
    }
    const TexNum number = textures_.take_number();
    textures_.insert(number, gl::TextureEntry{.gl_texture = texture, .width = w, .height = h});
    return number;
}

common::Result<TextureHandle> WgpuRenderer::create_render_target(std::uint32_t width,
                                                                 std::uint32_t height) {
    // Every texture call needs the device, which only create_window opens.
    if (!device_) return common::unexpected(std::string(text::kGpuNotInitialized));
    if (width == 0 || height == 0) {
        return common::unexpected(std::string(text::kBadTextureSize) + " " +
                                  size_text(width, height));
    }
    // The number is taken up front but inserted only once the texture is made and cleared without
    // error.
    const TexNum number = textures_.take_number();
    gl::TextureEntry entry{.width = width, .height = height, .is_render_target = true};
    entry.gl_texture = device_->create_texture(width, height, nullptr, 0);
    // The new target is bound and cleared to transparent, so it starts empty and can be marked
    // blank, which lets run_steps skip blended draws of it.
    device_->begin({device_->framebuffer_for(entry), 0, 0, static_cast<std::int32_t>(width),
                    static_cast<std::int32_t>(height), true});
    device_->clear(gl::Rgba{0, 0, 0, 0});
    entry.blank = true;
    if (auto ok = checked("create_render_target"); !ok) {
        device_->release(entry);
        return common::unexpected(ok.error());
    }
    textures_.insert(number, entry);
    return TextureHandle{number};
}

common::Result<TextureHandle> WgpuRenderer::create_texture_from_pixels(
    std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels) {
    if (!device_) return common::unexpected(std::string(text::kGpuNotInitialized));
    if (width == 0 || height == 0) {
        return common::unexpected(std::string(text::kBadTextureSize) + " " +
                                  size_text(width, height));
    }
    // The size is computed in 64 bits: 65536 by 65536 by 4 is 2^34 bytes, which would wrap in 32
    // bits and pass the length check.
    const std::uint64_t needed = std::uint64_t{width} * height * 4;
    if (pixels.size() < needed) {
        return common::unexpected(std::string(text::kPixelsTooShort) + ": " +
                                  std::to_string(pixels.size()) + " bytes for " +
                                  size_text(width, height));
    }
    // An image that needs no tiling becomes one plain texture with rows exactly width pixels long.
    if (!gl::needs_tiling(width, height)) {
        auto number = make_plain_texture(width, height, pixels.data(), width);
        if (!number) return common::unexpected(number.error());
        return TextureHandle{*number};
    }
    gl::TiledTexture tiled;
    tiled.width = width;
    tiled.height = height;
    tiled.tiles = gl::tile_layout(width, height);
    // Ceiling division: a width of 2 * kMaxTileSize + 1 gives 3 columns, the last one pixel wide.
    tiled.columns = (width + gl::kMaxTileSize - 1) / gl::kMaxTileSize;
    tiled.rows = (height + gl::kMaxTileSize - 1) / gl::kMaxTileSize;
    for (gl::TextureTile& tile : tiled.tiles) {
        // Points at the tile's top-left texel in the full image; row length stays the full width,
        // so each tile row is read from the right place.
        const std::uint8_t* start = pixels.data() + (std::size_t{tile.y} * width + tile.x) * 4;
        auto number = make_plain_texture(tile.width, tile.height, start, width);
        if (!number) return common::unexpected(number.error());
        tile.texture = *number;
    }
    // The tiled texture gets a number of its own, apart from the numbers of its tiles, and that is
    // the number handed back.
    const TexNum number = textures_.take_number();
    textures_.insert_tiled(number, std::move(tiled));
    return TextureHandle{number};
}

common::Result<void> WgpuRenderer::update_texture_pixels(TextureHandle texture,
                                                         const std::vector<std::uint8_t>& pixels,
                                                         std::uint32_t bytes_per_row) {
    // The size lookup serves tiled and plain textures alike, so one check covers both.
    const auto size = textures_.size(texture.id);
    if (!size || !device_) return common::unexpected(std::string(text::kTextureNotFound));
    const auto [w, h] = *size;
    // The last row needs only its own pixels, not a full pitch: w 10, h 3, pitch 48 needs 48 * 2 +
    // 40 = 136 bytes; h is at least 1 because zero sizes are refused when a texture is made.
    const std::uint64_t needed = std::uint64_t{bytes_per_row} * (h - 1) + std::uint64_t{w} * 4;
    // A pitch smaller than one row of pixels would make rows overlap.
    if (bytes_per_row < std::uint64_t{w} * 4) {
        return common::unexpected(std::string(text::kBadRowLength) + ": " +
                                  std::to_string(bytes_per_row) + " bytes for width " +
                                  std::to_string(w));
    }
    if (pixels.size() < needed) {
        return common::unexpected(std::string(text::kPixelsTooShort) + ": " +
                                  std::to_string(pixels.size()) + " bytes for " + size_text(w, h));
    }
    // Queued shapes must reach the texture before its pixels are replaced, or they would be drawn
    // over the new pixels later.
    draw_queued();
    // GL counts row lengths in whole pixels; an odd byte pitch is repacked.
    std::vector<std::uint8_t> packed;
    const std::uint8_t* data = pixels.data();
    std::uint32_t row_pixels = bytes_per_row / 4;
    // Example: w 10 with a pitch of 42 is 10.5 pixels per row, so the rows are copied into tight
    // 40-byte rows and row_pixels becomes 10.
    if (bytes_per_row % 4 != 0) {
        packed.resize(std::size_t{w} * h * 4);
        for (std::uint32_t y = 0; y < h; ++y) {
            std::memcpy(packed.data() + std::size_t{y} * w * 4,
                        pixels.data() + std::size_t{y} * bytes_per_row, std::size_t{w} * 4);
        }
        data = packed.data();
        row_pixels = w;
    }
    // Each tile gets its part of the source, found at the tile's offset with the same row length.
    if (const gl::TiledTexture* tiled = textures_.find_tiled(texture.id)) {
        for (const gl::TextureTile& tile : tiled->tiles) {
            gl::TextureEntry* entry = textures_.find(tile.texture);
            // A tile missing from the table is skipped, and the other tiles are still updated.
            if (entry == nullptr) continue;
            entry->blank = false;
            device_->update_texture(entry->gl_texture, 0, 0, tile.width, tile.height,
                                    data + (std::size_t{tile.y} * row_pixels + tile.x) * 4,
                                    row_pixels);
        }
    } else {
        gl::TextureEntry* entry = textures_.find(texture.id);
        entry->blank = false;
        device_->update_texture(entry->gl_texture, 0, 0, w, h, data, row_pixels);
    }
    // Reports any device error raised by the uploads.
    return checked("update_texture_pixels");
}

void WgpuRenderer::destroy_texture(TextureHandle texture) {
    // The table does the bookkeeping; GL objects it returns from flush_pending_destroy are
    // released there, which present calls after each swap.
    textures_.destroy(texture.id);
}

std::optional<PixelSize> WgpuRenderer::texture_size(TextureHandle texture) {
    const auto size = textures_.size(texture.id);
    if (!size) return std::nullopt;
    return PixelSize{size->first, size->second};
}

void WgpuRenderer::set_texture_alpha(TextureHandle texture, std::uint8_t alpha) {
    // Queued copies of the texture are drawn with the alpha it had.
    draw_queued();
    // The new alpha applies to draws queued after this call.
    textures_.set_alpha(texture.id, alpha);
}

void WgpuRenderer::set_texture_blend(TextureHandle texture, bool blend) {
    // Unlike set_texture_alpha, this does not flush queued draws first.
    textures_.set_blend(texture.id, blend);
}

common::Result<void> WgpuRenderer::write_pixel(TextureHandle texture, std::int32_t x,
                                               std::int32_t y, std::uint8_t r, std::uint8_t g,
                                               std::uint8_t b, std::uint8_t a) {
    gl::TextureEntry* entry = textures_.find(texture.id);
    if (entry == nullptr) return common::unexpected(std::string(text::kTextureNotFound));
    // Writes outside the texture are dropped without an error, even when there is no device.
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= entry->width ||
        static_cast<std::uint32_t>(y) >= entry->height) {
        return {};
    }
    if (!device_) return common::unexpected(std::string(text::kQueueNotInitialized));
    // Queued shapes go first so the write lands on top of them.
    draw_queued();
    const std::uint8_t pixel[4] = {r, g, b, a};
    entry->blank = false;
    // Row length 1 fits the single texel being sent.
    device_->update_texture(entry->gl_texture, static_cast<std::uint32_t>(x),
                            static_cast<std::uint32_t>(y), 1, 1, pixel, 1);
    return checked("write_pixel");
}

common::Result<void> WgpuRenderer::write_pixels(TextureHandle texture,
                                                std::span<const PixelWrite> pixels) {
    gl::TextureEntry* entry = textures_.find(texture.id);
    if (entry == nullptr) return common::unexpected(std::string(text::kTextureNotFound));
    if (!device_) return common::unexpected(std::string(text::kQueueNotInitialized));
    // Writes outside the texture are ignored both in the counting pass and in every writing pass
    // below.
    const auto inside = [&](const PixelWrite& p) {
        return p.x >= 0 && p.y >= 0 && static_cast<std::uint32_t>(p.x) < entry->width &&
               static_cast<std::uint32_t>(p.y) < entry->height;
    };
    // The bounding box starts empty, with left and top at the maximum and right and bottom at -1,
    // and grows with each write inside the texture.
    std::int32_t left = std::numeric_limits<std::int32_t>::max();
    std::int32_t top = left;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
    std::size_t count = 0;
    for (const PixelWrite& p : pixels) {
        if (!inside(p)) continue;
        ++count;
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    // With no write inside the texture nothing is flushed, bound or drawn.
    if (count == 0) return {};
    // Maps texel coordinates to clip space for a target of the texture's size.
    const gl::ClipSpace clip{static_cast<float>(entry->width), static_cast<float>(entry->height)};
    // Each write as a one-pixel point at its texel's centre.
    const auto append_points = [&](std::vector<gl::PointVertex>& out) {
        for (const PixelWrite& p : pixels) {
            if (!inside(p)) continue;
            const gl::Vec2 centre =
                clip(static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f);
            out.push_back({centre.x, centre.y, p.r, p.g, p.b, p.a});
        }
    };
    // A few pixels between shapes queued for the texture join their pass.
    if (texture.id == queued_target_ && count <= kMaxQueuedPixelWrites) {
        const auto first = static_cast<std::uint32_t>(queued_points_.size());
        append_points(queued_points_);
        queued_commands_.push_back(gl::PixelWritesCmd{first, static_cast<std::uint32_t>(count)});
        // Points count towards the queue limit together with commands.
        draw_queue_if_long();
        return {};
    }
    draw_queued();
    // The texture is marked as holding marks before it is drawn into.
    entry->blank = false;
    // Writes at (2,3) and (5,4) give left 2, top 3, right 5 and bottom 4, so a region 4 wide and 2
    // high with an area of 8.
    const gl::PixelRect region{left, top, static_cast<std::uint32_t>(right - left + 1),
                               static_cast<std::uint32_t>(bottom - top + 1)};
    const std::size_t area = std::size_t{region.w} * region.h;
    device_->begin({device_->framebuffer_for(*entry), 0, 0, static_cast<std::int32_t>(entry->width),
                    static_cast<std::int32_t>(entry->height), true});
    // A dense batch is stamped: the texels are set in a copy of the rectangle
    // they span, sent once, and a mask keeps the texels between them. Few
    // pixels spread far apart would send mostly mask; they go as points.
    // Either way the writes replace the texels in order, so the last write
    // of a texel stays.
    if (area <= kStampAreaPerPixel * count + kStampAreaFree) {
        // Colour bytes are only resized, not cleared: texels left unmasked keep stale bytes, but
        // their mask of 0 keeps the target's texel.
        stamp_colors_.resize(area * 4);
        stamp_mask_.assign(area, 0);
        for (const PixelWrite& p : pixels) {
            if (!inside(p)) continue;
            const std::size_t at = static_cast<std::size_t>(p.y - top) * region.w +
                                   static_cast<std::size_t>(p.x - left);
            std::uint8_t* texel = stamp_colors_.data() + at * 4;
            texel[0] = p.r;
            texel[1] = p.g;
            texel[2] = p.b;
            texel[3] = p.a;
            // Written in the same order as the input, so for a texel written twice the later
            // write's colour stays.
            stamp_mask_[at] = 0xff;
        }
        device_->draw_stamp(region, entry->width, entry->height, stamp_colors_.data(),
                            stamp_mask_.data());
    } else {
        point_scratch_.clear();
        append_points(point_scratch_);
        device_->draw_points(point_scratch_);
    }
    // Only this call's draws are counted.
    last_draw_calls_ = device_->take_draw_calls();
    return checked("write_pixels");
}

common::Result<void> WgpuRenderer::read_plain(TexNum texture, const PixelRect& region,
                                              std::uint8_t* out, std::uint32_t out_row_bytes) {
    gl::TextureEntry* entry = textures_.find(texture);
    if (entry == nullptr || !device_) {
        return common::unexpected(std::string(text::kTextureNotFound));
    }
    // The region must lie wholly inside this texture; a tiled caller passes a part already cut to
    // fit one tile.
    if (!region_inside(region, entry->width, entry->height)) {
        return common::unexpected(std::string(text::kRegionOutside));
    }
    // Queued shapes are drawn first so the read sees them.
    draw_queued();
    const GLuint framebuffer = device_->framebuffer_for(*entry);
    // A tight output, whose row length is exactly region.w * 4, is read straight into; otherwise a
    // tight buffer is read and its rows are copied out at the caller's row length.
    if (out_row_bytes == region.w * 4) {
        device_->read(framebuffer, region, out);
    } else {
        std::vector<std::uint8_t> rows(std::size_t{region.w} * region.h * 4);
        device_->read(framebuffer, region, rows.data());
        for (std::uint32_t y = 0; y < region.h; ++y) {
            std::memcpy(out + std::size_t{y} * out_row_bytes,
                        rows.data() + std::size_t{y} * region.w * 4, std::size_t{region.w} * 4);
        }
    }
    return checked("read_pixels");
}

common::Result<std::vector<std::uint8_t>> WgpuRenderer::read_pixels(TextureHandle texture,
                                                                    std::optional<Rect> region) {
    // Tiled path: each tile's overlap with the region is read into the matching place in one
    // result buffer.
    if (const gl::TiledTexture* tiled = textures_.find_tiled(texture.id)) {
        const PixelRect r =
            region ? to_pixel_rect(*region) : PixelRect{0, 0, tiled->width, tiled->height};
        // Zero-filled, so parts of the region that no tile covers read as transparent black; this
        // path checks the region against no texture size.
        std::vector<std::uint8_t> result(std::size_t{r.w} * r.h * 4, 0);
        for (const gl::TextureTile& tile : tiled->tiles) {
            // Overlap computed in 64 bits: region x 100 w 50 against a tile at x 0 w 120 gives x
            // 100..120, read from tile x 100 into result column 0; the tile at x 120 gives
            // 120..150, read from tile x 0 into column 20.
            const std::int64_t x0 = std::max<std::int64_t>(r.x, tile.x);
            const std::int64_t x1 =
                std::min<std::int64_t>(std::int64_t{r.x} + r.w, std::int64_t{tile.x} + tile.width);
            const std::int64_t y0 = std::max<std::int64_t>(r.y, tile.y);
            const std::int64_t y1 =
                std::min<std::int64_t>(std::int64_t{r.y} + r.h, std::int64_t{tile.y} + tile.height);
            if (x0 >= x1 || y0 >= y1) continue;
            const PixelRect part{
                static_cast<std::int32_t>(x0 - tile.x), static_cast<std::int32_t>(y0 - tile.y),
                static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
            std::uint8_t* out =
                result.data() + (static_cast<std::size_t>(y0 - r.y) * r.w + (x0 - r.x)) * 4;
            // The output row length is the whole region's, so each tile writes its rows into the
            // right columns.
            if (auto ok = read_plain(tile.texture, part, out, r.w * 4); !ok) {
                return common::unexpected(ok.error());
            }
        }
        return result;
    }
    const gl::TextureEntry* entry = textures_.find(texture.id);
    if (entry == nullptr) return common::unexpected(std::string(text::kTextureNotFound));
    // Without a region the whole texture is read; read_plain checks a given region against the
    // texture size.
    const PixelRect r =
        region ? to_pixel_rect(*region) : PixelRect{0, 0, entry->width, entry->height};
    std::vector<std::uint8_t> result(std::size_t{r.w} * r.h * 4);
    if (auto ok = read_plain(texture.id, r, result.data(), r.w * 4); !ok) {
        return common::unexpected(ok.error());
    }
    return result;
}

common::Result<TextureHandle> WgpuRenderer::copy_texture_region(TextureHandle source, Rect region) {
    // A zero-area copy would make a texture with a zero side.
    if (region.w == 0 || region.h == 0)
        return common::unexpected(std::string(text::kZeroSizeRegion));
    gl::TextureEntry* entry = textures_.find(source.id);
    if (entry == nullptr || !device_) {
        return common::unexpected(std::string(text::kSourceTextureNotFound));
    }
    const PixelRect r = to_pixel_rect(region);
    // The copy must come wholly from inside the source.
    if (!region_inside(r, entry->width, entry->height)) {
        return common::unexpected(std::string(text::kRegionOutside));
    }
    // Queued shapes go first so they are part of the copy.
    draw_queued();
    const GLuint source_framebuffer = device_->framebuffer_for(*entry);
    const TexNum number = textures_.take_number();
    // The copy is a new render target exactly the size of the region, so it can itself be drawn
    // into later.
    gl::TextureEntry copy{.width = r.w, .height = r.h, .is_render_target = true};
    copy.gl_texture = device_->create_texture(r.w, r.h, nullptr, 0);
    // Copies out of the source's framebuffer into the new texture.
    device_->copy_region(source_framebuffer, r, copy.gl_texture);
    if (auto ok = checked("copy_texture_region"); !ok) {
        device_->release(copy);
        return common::unexpected(ok.error());
    }
    textures_.insert(number, copy);
    return TextureHandle{number};
}

void WgpuRenderer::flush_pending_destroy() {
    // Entries the table returns are still released only while a device exists; after the device is
    // gone they are just dropped.
    for (const gl::TextureEntry& entry : textures_.flush_pending_destroy()) {
        if (device_) device_->release(entry);
    }
}

// ---------------------------------------------------------------- drawing into textures

common::Result<void> WgpuRenderer::draw_to_texture(TextureHandle target,
                                                   const DrawProcedure& draw) {
    // The texture must exist and the device be open before the procedure runs.
    const gl::TextureEntry* entry = textures_.find(target.id);
    if (entry == nullptr || !device_) {
        return common::unexpected(std::string(text::kTargetTextureNotFound));
    }
    // dtt_commands_ lends its storage to the recorder and gets it back below, so a fresh vector is
    // not allocated on every call.
    WgpuDrawingContext context(entry->width, entry->height, std::move(dtt_commands_));
    draw(context);
    dtt_commands_ = context.recorder().take_commands();
    // Anything queued for another target is drawn first, so the order of passes matches the order
    // of calls.
    draw_queued();
    // Draws immediately into the target, unlike queue_draw_to_texture.
    return draw_recorded(target.id, dtt_commands_);
}

common::Result<void> WgpuRenderer::queue_draw_to_texture(TextureHandle target,
                                                         const DrawProcedure& draw) {
    const gl::TextureEntry* entry = textures_.find(target.id);
    if (entry == nullptr || !device_) {
        return common::unexpected(std::string(text::kTargetTextureNotFound));
    }
    // The queue holds one target at a time; switching targets draws what is queued first.
    if (queued_target_ != target.id) draw_queued();
    // Append keeps the commands already queued for this target in front of the new ones.
    WgpuDrawingContext context(entry->width, entry->height, std::move(queued_commands_),
                               gl::DrawRecorder::Storage::Append);
    draw(context);
    queued_commands_ = context.recorder().take_commands();
    // With nothing recorded and nothing queued before, the target is not marked queued, so
    // draw_queued stays a no-op.
    if (queued_commands_.empty()) return {};
    queued_target_ = target.id;
    // A long queue is drawn at once, without waiting for the next flush.
    draw_queue_if_long();
    return {};
}

void WgpuRenderer::draw_queue_if_long() {
    // Points from write_pixels count together with commands against kMaxQueuedCommands.
    if (queued_commands_.size() + queued_points_.size() < kMaxQueuedCommands) return;
    draw_queued();
    // Handed to the GPU at once: a driver that keeps what is drawn into a
    // target until the frame ends would otherwise hold the geometry of a
    // whole frame of shapes.
    device_->submit();
}

void WgpuRenderer::draw_queued() {
    // Target number 0 marks an empty queue.
    if (queued_target_ == 0) return;
    // The queue is marked empty before drawing, so it is empty however the drawing turns out.
    const TexNum target = std::exchange(queued_target_, 0);
    // Errors here are kept for drain_device_errors, since the callers that flush return results of
    // their own.
    if (auto drawn = draw_recorded(target, queued_commands_, queued_points_); !drawn)
        device_errors_.push_back(drawn.error());
    // clear keeps the vectors' capacity for the next queue.
    queued_commands_.clear();
    queued_points_.clear();
}

common::Result<void> WgpuRenderer::draw_recorded(TexNum target,
                                                 const std::vector<gl::DrawCommand>& commands,
                                                 std::span<const gl::PointVertex> pixel_writes) {
    // A target destroyed since it was queued makes the whole queue drop without an error, as does
    // an empty command list.
    gl::TextureEntry* entry = textures_.find(target);
    if (entry == nullptr || commands.empty()) return {};
    // Builds the batches into the dtt_ scratch, which is reused from one pass to the next.
    gl::build_draw_batches(commands, textures_, entry->width, entry->height, dtt_, pixel_writes);
    if (dtt_.batches.empty()) return {};
    // Counted only when the pass actually has batches to draw.
    ++texture_passes_;
    // Each kind of geometry is uploaded only when the pass has some; the points buffer is uploaded
    // every time, empty or not.
    if (!dtt_.colored_vertices.empty()) {
        device_->upload(device_->dtt_colored(), std::as_bytes(std::span(dtt_.colored_vertices)),
                        dtt_.colored_indices);
    }
    if (!dtt_.textured_vertices.empty()) {
        device_->upload(device_->dtt_textured(), std::as_bytes(std::span(dtt_.textured_vertices)),
                        dtt_.textured_indices);
    }
    if (!dtt_.glyph_vertices.empty()) {
        device_->upload(device_->dtt_glyphs(), std::as_bytes(std::span(dtt_.glyph_vertices)),
                        dtt_.glyph_indices);
    }
    device_->upload_points(dtt_.point_vertices);
    const GLuint target_framebuffer = device_->framebuffer_for(*entry);
    const gl::DrawTarget draw_target{target_framebuffer,
                                     0,
                                     0,
                                     static_cast<std::int32_t>(entry->width),
                                     static_cast<std::int32_t>(entry->height),
                                     true};
    device_->begin(draw_target);
    // Only a clear to transparent leaves the target blank; anything drawn
    // after it may leave a mark.
    for (const gl::DrawBatch& batch : dtt_.batches) {
        // The last batch decides: a transparent Clear followed by a Colored batch leaves false,
        // and a Colored batch followed by a transparent Clear leaves true.
        entry->blank = batch.kind == gl::DrawBatch::Kind::Clear ? batch.color.a == 0.0f : false;
    }
    // A texture drawn into itself is sampled from a snapshot: GL leaves
    // reading and writing one texture in the same draw undefined.
    gl::TextureEntry snapshot;
    for (const gl::DrawBatch& batch : dtt_.batches) {
        switch (batch.kind) {
            case gl::DrawBatch::Kind::Clear:
                device_->clear(batch.color);
                break;
            case gl::DrawBatch::Kind::Colored:
                device_->draw_colored(device_->dtt_colored(), batch.first_index, batch.index_count);
                break;
            case gl::DrawBatch::Kind::Textured: {
                const gl::TextureEntry* source = textures_.find(batch.texture);
                if (source == nullptr) break;
                GLuint sampled = source->gl_texture;
                // Each batch that samples its own target gets a fresh snapshot, since earlier
                // batches in the pass may have changed the target; the previous snapshot is
                // released first.
                if (batch.texture == target) {
                    if (snapshot.gl_texture != 0) device_->release(snapshot);
                    snapshot = gl::TextureEntry{.width = entry->width, .height = entry->height};
                    snapshot.gl_texture =
                        device_->create_texture(entry->width, entry->height, nullptr, 0);
                    device_->copy_region(target_framebuffer,
                                         PixelRect{0, 0, entry->width, entry->height},
                                         snapshot.gl_texture);
                    // Rebinds the target after the copy, so the draw goes into the target rather
                    // than wherever the copy left off.
                    device_->begin(draw_target);
                    sampled = snapshot.gl_texture;
                }
                // The alpha is always the source's table entry, even when a snapshot is sampled.
                device_->draw_textured(device_->dtt_textured(), sampled,
                                       static_cast<float>(source->alpha) / 255.0f, batch.blend,
                                       batch.first_index, batch.index_count);
                break;
            }
            case gl::DrawBatch::Kind::Glyphs: {
                const gl::TextureEntry* atlas = textures_.find(batch.texture);
                // An atlas is never the target it draws into.
                if (atlas == nullptr || batch.texture == target) break;
                device_->draw_glyphs(atlas->gl_texture, batch.first_index, batch.index_count);
                break;
            }
            case gl::DrawBatch::Kind::Points:
                // Pixel writes reuse the index fields as their first point and point count.
                device_->draw_point_range(batch.first_index, batch.index_count);
                break;
        }
    }
    // Releases the last snapshot, if any; the earlier ones were released as they were replaced.
    if (snapshot.gl_texture != 0) device_->release(snapshot);
    // Covers this pass only, since the counter is taken after every pass.
    last_draw_calls_ = device_->take_draw_calls();
    return checked("draw_to_texture");
}

// ---------------------------------------------------------------- screen draw list

void WgpuRenderer::set_current_sprite_id(std::optional<std::uint16_t> sprite_id) {
    // The id set here is taken by draws recorded afterwards, which is how build_frame_plan can
    // tell which batches have a sprite shader.
    screen_draws_.set_current_sprite_id(sprite_id);
}

void WgpuRenderer::set_current_layer_id(std::optional<std::uint8_t> layer_id) {
    // Same as the sprite id, for layer shaders and layer passes.
    screen_draws_.set_current_layer_id(layer_id);
}

void WgpuRenderer::clear_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Recorded into the list and drawn at present, as a Clear step.
    screen_draws_.clear_screen(r, g, b, a);
}

common::Result<void> WgpuRenderer::copy_to_screen(TextureHandle texture, std::optional<Rect> source,
                                                  Rect destination) {
    // The texture number is not checked here: run_steps skips batches whose texture is gone by
    // present.
    screen_draws_.copy_to_screen(texture.id, to_pixel_rect(source), to_pixel_rect(destination));
    return {};
}

common::Result<void> WgpuRenderer::copy_to_screen_quad(TextureHandle texture,
                                                       std::optional<Rect> source,
                                                       const CornerQuad& corners,
                                                       const CornerQuad& tex_coords) {
    screen_draws_.copy_to_screen_quad(texture.id, to_pixel_rect(source), to_corners(corners),
                                      to_corners(tex_coords));
    return {};
}

common::Result<void> WgpuRenderer::copy_to_screen_with_shader(const ShaderScreenDraw&) {
    // Always fails; shaders reach the screen through set_sprite_shader and set_layer_shader
    // instead.
    return common::unexpected(std::string(text::kShaderDrawUnsupported));
}

common::Result<void> WgpuRenderer::render_tilemap(
    TextureHandle tileset, TextureHandle map, std::uint32_t map_width, std::uint32_t map_height,
    std::uint32_t tile_width, std::uint32_t tile_height, std::uint32_t tileset_width,
    std::uint32_t tileset_height, std::int32_t scroll_x, std::int32_t scroll_y, Rect destination,
    std::uint32_t time_ms, const std::vector<float>& animations, bool wrap_x, bool wrap_y) {
    // Every argument is packed into TilemapArgs and kept until present, where draw_tilemap_step
    // draws it.
    screen_draws_.render_tilemap(
        tileset.id, map.id,
        gl::TilemapArgs{map_width, map_height, tile_width, tile_height, tileset_width,
                        tileset_height, scroll_x, scroll_y, to_pixel_rect(destination), time_ms,
                        animations, wrap_x, wrap_y});
    return {};
}

common::Result<void> WgpuRenderer::render_wrapped_layer(
    TextureHandle texture, std::int32_t scroll_x, std::int32_t scroll_y,
    std::uint32_t texture_width, std::uint32_t texture_height, bool wrap_x, bool wrap_y,
    std::uint32_t screen_width, std::uint32_t screen_height) {
    // Kept until present, where draw_wrapped_layer_step draws it.
    screen_draws_.render_wrapped_layer(texture.id, scroll_x, scroll_y, texture_width,
                                       texture_height, wrap_x, wrap_y, screen_width, screen_height);
    return {};
}

// ---------------------------------------------------------------- present

gl::DrawTarget WgpuRenderer::window_target() const {
    // The drawable is measured on every call, so the window target follows the current surface
    // size.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    // Also catches NaN or infinite values and a letterbox less than one pixel wide or high.
    const bool usable = std::isfinite(viewport_[0]) && std::isfinite(viewport_[1]) &&
                        viewport_[2] >= 1.0f && viewport_[3] >= 1.0f &&
                        std::isfinite(viewport_[2]) && std::isfinite(viewport_[3]);
    // A logical size of 0 leaves no letterbox to speak of: use the window.
    if (!usable) return {0, 0, 0, dw, dh, false};
    // GL counts viewport rows from the bottom of the window.
    const auto x = static_cast<std::int32_t>(std::lround(viewport_[0]));
    const auto w = static_cast<std::int32_t>(std::lround(viewport_[2]));
    const auto h = static_cast<std::int32_t>(std::lround(viewport_[3]));
    const auto top = static_cast<std::int32_t>(std::lround(viewport_[1]));
    // Framebuffer 0 is the window. With a 720-pixel drawable, a top of 40 and a height of 640, the
    // bottom-based y is 720 - 40 - 640 = 40; with a top of 0 and a height of 600 it is 120.
    return {0, x, dh - top - h, w, h, false};
}

void WgpuRenderer::present() {
    // Shader time and ticks advance a fixed 1/60 s per call, whatever the real frame time, and
    // still do when there is no device.
    shader_time_ += 1.0f / 60.0f;
    shaders_.tick_all();
    if (!device_) return;
    // The layers are shown as drawn so far.
    draw_queued();
    auto& draws = screen_draws_.draws();
    // Discards draw calls counted by earlier work, so last_draw_calls_ counts only this frame.
    device_->take_draw_calls();
    // An empty frame is still paced, swapped and followed by releases and an error check, but it
    // cannot be captured.
    if (draws.empty()) {
        last_draw_calls_ = 0;
        pace_frame();
        SDL_GL_SwapWindow(window_);
        device_->frame_presented();
        flush_pending_destroy();
        note_error("present");
        return;
    }
    // Tells the plan builder which sprite and layer ids have a shader attached.
    const gl::ShaderAssociations associations{
        [this](std::uint16_t id) { return shaders_.sprite(id) != nullptr; },
        [this](std::uint8_t id) { return shaders_.layer(id) != nullptr; }};
    // plan_ is reused from frame to frame; its batches index the screen vertex buffer uploaded
    // next.
    gl::build_frame_plan(draws, textures_, logical_size_.width, logical_size_.height, associations,
                         plan_);
    if (!plan_.vertices.empty()) {
        device_->upload(device_->screen(), std::as_bytes(std::span(plan_.vertices)), plan_.indices);
    }
    // Binds the window and the letterbox viewport before the steps run.
    device_->begin(window_target());
    run_steps();
    draw_cursor();
    // Read before the swap, while the back buffer still holds this frame.
    if (capture_requested_) capture_frame();
    pace_frame();
    SDL_GL_SwapWindow(window_);
    device_->frame_presented();
    // The screen list is cleared only after drawing, so each frame's list holds only what was
    // recorded since the last present.
    draws.clear();
    last_draw_calls_ = device_->take_draw_calls();
    // Textures destroyed during the frame are released only after the frame that might still draw
    // them has been swapped.
    flush_pending_destroy();
    note_error("present");
}

void WgpuRenderer::pace_frame() {
    // When the swap itself waits for the display, no extra wait is added.
    if (swap_waits_for_display_) return;
    // gl::next_frame_deadline picks the next deadline from the last one and the current time, and
    // the thread sleeps until then.
    next_frame_ = gl::next_frame_deadline(next_frame_, std::chrono::steady_clock::now());
    std::this_thread::sleep_until(next_frame_);
}

void WgpuRenderer::run_steps() {
    const auto& draws = screen_draws_.draws();
    for (const gl::RenderStep& step : plan_.steps) {
        switch (step.kind) {
            case gl::RenderStep::Kind::Clear:
                device_->clear(step.color);
                break;
            case gl::RenderStep::Kind::Batches:
                // Batches in a step are drawn in the order the plan lists them.
                for (std::uint32_t i = step.batch_begin; i < step.batch_end; ++i) {
                    const gl::QuadBatch& batch = plan_.batches[i];
                    const gl::TextureEntry* entry = textures_.find(batch.texture);
                    // A texture destroyed after its draw was recorded is skipped.
                    if (entry == nullptr) continue;
                    // A batch with a built shader is drawn by it instead of the plain path.
                    if (draw_shaded_batch(batch, *entry)) continue;
                    // A blank texture drawn with blending is skipped; without blending it is still
                    // drawn, since it replaces what lies beneath.
                    if (entry->blank && batch.blend) continue;
                    device_->draw_textured(device_->screen(), entry->gl_texture,
                                           static_cast<float>(entry->alpha) / 255.0f, batch.blend,
                                           batch.first_index, batch.index_count);
                }
                break;
            case gl::RenderStep::Kind::Tilemap:
                // std::get throws if the step's draw index points at a draw of another kind, so
                // the plan must match kinds and indices.
                draw_tilemap_step(std::get<gl::ScreenTilemap>(draws[step.draw_index]));
                break;
            case gl::RenderStep::Kind::WrappedLayer:
                draw_wrapped_layer_step(std::get<gl::ScreenWrappedLayer>(draws[step.draw_index]));
                break;
        }
    }
}

bool WgpuRenderer::draw_shaded_batch(const gl::QuadBatch& batch, const gl::TextureEntry& entry) {
    const gl::ShaderAttachment* attachment = nullptr;
    // A sprite shader takes precedence over a layer shader on the same batch.
    if (batch.sprite_shader) {
        attachment = shaders_.sprite(batch.sprite_id);
    } else if (batch.layer_shader) {
        attachment = shaders_.layer(batch.layer_id);
    }
    // The layer flag is the opposite of sprite_shader, so only layer shaders get the layer target
    // transform.
    return draw_with_shader(attachment, !batch.sprite_shader, entry.gl_texture, device_->screen(),
                            batch.blend, batch.first_index, batch.index_count);
}

bool WgpuRenderer::draw_with_shader(const gl::ShaderAttachment* attachment, bool layer,
                                    std::uint32_t texture, gl::MeshBuffers& mesh, bool blend,
                                    std::uint32_t first, std::uint32_t count) {
    // false tells the caller to fall back to a plain draw: no attachment, an unknown shader, or a
    // program that was never built.
    if (attachment == nullptr) return false;
    const gl::ShaderInstance* instance = shaders_.find(attachment->shader_name);
    if (instance == nullptr || instance->gl_program == 0) return false;
    std::array<GLuint, gl::kUserTextureUnits> units{};
    // Unit 1 always holds the texture being drawn and unit 3 the layer's target texture, if any;
    // units 0 and 2 are left empty here.
    units[1] = texture;
    if (attachment->target_texture) {
        if (const gl::TextureEntry* target = textures_.find(*attachment->target_texture)) {
            units[3] = target->gl_texture;
        }
    }
    for (const auto& [binding, number] : attachment->image_params) {
        // Only bindings from 3 up to the unit count are taken; an image at binding 3 replaces the
        // target texture.
        if (binding >= units.size() || binding < 3) continue;
        if (const gl::TextureEntry* image = textures_.find(number)) {
            units[binding] = image->gl_texture;
        }
    }
    // Ticks come from the attachment and the size from the logical size, so shaders see game
    // pixels, not window pixels.
    gl::UniformBlock uniforms =
        gl::pack_uniforms(shader_time_, attachment->tick, logical_size_.width, logical_size_.height,
                          attachment->params);
    if (layer) gl::write_layer_target_transform(instance->param_slots, uniforms);
    // The fragment position counts window pixels from the top.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    // Gives the drawable height and a factor of -1, so the fragment y can be flipped to count from
    // the top.
    device_->draw_user(mesh, gl::UserProgram{instance->gl_program, instance->frag_y_location},
                       units, uniforms, static_cast<float>(dh), -1.0f, blend, first, count);
    return true;
}

const gl::ShaderAttachment* WgpuRenderer::layer_pass_shader(
    std::optional<std::uint8_t> layer_id) const {
    // No layer id, no attachment, an unknown shader or an unbuilt program all give null, the same
    // checks draw_with_shader makes, so a layer pass is begun only when its shader will draw.
    if (!layer_id) return nullptr;
    const gl::ShaderAttachment* attachment = shaders_.layer(*layer_id);
    if (attachment == nullptr) return nullptr;
    const gl::ShaderInstance* instance = shaders_.find(attachment->shader_name);
    if (instance == nullptr || instance->gl_program == 0) return nullptr;
    return attachment;
}

void WgpuRenderer::begin_layer_pass() {
    // The pass target has the logical size, at least 1 by 1.
    const std::uint32_t w = std::max<std::uint32_t>(logical_size_.width, 1);
    const std::uint32_t h = std::max<std::uint32_t>(logical_size_.height, 1);
    // The target is recreated only when the logical size changes; it is reused otherwise.
    if (layer_pass_.gl_texture == 0 || layer_pass_.width != w || layer_pass_.height != h) {
        if (layer_pass_.gl_texture != 0) device_->release(layer_pass_);
        layer_pass_ = gl::TextureEntry{.width = w, .height = h, .is_render_target = true};
        layer_pass_.gl_texture = device_->create_texture(w, h, nullptr, 0);
    }
    device_->begin({device_->framebuffer_for(layer_pass_), 0, 0, static_cast<std::int32_t>(w),
                    static_cast<std::int32_t>(h), true});
    // Cleared to transparent on every use, so a pass shows only the layer just drawn.
    device_->clear(gl::Rgba{0, 0, 0, 0});
}

void WgpuRenderer::finish_layer_pass(const gl::ShaderAttachment* attachment) {
    // Rebinds the window, so the shader draws the finished pass onto the screen.
    device_->begin(window_target());
    const gl::ClipSpace clip{static_cast<float>(logical_size_.width),
                             static_cast<float>(logical_size_.height)};
    const gl::Vec2 tl = clip(0.0f, 0.0f);
    const gl::Vec2 br =
        clip(static_cast<float>(logical_size_.width), static_cast<float>(logical_size_.height));
    // A quad over the whole logical area, with texture coordinates 0 to 1 from the top-left
    // corner, so the pass texture maps onto the screen one to one.
    const gl::TexturedVertex quad[4] = {
        {tl.x, tl.y, 0, 0}, {br.x, tl.y, 1, 0}, {br.x, br.y, 1, 1}, {tl.x, br.y, 0, 1}};
    static constexpr std::uint32_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    device_->upload(device_->single_quad(), std::as_bytes(std::span(quad)), kIndices);
    (void)draw_with_shader(attachment, true, layer_pass_.gl_texture, device_->single_quad(), true,
                           0, 6);
}

void WgpuRenderer::draw_tilemap_step(const gl::ScreenTilemap& step) {
    const gl::TextureEntry* tileset = textures_.find(step.tileset);
    const gl::TextureEntry* map = textures_.find(step.map);
    // A missing tileset or map skips the whole step.
    if (tileset == nullptr || map == nullptr) return;
    const gl::ClipSpace clip{static_cast<float>(logical_size_.width),
                             static_cast<float>(logical_size_.height)};
    const gl::Vec2 tl = clip(static_cast<float>(step.dest.x), static_cast<float>(step.dest.y));
    // The sum is taken in 64 bits, so a large x plus w cannot wrap before becoming a float.
    const gl::Vec2 br = clip(static_cast<float>(std::int64_t{step.dest.x} + step.dest.w),
                             static_cast<float>(std::int64_t{step.dest.y} + step.dest.h));
    const gl::TexturedVertex quad[4] = {
        {tl.x, tl.y, 0, 0}, {br.x, tl.y, 1, 0}, {br.x, br.y, 1, 1}, {tl.x, br.y, 0, 1}};
    static constexpr std::uint32_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    device_->upload(device_->single_quad(), std::as_bytes(std::span(quad)), kIndices);
    gl::ShaderParamArray params{};
    // Copies the step's parameters into the front of a zeroed parameter array; slots they do not
    // reach stay zero.
    std::copy(step.params.begin(), step.params.end(), params.begin());
    const gl::UniformBlock uniforms =
        gl::pack_uniforms(shader_time_, 0, logical_size_.width, logical_size_.height, params);
    const gl::ShaderAttachment* shader = layer_pass_shader(step.layer_id);
    // With a layer shader the tilemap is drawn into the pass target first, and the shader then
    // draws that target onto the window.
    if (shader != nullptr) begin_layer_pass();
    device_->draw_tilemap(device_->single_quad(), tileset->gl_texture, map->gl_texture, uniforms);
    if (shader != nullptr) finish_layer_pass(shader);
}

void WgpuRenderer::draw_wrapped_layer_step(const gl::ScreenWrappedLayer& step) {
    const gl::TextureEntry* layer = textures_.find(step.texture);
    if (layer == nullptr) return;
    // The step's scroll, wrap and size values are packed into a parameter block for the wrap draw.
    const gl::ParamBlock block = gl::pack_wrapped_layer_params(step);
    gl::ShaderParamArray params{};
    std::copy(block.begin(), block.end(), params.begin());
    const gl::UniformBlock uniforms =
        gl::pack_uniforms(shader_time_, 0, step.screen_width, step.screen_height, params);
    const gl::ShaderAttachment* shader = layer_pass_shader(step.layer_id);
    // Same layer-pass pairing as draw_tilemap_step.
    if (shader != nullptr) begin_layer_pass();
    device_->draw_layer_wrap(layer->gl_texture, uniforms);
    if (shader != nullptr) finish_layer_pass(shader);
}

void WgpuRenderer::draw_cursor() {
    // Drawn after every step, so the cursor is on top of the whole frame.
    if (!custom_cursor_) return;
    const gl::TextureEntry* entry = textures_.find(custom_cursor_->texture);
    if (entry == nullptr) return;
    // The hotspot is subtracted, so the texel at the hotspot lands under the mouse position.
    const float px = static_cast<float>(mouse_x_ - custom_cursor_->hotspot_x);
    const float py = static_cast<float>(mouse_y_ - custom_cursor_->hotspot_y);
    const gl::ClipSpace clip{static_cast<float>(logical_size_.width),
                             static_cast<float>(logical_size_.height)};
    const gl::Vec2 tl = clip(px, py);
    const gl::Vec2 br =
        clip(px + static_cast<float>(entry->width), py + static_cast<float>(entry->height));
    const gl::TexturedVertex quad[4] = {
        {tl.x, tl.y, 0, 0}, {br.x, tl.y, 1, 0}, {br.x, br.y, 1, 1}, {tl.x, br.y, 0, 1}};
    static constexpr std::uint32_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    device_->upload(device_->single_quad(), std::as_bytes(std::span(quad)), kIndices);
    // Always blended, using the cursor texture's alpha.
    device_->draw_textured(device_->single_quad(), entry->gl_texture,
                           static_cast<float>(entry->alpha) / 255.0f, true, 0, 6);
}

void WgpuRenderer::capture_frame() {
    // The request is cleared first, so each request gives at most one capture.
    capture_requested_ = false;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    // A drawable with no area gives no capture, and the request is still spent.
    if (dw <= 0 || dh <= 0) return;
    const std::size_t row = static_cast<std::size_t>(dw) * 4;
    std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(dh));
    // Framebuffer 0 is read as a tight image, bottom row first, as GL stores it.
    device_->read(0,
                  PixelRect{0, 0, static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh)},
                  bottom_up.data());
    std::vector<std::uint8_t> frame(bottom_up.size());
    // Rows are flipped to run top first: with dh 3, output row 0 comes from row 2 and output row 2
    // from row 0.
    for (int y = 0; y < dh; ++y) {
        std::memcpy(frame.data() + static_cast<std::size_t>(y) * row,
                    bottom_up.data() + static_cast<std::size_t>(dh - 1 - y) * row, row);
    }
    captured_frame_ = std::move(frame);
}

common::Result<std::vector<std::uint8_t>> WgpuRenderer::read_screen_pixels() {
    // Each call asks for a capture at the next present and returns the one kept from before, if
    // any; the first call fails with kNoCapturedFrame, and a call after a non-empty present gets
    // that frame.
    capture_requested_ = true;
    if (captured_frame_) {
        std::vector<std::uint8_t> frame = std::move(*captured_frame_);
        captured_frame_.reset();
        return frame;
    }
    return common::unexpected(std::string(text::kNoCapturedFrame));
}

// ---------------------------------------------------------------- cursor

common::Result<void> WgpuRenderer::set_custom_cursor(const std::vector<std::uint8_t>& pixels,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::int32_t hotspot_x,
                                                     std::int32_t hotspot_y) {
    // The new texture is made first, so a failure leaves the old cursor as it is.
    auto texture = create_texture_from_pixels(width, height, pixels);
    if (!texture) return common::unexpected(texture.error());
    // The old cursor texture is destroyed only once its replacement exists.
    if (custom_cursor_) textures_.destroy(custom_cursor_->texture);
    custom_cursor_ = CustomCursor{texture->id, hotspot_x, hotspot_y};
    // The system cursor is hidden only while there is a device to draw the custom one.
    if (device_) SDL_ShowCursor(SDL_DISABLE);
    return {};
}

void WgpuRenderer::reset_cursor() {
    // Destroys the custom cursor's texture and shows the system cursor again, provided there is a
    // device.
    if (custom_cursor_) {
        textures_.destroy(custom_cursor_->texture);
        custom_cursor_.reset();
    }
    if (device_) SDL_ShowCursor(SDL_ENABLE);
}

bool WgpuRenderer::show_confirmation_dialog(const std::string& title, const std::string& message) {
    constexpr int kYes = 1;
    constexpr int kNo = 0;
    const SDL_MessageBoxButtonData buttons[] = {
        // As in the engine's own dialog, leaving is never the default.
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kNo,
         "No"},
        {0, kYes, "Yes"},
    };
    const SDL_MessageBoxData box{
        SDL_MESSAGEBOX_INFORMATION, window_, title.c_str(), message.c_str(),
        SDL_arraysize(buttons),     buttons, nullptr};
    // A failed message box counts as No.
    int chosen = kNo;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) return false;
    return chosen == kYes;
}

// ---------------------------------------------------------------- shaders

common::Result<void> WgpuRenderer::create_shader(const std::string& name,
                                                 const std::string& wgsl_source,
                                                 const ShaderSlots& param_slots,
                                                 const ShaderParams& defaults,
                                                 const ShaderSlots& image_bindings) {
    // WGSL is turned into GLSL and built first, so a failed translation or build leaves any shader
    // of the same name in place.
    if (!device_) return common::unexpected(std::string(text::kGpuNotInitialized));
    auto glsl = wgsl::translate_to_glsl(wgsl_source);
    if (!glsl) return common::unexpected(glsl.error());
    auto program = device_->build_user_program(glsl->vertex, glsl->fragment);
    if (!program) return common::unexpected(program.error());
    // The old program of the same name is deleted only once the new one has built.
    if (const gl::ShaderInstance* old = shaders_.find(name)) {
        device_->delete_program(old->gl_program);
    }
    // The source and slot layout are kept with the built program and its fragment y location.
    shaders_.create(name, gl::ShaderInstance{param_slots, defaults, image_bindings, wgsl_source,
                                             program->id, program->frag_y});
    return {};
}

common::Result<void> WgpuRenderer::set_sprite_shader(std::uint16_t sprite_id,
                                                     const std::optional<std::string>& shader_name,
                                                     const ShaderParams& params,
                                                     const ShaderImages& images) {
    // Fails only when a named shader that exists is attached without a device; detaching with no
    // name, or naming an unknown shader, goes to shaders_ to decide.
    if (shader_name && shaders_.find(*shader_name) != nullptr && !device_) {
        return common::unexpected(std::string(text::kGpuNotInitialized));
    }
    return shaders_.attach_sprite(sprite_id, shader_name, params, images);
}

common::Result<void> WgpuRenderer::update_sprite_shader_params(std::uint16_t sprite_id,
                                                               const ShaderParams& params) {
    // shaders_ decides what happens for a sprite with no shader attached.
    return shaders_.update_sprite_params(sprite_id, params);
}

common::Result<void> WgpuRenderer::set_layer_shader(std::uint8_t layer_id,
                                                    const std::optional<std::string>& shader_name,
                                                    const ShaderParams& params,
                                                    const ShaderImages& images) {
    // Same rule as set_sprite_shader, for layers.
    if (shader_name && shaders_.find(*shader_name) != nullptr && !device_) {
        return common::unexpected(std::string(text::kGpuNotInitialized));
    }
    return shaders_.attach_layer(layer_id, shader_name, params, images);
}

common::Result<void> WgpuRenderer::update_layer_shader_params(std::uint8_t layer_id,
                                                              const ShaderParams& params) {
    return shaders_.update_layer_params(layer_id, params);
}

common::Result<void> WgpuRenderer::set_layer_shader_target_texture(
    std::uint8_t layer_id, std::optional<TextureHandle> texture) {
    std::optional<TexNum> number;
    // No texture passes on as no target number.
    if (texture) number = texture->id;
    return shaders_.set_layer_target(layer_id, number);
}

}  // namespace vozorode
