#pragma once
// The engine's renderer that holds the textures of a run's layers and
// images to the run's texture budget (texture_budget.hpp): the layers, the
// images, their copies and the tile maps all count against it, 4 bytes a
// pixel, from their creation until the renderer has let them go. A texture
// larger than a picture may be (image_decode.hpp) is refused, and so is one
// that would take the run past its budget, so that nothing a program or a
// game server sends can make the player hold more than that in textures,
// however many it asks for.
//
// Everything else is handed on to the renderer underneath unchanged.

#include "vozorode/renderer.hpp"
#include "vozorode/texture_budget.hpp"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace vozorode {

class BudgetedRenderer final : public Renderer {
  public:
    BudgetedRenderer(std::unique_ptr<Renderer> inner, TextureBudget& budget)
        : inner_(std::move(inner)), budget_(&budget) {}

    // While one lives, the textures made are the engine's own, those it
    // needs to show a picture at all: the screen's own layer, the text it
    // draws, the on-screen gamepad, its dialogs. They are held outside the
    // budget, neither counted nor refused for it, so that a run that took
    // all of it still shows its screen and can be left.
    class EngineOwn {
      public:
        explicit EngineOwn(BudgetedRenderer& owner) : owner_(owner) { ++owner_.engine_own_; }
        ~EngineOwn() { --owner_.engine_own_; }
        EngineOwn(const EngineOwn&) = delete;
        EngineOwn& operator=(const EngineOwn&) = delete;

      private:
        BudgetedRenderer& owner_;
    };

    common::Result<WindowInfo> create_window(std::uint32_t width, std::uint32_t height,
                                             const std::string& title, float scale_x, float scale_y,
                                             bool fullscreen) override {
        return inner_->create_window(width, height, title, scale_x, scale_y, fullscreen);
    }
    common::Result<void> set_window_title(const std::string& title) override {
        return inner_->set_window_title(title);
    }
    common::Result<void> set_logical_size(std::uint32_t width, std::uint32_t height) override {
        return inner_->set_logical_size(width, height);
    }
    common::Result<PixelSize> output_size() override { return inner_->output_size(); }
    bool has_window() override { return inner_->has_window(); }

    common::Result<TextureHandle> create_render_target(std::uint32_t width,
                                                       std::uint32_t height) override;
    common::Result<TextureHandle> create_texture_from_pixels(
        std::uint32_t width, std::uint32_t height,
        const std::vector<std::uint8_t>& pixels) override;
    common::Result<void> update_texture_pixels(TextureHandle texture,
                                               const std::vector<std::uint8_t>& pixels,
                                               std::uint32_t bytes_per_row) override {
        return inner_->update_texture_pixels(texture, pixels, bytes_per_row);
    }
    void destroy_texture(TextureHandle texture) override;
    std::optional<PixelSize> texture_size(TextureHandle texture) override {
        return inner_->texture_size(texture);
    }
    void set_texture_alpha(TextureHandle texture, std::uint8_t alpha) override {
        inner_->set_texture_alpha(texture, alpha);
    }
    void set_texture_blend(TextureHandle texture, bool blend) override {
        inner_->set_texture_blend(texture, blend);
    }
    common::Result<void> draw_to_texture(TextureHandle target, const DrawProcedure& draw) override {
        return inner_->draw_to_texture(target, draw);
    }
    common::Result<void> queue_draw_to_texture(TextureHandle target,
                                               const DrawProcedure& draw) override {
        return inner_->queue_draw_to_texture(target, draw);
    }
    common::Result<void> write_pixel(TextureHandle texture, std::int32_t x, std::int32_t y,
                                     std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a) override {
        return inner_->write_pixel(texture, x, y, r, g, b, a);
    }
    bool supports_fast_write_pixel() override { return inner_->supports_fast_write_pixel(); }
    common::Result<void> write_pixels(TextureHandle texture,
                                      std::span<const PixelWrite> pixels) override {
        return inner_->write_pixels(texture, pixels);
    }
    common::Result<std::vector<std::uint8_t>> read_pixels(TextureHandle texture,
                                                          std::optional<Rect> region) override {
        return inner_->read_pixels(texture, region);
    }
    common::Result<TextureHandle> copy_texture_region(TextureHandle source, Rect region) override;
    common::Result<void> read_pixels_async(const AsyncPixelReadRequest& request) override {
        return inner_->read_pixels_async(request);
    }
    std::vector<AsyncPixelRead> drain_async_pixel_reads() override {
        return inner_->drain_async_pixel_reads();
    }

    void clear_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override {
        inner_->clear_screen(r, g, b, a);
    }
    common::Result<void> copy_to_screen(TextureHandle texture, std::optional<Rect> source,
                                        Rect destination) override {
        return inner_->copy_to_screen(texture, source, destination);
    }
    common::Result<void> copy_to_screen_quad(TextureHandle texture, std::optional<Rect> source,
                                             const CornerQuad& corners,
                                             const CornerQuad& tex_coords) override {
        return inner_->copy_to_screen_quad(texture, source, corners, tex_coords);
    }
    void present() override;
    float shader_time() override { return inner_->shader_time(); }
    void advance_shader_time(float seconds) override { inner_->advance_shader_time(seconds); }
    common::Result<std::vector<std::uint8_t>> read_screen_pixels() override {
        return inner_->read_screen_pixels();
    }

