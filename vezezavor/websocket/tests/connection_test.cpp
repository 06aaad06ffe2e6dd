// The connection against a small echo server on the loopback interface
// (echo_server.py, on Debian's python3-websockets).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

#include "common/testing/test_paths.hpp"
#include "vezezavor/websocket/connection.hpp"

// Passed to posix_spawnp so that the Python child inherits this process's environment.
extern char** environ;

namespace vezezavor::websocket {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper bound on every wait in these tests: server start, log polling and each wait for listener
// calls.
constexpr auto kLimit = 20s;

// Runs echo_server.py as a child process with a fresh temporary folder. The server's first stdout
// line, "PORT <n>", gives the port, and its log of ended connections goes into that folder. Any
// setup failure leaves port_ at 0, so up() is false and each test stops at its first assertion.
class EchoServer {
  public:
    EchoServer() {
        std::string pattern = (fs::temp_directory_path() / "vz-ws-echo-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        std::vector<std::string> command = {
            ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3",
            std::string(vz_test_paths::test_dir) + "/tests/echo_server.py",
            (folder_ / "log").string()};
        std::vector<char*> argv;
        for (std::string& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        // With O_CLOEXEC the child keeps only the write end that is duplicated onto its stdout.
        // Once the parent closes its own copy, the reader sees end of file if the child dies
        // without printing.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // A failed spawn sets pid_ to -1, which skips the read loop, leaves port_ at 0 and keeps
        // the destructor from signalling anything.
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        // Reads until a whole line, end of file or the deadline. The 100 ms poll timeout lets the
        // deadline be checked even while the server prints nothing.
        while (pid_ > 0 && line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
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
        words >> tag >> port_;
        // A first word other than "PORT", such as the start of a Python traceback, counts the
        // server as down.
        if (tag != "PORT") port_ = 0;
    }
    ~EchoServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            // Retries on EINTR so that the child is reaped before the folder is removed.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    bool up() const { return port_ > 0; }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/echo"; }
    // What the server logged of the ended connections, once there is a line.
    std::string wait_for_log() const {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        std::string text;
        // Re-reads the whole log file every 10 ms until it holds text, and returns an empty string
        // if kLimit passes first.
        while (text.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            std::ifstream in(folder_ / "log");
            std::stringstream all;
            all << in.rdbuf();
            text = all.str();
        }
        return text;
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    fs::path folder_;
};

// Every call the listener got, in order, as text.
class Recorder : public Listener {
  public:
    void connect_failed(std::string_view error) override {
        // The error text is replaced by "<error>" so that expectations don't depend on the wording
        // of system or library messages.
        add("connect failed" + std::string(error.empty() ? "" : ": <error>"));
    }
    void opened() override { add("opened"); }
    void binary_message(std::span<const std::uint8_t> bytes) override {
        // The bytes {1, 2, 255} are recorded as "binary 3 last 255"; an empty message is just
        // "binary 0".
        add("binary " + std::to_string(bytes.size()) +
            (bytes.empty() ? "" : " last " + std::to_string(bytes.back())));
    }
    void text_message(std::string_view text) override { add("text " + std::string(text)); }
    void ended(End how, std::string_view error) override {
        // Indexed by End's value, so the order must follow ClosedByPeer, ReadFailed, SendFailed.
        static const char* const kHow[] = {"closed by peer", "read failed", "send failed"};
        add(std::string("ended ") + kHow[static_cast<int>(how)] +
            (error.empty() ? "" : ": <error>"));
    }

    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Returns whatever was heard, even if fewer than count calls arrived within kLimit, so a
        // missing call shows as a mismatch rather than a hang.
        changed_.wait_for(lock, kLimit, [&] { return heard_.size() >= count; });
        return heard_;
    }

    // What was heard after a moment in which nothing more should come.
    std::vector<std::string> after_a_moment() {
        // A fixed pause: a stray call that comes later than 100 ms goes unnoticed.
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(mutex_);
        return heard_;
    }

  private:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        heard_.push_back(std::move(line));
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> heard_;
};

TEST(WebSocketConnection, MessagesGoBothWaysInOrderUntilThePeerCloses) {
    EchoServer server;
    ASSERT_TRUE(server.up()) << "the echo server needs python3-websockets";
    Recorder heard;
    auto connection = Connection::open(server.url(), heard);
    // Queued while connecting.
    ASSERT_TRUE(connection->send_binary({1, 2, 255}));
    ASSERT_TRUE(connection->send_text("hi"));
    ASSERT_TRUE(connection->send_binary({}));
    // As the expectations show, the server greets with "hello" before echoing. The three messages
    // queued while connecting then come back in queue order, the empty binary message included.
    EXPECT_EQ(heard.wait_for(5),
              (std::vector<std::string>{"opened", "text hello", "binary 3 last 255", "text hi",
                                        "binary 0"}));
    EXPECT_EQ(connection->state(), State::Open);
    ASSERT_TRUE(connection->send_text("close"));
    // As the expected end shows, the server answers "close" by closing the connection, which the
    // listener hears as closed by peer.
    EXPECT_EQ(heard.wait_for(6).back(), "ended closed by peer");
    EXPECT_EQ(connection->state(), State::Ended);
    // Once ended, sending is refused and no further call reaches the listener.
    EXPECT_FALSE(connection->send_text("late"));
    EXPECT_EQ(heard.after_a_moment().size(), 6u);
}

TEST(WebSocketConnection, ATooLargeMessageEndsTheConnection) {
    EchoServer server;
    ASSERT_TRUE(server.up());
    Recorder heard;
    Options options;
    // As the expected read failure shows, the server's answer to "big" is larger than this limit.
    options.max_message_bytes = 4095;
    auto connection = Connection::open(server.url(), heard, options);
    ASSERT_TRUE(connection->send_text("big"));
    EXPECT_EQ(heard.wait_for(3),
              (std::vector<std::string>{"opened", "text hello", "ended read failed: <error>"}));
    EXPECT_EQ(connection->state(), State::Ended);
}

TEST(WebSocketConnection, DroppingAnOpenConnectionClosesItPolitely) {
    EchoServer server;
    ASSERT_TRUE(server.up());
    Recorder heard;
    auto connection = Connection::open(server.url(), heard);
    ASSERT_EQ(heard.wait_for(2).size(), 2u);
    connection.reset();
    // Close code 1000 is the normal code the writer sends when an open connection is dropped.
    EXPECT_EQ(server.wait_for_log(), "closed 1000\n");
    EXPECT_EQ(heard.after_a_moment().size(), 2u) << "the listener hears nothing of its own close";
}

TEST(WebSocketConnection, AConnectionThatCannotBeMadeFailsOnce) {
    // Nothing listens on port 1; the TLS handshake meets a plain server.
    EchoServer server;
    ASSERT_TRUE(server.up());
    const std::string secure = "wss://localhost" + server.url().substr(14);
    for (const std::string& url : {std::string("ws://127.0.0.1:1/"), std::string("http://x/"),
                                   std::string("ws://host name/"), secure}) {
        Recorder heard;
        auto connection = Connection::open(url, heard);
        EXPECT_EQ(heard.wait_for(1), std::vector<std::string>{"connect failed: <error>"}) << url;
        EXPECT_EQ(connection->state(), State::Ended) << url;
        EXPECT_FALSE(connection->send_binary({1})) << url;
        connection.reset();
        EXPECT_EQ(heard.after_a_moment().size(), 1u) << url;
    }
}

// A listener that stops taking messages after the greeting until the test
// lets it go on, and counts how often it was asked meanwhile.
class HoldingRecorder final : public Recorder {
  public:
    void text_message(std::string_view text) override {
        // Set before the line is recorded, so by the time the reader asks again it is already held
        // back.
        if (text == "hello") holding_ = true;
        Recorder::text_message(text);
    }
    bool ready_for_message() override {
        if (!holding_) return true;
        // This mutex is the subclass's own, separate from Recorder's, and the notify lets
        // wait_until_asked see each ask.
        std::lock_guard lock(mutex_);
        ++asked_while_holding_;
        changed_.notify_all();
        return false;
    }
    bool wait_until_asked(int times) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLimit, [&] { return asked_while_holding_ >= times; });
    }
    // Clearing the flag lets the reader's next 1 ms check succeed.
    void let_go() { holding_ = false; }

  private:
    std::atomic<bool> holding_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_while_holding_ = 0;
};

TEST(WebSocketConnection, NothingIsReadWhileTheListenerIsNotReady) {
    EchoServer server;
    ASSERT_TRUE(server.up());
    HoldingRecorder heard;
    auto connection = Connection::open(server.url(), heard);
    ASSERT_EQ(heard.wait_for(2), (std::vector<std::string>{"opened", "text hello"}));
    ASSERT_TRUE(connection->send_text("a"));
    ASSERT_TRUE(connection->send_text("b"));
    // Asked again and again without a message in between: the reader waits
    // for the listener, not for the socket.
    ASSERT_TRUE(heard.wait_until_asked(5));
    // Still only two entries, so the echoes of "a" and "b" were not delivered while held.
    EXPECT_EQ(heard.wait_for(2).size(), 2u);
    heard.let_go();
    // After the hold ends, both echoes arrive in the order they were sent.
    EXPECT_EQ(heard.wait_for(4),
              (std::vector<std::string>{"opened", "text hello", "text a", "text b"}));
}

}  // namespace
}  // namespace vezezavor::websocket
