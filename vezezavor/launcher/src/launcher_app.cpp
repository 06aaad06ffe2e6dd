/*
 * Describes the launcher's single panel with Dear ImGui on each update call. The panel holds a
 * background picture, a dark band with the title, and a form row with the game field, Browse, a
 * size choice, Fullscreen and Launch. Below that come the version badge and, while it is open, the
 * in-window FileBrowser. The chosen game, size choice and fullscreen flag persist across frames,
 * and layout_ is refilled each frame with the rectangles of the controls. Browse asks the
 * choose_file service and falls back to the in-window browser; Launch passes a LaunchConfig to
 * send_launch and raises the close request the window loop checks.
 */
#include "vezezavor/launcher/launcher_app.hpp"

#include <filesystem>

#include "common/utf8.hpp"

namespace vezezavor::launcher {
namespace {

constexpr const char* kTitle = "VodadPlayer";
constexpr const char* kGameLabel = "Game:";
constexpr const char* kNoFile = "No file selected";
constexpr const char* kBrowse = "Browse...";
constexpr const char* kSizeLabel = "Size:";
constexpr const char* kSizeId = "##window_size";
constexpr const char* kFullscreen = "Fullscreen";
constexpr const char* kLaunch = "Launch";
constexpr const char* kChannel = "stable";
constexpr const char* kVersion = "v1.8.6";

constexpr float kBandTop = 396.0f;
constexpr ImU32 kBandColour = IM_COL32(0, 0, 0, 200);
const ImVec4 kLabelColour(220 / 255.0f, 220 / 255.0f, 220 / 255.0f, 1.0f);
const ImVec4 kVersionColour(180 / 255.0f, 180 / 255.0f, 180 / 255.0f, 1.0f);
constexpr ImU32 kBadgeColour = IM_COL32(40, 167, 69, 255);
const ImVec2 kBadgeMin(824, 551);
const ImVec2 kBadgeMax(1014, 571);

void push_font(ImFont* font) {
    // A font that failed to load is replaced by the current one, so each push still has a matching
    // pop.
    ImGui::PushFont(font != nullptr ? font : ImGui::GetFont());
}

void horizontal_space(float pixels) {
    // Spacing 0 on both sides makes the gap exactly the given width, for example 20 pixels between
    // the Browse button and the size label.
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(pixels, 0));
    ImGui::SameLine(0, 0);
}

// Bytes that are not UTF-8 become U+FFFD, so the field never shows garbage.
std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Each step advances by the decoded length, and a faulty sequence adds one replacement
        // character for those bytes.
        const common::utf8::Decoded d = common::utf8::decode(text, i);
        if (d.fault == common::utf8::Fault::None) {
            out.append(text.substr(i, d.length));
        } else {
            common::utf8::append(out, common::utf8::kReplacement);
        }
        i += d.length;
    }
    return out;
}

}  // namespace

std::string game_field_text(const std::optional<std::string>& path) {
    // Shows only the last path component. "/games/folder/" has an empty filename, so the parent's
    // "folder" is used instead; for "/" both are empty, so the placeholder appears.
    if (!path) return kNoFile;
    auto name = std::filesystem::path(*path).filename().string();
    if (name.empty()) {
        // A folder given with a trailing slash still has a last component.
        name = std::filesystem::path(*path).parent_path().filename().string();
    }
    if (name.empty()) return kNoFile;
    return valid_utf8(name);
}

LauncherApp::LauncherApp(LauncherServices services, LauncherFonts fonts)
    : services_(std::move(services)), fonts_(fonts) {}

void LauncherApp::update(std::span<const std::string> dropped) {
    // The upload happens on the first frame that has an upload service. A failed decode or upload
    // leaves picture_texture_ empty, so it is tried again on each later frame.
    if (!picture_texture_ && services_.upload_picture) {
        if (auto picture = decode_picture(launcher_picture_png())) {
            const auto texture = services_.upload_picture(*picture);
            if (texture != nullptr) picture_texture_ = texture;
        }
    }
    ImGui::StyleColorsDark();
    describe_panel();
    // Applied after the panel is described, so the field and the Launch button see a dropped file
    // from the next frame on. Only the first file counts, and an empty name is ignored.
    if (!dropped.empty() && !dropped.front().empty()) selected_game_path_ = dropped.front();
}

void LauncherApp::describe_panel() {
    const auto& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // The padding and border pushes are popped right after Begin, so they shape only this window.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    constexpr ImGuiWindowFlags kPanel =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##launcher", nullptr, kPanel);
    ImGui::PopStyleVar(2);
    push_font(fonts_.body);

    auto* draw = ImGui::GetWindowDrawList();
    if (picture_texture_) {
        draw->AddImage(*picture_texture_, ImVec2(0, 0), io.DisplaySize, ImVec2(0, 0), ImVec2(1, 1),
                       IM_COL32_WHITE);
    }
    draw->AddRectFilled(ImVec2(0, kBandTop), ImVec2(io.DisplaySize.x, io.DisplaySize.y),
                        kBandColour);

    ImGui::SetCursorPos(ImVec2(0, kBandTop + 15));
    push_font(fonts_.title);
    const auto title_width = ImGui::CalcTextSize(kTitle).x;
    // Centres the title: on a display 1024 wide, a title 200 wide starts at x 412.
    ImGui::SetCursorPosX((io.DisplaySize.x - title_width) / 2);
    ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", kTitle);
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 15));
    describe_form_row();
    describe_version_badge();

    // Called inside the panel window and before the body font is popped, so the popup opens from
    // this window and uses that font.
    if (auto chosen = browser_.describe()) selected_game_path_ = std::move(*chosen);
    ImGui::PopFont();
    ImGui::End();
}

