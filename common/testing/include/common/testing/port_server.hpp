#pragma once
// Test servers that print "PORT <n>" as their first line of output: started
// by the tests that talk to them over the loopback interface.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vz_testing {

// Starts `command` (its output on a pipe) and reads its first line. The port
// it names, or 0 when the program could not start or named none within
// `limit`; `line` then says what it printed. `pid` is the child's when it
// started, -1 otherwise: the caller stops it.
inline std::uint16_t start_port_server(std::vector<std::string> command,
                                       std::chrono::milliseconds limit, pid_t& pid,
                                       std::string& line) {
    pid = -1;
    line.clear();
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        line = "no pipe";
        return 0;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        pid = -1;
        line = "cannot start " + command[0];
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char chunk[64];
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got <= 0) break;
        line.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    std::istringstream words(line);
    std::string tag;
    int port = 0;
    words >> tag >> port;
    if (tag != "PORT" || port <= 0 || port > 65535) return 0;
    return static_cast<std::uint16_t>(port);
}

}  // namespace vz_testing
