#pragma once
// The purchase server of the tests (iap_server.py) started on the loopback
// interface, and a fake browser opener put first on PATH. Both belong to the
// test that made them and are gone when it drops them.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vezezavor::iap_client::testing {

class LoopbackServer {
  public:
    // Extra arguments go to the script (--cert, --key, --restored, ...).
    // Null, with the reason in `error`, when it did not come up.
    static std::unique_ptr<LoopbackServer> start(std::vector<std::string> arguments,
                                                 std::string& error);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "ws://127.0.0.1:<port>/iap", or wss:// with the host "localhost".
    std::string endpoint(bool secure = false) const;
    // The commands the server received so far, one line each.
    std::vector<std::string> received() const;
    // Waits up to `limit` until `count` commands have arrived.
    std::vector<std::string> wait_for_received(std::size_t count,
                                               std::chrono::milliseconds limit) const;

  private:
    LoopbackServer() = default;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::filesystem::path folder_;
};

// A folder of its own with a self-signed certificate for "localhost" and
// 127.0.0.1 and its key, made with the openssl tool; empty paths when that
// failed.
struct TestCertificate {
    TestCertificate();
    ~TestCertificate();
    std::filesystem::path folder;
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// An "xdg-open" that records each call's arguments, first on PATH while it
// lives.
class FakeOpener {
  public:
    FakeOpener();
    ~FakeOpener();
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // Each call's arguments, in call order.
    std::vector<std::vector<std::string>> calls() const;
    // Waits up to `limit` until `count` calls were made.
    std::vector<std::vector<std::string>> wait_for_calls(std::size_t count,
                                                         std::chrono::milliseconds limit) const;
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::string old_path_;
    bool had_path_ = false;
};

}  // namespace vezezavor::iap_client::testing
