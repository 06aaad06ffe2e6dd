/*
 * Keeps the script's numbered handles, each either a text file held whole in memory as lines or a
 * cursor into a named DATA block, and also keeps the DATA blocks themselves, keyed by upper-cased
 * name. Input and Append opens read the file through the IoBus at once. Writes only append to the
 * held lines, and close saves them back in one piece if any were written. A data handle stores
 * only the block name and a position, so each read looks the block up again and sees a
 * re-registered block at once. Two shared mutexes guard the handle table and the block map, and a
 * method that holds both takes the handle lock first.
 */
#include "vezezavor/io/file_handle_manager.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "vezezavor/io/load_caps.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::filehandle {

namespace {

using Lock = std::unique_lock<std::shared_mutex>;
using SharedLock = std::shared_lock<std::shared_mutex>;

// The handle is widened to unsigned so the pattern's placeholder receives it as a number;
// fmt::runtime is needed because the pattern is not a compile-time string.
HandleError message(std::string_view pattern, HandleNumber handle) {
    return fmt::format(fmt::runtime(pattern), static_cast<unsigned>(handle));
}

HandleError message(std::string_view pattern, std::string_view name) {
    return fmt::format(fmt::runtime(pattern), name);
}

// Puts a single line feed between lines and none after the last, so {"a","b","c"} becomes
// "a\nb\nc"; an empty vector gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace

// Cuts at each line feed and drops one carriage return just before it, so "a\r\nb\n" gives
// {"a","b"}. A final line feed adds no empty line, because the loop ends once start reaches the
// end. A carriage return not followed by a line feed stays in the line, and empty text gives no
// lines.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::size_t cut = end;
        // The cut > start test keeps an empty line from looking at the byte before it, which at
        // the very start of the text would be out of range.
        if (cut > start && text[cut - 1] == '\r') --cut;
        lines.emplace_back(text.substr(start, cut - start));
        start = end + 1;
    }
    return lines;
}

// Callers must already hold data_blocks_lock_ in either mode and pass the upper-cased key; the
// returned pointer is only good while that lock is held.
const DataBlockEntry* FileHandleManager::find_block(std::string_view upper_name) const {
    auto it = data_blocks_.find(std::string(upper_name));
    return it == data_blocks_.end() ? nullptr : &it->second;
}

// Replaces any block with the same upper-cased name. Open data handles keep their positions, so
// after a replacement they continue at the old index in the new values.
void FileHandleManager::register_data_block(std::string_view name, std::vector<Value> values) {
    std::string key = to_upper(name);
    Lock lock(data_blocks_lock_);
    data_blocks_.insert_or_assign(std::move(key), DataBlockEntry{std::move(values)});
}

// Returns a copy of the vector taken under the shared lock, so the caller may keep it after the
// block is replaced.
std::optional<std::vector<Value>> FileHandleManager::get_block_values(std::string_view name) const {
    const std::string key = to_upper(name);
    SharedLock lock(data_blocks_lock_);
    const DataBlockEntry* block = find_block(key);
    if (!block) return std::nullopt;
    return block->values;
}

// The whole check and load run under the unique handle lock, so two opens of one number cannot
// both succeed, and on any error the slot is left empty. Output starts with no lines whatever the
// file holds, so closing without a write leaves the file untouched. Append starts with the file's
// lines and Input reads them, both at position 0.
common::Result<void, HandleError> FileHandleManager::open_file(HandleNumber handle,
                                                               const std::string& path,
                                                               FileMode mode, const io::IoBus& io) {
    Lock lock(handles_lock_);
    // In-use is reported before the path or the file is looked at.
    if (handles_[handle]) return common::unexpected(message(kHandleInUseMessage, handle));
    BufferedFile file;
    file.path = path;
    // Append counts as output, so its loaded lines count toward lof but cannot be read back with
    // read_line.
    file.is_input = mode == FileMode::Input;
    if (mode == FileMode::Input) {
        auto text = io.load_text(path, io::kTextFileCap);
        if (!text) return common::unexpected(std::move(text).error());
        file.lines = split_lines(*text);
    } else {
        // A refused path is reported now: at CLOSE the written lines would be lost.
        if (auto allowed = io.check_save_path(path); !allowed)
            return common::unexpected(std::move(allowed).error());
        // A file that cannot be read (a missing one included) starts empty.
        if (mode == FileMode::Append) {
            if (auto text = io.load_text(path, io::kTextFileCap)) file.lines = split_lines(*text);
        }
    }
    handles_[handle] = HandleType(std::move(file));
    return {};
}

// The block's existence is checked under the block lock, which is released before the handle lock
// is taken, so the two are never held in the opposite order. As a result a missing block is
// reported even when the handle number is already in use.
common::Result<void, HandleError> FileHandleManager::open_data(HandleNumber handle,
                                                               std::string_view block_name) {
    std::string key = to_upper(block_name);
    {
        SharedLock blocks(data_blocks_lock_);
        if (!find_block(key))
            return common::unexpected(message(kDataBlockNotFoundMessage, block_name));
    }
    Lock lock(handles_lock_);
    if (handles_[handle]) return common::unexpected(message(kHandleInUseMessage, handle));
    handles_[handle] = HandleType(DataBlockHandle{std::move(key), 0});
    return {};
}

