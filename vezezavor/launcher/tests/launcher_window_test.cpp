// The launcher in its real window under SDL's offscreen driver, and the
// relaunch of the player on what it returns.

#include <SDL.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/testing/test_paths.hpp"
#include "vezezavor/launcher/launcher.hpp"
#include "vezezavor/launcher/launcher_app.hpp"
#include "vezezavor/runtime/relaunch.hpp"

namespace vezezavor::launcher {
namespace {

namespace fs = std::filesystem;

struct RelaunchCase {
    LaunchConfig config;
    std::vector<std::string> args;
};

TEST(Relaunch, ArgumentList) {
    const auto here = fs::current_path().string();
    const std::vector<RelaunchCase> cases = {
        {{"/g/space.rorozaduv", std::pair{640u, 480u}, false},
         {"/g/space.rorozaduv", "--window-size", "640x480"}},
        {{"/g/folder", std::nullopt, true}, {"/g/folder", "--fullscreen"}},
        {{"/g/folder/main.bas", std::pair{1280u, 720u}, false},
         {"/g/folder", "--window-size", "1280x720"}},
        {{"/g/folder/main.vodad", std::nullopt, true}, {"/g/folder", "--fullscreen"}},
        {{"main.bas", std::pair{800u, 600u}, false}, {".", "--window-size", "800x600"}},
        {{"-odd", std::pair{1920u, 1080u}, false}, {here + "/-odd", "--window-size", "1920x1080"}},
        {{"/g/MAIN.BAS", std::nullopt, false}, {"/g/MAIN.BAS"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::relaunch_arguments(c.config), c.args) << c.config.game_path;
    }
}

TEST(Relaunch, MissingProgramIsReported) {
    EXPECT_EQ(runtime::relaunch({"/g", std::nullopt, false}, "/nonexistent/player"), 1);
    EXPECT_EQ(runtime::own_executable("fallback").front(), '/');
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the relaunch with standard output going to a file, as the child
// inherits it.
std::string relaunch_capturing(const LaunchConfig& config, const fs::path& out_file) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    const int status = runtime::relaunch(config, VZ_PLAYER_PATH);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_EQ(status, 0);
    return read_file(out_file);
}

TEST(LauncherWindow, DropClickLaunchStartsTheGame) {
    const std::string game = (std::string(::vz_test_paths::source_root) + "/examples") + "/hello";
    const fs::path screenshot = fs::path(VZ_SCREENSHOT_DIR) / "launcher.png";
    std::vector<std::uint8_t> top_left;
    std::vector<std::uint8_t> band;

    // The script moves on each time the window has drawn what changed and
    // waits: it drops the game, moves the mouse onto "Launch", presses the
    // button and lets it go.
    int step = 0;
    std::vector<int> idle_at;
    LauncherHooks hooks;
    hooks.when_idle = [&](int next_frame) {
        idle_at.push_back(next_frame);
        ++step;
        SDL_Event event{};
        if (step == 1) {
            event.type = SDL_DROPFILE;
            event.drop.file = SDL_strdup(game.c_str());
        } else {
            // The mouse is moved through the toolkit's state below; this
            // only wakes the window.
            event.type = SDL_USEREVENT;
        }
        SDL_PushEvent(&event);
    };
    hooks.before_frame = [&](int frame, ImGuiIO& io, const LauncherApp& app) {
        if (frame == 60) {
            ADD_FAILURE() << "the launcher drew 60 frames without closing";
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        const auto& layout = app.layout();
        const ImVec2 middle((layout.launch_min.x + layout.launch_max.x) / 2,
                            (layout.launch_min.y + layout.launch_max.y) / 2);
        if (step >= 2) io.MousePos = middle;
        io.MouseDown[0] = step == 3;
    };
    // The last frame drawn for the drop stands.
    hooks.after_render = [&](int) {
        if (step != 1) return;
        const int width = static_cast<int>(kWindowWidth);
        const int height = static_cast<int>(kWindowHeight);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<std::uint8_t> flipped(pixels.size());
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                        flipped.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row));
        }
        stbi_write_png(screenshot.c_str(), width, height, 4, flipped.data(), static_cast<int>(row));
        top_left.assign(flipped.begin() + static_cast<std::ptrdiff_t>(10 * row + 40),
                        flipped.begin() + static_cast<std::ptrdiff_t>(10 * row + 44));
        band.assign(flipped.begin() + static_cast<std::ptrdiff_t>(570 * row + 40),
                    flipped.begin() + static_cast<std::ptrdiff_t>(570 * row + 44));
    };

    const auto config = run_launcher(hooks);
    ASSERT_TRUE(config.has_value()) << "the window did not open or the click did not launch";
    EXPECT_EQ(*config, (LaunchConfig{game, std::pair{640u, 480u}, false}));
    // At rest after its first frames and after each step, having drawn a
    // few frames for it, the window waited instead of drawing on.
    ASSERT_EQ(idle_at.size(), 4u);
    EXPECT_GT(idle_at.front(), 0);
    for (std::size_t i = 1; i < idle_at.size(); ++i)
        EXPECT_LE(idle_at[i] - idle_at[i - 1], 4) << "step " << i;

    // The picture fills the window (its sky is blue at the top) and the band
    // over its lower part darkens it.
    ASSERT_EQ(top_left.size(), 4u);
    EXPECT_GT(top_left[2], top_left[0]);
    EXPECT_GT(top_left[2], 40);
    ASSERT_EQ(band.size(), 4u);
    EXPECT_LT(band[0] + band[1] + band[2], top_left[0] + top_left[1] + top_left[2]);

    // The game runs where no window can open, so its PRINT text reaches
    // standard output.
    ::setenv("SDL_VIDEODRIVER", "no-display", 1);
    const auto output = relaunch_capturing(*config, fs::path(VZ_SCREENSHOT_DIR) / "relaunch.out");
    EXPECT_NE(output.find("Hello from Vodad BASIC!"), std::string::npos) << output;
}

}  // namespace
}  // namespace vezezavor::launcher
