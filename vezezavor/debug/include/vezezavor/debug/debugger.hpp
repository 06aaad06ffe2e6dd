#pragma once
// The source-level debugger. One instance is shared by every context of a
// debugged run; before each statement the executor asks `should_break` and,
// when it answers true, hands the statement to `handle_breakpoint`, which
// holds that interpreter thread until the user resumes. With a front end
// (a `DebugServiceClient`) stops are reported as events and served from
// commands; without one the console prompt serves them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/debug/debug_service.hpp"
#include "vezezavor/interp/debugger.hpp"
#include "vezezavor/preprocess/preprocess.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::debug {

inline constexpr std::string_view kNoClientNotice =
    "[debug] Programmatic mode has no client, using interactive\n";
inline constexpr std::string_view kUserTerminated = "User terminated";
// The outermost frame of every stack trace: the program's top level.
inline constexpr std::string_view kProgramFrame = "main";

struct BreakpointKey {
    std::shared_ptr<const std::string> file;
    std::uint64_t line = 0;

    // "12", "main.vodad:12", "C:/x.bas:3" (the file runs to the last colon).
    static std::optional<BreakpointKey> parse(std::string_view text);
    // "file:line", or the line alone.
    std::string display() const;
    friend bool operator==(const BreakpointKey& a, const BreakpointKey& b);
};

struct BreakpointKeyHash {
    std::size_t operator()(const BreakpointKey& key) const;
};

enum class DebugMode : std::uint8_t { Interactive = 0, Programmatic = 1 };

// Where a statement came from, after the source map.
struct TranslatedLocation {
    std::optional<std::string> file;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// The debugger text of a value: strings in quotes, arrays as their size
// and shape, ranges, mutations and coordinates spelled out.
std::string format_value(const Value& value);

class Debugger;

// The lines a breakpoint can stop on, by file: those where a statement
// stands, as the debugger names statements. Nothing stands on a NEXT,
// LOOP or END IF line, a blank line or the inside of a DATA block, so a
// breakpoint there would never be reached.
class StatementLines {
  public:
    StatementLines(const ast::Program& program, const Debugger& debugger);
    // The first line at or after `line` of the files whose last path
    // component is that of `file` (in any letter case, as breakpoints
    // match), on which a statement stands; none when there is none.
    std::optional<std::uint64_t> first_at_or_after(std::string_view file, std::uint64_t line) const;

  private:
    void add(const ast::Block& block, const Debugger& debugger);
    void add(const ast::StmtNode& node, const Debugger& debugger);

    // By last path component in lower case; lines ascending, each once.
    std::map<std::string, std::vector<std::uint64_t>, std::less<>> lines_;
};

class Debugger final : public vezezavor::Debugger {
  public:
    // Stops before the first statement unless the creator clears
    // `stop_on_entry`. Without a client every stop goes to the console.
    static std::shared_ptr<Debugger> new_programmatic(std::shared_ptr<DebugServiceClient> client);
    // A console debugger over the given streams (the prompt's input and
    // everything it writes); it does not stop on entry.
    static std::shared_ptr<Debugger> new_interactive(std::istream& input, std::ostream& output);

    void set_source_map(std::shared_ptr<const preprocess::SourceMap> map);
    TranslatedLocation translate_location(const ast::SourceLoc& location) const;
    // The text of the location's line in its file, without the line end.
    static std::optional<std::string> get_source_line(const ast::SourceLoc& location);

    bool add_breakpoint(std::string_view text);
    bool remove_breakpoint(std::string_view text);
    std::vector<BreakpointKey> list_breakpoints() const;

    DebugMode mode() const;
    StepMode step_mode() const;
    bool is_paused() const { return paused_.load(); }
    void set_stop_on_entry(bool stop) { stop_on_entry_.store(stop); }

    bool should_break(const ast::SourceLoc& location, interp::ExecContext& ctx) override;
    bool handle_breakpoint(const ast::StmtNode& node, interp::ExecContext& ctx) override;

    // The console side (console.cpp).
    bool handle_breakpoint_interactive(const ast::StmtNode& node, interp::ExecContext& ctx);
    void run_debug_prompt(interp::ExecContext& ctx);

  private:
    Debugger() = default;
    bool insert_key(BreakpointKey key);
    bool erase_key(const BreakpointKey& key);
    bool matches_breakpoint(const ast::SourceLoc& location) const;
    void set_step(StepMode mode, std::uint64_t depth);
    // Serves one command while stopped; false once it resumes the thread.
    bool serve_command(DebugCommand command, const TranslatedLocation& at,
                       interp::ExecContext& ctx);
    void write_console(std::string_view text) const;

    mutable std::shared_mutex breakpoints_mutex_;
    std::unordered_set<BreakpointKey, BreakpointKeyHash> breakpoints_;
    std::shared_ptr<DebugServiceClient> client_;
    mutable std::shared_mutex source_map_mutex_;
    std::shared_ptr<const preprocess::SourceMap> source_map_;
    mutable std::shared_mutex step_mutex_;
    StepMode step_mode_ = StepMode::Continue;
    std::atomic<std::uint64_t> step_depth_{0};
    DebugMode mode_ = DebugMode::Interactive;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_on_entry_{false};
    // Set by a pause request until the stop it causes reports it.
    std::atomic<bool> pause_requested_{false};
    std::istream* console_in_ = nullptr;
    std::ostream* console_out_ = nullptr;
};

// One parsed console line.
namespace cli {
struct Continue {};
struct Step {};
struct Next {};
struct Out {};
struct Print {
    std::string name;
};
struct Find {
    std::string name;
};
struct Stack {};
struct Locals {};
struct Globals {};
struct All {};
struct Threads {};
struct Dump {};
struct Mutations {};
struct Pseudo {};
struct Break {
    std::string location;
};
struct Clear {
    std::string location;
};
struct List {};
struct Quit {};
struct Help {};
struct Unknown {
    std::string text;
};
}  // namespace cli
using CliDebugCommand =
    std::variant<cli::Continue, cli::Step, cli::Next, cli::Out, cli::Print, cli::Find, cli::Stack,
                 cli::Locals, cli::Globals, cli::All, cli::Threads, cli::Dump, cli::Mutations,
                 cli::Pseudo, cli::Break, cli::Clear, cli::List, cli::Quit, cli::Help,
                 cli::Unknown>;

CliDebugCommand parse_cli_command(std::string_view line);

}  // namespace vezezavor::debug
