#pragma once
// GfxEngine: the graphics engine on the main thread. It owns the renderer and
// every piece of engine state, executes one GfxCommand at a time, turns
// window input into GfxEvents and composes each frame.

#include "vozorode/budgeted_renderer.hpp"
#include "vozorode/clock.hpp"
#include "vozorode/frame_renderer.hpp"
#include "vozorode/gamepad.hpp"
#include "vozorode/glyph_atlas.hpp"
#include "vozorode/layer_manager.hpp"
#include "vozorode/line_input.hpp"
#include "vozorode/palette.hpp"
#include "vozorode/physical_gamepad.hpp"
#include "vozorode/renderer.hpp"
#include "vozorode/state.hpp"
#include "vozorode/text_renderer.hpp"
#include "vozorode/texture_store.hpp"
#include "vozorode/typewriter.hpp"
#include "vozorode_protocol/gfx_command.hpp"
#include "vozorode_protocol/gfx_event.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vozorode {

using vozorode_protocol::GfxCommand;
using vozorode_protocol::GfxEvent;

// Texts of this engine core.
inline constexpr std::string_view kCreateWindowHint =
    "Check that your graphics drivers are up to date";
inline constexpr std::string_view kScreenTooLargeHint = "Ask for a smaller window";
inline constexpr std::string_view kTextModeTitle = "VodadGFX Text Mode";
inline constexpr std::string_view kAsyncPixelReadFailed = "Async pixel read {} failed: {}";
inline constexpr std::string_view kGamepadConnected = "[quasogfx] Gamepad connected: {}";
inline constexpr std::string_view kGamepadDisconnected = "[quasogfx] Gamepad disconnected";
inline constexpr std::string_view kNoImageData = "No image data provided for '{}'";
inline constexpr std::string_view kNoImageDataHint = "Provide image data with LOADIMAGE";
inline constexpr std::string_view kFailedToLoadTexture = "Failed to load texture '{}': {}";
inline constexpr std::string_view kLoadTextureHint =
    "Check that the image file is valid and in a supported format (PNG, JPG, GIF, etc.)";
inline constexpr std::string_view kNoSpriteSheetData = "No sprite sheet data provided for '{}'";
inline constexpr std::string_view kNoSpriteSheetDataHint =
    "Provide sprite sheet data with LOADSPRITESHEET";
inline constexpr std::string_view kFailedToLoadSpriteSheet = "Failed to load sprite sheet '{}': {}";
inline constexpr std::string_view kLoadSpriteSheetHint =
    "Check that the image file is valid and in a supported format";
inline constexpr std::string_view kFailedToCreateImage =
    "[quasogfx] Failed to create image '{}' ({}x{}): {}";
inline constexpr std::string_view kImageTooLarge =
    "Image size {}x{} is too large (at most {} pixels a side and {} pixels in all)";
// CLS transitions without a speed take about a second per phase.
inline constexpr std::uint32_t kDefaultTransitionSpeed = 60;
inline constexpr std::string_view kFailedToCreateMapTexture =
    "Failed to create map texture for tilemap: {}";
inline constexpr std::string_view kNoFontData = "No font data provided for '{}'";
inline constexpr std::string_view kNoFontDataHint = "Provide the font data with LOADFONT";
inline constexpr std::string_view kFailedToLoadFont = "Failed to load font '{}': {}";
inline constexpr std::string_view kLoadFontHint =
    "The font file may be corrupted or in an unsupported format";
inline constexpr std::string_view kTextTooLongHint =
    "Print long texts in parts: only what fits on the screen can be seen anyway";
inline constexpr std::string_view kFontNotFound = "Font '{}' not found";
inline constexpr std::string_view kFontNotFoundHint =
    "Use LOADFONT to load a custom font, or use a built-in font like 'IBM BIOS' or 'Press Start "
    "2P'";

class GfxEngine {
  public:
    struct CommandOutcome {
        std::vector<GfxEvent> events;
        std::optional<GfxEvent> reply;
    };

