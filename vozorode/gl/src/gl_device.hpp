#pragma once
// The thin layer that issues OpenGL 3.3 calls: programs, textures and their
// framebuffers, growable vertex and index buffers, and the few kinds of draw
// the renderer makes. It holds no drawing logic of its own. The GL context
// must be current on the calling thread.

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "common/expected.hpp"
#include "vozorode/gl/texture_table.hpp"
#include "vozorode/gl/types.hpp"

namespace vozorode::gl {

// A vertex array with its own vertex and index buffers. The buffers grow to
// powers of two and are never shrunk, so a steady frame allocates nothing.
struct MeshBuffers {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    std::size_t vbo_size = 0;
    std::size_t ibo_size = 0;
};

// Where a pass draws: a texture's framebuffer (flipped so texel row 0 is the
// top) or the window (framebuffer 0) with the letterbox viewport.
struct DrawTarget {
    GLuint framebuffer = 0;
    std::int32_t viewport_x = 0;  // GL convention: from the bottom
    std::int32_t viewport_y = 0;
    std::int32_t viewport_w = 0;
    std::int32_t viewport_h = 0;
    bool is_texture = true;
};

struct Program {
    GLuint id = 0;
    GLint flip_y = -1;
    GLint alpha = -1;
};

// A program translated from a user's WGSL module.
struct UserProgram {
    GLuint id = 0;
    GLint frag_y = -1;
};

// Texture units of a user program: unit n serves WGSL binding n (0 and 2
// stay unbound: they are the uniform block and the sampler).
inline constexpr std::size_t kUserTextureUnits = 8;

// Frames presented that the driver may still be working on.
inline constexpr std::size_t kFramesInFlight = 2;

class GlDevice {
  public:
    // Builds the programs, sampler and buffers; the caller's context must be
    // current and at least OpenGL 3.3 core.
    static common::Result<std::unique_ptr<GlDevice>> create();
    ~GlDevice();
    GlDevice(const GlDevice&) = delete;
    GlDevice& operator=(const GlDevice&) = delete;

    // A w x h rgba8 texture; `pixels` rows are `row_pixels` pixels apart, or
    // the texture is left undefined when null.
    GLuint create_texture(std::uint32_t w, std::uint32_t h, const std::uint8_t* pixels,
                          std::uint32_t row_pixels);
    void update_texture(GLuint texture, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                        std::uint32_t h, const std::uint8_t* pixels, std::uint32_t row_pixels);
    GLuint framebuffer_for(TextureEntry& entry);
    void release(const TextureEntry& entry);

    // Reads a region of a framebuffer into `out` (w * h * 4 bytes) in GL row
    // order: texel row order for textures, bottom-up for the window.
    void read(GLuint framebuffer, const PixelRect& region, std::uint8_t* out);
    void copy_region(GLuint source_framebuffer, const PixelRect& region, GLuint dest_texture);

    void begin(const DrawTarget& target);
    // Sends what was drawn so far to the GPU without waiting for it.
    void submit();
    void clear(const Rgba& color);
    void upload(MeshBuffers& mesh, std::span<const std::byte> vertices,
                std::span<const std::uint32_t> indices);
    void draw_colored(MeshBuffers& mesh, std::uint32_t first, std::uint32_t count);
    // Uploads the points and draws them, in order and without blending, into
    // the current target: one transfer and one draw call however many.
    void draw_points(std::span<const PointVertex> points);
    // The points of the draw_point_range calls that follow, in one transfer.
    void upload_points(std::span<const PointVertex> points);
    // Points `first` to `first + count - 1` of the last upload_points, as
    // draw_points draws them.
    void draw_point_range(std::uint32_t first, std::uint32_t count);
    // Replaces the texels of `region` of the current target (a texture)
    // whose `mask` byte is not zero with the rgba8 texel of `colors` at the
    // same place; both are region.w x region.h, rows packed. Two texture
    // transfers and one draw call however many texels are set.
    void draw_stamp(const PixelRect& region, std::uint32_t target_w, std::uint32_t target_h,
                    const std::uint8_t* colors, const std::uint8_t* mask);
    void draw_textured(MeshBuffers& mesh, GLuint texture, float alpha, bool blend,
                       std::uint32_t first, std::uint32_t count);
    // Glyph quads of one atlas (GlyphVertex, from dtt_glyphs()).
    void draw_glyphs(GLuint atlas, std::uint32_t first, std::uint32_t count);
    void draw_tilemap(MeshBuffers& mesh, GLuint tileset, GLuint map,
                      std::span<const float, 68> uniforms);
    void draw_layer_wrap(GLuint layer, std::span<const float, 68> uniforms);

