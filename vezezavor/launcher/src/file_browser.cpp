/*
 * Picks a game file in one of two ways. choose_with_desktop_dialog runs an external file-selection
 * program found on PATH and reads the chosen path from its standard output. FileBrowser is an
 * in-window modal that lists one folder at a time. Both use the same three filters, whose labels
 * and extension tests live here, so the dialog's glob arguments agree with matches_filter.
 * FileBrowser keeps its folder, filter and listing between frames: open, set_filter and enter each
 * change that state and re-read the folder, while describe draws the popup once per frame and
 * returns a path only on the frame one is picked.
 */
#include "vezezavor/launcher/file_browser.hpp"

#include <imgui.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "vezezavor/rorozaduv/reader.hpp"

extern char** environ;

namespace vezezavor::launcher {
namespace {

// Indexed by GameFilter's value, so this order must follow the enum; filter_label and the dialog's
// filter arguments both read it.
constexpr const char* kFilterLabels[kFilterCount] = {"VodadCart", "Vodad BASIC", "All Files"};
constexpr std::string_view kDesktopDialog = "zenity";
constexpr const char* kUseFolder = "Use this folder";
constexpr const char* kCancel = "Cancel";
constexpr const char* kUp = "..";

// Compares after tolower, one byte at a time, so only single-byte letters fold: "main.BAS" ends
// with ".bas" here.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const auto tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// A glob that matches every letter case, for dialogs whose patterns are
// case-sensitive: ".rorozaduv" becomes "*.[rR][oO]...".
std::string any_case_glob(std::string_view extension) {
    std::string glob = "*.";
    for (const char c : extension) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Characters with no case, such as digits, stay literal: "bas" becomes "*.[bB][aA][sS]".
        if (lower == upper) {
            glob += c;
        } else {
            glob += '[';
            glob += lower;
            glob += upper;
            glob += ']';
        }
    }
    return glob;
}

// The program's full path when it is on PATH: the dialog is started by path,
// never through a shell.
std::optional<std::string> find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // Empty and relative entries are skipped, so the result is always absolute: with PATH
        // "/usr/local/bin::bin:/usr/bin", only the first and last directories are tried, in that
        // order, and the first holding an executable of this name wins.
        if (dir.empty() || dir.front() != '/') continue;
        auto candidate = std::string(dir) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

const char* filter_label(GameFilter filter) {
    return kFilterLabels[static_cast<std::size_t>(filter)];
}

// Only the file name is tested, never the folders above it.
bool matches_filter(GameFilter filter, const std::filesystem::path& file) {
    const auto name = file.filename().string();
    switch (filter) {
        case GameFilter::Bundle:
            return rorozaduv::is_rorozaduv(name);
        case GameFilter::Source:
            return ends_with_ignoring_case(name, ".vodad") || ends_with_ignoring_case(name, ".bas");
        case GameFilter::AllFiles:
            return true;
    }
    return false;
}

// argv[0] is left out because choose_with_desktop_dialog puts the program path in front. The
// filters follow kFilterLabels order, so the dialog lists them in the same order as the in-window
// combo.
std::vector<std::string> desktop_dialog_arguments() {
    return {
        "--file-selection",
        "--title=" + std::string(kDialogTitle),
        std::string("--file-filter=") + kFilterLabels[0] + " | " + any_case_glob("rorozaduv"),
        std::string("--file-filter=") + kFilterLabels[1] + " | " + any_case_glob("vodad") + " " +
            any_case_glob("bas"),
        std::string("--file-filter=") + kFilterLabels[2] + " | *",
    };
}

ChooserResult choose_with_desktop_dialog() {
    const auto program = find_on_path(kDesktopDialog);
    // This default result is returned whenever the dialog could not be run at all, as distinct
    // from the Cancelled and Chosen outcomes further down.
    if (!program) return {};
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes standard output and both original ends are
    // closed, so the child keeps no stray copy of either.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    auto args = desktop_dialog_arguments();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program->c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    std::string chosen;
    char buffer[4096];
    // Reads until end of file, retrying reads that a signal interrupted; any other error ends the
    // read with whatever arrived so far. The whole call blocks the caller until the dialog closes.
    for (;;) {
        const auto n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            chosen.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    // Reaps the child, retrying on EINTR, so that it does not linger after exiting.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A dialog ended by a signal counts as cancelled, not as unavailable.
    if (!WIFEXITED(status)) return {ChooserOutcome::Cancelled, {}};
    // zenity: 0 chosen, 1 cancelled; anything else means it could not show.
    if (WEXITSTATUS(status) == 1) return {ChooserOutcome::Cancelled, {}};
    if (WEXITSTATUS(status) != 0) return {};
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    if (chosen.empty()) return {ChooserOutcome::Cancelled, {}};
    return {ChooserOutcome::Chosen, chosen};
}

// When absolute fails, the browser starts at the root instead. popup_pending_ defers OpenPopup to
// the next describe call, which runs inside a frame.
void FileBrowser::open(const std::filesystem::path& start) {
    std::error_code ec;
    folder_ = std::filesystem::absolute(start, ec);
    if (ec) folder_ = "/";
    open_ = true;
    popup_pending_ = true;
    read_folder();
}

void FileBrowser::set_filter(GameFilter filter) {
    filter_ = filter;
    read_folder();
}

void FileBrowser::enter(const std::string& name) {
    // ".." is the name the Up row reports; it moves to the parent rather than appending a literal
    // ".." component.
    folder_ = name == kUp ? folder_.parent_path() : folder_ / name;
    read_folder();
}

// Rebuilds the listing as folders first, then the files that pass the filter, each group sorted by
// byte order, so "B.x" comes before "a.x". If the folder cannot be opened, the listing stays empty
// and error_ holds the message shown in the popup.
void FileBrowser::read_folder() {
    entries_.clear();
    error_.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder_, ec);
    if (ec) {
        error_ = ec.message();
        return;
    }
    std::vector<Entry> files;
    // An error while advancing stops the scan but keeps the entries gathered so far, and sets no
    // message.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code type_ec;
        // An entry whose type cannot be read counts as not a folder and falls through to the
        // filter test.
        if (it->is_directory(type_ec)) {
            entries_.push_back({name, true});
        } else if (matches_filter(filter_, it->path())) {
            files.push_back({name, false});
        }
    }
    const auto by_name = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::sort(entries_.begin(), entries_.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    entries_.insert(entries_.end(), files.begin(), files.end());
}

std::optional<std::string> FileBrowser::describe() {
    if (!open_) return std::nullopt;
    const char* title = kDialogTitle.data();
    if (popup_pending_) {
        ImGui::OpenPopup(title);
        popup_pending_ = false;
    }
    const ImVec2 size(600, 420);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // Centres the popup in a 1024 by 576 area: (1024 - 600) / 2 = 212 and (576 - 420) / 2 = 78.
    ImGui::SetNextWindowPos(ImVec2((1024 - size.x) / 2, (576 - size.y) / 2), ImGuiCond_Always);
    // Returns false once the toolkit no longer has the popup open, and the browser then marks
    // itself closed.
    if (!ImGui::BeginPopupModal(title, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
        open_ = false;
        return std::nullopt;
    }
    std::optional<std::string> chosen;
    ImGui::TextUnformatted(folder_.string().c_str());
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##filter", filter_label(filter_))) {
        for (std::size_t i = 0; i < kFilterCount; ++i) {
            const auto filter = static_cast<GameFilter>(i);
            if (ImGui::Selectable(filter_label(filter), filter == filter_)) set_filter(filter);
        }
        ImGui::EndCombo();
    }
    std::optional<std::string> enter_name;
    if (ImGui::BeginChild("##entries", ImVec2(0, -40), true)) {
        // The root is its own parent, so it gets no Up row.
        if (folder_.has_parent_path() && folder_ != folder_.root_path()) {
            if (ImGui::Selectable(kUp)) enter_name = kUp;
        }
        if (!error_.empty()) ImGui::TextUnformatted(error_.c_str());
        for (const auto& entry : entries_) {
            const auto label = entry.is_folder ? entry.name + "/" : entry.name;
            if (ImGui::Selectable(label.c_str())) {
                if (entry.is_folder) {
                    enter_name = entry.name;
                } else {
                    chosen = (folder_ / entry.name).string();
                }
            }
        }
    }
    // EndChild is required whether or not BeginChild returned true.
    ImGui::EndChild();
    if (ImGui::Button(kUseFolder)) chosen = folder_.string();
    ImGui::SameLine();
    const bool cancelled = ImGui::Button(kCancel);
    if (chosen || cancelled) {
        open_ = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    // Entering waits until the loop over entries_ has finished, because enter clears and refills
    // that list. A pick made in the same frame wins over entering a folder.
    if (enter_name && !chosen) enter(*enter_name);
    return chosen;
}

}  // namespace vezezavor::launcher
