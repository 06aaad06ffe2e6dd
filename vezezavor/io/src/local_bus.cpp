/*
 * Gives the interpreter file access confined to a game root and an optional save root. Every path
 * is resolved by resolve_in_sandbox to a canonical location that must lie inside its root. Reads
 * try the game root and then the save root, while saves and the open-time save check use the save
 * root when there is one. Reads go through read_into, which opens only regular files within a byte
 * cap and feeds a sink that either collects the bytes or encodes them to base64 as they arrive.
 * Saves create missing folders and hand the content to replace_file.
 */
#include "vezezavor/io/local_bus.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "common/utf8.hpp"
#include "replace_file.hpp"

namespace vezezavor::io {

namespace fs = std::filesystem;

namespace {

std::string message(std::string_view pattern, std::string_view a) {
    return fmt::format(fmt::runtime(pattern), a);
}

std::string message(std::string_view pattern, std::string_view a, std::string_view b) {
    return fmt::format(fmt::runtime(pattern), a, b);
}

// Metadata can be read, following links (a dangling link counts as absent).
bool metadata_readable(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Compares whole path elements, not characters, so /g/a is within /g but /gx is not. The candidate
// must have at least as many elements as the root; one that stops early is outside.
bool is_within(const fs::path& candidate, const fs::path& root) {
    auto c = candidate.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        // A trailing separator of the root shows up as an empty last element.
        if (r->empty() && std::next(r) == root.end()) return true;
        if (c == candidate.end() || *c != *r) return false;
    }
    return true;
}

// A missing path whose folders are missing too: the deepest ancestor that
// exists is resolved (so a symbolic link among the existing folders cannot
// lead outside unnoticed) and the missing components follow it.
IoResult<fs::path> resolve_missing_ancestors(const fs::path& joined) {
    // Example: for /g/new/sub/f.txt where only /g exists, missing gathers f.txt, sub and new while
    // existing climbs to /g. Then /g is made canonical, and new, sub and f.txt are appended back
    // in that order.
    fs::path existing = joined.parent_path();
    std::vector<fs::path> missing{joined.filename()};
    while (!metadata_readable(existing)) {
        // Stops at the file system root, which has no parent left to climb to.
        if (!existing.has_relative_path()) break;
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    std::error_code ec;
    fs::path resolved = fs::canonical(existing, ec);
    if (ec) return common::unexpected(message(kCannotResolveParentMessage, ec.message()));
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Empty and "." components add nothing to the path, so they are dropped.
        if (!it->empty() && *it != ".") resolved /= *it;
    }
    return resolved;
}

// A file opened for reading, closed when this goes.
class OpenFile {
  public:
    // Owns the descriptor: the destructor closes it on every return path of read_into, and copying
    // is deleted so it is closed only once.
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Gathers the whole file in the container it is returned in: the size the
// file's metadata gave is allocated once and read into directly.
template <typename Bytes>
class WholeFile {
  public:
    // Sizes the container to what fstat reported; read_into has already checked that size against
    // the cap.
    void expect(std::uint64_t size) { bytes_.resize(static_cast<std::size_t>(size)); }
    // Until the expected size is filled, reads land straight in the container; after that a
    // 4096-byte scratch buffer takes any extra bytes.
    std::span<char> space() {
        if (filled_ < bytes_.size())
            return {reinterpret_cast<char*>(bytes_.data()) + filled_, bytes_.size() - filled_};
        return scratch_;
    }
    void commit(std::size_t count) {
        if (filled_ < bytes_.size()) {
            filled_ += count;
            return;
        }
        // The file grew after its size was read.
        bytes_.insert(bytes_.end(), scratch_.begin(), scratch_.begin() + count);
        filled_ += count;
    }
    // Trims to the bytes actually read, which matters when the file shrank after fstat: 10 bytes
    // expected but 6 read leaves 6.
    Bytes finish() {
        bytes_.resize(filled_);
        return std::move(bytes_);
    }

  private:
    Bytes bytes_;
    std::size_t filled_ = 0;
    std::array<char, 4096> scratch_{};
};

// Encodes the file as it is read: only a piece of it is ever held as bytes.
class Base64File {
  public:
    // Reserves room for the encoded text from the reported size, so the string need not grow piece
    // by piece.
    void expect(std::uint64_t size) {
        text_.reserve(static_cast<std::size_t>(base64_length(size)));
    }
    std::span<char> space() { return std::span<char>(piece_).subspan(held_); }
    // A full piece is encoded in one go; because its size is a multiple of three, no padding
    // appears mid-text.
    void commit(std::size_t count) {
        held_ += count;
        if (held_ < piece_.size()) return;
        append_base64(text_, std::string_view(piece_.data(), held_));
        held_ = 0;
    }
    // Encodes what is left, the only place padding can appear; an empty remainder appends nothing.
    std::string finish() {
        append_base64(text_, std::string_view(piece_.data(), held_));
        return std::move(text_);
    }

