#pragma once
// The debug adapter's side of the debugger: `DapDebugClient` hands the
// debugger the commands the request handler queued and turns its events
// into protocol events or into the deferred answer of the request that
// asked; `DapIoBus` is the file access a debugged program gets.

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vezezavor/debug/dap/transport.hpp"
#include "vezezavor/debug/debug_service.hpp"
#include "vezezavor/io/local_bus.hpp"

namespace vezezavor::debug::dap {

inline constexpr std::string_view kNotStopped = "not stopped";
inline constexpr std::string_view kMainThreadName = "Main";
inline constexpr std::string_view kStopOnEntryDescription = "Paused on entry";

// The unbounded queue from the request handler to the debugger.
class CommandChannel {
  public:
    void send(DebugCommand command);
    // Takes the oldest command; calls `on_empty` under the queue's lock when
    // there is none, so a command sent meanwhile is never missed.
    template <typename F>
    std::optional<DebugCommand> try_recv(F&& on_empty) {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            on_empty();
            return std::nullopt;
        }
        DebugCommand command = std::move(queue_.front());
        queue_.pop_front();
        return command;
    }

  private:
    std::mutex mutex_;
    std::deque<DebugCommand> queue_;
};

// "lib/util.bas" in /games/demo gives "/games/demo/lib/util.bas".
std::string make_absolute_path(const std::string& path);

class DapDebugClient final : public DebugServiceClient {
  public:
    DapDebugClient(std::shared_ptr<CommandChannel> commands, std::shared_ptr<DapWriter> writer)
        : commands_(std::move(commands)), writer_(std::move(writer)) {}

    void push_pending(std::int64_t seq, std::string command);
    std::optional<std::int64_t> pop_pending(std::string_view command);
    void remove_pending(std::int64_t seq);
    void set_has_pending() { has_pending_.store(true); }
    // Whether some interpreter thread is held at a stop.
    bool is_stopped() const { return stopped_.load() > 0; }
    // Answers a query that the running program cannot: threads with the
    // one main thread, the others with the "not stopped" error.
    void answer_while_running(std::string_view command);

    void send_event(DebugEvent event) override;
    std::optional<DebugCommand> try_recv_command() override;
    bool has_pending_commands() override { return has_pending_.load(); }

  private:
    std::shared_ptr<CommandChannel> commands_;
    std::mutex by_request_mutex_;
    std::map<std::int64_t, std::string> by_request_;
    std::mutex by_command_mutex_;
    std::map<std::string, std::deque<std::int64_t>, std::less<>> by_command_;
    std::shared_ptr<DapWriter> writer_;
    std::atomic<bool> has_pending_{false};
    std::atomic<int> stopped_{0};
};

// The game's file access while debugged: the same confinement to the game
// folder as a local run, whatever path the program names.
class DapIoBus final : public io::IoBus {
  public:
    DapIoBus(std::shared_ptr<DapWriter> writer, std::filesystem::path game_root)
        : writer_(std::move(writer)), files_(std::move(game_root)) {}

    io::IoResult<std::string> load_text(const std::string& path,
                                        const io::LoadCap& cap) const override {
        return files_.load_text(path, cap);
    }
    io::IoResult<void> save_text(const std::string& path,
                                 const std::string& content) const override {
        return files_.save_text(path, content);
    }
    io::IoResult<void> check_save_path(const std::string& path) const override {
        return files_.check_save_path(path);
    }
    bool file_exists(const std::string& path) const override { return files_.file_exists(path); }
    io::IoResult<std::string> load_binary_base64(const std::string& path,
                                                 const io::LoadCap& cap) const override {
        return files_.load_binary_base64(path, cap);
    }
    io::IoResult<std::vector<std::uint8_t>> load_binary(const std::string& path,
                                                        const io::LoadCap& cap) const override {
        return files_.load_binary(path, cap);
    }

  private:
    std::shared_ptr<DapWriter> writer_;
    io::LocalBus files_;
};

}  // namespace vezezavor::debug::dap
