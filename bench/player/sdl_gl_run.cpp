// The player's benchmark workloads written directly against SDL2 and OpenGL,
// as small as such a program can be: the floor that bench/player/compare.sh
// sets the player and LÖVE against. Prints the same figures line as
// player_run and the LÖVE games:
//   "frames <n> seconds <wall> fps <n / wall> cpu_ms <processor ms a frame>"
//   sdl_gl_run pset               100,000 pixels a frame plotted into a
//                                 buffer, uploaded and drawn; 60 frames as
//                                 fast as they go
//   sdl_gl_run sprites            20,000 swinging 4 by 4 quads in one draw,
//                                 ten seconds at (at most) 60 frames a second
//   sdl_gl_run tilemap <folder>   the tile-map game's map.json and tiles.png
//                                 scrolling diagonally, the visible tiles in
//                                 one draw, ten seconds at 60 frames a second

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <stb/stb_image.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The vertex shader's fixed 320 and 240 divisors assume this 640 by 480 size, so changing one
// means changing both.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
using Clock = std::chrono::steady_clock;

// User plus system processor time of the whole process so far, in seconds; Measure subtracts two
// readings.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_tex_coord;
out vec2 v_tex_coord;
void main() {
    gl_Position = vec4(a_position.x / 320.0 - 1.0, 1.0 - a_position.y / 240.0, 0.0, 1.0);
    v_tex_coord = a_tex_coord;
}
)";
const char* kFragment = R"(#version 330 core
uniform sampler2D u_texture;
in vec2 v_tex_coord;
out vec4 frag_color;
void main() { frag_color = texture(u_texture, v_tex_coord); }
)";

// Compiles and links the shader pair; main makes it current once for every mode.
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

// Creates a nearest-filtered RGBA8 texture from width * height * 4 bytes and leaves it bound after
// returning.
GLuint make_texture(int width, int height, const std::uint8_t* rgba) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return texture;
}

// Quads as pixel rectangles with texture coordinates; drawn in one call.
class Quads {
  public:
    // The VAO records both buffer bindings and the two attribute layouts (x, y at byte 0, u, v at
    // byte 8 of each 16-byte vertex) and stays bound, so draw needs no rebinding while this is the
    // only Quads in use.
    Quads() {
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glGenBuffers(1, &ibo_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    }
    void clear() {
        vertices_.clear();
        indices_.clear();
    }
    // Appends one quad as four vertices, top-left, top-right, bottom-left, bottom-right, plus two
    // triangles indexed from base, the quad's first vertex: the third quad added gets base 8 and
    // indices 8, 10, 9, 9, 10, 11.
    void add(float x, float y, float w, float h, float u0, float v0, float u1, float v1) {
        const auto base = static_cast<std::uint32_t>(vertices_.size() / 4);
        vertices_.insert(vertices_.end(),
                         {x, y, u0, v0, x + w, y, u1, v0, x, y + h, u0, v1, x + w, y + h, u1, v1});
        indices_.insert(indices_.end(), {base, base + 2, base + 1, base + 1, base + 2, base + 3});
    }
    // Re-specifies both buffers from the CPU arrays on every call with GL_STREAM_DRAW, then draws
    // every quad added since the last clear in a single glDrawElements.
    void draw() {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * 4),
                     vertices_.data(), GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * 4),
                     indices_.data(), GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_INT,
                       nullptr);
    }

  private:
    GLuint vao_ = 0, vbo_ = 0, ibo_ = 0;
    std::vector<float> vertices_;
    std::vector<std::uint32_t> indices_;
};

// Starts its clocks when constructed, so it is made right before each frame loop; print divides by
// frames and by the wall time, so the figures are finite only after at least one frame.
struct Measure {
    Clock::time_point start = Clock::now();
    double cpu = cpu_seconds();
    int frames = 0;
    double wall() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
    void print() const {
        const double w = wall();
        std::printf("frames %d seconds %.3f fps %.2f cpu_ms %.3f\n", frames, w, frames / w,
                    (cpu_seconds() - cpu) * 1000.0 / frames);
    }
};

// At most 60 frames a second, as the player paces its presentation.
class Pacer {
  public:
    // Advances the deadline by one 60 Hz period and sleeps until it; when a frame ran past its
    // deadline, the deadline restarts from now so late frames do not catch up in a burst.
    void wait() {
        next_ += std::chrono::microseconds(16667);
        const auto now = Clock::now();
        if (next_ > now)
            std::this_thread::sleep_until(next_);
        else
            next_ = now;
    }

