#include "replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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
    int fd = -1;
    std::filesystem::path temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / fmt::format(".{}.{}.{}.tmp", target.filename().string(), ::getpid(),
                                         g_counter.fetch_add(1, std::memory_order_relaxed));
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
