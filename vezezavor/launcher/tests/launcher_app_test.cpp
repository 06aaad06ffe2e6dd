// The launcher's frame description driven without a window: the GUI toolkit
// runs on its own, fed scripted mouse positions and dropped files.

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vezezavor/launcher/launcher_app.hpp"

namespace vezezavor::launcher {
namespace {

namespace fs = std::filesystem;

class HeadlessGui : public ::testing::Test {
  protected:
    // Builds the font atlas, which the toolkit needs before its first NewFrame; the display is
    // given the launcher's window size.
    HeadlessGui() {
        ImGui::CreateContext();
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kWindowWidth, kWindowHeight);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~HeadlessGui() override { ImGui::DestroyContext(); }

    // Uploads record the picture's size and return id 1, which update treats as a success, and
    // launches are collected in a list.
    LauncherApp make_app(ChooserResult browse_result = {ChooserOutcome::Cancelled, {}}) {
        LauncherServices services;
        services.choose_file = [browse_result] { return browse_result; };
        services.upload_picture = [this](const Picture& picture) {
            uploaded_size = {picture.width, picture.height};
            return reinterpret_cast<ImTextureID>(std::uintptr_t{1});
        };
        services.send_launch = [this](LaunchConfig config) { launches.push_back(config); };
        return LauncherApp(std::move(services), {});
    }

    void frame(LauncherApp& app, std::vector<std::string> dropped = {},
               ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
        auto& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        app.update(dropped);
        ImGui::Render();
    }

    // Hover, press and release over the middle of a control, as a user would.
    void click(LauncherApp& app, ImVec2 min, ImVec2 max) {
        // A button fires on release while hovered, so a click takes three frames: hover, press,
        // then release.
        const ImVec2 middle((min.x + max.x) / 2, (min.y + max.y) / 2);
        frame(app, {}, middle, false);
        frame(app, {}, middle, true);
        frame(app, {}, middle, false);
    }

    void click_launch(LauncherApp& app) {
        click(app, app.layout().launch_min, app.layout().launch_max);
    }

