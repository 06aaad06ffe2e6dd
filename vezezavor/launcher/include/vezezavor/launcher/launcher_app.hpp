#pragma once
// The launcher's state and its one-frame description. Every frame the whole
// window is described again from this state; the GUI toolkit reports clicks,
// edits and dropped files during that description.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vezezavor/launcher/file_browser.hpp"
#include "vezezavor/launcher/launch_config.hpp"
#include "vezezavor/launcher/picture.hpp"

namespace vezezavor::launcher {

struct WindowSizeChoice {
    const char* label;
    std::uint32_t width;
    std::uint32_t height;
};

inline constexpr std::array<WindowSizeChoice, 6> kWindowSizes = {{
    {"640x480 (4:3)", 640, 480},
    {"800x600 (4:3)", 800, 600},
    {"1024x768 (4:3)", 1024, 768},
    {"1280x720 (16:9)", 1280, 720},
    {"1280x960 (4:3)", 1280, 960},
    {"1920x1080 (16:9)", 1920, 1080},
}};

inline constexpr float kWindowWidth = 1024.0f;
inline constexpr float kWindowHeight = 576.0f;

// What the app needs from the world outside the frame: a file dialog, a way
// to turn a picture into a toolkit texture, and where a launch goes.
struct LauncherServices {
    FileChooser choose_file;
    std::function<ImTextureID(const Picture&)> upload_picture;
    std::function<void(LaunchConfig)> send_launch;
};

// The fonts the frame uses; any may be null (the toolkit's default font is
// used instead).
struct LauncherFonts {
    ImFont* body = nullptr;
    ImFont* title = nullptr;
    ImFont* launch = nullptr;
    ImFont* version = nullptr;
    ImFont* badge = nullptr;
};

// Where the last frame put its controls, so a scripted test can click them.
struct LauncherLayout {
    ImVec2 browse_min, browse_max;
    ImVec2 size_min, size_max;
    ImVec2 fullscreen_min, fullscreen_max;
    ImVec2 launch_min, launch_max;
};

class LauncherApp {
  public:
    LauncherApp(LauncherServices services, LauncherFonts fonts);

    // Describes one frame. `dropped` holds the paths dropped onto the window
    // since the last frame.
    void update(std::span<const std::string> dropped);

    bool close_requested() const { return close_request_; }
    const std::optional<std::string>& selected_game_path() const { return selected_game_path_; }
    std::size_t window_size_choice() const { return window_size_choice_; }
    bool fullscreen() const { return fullscreen_; }
    const LauncherLayout& layout() const { return layout_; }

  private:
    void describe_panel();
    void describe_form_row();
    void describe_version_badge();
    void browse();
    void launch();

    LauncherServices services_;
    LauncherFonts fonts_;
    std::optional<std::string> selected_game_path_;
    std::optional<ImTextureID> picture_texture_;
    std::size_t window_size_choice_ = 0;
    bool fullscreen_ = false;
    bool close_request_ = false;
    FileBrowser browser_;
    LauncherLayout layout_{};
};

// The text the game field shows: the last component of the path with bytes
// that are not UTF-8 replaced, or "No file selected".
std::string game_field_text(const std::optional<std::string>& path);

}  // namespace vezezavor::launcher