    explicit GfxEngine(std::unique_ptr<Renderer> renderer, const Clock& clock = steady_clock());
    static std::unique_ptr<GfxEngine> with_renderer(std::unique_ptr<Renderer> renderer) {
        return std::make_unique<GfxEngine>(std::move(renderer));
    }

    // Entry points of the main loop, in its order per pass.
    std::vector<GfxEvent> poll_events();
    CommandOutcome process_command(GfxCommand command);
    void render();
    void present_screen();
    std::vector<GfxEvent> drain_pending_events();

    void drain_async_pixel_reads_to_events();
    void tick_shaders();
    void pump_events();
    GfxEvent create_window(std::uint32_t width, std::uint32_t height, const std::string& title,
                           float scale_x, float scale_y, bool fullscreen);
    std::optional<GfxEvent> handle_command(GfxCommand command);
    void flush_pset_buffer();
    void draw_to_current_target(Layer target, const DrawProcedure& draw);
    void clear_current_target(Layer target, vozorode_protocol::ColorIndex color);
    // Composes the layers onto the frame; presents nothing.
    void render_frame();
    // Draws one line of text in the current font into a layer or an image
    // target; returns the width of the text block (0 when nothing rasterised).
    // Text for layers is drawn from the glyph atlas and collected, to be
    // drawn in one go by flush_text() before anything else draws into or
    // reads from a target, and before composition.
    std::int32_t render_text_to_layer(Layer layer, std::string_view text, std::int32_t x,
                                      std::int32_t y, text_renderer::Rgba fg,
                                      std::optional<text_renderer::Rgba> bg);
    void render_text_char_wrap(Layer layer, std::string_view text, std::int32_t x, std::int32_t y,
                               text_renderer::TextWindow window, std::int32_t origin_x,
                               text_renderer::Rgba fg, std::optional<text_renderer::Rgba> bg);
    void render_text_word_wrap(Layer layer, std::string_view text, std::int32_t x, std::int32_t y,
                               text_renderer::TextWindow window, std::int32_t origin_x,
                               text_renderer::Rgba fg, std::optional<text_renderer::Rgba> bg);
    void tick_typewriter();
    // Draws the text collected since the last time.
    void flush_text();
    const GlyphAtlas& glyph_atlas() const { return glyph_atlas_; }
    // Draws the visible part of the layer's tile map into its render target
    // and zeroes the layer's scroll.
    void bake_tilemap_to_layer(Layer layer);
    // How often composition has sorted its sprite list (it sorts only when
    // the sprites' order keys changed).
    std::uint64_t sprite_sorts() const { return frame_scratch_.sorts; }

    // The gamepads' key events become engine events (called by poll_events).
    void tick_virtual_gamepad();
    void tick_physical_gamepad();
    // Modal dialogs: they take over the main thread until the user decides.
    // True when the user confirms leaving.
    bool show_exit_confirmation();
    // The user name and password, or nothing when cancelled.
    std::optional<std::pair<std::string, std::string>> show_login_dialog();
    // How a dialog waits between its passes (tests step a clock instead).
    void set_dialog_sleep(std::function<void(std::chrono::milliseconds)> sleep) {
        dialog_sleep_ = std::move(sleep);
    }
    // How the physical gamepad reaches the controllers; without one no pad
    // is ever connected. Controllers are followed from here on, so that the
    // program hears of them whether or not the physical gamepad drives keys.
    void set_gamepad_library_opener(physical_gamepad::GamepadLibraryOpener opener) {
        physical_gamepad_.set_opener(std::move(opener));
        physical_gamepad_.watch();
    }
    gamepad::VirtualGamepad& virtual_gamepad() { return virtual_gamepad_; }
    physical_gamepad::PhysicalGamepad& physical_gamepad() { return physical_gamepad_; }

    // Receives a copy of every event taken by process_command.
    void set_event_tap(std::function<void(const GfxEvent&)> tap) { event_tap_ = std::move(tap); }
    // Polled between the pieces of long work (the characters of a long
    // text): true leaves the rest of that work undone. The player answers
    // whether the run is being stopped, so a stop never waits for a long
    // command to finish.
    void set_interrupt_check(std::function<bool()> check) { interrupt_check_ = std::move(check); }

