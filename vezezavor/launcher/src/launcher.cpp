/*
 * Runs the launcher window: an SDL window with an OpenGL 3.3 core context, with the Dear ImGui SDL
 * and OpenGL backends built around LauncherApp. run_launcher opens a LauncherWindow and gives the
 * app services that call the desktop file dialog, upload pictures as textures the window owns, and
 * record the launch. It then runs the event loop until the window closes or the app asks to close.
 * The loop draws a few frames after each event and otherwise sleeps; the result is the first
 * launch the app sent, or nothing.
 */
#include "vezezavor/launcher/launcher.hpp"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vezezavor/launcher/launcher_app.hpp"

namespace vezezavor::launcher {
namespace {

constexpr const char* kWindowTitle = "VodadPlayer";
constexpr const char* kGlslVersion = "#version 330 core";
constexpr const char* kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Frames drawn after an event: the toolkit shows some of what an input
// changed (a hover, a popup that opens) only in the frames after it.
constexpr int kFramesAfterAnEvent = 3;
// Where the swap does not wait for the display (a virtual one, or vsync
// refused), frames are held to this pace instead.
constexpr std::chrono::microseconds kFramePeriod(16'667);

// A missing font file gives nullptr instead of a toolkit failure; LauncherApp's push_font then
// keeps the current font.
ImFont* load_font(const char* file, float size) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    return ImGui::GetIO().Fonts->AddFontFromFileTTF(file, size);
}

LauncherFonts load_fonts() {
    LauncherFonts fonts;
    // The first font added is the toolkit's default.
    fonts.body = load_font(kRegularFont, 15);
    fonts.title = load_font(kBoldFont, 24);
    fonts.launch = load_font(kRegularFont, 16);
    fonts.version = load_font(kRegularFont, 12);
    fonts.badge = load_font(kRegularFont, 11);
    return fonts;
}

void set_window_icon(SDL_Window* window) {
    const auto icon = decode_picture(window_icon_png());
    if (!icon) return;
    // The surface wraps the decoded pixels without owning them, with a row pitch of 4 bytes per
    // pixel, so a 32-pixel-wide icon gives 128. It is freed right after the icon is set, while
    // icon is still alive.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon->rgba.data()), icon->width, icon->height, 32,
        icon->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

ImTextureID upload_texture(const Picture& picture, std::vector<GLuint>& textures) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Zero is never a valid texture name, so it signals that no texture could be made.
    if (texture == 0) return nullptr;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, picture.rgba.data());
    // Recorded so that the window can delete every uploaded texture while its GL context still
    // exists.
    textures.push_back(texture);
    // The GL texture name travels inside the pointer-sized texture id, which the OpenGL backend
    // reads back as a name.
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

// The SDL window, its GL context and the toolkit around them, released in
// reverse order whatever way the loop ends.
class LauncherWindow {
  public:
    // Each flag or handle is set right after its step succeeds, and the first failure returns
    // false, so the destructor undoes exactly the steps that completed.
    bool open() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        video_ = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   static_cast<int>(kWindowWidth), static_cast<int>(kWindowHeight),
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
        if (window_ == nullptr) return false;
        SDL_SetWindowMinimumSize(window_, static_cast<int>(kWindowWidth),
                                 static_cast<int>(kWindowHeight));
        SDL_SetWindowResizable(window_, SDL_FALSE);
        set_window_icon(window_);
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) return false;
        SDL_GL_MakeCurrent(window_, context_);
        // Asks the swap to wait for the display; where this is refused, run's own frame pacing
        // holds the rate.
        SDL_GL_SetSwapInterval(1);
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        imgui_ = true;
        // No ini file is used, so window positions are neither read nor written.
        ImGui::GetIO().IniFilename = nullptr;
        fonts_ = load_fonts();
        if (!ImGui_ImplSDL2_InitForOpenGL(window_, context_)) return false;
        sdl_backend_ = true;
        if (!ImGui_ImplOpenGL3_Init(kGlslVersion)) return false;
        gl_backend_ = true;
        return true;
    }

