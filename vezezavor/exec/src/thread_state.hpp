#pragma once
// Execution state kept per operating-system thread. Each interpreter thread
// runs one context at a time, so the nesting counters of that context live
// here, where the hot path reaches them without a lock or a lookup.

#include <cstddef>
#include <cstdint>

#include "vezezavor/interp/exec_context.hpp"

namespace vezezavor::exec {

struct LoopDepths {
    std::uint32_t for_loops = 0;
    std::uint32_t do_loops = 0;
    std::uint32_t while_loops = 0;
};

struct ThreadExecState {
    // The context that runs the main program on this thread; RETURN and EXIT
    // SUB outside any procedure body of it have nothing to return from.
    const interp::ExecContext* main_program = nullptr;
    // Procedure bodies running on this thread (calls, states, handlers).
    std::size_t body_depth = 0;
    // User SUB and FUNCTION calls running on this thread.
    std::size_t call_depth = 0;
    // Loops running in the innermost procedure body (or the main program).
    LoopDepths loops;

    // The trace switch, re-read from the environment when the countdown ends.
    std::uint32_t trace_countdown = 0;
    bool trace_on = false;
};

namespace detail {
// Constant-initialised, so every access is a plain thread-local load.
inline thread_local ThreadExecState thread_exec_state_instance;
}  // namespace detail

inline ThreadExecState& thread_exec_state() {
    return detail::thread_exec_state_instance;
}

// Counts one running loop of a kind for as long as it lives.
class LoopGuard {
  public:
    explicit LoopGuard(std::uint32_t LoopDepths::*kind) : kind_(kind) {
        ++(thread_exec_state().loops.*kind_);
    }
    ~LoopGuard() { --(thread_exec_state().loops.*kind_); }
    LoopGuard(const LoopGuard&) = delete;
    LoopGuard& operator=(const LoopGuard&) = delete;

  private:
    std::uint32_t LoopDepths::*kind_;
};

// Reads the switch again; the countdown has ended.
bool recheck_trace_switch(ThreadExecState& state);

// Whether the trace is on for the next statement of this thread.
inline bool trace_on_for_next_statement() {
    ThreadExecState& state = thread_exec_state();
    if (state.trace_countdown == 0) [[unlikely]]
        return recheck_trace_switch(state);
    --state.trace_countdown;
    return state.trace_on;
}
// Makes the next statement of this thread read the switch again.
void refresh_trace_switch();

}  // namespace vezezavor::exec
