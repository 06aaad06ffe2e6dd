/*
 * Runs the game picked in the launcher as a child process of the player's own executable, with a
 * command line built from the launcher's choices, and waits for that child to end.
 */
#include "vezezavor/runtime/relaunch.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace vezezavor::runtime {
namespace {

constexpr std::string_view kSpawnFailed = "[quasoplayer] Failed to spawn game process: ";
constexpr std::string_view kSourceNames[] = {"main.vodad", "main.bas"};

// A chosen "main.vodad" or "main.bas" is turned into its folder, so "game/main.bas" becomes "game"
// and a bare "main.bas" becomes ".".
std::string game_argument(const std::string& chosen) {
    std::filesystem::path path(chosen);
    for (const auto name : kSourceNames) {
        if (path.filename() == name) {
            path = path.parent_path();
            if (path.empty()) path = ".";
            break;
        }
    }
    // A path beginning with '-' is made absolute so that it is not read as an option: "-demo"
    // becomes "<cwd>/-demo". If that fails, it is kept as it is.
    if (!path.empty() && path.native().front() == '-') {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(path, ec);
        if (!ec) path = absolute;
    }
    return path.string();
}

}  // namespace

std::vector<std::string> relaunch_arguments(const launcher::LaunchConfig& config) {
    std::vector<std::string> args{game_argument(config.game_path)};
    if (config.window_size) {
        args.emplace_back("--window-size");
        // For example, 640 by 480 gives the two arguments "--window-size" and "640x480".
        args.push_back(std::to_string(config.window_size->first) + "x" +
                       std::to_string(config.window_size->second));
    }
    if (config.fullscreen) args.emplace_back("--fullscreen");
    return args;
}

std::string own_executable(std::string_view fallback) {
    std::error_code ec;
    // Uses the Linux /proc link to the running binary, and falls back to the given name when the
    // link cannot be read.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::string(fallback);
    return self.string();
}

int relaunch(const launcher::LaunchConfig& config, const std::string& program) {
    auto args = relaunch_arguments(config);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    // The `argv` pointers point into `args`, which outlives the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    // Both streams are flushed so that this process's buffered output comes out before the
    // child's.
    std::fflush(stderr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // `posix_spawn` returns the error number itself instead of setting `errno`.
    if (error != 0) {
        std::string message(kSpawnFailed);
        message += std::strerror(error);
        message += '\n';
        std::fwrite(message.data(), 1, message.size(), stderr);
        return 1;
    }
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

}  // namespace vezezavor::runtime
