#pragma once
// The Debug Adapter Protocol messages the adapter reads and writes: the
// three envelopes, the argument records read from requests and the bodies
// written in responses and events.
//
// Bodies are generic JSON objects, whose keys come out in ascending byte
// order; the envelopes keep their own fixed key order. Optional keys are
// left out, never written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace vezezavor::debug::dap {

using Json = nlohmann::json;

// Nesting deeper than this makes a body invalid.
inline constexpr int kMaxJsonDepth = 128;

struct DapRequest {
    std::int64_t seq = 0;
    std::string type;
    std::string command;
    Json arguments;  // null when absent
};

struct LaunchArguments {
    std::string program;
    std::optional<std::string> game_dir;
    bool stop_on_entry = false;
    bool no_debug = false;
};

struct Source {
    std::optional<std::string> name;
    std::optional<std::string> path;
    std::optional<std::int64_t> source_reference;
};

struct SourceBreakpoint {
    std::int64_t line = 0;
    std::optional<std::int64_t> column;
    std::optional<std::string> condition;
};

struct SetBreakpointsArguments {
    Source source;
    std::vector<SourceBreakpoint> breakpoints;
};

struct EvaluateArguments {
    std::string expression;
    std::optional<std::int64_t> frame_id;
    std::optional<std::string> context;
};

struct VariablesArguments {
    std::int64_t variables_reference = 0;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> count;
};

// Readers: the record, or the JSON reader's description of what is wrong
// (naming the key).
common::Result<Json> parse_json_text(std::string_view text);
common::Result<DapRequest> read_request(std::string_view text);
common::Result<LaunchArguments> read_launch_arguments(const Json& arguments);
common::Result<SetBreakpointsArguments> read_set_breakpoints_arguments(const Json& arguments);
common::Result<EvaluateArguments> read_evaluate_arguments(const Json& arguments);
common::Result<VariablesArguments> read_variables_arguments(const Json& arguments);

// Envelopes as compact JSON text.
std::string write_response(std::int64_t seq, std::int64_t request_seq, bool success,
                           std::string_view command, const std::optional<std::string>& message,
                           const std::optional<Json>& body);
std::string write_event(std::int64_t seq, std::string_view event, const std::optional<Json>& body);
// Compact JSON text of any value; invalid UTF-8 becomes U+FFFD.
std::string dump_json(const Json& value);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// Bodies.
Json capabilities_body();
Json source_json(const Source& source);

struct Breakpoint {
    std::int64_t id = 0;
    bool verified = false;
    std::optional<std::int64_t> line;
    std::optional<Source> source;
    std::optional<std::string> message;
};
Json breakpoint_json(const Breakpoint& breakpoint);

struct StackFrame {
    std::int64_t id = 0;
    std::string name;
    std::optional<Source> source;
    std::int64_t line = 0;
    std::int64_t column = 0;
};
Json stack_frame_json(const StackFrame& frame);

struct Variable {
    std::string name;
    std::string value;
    std::optional<std::string> type;
    std::int64_t variables_reference = 0;
};
Json variable_json(const Variable& variable);

struct Scope {
    std::string name;
    std::int64_t variables_reference = 0;
    bool expensive = false;
    std::optional<std::int64_t> named_variables;
};
Json scope_json(const Scope& scope);

struct Thread {
    std::int64_t id = 0;
    std::string name;
};
Json thread_json(const Thread& thread);

struct StoppedEventBody {
    std::string reason;
    std::optional<std::string> description;
    std::int64_t thread_id = 1;
    std::optional<std::string> text;
    bool all_threads_stopped = true;
};
Json stopped_body(const StoppedEventBody& body);
Json continued_body(std::int64_t thread_id, bool all_threads_continued);
Json output_body(std::string_view category, std::string_view output);
// The "breakpoint" event: a breakpoint answered earlier, as it is now.
Json breakpoint_event_body(std::string_view reason, const Breakpoint& breakpoint);
Json exited_body(std::int64_t exit_code);
Json continue_response_body(bool all_threads_continued);
Json evaluate_response_body(std::string_view result, const std::optional<std::string>& type,
                            std::int64_t variables_reference);
Json variables_response_body(const std::vector<Variable>& variables);
Json stack_trace_response_body(const std::vector<StackFrame>& frames,
                               std::optional<std::int64_t> total_frames);
Json set_breakpoints_response_body(const std::vector<Breakpoint>& breakpoints);
Json scopes_response_body(const std::vector<Scope>& scopes);
Json threads_response_body(const std::vector<Thread>& threads);

}  // namespace vezezavor::debug::dap
