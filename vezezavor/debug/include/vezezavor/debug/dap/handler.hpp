#pragma once
// Answers the editor's requests one at a time: about the adapter itself at
// once, steering requests as debugger commands acknowledged at once, and
// queries about the stopped program through the debugger, answered later
// by the debug client.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vezezavor/debug/dap/client.hpp"
#include "vezezavor/debug/dap/transport.hpp"
#include "vezezavor/debug/dap/types.hpp"

namespace vezezavor::debug::dap {

inline constexpr std::string_view kInvalidLaunchArguments = "Invalid launch arguments: ";
inline constexpr std::string_view kInvalidArguments = "Invalid arguments: ";
inline constexpr std::string_view kUnsupportedCommand = "Unsupported command: ";

class DapRequestHandler {
  public:
    DapRequestHandler(std::shared_ptr<CommandChannel> commands, std::shared_ptr<DapWriter> writer,
                      std::shared_ptr<DapDebugClient> client)
        : writer_(std::move(writer)), commands_(std::move(commands)), client_(std::move(client)) {}

    void handle_request(DapRequest request);
    std::optional<LaunchArguments> take_launch_args();
    bool configuration_done() const { return configuration_done_.load(); }
    // The program's stop flag, once its context exists: a disconnect or
    // terminate ends a running program at once, even one that is waiting
    // and will not reach a statement soon.
    void set_stop_flag(std::shared_ptr<std::atomic<bool>> stop);
    // The editor is gone (disconnect, terminate or end of its input): the
    // program ends, whether stopped or running.
    void stop_program();

  private:
    void send(DebugCommand command);
    // Registers the request and forwards its query, or answers it at once
    // while no thread is stopped.
    void forward_query(const DapRequest& request, DebugCommand command);
    void handle_set_breakpoints(const DapRequest& request);
    void handle_step_in(const DapRequest& request);
    void handle_stack_trace(const DapRequest& request);

    std::shared_ptr<DapWriter> writer_;
    std::shared_ptr<CommandChannel> commands_;
    std::shared_ptr<DapDebugClient> client_;
    std::mutex lines_mutex_;
    std::map<std::string, std::vector<std::int64_t>> lines_by_file_;
    std::mutex id_mutex_;
    std::int64_t next_breakpoint_id_ = 1;
    std::mutex launch_mutex_;
    std::optional<LaunchArguments> launch_;
    std::atomic<bool> configuration_done_{false};
    std::mutex stop_mutex_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace vezezavor::debug::dap