    ~LauncherWindow() {
        // Textures are deleted first, while the context that owns them still exists.
        if (!textures_.empty()) {
            glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        }
        if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
        if (sdl_backend_) ImGui_ImplSDL2_Shutdown();
        if (imgui_) ImGui::DestroyContext();
        if (context_ != nullptr) SDL_GL_DeleteContext(context_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The window draws only while something changes: at rest it sleeps in
    // the wait for its next event instead of drawing the same picture again.
    void run(LauncherApp& app, const LauncherHooks& hooks) {
        std::vector<std::string> dropped;
        // Starts above zero so that the first frames are drawn without waiting for an event.
        int frames_to_draw = kFramesAfterAnEvent;
        auto next_frame = std::chrono::steady_clock::now();
        for (int frame = 0;; ++frame) {
            if (frames_to_draw == 0) {
                if (hooks.when_idle) hooks.when_idle(frame);
                // Blocks until an event arrives, without removing it; the poll loop below then
                // takes that event and any others queued.
                SDL_WaitEvent(nullptr);
            }
            dropped.clear();
            bool closed = false;
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) {
                // Any event restarts the count: a single mouse move draws three frames, and then
                // the loop sleeps again.
                frames_to_draw = kFramesAfterAnEvent;
                ImGui_ImplSDL2_ProcessEvent(&event);
                if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT &&
                                               event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                    closed = true;
                } else if (event.type == SDL_DROPFILE) {
                    if (event.drop.file != nullptr) dropped.emplace_back(event.drop.file);
                    SDL_free(event.drop.file);
                }
            }
            // A close returns before drawing and drops any files dropped in the same batch.
            if (closed) return;
            if (frames_to_draw > 0) --frames_to_draw;
            const auto now = std::chrono::steady_clock::now();
            if (now < next_frame) std::this_thread::sleep_until(next_frame);
            // now is read before any sleep, so the next deadline is one period after the later of
            // now and the old deadline. With the deadline at 50 ms and now at 100 ms, there is no
            // sleep and the next deadline is 116.667 ms, so a pause is never made up with a burst
            // of frames.
            next_frame = std::max(now, next_frame) + kFramePeriod;
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplSDL2_NewFrame();
            // Runs before NewFrame, so a hook can change the input state that the new frame reads.
            if (hooks.before_frame) hooks.before_frame(frame, ImGui::GetIO(), app);
            ImGui::NewFrame();
            app.update(dropped);
            ImGui::Render();
            const auto& io = ImGui::GetIO();
            // The viewport is in framebuffer pixels, which differ from display units on high-DPI
            // screens.
            glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                       static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (hooks.after_render) hooks.after_render(frame);
            SDL_GL_SwapWindow(window_);
            // Checked after the swap, so the frame that asked to close is still shown.
            if (app.close_requested()) return;
        }
    }

    LauncherFonts fonts() const { return fonts_; }
    std::vector<GLuint>& textures() { return textures_; }

  private:
    bool video_ = false;
    bool imgui_ = false;
    bool sdl_backend_ = false;
    bool gl_backend_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    LauncherFonts fonts_;
    std::vector<GLuint> textures_;
};

}  // namespace

std::optional<LaunchConfig> run_launcher(const LauncherHooks& hooks) {
    std::optional<LaunchConfig> launched;
    // Declared before the services and the app, so it outlives the lambdas that refer to it.
    LauncherWindow window;
    // A window that cannot open counts as closed without a launch.
    if (!window.open()) return std::nullopt;
    LauncherServices services;
    services.choose_file = choose_with_desktop_dialog;
    services.upload_picture = [&window](const Picture& picture) {
        return upload_texture(picture, window.textures());
    };
    services.send_launch = [&launched](LaunchConfig config) {
        // Only the first launch is kept; any later one is ignored.
        if (!launched) launched = std::move(config);
    };
    LauncherApp app(std::move(services), window.fonts());
    window.run(app, hooks);
    return launched;
}

}  // namespace vezezavor::launcher