    // Compiles and links a translated user program; the error is the
    // driver's log.
    common::Result<UserProgram> build_user_program(const std::string& vertex,
                                                   const std::string& fragment);
    void delete_program(GLuint program);
    // Draws with a user program; textures[n] goes to unit n (0: none). The
    // fragment position's y is `frag_y_offset + frag_y_scale * gl_FragCoord.y`.
    void draw_user(MeshBuffers& mesh, const UserProgram& program,
                   std::span<const GLuint, kUserTextureUnits> textures,
                   std::span<const float, 68> uniforms, float frag_y_offset, float frag_y_scale,
                   bool blend, std::uint32_t first, std::uint32_t count);

    MeshBuffers& dtt_colored() { return dtt_colored_; }
    MeshBuffers& dtt_textured() { return dtt_textured_; }
    MeshBuffers& dtt_glyphs() { return dtt_glyphs_; }
    MeshBuffers& screen() { return screen_; }
    MeshBuffers& single_quad() { return single_quad_; }

    // Called once a frame has gone to the window: waits until no more than
    // kFramesInFlight frames are unfinished. A swap that does not wait for
    // a display (a virtual one, a software rasterizer) would otherwise let
    // the driver queue frames without end, in memory and in the time its
    // shutdown spends finishing them.
    void frame_presented();
    // Frames presented that the driver may not have finished yet.
    std::size_t frames_in_flight() const;

    // Draw calls issued since the last call.
    std::uint64_t take_draw_calls() { return std::exchange(draw_calls_, 0); }
    // Transfers since the device was made: texel data into textures, and
    // vertex data into buffers.
    std::uint64_t texture_uploads() const { return texture_uploads_; }
    std::uint64_t vertex_uploads() const { return vertex_uploads_; }

    // The first pending GL error as text ("GL_OUT_OF_MEMORY"), clearing them
    // all; none when the device is healthy. Once the context is lost (seen
    // on contexts made with robust access), every call reports
    // GL_CONTEXT_LOST.
    std::optional<std::string> take_error();
    bool lost() const { return lost_; }

  private:
    GlDevice() = default;
    common::Result<void> init();
    void init_mesh(MeshBuffers& mesh, bool textured);
    void use_program(const Program& program);
    void set_blend(bool blend);

    Program colored_;
    Program textured_;
    Program tilemap_;
    Program layer_wrap_;
    Program points_;
    Program stamp_;
    Program glyphs_;
    GLint stamp_rect_ = -1;
    GLint stamp_origin_ = -1;
    // The stamp's colour and mask textures, grown to the largest stamp yet.
    GLuint stamp_colors_ = 0;
    GLuint stamp_mask_ = 0;
    std::uint32_t stamp_w_ = 0;
    std::uint32_t stamp_h_ = 0;
    GLuint sampler_ = 0;
    GLuint uniform_buffer_ = 0;
    GLuint empty_vao_ = 0;
    MeshBuffers dtt_colored_;
    MeshBuffers dtt_textured_;
    MeshBuffers dtt_glyphs_;
    MeshBuffers screen_;
    MeshBuffers single_quad_;
    MeshBuffers points_mesh_;
    GLuint current_program_ = 0;
    std::optional<bool> blend_;
    std::uint64_t draw_calls_ = 0;
    std::uint64_t texture_uploads_ = 0;
    std::uint64_t vertex_uploads_ = 0;
    // The fences of the last frames presented, oldest at next_fence_.
    std::array<GLsync, kFramesInFlight> frame_fences_{};
    std::size_t next_fence_ = 0;
    bool robust_ = false;
    bool lost_ = false;
    float flip_y_ = 0.0f;  // no target yet: the first begin() sets the uniforms
};

}  // namespace vozorode::gl
