#pragma once
// Choosing the game: the desktop's own file dialog when one is installed,
// otherwise a small browser drawn inside the launcher window.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vezezavor::launcher {

enum class ChooserOutcome { Chosen, Cancelled, Unavailable };

struct ChooserResult {
    ChooserOutcome outcome = ChooserOutcome::Unavailable;
    std::string path;
};

// A blocking file dialog; Unavailable sends the launcher to its own browser.
using FileChooser = std::function<ChooserResult()>;

inline constexpr std::string_view kDialogTitle = "Select Game";

// The dialog's filters in the order they are offered.
enum class GameFilter : std::size_t { Bundle, Source, AllFiles };
inline constexpr std::size_t kFilterCount = 3;
const char* filter_label(GameFilter filter);
bool matches_filter(GameFilter filter, const std::filesystem::path& file);

// The desktop's file chooser (zenity), started directly (no shell) with the
// three filters. Unavailable when it is not installed or cannot start.
ChooserResult choose_with_desktop_dialog();

// The arguments that dialog is started with, after the program name.
std::vector<std::string> desktop_dialog_arguments();

// The in-window browser: a modal popup listing one folder at a time.
class FileBrowser {
  public:
    void open(const std::filesystem::path& start);
    bool is_open() const { return open_; }

    // Describes the popup for this frame; returns the path on the frame the
    // user picks a file or the shown folder.
    std::optional<std::string> describe();

    struct Entry {
        std::string name;
        bool is_folder = false;
    };
    // The current folder's entries: folders first, then files that pass the
    // filter, each group sorted by name; hidden entries left out.
    const std::vector<Entry>& entries() const { return entries_; }
    const std::filesystem::path& folder() const { return folder_; }
    void set_filter(GameFilter filter);
    void enter(const std::string& name);

  private:
    void read_folder();

    bool open_ = false;
    bool popup_pending_ = false;
    std::filesystem::path folder_;
    GameFilter filter_ = GameFilter::Bundle;
    std::vector<Entry> entries_;
    std::string error_;
};

}  // namespace vezezavor::launcher