// Returns the value at the handle's position and moves one on. The handle lock is unique because
// the position changes, so concurrent reads of one handle each get a distinct value. Reading past
// the block's end is an error, unlike the end of a file in read_line.
common::Result<Value, HandleError> FileHandleManager::read_data_value(HandleNumber handle) {
    Lock lock(handles_lock_);
    auto& entry = handles_[handle];
    if (!entry) return common::unexpected(message(kHandleNotOpenMessage, handle));
    auto* data = std::get_if<DataBlockHandle>(&*entry);
    if (!data) return common::unexpected(HandleError(kUseReadLineMessage));
    SharedLock blocks(data_blocks_lock_);
    const DataBlockEntry* block = find_block(data->block_name);
    if (!block) return common::unexpected(message(kDataBlockNotFoundMessage, data->block_name));
    if (data->position >= block->values.size())
        return common::unexpected(HandleError(kReadPastEndMessage));
    return block->values[data->position++];
}

// A file handle at its end yields a success holding no line rather than an error, so a loop can
// stop on the empty optional.
common::Result<std::optional<std::string>, HandleError> FileHandleManager::read_line(
    HandleNumber handle) {
    Lock lock(handles_lock_);
    auto& entry = handles_[handle];
    if (!entry) return common::unexpected(message(kHandleNotOpenMessage, handle));
    auto* file = std::get_if<BufferedFile>(&*entry);
    if (!file) return common::unexpected(HandleError(kUseReadValueMessage));
    if (!file->is_input) return common::unexpected(message(kNotOpenForInputMessage, handle));
    if (file->position >= file->lines.size()) return std::optional<std::string>();
    return std::optional<std::string>(file->lines[file->position++]);
}

// Lines only accumulate in memory, and dirty marks the handle for saving; nothing touches the disk
// until close.
common::Result<void, HandleError> FileHandleManager::write_line(HandleNumber handle,
                                                                std::string_view text) {
    Lock lock(handles_lock_);
    auto& entry = handles_[handle];
    if (!entry) return common::unexpected(message(kHandleNotOpenMessage, handle));
    auto* file = std::get_if<BufferedFile>(&*entry);
    if (!file) return common::unexpected(message(kWriteToDataBlockMessage, handle));
    if (file->is_input) return common::unexpected(message(kNotOpenForOutputMessage, handle));
    file->lines.emplace_back(text);
    file->dirty = true;
    return {};
}

// Returns false only for a number with nothing open. The slot is emptied before the save is tried,
// so the handle is free even when saving fails; that failure is printed to standard error rather
// than returned. Input handles and output handles that had no write are never saved.
bool FileHandleManager::close(HandleNumber handle, const io::IoBus& io) {
    Lock lock(handles_lock_);
    auto& entry = handles_[handle];
    if (!entry) return false;
    HandleType closed = std::move(*entry);
    entry.reset();
    if (auto* file = std::get_if<BufferedFile>(&closed); file && !file->is_input && file->dirty) {
        auto saved = io.save_text(file->path, join_lines(file->lines));
        if (!saved) {
            const std::string warning =
                fmt::format(fmt::runtime(kSaveWarning), file->path, saved.error());
            std::fprintf(stderr, "%s\n", warning.c_str());
        }
    }
    return true;
}

// An empty argument rewinds every open DATA handle; file handles keep their position in both
// cases.
void FileHandleManager::restore(std::optional<HandleNumber> handle) {
    Lock lock(handles_lock_);
    auto rewind = [](std::optional<HandleType>& entry) {
        if (!entry) return;
        if (auto* data = std::get_if<DataBlockHandle>(&*entry)) data->position = 0;
    };
    if (handle) {
        rewind(handles_[*handle]);
    } else {
        for (auto& entry : handles_) rewind(entry);
    }
}

bool FileHandleManager::is_open(HandleNumber handle) const {
    SharedLock lock(handles_lock_);
    return handles_[handle].has_value();
}

bool FileHandleManager::is_data_handle(HandleNumber handle) const {
    SharedLock lock(handles_lock_);
    return handles_[handle] && std::holds_alternative<DataBlockHandle>(*handles_[handle]);
}

bool FileHandleManager::is_file_handle(HandleNumber handle) const {
    SharedLock lock(handles_lock_);
    return handles_[handle] && std::holds_alternative<BufferedFile>(*handles_[handle]);
}

// A free number counts as at end, and so does a DATA handle whose block cannot be found. For
// output handles the position never moves, so eof stays false once any line is held.
bool FileHandleManager::eof(HandleNumber handle) const {
    SharedLock lock(handles_lock_);
    const auto& entry = handles_[handle];
    if (!entry) return true;
    if (const auto* file = std::get_if<BufferedFile>(&*entry))
        return file->position >= file->lines.size();
    const auto& data = std::get<DataBlockHandle>(*entry);
    SharedLock blocks(data_blocks_lock_);
    const DataBlockEntry* block = find_block(data.block_name);
    return !block || data.position >= block->values.size();
}

// Both handle kinds carry a position field, which std::visit reads; -1 marks a free number.
std::int64_t FileHandleManager::loc(HandleNumber handle) const {
    SharedLock lock(handles_lock_);
    const auto& entry = handles_[handle];
    if (!entry) return -1;
    return std::visit([](const auto& h) { return static_cast<std::int64_t>(h.position); }, *entry);
}

// Counts lines for a file handle, including those written since open, and values for a DATA
// handle; -1 for a free number or for a block that cannot be found.
std::int64_t FileHandleManager::lof(HandleNumber handle) const {
    SharedLock lock(handles_lock_);
    const auto& entry = handles_[handle];
    if (!entry) return -1;
    if (const auto* file = std::get_if<BufferedFile>(&*entry))
        return static_cast<std::int64_t>(file->lines.size());
    const auto& data = std::get<DataBlockHandle>(*entry);
    SharedLock blocks(data_blocks_lock_);
    const DataBlockEntry* block = find_block(data.block_name);
    return block ? static_cast<std::int64_t>(block->values.size()) : -1;
}

}  // namespace vezezavor::filehandle
