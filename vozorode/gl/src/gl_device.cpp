/*
 * Wraps a current OpenGL 3.3 context in a device that links the built-in shader programs, owns the
 * shared sampler, uniform buffer and vertex arrays, and issues each kind of draw the renderer
 * makes. create() checks the version and runs init(), which builds every program through link()
 * and fixes the buffer layouts and global state. The draw methods share cached state
 * (current_program_, blend_, flip_y_) to skip redundant GL calls, so that state must match the
 * context: any code that changes the program in use updates current_program_ as well. Buffers grow
 * to powers of two, frame_presented() rotates a ring of fences, and take_error() drains pending GL
 * errors.
 */
#include "gl_device.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "gl_programs.hpp"
#include "vozorode/wgsl/translate.hpp"

namespace vozorode::gl {

namespace {

// A mesh whose data stays under these byte sizes keeps its first allocation.
constexpr std::size_t kMinVertexBuffer = 4096;
constexpr std::size_t kMinIndexBuffer = 2048;
// The one uniform-block binding point: both block names in link() and uniform_buffer_ in init()
// use it, so every program reads the same buffer.
constexpr GLuint kUniformsBinding = 0;
// The longest the device waits for an old frame to be finished.
constexpr GLuint64 kFenceWaitNs = 1'000'000'000;

// The next power of two, but never below minimum: needed 5000 with minimum 4096 gives 8192, needed
// 100 gives 4096, and needed 0 gives bit_ceil(0) = 1, hence the minimum.
std::size_t grown_size(std::size_t needed, std::size_t minimum) {
    return std::max(minimum, std::bit_ceil(needed));
}

// Returns the shader only on success; on failure the shader is deleted and the driver's info log
// becomes the error.
common::Result<GLuint> compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_FALSE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // At least one byte, so log.data() is writable even when the reported length is 0; going
        // through c_str() then drops the trailing NUL.
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        glDeleteShader(shader);
        return common::unexpected(std::string(log.c_str()));
    }
    return shader;
}

// Builds and links one program, prefixing any error with name and the failing stage. Shaders are
// deleted right after linking, and the program keeps them while it exists. On success the new
// program is left in use, which callers must mirror in current_program_. Sampler units and uniform
// block bindings are program state, so they are set here once and never again.
common::Result<Program> link(const char* name, const char* vertex, const char* fragment) {
    auto vs = compile(GL_VERTEX_SHADER, vertex);
    if (!vs) return common::unexpected(std::string(name) + " vertex stage: " + vs.error());
    auto fs = compile(GL_FRAGMENT_SHADER, fragment);
    if (!fs) {
        // Frees the already compiled vertex shader so a fragment failure leaks nothing.
        glDeleteShader(*vs);
        return common::unexpected(std::string(name) + " fragment stage: " + fs.error());
    }
    Program program;
    program.id = glCreateProgram();
    glAttachShader(program.id, *vs);
    glAttachShader(program.id, *fs);
    glLinkProgram(program.id);
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = 0;
    glGetProgramiv(program.id, GL_LINK_STATUS, &ok);
    if (ok == GL_FALSE) {
        GLint length = 0;
        glGetProgramiv(program.id, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program.id, length, nullptr, log.data());
        glDeleteProgram(program.id);
        return common::unexpected(std::string(name) + " link: " + log.c_str());
    }
    // Both are -1 when the program lacks the uniform; glUniform calls on -1 are ignored by GL, so
    // begin() and draw_textured need no check.
    program.flip_y = glGetUniformLocation(program.id, "u_flip_y");
    program.alpha = glGetUniformLocation(program.id, "u_alpha");
    // glUniform1i affects the program in use, so it must be current before the sampler assignments
    // below.
    glUseProgram(program.id);
    // Texture units: the main texture on 0, a second one (the map) on 1.
    for (const char* sampler : {"u_texture", "u_tileset", "u_layer"}) {
        // A sampler name the program does not declare is skipped.
        const GLint loc = glGetUniformLocation(program.id, sampler);
        if (loc >= 0) glUniform1i(loc, 0);
    }
    if (const GLint loc = glGetUniformLocation(program.id, "u_map"); loc >= 0) glUniform1i(loc, 1);
    // Whichever block the program declares, the built-in one or the translator's, ends up reading
    // uniform_buffer_.
    const GLuint block = glGetUniformBlockIndex(program.id, "Uniforms");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program.id, block, kUniformsBinding);
    const std::string user_block(wgsl::kUniformBlockName);
    const GLuint vz_block = glGetUniformBlockIndex(program.id, user_block.c_str());
    if (vz_block != GL_INVALID_INDEX) {
        glUniformBlockBinding(program.id, vz_block, kUniformsBinding);
    }
    // Each user sampler named prefix plus n reads unit n, e.g. the one ending in 3 reads unit 3,
    // matching textures[3] in draw_user.
    for (std::size_t unit = 0; unit < kUserTextureUnits; ++unit) {
        const std::string name = std::string(wgsl::kTextureUniformPrefix) + std::to_string(unit);
        const GLint loc = glGetUniformLocation(program.id, name.c_str());
        if (loc >= 0) glUniform1i(loc, static_cast<GLint>(unit));
    }
    return program;
}

