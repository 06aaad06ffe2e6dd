// The console debugger: a stop without a front end is served at the
// "(debug) > " prompt, reading commands a line at a time.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iostream>
#include <string>

#include "text_support.hpp"
#include "vezezavor/debug/debugger.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/interp/thread_identity.hpp"

namespace vezezavor::debug {
namespace {

// Written before each read of a command line, and flushed so it shows even when no newline follows
// it.
constexpr std::string_view kPrompt = "(debug) > ";
// `parse_cli_command` also accepts aliases not listed here: inspect, backtrace, vars, snapshot,
// getters, breakpoint, d, delete, exit and ?.
constexpr std::string_view kHelp =
    "Debug commands:\n"
    "\n"
    "Execution:\n"
    "  c, continue     Resume execution until next breakpoint\n"
    "  s, step         Step into next statement\n"
    "  n, next         Step over (same call depth)\n"
    "  o, out          Step out (return to caller)\n"
    "  q, quit         Stop execution\n"
    "\n"
    "Variables:\n"
    "  p, print <var>  Inspect a variable (current scope)\n"
    "  f, find <var>   Find variable across all scopes/threads\n"
    "  l, locals       Show local variables\n"
    "  g, globals      Show global variables\n"
    "  a, all          Show all variables (globals + locals)\n"
    "  m, mutations    Show all mutation variables\n"
    "  pseudo          Show pseudo-variables (RND, TIME$, etc.)\n"
    "\n"
    "State:\n"
    "  stack, bt       Show call stack\n"
    "  t, threads      Show active threads\n"
    "  dump            Show full state snapshot\n"
    "\n"
    "Breakpoints:\n"
    "  b, break <loc>  Add breakpoint (e.g., '15' or 'file.vodad:15')\n"
    "  clear <loc>     Remove breakpoint\n"
    "  list            List all breakpoints\n"
    "\n"
    "  h, help         Show this help\n";

// Only the bytes 'a' to 'z' change; every other byte passes through unchanged, including those of
// multibyte UTF-8. Print and find upper-case the name before looking it up, so "x$" is looked up
// as "X$".
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// A thread-bound variable is labelled only by its scope number, without its thread; one with no
// thread is "global". The find command spells out the thread instead.
std::string place_of(const interp::VarInfo& var) {
    return var.thread ? fmt::format("scope {}", var.scope) : std::string("global");
}

}  // namespace

// The first word is lower-cased and chosen on; the rest, trimmed, is the argument. For example "
// B  main.vodad:12 " gives word "b" and argument "main.vodad:12", so it becomes Break. Commands
// that take no argument ignore any extra text, so "c now" is Continue.
CliDebugCommand parse_cli_command(std::string_view line) {
    line = trim(line);
    std::string_view word = line;
    std::string_view arg;
    // When the line holds no whitespace, the loop never breaks, so the whole line is the word and
    // the argument stays empty.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (is_space(line[i])) {
            word = line.substr(0, i);
            arg = trim(line.substr(i));
            break;
        }
    }
    const std::string w = lower_ascii(word);
    const std::string a(arg);
    // A blank line gives an Unknown with empty text, which the prompt answers with nothing before
    // prompting again.
    if (w.empty()) return cli::Unknown{};
    if (w == "c" || w == "continue") return cli::Continue{};
    if (w == "s" || w == "step") return cli::Step{};
    if (w == "n" || w == "next") return cli::Next{};
    if (w == "o" || w == "out") return cli::Out{};
    if (w == "p" || w == "print" || w == "inspect") {
        if (a.empty()) return cli::Unknown{"print requires a variable name"};
        return cli::Print{a};
    }
    if (w == "f" || w == "find") {
        if (a.empty()) return cli::Unknown{"find requires a variable name"};
        return cli::Find{a};
    }
    if (w == "bt" || w == "stack" || w == "backtrace") return cli::Stack{};
    if (w == "l" || w == "locals") return cli::Locals{};
    if (w == "g" || w == "globals") return cli::Globals{};
    if (w == "a" || w == "all" || w == "vars") return cli::All{};
    if (w == "t" || w == "threads") return cli::Threads{};
    if (w == "dump" || w == "snapshot") return cli::Dump{};
    if (w == "m" || w == "mutations") return cli::Mutations{};
    if (w == "pseudo" || w == "getters") return cli::Pseudo{};
    if (w == "b" || w == "break" || w == "breakpoint") {
        if (a.empty()) return cli::Unknown{"breakpoint requires a location"};
        return cli::Break{a};
    }
    if (w == "d" || w == "clear" || w == "delete") {
        if (a.empty()) return cli::Unknown{"clear requires a location"};
        return cli::Clear{a};
    }
    if (w == "list") return cli::List{};
    if (w == "q" || w == "quit" || w == "exit") return cli::Quit{};
    if (w == "h" || w == "?" || w == "help") return cli::Help{};
    // Only the lower-cased first word is kept, so "FOO bar" is reported as "foo".
    return cli::Unknown{w};
}

