#pragma once
// The contract between the debugger, which runs on whichever interpreter
// thread is about to execute a statement, and a front end that drives it
// from elsewhere. Types only: commands go to the debugger, events come back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vezezavor::debug {

// One variable as the debugger shows it.
struct VarInfo {
    std::string name;
    std::string value;
    std::string type_name;
    std::string scope;

    friend bool operator==(const VarInfo&, const VarInfo&) = default;
};

// One call-stack entry; the debugger fills in only the name.
struct StackFrame {
    std::string name;
    std::optional<std::string> file;
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    friend bool operator==(const StackFrame&, const StackFrame&) = default;
};

struct ThreadInfo {
    std::string id;
    std::string name;
    std::uint64_t scope_depth = 0;
    std::uint64_t variable_count = 0;

    friend bool operator==(const ThreadInfo&, const ThreadInfo&) = default;
};

struct BreakpointInfo {
    std::optional<std::string> file;
    std::uint64_t line = 0;

    friend bool operator==(const BreakpointInfo&, const BreakpointInfo&) = default;
};

enum class StepMode : std::uint8_t { Continue = 0, Step = 1, Next = 2, Out = 3 };

namespace stop {
struct Breakpoint {};
struct Step {};
struct Pause {};
struct Entry {};
struct Exception {
    std::string message;
};
}  // namespace stop
using StopReason =
    std::variant<stop::Breakpoint, stop::Step, stop::Pause, stop::Entry, stop::Exception>;
// "breakpoint", "step", "pause", "entry" or "exception".
std::string_view stop_reason_text(const StopReason& reason);

namespace cmd {
struct SetBreakpoint {
    std::optional<std::string> file;
    std::uint64_t line = 0;
};
struct RemoveBreakpoint {
    std::optional<std::string> file;
    std::uint64_t line = 0;
};
struct ListBreakpoints {};
struct Continue {};
struct Step {};
struct Next {};
struct StepOut {};
struct Pause {};
struct Evaluate {
    std::string expression;
};
struct FindVariable {
    std::string name;
};
struct Locals {};
struct Globals {};
struct AllVariables {};
struct StackTrace {};
struct Threads {};
struct Terminate {};
}  // namespace cmd
using DebugCommand = std::variant<cmd::SetBreakpoint, cmd::RemoveBreakpoint, cmd::ListBreakpoints,
                                  cmd::Continue, cmd::Step, cmd::Next, cmd::StepOut, cmd::Pause,
                                  cmd::Evaluate, cmd::FindVariable, cmd::Locals, cmd::Globals,
                                  cmd::AllVariables, cmd::StackTrace, cmd::Threads, cmd::Terminate>;

namespace event {
struct Stopped {
    StopReason reason;
    std::optional<std::string> file;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::optional<std::string> source_line;
};
struct Continued {};
struct BreakpointSet {
    std::optional<std::string> file;
    std::uint64_t line = 0;
    bool added = false;
};
struct BreakpointRemoved {
    std::optional<std::string> file;
    std::uint64_t line = 0;
};
struct Breakpoints {
    std::vector<BreakpointInfo> breakpoints;
};
struct EvaluateResult {
    std::string name;
    std::string value;
    std::string type_name;
    bool found = false;
};
struct Variables {
    std::vector<VarInfo> variables;
};
struct StackTrace {
    std::vector<StackFrame> frames;  // innermost first
};
struct Threads {
    std::vector<ThreadInfo> threads;
};
struct Terminated {
    std::string reason;
};
struct Output {
    std::string text;
};
}  // namespace event
using DebugEvent =
    std::variant<event::Stopped, event::Continued, event::BreakpointSet, event::BreakpointRemoved,
                 event::Breakpoints, event::EvaluateResult, event::Variables, event::StackTrace,
                 event::Threads, event::Terminated, event::Output>;

// A front end as the debugger sees it. Every operation may be called from
// any thread at any time.
class DebugServiceClient {
  public:
    virtual ~DebugServiceClient() = default;
    virtual void send_event(DebugEvent event) = 0;
    // The oldest queued command; never blocks.
    virtual std::optional<DebugCommand> try_recv_command() = 0;
    // Asked before every statement: one atomic read. True whenever a
    // command is queued (a true with an empty queue only costs a poll).
    virtual bool has_pending_commands() = 0;
};

}  // namespace vezezavor::debug
