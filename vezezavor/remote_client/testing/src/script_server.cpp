/*
 * Runs the scripted test server as a Python child process with a private temporary folder that
 * holds the script and the log the server writes. start writes script.json and builds the command
 * line, then start_port_server launches it; that call fills pid_ and returns the port, or 0 along
 * with a line of output. log and wait_for reread the whole log file on every call. The destructor
 * stops the process and deletes the folder.
 */
#include "vezezavor/remote_client/testing/script_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/testing/port_server.hpp"
#include "common/testing/test_paths.hpp"

extern char** environ;

namespace vezezavor::remote_client::testing {
namespace {

namespace fs = std::filesystem;

// Handed to start_port_server as the longest wait for the server to come up.
constexpr auto kStartLimit = std::chrono::seconds(30);

// Uses /usr/bin/python3 when it is executable, and otherwise the bare name "python3".
std::string python() {
    // The system's Python has Debian's websockets and protobuf modules.
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

}  // namespace

std::unique_ptr<ScriptServer> ScriptServer::start(const std::string& script,
                                                  std::vector<std::string> arguments,
                                                  std::string& error) {
    // The constructor is private, so only start makes a server; returning nullptr below destroys
    // it, which removes any folder already made.
    std::unique_ptr<ScriptServer> server(new ScriptServer());
    // mkdtemp replaces the XXXXXX in place, which is why the pattern must be a writable
    // std::string.
    std::string pattern = (fs::temp_directory_path() / "vz-remote-server-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "no temporary folder";
        return nullptr;
    }
    server->folder_ = pattern;
    // The temporary stream is flushed and closed at the end of this statement, before the server
    // can read the file.
    std::ofstream(server->folder_ / "script.json") << script;
    const std::string build = vz_test_paths::build_root;
    std::vector<std::string> command = {python(),
                                        std::string(vz_test_paths::source_root) +
                                            "/vezezavor/remote_client/testing/remote_server.py",
                                        build + "/vozorode-protocol/python",
                                        build + "/vaduvozovi-protocol/python",
                                        "--script",
                                        (server->folder_ / "script.json").string(),
                                        "--log",
                                        (server->folder_ / "log").string()};
    // Caller arguments such as --silent or --cert come last.
    for (std::string& a : arguments) command.push_back(std::move(a));
    std::string line;
    const std::uint16_t port =
        vz_testing::start_port_server(std::move(command), kStartLimit, server->pid_, line);
    if (port == 0) {
        error = "the game server did not start (needs python3-websockets and python3-protobuf): " +
                line;
        return nullptr;
    }
    server->port_ = port;
    return server;
}

ScriptServer::~ScriptServer() {
    // pid_ stays -1 unless a process was started; waitpid is retried on EINTR so the child is
    // reaped before the folder goes.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::string ScriptServer::url(bool secure) const {
    return (secure ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(port_);
}

std::vector<std::string> ScriptServer::log() const {
    std::vector<std::string> lines;
    // A missing log file gives an empty list, because the stream fails and getline returns false
    // at once.
    std::ifstream in(folder_ / "log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> ScriptServer::wait_for(
    const std::function<bool(const std::vector<std::string>&)>& done,
    std::chrono::milliseconds limit) const {
    // done is checked before the deadline, so even a zero limit checks once; the last log is
    // returned whether or not done held.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines = log();
    while (!done(lines) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = log();
    }
    return lines;
}

// A plain substring match, so text must match the server's exact spacing, as in "\"kind\":
// \"closed\"".
bool log_has(const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& line : log)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace vezezavor::remote_client::testing