  private:
    Clock::time_point next_ = Clock::now();
};

// Drains every pending event and reports whether a quit was among them.
bool quit_requested() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT) return true;
    return false;
}

// Each of the 60 frames clears the canvas, plots 20,000 runs of five pixels (100,000 in all),
// uploads the whole canvas and draws it as one full-screen quad, with no pacing.
void run_pset(SDL_Window* window) {
    // Entry 0 stays transparent black; entries 1 to 15 come from products that wrap modulo 256 in
    // the uint8 cast.
    std::array<std::array<std::uint8_t, 4>, 16> palette{};
    for (int i = 1; i < 16; ++i)
        palette[i] = {static_cast<std::uint8_t>(i * 83), static_cast<std::uint8_t>(i * 151),
                      static_cast<std::uint8_t>(i * 199), 255};
    std::vector<std::uint8_t> canvas(std::size_t{kWidth} * kHeight * 4);
    const GLuint texture = make_texture(kWidth, kHeight, canvas.data());
    Quads screen;
    screen.add(0, 0, kWidth, kHeight, 0, 0, 1, 1);
    const auto set = [&](int x, int y, const std::array<std::uint8_t, 4>& c) {
        std::memcpy(&canvas[(static_cast<std::size_t>(y) * kWidth + x) * 4], c.data(), 4);
    };
    Measure m;
    for (int f = 1; f <= 60 && !quit_requested(); ++f) {
        std::fill(canvas.begin(), canvas.end(), 0);
        for (int j = 0; j < 20000; ++j) {
            // Runs sit in 128 columns 5 pixels apart, so x is at most 635 and x + 4 fits in 640,
            // and rows shift down one line per frame: j = 130 in frame 1 gives x = 10, y = 2, c =
            // 11.
            const int x = (j % 128) * 5, y = (j / 128 + f) % 480, c = (j + f) % 15;
            set(x, y, palette[c + 1]);
            set(x + 1, y, palette[(c + 1) % 15 + 1]);
            set(x + 2, y, palette[(c + 2) % 15 + 1]);
            set(x + 3, y, palette[(c + 3) % 15 + 1]);
            set(x + 4, y, palette[0]);
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        canvas.data());
        glClear(GL_COLOR_BUFFER_BIT);
        screen.draw();
        SDL_GL_SwapWindow(window);
        ++m.frames;
    }
    m.print();
}