// Any code not listed maps to "unknown GL error".
const char* error_name(GLenum error) {
    switch (error) {
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        case GL_CONTEXT_LOST:
            return "GL_CONTEXT_LOST";
        default:
            return "unknown GL error";
    }
}

}  // namespace

// epoxy reports versions as major*10+minor (33 for 3.3), so older contexts are refused before any
// GL object is made. If init() fails, the unique_ptr destroys the partly built device.
common::Result<std::unique_ptr<GlDevice>> GlDevice::create() {
    if (epoxy_gl_version() < 33) {
        return common::unexpected(std::string("OpenGL 3.3 is not available (version ") +
                                  std::to_string(epoxy_gl_version()) + ")");
    }
    // Plain new, because the constructor is private.
    std::unique_ptr<GlDevice> device(new GlDevice());
    if (auto ok = device->init(); !ok) return common::unexpected(ok.error());
    return device;
}

// Links the seven programs from the Spec table, writing each into its member, and returns at the
// first failure, leaving those already built to the destructor. It then sets stamp uniforms,
// sampler, uniform buffer, vertex layouts and fixed state, and a final take_error() turns any GL
// error made during setup into a failed creation.
common::Result<void> GlDevice::init() {
    struct Spec {
        Program* program;
        const char* name;
        const char* vertex;
        const char* fragment;
    };
    const Spec specs[] = {
        {&colored_, "colored_shader", programs::kColoredVertex, programs::kColoredFragment},
        {&textured_, "textured_shader", programs::kTexturedVertex, programs::kTexturedFragment},
        {&tilemap_, "tilemap_shader", programs::kTexturedVertex, programs::kTilemapFragment},
        {&layer_wrap_, "layer_wrap_shader", programs::kLayerWrapVertex,
         programs::kLayerWrapFragment},
        {&points_, "point_shader", programs::kPointVertex, programs::kPointFragment},
        {&glyphs_, "glyph_shader", programs::kGlyphVertex, programs::kGlyphFragment},
        {&stamp_, "stamp_shader", programs::kStampVertex, programs::kStampFragment},
    };
    for (const Spec& spec : specs) {
        auto program = link(spec.name, spec.vertex, spec.fragment);
        if (!program) return common::unexpected(program.error());
        *spec.program = *program;
    }
    // link() left the stamp program in use when it was the last one built.
    glUseProgram(stamp_.id);
    // The stamp's mask sampler reads unit 1, where draw_stamp binds stamp_mask_.
    glUniform1i(glGetUniformLocation(stamp_.id, "u_mask"), 1);
    stamp_rect_ = glGetUniformLocation(stamp_.id, "u_rect");
    stamp_origin_ = glGetUniformLocation(stamp_.id, "u_origin");
    // Must match the program actually in use, or use_program would skip a glUseProgram that is
    // needed.
    current_program_ = stamp_.id;
    // One nearest, clamp-to-edge sampler on units 0 and 1; a bound sampler object overrides each
    // texture's own filter and wrap parameters.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindSampler(0, sampler_);
    glBindSampler(1, sampler_);
    glGenBuffers(1, &uniform_buffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, uniform_buffer_);
    // 68 floats (272 bytes), the size of every uniforms span taken by draw_tilemap,
    // draw_layer_wrap and draw_user; its contents stay undefined until one of them writes it.
    glBufferData(GL_UNIFORM_BUFFER, 68 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, kUniformsBinding, uniform_buffer_);
    // A vertex array with no attributes, bound for draws that take only a vertex count (stamp,
    // layer wrap), since the core profile needs some vertex array bound to draw.
    glGenVertexArrays(1, &empty_vao_);
    init_mesh(dtt_colored_, false);
    init_mesh(dtt_textured_, true);
    init_mesh(screen_, true);
    init_mesh(single_quad_, true);
    // The point mesh has no index buffer (ibo stays 0) because points are drawn with glDrawArrays:
    // xy floats on attribute 0, four normalized colour bytes at byte 8 on attribute 1.
    glGenVertexArrays(1, &points_mesh_.vao);
    glGenBuffers(1, &points_mesh_.vbo);
    glBindVertexArray(points_mesh_.vao);
    glBindBuffer(GL_ARRAY_BUFFER, points_mesh_.vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(PointVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PointVertex),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glBindVertexArray(0);
    // Starts from the untextured layout, keeping its element buffer, then re-points attributes 0
    // and 1 and adds 2 and 3 with GlyphVertex's stride: two floats at byte 0, two at 8, four bytes
    // at 16 and four at 20.
    init_mesh(dtt_glyphs_, false);
    glBindVertexArray(dtt_glyphs_.vao);
    glBindBuffer(GL_ARRAY_BUFFER, dtt_glyphs_.vbo);
    constexpr GLsizei kGlyphStride = sizeof(GlyphVertex);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kGlyphStride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kGlyphStride,
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, kGlyphStride,
                          reinterpret_cast<const void*>(4 * sizeof(float)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, kGlyphStride,
                          reinterpret_cast<const void*>(4 * sizeof(float) + 4));
    glBindVertexArray(0);
    glPointSize(1.0f);
    // Pixels must come out exactly as computed: no dithering, and no
    // multisampling should the window's framebuffer have samples.
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    // Colour blends by straight alpha; destination alpha becomes srcA + dstA*(1-srcA), e.g. 0.5
    // over 1 stays 1, so blending never makes a target more transparent.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Alignment 1 lets rows of any width, such as a 3-byte row of a 3-texel R8 mask, be uploaded
    // and read back without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // The reset status is queried only when the context was made with robust access and is at
    // least 4.5, where glGetGraphicsResetStatus is core.
    robust_ = (flags & GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT) != 0 && epoxy_gl_version() >= 45;
    if (auto error = take_error()) {
        return common::unexpected("Creating the built-in pipelines failed: " + *error);
    }
    return {};
}

// Zero program and texture names are skipped; the mesh and buffer deletions may be passed 0 when
// init() stopped early, which GL ignores.
GlDevice::~GlDevice() {
    for (const GLsync fence : frame_fences_) {
        if (fence != nullptr) glDeleteSync(fence);
    }
    for (const Program* p :
         {&colored_, &textured_, &tilemap_, &layer_wrap_, &points_, &stamp_, &glyphs_}) {
        if (p->id != 0) glDeleteProgram(p->id);
    }
    for (const GLuint texture : {stamp_colors_, stamp_mask_}) {
        if (texture != 0) glDeleteTextures(1, &texture);
    }
    for (MeshBuffers* mesh :
         {&dtt_colored_, &dtt_textured_, &dtt_glyphs_, &screen_, &single_quad_, &points_mesh_}) {
        glDeleteVertexArrays(1, &mesh->vao);
        glDeleteBuffers(1, &mesh->vbo);
        glDeleteBuffers(1, &mesh->ibo);
    }
    glDeleteVertexArrays(1, &empty_vao_);
    glDeleteBuffers(1, &uniform_buffer_);
    glDeleteSamplers(1, &sampler_);
}

// Position is attribute 0 in both layouts; attribute 1 is two float texcoords or four normalized
// colour bytes, both at byte 8. The element buffer binding is stored in the vertex array, so
// binding it later restores that buffer too.
void GlDevice::init_mesh(MeshBuffers& mesh, bool textured) {
    glGenVertexArrays(1, &mesh.vao);
    glGenBuffers(1, &mesh.vbo);
    glGenBuffers(1, &mesh.ibo);
    glBindVertexArray(mesh.vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ibo);
    const GLsizei stride = textured ? sizeof(TexturedVertex) : sizeof(ColoredVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    if (textured) {
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(2 * sizeof(float)));
    } else {
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<const void*>(2 * sizeof(float)));
    }
    glBindVertexArray(0);
}

