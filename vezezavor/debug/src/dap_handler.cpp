/*
 * Handles each DAP request from the editor. It answers at once what it can, turns control requests
 * into debugger commands, and forwards queries so the debugger's answer returns through the
 * client's pending lists. Every command goes through send, which queues it and then raises the
 * client's pending flag. Breakpoints are remembered per file key as the lines actually used, so
 * each setBreakpoints first removes the earlier set. Until a statement table exists, requested
 * breakpoints wait, and set_statement_lines places them and sends a changed event for each. Launch
 * arguments are parked until the session takes them.
 */
#include <filesystem>

#include "vezezavor/debug/dap/handler.hpp"

namespace vezezavor::debug::dap {

// The command is queued first and the flag raised after, so a reader that sees the flag finds the
// command already queued.
void DapRequestHandler::send(DebugCommand command) {
    commands_->send(std::move(command));
    client_->set_has_pending();
}

// stop_program reads the flag from the reader thread, so both sides go through stop_mutex_.
void DapRequestHandler::set_stop_flag(std::shared_ptr<std::atomic<bool>> stop) {
    std::lock_guard lock(stop_mutex_);
    stop_ = std::move(stop);
}

// Terminate is always queued. The shared flag is also raised, but only when no thread is stopped
// and a flag has been set.
void DapRequestHandler::stop_program() {
    send(cmd::Terminate{});
    // A stopped thread serves the terminate itself and reports it; a
    // running program may be waiting and reach no statement for a while.
    if (!client_->is_stopped()) {
        std::lock_guard lock(stop_mutex_);
        if (stop_) stop_->store(true);
    }
}

// Hands over the parked launch arguments once. A second call gets nullopt until another launch
// arrives.
std::optional<LaunchArguments> DapRequestHandler::take_launch_args() {
    std::lock_guard lock(launch_mutex_);
    return std::exchange(launch_, std::nullopt);
}

void DapRequestHandler::forward_query(const DapRequest& request, DebugCommand command) {
    // Registered before the command goes, so the answer always finds it.
    client_->push_pending(request.seq, request.command);
    // While nothing is stopped, the query is answered at once and no command is queued.
    if (!client_->is_stopped()) {
        client_->answer_while_running(request.command);
        return;
    }
    send(std::move(command));
}

// The step is acknowledged as soon as it is queued, not when it has run.
void DapRequestHandler::handle_step_in(const DapRequest& request) {
    send(cmd::Step{});
    writer_->send_response(request.seq, request.command);
}

void DapRequestHandler::handle_stack_trace(const DapRequest& request) {
    forward_query(request, cmd::StackTrace{});
}

Breakpoint DapRequestHandler::place(const std::string& key, Requested requested) {
    const std::optional<std::uint64_t> line =
        requested.line < 1
            ? std::nullopt
            : statement_lines_->first_at_or_after(key, static_cast<std::uint64_t>(requested.line));
    if (!line) {
        return Breakpoint{requested.id, false, requested.line, std::move(requested.source),
                          std::string(kNoStatementFromHere)};
    }
    send(cmd::SetBreakpoint{key, *line});
    const auto used = static_cast<std::int64_t>(*line);
    lines_by_file_[key].push_back(used);
    return Breakpoint{requested.id, true, used, std::move(requested.source), std::nullopt};
}

void DapRequestHandler::handle_set_breakpoints(const DapRequest& request) {
    auto args = read_set_breakpoints_arguments(request.arguments);
    if (!args) {
        writer_->send_error_response(request.seq, request.command,
                                     std::string(kInvalidArguments) + args.error());
        return;
    }
    // The key is the bare file name, so "/game/lib/x.bas" becomes "x.bas". Without a path the key
    // stays empty.
    std::string key;
    if (args->source.path) {
        const std::filesystem::path path(*args->source.path);
        key = replace_invalid_utf8(path.filename().string());
        if (key.empty()) key = *args->source.path;
    }
    std::vector<Breakpoint> answered;
    {
        std::lock_guard lock(lines_mutex_);
        // Every line placed earlier for this key is removed first, because the request replaces
        // the file's whole list.
        for (const std::int64_t line : lines_by_file_[key])
            send(cmd::RemoveBreakpoint{key, static_cast<std::uint64_t>(line)});
        lines_by_file_[key].clear();
        std::vector<Requested>& waiting = waiting_by_file_[key];
        // Unplaced requests from an earlier call for this key are dropped too.
        waiting.clear();
        for (const SourceBreakpoint& b : args->breakpoints) {
            Requested requested{0, b.line, Source{}};
            {
                // Ids come from a counter under its own lock and keep rising across calls.
                std::lock_guard id_lock(id_mutex_);
                requested.id = next_breakpoint_id_++;
            }
            requested.source.name = key;
            requested.source.path = args->source.path;
            // Without a statement table, the breakpoint is answered unverified and kept to be
            // placed once one is installed.
            if (statement_lines_) {
                answered.push_back(place(key, std::move(requested)));
            } else {
                answered.push_back(Breakpoint{requested.id, false, requested.line, requested.source,
                                              std::string(kProgramNotLoaded)});
                waiting.push_back(std::move(requested));
            }
        }
    }
    writer_->send_response(request.seq, request.command, set_breakpoints_response_body(answered));
}

// Installs the table and places every waiting breakpoint under the lock, then sends the changed
// events after releasing it.
void DapRequestHandler::set_statement_lines(std::shared_ptr<const StatementLines> lines) {
    std::vector<Breakpoint> placed;
    {
        std::lock_guard lock(lines_mutex_);
        statement_lines_ = std::move(lines);
        for (auto& [key, waiting] : waiting_by_file_) {
            for (Requested& requested : waiting) placed.push_back(place(key, std::move(requested)));
        }
        waiting_by_file_.clear();
    }
    for (const Breakpoint& breakpoint : placed)
        writer_->send_event("breakpoint", breakpoint_event_body(kBreakpointChanged, breakpoint));
}

// Dispatches on the command name. An unknown name gets an unsupported-command error that includes
// it.
void DapRequestHandler::handle_request(DapRequest request) {
    const std::string& c = request.command;
    if (c == "initialize") {
        writer_->send_response(request.seq, c, capabilities_body());
        writer_->send_event("initialized");
    } else if (c == "launch") {
        auto args = read_launch_arguments(request.arguments);
        if (!args) {
            writer_->send_error_response(request.seq, c,
                                         std::string(kInvalidLaunchArguments) + args.error());
            return;
        }
        {
            std::lock_guard lock(launch_mutex_);
            // Parked here; the session's startup loop collects it with take_launch_args after this
            // call returns.
            launch_ = std::move(*args);
        }
        writer_->send_response(request.seq, c);
    } else if (c == "setBreakpoints") {
        handle_set_breakpoints(request);
    } else if (c == "setExceptionBreakpoints") {
        writer_->send_response(request.seq, c);
    } else if (c == "configurationDone") {
        // The session's startup loop keeps reading requests until this is set and a program is
        // loaded.
        configuration_done_.store(true);
        writer_->send_response(request.seq, c);
    } else if (c == "threads") {
        forward_query(request, cmd::Threads{});
    } else if (c == "stackTrace") {
        handle_stack_trace(request);
    } else if (c == "scopes") {
        // The scopes are fixed: reference 1 is Locals and 2 is Globals, which the variables branch
        // below relies on.
        writer_->send_response(request.seq, c,
                               scopes_response_body({{"Locals", 1, false, std::nullopt},
                                                     {"Globals", 2, false, std::nullopt}}));
    } else if (c == "variables") {
        auto args = read_variables_arguments(request.arguments);
        if (!args) {
            writer_->send_error_response(request.seq, c,
                                         std::string(kInvalidArguments) + args.error());
            return;
        }
        if (args->variables_reference == 1) {
            forward_query(request, cmd::Locals{});
        } else if (args->variables_reference == 2) {
            forward_query(request, cmd::Globals{});
        } else {
            // Any other reference gets an empty list.
            writer_->send_response(request.seq, c, variables_response_body({}));
        }
    } else if (c == "evaluate") {
        auto args = read_evaluate_arguments(request.arguments);
        if (!args) {
            writer_->send_error_response(request.seq, c,
                                         std::string(kInvalidArguments) + args.error());
            return;
        }
        forward_query(request, cmd::Evaluate{std::move(args->expression)});
    } else if (c == "continue") {
        send(cmd::Continue{});
        writer_->send_response(request.seq, c, continue_response_body(true));
    } else if (c == "next") {
        send(cmd::Next{});
        writer_->send_response(request.seq, c);
    } else if (c == "stepIn") {
        handle_step_in(request);
    } else if (c == "stepOut") {
        send(cmd::StepOut{});
        writer_->send_response(request.seq, c);
    } else if (c == "pause") {
        send(cmd::Pause{});
        writer_->send_response(request.seq, c);
    } else if (c == "disconnect" || c == "terminate") {
        // Both end the program the same way, then acknowledge.
        stop_program();
        writer_->send_response(request.seq, c);
    } else {
        writer_->send_error_response(request.seq, c, std::string(kUnsupportedCommand) + c);
    }
}

}  // namespace vezezavor::debug::dap
