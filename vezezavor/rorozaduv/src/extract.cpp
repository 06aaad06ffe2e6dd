// Writing a bundle's entries into a folder. Entries are decrypted into a
// staging folder inside the destination first and moved into place only when
// every entry has been verified, so a truncated, tampered or wrong-key bundle
// leaves the destination as it was. Every folder is entered with O_NOFOLLOW
// relative to its parent's descriptor and files are moved in with renameat,
// so no symbolic link in the destination is ever followed while writing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "messages.hpp"
#include "vezezavor/rorozaduv/reader.hpp"

namespace vezezavor::rorozaduv {
namespace {

namespace fs = std::filesystem;

// Owns one POSIX descriptor, with -1 meaning none. Declaring the move operations deletes copying,
// so each descriptor is closed exactly once.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // The descriptor held so far is closed before the other one is taken over.
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor out without closing it; write_staged uses this to check the result of
    // close itself.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_ = -1;
};

VodadCartError io_error(std::string_view what, const fs::path& path, int error) {
    // Io errors read as the action, the quoted path, then the system's error text.
    return {CartErrorKind::Io,
            fmt::format("{} '{}': {}", what, path.string(), std::strerror(error))};
}

// The components of an entry's path below the destination, or nothing when
// the entry must be skipped: a ".." anywhere (even inside a name), a NUL, a
// folder ("dir/") or no name at all. Empty and "." components are dropped,
// as ordinary packing tools write "./main.vodad" or "a//b".
std::optional<std::vector<std::string>> safe_components(std::string_view virtual_path) {
    while (!virtual_path.empty() && virtual_path.front() == '/') virtual_path.remove_prefix(1);
    // This rejects "a..b" as well as "..", since the check is on the substring.
    if (virtual_path.find("..") != std::string_view::npos) return std::nullopt;
    if (virtual_path.find('\0') != std::string_view::npos) return std::nullopt;
    // A trailing slash names a folder, and a path made only of slashes is empty after the prefix
    // is stripped.
    if (virtual_path.empty() || virtual_path.back() == '/') return std::nullopt;
    std::vector<std::string> components;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = virtual_path.find('/', start);
        std::string_view part =
            virtual_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // "./x//y.txt" gives {"x", "y.txt"}.
        if (!part.empty() && part != ".") components.emplace_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // A path such as "." or "./." has only dropped components and is skipped here.
    if (components.empty()) return std::nullopt;
    return components;
}

// Joins the first `count` components with "/". It builds shown paths for messages and partial
// paths for folders; a count of 0 gives "".
std::string join(const std::vector<std::string>& components, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += components[i];
    }
    return out;
}

// An entry already decrypted and verified into the staging folder under its numbered name, waiting
// to be moved to its final components.
struct Pending {
    std::vector<std::string> components;
    std::string staged_name;
};

// One extraction run. It borrows the reader's bytes and key, so it lives only inside extract_to.
// It records every folder and file it creates so that a failure can remove them again.
class Extraction {
  public:
    Extraction(const VodadCartReader& reader, std::span<const std::uint8_t> bytes,
               const CartKey& key, fs::path destination)
        : reader_(reader), bytes_(bytes), key_(key), destination_(std::move(destination)) {}

    // Moving starts only once every entry has staged. Any failure rolls back, and the staging
    // folder is removed on success and failure alike.
    CartResult<void> run() {
        auto done = stage_all();
        if (done) done = move_all();
        if (!done) roll_back();
        remove_staging();
        return done;
    }