// MAX_LEVEL 0 makes the single level complete without mipmaps. row_pixels is the source stride,
// e.g. a 16-wide patch of a 64-wide image passes 64. The texture is left bound to the active unit,
// and a null pixels allocates without a transfer, which is not counted.
GLuint GlDevice::create_texture(std::uint32_t w, std::uint32_t h, const std::uint8_t* pixels,
                                std::uint32_t row_pixels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pixels));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (pixels != nullptr) ++texture_uploads_;
    // Reset so later uploads, such as draw_stamp's, read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return texture;
}

// Writes a w x h block at (x, y) with the same stride rule as create_texture; every call counts as
// one transfer.
void GlDevice::update_texture(GLuint texture, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                              std::uint32_t h, const std::uint8_t* pixels,
                              std::uint32_t row_pixels) {
    ++texture_uploads_;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pixels));
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y),
                    static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Made on first use and cached in the entry; only that first call leaves it bound to
// GL_FRAMEBUFFER.
GLuint GlDevice::framebuffer_for(TextureEntry& entry) {
    if (entry.gl_framebuffer != 0) return entry.gl_framebuffer;
    glGenFramebuffers(1, &entry.gl_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, entry.gl_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, entry.gl_texture,
                           0);
    return entry.gl_framebuffer;
}

