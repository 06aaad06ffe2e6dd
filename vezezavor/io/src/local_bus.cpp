#include "vezezavor/io/local_bus.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    fs::path existing = joined.parent_path();
    std::vector<fs::path> missing{joined.filename()};
    while (!metadata_readable(existing)) {
        if (!existing.has_relative_path()) break;
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    std::error_code ec;
    fs::path resolved = fs::canonical(existing, ec);
    if (ec) return common::unexpected(message(kCannotResolveParentMessage, ec.message()));
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!it->empty() && *it != ".") resolved /= *it;
    }
    return resolved;
}

// Only regular files are read: opening a FIFO would block until a writer
// came (ignoring a stop), and a device could be endless. The open does not
// block, and the check is made on what was opened.
common::Result<std::string, std::string> read_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return common::unexpected(std::string(std::strerror(errno)));
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return common::unexpected(S_ISDIR(st.st_mode) ? std::string(std::strerror(EISDIR))
                                                      : std::string(kNotRegularFileDescription));
    }
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return common::unexpected(std::string(std::strerror(error)));
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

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
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return common::unexpected(message(kInvalidSandboxMessage, ec.message()));

    std::string_view rest = path;
    if (!rest.empty() && rest.front() == '/') {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
    }
    const fs::path joined = canonical_root / fs::path(rest);

    fs::path candidate;
    if (metadata_readable(joined)) {
        candidate = fs::canonical(joined, ec);
        if (ec) return common::unexpected(message(kCannotResolvePathMessage, path, ec.message()));
    } else {
        if (!joined.has_parent_path())
            return common::unexpected(message(kInvalidPathMessage, path));
        if (joined.native().find("..") != std::string::npos) {
            return common::unexpected(message(kPathTraversalMessage, path));
        }
        const fs::path parent = joined.parent_path();
        if (!metadata_readable(parent)) {
            auto resolved = resolve_missing_ancestors(joined);
            if (!resolved) return resolved;
            candidate = std::move(*resolved);
        } else {
            const fs::path canonical_parent = fs::canonical(parent, ec);
            if (ec) return common::unexpected(message(kCannotResolveParentMessage, ec.message()));
            const fs::path name = joined.filename();
            if (name.empty()) return common::unexpected(message(kInvalidFilenameMessage, path));
            candidate = canonical_parent / name;
        }
    }
    if (!is_within(candidate, canonical_root)) {
        return common::unexpected(message(kAccessDeniedMessage, path));
    }
    return candidate;
}

IoResult<fs::path> LocalBus::validate_read_path(const std::string& path) const {
    for (const auto* root : {&game_root_, &save_root_}) {
        if (!*root) continue;
        auto resolved = resolve_in_sandbox(path, **root);
        if (resolved && metadata_readable(*resolved)) return resolved;
    }
    return resolve_in_sandbox(path, game_root_ ? *game_root_ : *save_root_);
}

IoResult<std::string> LocalBus::read_bytes(const std::string& path) const {
    auto file = validate_read_path(path);
    if (!file) return common::unexpected(std::move(file).error());
    auto bytes = read_file(*file);
    if (!bytes) return common::unexpected(message(kCannotReadMessage, path, bytes.error()));
    return std::move(*bytes);
}

IoResult<std::string> LocalBus::load_text(const std::string& path) const {
    auto bytes = read_bytes(path);
    if (bytes && !common::utf8::is_valid(*bytes)) {
        return common::unexpected(message(kCannotReadMessage, path, kNotUtf8Description));
    }
    return bytes;
}

IoResult<std::vector<std::uint8_t>> LocalBus::load_binary(const std::string& path) const {
    auto bytes = read_bytes(path);
    if (!bytes) return common::unexpected(std::move(bytes).error());
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

IoResult<std::string> LocalBus::load_binary_base64(const std::string& path) const {
    auto bytes = read_bytes(path);
    if (!bytes) return common::unexpected(std::move(bytes).error());
    return encode_base64(*bytes);
}

bool LocalBus::file_exists(const std::string& path) const {
    for (const auto* root : {&game_root_, &save_root_}) {
        if (!*root) continue;
        auto resolved = resolve_in_sandbox(path, **root);
        if (resolved && metadata_readable(*resolved)) return true;
    }
    return false;
}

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
    if (!written) return common::unexpected(message(kCannotWriteMessage, path, written.error()));
    return {};
}

IoResult<void> LocalBus::check_save_path(const std::string& path) const {
    auto resolved = resolve_in_sandbox(path, save_root_ ? *save_root_ : *game_root_);
    if (!resolved) return common::unexpected(std::move(resolved).error());
    return {};
}

std::string encode_base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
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
    return out;
}

}  // namespace vezezavor::io
