/*
 * Decides, statement by statement, whether the interpreter should stop, and runs the stop.
 * should_break first applies queued client commands and honours stop-on-entry and the step mode.
 * Failing those, it matches breakpoints against positions translated through the source map. When
 * it says yes, handle_breakpoint either hands over to the interactive console or, in programmatic
 * mode, sends a Stopped event and polls the client. Each polled command goes to serve_command
 * until one resumes the thread or the run stops. Breakpoints, step state and the source map each
 * have their own shared mutex, so many interpreter threads can read them at once.
 */
#include "vezezavor/debug/debugger.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include "text_support.hpp"
#include "vezezavor/ast/bodies.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/interp/thread_identity.hpp"

namespace vezezavor::debug {
namespace {

// Sleep between polls while a thread is held, so waiting for a command does not spin.
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// Merges lambdas into one visitor for std::visit in serve_command.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Only '/' counts as a separator: "dir/a.txt" gives "a.txt", and a path without '/' comes back
// whole.
std::string_view last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only A to Z are folded; every other byte must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Evaluate looks names up in upper case, so "foo" reads the variable FOO.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Converts between the shared file name used in keys and locations and the optional copy used in
// events; null and nullopt map to each other.
std::optional<std::string> copy_file(const std::shared_ptr<const std::string>& file) {
    if (!file) return std::nullopt;
    return *file;
}

std::shared_ptr<const std::string> share_file(const std::optional<std::string>& file) {
    if (!file) return nullptr;
    return std::make_shared<const std::string>(*file);
}

// Writes the items as "[1, 2, 3]"; T must be accepted by std::to_string.
template <typename T>
void append_list(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(items[i]);
    }
    out += ']';
}

VarInfo to_var_info(const interp::VarInfo& var, std::string scope) {
    return VarInfo{var.name, format_value(var.value), std::string(var.value.type_name()),
                   std::move(scope)};
}

// scope labels each variable, so each command chooses its own scope text.
std::vector<VarInfo> to_var_infos(const std::vector<interp::VarInfo>& vars,
                                  const std::function<std::string(const interp::VarInfo&)>& scope) {
    std::vector<VarInfo> out;
    out.reserve(vars.size());
    for (const interp::VarInfo& var : vars) out.push_back(to_var_info(var, scope(var)));
    return out;
}

}  // namespace

// Indexes by the variant's alternative, so the order of kTexts must follow the order of
// StopReason's alternatives.
std::string_view stop_reason_text(const StopReason& reason) {
    static constexpr std::string_view kTexts[] = {"breakpoint", "step", "pause", "entry",
                                                  "exception"};
    return kTexts[reason.index()];
}

std::optional<BreakpointKey> BreakpointKey::parse(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // The last colon splits the file from the line, so "C:/x/a.txt:12" keeps the drive colon in
    // the file. Text without a colon is a line alone and matches any file.
    const std::size_t colon = text.rfind(':');
    std::optional<std::string> file;
    std::string_view line_text = text;
    if (colon != std::string_view::npos) {
        file = std::string(text.substr(0, colon));
        line_text = text.substr(colon + 1);
    }
    const auto line = parse_unsigned(line_text);
    if (!line) return std::nullopt;
    // The line must parse as unsigned; otherwise nothing is returned.
    return BreakpointKey{share_file(file), *line};
}

std::string BreakpointKey::display() const {
    if (file) return *file + ":" + std::to_string(line);
    return std::to_string(line);
}

// Files compare by content, not by pointer, so keys built from separate shared strings still
// match; a key with no file equals only another key with no file.
bool operator==(const BreakpointKey& a, const BreakpointKey& b) {
    if (a.line != b.line || static_cast<bool>(a.file) != static_cast<bool>(b.file)) return false;
    return !a.file || *a.file == *b.file;
}

// A key without a file hashes by its line alone; equal keys always give equal hashes, as unordered
// containers need.
std::size_t BreakpointKeyHash::operator()(const BreakpointKey& key) const {
    const std::size_t h = std::hash<std::uint64_t>{}(key.line);
    if (!key.file) return h;
    return h ^ (std::hash<std::string>{}(*key.file) * 31 + 1);
}

