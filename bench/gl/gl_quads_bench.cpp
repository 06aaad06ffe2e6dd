// Renderer time per frame for 10,000 textured quads, measured against a
// minimal SDL2 + OpenGL program that uploads the same quads and draws them
// in one call. Both finish the GPU work of each frame before the next, so
// the times include rasterisation. Run under SDL_VIDEODRIVER=offscreen (the
// default here) or on a desktop.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "vozorode/gl/wgpu_renderer.hpp"

namespace {

// Shared geometry: a 640 by 480 window, 8 by 8 pixel quads and a 16 by 16 texture.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuads = 10000;
constexpr int kQuadSize = 8;
constexpr int kTextureSize = 16;

struct QuadPos {
    int x, y;
};

// Built once on first use and shared by both quad benchmarks, so the renderer and raw GL draw the
// same positions. A 32-bit linear congruential step from a fixed seed repeats them every run;
// dropping the low 8 bits and taking the remainder by 632 for x or 472 for y keeps every 8-pixel
// quad inside the window.
const std::vector<QuadPos>& quad_positions() {
    static const std::vector<QuadPos> positions = [] {
        std::vector<QuadPos> out;
        std::uint32_t seed = 12345;
        for (int i = 0; i < kQuads; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int x = static_cast<int>((seed >> 8) % (kWidth - kQuadSize));
            seed = seed * 1664525u + 1013904223u;
            const int y = static_cast<int>((seed >> 8) % (kHeight - kQuadSize));
            out.push_back({x, y});
        }
        return out;
    }();
    return positions;
}

// A 16 by 16 RGBA checkerboard of 4 by 4 cells, four bytes per pixel in row order, 1,024 bytes in
// all; cell (0, 0) is the bright colour because (0 + 0) % 2 == 0.
std::vector<std::uint8_t> checker_pixels() {
    std::vector<std::uint8_t> p;
    for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) {
            const bool on = ((x / 4) + (y / 4)) % 2 == 0;
            p.insert(p.end(), {std::uint8_t(on ? 255 : 40), std::uint8_t(on ? 200 : 40), 80, 255});
        }
    }
    return p;
}

// setenv with overwrite 0 supplies the offscreen driver only when SDL_VIDEODRIVER is unset, so a
// desktop run keeps its own choice. The renderer's GL attributes are requested before
// SDL_CreateWindow so the window is made with them. Returns nullptr on failure, leaving
// SDL_GetError for the caller.
SDL_Window* open_window() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    vozorode::WgpuRenderer::request_gl_attributes();
    return SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