    std::vector<RawInputEvent> poll_events() override { return inner_->poll_events(); }
    void start_text_input() override { inner_->start_text_input(); }
    void stop_text_input() override { inner_->stop_text_input(); }
    common::Result<void> set_custom_cursor(const std::vector<std::uint8_t>& pixels,
                                           std::uint32_t width, std::uint32_t height,
                                           std::int32_t hotspot_x, std::int32_t hotspot_y) override;
    void reset_cursor() override;
    void* raw_window_ptr() override { return inner_->raw_window_ptr(); }
    bool show_confirmation_dialog(const std::string& title, const std::string& message) override {
        return inner_->show_confirmation_dialog(title, message);
    }
    // The renderer underneath, as a caller that needs its concrete type
    // expects.
    std::any as_any_mut() override { return inner_->as_any_mut(); }
    ViewportInfo get_viewport_info() override { return inner_->get_viewport_info(); }

    common::Result<void> create_shader(const std::string& name, const std::string& wgsl_source,
                                       const ShaderSlots& param_slots, const ShaderParams& defaults,
                                       const ShaderSlots& image_bindings) override {
        return inner_->create_shader(name, wgsl_source, param_slots, defaults, image_bindings);
    }
    common::Result<void> set_sprite_shader(std::uint16_t sprite_id,
                                           const std::optional<std::string>& shader_name,
                                           const ShaderParams& params,
                                           const ShaderImages& images) override {
        return inner_->set_sprite_shader(sprite_id, shader_name, params, images);
    }
    common::Result<void> update_sprite_shader_params(std::uint16_t sprite_id,
                                                     const ShaderParams& params) override {
        return inner_->update_sprite_shader_params(sprite_id, params);
    }
    void set_current_sprite_id(std::optional<std::uint16_t> sprite_id) override {
        inner_->set_current_sprite_id(sprite_id);
    }
    void set_current_layer_id(std::optional<std::uint8_t> layer_id) override {
        inner_->set_current_layer_id(layer_id);
    }
    common::Result<void> set_layer_shader(std::uint8_t layer_id,
                                          const std::optional<std::string>& shader_name,
                                          const ShaderParams& params,
                                          const ShaderImages& images) override {
        return inner_->set_layer_shader(layer_id, shader_name, params, images);
    }
    common::Result<void> update_layer_shader_params(std::uint8_t layer_id,
                                                    const ShaderParams& params) override {
        return inner_->update_layer_shader_params(layer_id, params);
    }
    common::Result<void> set_layer_shader_target_texture(
        std::uint8_t layer_id, std::optional<TextureHandle> texture) override {
        return inner_->set_layer_shader_target_texture(layer_id, texture);
    }
    common::Result<void> copy_to_screen_with_shader(const ShaderScreenDraw& draw) override {
        return inner_->copy_to_screen_with_shader(draw);
    }
    bool layer_needs_tilemap_pass(std::uint8_t layer_id) const override {
        return inner_->layer_needs_tilemap_pass(layer_id);
    }
    common::Result<void> render_tilemap(TextureHandle tileset, TextureHandle map,
                                        std::uint32_t map_width, std::uint32_t map_height,
                                        std::uint32_t tile_width, std::uint32_t tile_height,
                                        std::uint32_t tileset_width, std::uint32_t tileset_height,
                                        std::int32_t scroll_x, std::int32_t scroll_y,
                                        Rect destination, std::uint32_t time_ms,
                                        const std::vector<float>& animations, bool wrap_x,
                                        bool wrap_y) override {
        return inner_->render_tilemap(tileset, map, map_width, map_height, tile_width, tile_height,
                                      tileset_width, tileset_height, scroll_x, scroll_y,
                                      destination, time_ms, animations, wrap_x, wrap_y);
    }
    common::Result<void> render_wrapped_layer(TextureHandle texture, std::int32_t scroll_x,
                                              std::int32_t scroll_y, std::uint32_t texture_width,
                                              std::uint32_t texture_height, bool wrap_x,
                                              bool wrap_y, std::uint32_t screen_width,
                                              std::uint32_t screen_height) override {
        return inner_->render_wrapped_layer(texture, scroll_x, scroll_y, texture_width,
                                            texture_height, wrap_x, wrap_y, screen_width,
                                            screen_height);
    }
    common::Result<TextureHandle> create_map_texture(
        std::uint32_t width, std::uint32_t height, const std::vector<std::int32_t>& tiles) override;

  private:
    // Nothing when a width x height texture may be made now, else why not.
    std::optional<std::string> refusal(std::uint64_t width, std::uint64_t height) const;
    // Counts a texture just made, unless it is the engine's own.
    common::Result<TextureHandle> counted(common::Result<TextureHandle> made, std::uint64_t width,
                                          std::uint64_t height);

    std::unique_ptr<Renderer> inner_;
    TextureBudget* budget_;
    // Destroyed, and given back to the budget once the renderer has
    // released them at the next present (it may keep them until then).
    std::uint64_t releasing_ = 0;
    std::unordered_map<std::uint64_t, std::uint64_t> bytes_by_texture_;
    std::uint64_t cursor_bytes_ = 0;
    int engine_own_ = 0;
};

}  // namespace vozorode
