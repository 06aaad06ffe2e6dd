#pragma once
// The scripted game server of the tests (remote_server.py) started on the
// loopback interface. It belongs to the test that made it and is gone when
// the test drops it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vezezavor::remote_client::testing {

class ScriptServer {
  public:
    // `script` is the JSON list of steps each connection plays; `arguments`
    // go to the script as they are (--silent, --cert, --key). Null, with the
    // reason in `error`, when it did not come up.
    static std::unique_ptr<ScriptServer> start(const std::string& script,
                                               std::vector<std::string> arguments,
                                               std::string& error);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "ws://127.0.0.1:<port>", or wss:// with the host "localhost".
    std::string url(bool secure = false) const;
    // What the server logged so far: one JSON object a line.
    std::vector<std::string> log() const;
    // Waits up to `limit` until `done` holds for the log; returns the log.
    std::vector<std::string> wait_for(
        const std::function<bool(const std::vector<std::string>&)>& done,
        std::chrono::milliseconds limit) const;

  private:
    ScriptServer() = default;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::filesystem::path folder_;
};

// True when some line of the log contains `text`.
bool log_has(const std::vector<std::string>& log, const std::string& text);

}  // namespace vezezavor::remote_client::testing