// The entry's names are not reset, since it is const; the caller must not use them again.
void GlDevice::release(const TextureEntry& entry) {
    if (entry.gl_framebuffer != 0) glDeleteFramebuffers(1, &entry.gl_framebuffer);
    if (entry.gl_texture != 0) glDeleteTextures(1, &entry.gl_texture);
}

// region.y counts from the framebuffer's bottom edge, as glReadPixels does, and pack alignment 1
// makes the output exactly w*h*4 bytes.
void GlDevice::read(GLuint framebuffer, const PixelRect& region, std::uint8_t* out) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(region.x, region.y, static_cast<GLsizei>(region.w), static_cast<GLsizei>(region.h),
                 GL_RGBA, GL_UNSIGNED_BYTE, out);
}

// Copies into the destination's corner (0, 0), so that texture must be at least region.w x
// region.h.
void GlDevice::copy_region(GLuint source_framebuffer, const PixelRect& region,
                           GLuint dest_texture) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source_framebuffer);
    glBindTexture(GL_TEXTURE_2D, dest_texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, region.x, region.y, static_cast<GLsizei>(region.w),
                        static_cast<GLsizei>(region.h));
}

// Binds the target and viewport, then sets u_flip_y in every built-in program whenever the sign
// changes: -1 for textures, 1 for the window. flip_y_ starts at 0, so the first call always sets
// them; each program becomes current in turn, ending with glyphs_, and user programs are not
// touched.
void GlDevice::begin(const DrawTarget& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(target.viewport_x, target.viewport_y, target.viewport_w, target.viewport_h);
    const float flip = target.is_texture ? -1.0f : 1.0f;
    if (flip != flip_y_) {
        flip_y_ = flip;
        for (const Program* p :
             {&colored_, &textured_, &tilemap_, &layer_wrap_, &points_, &stamp_, &glyphs_}) {
            glUseProgram(p->id);
            glUniform1f(p->flip_y, flip);
            current_program_ = p->id;
        }
    }
}