// Editor-facing text for a value, with strings quoted but not escaped. A range with start {1, 2}
// and end {3, 4} shows as "([1, 2]) - ([3, 4])". An array of 6 elements with shape {2, 3} shows as
// "[Array: 6 elements, shape [2, 3]]", and a mutation shows as "Mutation[(1, 2), (3, 4)]".
std::string format_value(const Value& value) {
    switch (value.tag()) {
        case Value::Tag::String:
            return "\"" + std::string(value.as_string()) + "\"";
        case Value::Tag::Range: {
            const Range& range = value.as_range();
            std::string out = "(";
            append_list(out, range.start);
            out += ") - (";
            append_list(out, range.end);
            out += ")";
            return out;
        }
        case Value::Tag::Array: {
            const ArrayRef array = value.as_array();
            std::string out = "[Array: " + std::to_string(array.len()) + " elements, shape ";
            append_list(out, array.shape());
            out += "]";
            return out;
        }
        case Value::Tag::Mutation: {
            std::string out = "Mutation[";
            const auto& coords = value.as_mutation().coords;
            for (std::size_t i = 0; i < coords.size(); ++i) {
                if (i > 0) out += ", ";
                out += "(" + std::to_string(coords[i].x) + ", " + std::to_string(coords[i].y) + ")";
            }
            out += "]";
            return out;
        }
        case Value::Tag::Integer:
        case Value::Tag::Float:
        case Value::Tag::Coordinate:
        case Value::Tag::Object:
            break;
    }
    // The value model's own display guards against containers that hold
    // themselves and against runaway nesting.
    return value.display_text();
}

std::shared_ptr<Debugger> Debugger::new_programmatic(std::shared_ptr<DebugServiceClient> client) {
    std::shared_ptr<Debugger> debugger(new Debugger());
    debugger->client_ = std::move(client);
    debugger->mode_ = DebugMode::Programmatic;
    // Programmatic sessions stop before the first statement. The console streams are used only by
    // the fallback in handle_breakpoint when there is no client.
    debugger->stop_on_entry_.store(true);
    debugger->console_in_ = &std::cin;
    debugger->console_out_ = &std::cerr;
    return debugger;
}

std::shared_ptr<Debugger> Debugger::new_interactive(std::istream& input, std::ostream& output) {
    std::shared_ptr<Debugger> debugger(new Debugger());
    debugger->mode_ = DebugMode::Interactive;
    // The streams are borrowed, not owned, and must outlive the debugger.
    debugger->console_in_ = &input;
    debugger->console_out_ = &output;
    return debugger;
}

void Debugger::set_source_map(std::shared_ptr<const preprocess::SourceMap> map) {
    // Writers take the map exclusively; translate_location and matches_breakpoint hold it shared.
    std::unique_lock lock(source_map_mutex_);
    source_map_ = std::move(map);
}

TranslatedLocation Debugger::translate_location(const ast::SourceLoc& location) const {
    // A statement that carries a file was already mapped by the tree
    // builder; mapping its line through the combined text's map again would
    // move every line of an imported file to the wrong place. Only
    // positions still in combined-text lines are mapped.
    if (!location.file) {
        std::shared_lock lock(source_map_mutex_);
        if (source_map_ && location.line >= 1 && location.line <= source_map_->size()) {
            const preprocess::SourceMapEntry& entry = (*source_map_)[location.line - 1];
            return {copy_file(entry.file), entry.line, location.column};
        }
    }
    return {copy_file(location.file), location.line, location.column};
}

