/*
 * Carries debugger activity back to the editor and keeps the records that match editor queries to
 * their answers. The request handler registers each forwarded query's sequence number with
 * push_pending and queues a command on the channel. The debugger takes commands through
 * try_recv_command and reports results through send_event. Each branch there takes the oldest
 * waiting sequence for its query kind with pop_pending and answers it through the writer. Pending
 * requests are indexed twice, by sequence and by command name in arrival order, under separate
 * locks. A stop counter goes up on stopped events, down on continued ones, and is cleared on
 * terminate.
 */
#include <unistd.h>

#include <filesystem>

#include "vezezavor/debug/dap/client.hpp"

namespace vezezavor::debug::dap {
namespace {

// Merges several lambdas into one visitor, so std::visit in send_event picks a branch by event
// type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its lambda types from the braced list without naming them.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The request kind that waits for a command's answer; empty for commands
// the handler never forwards as queries.
std::string_view query_name(const DebugCommand& command) {
    if (std::holds_alternative<cmd::Threads>(command)) return "threads";
    if (std::holds_alternative<cmd::StackTrace>(command)) return "stackTrace";
    // Locals and Globals share one DAP request kind, so both wait in the same "variables" list and
    // their answers are matched only by order.
    if (std::holds_alternative<cmd::Locals>(command) ||
        std::holds_alternative<cmd::Globals>(command))
        return "variables";
    if (std::holds_alternative<cmd::Evaluate>(command)) return "evaluate";
    return {};
}

// Builds a DAP Source for a stack frame. The name is the last path component, and the whole string
// is used when that is empty: "dir/" has an empty filename, so the name becomes "dir/". The path
// is made absolute.
Source source_of(const std::string& file) {
    const std::filesystem::path path(file);
    std::string name = path.filename().string();
    if (name.empty()) name = file;
    Source source;
    source.name = replace_invalid_utf8(name);
    source.path = make_absolute_path(file);
    return source;
}

}  // namespace

// Appends under the channel mutex, so the handler thread can queue while another thread drains.
void CommandChannel::send(DebugCommand command) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(command));
}

// Absolute paths pass through unchanged. Relative ones are joined to the working directory, so
// "lib/x.bas" in "/home/g" becomes "/home/g/lib/x.bas". If getcwd fails, for example because the
// directory does not fit the buffer, the input comes back as given.
std::string make_absolute_path(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
    std::string cwd(buffer);
    // The root directory already ends in '/', so a slash is added only when missing.
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return replace_invalid_utf8(cwd + path);
}

// Records a query under both indexes: by sequence for removal by id, and at the back of its
// command's list so answers reach the oldest waiting request first. The command string is copied
// into the first map and moved into the second.
void DapDebugClient::push_pending(std::int64_t seq, std::string command) {
    {
        std::lock_guard lock(by_request_mutex_);
        by_request_[seq] = command;
    }
    // Each lock is released before the next one is taken. Only remove_pending holds both, and it
    // always takes the request lock before the command lock.
    std::lock_guard lock(by_command_mutex_);
    by_command_[std::move(command)].push_back(seq);
}

// Returns the oldest sequence waiting on this command name and drops it from the by-sequence
// index. It returns nullopt when nothing waits, for example when the query was already answered
// while running.
std::optional<std::int64_t> DapDebugClient::pop_pending(std::string_view command) {
    std::int64_t seq = 0;
    {
        std::lock_guard lock(by_command_mutex_);
        auto it = by_command_.find(command);
        if (it == by_command_.end() || it->second.empty()) return std::nullopt;
        seq = it->second.front();
        it->second.pop_front();
    }
    std::lock_guard lock(by_request_mutex_);
    by_request_.erase(seq);
    return seq;
}

// Forgets one request by sequence: it finds the request's command name, then strikes that seq from
// the name's list. Unknown seqs are ignored.
void DapDebugClient::remove_pending(std::int64_t seq) {
    std::lock_guard lock(by_request_mutex_);
    auto it = by_request_.find(seq);
    if (it == by_request_.end()) return;
    std::lock_guard inner(by_command_mutex_);
    if (auto list = by_command_.find(it->second); list != by_command_.end())
        std::erase(list->second, seq);
    by_request_.erase(it);
}

// Answers the oldest pending query of this kind without asking the debugger. A threads query gets
// one main thread with id 1, and any other kind gets the not-stopped error. It does nothing when
// no such query is pending.
void DapDebugClient::answer_while_running(std::string_view command) {
    const auto seq = pop_pending(command);
    if (!seq) return;
    if (command == "threads") {
        writer_->send_response(*seq, command,
                               threads_response_body({{1, std::string(kMainThreadName)}}));
    } else {
        writer_->send_error_response(*seq, command, kNotStopped);
    }
}

