#pragma once
// The graphics engine's back end. The engine never talks to the GPU or the
// windowing system itself: it owns one Renderer and calls it for the window,
// textures, drawing into render targets, the frame's screen draws,
// presentation, pixel read-back and window input. Every call comes from the
// main thread; nothing here is locked.

#include "common/expected.hpp"

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vozorode {

// Opaque handle of a texture, render target or tiled texture. Renderers hand
// out numbers from 1 and never reuse one, so 0 is never valid.
struct TextureHandle {
    std::uint64_t id = 0;
    bool operator==(const TextureHandle&) const = default;
    auto operator<=>(const TextureHandle&) const = default;
    std::string to_string() const { return "TextureHandle(" + std::to_string(id) + ")"; }
};

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const Rect&) const = default;
};

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

// Top-left, top-right, bottom-left, bottom-right: destination corners in
// logical pixels, or texture coordinates (0 to 1 across the source).
using CornerQuad = std::array<Vec2, 4>;

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The letterbox transform: the logical screen is drawn scaled by `scale`
// with its top-left corner at the offset, in window pixels.
struct ViewportInfo {
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float scale = 1.0f;
    bool operator==(const ViewportInfo&) const = default;
};

struct WindowInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float scale = 1.0f;
    bool operator==(const WindowInfo&) const = default;
};

// One item of window input, in delivery order. Positions are logical pixels,
// already mapped through the letterbox transform.
namespace raw_input {

struct CloseRequested {
    bool operator==(const CloseRequested&) const = default;
};
struct KeyDown {
    std::uint32_t scancode = 0;
    std::uint32_t modifiers = 0;
    std::string key{};
    bool operator==(const KeyDown&) const = default;
};
struct KeyUp {
    std::uint32_t scancode = 0;
    std::uint32_t modifiers = 0;
    std::string key{};
    bool operator==(const KeyUp&) const = default;
};
struct TextInput {
    std::string text{};
    bool operator==(const TextInput&) const = default;
};
struct MouseMove {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MouseMove&) const = default;
};
struct MouseDown {
    std::uint8_t button = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MouseDown&) const = default;
};
struct MouseUp {
    std::uint8_t button = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MouseUp&) const = default;
};
struct MouseWheel {
    std::int32_t delta_x = 0;
    std::int32_t delta_y = 0;
    bool operator==(const MouseWheel&) const = default;
};
struct TouchStart {
    std::uint64_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const TouchStart&) const = default;
};
struct TouchMove {
    std::uint64_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const TouchMove&) const = default;
};
struct TouchEnd {
    std::uint64_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const TouchEnd&) const = default;
};
// Physical pixels.
struct Resized {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Resized&) const = default;
};
struct FocusGained {
    bool operator==(const FocusGained&) const = default;
};
struct RedrawRequested {
    bool operator==(const RedrawRequested&) const = default;
};
struct GamepadButtonDown {
    std::string button{};
    bool operator==(const GamepadButtonDown&) const = default;
};
struct GamepadButtonUp {
    std::string button{};
    bool operator==(const GamepadButtonUp&) const = default;
};
struct GamepadConnected {
    std::string name{};
    bool operator==(const GamepadConnected&) const = default;
};
struct GamepadDisconnected {
    bool operator==(const GamepadDisconnected&) const = default;
};
struct GamepadAxis {
    std::uint32_t axis = 0;
    float value = 0.0f;
    bool operator==(const GamepadAxis&) const = default;
};

}  // namespace raw_input

using RawInputEvent =
    std::variant<raw_input::CloseRequested, raw_input::KeyDown, raw_input::KeyUp,
                 raw_input::TextInput, raw_input::MouseMove, raw_input::MouseDown,
                 raw_input::MouseUp, raw_input::MouseWheel, raw_input::TouchStart,
                 raw_input::TouchMove, raw_input::TouchEnd, raw_input::Resized,
                 raw_input::FocusGained, raw_input::RedrawRequested, raw_input::GamepadButtonDown,
                 raw_input::GamepadButtonUp, raw_input::GamepadConnected,
                 raw_input::GamepadDisconnected, raw_input::GamepadAxis>;

