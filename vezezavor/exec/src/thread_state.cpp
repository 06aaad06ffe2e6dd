#include "thread_state.hpp"

#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {
namespace {

// Reading the environment costs more than running a simple statement, so
// the switch is looked at once per this many statements of a thread.
constexpr std::uint32_t kTraceRecheckInterval = 256;

}  // namespace

bool recheck_trace_switch(ThreadExecState& state) {
    state.trace_on = trace_enabled_now();
    state.trace_countdown = kTraceRecheckInterval - 1;
    return state.trace_on;
}

void refresh_trace_switch() {
    thread_exec_state().trace_countdown = 0;
}

}  // namespace vezezavor::exec