// 20,000 4 by 4 quads of one solid-colour texture are rebuilt each tick; the offset d moves all of
// them together by up to 20 pixels along both axes.
void run_sprites(SDL_Window* window) {
    constexpr int kCount = 20000;
    std::vector<std::uint8_t> dot(4 * 4 * 4);
    for (std::size_t i = 0; i < dot.size(); i += 4)
        std::memcpy(&dot[i], std::array<std::uint8_t, 4>{255, 85, 85, 255}.data(), 4);
    // The texture name is not kept; it stays bound for the whole run.
    glBindTexture(GL_TEXTURE_2D, make_texture(4, 4, dot.data()));
    Quads quads;
    Measure m;
    Pacer pacer;
    for (int tick = 1; m.wall() < 10 && !quit_requested(); ++tick) {
        const float d = 20.0f * std::sin(static_cast<float>(tick) * 0.05f);
        quads.clear();
        // Before d is added, the multipliers scatter quads over x 20..615 and y 20..455: i = 100
        // gives x = 20 + 3700 % 596 = 144.
        for (int i = 0; i < kCount; ++i)
            quads.add(static_cast<float>(20 + (i * 37) % 596) + d,
                      static_cast<float>(20 + (i * 53) % 436) + d, 4, 4, 0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        quads.draw();
        SDL_GL_SwapWindow(window);
        ++m.frames;
        pacer.wait();
    }
    m.print();
}

// The numbers of the first "data" array in map.json.
std::vector<int> map_data(const std::string& folder) {
    // Reads the whole file; a missing file gives empty text and an empty result, which run_tilemap
    // rejects by its size.
    std::ifstream in(folder + "/map.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    std::vector<int> data;
    // Finds only the exact spelling "data":[ with no spaces, and p starts just past those eight
    // characters.
    auto at = json.find("\"data\":[");
    if (at == std::string::npos) return data;
    const char* p = json.c_str() + at + 8;
    // strtol skips leading whitespace and a comma after each number is stepped over; the scan
    // stops at the closing ']' or the end of the text.
    while (*p != ']' && *p != '\0') {
        char* end = nullptr;
        data.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
    }
    return data;
}

// Scrolls a 100 by 100 map of 16-pixel tiles; 41 columns and 31 rows cover the 640 by 480 window
// with one spare in each direction for the partial tiles at the edges.
int run_tilemap(SDL_Window* window, const std::string& folder) {
    constexpr int kMap = 100, kTile = 16, kCols = kWidth / kTile + 1, kRows = kHeight / kTile + 1;
    const std::vector<int> map = map_data(folder);
    int w = 0, h = 0, n = 0;
    stbi_uc* tiles = stbi_load((folder + "/tiles.png").c_str(), &w, &h, &n, 4);
    // Both inputs must load and the map must hold exactly 10,000 numbers.
    if (tiles == nullptr || map.size() != std::size_t{kMap} * kMap) {
        std::fprintf(stderr, "sdl_gl_run: cannot read map.json and tiles.png in %s\n",
                     folder.c_str());
        return 1;
    }
    glBindTexture(GL_TEXTURE_2D, make_texture(w, h, tiles));
    stbi_image_free(tiles);
    // tiles.png is used as a single row of 16-pixel tiles, v running 0 to 1; tile_u is one tile's
    // width in texture coordinates.
    const float tile_u = static_cast<float>(kTile) / static_cast<float>(w);
    Quads quads;
    Measure m;
    Pacer pacer;
    for (int x = 1; m.wall() < 10 && !quit_requested(); ++x) {
        // sx and sy are the scroll offset in pixels, x moving one pixel per frame and y one per
        // two frames, wrapping at 960 and 1120: frame 977 gives sx = 17, sy = 488.
        const int sx = x % 960, sy = (x / 2) % 1120;
        quads.clear();
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                // The map cell under screen cell (c, r); cells past the map's right or bottom edge
                // are skipped, as are tile numbers 0 or below, which draw nothing.
                const int mx = sx / kTile + c, my = sy / kTile + r;
                if (mx >= kMap || my >= kMap) continue;
                const int t = map[static_cast<std::size_t>(my) * kMap + mx];
                if (t <= 0) continue;
                // Each tile shifts left and up by the scroll remainder, so sx = 17 draws column 0
                // from x = -1; tile number t takes u from (t - 1) * tile_u to t * tile_u.
                quads.add(static_cast<float>(c * kTile - sx % kTile),
                          static_cast<float>(r * kTile - sy % kTile), kTile, kTile,
                          static_cast<float>(t - 1) * tile_u, 0, static_cast<float>(t) * tile_u, 1);
            }
        glClear(GL_COLOR_BUFFER_BIT);
        quads.draw();
        SDL_GL_SwapWindow(window);
        ++m.frames;
        pacer.wait();
    }
    m.print();
    return 0;
}

}  // namespace

// The mode is checked before SDL starts, so a bad command line exits with 2 without opening a
// window; tilemap also needs its folder argument.
int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (!(mode == "pset" || mode == "sprites" || (mode == "tilemap" && argc > 2))) {
        std::fprintf(stderr, "usage: sdl_gl_run pset | sprites | tilemap <folder>\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sdl_gl_run: %s\n", SDL_GetError());
        return 1;
    }
    // A 3.3 core context is requested before the window is created, matching the shaders' #version
    // 330 core.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window =
        SDL_CreateWindow("sdl_gl_run", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                         kHeight, SDL_WINDOW_OPENGL);
    // A failed window leaves context null, so one check covers both failures.
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        std::fprintf(stderr, "sdl_gl_run: %s\n", SDL_GetError());
        return 1;
    }
    // Swap interval 0 lets pset run unpaced; sprites and tilemap are held to 60 frames a second by
    // Pacer instead of vsync.
    SDL_GL_SetSwapInterval(0);
    // One program, blend state, viewport and clear colour serve all three modes.
    glUseProgram(build_program());
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    int status = 0;
    if (mode == "pset")
        run_pset(window);
    else if (mode == "sprites")
        run_sprites(window);
    else
        status = run_tilemap(window, argv[2]);
    // Flushes the figures line before the GL and SDL teardown.
    std::fflush(stdout);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
