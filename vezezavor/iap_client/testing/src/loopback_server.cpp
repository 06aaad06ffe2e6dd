/*
 * Runs a Python purchase server on a loopback port, makes a throwaway self-signed certificate with
 * the openssl tool, and puts a fake xdg-open first on PATH that records how it was called. Each
 * helper owns a fresh folder under the system temporary directory, made by make_folder and removed
 * by its destructor. The server and the fake opener report to the test only through files in that
 * folder. received() and calls() reread the whole file on every call, and the wait_for_ methods
 * repeat that every 10 ms until enough entries exist or the limit passes, returning what they have
 * either way. FakeOpener changes the process-wide PATH for as long as it lives.
 */
#include "vezezavor/iap_client/testing/loopback_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "common/testing/port_server.hpp"
#include "common/testing/test_paths.hpp"

// Declared so posix_spawnp can hand this process's current environment, including any PATH that
// FakeOpener set, to the child.
extern char** environ;

namespace vezezavor::iap_client::testing {
namespace {

namespace fs = std::filesystem;

// How long start_port_server may wait for the Python server to report the port it listens on.
constexpr auto kStartLimit = std::chrono::seconds(30);

// mkdtemp replaces the six trailing X's in place with a unique name and creates the folder; an
// empty path is returned when that fails.
fs::path make_folder(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// A missing or unreadable file gives an empty vector, because getline never succeeds on a failed
// stream; a last line without a newline is still kept.
std::vector<std::string> read_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs a program to its end with the arguments; true when it exits with 0.
bool run(std::vector<std::string> arguments) {
    // argv points into the strings of `arguments`, which is taken by value so those strings
    // outlive the spawn; the terminating null pointer is what the exec family requires.
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child's stdout and stderr go to /dev/null so the tool's output never mixes into streams
    // a test may be capturing.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawnp searches PATH for argv[0]; a nonzero result means no child exists, so there is
    // nothing to wait for.
    const int failed = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    // waitpid is retried only when a signal interrupted it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Prefers the interpreter at its fixed system path, otherwise leaves python3 to be found on PATH.
std::string python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

}  // namespace

// Any early return of nullptr destroys `server`, so its destructor removes the folder and stops
// any process already recorded in pid_.
std::unique_ptr<LoopbackServer> LoopbackServer::start(std::vector<std::string> arguments,
                                                      std::string& error) {
    std::unique_ptr<LoopbackServer> server(new LoopbackServer());
    server->folder_ = make_folder("vz-iap-server-");
    if (server->folder_.empty()) {
        error = "no temporary folder";
        return nullptr;
    }
    // The fixed part of the command: interpreter, server script from the source tree, a folder of
    // the build tree, and --log naming the file in which the server writes one line per received
    // message; received() reads that file.
    std::vector<std::string> command = {
        python(),
        std::string(vz_test_paths::source_root) + "/vezezavor/iap_client/testing/iap_server.py",
        std::string(vz_test_paths::build_root) + "/vezezavor/iap_client/python", "--log",
        (server->folder_ / "received").string()};
    // Caller arguments go after the fixed ones, which is how the fixtures choose server behaviour
    // such as --restored, --flood or --cert.
    for (std::string& a : arguments) command.push_back(std::move(a));
    std::string line;
    const std::uint16_t port =
        vz_testing::start_port_server(std::move(command), kStartLimit, server->pid_, line);
    // start_port_server fills pid_ and returns the port, or returns 0 and leaves a line of output
    // in `line` to explain the failure.
    if (port == 0) {
        error =
            "the purchase server did not start (needs python3-websockets and python3-protobuf): " +
            line;
        return nullptr;
    }
    server->port_ = port;
    return server;
}

// pid_ above zero means a server was started; it is sent SIGTERM and then reaped before its folder
// is removed. remove_all takes an error_code so the destructor never throws.
LoopbackServer::~LoopbackServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::string LoopbackServer::endpoint(bool secure) const {
    return (secure ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(port_) + "/iap";
}

std::vector<std::string> LoopbackServer::received() const {
    return read_lines(folder_ / "received");
}

// Returns as soon as at least `count` lines exist; after the deadline it returns fewer, so callers
// compare the result. A zero limit still reads once.
std::vector<std::string> LoopbackServer::wait_for_received(std::size_t count,
                                                           std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines = received();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = received();
    }
    return lines;
}

// certificate and key stay empty unless openssl exits with 0, so users test certificate.empty().
// The key is unencrypted (-nodes), valid one day, and the subject names cover both localhost and
// 127.0.0.1.
TestCertificate::TestCertificate() {
    folder = make_folder("vz-iap-cert-");
    if (folder.empty()) return;
    const fs::path cert = folder / "cert.pem";
    const fs::path key = folder / "key.pem";
    if (run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
             "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
             key.string(), "-out", cert.string()})) {
        certificate = cert;
        this->key = key;
    }
}

TestCertificate::~TestCertificate() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
}

// The script writes one record per run: a line with the argument count, then each argument on its
// own line, which calls() parses.
FakeOpener::FakeOpener() {
    folder_ = make_folder("vz-fake-opener-");
    const fs::path script = folder_ / "xdg-open";
    {
        // The inner scope closes the stream so the script is complete on disk before its
        // permissions change and before anything can run it.
        std::ofstream out(script);
        // Openers started together append their records whole, one at a
        // time. The opener may run with a PATH of the test's making.
        out << "#!/bin/sh\nexec 9>>\"" << (folder_ / "calls").string()
            << "\"\n/usr/bin/flock 9\nprintf '%s\\n' \"$#\" \"$@\" >&9\n";
    }
    // owner_all makes the script executable by its owner.
    fs::permissions(script, fs::perms::owner_all);
    // had_path_ tells an unset PATH from an empty one, so the destructor can put back exactly what
    // was there.
    if (const char* path = std::getenv("PATH")) {
        old_path_ = path;
        had_path_ = true;
    }
    // The folder comes first so its xdg-open shadows any real one; when PATH was unset, the folder
    // is the only entry.
    const std::string path = folder_.string() + (had_path_ ? ":" + old_path_ : std::string());
    ::setenv("PATH", path.c_str(), 1);
}

FakeOpener::~FakeOpener() {
    if (had_path_) {
        ::setenv("PATH", old_path_.c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// Records are a count line followed by that many lines. For example, lines "1" and a URL give one
// call with one argument, and i advances by 2.
std::vector<std::vector<std::string>> FakeOpener::calls() const {
    const std::vector<std::string> lines = read_lines(folder_ / "calls");
    std::vector<std::vector<std::string>> calls;
    for (std::size_t i = 0; i < lines.size();) {
        const std::size_t count = std::stoul(lines[i]);
        if (i + 1 + count > lines.size()) break;  // still being written
        calls.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           lines.begin() + static_cast<std::ptrdiff_t>(i + 1 + count));
        i += 1 + count;
    }
    return calls;
}

// Same polling as wait_for_received, but counts whole calls rather than lines.
std::vector<std::vector<std::string>> FakeOpener::wait_for_calls(
    std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto found = calls();
    while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = calls();
    }
    return found;
}

}  // namespace vezezavor::iap_client::testing