  private:
    CartResult<void> stage_all() {
        if (auto made = make_destination(); !made) return made;
        // All later operations are relative to this descriptor rather than to the destination
        // path.
        root_ = Fd(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_.valid())
            return common::unexpected(io_error("cannot open folder", destination_, errno));
        if (auto made = make_staging(); !made) return made;

        const auto& files = reader_.manifest().files;
        // The entry's index is its staged name, so two entries with the same virtual path stage
        // separately. The later one lands last in move_all.
        for (std::size_t index = 0; index < files.size(); ++index) {
            const FileEntry& entry = files[index];
            auto components = safe_components(entry.virtual_path);
            if (!components) {
                // Refused paths are reported and skipped; they do not fail the extraction.
                fmt::print(stderr, "{}{}\n", msg::kSkipTraversal, entry.virtual_path);
                continue;
            }
            // Parent folders are made now, during staging, and are recorded in created_dirs_ for
            // roll_back.
            auto parent = open_parent(*components, /*create=*/true);
            if (!parent) return common::unexpected(std::move(parent).error());
            fs::path target = destination_ / join(*components, components->size());
            struct stat info {};
            // A folder already standing at the file's name is refused before any decryption work
            // is spent on the entry.
            if (::fstatat(parent->get(), components->back().c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                S_ISDIR(info.st_mode)) {
                return common::unexpected(io_error("cannot write", target, EISDIR));
            }
            auto content = read_file_entry(bytes_, entry, key_);
            // A decryption or checksum failure in any entry aborts the whole run, which then rolls
            // back.
            if (!content) return common::unexpected(std::move(content).error());
            std::string staged_name = std::to_string(index);
            if (auto written = write_staged(staged_name, *content, target); !written)
                return written;
            pending_.push_back({std::move(*components), std::move(staged_name)});
        }
        return {};
    }

    // Moves staged files into place in manifest order; the folders already exist from staging.
    CartResult<void> move_all() {
        for (const Pending& item : pending_) {
            auto parent = open_parent(item.components, /*create=*/false);
            if (!parent) return common::unexpected(std::move(parent).error());
            const std::string& name = item.components.back();
            struct stat info {};
            // Presence is checked before the rename, so only files that were not there before are
            // recorded for roll_back to delete.
            bool existed = ::fstatat(parent->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            // renameat replaces a symbolic link at the target rather than
            // writing through it.
            if (::renameat(staging_.get(), item.staged_name.c_str(), parent->get(), name.c_str()) !=
                0) {
                return common::unexpected(
                    io_error("cannot write",
                             destination_ / join(item.components, item.components.size()), errno));
            }
            if (!existed) created_files_.push_back(item.components);
        }
        return {};
    }

    // Creates the destination. It first collects every missing folder on its path, deepest first,
    // so that roll_back can remove them later.
    CartResult<void> make_destination() {
        // Remember which folders of the destination's own path we create, so
        // a failed extraction can take them away again.
        std::vector<fs::path> missing;
        std::error_code ec;
        // symlink_status makes a dangling link count as existing, so the walk stops there and
        // never records it.
        for (fs::path p = destination_; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
             p = p.parent_path()) {
            missing.push_back(p);
            // A root's parent is itself, so the walk must stop there.
            if (p == p.parent_path()) break;
        }
        fs::create_directories(destination_, ec);
        if (ec)
            return common::unexpected(io_error("cannot create folder", destination_, ec.value()));
        // Recorded only after creation succeeded. Deepest first means fs::remove in roll_back
        // clears children before parents.
        created_roots_.assign(missing.begin(), missing.end());
        return {};
    }

    // Picks a random hidden name with owner-only permissions. It retries up to 100 times on a name
    // clash and fails at once on any other error.
    CartResult<void> make_staging() {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = fmt::format(".rorozaduv-staging-{:08x}", random());
            if (::mkdirat(root_.get(), name.c_str(), 0700) == 0) {
                staging_name_ = name;
                // O_NOFOLLOW refuses a symbolic link that replaced the new folder between mkdirat
                // and openat.
                staging_ = Fd(::openat(root_.get(), name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!staging_.valid())
                    return common::unexpected(
                        io_error("cannot open folder", destination_ / name, errno));
                return {};
            }
            if (errno != EEXIST)
                return common::unexpected(
                    io_error("cannot create folder", destination_ / name, errno));
        }
        // Reached only after 100 clashes in a row, so it reports EEXIST.
        return common::unexpected(
            io_error("cannot create folder", destination_ / ".rorozaduv-staging", EEXIST));
    }

    // Opens (and with `create` makes) the folders above the entry's file,
    // one component at a time, never through a symbolic link.
    CartResult<Fd> open_parent(const std::vector<std::string>& components, bool create) {
        // A duplicate is taken so that replacing or closing `current` never closes root_.
        Fd current(::dup(root_.get()));
        if (!current.valid())
            return common::unexpected(io_error("cannot open folder", destination_, errno));
        // Only the components above the file are walked; the last one is the file's own name.
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            const char* name = components[i].c_str();
            fs::path shown = destination_ / join(components, i + 1);
            if (create) {
                // Only folders this call actually made are recorded, as prefixes such as {"a"} and
                // then {"a", "b"}. An EEXIST folder was already there and stays after roll_back.
                if (::mkdirat(current.get(), name, 0777) == 0) {
                    created_dirs_.emplace_back(
                        components.begin(),
                        components.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                } else if (errno != EEXIST) {
                    return common::unexpected(io_error("cannot create folder", shown, errno));
                }
            }
            // With O_NOFOLLOW, a symbolic link in any component makes openat fail instead of being
            // entered.
            Fd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) {
                // errno is saved because fstatat below may overwrite it.
                int error = errno;
                struct stat info {};
                // The failed component is examined only to give a symbolic link its own message.
                if (::fstatat(current.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(info.st_mode)) {
                    return common::unexpected(VodadCartError{
                        CartErrorKind::Io,
                        fmt::format("refusing to follow symbolic link '{}'", shown.string())});
                }
                return common::unexpected(io_error("cannot create folder", shown, error));
            }
            current = std::move(next);
        }
        return current;
    }

    CartResult<void> write_staged(const std::string& name, const Bytes& content,
                                  const fs::path& target) {
        // O_EXCL requires the staged name to be new inside the fresh staging folder.
        Fd file(::openat(staging_.get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.valid()) return common::unexpected(io_error("cannot write", target, errno));
        std::size_t done = 0;
        // Short writes continue from where they stopped, and EINTR retries without counting
        // anything.
        while (done < content.size()) {
            ssize_t wrote = ::write(file.get(), content.data() + done, content.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) return common::unexpected(io_error("cannot write", target, errno));
            done += static_cast<std::size_t>(wrote);
        }
        // The close result is checked and reported as a write failure. release keeps the Fd
        // destructor from closing the same descriptor again.
        if (::close(file.release()) != 0)
            return common::unexpected(io_error("cannot write", target, errno));
        return {};
    }

    // Removes files newest first, then folders deepest first, both through open_parent so no link
    // is followed. AT_REMOVEDIR removes only empty folders, so a folder that also holds other
    // files stays.
    void roll_back() {
        // Without root_, nothing inside the destination was created, so only the destination's own
        // path folders are left to remove.
        for (auto it = created_files_.rbegin(); it != created_files_.rend() && root_.valid();
             ++it) {
            auto parent = open_parent(*it, /*create=*/false);
            if (parent) ::unlinkat(parent->get(), it->back().c_str(), 0);
        }
        if (root_.valid()) {
            for (auto it = created_dirs_.rbegin(); it != created_dirs_.rend(); ++it) {
                auto parent = open_parent(*it, /*create=*/false);
                if (parent) ::unlinkat(parent->get(), it->back().c_str(), AT_REMOVEDIR);
            }
        }
        remove_staging();
        root_.reset();
        std::error_code ec;
        // Removed by path after root_ is closed. A folder that is not empty is left, with the
        // error ignored.
        for (const auto& folder : created_roots_) fs::remove(folder, ec);
    }

    // Returns early once staging_ is reset, so the calls from both roll_back and run are harmless.
    void remove_staging() {
        if (!staging_.valid()) return;
        // Every possible staged name is unlinked. Names already moved into place or never written
        // just fail.
        for (std::size_t index = 0; index < reader_.manifest().files.size(); ++index) {
            ::unlinkat(staging_.get(), std::to_string(index).c_str(), 0);
        }
        staging_.reset();
        // The folder can be removed only after it is empty, and only relative to root_.
        if (root_.valid()) ::unlinkat(root_.get(), staging_name_.c_str(), AT_REMOVEDIR);
    }

    const VodadCartReader& reader_;
    std::span<const std::uint8_t> bytes_;
    // A reference to the reader's key, valid because the reader outlives this object.
    const CartKey& key_;
    fs::path destination_;
    Fd root_;
    Fd staging_;
    std::string staging_name_;
    std::vector<Pending> pending_;
    // Each folder this run made, as the component prefix that names it below the destination.
    std::vector<std::vector<std::string>> created_dirs_;
    std::vector<std::vector<std::string>> created_files_;
    // Folders on the destination's own path that make_destination created, deepest first.
    std::vector<fs::path> created_roots_;
};

}  // namespace

// Each call builds a fresh Extraction, so no state is kept between calls and the reader itself
// stays unchanged.
CartResult<void> VodadCartReader::extract_to(const std::filesystem::path& destination) const {
    return Extraction(*this, bytes_, key_, destination).run();
}

}  // namespace vezezavor::rorozaduv
