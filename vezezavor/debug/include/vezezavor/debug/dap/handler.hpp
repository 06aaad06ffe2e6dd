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
#include "vezezavor/debug/debugger.hpp"

namespace vezezavor::debug::dap {

inline constexpr std::string_view kInvalidLaunchArguments = "Invalid launch arguments: ";
inline constexpr std::string_view kInvalidArguments = "Invalid arguments: ";
inline constexpr std::string_view kUnsupportedCommand = "Unsupported command: ";
// Why a breakpoint is not verified.
inline constexpr std::string_view kProgramNotLoaded = "The program is not loaded yet";
inline constexpr std::string_view kNoStatementFromHere =
    "No statement on this line or below it in this file";
inline constexpr std::string_view kBreakpointChanged = "changed";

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
    // The lines of the loaded program. A breakpoint is set on the first line
    // at or below the requested one where a statement stands, and answered
    // with that line; without one it is answered unverified and not set.
    // Breakpoints asked for before the program was loaded were answered
    // unverified; they are set now and the editor told of each with a
    // "breakpoint" event.
    void set_statement_lines(std::shared_ptr<const StatementLines> lines);

  private:
    void send(DebugCommand command);
    // Registers the request and forwards its query, or answers it at once
    // while no thread is stopped.
    void forward_query(const DapRequest& request, DebugCommand command);
    void handle_set_breakpoints(const DapRequest& request);
    // A breakpoint as the editor asked for it, with the id it was answered
    // with.
    struct Requested {
        std::int64_t id = 0;
        std::int64_t line = 0;
        Source source;
    };
    // Sets the breakpoint where a statement stands and says where (call with
    // `lines_mutex_` held and the statement lines known).
    Breakpoint place(const std::string& key, Requested requested);
    void handle_step_in(const DapRequest& request);
    void handle_stack_trace(const DapRequest& request);

    std::shared_ptr<DapWriter> writer_;
    std::shared_ptr<CommandChannel> commands_;
    std::shared_ptr<DapDebugClient> client_;
    std::mutex lines_mutex_;
    std::map<std::string, std::vector<std::int64_t>> lines_by_file_;
    std::shared_ptr<const StatementLines> statement_lines_;
    // Asked for before the program was loaded, by file key.
    std::map<std::string, std::vector<Requested>> waiting_by_file_;
    std::mutex id_mutex_;
    std::int64_t next_breakpoint_id_ = 1;
    std::mutex launch_mutex_;
    std::optional<LaunchArguments> launch_;
    std::atomic<bool> configuration_done_{false};
    std::mutex stop_mutex_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace vezezavor::debug::dap