  private:
    std::string text_;
    // A whole number of three-byte groups, so only the end is padded.
    std::array<char, 3 * 16384> piece_{};
    std::size_t held_ = 0;
};

}  // namespace

IoError file_too_large(const LoadCap& cap, std::string_view path, std::uint64_t size) {
    return fmt::format(fmt::runtime(kFileTooLargeMessage), cap.kind, path, size, cap.max_bytes);
}

// With neither root given, the current directory becomes the game root, or "." if it cannot be
// read, so every method has at least one root.
LocalBus::LocalBus(std::optional<fs::path> game_root, std::optional<fs::path> save_root)
    : game_root_(std::move(game_root)), save_root_(std::move(save_root)) {
    if (!game_root_ && !save_root_) {
        std::error_code ec;
        fs::path working = fs::current_path(ec);
        game_root_ = ec ? fs::path(".") : std::move(working);
    }
}

IoResult<fs::path> LocalBus::resolve_in_sandbox(const std::string& path,
                                                const fs::path& root) const {
    // The operating system would end the name at the NUL: another file.
    if (path.find('\0') != std::string::npos) {
        std::string shown = path;
        std::replace(shown.begin(), shown.end(), '\0', '?');
        return common::unexpected(message(kNulInPathMessage, shown));
    }
    std::error_code ec;
    // The root is made canonical too, so is_within compares two resolved paths.
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return common::unexpected(message(kInvalidSandboxMessage, ec.message()));

    std::string_view rest = path;
    // A leading slash is taken as relative to the root: "/saves/a.txt" becomes root/saves/a.txt
    // instead of replacing the root when joined.
    if (!rest.empty() && rest.front() == '/') {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
    }
    const fs::path joined = canonical_root / fs::path(rest);

    fs::path candidate;
    // An existing target is fully resolved, symbolic links included, so a link pointing outside
    // the root is caught by is_within.
    if (metadata_readable(joined)) {
        candidate = fs::canonical(joined, ec);
        if (ec) return common::unexpected(message(kCannotResolvePathMessage, path, ec.message()));
    } else {
        if (!joined.has_parent_path())
            return common::unexpected(message(kInvalidPathMessage, path));
        // For a path that does not exist yet, canonical cannot remove "..", so any ".." in the
        // joined text, as in "../escape.txt", is refused.
        if (joined.native().find("..") != std::string::npos) {
            return common::unexpected(message(kPathTraversalMessage, path));
        }
        const fs::path parent = joined.parent_path();
        // If the parent folder is missing too, the deepest existing ancestor is resolved instead.
        if (!metadata_readable(parent)) {
            auto resolved = resolve_missing_ancestors(joined);
            if (!resolved) return resolved;
            candidate = std::move(*resolved);
        } else {
            const fs::path canonical_parent = fs::canonical(parent, ec);
            if (ec) return common::unexpected(message(kCannotResolveParentMessage, ec.message()));
            const fs::path name = joined.filename();
            // A path ending in a separator names a folder and has no file name.
            if (name.empty()) return common::unexpected(message(kInvalidFilenameMessage, path));
            candidate = canonical_parent / name;
        }
    }
    if (!is_within(candidate, canonical_root)) {
        return common::unexpected(message(kAccessDeniedMessage, path));
    }
    return candidate;
}

// Returns the result for the first root where the file exists. If no root has it, the path is
// resolved once more against the game root (or the save root when there is no game root), so the
// caller gets that root's error, or a path whose open then fails with the system's "No such file
// or directory".
IoResult<fs::path> LocalBus::validate_read_path(const std::string& path) const {
    for (const auto* root : {&game_root_, &save_root_}) {
        if (!*root) continue;
        auto resolved = resolve_in_sandbox(path, **root);
        if (resolved && metadata_readable(*resolved)) return resolved;
    }
    return resolve_in_sandbox(path, game_root_ ? *game_root_ : *save_root_);
}

// Only regular files are read: opening a FIFO would block until a writer
// came (ignoring a stop), and a device could be endless. The open does not
// block, and the checks are made on what was opened: the size is refused
// before a byte is read, and a file that grows while it is read stops at
// its cap as well.
template <typename Sink>
IoResult<void> LocalBus::read_into(const std::string& path, const LoadCap& cap, Sink& sink) const {
    auto file = validate_read_path(path);
    if (!file) return common::unexpected(std::move(file).error());
    const auto cannot_read = [&path](std::string_view why) {
        return common::unexpected(message(kCannotReadMessage, path, why));
    };
    // O_NONBLOCK lets the open of a FIFO return at once, and O_NOCTTY keeps a terminal device from
    // becoming the controlling terminal.
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return cannot_read(std::strerror(errno));
    const OpenFile open_file(fd);
    struct stat st {};
    // fstat on the descriptor checks the very file that was opened, not whatever the path names
    // later.
    if (::fstat(fd, &st) != 0) return cannot_read(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return cannot_read(S_ISDIR(st.st_mode) ? std::strerror(EISDIR)
                                               : kNotRegularFileDescription);
    // A negative size would wrap when made unsigned, so it is clamped to 0.
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    if (size > cap.max_bytes) return cannot_read(file_too_large(cap, path, size));
    sink.expect(size);
    std::uint64_t total = 0;
    for (;;) {
        const std::span<char> space = sink.space();
        const ssize_t got = ::read(fd, space.data(), space.size());
        if (got < 0) {
            // A read interrupted by a signal is simply retried.
            if (errno == EINTR) continue;
            return cannot_read(std::strerror(errno));
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        // The running total is checked before the bytes are committed, so a file that grows past
        // the cap after fstat is still refused.
        if (total > cap.max_bytes) return cannot_read(file_too_large(cap, path, total));
        sink.commit(static_cast<std::size_t>(got));
    }
    return {};
}

IoResult<std::string> LocalBus::load_text(const std::string& path, const LoadCap& cap) const {
    WholeFile<std::string> sink;
    if (auto read = read_into(path, cap, sink); !read)
        return common::unexpected(std::move(read).error());
    std::string text = sink.finish();
    // The whole text is checked as UTF-8 after reading; invalid text is refused rather than
    // returned.
    if (!common::utf8::is_valid(text)) {
        return common::unexpected(message(kCannotReadMessage, path, kNotUtf8Description));
    }
    return text;
}

IoResult<std::vector<std::uint8_t>> LocalBus::load_binary(const std::string& path,
                                                          const LoadCap& cap) const {
    WholeFile<std::vector<std::uint8_t>> sink;
    if (auto read = read_into(path, cap, sink); !read)
        return common::unexpected(std::move(read).error());
    return sink.finish();
}

IoResult<std::string> LocalBus::load_binary_base64(const std::string& path,
                                                   const LoadCap& cap) const {
    Base64File sink;
    if (auto read = read_into(path, cap, sink); !read)
        return common::unexpected(std::move(read).error());
    return sink.finish();
}

// Resolution errors count as absent; unlike validate_read_path, there is no final fallback call.
bool LocalBus::file_exists(const std::string& path) const {
    for (const auto* root : {&game_root_, &save_root_}) {
        if (!*root) continue;
        auto resolved = resolve_in_sandbox(path, **root);
        if (resolved && metadata_readable(*resolved)) return true;
    }
    return false;
}

// Writes under the save root when one is set, else under the game root, the same resolution
// check_save_path applies. Missing folders, such as new in new/log.txt, are created first.
IoResult<void> LocalBus::save_text(const std::string& path, const std::string& content) const {
    auto resolved = resolve_in_sandbox(path, save_root_ ? *save_root_ : *game_root_);
    if (!resolved) return common::unexpected(std::move(resolved).error());
    const fs::path target = std::move(*resolved);
    const fs::path parent = target.parent_path();
    if (!metadata_readable(parent)) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec)
            return common::unexpected(message(kCannotCreateDirectoryMessage, path, ec.message()));
    }
    auto written = detail::replace_file(target, content);
    // The system's description from replace_file is wrapped with the path as the script gave it.
    if (!written) return common::unexpected(message(kCannotWriteMessage, path, written.error()));
    return {};
}

// Runs the same resolution as save_text without touching the disk, so a path save_text would
// refuse fails here too; missing folders are not created yet.
IoResult<void> LocalBus::check_save_path(const std::string& path) const {
    auto resolved = resolve_in_sandbox(path, save_root_ ? *save_root_ : *game_root_);
    if (!resolved) return common::unexpected(std::move(resolved).error());
    return {};
}

std::string encode_base64(std::string_view bytes) {
    std::string out;
    out.reserve(static_cast<std::size_t>(base64_length(bytes.size())));
    append_base64(out, bytes);
    return out;
}

// Standard base64: each three bytes become four characters, so "Man" gives "TWFu". A last group of
// one byte gives two characters and "==", and one of two bytes gives three and "=", so "M" gives
// "TQ==". It appends to out, so pieces can be encoded in turn as long as every piece but the last
// is a multiple of three bytes.
void append_base64(std::string& out, std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Each byte is cast to unsigned char first, so values over 127 do not sign-extend into the
        // upper bits.
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        const char group[4] = {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63],
                               kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
        out.append(group, 4);
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
}

}  // namespace vezezavor::io
