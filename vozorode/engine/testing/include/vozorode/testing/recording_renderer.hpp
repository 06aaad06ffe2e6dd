/*
 * Every method overridden below adds its line to calls_ as well as running the SoftwareRenderer
 * version, so one test run yields both a call list and pixels that can be checked against each
 * other. Lines stay in call order until clear_calls empties the list, and calls_starting picks out
 * those with a given prefix. Virtual methods this class does not override, such as read_pixels or
 * texture_size, go straight to SoftwareRenderer with no override of this class in between.
 */
#pragma once
// A Renderer that writes one line per call, drawing-context calls included,
// and hands every call on to a SoftwareRenderer, so tests can check both the
// calls and their pixels.

#include "vozorode/testing/software_renderer.hpp"

#include <string>
#include <vector>

namespace vozorode::testing {

// Being derived from SoftwareRenderer, it keeps all the test controls, counters and frame reads of
// that class alongside the call log.
class RecordingRenderer final : public SoftwareRenderer {
  public:
    // Lines such as "draw_to_texture 3", "set_color 255 255 255 255",
    // "draw_point 3 4", "write_pixel 3 3 4".
    const std::vector<std::string>& calls() const { return calls_; }
    // Lets a test drop the calls made while setting up, so its checks see only the step under
    // test.
    void clear_calls() { calls_.clear(); }
    // The recorded lines that start with `prefix`.
    std::vector<std::string> calls_starting(std::string_view prefix) const;
    // Public, so code outside the renderer can add its own lines, which then sit in order among
    // the renderer's lines.
    void record(std::string line) { calls_.push_back(std::move(line)); }

    common::Result<WindowInfo> create_window(std::uint32_t width, std::uint32_t height,
                                             const std::string& title, float scale_x, float scale_y,
                                             bool fullscreen) override;
    common::Result<TextureHandle> create_render_target(std::uint32_t width,
                                                       std::uint32_t height) override;
    common::Result<TextureHandle> create_texture_from_pixels(
        std::uint32_t width, std::uint32_t height,
        const std::vector<std::uint8_t>& pixels) override;
    common::Result<void> update_texture_pixels(TextureHandle texture,
                                               const std::vector<std::uint8_t>& pixels,
                                               std::uint32_t bytes_per_row) override;
    void destroy_texture(TextureHandle texture) override;
    // Its lines include those of the drawing-context calls made inside draw, in the order the
    // procedure makes them.
    common::Result<void> draw_to_texture(TextureHandle target, const DrawProcedure& draw) override;
    common::Result<void> write_pixel(TextureHandle texture, std::int32_t x, std::int32_t y,
                                     std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a) override;
    // "write_pixels <texture> <count>", then each pixel as write_pixel.
    common::Result<void> write_pixels(TextureHandle texture,
                                      std::span<const PixelWrite> pixels) override;
    common::Result<TextureHandle> copy_texture_region(TextureHandle source, Rect region) override;
    void clear_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override;
    common::Result<void> copy_to_screen(TextureHandle texture, std::optional<Rect> source,
                                        Rect destination) override;
    void present() override;
    void start_text_input() override;
    void stop_text_input() override;
    common::Result<void> set_layer_shader(std::uint8_t layer_id,
                                          const std::optional<std::string>& shader_name,
                                          const ShaderParams& params,
                                          const ShaderImages& images) override;
    common::Result<void> update_sprite_shader_params(std::uint16_t sprite_id,
                                                     const ShaderParams& params) override;
    common::Result<void> update_layer_shader_params(std::uint8_t layer_id,
                                                    const ShaderParams& params) override;
    common::Result<TextureHandle> create_map_texture(
        std::uint32_t width, std::uint32_t height, const std::vector<std::int32_t>& tiles) override;

  private:
    // Grows with every recorded call until clear_calls empties it.
    std::vector<std::string> calls_{};
};

}  // namespace vozorode::testing
