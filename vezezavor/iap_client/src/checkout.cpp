// Opening a checkout page that the purchase server names. The URL comes
// from the network, so it is never given to a shell, never taken for an
// option of the opener, and the opener is looked up only in absolute
// directories of PATH (an empty or relative entry would name the game's own
// folder, which is the working directory).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "vezezavor/iap_client/iap_client.hpp"

extern char** environ;

namespace vezezavor::iap_client {
namespace {

constexpr std::string_view kOpener = "xdg-open";
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
constexpr std::size_t kMaxUrlBytes = 8192;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// http:// or https://, a host, and only visible ASCII: a URL that cannot
// start with "-" and cannot carry blanks or control characters.
bool acceptable_url(std::string_view url) {
    if (url.size() > kMaxUrlBytes) return false;
    std::size_t rest = 0;
    if (starts_with_ignoring_case(url, "https://")) {
        rest = 8;
    } else if (starts_with_ignoring_case(url, "http://")) {
        rest = 7;
    } else {
        return false;
    }
    if (rest >= url.size() || url[rest] == '/') return false;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

std::optional<std::string> find_opener() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? std::string_view(path) : kDefaultPath;
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            candidate += '/';
            candidate += kOpener;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

void reap_in_background(pid_t child) {
    try {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

CheckoutOutcome open_checkout_url(std::string_view url) {
    if (!acceptable_url(url)) return CheckoutOutcome::Refused;
    const std::optional<std::string> opener = find_opener();
    if (!opener) return CheckoutOutcome::NoOpener;

    // The opener reads nothing and writes nothing to the player's standard
    // input and output, and inherits none of its other descriptors.
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return CheckoutOutcome::NotStarted;
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    std::string name(kOpener);
    std::string argument(url);
    char* argv[] = {name.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int failed = ::posix_spawn(&child, opener->c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return CheckoutOutcome::NotStarted;
    reap_in_background(child);
    return CheckoutOutcome::Opened;
}

}  // namespace vezezavor::iap_client