    Renderer& renderer() { return *renderer_; }
    // What the layers and images of the run may take.
    TextureBudget& texture_budget() { return texture_budget_; }
    LayerManager& layer_manager() { return layer_manager_; }
    TextureStore& texture_store() { return texture_store_; }
    state::GfxState& state() { return state_; }
    palette::Palette& palette() { return palette_; }
    LineInputState& line_input() { return line_input_; }
    const std::string& current_font() const { return current_font_; }
    float current_font_size() const { return current_font_size_; }
    text_renderer::TextRenderer& text_renderer() { return text_renderer_; }
    typewriter::TypewriterEngine& typewriter() { return typewriter_; }

  private:
    std::vector<GfxEvent> take_pending_events();
    Layer resolve_target(std::optional<Layer> layer) const;

    // Executors by family, each in its own file.
    std::optional<GfxEvent> exec_window(GfxCommand& command);
    std::optional<GfxEvent> exec_image(GfxCommand& command);
    std::optional<GfxEvent> exec_layer(GfxCommand& command);
    std::optional<GfxEvent> exec_tilemap(GfxCommand& command);
    std::optional<GfxEvent> exec_batch(vozorode_protocol::BatchCmd& batch);
    void exec_reset_graphics();
    // The screen's own layer, made with the window and after every reset of
    // the layers, outside the texture budget.
    void make_screen_layer();
    // Tells on standard error of an image that was not made, as the budget
    // allows (texture_budget.hpp).
    void report_image_refused(const std::string& name, std::uint64_t width, std::uint64_t height,
                              const std::string& error);
    // The answer to `operation` when a width x height image under `name`
    // finds no room, told of as the budget allows; nothing when it fits.
    // The answer is the refusal alone (vozorode_protocol/no_room.hpp): a
    // statement waiting for it goes on without the image, since it was told
    // of here.
    std::optional<GfxEvent> refuse_without_room(std::string_view operation, const std::string& name,
                                                std::uint32_t width, std::uint32_t height);
    void exec_pset(const vozorode_protocol::PsetCmd& command);
    void exec_line(const vozorode_protocol::LineCmd& command);
    void exec_circle(const vozorode_protocol::CircleCmd& command);
    void exec_polygon(const vozorode_protocol::PolygonCmd& command);
    void exec_cls(const vozorode_protocol::ClsCmd& command);
    void start_cls_transition(const vozorode_protocol::ClsCmd& command, Layer target,
                              std::uint32_t colour, std::optional<TextureHandle> target_texture);
    // Sprites, user shaders, the mouse cursor and the gamepad commands.
    std::optional<GfxEvent> exec_sprite(GfxCommand& command);
    std::optional<GfxEvent> exec_shader(GfxCommand& command);
    std::optional<GfxEvent> exec_cursor_and_gamepad(GfxCommand& command);
    // Fonts, text state, printing and line input.
    std::optional<GfxEvent> exec_text(GfxCommand& command);
    std::optional<GfxEvent> exec_load_font(const vozorode_protocol::LoadFontCmd& load);
    void exec_print(const vozorode_protocol::PrintCmd& print);
    void exec_start_line_input(const vozorode_protocol::StartLineInputCmd& start);
    void ensure_text_layer(Layer layer);
    // Where text drawn into the target can show: its size, less nothing.
    text_renderer::TextClip text_clip(Layer layer);
    const std::function<bool()>* interrupt_check() const {
        return interrupt_check_ ? &interrupt_check_ : nullptr;
    }
    void render_text_wrapped(Layer layer, std::string_view text, std::int32_t x, std::int32_t y,
                             text_renderer::TextWindow window, std::int32_t origin_x,
                             text_renderer::Rgba fg, std::optional<text_renderer::Rgba> bg,
                             bool word_wrap);
    // Collects the block's glyphs for the target; false when the block must
    // be drawn as pixels of its own (glyphs that overlap in a way only a
    // rasterised block reproduces, or a glyph too large for the atlas).
    bool collect_text(Layer layer, const text_renderer::TextBlock& block, std::int32_t x,
                      std::int32_t y, text_renderer::Rgba fg,
                      std::optional<text_renderer::Rgba> bg);
    bool atlas_places(const text_renderer::TextBlock& block);
    std::optional<text_renderer::TextPixels> line_input_echo();
    void draw_line_input_echo(const text_renderer::TextPixels& echo);
    // Putting and getting images.
    void exec_put_image(const vozorode_protocol::PutImageCmd& command);
    std::optional<GfxEvent> exec_get_image(const vozorode_protocol::GetImageCmd& command);
    std::optional<GfxEvent> exec_gamepad(GfxCommand& command);
    // One dialog pass's wait.
    void dialog_pause();
    // A key or mouse button held when a dialog opened and let go inside it
    // is released for the program too.
    void release_held_in_dialog(const RawInputEvent& raw);
    // Frame composition steps.
    // Draws the on-screen gamepad into layer 255, or removes that layer.
    void compose_gamepad_layer();
    void collect_frame_sprites();
    void draw_layer_tilemap(Layer layer, const LayerInfo& info);
    void draw_sprite(const SpriteRenderInfo& sprite);
    std::optional<GfxEvent> load_image(const std::string& operation, const std::string& name,
                                       const std::optional<std::string>& data,
                                       const std::optional<std::string>& hash,
                                       std::optional<std::uint32_t> frame_width,
                                       std::optional<std::uint32_t> frame_height);
    void disable_sprites_where(const std::function<bool(const state::SpriteState&)>& match);
    void flush_run_fast(const state::PendingPixel* first, const state::PendingPixel* last);
    void flush_run_slow(const state::PendingPixel* first, const state::PendingPixel* last);
    // A shape's drawing, which the renderer may keep to draw with the next
    // shapes into the same target in one pass.
    void queue_shape(Layer target, const DrawProcedure& draw);
    void draw_into_target(Layer target, const DrawProcedure& draw, bool queued);