struct AsyncPixelReadRequest {
    std::uint64_t request_id = 0;
    TextureHandle texture{};
    std::optional<Rect> region{};
};

struct AsyncPixelRead {
    std::uint64_t request_id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The pixel bytes, or the error text.
    common::Result<std::vector<std::uint8_t>> pixels{};
};

// A textured rectangle drawn through a named shader.
struct ShaderScreenDraw {
    std::string shader_name{};
    TextureHandle texture{};
    std::optional<Rect> source{};
    Rect destination{};
    std::map<std::string, float> params{};
};

// One texel of a batch of direct writes: the RGBA bytes replace what is there,
// alpha included.
struct PixelWrite {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    bool operator==(const PixelWrite&) const = default;
};

using ShaderParams = std::map<std::string, float>;
using ShaderImages = std::map<std::string, TextureHandle>;
using ShaderSlots = std::map<std::string, std::uint32_t>;

inline constexpr std::string_view kAsyncPixelReadsUnsupported =
    "Async pixel reads not supported by this renderer";

// Handed to the procedure given to draw_to_texture. It starts with the colour
// white, blending on and the target's size; operations are drawn into the
// target in recording order.
class DrawingContext {
  public:
    virtual ~DrawingContext() = default;

    virtual void set_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) = 0;
    // Replaces every pixel, alpha included, with the current colour.
    virtual void clear() = 0;
    virtual void draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) = 0;
    virtual void draw_point(std::int32_t x, std::int32_t y) = 0;
    virtual void fill_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) = 0;
    virtual void draw_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) = 0;
    virtual void copy_texture(TextureHandle texture, std::optional<Rect> source,
                              Rect destination) = 0;
    virtual void copy_texture_quad(TextureHandle texture, std::optional<Rect> source,
                                   const CornerQuad& corners, const CornerQuad& tex_coords) = 0;
    virtual void fill_polygon(const std::vector<Vec2>& points) = 0;
    virtual void textured_polygon(TextureHandle texture, const std::vector<Vec2>& points,
                                  const std::vector<Vec2>& tex_coords) = 0;
    // false: textured operations recorded after it draw without blending.
    virtual void set_blend_mode(bool blend) = 0;
    // Text from a cache of glyphs, coloured as it is drawn: each texel of
    // `source` whose alpha a is not 0 replaces the target pixel at (x, y) plus
    // its offset in `source` with the opaque colour
    //   c = (tint × texel / 255 × a + under × (255 − a)) / 255
    // per channel, every division an integer one; texels with alpha 0 leave
    // the target as it is. A glyph is a white texel with its coverage as a,
    // a colour picture has its own colours and a white tint; `under` is the
    // text's background, black when it has none.
    virtual void draw_glyph(TextureHandle atlas, Rect source, std::int32_t x, std::int32_t y,
                            std::array<std::uint8_t, 3> tint,
                            std::array<std::uint8_t, 3> under) = 0;
};

using DrawProcedure = std::function<void(DrawingContext&)>;

class Renderer {
  public:
    virtual ~Renderer() = default;

    // Opens the window and the GPU, or reconfigures the open window.
    virtual common::Result<WindowInfo> create_window(std::uint32_t width, std::uint32_t height,
                                                     const std::string& title, float scale_x,
                                                     float scale_y, bool fullscreen) = 0;
    virtual common::Result<void> set_window_title(const std::string& title) = 0;
    virtual common::Result<void> set_logical_size(std::uint32_t width, std::uint32_t height) = 0;
    // Window inner size in physical pixels.
    virtual common::Result<PixelSize> output_size() = 0;
    virtual bool has_window() = 0;