    std::vector<LaunchConfig> launches;
    std::pair<int, int> uploaded_size{0, 0};
};

TEST_F(HeadlessGui, LaunchNeedsAGameThenSendsTheDefaultSize) {
    auto app = make_app();
    frame(app);
    // The first frame uploads the launcher picture at 1024 by 576.
    EXPECT_EQ(uploaded_size, (std::pair{1024, 576}));
    click_launch(app);
    // With no game selected the Launch button is disabled, so the click sends nothing and no close
    // is requested.
    EXPECT_TRUE(launches.empty());
    EXPECT_FALSE(app.close_requested());

    // Several dropped files: the first one wins, from the next frame on.
    frame(app, {"/games/first.rorozaduv", "/games/second"});
    EXPECT_EQ(app.selected_game_path(), "/games/first.rorozaduv");
    click_launch(app);
    ASSERT_EQ(launches.size(), 1u);
    // Not fullscreen, so the default size choice of 640 by 480 goes with the launch.
    EXPECT_EQ(launches[0], (LaunchConfig{"/games/first.rorozaduv", std::pair{640u, 480u}, false}));
    EXPECT_TRUE(app.close_requested());
}

TEST_F(HeadlessGui, FullscreenLaunchCarriesNoWindowSize) {
    auto app = make_app();
    frame(app, {"/games/folder"});
    // The layout was recorded by the frame that applied the drop.
    click(app, app.layout().fullscreen_min, app.layout().fullscreen_max);
    EXPECT_TRUE(app.fullscreen());
    click_launch(app);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (LaunchConfig{"/games/folder", std::nullopt, true}));
}

TEST_F(HeadlessGui, BrowseChoosesOrLeavesTheSelection) {
    auto chosen = make_app({ChooserOutcome::Chosen, "/games/main.bas"});
    frame(chosen);
    click(chosen, chosen.layout().browse_min, chosen.layout().browse_max);
    EXPECT_EQ(chosen.selected_game_path(), "/games/main.bas");

    auto cancelled = make_app({ChooserOutcome::Cancelled, {}});
    frame(cancelled, {"/games/kept"});
    click(cancelled, cancelled.layout().browse_min, cancelled.layout().browse_max);
    EXPECT_EQ(cancelled.selected_game_path(), "/games/kept");

    // No desktop dialog: the in-window browser opens and changes nothing yet.
    auto own = make_app({ChooserOutcome::Unavailable, {}});
    frame(own);
    click(own, own.layout().browse_min, own.layout().browse_max);
    // The extra frame lets the pending popup open; nothing is picked in it.
    frame(own);
    EXPECT_FALSE(own.selected_game_path().has_value());
}

TEST(GameField, ShowsTheLastComponent) {
    // The byte-string cases check that well-formed sequences pass through unchanged and that the
    // others come back replaced.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "No file selected"},
        {"/games/space.rorozaduv", "space.rorozaduv"},
        {"/games/folder/", "folder"},
        {"/", "No file selected"},
        {"/games/\xff\xfe.bas", "\xEF\xBF\xBD\xEF\xBF\xBD.bas"},
        {"/games/\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"/games/\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [path, shown] : cases) {
        EXPECT_EQ(game_field_text(path), shown) << path.value_or("<none>");
    }
}

TEST(GameFilters, MatchInAnyLetterCase) {
    const std::vector<std::tuple<GameFilter, std::string, bool>> cases = {
        {GameFilter::Bundle, "/g/space.rorozaduv", true},
        {GameFilter::Bundle, "/g/SPACE.RoRoZaDuV", true},
        {GameFilter::Bundle, "/g/space.bas", false},
        {GameFilter::Source, "/g/main.BAS", true},
        {GameFilter::Source, "/g/main.vodad", true},
        {GameFilter::Source, "/g/notes.txt", false},
        {GameFilter::AllFiles, "/g/notes.txt", true},
    };
    for (const auto& [filter, file, matches] : cases) {
        EXPECT_EQ(matches_filter(filter, file), matches) << file;
    }
    const auto args = desktop_dialog_arguments();
    // The program path is not among them, which leaves the mode, the title and three filters.
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[1], "--title=Select Game");
    EXPECT_EQ(args[2], "--file-filter=VodadCart | *.[rR][oO][rR][oO][zZ][aA][dD][uU][vV]");
    EXPECT_EQ(args[4], "--file-filter=All Files | *");
}

TEST(FileBrowser, ListsFoldersFirstThenMatchingFiles) {
    // mkdtemp replaces the Xs to create a fresh folder with a unique name.
    std::string pattern = (fs::temp_directory_path() / "vz-launcher-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    for (const auto* file : {"b.rorozaduv", "A.RORozaduv", "x.bas", ".hidden.rorozaduv"}) {
        std::ofstream(root / file) << "x";
    }
    fs::create_directory(root / "sub");
    fs::create_directory(root / ".git");

    FileBrowser browser;
    browser.open(root);
    std::vector<std::string> names;
    for (const auto& entry : browser.entries()) names.push_back(entry.name);
    // The hidden file and .git are skipped, the folder comes first, and byte order puts "A" before
    // "b".
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "A.RORozaduv", "b.rorozaduv"}));

    browser.set_filter(GameFilter::Source);
    names.clear();
    for (const auto& entry : browser.entries()) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "x.bas"}));

    browser.enter("sub");
    EXPECT_EQ(browser.folder(), root / "sub");
    // The new folder is empty, and ".." below leads straight back to the root folder.
    EXPECT_TRUE(browser.entries().empty());
    browser.enter("..");
    EXPECT_EQ(browser.folder(), root);
    fs::remove_all(root);
}

}  // namespace
}  // namespace vezezavor::launcher
