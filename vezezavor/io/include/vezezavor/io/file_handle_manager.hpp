#pragma once
// Numbered file and DATA handles (#0 to #255) of a running program.
//
// A file is read whole at OPEN (input, append) and written whole at CLOSE
// when something was printed to it; in between its lines live in memory.
// One manager serves every execution context of a program.
//
// Locking: `handles` and `data_blocks` each have a reader-writer lock. When
// both are held, `handles` is taken first; `open_data` releases
// `data_blocks` before it takes `handles`. The file read of OPEN and the
// write of CLOSE happen under the `handles` write lock.

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::filehandle {

// Message texts; "{}" is the handle number in decimal or a block name.
inline constexpr std::string_view kHandleInUseMessage = "Handle #{} already in use";
inline constexpr std::string_view kHandleNotOpenMessage = "Handle #{} not open";
inline constexpr std::string_view kNotOpenForInputMessage = "Handle #{} not open for input";
inline constexpr std::string_view kNotOpenForOutputMessage = "Handle #{} not open for output";
inline constexpr std::string_view kWriteToDataBlockMessage =
    "Cannot write to DATA block handle #{}";
inline constexpr std::string_view kDataBlockNotFoundMessage = "DATA block '{}' not found";
inline constexpr std::string_view kReadPastEndMessage = "Read past end of DATA";
inline constexpr std::string_view kUseReadLineMessage = "Use read_line for file handles";
inline constexpr std::string_view kUseReadValueMessage = "Use read_value for DATA blocks";
// Written to standard error (with a line break) when CLOSE cannot save.
inline constexpr std::string_view kSaveWarning = "Warning: Failed to save file '{}': {}";

using HandleNumber = std::uint8_t;
using HandleError = std::string;

enum class FileMode : std::uint8_t { Input = 0, Output = 1, Append = 2 };

// The OPEN statement's mode code; anything but 0 and 1 is Append.
constexpr FileMode file_mode_from_code(std::int64_t code) {
    return code == 0 ? FileMode::Input : code == 1 ? FileMode::Output : FileMode::Append;
}

struct DataBlockEntry {
    std::vector<Value> values;
};

struct BufferedFile {
    std::string path;
    std::vector<std::string> lines;
    std::uint64_t position = 0;
    bool is_input = false;
    bool dirty = false;
};

struct DataBlockHandle {
    std::string block_name;
    std::uint64_t position = 0;
};

using HandleType = std::variant<BufferedFile, DataBlockHandle>;

// Cuts text into lines at "\n" (a "\r" right before it goes too); a final
// "\n" starts no further line and empty text has no lines.
std::vector<std::string> split_lines(std::string_view text);

class FileHandleManager {
  public:
    FileHandleManager() = default;
    FileHandleManager(const FileHandleManager&) = delete;
    FileHandleManager& operator=(const FileHandleManager&) = delete;

    // Stores (or replaces) the block under its upper-cased name.
    void register_data_block(std::string_view name, std::vector<Value> values);
    // A copy of the block's values (arrays and objects shared), or none.
    std::optional<std::vector<Value>> get_block_values(std::string_view name) const;

    common::Result<void, HandleError> open_file(HandleNumber handle, const std::string& path,
                                                FileMode mode, const io::IoBus& io);
    common::Result<void, HandleError> open_data(HandleNumber handle, std::string_view block_name);
    common::Result<Value, HandleError> read_data_value(HandleNumber handle);
    // The next line, or none at the end of the file.
    common::Result<std::optional<std::string>, HandleError> read_line(HandleNumber handle);
    common::Result<void, HandleError> write_line(HandleNumber handle, std::string_view text);
    // Frees the handle, saving a written output or append file first (a
    // failed save is only warned about). False when it was not open.
    bool close(HandleNumber handle, const io::IoBus& io);
    // Rewinds one DATA handle, or every DATA handle when none is given.
    void restore(std::optional<HandleNumber> handle);

    bool is_open(HandleNumber handle) const;
    bool is_data_handle(HandleNumber handle) const;
    bool is_file_handle(HandleNumber handle) const;
    // True for a free number; otherwise whether nothing is left to read.
    bool eof(HandleNumber handle) const;
    // Lines or values read so far; -1 for a free number.
    std::int64_t loc(HandleNumber handle) const;
    // Lines held or values in the block; -1 for a free number or a missing
    // block.
    std::int64_t lof(HandleNumber handle) const;

  private:
    // Requires a lock on data_blocks_lock_.
    const DataBlockEntry* find_block(std::string_view upper_name) const;

    mutable std::shared_mutex data_blocks_lock_;
    std::unordered_map<std::string, DataBlockEntry> data_blocks_;
    mutable std::shared_mutex handles_lock_;
    std::array<std::optional<HandleType>, 256> handles_;
};

}  // namespace vezezavor::filehandle