// Writes a header for the stop, then serves the prompt until a command resumes the thread. It
// returns whether `paused_` was already set on entry, and clears `paused_` when the prompt returns
// in any case.
bool Debugger::handle_breakpoint_interactive(const ast::StmtNode& node, interp::ExecContext& ctx) {
    const bool was_paused = paused_.exchange(true);
    std::string header = "\n";
    if (node.file) {
        header +=
            fmt::format("=== BREAKPOINT at {}:{},{} ===\n", *node.file, node.line, node.column);
    } else {
        header += fmt::format("=== BREAKPOINT at line {}, column {} ===\n", node.line, node.column);
    }
    // The source line is trimmed and shown with its line number right-aligned to four columns.
    if (auto text = get_source_line(node.loc()))
        header += fmt::format("{:>4} | {}\n", node.line, trim(*text));
    const std::vector<std::string> stack = ctx.get_call_stack();
    // The frames are joined in the order `get_call_stack` returns them, unlike the stack command,
    // which lists them reversed.
    if (!stack.empty()) header += fmt::format("Stack: {}\n", fmt::join(stack, " > "));
    header += "\n";
    write_console(header);
    run_debug_prompt(ctx);
    paused_.store(false);
    return was_paused;
}

// Loops reading one line at a time. Continue, step, next, out and quit return and so resume the
// thread. Every other command, including unknown ones, writes its text and prompts again.
void Debugger::run_debug_prompt(interp::ExecContext& ctx) {
    interp::Registry& registry = ctx.registry();
    const interp::ThreadId me = interp::current_thread_id();
    const auto print_vars = [this](const std::vector<interp::VarInfo>& vars) {
        for (const interp::VarInfo& v : vars) {
            write_console(fmt::format("  {} = {} ({})\n", v.name, format_value(v.value),
                                      v.value.type_name()));
        }
    };
    for (;;) {
        write_console(kPrompt);
        console_out_->flush();
        std::string line;
        // End of input continues the program: a debugger without a
        // terminal must not hold it, nor stop it at every statement. A
        // read error resumes it with the step mode unchanged.
        if (!std::getline(*console_in_, line)) {
            // A read error resumes the thread with the step mode unchanged.
            if (console_in_->eof()) set_step(StepMode::Continue, 0);
            return;
        }
        const CliDebugCommand command = parse_cli_command(line);
        std::string out;
        // The case numbers are the positions of the alternatives in `CliDebugCommand`, from 0 for
        // Continue to 19 for Unknown (default). Reordering that variant silently changes what each
        // command does here.
        switch (command.index()) {
            case 0:
                // Continue and Step pass depth 0. Next and Out record the current call depth, so
                // the check made before each statement can compare depths against it.
                set_step(StepMode::Continue, 0);
                return;
            case 1:
                set_step(StepMode::Step, 0);
                return;
            case 2:
                set_step(StepMode::Next, ctx.call_depth());
                return;
            case 3:
                set_step(StepMode::Out, ctx.call_depth());
                return;
            case 4: {
                // The name is upper-cased before lookup. The value is flagged "[pseudo]" when the
                // registry has either kind of getter under that name.
                const std::string name = upper_ascii(std::get<cli::Print>(command).name);
                const Value value = ctx.get(name);
                const bool pseudo = registry.has_getter(name) || registry.has_context_getter(name);
                out = fmt::format("{} = {} ({}){}\n", name, format_value(value), value.type_name(),
                                  pseudo ? " [pseudo]" : "");
                break;
            }
            case 5: {
                const std::string name = upper_ascii(std::get<cli::Find>(command).name);
                // Searches every scope and thread. Thread-bound hits show the thread and scope;
                // the others are reported as "shared global".
                const auto found = registry.find_variable(name);
                if (found.empty()) {
                    out = fmt::format("Variable '{}' not found in any scope\n", name);
                    break;
                }
                out = fmt::format("Found {} occurrence(s) of '{}':\n", found.size(), name);
                for (const interp::VarInfo& v : found) {
                    const std::string place =
                        v.thread ? fmt::format("thread {}, scope {}",
                                               interp::thread_id_text(*v.thread), v.scope)
                                 : std::string("shared global");
                    out += fmt::format("  {} = {} ({}) [{}]\n", v.name, format_value(v.value),
                                       v.value.type_name(), place);
                }
                break;
            }
            case 6: {
                const std::vector<std::string> stack = ctx.get_call_stack();
                if (stack.empty()) {
                    out = "Call stack: (empty - at top level)\n";
                    break;
                }
                out = "Call stack:\n";
                // Prints the innermost frame first. For a stack {"main", "A", "B"} the lines are
                // "0: B", "1: A", "2: main".
                for (std::size_t i = 0; i < stack.size(); ++i)
                    out += fmt::format("  {}: {}\n", i, stack[stack.size() - 1 - i]);
                break;
            }
            case 7: {
                const auto vars = registry.list_variables_for_thread(me);
                if (vars.empty()) {
                    out = "No local variables in current scope\n";
                    break;
                }
                // Locals and globals are written line by line through `print_vars`. `out` stays
                // empty, so the final write adds nothing.
                write_console("Local variables:\n");
                print_vars(vars);
                break;
            }
            case 8: {
                const auto vars = registry.list_globals();
                if (vars.empty()) {
                    out = "No global variables\n";
                    break;
                }
                write_console("Global variables:\n");
                print_vars(vars);
                break;
            }
            case 9: {
                const auto vars = registry.list_all_variables();
                if (vars.empty()) {
                    out = "No variables defined\n";
                    break;
                }
                out = fmt::format("All variables ({} total):\n", vars.size());
                for (const interp::VarInfo& v : vars) {
                    out += fmt::format("  {} = {} ({}) [{}]\n", v.name, format_value(v.value),
                                       v.value.type_name(), place_of(v));
                }
                break;
            }
            case 10: {
                const auto threads = registry.list_threads();
                out = fmt::format("Active threads ({}):\n", threads.size());
                for (const interp::ThreadId id : threads) {
                    // The marker picks out the thread serving this prompt. A thread whose info is
                    // no longer available is shown by its id alone.
                    const char* marker = id == me ? " <-- current" : "";
                    if (auto info = registry.get_thread_info(id)) {
                        out +=
                            fmt::format("  {}: depth={}, vars={}{}\n", interp::thread_id_text(id),
                                        info->depth, info->var_count, marker);
                    } else {
                        out += fmt::format("  {}{}\n", interp::thread_id_text(id), marker);
                    }
                }
                break;
            }
            case 11:
                out = registry.snapshot() + "\n";
                break;
            case 12: {
                std::vector<interp::VarInfo> vars;
                // The full list is filtered to mutation values, and each match is moved out of the
                // temporary list rather than copied.
                for (interp::VarInfo& v : registry.list_all_variables()) {
                    if (v.value.is_mutation()) vars.push_back(std::move(v));
                }
                if (vars.empty()) {
                    out = "No mutation variables defined\n";
                    break;
                }
                out = fmt::format("Mutation variables ({}):\n", vars.size());
                for (const interp::VarInfo& v : vars)
                    out +=
                        fmt::format("  {} = {} [{}]\n", v.name, format_value(v.value), place_of(v));
                break;
            }
            case 13: {
                const auto getters = registry.list_getters();
                if (getters.empty()) {
                    out = "No pseudo-variables registered\n";
                    break;
                }
                out = fmt::format("Pseudo-variables ({}):\n", getters.size());
                for (const std::string& name : getters) {
                    const Value value = registry.get(name);
                    out += fmt::format("  {} = {} ({})\n", name, format_value(value),
                                       value.type_name());
                }
                break;
            }
            case 14: {
                const std::string& where = std::get<cli::Break>(command).location;
                // The message echoes the location exactly as typed. A false result from
                // `add_breakpoint` is reported as a format error.
                out = add_breakpoint(where) ? fmt::format("Breakpoint added: {}\n", where)
                                            : fmt::format("Invalid breakpoint format: {}\n", where);
                break;
            }
            case 15: {
                const std::string& where = std::get<cli::Clear>(command).location;
                // Any false result from `remove_breakpoint` is reported as not found.
                out = remove_breakpoint(where) ? fmt::format("Breakpoint removed: {}\n", where)
                                               : fmt::format("Breakpoint not found: {}\n", where);
                break;
            }
            case 16: {
                const auto keys = list_breakpoints();
                if (keys.empty()) {
                    out = "No breakpoints set\n";
                    break;
                }
                out = "Breakpoints:\n";
                for (const BreakpointKey& key : keys) out += fmt::format("  {}\n", key.display());
                break;
            }
            case 17:
                // Quit only sets the run's stop flag and returns, leaving the step mode as it was.
                ctx.run_flags().stop.store(true);
                return;
            case 18:
                out = std::string(kHelp);
                break;
            default: {
                const std::string& text = std::get<cli::Unknown>(command).text;
                // An Unknown carrying a message is shown through the same template. For example
                // "print" with no name prints "Unknown command: print requires a variable name.
                // Type 'help' ...".
                if (!text.empty()) {
                    out = fmt::format("Unknown command: {}. Type 'help' for available commands.\n",
                                      text);
                }
                break;
            }
        }
        // After cases that fill nothing, such as a blank line or locals, `out` is empty and
        // nothing visible is written.
        write_console(out);
    }
}

}  // namespace vezezavor::debug
