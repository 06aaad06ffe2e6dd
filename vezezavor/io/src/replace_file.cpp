#include "replace_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace vezezavor::io::detail {

namespace {

std::string describe(int error) {
    return std::strerror(error);
}

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::atomic<unsigned> g_counter{0};

// Temporary files are named "<prefix><pid>.<counter><suffix>": short, so a
// target name near the file system's limit still fits, and recognisable, so
// one left by a killed save can be found and removed.
constexpr std::string_view kTemporaryPrefix = ".vzsave.";
constexpr std::string_view kTemporarySuffix = ".tmp";

// The process that wrote a temporary file of ours, from its name.
std::optional<pid_t> writer_of(std::string_view name) {
    if (name.size() <= kTemporaryPrefix.size() + kTemporarySuffix.size() ||
        name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix ||
        name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
        return std::nullopt;
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
    long long pid = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 1'000'000'000) return std::nullopt;
        pid = pid * 10 + (name[i] - '0');
    }
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// Removes the temporary files in `folder` left by saves whose process is
// gone; a live writer's (another player on the same folder) stay.
void remove_stale_temporaries(const std::filesystem::path& folder) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const auto writer = writer_of(entry->d_name);
        if (!writer || *writer == ::getpid()) continue;
        if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

}  // namespace

common::Result<void, std::string> replace_file(const std::filesystem::path& target,
                                               std::string_view content,
                                               BeforeRename before_rename) {
    // A folder cannot be replaced; refusing it here also keeps the temporary
    // file from appearing beside a folder that is the root of a sandbox.
    struct stat existing {};
    const bool target_exists = ::stat(target.c_str(), &existing) == 0;
    if (target_exists && S_ISDIR(existing.st_mode)) return common::unexpected(describe(EISDIR));

    const std::filesystem::path folder = target.parent_path();
    remove_stale_temporaries(folder);
    int fd = -1;
    std::filesystem::path temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / fmt::format("{}{}.{}{}", kTemporaryPrefix, ::getpid(),
                                         g_counter.fetch_add(1, std::memory_order_relaxed),
                                         kTemporarySuffix);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return common::unexpected(describe(errno));
    }
    if (fd < 0) return common::unexpected(describe(EEXIST));

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return common::unexpected(describe(error));
    };
    if (target_exists && S_ISREG(existing.st_mode)) {
        ::fchmod(fd, existing.st_mode & 07777);
    }
    if (!write_all(fd, content)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return common::unexpected(describe(error));
    }
    if (before_rename && !before_rename(temporary)) {
        ::unlink(temporary.c_str());
        return common::unexpected(std::string("interrupted before the rename"));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return common::unexpected(describe(error));
    }
    return {};
}

}  // namespace vezezavor::io::detail