// Queues the commands without waiting for them to finish.
void GlDevice::submit() {
    glFlush();
}

void GlDevice::clear(const Rgba& color) {
    glClearColor(color.r, color.g, color.b, color.a);
    // The scissor test is off, so the whole attachment is cleared, not only the viewport.
    glClear(GL_COLOR_BUFFER_BIT);
}

// Binding the mesh's vertex array first makes the ELEMENT_ARRAY_BUFFER target reach this mesh's
// ibo. Both buffers are rewritten from byte 0; when data outgrows a buffer it is reallocated to
// grown_size, e.g. 5000 vertex bytes into 4096 bytes gives 8192, discarding old contents that are
// rewritten anyway.
void GlDevice::upload(MeshBuffers& mesh, std::span<const std::byte> vertices,
                      std::span<const std::uint32_t> indices) {
    ++vertex_uploads_;
    glBindVertexArray(mesh.vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    if (mesh.vbo_size < vertices.size()) {
        mesh.vbo_size = grown_size(vertices.size(), kMinVertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vbo_size), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size()), vertices.data());
    const std::size_t index_bytes = indices.size() * sizeof(std::uint32_t);
    if (mesh.ibo_size < index_bytes) {
        mesh.ibo_size = grown_size(index_bytes, kMinIndexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.ibo_size), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(index_bytes),
                    indices.data());
}

void GlDevice::use_program(const Program& program) {
    // Skips the call when the cache says the program is already in use.
    if (current_program_ == program.id) return;
    glUseProgram(program.id);
    current_program_ = program.id;
}

void GlDevice::set_blend(bool blend) {
    // blend_ starts empty, so the first call always sets the GL state.
    if (blend_ == blend) return;
    blend_ = blend;
    if (blend) {
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
}

void GlDevice::draw_colored(MeshBuffers& mesh, std::uint32_t first, std::uint32_t count) {
    use_program(colored_);
    set_blend(true);
    glBindVertexArray(mesh.vao);
    ++draw_calls_;
    // first is an index position turned into a byte offset: first 6 reads from byte 24.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::uintptr_t{first} * sizeof(std::uint32_t)));
}

// One upload and one draw; an empty span does nothing, leaving points uploaded earlier in place.
void GlDevice::draw_points(std::span<const PointVertex> points) {
    if (points.empty()) return;
    upload_points(points);
    draw_point_range(0, static_cast<std::uint32_t>(points.size()));
}

void GlDevice::upload_points(std::span<const PointVertex> points) {
    if (points.empty()) return;
    ++vertex_uploads_;
    const std::size_t bytes = points.size_bytes();
    glBindVertexArray(points_mesh_.vao);
    glBindBuffer(GL_ARRAY_BUFFER, points_mesh_.vbo);
    if (points_mesh_.vbo_size < bytes) {
        points_mesh_.vbo_size = grown_size(bytes, kMinVertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points_mesh_.vbo_size), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), points.data());
}

// Counts as a draw only when count is not zero.
void GlDevice::draw_point_range(std::uint32_t first, std::uint32_t count) {
    if (count == 0) return;
    use_program(points_);
    set_blend(false);
    glBindVertexArray(points_mesh_.vao);
    ++draw_calls_;
    glDrawArrays(GL_POINTS, static_cast<GLint>(first), static_cast<GLsizei>(count));
}