    // A drawable texture cleared to transparent black.
    virtual common::Result<TextureHandle> create_render_target(std::uint32_t width,
                                                               std::uint32_t height) = 0;
    // RGBA, 4 bytes a pixel, rows from the top.
    virtual common::Result<TextureHandle> create_texture_from_pixels(
        std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels) = 0;
    virtual common::Result<void> update_texture_pixels(TextureHandle texture,
                                                       const std::vector<std::uint8_t>& pixels,
                                                       std::uint32_t bytes_per_row) = 0;
    // Unknown handles are accepted; the release may take effect later.
    virtual void destroy_texture(TextureHandle texture) = 0;
    // Nothing for a handle the renderer does not hold.
    virtual std::optional<PixelSize> texture_size(TextureHandle texture) = 0;
    virtual void set_texture_alpha(TextureHandle texture, std::uint8_t alpha) = 0;
    virtual void set_texture_blend(TextureHandle texture, bool blend) = 0;
    // Runs the procedure once and draws what it recorded into the target
    // before returning.
    virtual common::Result<void> draw_to_texture(TextureHandle target,
                                                 const DrawProcedure& draw) = 0;
    // As draw_to_texture, except that what the procedure records may wait
    // to be drawn together with the drawings queued after it into the same
    // target, so that a run of small shapes costs the GPU one pass. It is
    // drawn, in order, before anything else draws into, writes, reads or
    // shows a texture; a renderer that draws at once needs nothing more.
    virtual common::Result<void> queue_draw_to_texture(TextureHandle target,
                                                       const DrawProcedure& draw) {
        return draw_to_texture(target, draw);
    }
    virtual common::Result<void> write_pixel(TextureHandle texture, std::int32_t x, std::int32_t y,
                                             std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                             std::uint8_t a) = 0;
    virtual bool supports_fast_write_pixel() = 0;
    // The writes in order, as write_pixel would make them one by one (a later
    // write of a texel wins; texels outside the texture are skipped). A
    // renderer that can move the whole batch in one transfer overrides it.
    virtual common::Result<void> write_pixels(TextureHandle texture,
                                              std::span<const PixelWrite> pixels) {
        for (const PixelWrite& p : pixels)
            if (auto written = write_pixel(texture, p.x, p.y, p.r, p.g, p.b, p.a); !written)
                return written;
        return {};
    }
    // Rows of region width × 4 bytes; no region means the whole texture.
    virtual common::Result<std::vector<std::uint8_t>> read_pixels(TextureHandle texture,
                                                                  std::optional<Rect> region) = 0;
    virtual common::Result<TextureHandle> copy_texture_region(TextureHandle source,
                                                              Rect region) = 0;
    virtual common::Result<void> read_pixels_async(const AsyncPixelReadRequest& /*request*/) {
        return common::unexpected(std::string(kAsyncPixelReadsUnsupported));
    }
    virtual std::vector<AsyncPixelRead> drain_async_pixel_reads() { return {}; }