// Undoes open_window; each caller reaches it only after the renderer or GL context using the
// window is gone.
void close_window(SDL_Window* window) {
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The renderer lives in an inner scope so it is destroyed before close_window destroys the window
// it draws into. Each iteration clears, issues one copy_to_screen per quad with its result
// discarded, presents, and waits on glFinish so the frame's GPU work is counted.
void BM_Renderer10000Quads(benchmark::State& state) {
    SDL_Window* window = open_window();
    if (window == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    {
        vozorode::WgpuRenderer renderer(window);
        // A failed create_window skips the benchmark with the renderer's message and closes the
        // window before returning.
        if (auto info = renderer.create_window(kWidth, kHeight, "bench", 1, 1, false); !info) {
            state.SkipWithError(info.error().c_str());
            close_window(window);
            return;
        }
        // Vsync off so the frame time is not capped by the display refresh.
        renderer.set_vsync(false);
        // The texture is created once, outside the timed loop.
        const auto texture =
            *renderer.create_texture_from_pixels(kTextureSize, kTextureSize, checker_pixels());
        const auto& positions = quad_positions();
        for (auto _ : state) {
            renderer.clear_screen(0, 0, 0, 255);
            for (const QuadPos& p : positions) {
                (void)renderer.copy_to_screen(texture, std::nullopt,
                                              vozorode::Rect{p.x, p.y, kQuadSize, kQuadSize});
            }
            renderer.present();
            glFinish();
        }
    }
    close_window(window);
}
BENCHMARK(BM_Renderer10000Quads)->Unit(benchmark::kMillisecond);

// One small drawing into a layer, drawn at once as a picture or a text is,
// or queued as the engine's shapes are: queued drawings reach the GPU
// together, a long run at a time, and the last run by the read after the
// measurement.
void draw_one_rect_each(benchmark::State& state, bool queued) {
    SDL_Window* window = open_window();
    if (window == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    {
        vozorode::WgpuRenderer renderer(window);
        if (auto info = renderer.create_window(kWidth, kHeight, "bench", 1, 1, false); !info) {
            state.SkipWithError(info.error().c_str());
            close_window(window);
            return;
        }
        // One 640 by 480 layer made before timing; every iteration draws into it.
        const auto layer = *renderer.create_render_target(kWidth, kHeight);
        // i sets the green byte, which wraps through the uint8 cast, and walks the 3 by 3
        // rectangle across the layer row by row: i = 645 places it at (5, 1).
        std::int32_t i = 0;
        for (auto _ : state) {
            const auto draw = [&](vozorode::DrawingContext& c) {
                c.set_color(255, static_cast<std::uint8_t>(i), 0, 255);
                c.fill_rect(i % kWidth, (i / kWidth) % kHeight, 3, 3);
            };
            if (queued) {
                (void)renderer.queue_draw_to_texture(layer, draw);
            } else {
                (void)renderer.draw_to_texture(layer, draw);
            }
            ++i;
        }
        if (queued) (void)renderer.read_pixels(layer, vozorode::Rect{0, 0, 1, 1});
        // Waits for the remaining GPU work before the renderer and window are torn down.
        glFinish();
    }
    close_window(window);
}

void BM_DrawToTextureOneRect(benchmark::State& state) {
    draw_one_rect_each(state, false);
}
BENCHMARK(BM_DrawToTextureOneRect)->Unit(benchmark::kMicrosecond);

void BM_QueueDrawToTextureOneRect(benchmark::State& state) {
    draw_one_rect_each(state, true);
}
BENCHMARK(BM_QueueDrawToTextureOneRect)->Unit(benchmark::kMicrosecond);

// Writes one red pixel per iteration into a layer, stepping through the same row-major positions
// as draw_one_rect_each.
void BM_WritePixel(benchmark::State& state) {
    SDL_Window* window = open_window();
    if (window == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    {
        vozorode::WgpuRenderer renderer(window);
        if (auto info = renderer.create_window(kWidth, kHeight, "bench", 1, 1, false); !info) {
            state.SkipWithError(info.error().c_str());
            close_window(window);
            return;
        }
        const auto layer = *renderer.create_render_target(kWidth, kHeight);
        std::int32_t i = 0;
        for (auto _ : state) {
            (void)renderer.write_pixel(layer, i % kWidth, (i / kWidth) % kHeight, 255, 0, 0, 255);
            ++i;
        }
        glFinish();
    }
    close_window(window);
}
BENCHMARK(BM_WritePixel)->Unit(benchmark::kMicrosecond);

// Positions arrive already in clip space, computed on the CPU in BM_RawGl10000Quads, so the vertex
// shader passes them through; the fragment shader samples the one bound texture.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_tex_coord;
out vec2 v_tex_coord;
void main() { gl_Position = vec4(a_position, 0.0, 1.0); v_tex_coord = a_tex_coord; }
)";
const char* kFragment = R"(#version 330 core
uniform sampler2D u_texture;
in vec2 v_tex_coord;
out vec4 frag_color;
void main() { frag_color = texture(u_texture, v_tex_coord); }
)";

// Compiles the two stages from kVertex and kFragment and links them into one program, which the
// caller makes current.
GLuint build_program() {
    const auto stage = [](GLenum kind, const char* src) {
        const GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, stage(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program, stage(GL_FRAGMENT_SHADER, kFragment));
    glLinkProgram(program);
    return program;
}

// The reference: the same quads as one vertex and index upload and one draw.
void BM_RawGl10000Quads(benchmark::State& state) {
    SDL_Window* window = open_window();
    if (window == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    // The raw path makes its own GL context on the window and sets swap interval 0, matching the
    // renderer's vsync off.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(0);
    const GLuint program = build_program();
    glUseProgram(program);
    GLuint texture = 0;
    // Nearest filtering for both minification and magnification, so the 16-pixel texture on
    // 8-pixel quads is sampled without blending texels.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const auto pixels = checker_pixels();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels.data());
    GLuint vao = 0, vbo = 0, ibo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    // Buffers are sized once for all quads: 4 vertices of 16 bytes (x, y, u, v floats) and 6
    // four-byte indices per quad, 640,000 and 240,000 bytes; each frame then only overwrites them
    // with glBufferSubData.
    glBufferData(GL_ARRAY_BUFFER, kQuads * 4 * 16, nullptr, GL_DYNAMIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, kQuads * 6 * 4, nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    // Attribute 0 is the position at byte 0 and attribute 1 the texture coordinate at byte 8, both
    // within the 16-byte stride.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kWidth, kHeight);
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
    const auto& positions = quad_positions();
    for (auto _ : state) {
        vertices.clear();
        indices.clear();
        for (const QuadPos& p : positions) {
            // Pixel to clip space: x maps 0..640 to -1..1 and y is flipped so pixel row 0 is the
            // top; a quad at x = 320 gets l = 0 and r = 2 * 328 / 640 - 1 = 0.025.
            const float l = 2.0f * p.x / kWidth - 1.0f;
            const float r = 2.0f * (p.x + kQuadSize) / kWidth - 1.0f;
            const float t = 1.0f - 2.0f * p.y / kHeight;
            const float b = 1.0f - 2.0f * (p.y + kQuadSize) / kHeight;
            // Four floats per vertex, so size / 4 is this quad's first vertex. The corners go
            // top-left, top-right, bottom-left, bottom-right, and the two triangles are (0, 2, 1)
            // and (1, 2, 3) from base.
            const auto base = static_cast<std::uint32_t>(vertices.size() / 4);
            vertices.insert(vertices.end(), {l, t, 0, 0, r, t, 1, 0, l, b, 0, 1, r, b, 1, 1});
            indices.insert(indices.end(), {base, base + 2, base + 1, base + 1, base + 2, base + 3});
        }
        // Vertex building, upload, draw, swap and glFinish are all inside the timed loop, as the
        // renderer's per-quad calls are in its benchmark.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * 4),
                        vertices.data());
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indices.size() * 4),
                        indices.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT,
                       nullptr);
        SDL_GL_SwapWindow(window);
        glFinish();
    }
    // Frees the GL objects, then the context, then the window.
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    SDL_GL_DeleteContext(context);
    close_window(window);
}
BENCHMARK(BM_RawGl10000Quads)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Prints as the console reporter does, then records only iteration runs without errors, so
    // aggregate rows never overwrite a benchmark's entry; a repeated name keeps the last run's
    // times.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
    }
    std::map<std::string, std::pair<double, double>> times;  // real, CPU
};

}  // namespace

// Runs the benchmarks through RatioReporter, then prints renderer over raw GL time per frame for
// real and CPU time. Nothing extra is printed unless both benchmarks ran without error and the raw
// times are positive; for example 12 ms against 10 ms prints 1.20.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto renderer = reporter.times.find("BM_Renderer10000Quads");
    const auto raw = reporter.times.find("BM_RawGl10000Quads");
    if (renderer != reporter.times.end() && raw != reporter.times.end() && raw->second.first > 0 &&
        raw->second.second > 0) {
        std::printf(
            "renderer / minimal GL time per frame: %.2f real, %.2f CPU (goal: at most 1.5)\n",
            renderer->second.first / raw->second.first,
            renderer->second.second / raw->second.second);
    }
    benchmark::Shutdown();
    return 0;
}
