#pragma once
// The IoBus over local files.
//
// With a `game_root` (and optionally a `save_root`) every path is resolved
// inside those folders: "..", symbolic links and the deepest folder that
// exists are resolved first, and whatever lands outside is refused. A bus
// built without any root is confined to the working directory of that
// moment (the game folder, which the player makes the working directory
// before a program starts): a game never reaches files outside its folder.
//
// Saves never leave a half-written file: the text goes to a temporary file in
// the target's folder, which then replaces the target in one rename.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vezezavor/io/io_bus.hpp"

namespace vezezavor::io {

// Message texts; "{}" is the requested path or the operating system's
// description, in the order the message reads.
inline constexpr std::string_view kInvalidSandboxMessage = "Invalid sandbox directory: {}";
inline constexpr std::string_view kCannotResolvePathMessage = "Cannot resolve path '{}': {}";
inline constexpr std::string_view kInvalidPathMessage = "Invalid path: {}";
inline constexpr std::string_view kPathTraversalMessage = "Path traversal not allowed: {}";
inline constexpr std::string_view kCannotResolveParentMessage =
    "Cannot resolve parent directory: {}";
inline constexpr std::string_view kInvalidFilenameMessage = "Invalid filename in path: {}";
inline constexpr std::string_view kAccessDeniedMessage =
    "Access denied: path '{}' is outside the game directory";
inline constexpr std::string_view kCannotReadMessage = "Cannot read '{}': {}";
inline constexpr std::string_view kCannotCreateDirectoryMessage =
    "Cannot create directory for '{}': {}";
inline constexpr std::string_view kCannotWriteMessage = "Cannot write '{}': {}";
inline constexpr std::string_view kNulInPathMessage = "Invalid path: '{}' contains a NUL character";
// The descriptions that follow "Cannot read" when a file is not UTF-8 text
// or is not a regular file (a folder, a FIFO, a device).
inline constexpr std::string_view kNotRegularFileDescription = "not a regular file";
inline constexpr std::string_view kNotUtf8Description = "the file is not valid UTF-8 text";

class LocalBus final : public IoBus {
  public:
    // `game_root` is searched first for reads; `save_root`, when present,
    // takes every save and is searched second for reads. Neither: the
    // working directory is the game root.
    explicit LocalBus(std::optional<std::filesystem::path> game_root,
                      std::optional<std::filesystem::path> save_root = std::nullopt);

    IoResult<std::string> load_text(const std::string& path, const LoadCap& cap) const override;
    IoResult<void> save_text(const std::string& path, const std::string& content) const override;
    IoResult<void> check_save_path(const std::string& path) const override;
    bool file_exists(const std::string& path) const override;
    IoResult<std::string> load_binary_base64(const std::string& path,
                                             const LoadCap& cap) const override;
    IoResult<std::vector<std::uint8_t>> load_binary(const std::string& path,
                                                    const LoadCap& cap) const override;

    // The absolute file inside `root` that `path` names, or the refusal.
    IoResult<std::filesystem::path> resolve_in_sandbox(const std::string& path,
                                                       const std::filesystem::path& root) const;
    // The file a read of `path` refers to (game root first, then save root).
    IoResult<std::filesystem::path> validate_read_path(const std::string& path) const;

    const std::optional<std::filesystem::path>& game_root() const { return game_root_; }
    const std::optional<std::filesystem::path>& save_root() const { return save_root_; }

  private:
    template <typename Sink>
    IoResult<void> read_into(const std::string& path, const LoadCap& cap, Sink& sink) const;

    std::optional<std::filesystem::path> game_root_;
    std::optional<std::filesystem::path> save_root_;
};

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string encode_base64(std::string_view bytes);
// The same, appended to `out`; the length `bytes` encodes to is
// `base64_length`.
void append_base64(std::string& out, std::string_view bytes);
constexpr std::uint64_t base64_length(std::uint64_t bytes) {
    return (bytes + 2) / 3 * 4;
}

}  // namespace vezezavor::io
