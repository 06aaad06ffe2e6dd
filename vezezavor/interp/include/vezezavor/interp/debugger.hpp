#pragma once
// What the executor asks of a source-level debugger before each statement.
// The interpreter only knows this interface; the debugger itself (with its
// breakpoints, steps and front ends) lives in its own library and is
// attached to the root context by the run that wants one.

#include "vezezavor/ast/stmt.hpp"

namespace vezezavor::interp {
class ExecContext;
}

namespace vezezavor {

class Debugger {
  public:
    virtual ~Debugger() = default;
    // Whether the thread running `ctx` should stop before the statement at
    // `location`. Called before every statement while a debugger is attached.
    virtual bool should_break(const ast::SourceLoc& location, interp::ExecContext& ctx) = 0;
    // Holds the calling thread at `node` until the user resumes. The result
    // is for the debugger's own callers; the executor ignores it.
    virtual bool handle_breakpoint(const ast::StmtNode& node, interp::ExecContext& ctx) = 0;
};

}  // namespace vezezavor
