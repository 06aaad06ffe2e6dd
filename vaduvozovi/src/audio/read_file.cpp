/*
 * Opens the path without blocking and refuses anything that is not a regular file, or whose
 * reported size exceeds max_bytes. It then reads up to that size into a string. Every error path
 * after open closes the descriptor through the fail helper.
 */
#include "audio/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vaduvozovi {

common::Result<std::string> read_whole_file(const std::string& path, std::string_view kind,
                                            std::uint64_t max_bytes) {
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer; the type check below then
    // refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return common::unexpected(std::string(std::strerror(errno)));
    const auto fail = [fd](std::string text) {
        ::close(fd);
        return common::unexpected(std::move(text));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    // A negative reported size counts as zero, which yields an empty result.
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    if (size > max_bytes)
        return fail(fmt::format(fmt::runtime(kFileTooLarge), kind, path, size, max_bytes));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t filled = 0;
    // A file that grew since its size was read is taken as it was then.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(std::strerror(errno));
        // End of file before the expected size means the file shrank; the resize below drops the
        // unread zeros.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

}  // namespace vaduvozovi