std::optional<std::string> Debugger::get_source_line(const ast::SourceLoc& location) {
    if (!location.file || location.line == 0) return std::nullopt;
    std::ifstream in(*location.file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    for (std::uint64_t n = 1; std::getline(in, line); ++n) {
        if (n == location.line) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
    }
    return std::nullopt;
}

// Collects, per file, the lines that hold statements, keyed by the lower-cased last path
// component. Each list is then sorted and deduplicated for the binary search in first_at_or_after.
StatementLines::StatementLines(const ast::Program& program, const Debugger& debugger) {
    for (const ast::StmtNode& node : program.statements) add(node, debugger);
    for (auto& [file, lines] : lines_) {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
}

void StatementLines::add(const ast::Block& block, const Debugger& debugger) {
    for (const ast::StmtNode& node : block.statements) add(node, debugger);
}

void StatementLines::add(const ast::StmtNode& node, const Debugger& debugger) {
    // The executor asks the debugger only at statements with a position,
    // and a breakpoint with a file never matches one without a file.
    if (node.has_position()) {
        const TranslatedLocation at = debugger.translate_location(node.loc());
        if (at.file) lines_[lower_ascii(last_component(*at.file))].push_back(at.line);
    }
    // Recurses into every nested body so that statements inside compound statements count too.
    ast::for_each_body(node.stmt, [&](const ast::Block& body) { add(body, debugger); });
}

// Snaps a requested line to the next line that holds a statement. With lines {3, 5, 9}, 6 gives 9,
// 5 gives 5 and 10 gives nothing; unknown files give nothing.
std::optional<std::uint64_t> StatementLines::first_at_or_after(std::string_view file,
                                                               std::uint64_t line) const {
    const auto found = lines_.find(lower_ascii(last_component(file)));
    if (found == lines_.end()) return std::nullopt;
    const std::vector<std::uint64_t>& lines = found->second;
    const auto at = std::lower_bound(lines.begin(), lines.end(), line);
    if (at == lines.end()) return std::nullopt;
    return *at;
}

// Returns false when the key was already set.
bool Debugger::insert_key(BreakpointKey key) {
    std::unique_lock lock(breakpoints_mutex_);
    return breakpoints_.insert(std::move(key)).second;
}

bool Debugger::erase_key(const BreakpointKey& key) {
    std::unique_lock lock(breakpoints_mutex_);
    return breakpoints_.erase(key) > 0;
}

// True whenever the text parses, even if the breakpoint was already set.
bool Debugger::add_breakpoint(std::string_view text) {
    auto key = BreakpointKey::parse(text);
    if (!key) return false;
    insert_key(std::move(*key));
    return true;
}

// False when the text does not parse or no such breakpoint exists.
bool Debugger::remove_breakpoint(std::string_view text) {
    auto key = BreakpointKey::parse(text);
    return key && erase_key(*key);
}

std::vector<BreakpointKey> Debugger::list_breakpoints() const {
    std::shared_lock lock(breakpoints_mutex_);
    return {breakpoints_.begin(), breakpoints_.end()};
}

DebugMode Debugger::mode() const {
    return mode_;
}

StepMode Debugger::step_mode() const {
    std::shared_lock lock(step_mutex_);
    return step_mode_;
}

void Debugger::set_step(StepMode mode, std::uint64_t depth) {
    std::unique_lock lock(step_mutex_);
    step_mode_ = mode;
    // Only Next and Out use a depth; Step and Continue leave the stored depth as it was.
    if (mode == StepMode::Next || mode == StepMode::Out) step_depth_.store(depth);
}

bool Debugger::matches_breakpoint(const ast::SourceLoc& location) const {
    std::shared_lock lock(breakpoints_mutex_);
    // Quick exit for the case with no breakpoints.
    if (breakpoints_.empty()) return false;
    // translate_location without copying the file name: this runs before
    // every statement.
    std::uint64_t line = location.line;
    std::shared_ptr<const std::string> file = location.file;
    if (!file) {
        // Taken while breakpoints_mutex_ is held, so code needing both locks takes them in this
        // order.
        std::shared_lock map_lock(source_map_mutex_);
        if (source_map_ && line >= 1 && line <= source_map_->size()) {
            const preprocess::SourceMapEntry& entry = (*source_map_)[line - 1];
            file = entry.file;
            line = entry.line;
        }
    }
    for (const BreakpointKey& key : breakpoints_) {
        if (key.line != line) continue;
        if (!key.file) return true;
        if (file && equal_ignoring_ascii_case(last_component(*key.file), last_component(*file)))
            return true;
    }
    return false;
}

bool Debugger::should_break(const ast::SourceLoc& location, interp::ExecContext& ctx) {
    // Queued commands are applied first, even while the program runs. Breakpoint edits take effect
    // at once without a reply event, and the loop ends early on Pause or Terminate.
    if (client_ && client_->has_pending_commands()) {
        while (client_->has_pending_commands()) {
            std::optional<DebugCommand> command = client_->try_recv_command();
            if (!command) continue;
            if (auto* set = std::get_if<cmd::SetBreakpoint>(&*command)) {
                insert_key(BreakpointKey{share_file(set->file), set->line});
            } else if (auto* remove = std::get_if<cmd::RemoveBreakpoint>(&*command)) {
                erase_key(BreakpointKey{share_file(remove->file), remove->line});
            } else if (std::holds_alternative<cmd::Pause>(*command)) {
                // Any commands queued after the pause stay queued for handle_breakpoint to serve.
                pause_requested_.store(true);
                return true;
            } else if (std::holds_alternative<cmd::Terminate>(*command)) {
                // Ending the session ends the program, running or not.
                ctx.run_flags().stop.store(true);
                return false;
            }
        }
    }
    // Stop-on-entry wins over the step mode and breakpoints until handle_breakpoint clears it.
    if (stop_on_entry_.load()) return true;
    const StepMode mode = step_mode();
    const std::uint64_t depth = ctx.call_depth();
    switch (mode) {
        case StepMode::Step:
            return true;
        case StepMode::Next:
            // Next taken at depth 2 runs through calls at depth 3 and stops at the next statement
            // at depth 2 or less; Out stops only once the depth drops below the stored one.
            if (depth <= step_depth_.load()) return true;
            break;
        case StepMode::Out:
            if (depth < step_depth_.load()) return true;
            break;
        case StepMode::Continue:
            break;
    }
    // In Continue mode, or when the step condition fails, only a breakpoint stops.
    return matches_breakpoint(location);
}

void Debugger::write_console(std::string_view text) const {
    console_out_->write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool Debugger::handle_breakpoint(const ast::StmtNode& node, interp::ExecContext& ctx) {
    // Clears stop-on-entry in every mode, so the entry stop happens once.
    const bool entry = stop_on_entry_.exchange(false);
    if (mode_ == DebugMode::Interactive) return handle_breakpoint_interactive(node, ctx);
    if (!client_) {
        write_console(kNoClientNotice);
        return handle_breakpoint_interactive(node, ctx);
    }
    const ast::SourceLoc location = node.loc();
    TranslatedLocation at = translate_location(location);
    StopReason reason = stop::Breakpoint{};
    // Reading the flag clears it, so a pause is reported for one stop only.
    const bool pause = pause_requested_.exchange(false);
    // Priority runs entry, then a requested pause, then any step mode, then breakpoint; a
    // breakpoint hit while stepping is reported as a step.
    if (entry) {
        reason = stop::Entry{};
    } else if (pause) {
        // The editor asked for this stop; saying so lets it tell the user.
        reason = stop::Pause{};
    } else if (step_mode() != StepMode::Continue) {
        reason = stop::Step{};
    }
    client_->send_event(
        event::Stopped{std::move(reason), at.file, at.line, at.column, get_source_line(location)});
    // Each stopped thread waits for its own resume: another thread's
    // continue must not let this one run on without telling the editor.
    paused_.store(true);
    // held stays true only when the loop ends because the run stopped or halted. A resuming
    // command makes serve_command return false, and that value is returned.
    bool held = true;
    while (held) {
        // Checked before each poll, so a stopped or halted run releases the thread without needing
        // a command.
        if (ctx.is_stopped() || ctx.is_halted()) break;
        std::optional<DebugCommand> command = client_->try_recv_command();
        if (!command) {
            std::this_thread::sleep_for(kPollInterval);
            continue;
        }
        held = serve_command(std::move(*command), at, ctx);
    }
    paused_.store(false);
    return held;
}

// Serves one command at a stop, returning true to keep the thread held and false to let it run.
// Every command except Pause is answered with an event.
bool Debugger::serve_command(DebugCommand command, const TranslatedLocation& at,
                             interp::ExecContext& ctx) {
    const auto call_depth = [&ctx] { return ctx.call_depth(); };
    // Identifies the calling thread, both for Locals and for naming it "current" in Threads.
    const interp::ThreadId me = interp::current_thread_id();
    return std::visit(
        Overloaded{
            [&](cmd::SetBreakpoint& c) {
                // The reply reports added as false when the breakpoint already existed.
                const bool added = insert_key(BreakpointKey{share_file(c.file), c.line});
                client_->send_event(event::BreakpointSet{std::move(c.file), c.line, added});
                return true;
            },
            [&](cmd::RemoveBreakpoint& c) {
                erase_key(BreakpointKey{share_file(c.file), c.line});
                client_->send_event(event::BreakpointRemoved{std::move(c.file), c.line});
                return true;
            },
            [&](cmd::ListBreakpoints&) {
                event::Breakpoints list;
                for (const BreakpointKey& key : list_breakpoints())
                    list.breakpoints.push_back({copy_file(key.file), key.line});
                client_->send_event(std::move(list));
                return true;
            },
            [&](cmd::Continue&) {
                // Resuming commands set the step mode before replying Continued; Next and StepOut
                // record the current call depth for should_break to compare against.
                set_step(StepMode::Continue, 0);
                client_->send_event(event::Continued{});
                return false;
            },
            [&](cmd::Step&) {
                set_step(StepMode::Step, 0);
                client_->send_event(event::Continued{});
                return false;
            },
            [&](cmd::Next&) {
                set_step(StepMode::Next, call_depth());
                client_->send_event(event::Continued{});
                return false;
            },
            [&](cmd::StepOut&) {
                set_step(StepMode::Out, call_depth());
                client_->send_event(event::Continued{});
                return false;
            },
            [&](cmd::Pause&) { return true; },
            [&](cmd::Evaluate& c) {
                // The value is read even when no variable has this name, and found tells the
                // client whether one exists.
                const std::string name = upper_ascii(c.expression);
                const Value value = ctx.get(name);
                const bool found = !ctx.registry().find_variable(name).empty();
                client_->send_event(event::EvaluateResult{name, format_value(value),
                                                          std::string(value.type_name()), found});
                return true;
            },
            [&](cmd::FindVariable& c) {
                client_->send_event(event::Variables{to_var_infos(
                    ctx.registry().find_variable(c.name), [](const interp::VarInfo& v) {
                        // Thread-owned variables are labelled with their thread; the rest are
                        // labelled global.
                        return v.thread ? "thread " + interp::thread_id_text(*v.thread)
                                        : std::string("global");
                    })});
                return true;
            },
            [&](cmd::Locals&) {
                client_->send_event(
                    event::Variables{to_var_infos(ctx.registry().list_variables_for_thread(me),
                                                  [](const interp::VarInfo&) { return "local"; })});
                return true;
            },
            [&](cmd::Globals&) {
                client_->send_event(event::Variables{
                    to_var_infos(ctx.registry().list_globals(),
                                 [](const interp::VarInfo&) { return "global"; })});
                return true;
            },
            [&](cmd::AllVariables&) {
                client_->send_event(event::Variables{
                    to_var_infos(ctx.registry().list_all_variables(), [](const interp::VarInfo& v) {
                        // Here thread-owned variables are labelled by scope number rather than by
                        // thread.
                        return v.thread ? "scope " + std::to_string(v.scope)
                                        : std::string("global");
                    })});
                return true;
            },
            [&](cmd::StackTrace&) {
                // An editor shows the stop by the innermost frame's position,
                // and needs a frame even at top level: the program's own
                // frame closes the list, and the innermost one carries the
                // stop. Callers' positions are not tracked.
                std::vector<std::string> stack = ctx.get_call_stack();
                // Frames go innermost first: the call stack is walked from its end, the program
                // frame is appended last, and the first frame then gets the stop position. A stack
                // of [main, f] gives f at the stop, then main, then the program frame; with an
                // empty stack the program frame carries the stop.
                event::StackTrace trace;
                for (auto it = stack.rbegin(); it != stack.rend(); ++it)
                    trace.frames.push_back(StackFrame{*it, std::nullopt, 0, 0});
                trace.frames.push_back(StackFrame{std::string(kProgramFrame), std::nullopt, 0, 0});
                trace.frames.front().file = at.file;
                trace.frames.front().line = at.line;
                trace.frames.front().column = at.column;
                client_->send_event(std::move(trace));
                return true;
            },
            [&](cmd::Threads&) {
                event::Threads threads;
                for (const interp::ThreadId id : ctx.registry().list_threads()) {
                    ThreadInfo info;
                    info.id = interp::thread_id_text(id);
                    // The calling thread is named "current" and any other "thread-" plus its id.
                    // Depth and variable count are filled in only when the registry has info for
                    // the thread.
                    info.name = id == me ? std::string("current") : "thread-" + info.id;
                    if (auto found = ctx.registry().get_thread_info(id)) {
                        info.scope_depth = found->depth;
                        info.variable_count = found->var_count;
                    }
                    threads.threads.push_back(std::move(info));
                }
                client_->send_event(std::move(threads));
                return true;
            },
            [&](cmd::Terminate&) {
                // Sets the run's stop flag, replies Terminated and releases this thread.
                ctx.run_flags().stop.store(true);
                client_->send_event(event::Terminated{std::string(kUserTerminated)});
                return false;
            },
        },
        command);
}

}  // namespace vezezavor::debug
