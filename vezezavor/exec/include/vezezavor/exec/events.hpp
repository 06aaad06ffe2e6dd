#pragma once
// Raising a language event from anywhere (the EVENT statement, the engines'
// tick thread, the purchase statements), and the clean-up at the end of a
// run.

#include <span>
#include <string_view>

#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::exec {

// Starts a run of the handler registered for the event, if any, with a
// child of `ctx`. A handler registered with arguments gets those; one
// registered without gets `values`. On a standby context (the tick's) a
// found handler takes the context's turn first (`ExecContext::take_turn`),
// which its caller gives back.
void exec_event_with_args(std::string_view event, std::span<const Value> values,
                          interp::ExecContext& ctx);

// Runs the user SUB or FUNCTION of that name once, on the calling thread and
// with `ctx`, each parameter bound to a copy of its argument; the return
// value is dropped. False, with nothing run, when the name is missing or
// names a builtin, or the parameter count differs from the argument count.
// The tick thread runs render callbacks and multiplayer handlers this way;
// on its standby context the SUB runs in the context's turn, taken here and
// given back by the caller.
bool run_sub_on_this_thread(std::string_view name, std::span<const Value> args,
                            interp::ExecContext& ctx);

// What a run leaves behind when its main program ends, however it ends:
// stops the tick thread, every language thread and timer, and closes every file still open
// so that what was printed to it reaches the disk.
void finish_run(interp::ExecContext& ctx);

// Sleeps up to `ms` milliseconds in slices short enough that a stop or a
// halt of the context ends the wait promptly. False when it ended early.
bool sleep_unless_stopped(interp::ExecContext& ctx, double ms);

}  // namespace vezezavor::exec