    // Recording of the frame's screen draws.
    virtual void clear_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) = 0;
    virtual common::Result<void> copy_to_screen(TextureHandle texture, std::optional<Rect> source,
                                                Rect destination) = 0;
    virtual common::Result<void> copy_to_screen_quad(TextureHandle texture,
                                                     std::optional<Rect> source,
                                                     const CornerQuad& corners,
                                                     const CornerQuad& tex_coords) = 0;
    // Composes the recorded frame on the window and shows it.
    virtual void present() = 0;
    virtual float shader_time() = 0;
    virtual void advance_shader_time(float seconds) = 0;
    // The last captured frame.
    virtual common::Result<std::vector<std::uint8_t>> read_screen_pixels() = 0;

    // Window input collected since the last call, oldest first; never waits.
    virtual std::vector<RawInputEvent> poll_events() = 0;
    virtual void start_text_input() = 0;
    virtual void stop_text_input() = 0;
    virtual common::Result<void> set_custom_cursor(const std::vector<std::uint8_t>& pixels,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::int32_t hotspot_x,
                                                   std::int32_t hotspot_y) = 0;
    virtual void reset_cursor() = 0;
    virtual void* raw_window_ptr() = 0;
    // Asked only when the engine cannot draw its own dialog; false means not
    // confirmed.
    virtual bool show_confirmation_dialog(const std::string& /*title*/,
                                          const std::string& /*message*/) {
        return false;
    }
    // A pointer to the implementation object, for callers that need the
    // concrete type: std::any_cast<Concrete*>(renderer.as_any_mut()).
    virtual std::any as_any_mut() = 0;
    virtual ViewportInfo get_viewport_info() = 0;

    virtual common::Result<void> create_shader(const std::string& name,
                                               const std::string& wgsl_source,
                                               const ShaderSlots& param_slots,
                                               const ShaderParams& defaults,
                                               const ShaderSlots& image_bindings) = 0;
    virtual common::Result<void> set_sprite_shader(std::uint16_t sprite_id,
                                                   const std::optional<std::string>& shader_name,
                                                   const ShaderParams& params,
                                                   const ShaderImages& images) = 0;
    virtual common::Result<void> update_sprite_shader_params(std::uint16_t sprite_id,
                                                             const ShaderParams& params) = 0;
    virtual void set_current_sprite_id(std::optional<std::uint16_t> sprite_id) = 0;
    virtual void set_current_layer_id(std::optional<std::uint8_t> layer_id) = 0;
    virtual common::Result<void> set_layer_shader(std::uint8_t layer_id,
                                                  const std::optional<std::string>& shader_name,
                                                  const ShaderParams& params,
                                                  const ShaderImages& images) = 0;
    virtual common::Result<void> update_layer_shader_params(std::uint8_t layer_id,
                                                            const ShaderParams& params) = 0;
    virtual common::Result<void> set_layer_shader_target_texture(
        std::uint8_t layer_id, std::optional<TextureHandle> texture) = 0;
    virtual common::Result<void> copy_to_screen_with_shader(const ShaderScreenDraw& draw) = 0;
    // Whether a tile map on this layer must be drawn by render_tilemap in
    // one pass (the layer's shader then sees the whole map) rather than as
    // one quad per tile on screen.
    virtual bool layer_needs_tilemap_pass(std::uint8_t /*layer_id*/) const { return false; }
    // The animation table holds 8 floats per animation: base tile, frame
    // duration, frame count, up to five frame tiles.
    virtual common::Result<void> render_tilemap(
        TextureHandle tileset, TextureHandle map, std::uint32_t map_width, std::uint32_t map_height,
        std::uint32_t tile_width, std::uint32_t tile_height, std::uint32_t tileset_width,
        std::uint32_t tileset_height, std::int32_t scroll_x, std::int32_t scroll_y,
        Rect destination, std::uint32_t time_ms, const std::vector<float>& animations, bool wrap_x,
        bool wrap_y) = 0;
    virtual common::Result<void> render_wrapped_layer(TextureHandle texture, std::int32_t scroll_x,
                                                      std::int32_t scroll_y,
                                                      std::uint32_t texture_width,
                                                      std::uint32_t texture_height, bool wrap_x,
                                                      bool wrap_y, std::uint32_t screen_width,
                                                      std::uint32_t screen_height) = 0;
    // One pixel per tile value, as the little-endian word
    // (|v| AND 0x7FFFFF) OR (0x800000 when v < 0) OR 0xFF000000, which the
    // tile-map pass decodes.
    virtual common::Result<TextureHandle> create_map_texture(
        std::uint32_t width, std::uint32_t height, const std::vector<std::int32_t>& tiles) {
        return create_texture_from_pixels(width, height, encode_map_pixels(tiles));
    }

    static std::vector<std::uint8_t> encode_map_pixels(const std::vector<std::int32_t>& tiles) {
        std::vector<std::uint8_t> pixels;
        pixels.reserve(tiles.size() * 4);
        for (std::int32_t v : tiles) {
            // Magnitude in 64 bits: |INT32_MIN| does not fit in 32.
            const std::uint64_t magnitude =
                v < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v))
                      : static_cast<std::uint64_t>(v);
            const std::uint32_t word = static_cast<std::uint32_t>(magnitude & 0x7FFFFFu) |
                                       (v < 0 ? 0x800000u : 0u) | 0xFF000000u;
            pixels.push_back(static_cast<std::uint8_t>(word));
            pixels.push_back(static_cast<std::uint8_t>(word >> 8));
            pixels.push_back(static_cast<std::uint8_t>(word >> 16));
            pixels.push_back(static_cast<std::uint8_t>(word >> 24));
        }
        return pixels;
    }
};

}  // namespace vozorode