void LauncherApp::describe_form_row() {
    ImGui::Dummy(ImVec2(50, 0));
    ImGui::SameLine(0, 0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kLabelColour, "%s", kGameLabel);
    ImGui::SameLine();
    auto field = game_field_text(selected_game_path_);
    ImGui::SetNextItemWidth(280);
    // The field is read-only, so the buffer is never written; size + 1 counts the string's
    // terminating null.
    ImGui::InputText("##game", field.data(), field.size() + 1, ImGuiInputTextFlags_ReadOnly);
    ImGui::SameLine();
    if (ImGui::Button(kBrowse)) browse();
    // Records the rectangle of the last item each frame so the controls can be located; for the
    // combo below, this is the closed combo box.
    layout_.browse_min = ImGui::GetItemRectMin();
    layout_.browse_max = ImGui::GetItemRectMax();

    horizontal_space(20);
    ImGui::TextColored(kLabelColour, "%s", kSizeLabel);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo(kSizeId, kWindowSizes[window_size_choice_].label)) {
        for (std::size_t i = 0; i < kWindowSizes.size(); ++i) {
            if (ImGui::Selectable(kWindowSizes[i].label, i == window_size_choice_)) {
                window_size_choice_ = i;
            }
        }
        ImGui::EndCombo();
    }
    layout_.size_min = ImGui::GetItemRectMin();
    layout_.size_max = ImGui::GetItemRectMax();

    horizontal_space(10);
    ImGui::PushStyleColor(ImGuiCol_Text, kLabelColour);
    ImGui::Checkbox(kFullscreen, &fullscreen_);
    ImGui::PopStyleColor();
    layout_.fullscreen_min = ImGui::GetItemRectMin();
    layout_.fullscreen_max = ImGui::GetItemRectMax();

    horizontal_space(20);
    // Launch stays disabled until a game is chosen, and the clicked && can_launch test keeps
    // launch's precondition even so.
    const bool can_launch = selected_game_path_.has_value();
    push_font(fonts_.launch);
    if (!can_launch) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(kLaunch, ImVec2(100, 30));
    if (!can_launch) ImGui::EndDisabled();
    ImGui::PopFont();
    layout_.launch_min = ImGui::GetItemRectMin();
    layout_.launch_max = ImGui::GetItemRectMax();
    if (clicked && can_launch) launch();
}

void LauncherApp::describe_version_badge() {
    auto* draw = ImGui::GetWindowDrawList();
    // The badge and version text go straight into the draw list, so they take no layout space and
    // accept no input. The row is centred on y (551 + 571) / 2 = 561.
    const float middle = (kBadgeMin.y + kBadgeMax.y) / 2;
    float right = kBadgeMax.x;

    push_font(fonts_.badge);
    const auto badge = ImGui::CalcTextSize(kChannel);
    const ImVec2 pad(4, 1);
    // The badge box is the channel text plus 4 pixels on each side, ending at x 1014; the version
    // text then ends one item spacing to its left.
    const ImVec2 badge_min(right - badge.x - 2 * pad.x, middle - badge.y / 2 - pad.y);
    draw->AddRectFilled(badge_min, ImVec2(right, middle + badge.y / 2 + pad.y), kBadgeColour);
    draw->AddText(ImVec2(badge_min.x + pad.x, middle - badge.y / 2), IM_COL32_WHITE, kChannel);
    ImGui::PopFont();
    right = badge_min.x - ImGui::GetStyle().ItemSpacing.x;

    push_font(fonts_.version);
    const auto version = ImGui::CalcTextSize(kVersion);
    draw->AddText(ImVec2(right - version.x, middle - version.y / 2),
                  ImGui::ColorConvertFloat4ToU32(kVersionColour), kVersion);
    ImGui::PopFont();
}

void LauncherApp::browse() {
    const auto result = services_.choose_file ? services_.choose_file() : ChooserResult{};
    switch (result.outcome) {
        case ChooserOutcome::Chosen:
            selected_game_path_ = result.path;
            return;
        case ChooserOutcome::Cancelled:
            return;
        // The in-window browser starts in the folder of the current selection when that folder
        // exists, and otherwise in the working directory.
        case ChooserOutcome::Unavailable: {
            std::error_code ec;
            auto start = std::filesystem::current_path(ec);
            if (selected_game_path_) {
                const auto parent = std::filesystem::path(*selected_game_path_).parent_path();
                if (!parent.empty() && std::filesystem::is_directory(parent, ec)) start = parent;
            }
            browser_.open(start);
            return;
        }
    }
}

void LauncherApp::launch() {
    LaunchConfig config;
    // This is reached only with a game selected, so the optional has a value.
    config.game_path = *selected_game_path_;
    if (!fullscreen_) {
        const auto& size = kWindowSizes[window_size_choice_];
        config.window_size = std::pair{size.width, size.height};
    }
    config.fullscreen = fullscreen_;
    if (services_.send_launch) services_.send_launch(std::move(config));
    // Raised even without a send_launch service; the window loop ends after this frame's swap.
    close_request_ = true;
}

}  // namespace vezezavor::launcher