void GlDevice::draw_stamp(const PixelRect& region, std::uint32_t target_w, std::uint32_t target_h,
                          const std::uint8_t* colors, const std::uint8_t* mask) {
    // An empty region makes no texture or draw call.
    if (region.w == 0 || region.h == 0) return;
    if (stamp_w_ < region.w || stamp_h_ < region.h) {
        // Grown in powers of two (at most to the target's size), so a batch
        // that spreads a little further each frame does not remake them.
        const auto grown = [](std::uint32_t have, std::uint32_t need, std::uint32_t target) {
            return std::max(have, std::clamp(std::bit_ceil(need), need, std::max(need, target)));
        };
        // Each side grows to its next power of two, held between need and the target's size: need
        // 300 with target 1024 gives 512, target 400 gives 400, and target 200 gives 300.
        // Reallocating discards texels, which is harmless since both textures are rewritten below.
        stamp_w_ = grown(stamp_w_, region.w, target_w);
        stamp_h_ = grown(stamp_h_, region.h, target_h);
        for (GLuint* texture : {&stamp_colors_, &stamp_mask_}) {
            if (*texture == 0) glGenTextures(1, texture);
            glBindTexture(GL_TEXTURE_2D, *texture);
            const bool is_mask = texture == &stamp_mask_;
            glTexImage2D(GL_TEXTURE_2D, 0, is_mask ? GL_R8 : GL_RGBA8,
                         static_cast<GLsizei>(stamp_w_), static_cast<GLsizei>(stamp_h_), 0,
                         is_mask ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
    }
    const auto w = static_cast<GLsizei>(region.w);
    const auto h = static_cast<GLsizei>(region.h);
    // Two transfers per call, whatever the region's size.
    texture_uploads_ += 2;
    // The mask goes to unit 1 and the colours to unit 0, where the stamp program's samplers read
    // them; unit 0 is left active as the other draws expect.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, stamp_mask_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, mask);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, stamp_colors_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, colors);
    use_program(stamp_);
    set_blend(false);
    // The region's corners in target pixels are mapped through clip for the quad, while u_origin
    // keeps the pixel origin itself.
    const ClipSpace clip{static_cast<float>(target_w), static_cast<float>(target_h)};
    const Vec2 top_left = clip(static_cast<float>(region.x), static_cast<float>(region.y));
    const Vec2 bottom_right = clip(static_cast<float>(region.x) + static_cast<float>(region.w),
                                   static_cast<float>(region.y) + static_cast<float>(region.h));
    glUniform4f(stamp_rect_, top_left.x, top_left.y, bottom_right.x, bottom_right.y);
    glUniform2i(stamp_origin_, region.x, region.y);
    glBindVertexArray(empty_vao_);
    ++draw_calls_;
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void GlDevice::draw_textured(MeshBuffers& mesh, GLuint texture, float alpha, bool blend,
                             std::uint32_t first, std::uint32_t count) {
    use_program(textured_);
    set_blend(blend);
    // Alpha is set on every call, because it is a uniform of the shared textured program.
    glUniform1f(textured_.alpha, alpha);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(mesh.vao);
    ++draw_calls_;
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::uintptr_t{first} * sizeof(std::uint32_t)));
}

// Indices come from dtt_glyphs_, whatever mesh was used to upload them.
void GlDevice::draw_glyphs(GLuint atlas, std::uint32_t first, std::uint32_t count) {
    use_program(glyphs_);
    set_blend(true);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glBindVertexArray(dtt_glyphs_.vao);
    ++draw_calls_;
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::uintptr_t{first} * sizeof(std::uint32_t)));
}

// Writes the uniforms into the shared buffer, binds the map on unit 1 and the tileset on 0, and
// always draws the first six indices of mesh: one quad.
void GlDevice::draw_tilemap(MeshBuffers& mesh, GLuint tileset, GLuint map,
                            std::span<const float, 68> uniforms) {
    use_program(tilemap_);
    set_blend(true);
    glBindBuffer(GL_UNIFORM_BUFFER, uniform_buffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, 68 * sizeof(float), uniforms.data());
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, map);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tileset);
    glBindVertexArray(mesh.vao);
    ++draw_calls_;
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
}

// Six vertices with no vertex data; the layer is sampled on unit 0.
void GlDevice::draw_layer_wrap(GLuint layer, std::span<const float, 68> uniforms) {
    use_program(layer_wrap_);
    set_blend(true);
    glBindBuffer(GL_UNIFORM_BUFFER, uniform_buffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, 68 * sizeof(float), uniforms.data());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, layer);
    glBindVertexArray(empty_vao_);
    ++draw_calls_;
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