    TextureBudget texture_budget_{};
    std::unique_ptr<BudgetedRenderer> renderer_;
    const Clock* clock_;
    LayerManager layer_manager_;
    TextureStore texture_store_;
    state::GfxState state_{};
    std::string current_font_{state::kDefaultFont};
    LineInputState line_input_;
    std::function<void(const GfxEvent&)> event_tap_{};
    std::function<bool()> interrupt_check_{};
    std::vector<GfxEvent> pending_events_{};
    std::vector<state::PendingPixel> flush_scratch_{};
    std::vector<PixelWrite> pixel_writes_{};
    // What the on-screen gamepad's layer was last drawn from; none when it
    // must be drawn again.
    struct GamepadLayerDrawn {
        std::uint64_t look = 0;
        TextureHandle target{};
        std::vector<std::optional<TextureHandle>> images{};  // of the image buttons
        bool operator==(const GamepadLayerDrawn&) const = default;
    };
    std::optional<GamepadLayerDrawn> gamepad_drawn_{};
    palette::Palette palette_{};
    FrameScratch frame_scratch_{};
    float current_font_size_ = 8.0f;
    text_renderer::TextRenderer text_renderer_{};
    gamepad::VirtualGamepad virtual_gamepad_{800, 600};
    physical_gamepad::PhysicalGamepad physical_gamepad_{};
    std::function<void(std::chrono::milliseconds)> dialog_sleep_;
    typewriter::TypewriterEngine typewriter_{};
    std::vector<typewriter::TypewriterAction> typewriter_actions_{};
    // Text waiting for flush_text(): a background rectangle or a glyph, each
    // for its target, in the order drawn.
    struct TextDraw {
        Layer target = 0;
        TextureHandle page{};  // none: a background of `source`'s rectangle
        Rect source{};
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::array<std::uint8_t, 4> tint{};
        std::array<std::uint8_t, 3> under{};
    };
    GlyphAtlas glyph_atlas_{};
    std::vector<TextDraw> text_draws_{};
    std::vector<TextDraw> text_draws_scratch_{};
    std::vector<GlyphAtlas::Place> text_places_{};
};

}  // namespace vozorode