// Loops until it has a command the debugger can serve or the queue is empty.
std::optional<DebugCommand> DapDebugClient::try_recv_command() {
    for (;;) {
        // Clearing the flag under the queue's lock, before the handler can
        // queue again, keeps a command from waiting with the flag down.
        std::optional<DebugCommand> command =
            commands_->try_recv([this] { has_pending_.store(false); });
        if (!command) return std::nullopt;
        // A query taken while no thread is stopped (it raced with a resume)
        // would be dropped by the running debugger and leave its request
        // waiting for ever; it is answered here instead.
        const std::string_view query = query_name(*command);
        if (!query.empty() && !is_stopped()) {
            answer_while_running(query);
            continue;
        }
        return command;
    }
}

// Stop and continue become events and adjust the stop counter. Query results answer the oldest
// matching pending request. Breakpoint events produce nothing.
void DapDebugClient::send_event(DebugEvent event) {
    std::visit(
        Overloaded{
            [&](event::Stopped& e) {
                stopped_.fetch_add(1);
                StoppedEventBody body;
                body.reason = std::string(stop_reason_text(e.reason));
                // An exception shows its message as both description and text. Any other stop with
                // a file shows "file:line", for example "main.bas:12".
                if (auto* ex = std::get_if<stop::Exception>(&e.reason)) {
                    body.description = ex->message;
                    body.text = ex->message;
                } else if (e.file) {
                    body.text = *e.file + ":" + std::to_string(e.line);
                }
                // The editor hears of stopOnEntry from this stop alone: it
                // comes once the program is held, so the continue that
                // answers it is served by this stop.
                if (std::holds_alternative<stop::Entry>(e.reason))
                    body.description = std::string(kStopOnEntryDescription);
                writer_->send_event("stopped", stopped_body(body));
            },
            [&](event::Continued&) {
                // The guard keeps a continued event without a matching stop from taking the count
                // below zero.
                if (stopped_.load() > 0) stopped_.fetch_sub(1);
                writer_->send_event("continued", continued_body(1, true));
            },
            [&](event::EvaluateResult& e) {
                const auto seq = pop_pending("evaluate");
                // No pending evaluate means the request was already answered while running, so the
                // late result is dropped. The other query branches below work the same way.
                if (!seq) return;
                if (e.found) {
                    writer_->send_response(*seq, "evaluate",
                                           evaluate_response_body(e.value, e.type_name, 0));
                } else {
                    writer_->send_error_response(*seq, "evaluate",
                                                 "Variable '" + e.name + "' not found");
                }
            },
            [&](event::Variables& e) {
                const auto seq = pop_pending("variables");
                if (!seq) return;
                std::vector<Variable> variables;
                // Names, values and types are moved out of the event, which is not read
                // afterwards.
                for (VarInfo& v : e.variables)
                    variables.push_back(
                        {std::move(v.name), std::move(v.value), std::move(v.type_name), 0});
                writer_->send_response(*seq, "variables", variables_response_body(variables));
            },
            [&](event::StackTrace& e) {
                const auto seq = pop_pending("stackTrace");
                if (!seq) return;
                std::vector<StackFrame> frames;
                for (std::size_t i = 0; i < e.frames.size(); ++i) {
                    const debug::StackFrame& f = e.frames[i];
                    StackFrame frame;
                    // Frame ids are positions in the trace, with 0 for the top frame. A column of
                    // 0 becomes 1.
                    frame.id = static_cast<std::int64_t>(i);
                    frame.name = f.name;
                    frame.line = static_cast<std::int64_t>(f.line);
                    frame.column = f.column == 0 ? 1 : static_cast<std::int64_t>(f.column);
                    if (f.file) frame.source = source_of(*f.file);
                    frames.push_back(std::move(frame));
                }
                writer_->send_response(
                    *seq, "stackTrace",
                    stack_trace_response_body(frames, static_cast<std::int64_t>(frames.size())));
            },
            [&](event::Threads& e) {
                const auto seq = pop_pending("threads");
                if (!seq) return;
                std::vector<Thread> threads;
                // An empty list is reported as the single main thread. Otherwise ids are 1-based
                // positions, so three threads get ids 1, 2 and 3.
                if (e.threads.empty()) threads.push_back({1, std::string(kMainThreadName)});
                for (std::size_t i = 0; i < e.threads.size(); ++i)
                    threads.push_back({static_cast<std::int64_t>(i + 1), e.threads[i].name});
                writer_->send_response(*seq, "threads", threads_response_body(threads));
            },
            // Serving a terminate only begins the program's end: the editor
            // hears of the end once, from the session, when it has come.
            [&](event::Terminated&) { stopped_.store(0); },
            [&](event::Output& e) {
                // Debugger output is sent in the stderr category with a newline appended.
                writer_->send_event("output", output_body("stderr", e.text + "\n"));
            },
            [&](event::BreakpointSet&) {},
            [&](event::BreakpointRemoved&) {},
            [&](event::Breakpoints&) {},
        },
        event);
}

}  // namespace vezezavor::debug::dap