common::Result<UserProgram> GlDevice::build_user_program(const std::string& vertex,
                                                         const std::string& fragment) {
    auto linked = link("shader", vertex.c_str(), fragment.c_str());
    // link() leaves its program in use: forget the cached one.
    current_program_ = linked ? linked->id : current_program_;
    if (!linked) return common::unexpected(linked.error());
    // frag_y is -1 when the program lacks this uniform, and draw_user then skips it.
    const std::string frag_y(wgsl::kFragmentYUniform);
    return UserProgram{linked->id, glGetUniformLocation(linked->id, frag_y.c_str())};
}

void GlDevice::delete_program(GLuint program) {
    // Program 0 is never deleted; clearing the cache makes a later program given the same name get
    // its glUseProgram.
    if (program == 0) return;
    if (current_program_ == program) current_program_ = 0;
    glDeleteProgram(program);
}

// Binds all eight units each call and gives every unit the shared sampler, so units 2 to 7 also
// filter nearest and clamp. The uniform buffer is rewritten before the draw, and unit 0 is left
// active.
void GlDevice::draw_user(MeshBuffers& mesh, const UserProgram& program,
                         std::span<const GLuint, kUserTextureUnits> textures,
                         std::span<const float, 68> uniforms, float frag_y_offset,
                         float frag_y_scale, bool blend, std::uint32_t first, std::uint32_t count) {
    if (current_program_ != program.id) {
        glUseProgram(program.id);
        current_program_ = program.id;
    }
    set_blend(blend);
    if (program.frag_y >= 0) glUniform2f(program.frag_y, frag_y_offset, frag_y_scale);
    glBindBuffer(GL_UNIFORM_BUFFER, uniform_buffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, 68 * sizeof(float), uniforms.data());
    for (std::size_t unit = kUserTextureUnits; unit-- > 0;) {
        // Unused units are unbound too, so no earlier draw's texture shows.
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
        glBindSampler(static_cast<GLuint>(unit), sampler_);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(mesh.vao);
    ++draw_calls_;
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::uintptr_t{first} * sizeof(std::uint32_t)));
}

// With two slots, frame 1's fence goes in slot 0 and frame 2's in slot 1; frame 3 then waits on
// frame 1's fence before replacing it. The wait's result is ignored, and the flush bit makes sure
// the fence being waited on has reached the driver.
void GlDevice::frame_presented() {
    // The oldest fence is that of the frame kFramesInFlight frames ago.
    GLsync& oldest = frame_fences_[next_fence_];
    if (oldest != nullptr) {
        // Bounded, so that a driver that never finishes cannot hold the
        // player: past it the frame is let go unfinished.
        (void)glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceWaitNs);
        glDeleteSync(oldest);
    }
    oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The fence reaches the driver now, not with the next frame's commands.
    glFlush();
    next_fence_ = (next_fence_ + 1) % kFramesInFlight;
}

// Empty slots (fewer than kFramesInFlight frames presented) are skipped; a fence counts while not
// yet signalled.
std::size_t GlDevice::frames_in_flight() const {
    std::size_t unfinished = 0;
    for (const GLsync fence : frame_fences_) {
        if (fence == nullptr) continue;
        GLint status = GL_UNSIGNALED;
        glGetSynciv(fence, GL_SYNC_STATUS, 1, nullptr, &status);
        if (status != GL_SIGNALED) ++unfinished;
    }
    return unfinished;
}

// Once lost_ is set it stays set, so every later call reports GL_CONTEXT_LOST without asking GL.
// Otherwise up to 16 pending errors are read and cleared, and only the first one's name is
// returned.
std::optional<std::string> GlDevice::take_error() {
    if (lost_) return std::string(error_name(GL_CONTEXT_LOST));
    if (robust_ && glGetGraphicsResetStatus() != GL_NO_ERROR) {
        lost_ = true;
        return std::string(error_name(GL_CONTEXT_LOST));
    }
    std::optional<std::string> first;
    // Bounded: a lost context may report the same error forever.
    for (int i = 0; i < 16; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        if (!first) first = error_name(error);
    }
    return first;
}

}  // namespace vozorode::gl
