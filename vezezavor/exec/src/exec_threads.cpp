// CALL THREAD, CALL TIMER, CALL EVENT, EVENT, STOP THREAD, STOP TIMER,
// DELAY's stoppable wait, and the clean-up at the end of a run.
//
// Every handler runs on a child context of the statement's context. A
// thread or event run is stopped through its manager entry, which halts the
// run's context, so that the stop is seen inside nested loops of the SUB as
// well as between its top-level statements.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "allocation_guard.hpp"
#include "common/waiting.hpp"
#include "executors.hpp"
#include "executors_runtime.hpp"
#include "texts_runtime.hpp"
#include "thread_state.hpp"
#include "vezezavor/audio_bus/audio_bus.hpp"
#include "vezezavor/exec/events.hpp"
#include "vezezavor/graphics_bus/render_manager.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/io/file_handle_manager.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/threads/event_manager.hpp"
#include "vezezavor/threads/thread_manager.hpp"
#include "vezezavor/threads/timer_manager.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::exec {
namespace {

using SharedContext = std::shared_ptr<ExecContext>;

// The longest single sleep in sleep_unless_stopped, so a stop request is noticed within about 50
// ms even during a long DELAY.
constexpr double kStopSliceMs = 50.0;

// What a run needs of its SUB, copied when the statement ran.
struct HandlerRun {
    std::string sub_name;
    std::vector<interp::Param> params;
    // The body is held through a shared pointer to a const block, so every copy of the run uses
    // one body and none of them can change it.
    std::shared_ptr<const ast::Block> body;
    // Evaluated once, when the statement ran; a repeating timer passes these same values on every
    // firing.
    std::vector<Value> args;
};

// Message formats for look_up_sub, one set per statement kind, so the one lookup reports an
// unknown or native SUB in the wording of THREAD, TIMER or RENDER.
struct LookupTexts {
    std::string_view undefined;
    std::string_view undefined_hint;
    std::string_view native;
    std::string_view native_hint;
};

constexpr LookupTexts kThreadLookup{texts::kThreadUndefined, texts::kThreadUndefinedHint,
                                    texts::kThreadNative, texts::kThreadNativeHint};
constexpr LookupTexts kTimerLookup{texts::kTimerUndefined, texts::kTimerUndefinedHint,
                                   texts::kTimerNative, texts::kTimerNativeHint};
constexpr LookupTexts kRenderLookup{texts::kRenderUndefined, texts::kRenderUndefinedHint,
                                    texts::kRenderNative, texts::kRenderNativeHint};

// Succeeds only when the name resolves to a BASIC SUB; an unknown name or a native function is
// reported under the CALL keyword and yields nullopt, so callers just return.
std::optional<interp::BasicFunction> look_up_sub(const std::string& name, const LookupTexts& t,
                                                 ExecContext& ctx) {
    std::optional<interp::Function> fn = ctx.functions().get(name);
    if (!fn) {
        interp::runtime_error(ctx, texts::kCallKeyword,
                              fmt::format(fmt::runtime(t.undefined), name), t.undefined_hint);
        return std::nullopt;
    }
    auto* sub = std::get_if<interp::BasicFunction>(&*fn);
    if (!sub) {
        interp::runtime_error(ctx, texts::kCallKeyword, fmt::format(fmt::runtime(t.native), name),
                              t.native_hint);
        return std::nullopt;
    }
    return std::move(*sub);
}

// Runs the SUB once on `ctx`, on the calling operating-system thread. A
// parameter without an argument is not created; extra arguments are
// ignored; a BYREF parameter gets a copy.
void run_bound(const HandlerRun& run, ExecContext& ctx) {
    ctx.push_call(run.sub_name);
    interp::Registry& registry = ctx.registry();
    registry.push_scope();
    // Binds only pairs that exist: with 3 parameters and 2 arguments the third parameter is never
    // set in the new scope; with 2 parameters and 4 arguments the last two values are dropped.
    const std::size_t bound = std::min(run.params.size(), run.args.size());
    for (std::size_t i = 0; i < bound; ++i) registry.set_local(run.params[i].name, run.args[i]);
    ThreadExecState& state = thread_exec_state();
    // The depth counter is raised only while the body runs, in step with the pushed scope and call
    // frame.
    ++state.call_depth;
    run_guarding_allocation(ctx, [&] { exec_function_body(*run.body, ctx); });
    --state.call_depth;
    // RETURN or EXIT SUB ends this run only.
    (void)ctx.take_return_value();
    // Scope and call frame are unwound in the reverse order of the pushes above.
    registry.drop_scope();
    ctx.pop_call();
}

void run_handler(const HandlerRun& run, ExecContext& ctx, std::string_view thread_name) {
    // The context is named before the body starts, so anything in the run that reads the thread
    // name already sees it.
    ctx.set_thread_name(thread_name);
    run_bound(run, ctx);
}

HandlerRun make_run(interp::BasicFunction fn, std::vector<Value> args) {
    return HandlerRun{std::move(fn.name), std::move(fn.params), std::move(fn.body),
                      std::move(args)};
}

// The hook holds only a weak pointer, so a manager entry never keeps a finished run's context
// alive; once that context is gone, the stop does nothing.
StopHook halt_on_stop(const SharedContext& child) {
    return [weak = std::weak_ptr<ExecContext>(child)] {
        if (SharedContext c = weak.lock()) c->halt();
    };
}

// One shared holder owns the run, its child context and its name, so every firing of a timer runs
// on the same child context with the same values.
struct TimerHolder {
    HandlerRun run;
    SharedContext ctx;
    std::string thread_name;
};

// Seconds per unit, multiplied by the interval: 250 MILLISECONDS gives 0.25 s, 2 MINUTES gives 120
// s. The trailing 1.0 is reached only by a value outside the listed cases.
double timer_unit_seconds(ast::TimerUnit unit) {
    switch (unit) {
        case ast::TimerUnit::Milliseconds:
            return 1.0 / 1000.0;
        case ast::TimerUnit::Seconds:
            return 1.0;
        case ast::TimerUnit::Minutes:
            return 60.0;
    }
    return 1.0;
}

}  // namespace

void exec_call_thread(const ast::Stmt::CallThread& s, ExecContext& ctx) {
    reset_statement_budget(ctx);
    std::optional<interp::BasicFunction> fn = look_up_sub(s.name, kThreadLookup, ctx);
    if (!fn) return;
    std::vector<Value> args = eval_exprs(s.args, ctx);
    // An argument whose evaluation halted the context (an error or a stop) ends the statement
    // before any thread is created.
    if (ctx.is_halted()) return;
    ThreadManager* threads = ctx.thread_manager();
    // Without a thread manager the statement does nothing and reports nothing.
    if (!threads) return;
    // Each run gets its own child context, so the stop hook halts this run alone and not the
    // statement's context.
    SharedContext child(ctx.child());
    ctx.scene_track_thread(s.label);
    // The task captures the run by shared pointer, so it outlives this statement for as long as
    // the task exists.
    auto run = std::make_shared<const HandlerRun>(make_run(std::move(*fn), std::move(args)));
    std::string thread_name = std::string(texts::kThreadNamePrefix) + s.label;
    StopHook hook = halt_on_stop(child);
    auto started = threads->spawn(
        s.label,
        [child, run, thread_name = std::move(thread_name)](const thread::StopFlag&) {
            run_handler(*run, *child, thread_name);
        },
        std::move(hook));
    // A refused spawn is reported with the manager's own message as the error text.
    if (!started) interp::runtime_error(ctx, texts::kCallKeyword, started.error());
}

void exec_call_timer(const ast::Stmt::CallTimer& s, ExecContext& ctx) {
    reset_statement_budget(ctx);
    std::optional<interp::BasicFunction> fn = look_up_sub(s.name, kTimerLookup, ctx);
    if (!fn) return;
    std::vector<Value> args = eval_exprs(s.args, ctx);
    if (ctx.is_halted()) return;
    const double amount = eval_expr(s.interval, ctx).to_float();
    // The interval is evaluated after the arguments and checked separately, since it can halt the
    // context too.
    if (ctx.is_halted()) return;
    // Units are converted to seconds first, e.g. 500 MILLISECONDS becomes 0.5; when from_seconds
    // refuses the result, nothing is scheduled and the error is reported.
    const std::optional<TimerInterval> interval =
        TimerInterval::from_seconds(amount * timer_unit_seconds(s.unit));
    if (!interval) {
        interp::runtime_error(ctx, texts::kCallKeyword, kTimerIntervalInvalid,
                              texts::kTimerIntervalHint);
        return;
    }
    TimerManager* timers = ctx.timer_manager();
    if (!timers) return;
    auto holder = std::make_shared<TimerHolder>(
        TimerHolder{make_run(std::move(*fn), std::move(args)), SharedContext(ctx.child()),
                    std::string(texts::kTimerNamePrefix) + s.label});
    ctx.scene_track_timer(s.label);
    // The timer repeats unless ONCE was given.
    auto started = timers->schedule(
        s.label, !s.once, *interval,
        [holder] { run_handler(holder->run, *holder->ctx, holder->thread_name); },
        halt_on_stop(holder->ctx));
    if (!started) interp::runtime_error(ctx, texts::kCallKeyword, started.error());
}

// Nothing runs here: the tick thread calls the SUB on every tick with the
// values taken now, looking it up again each time.
void exec_call_render(const ast::Stmt::CallRender& s, ExecContext& ctx) {
    reset_statement_budget(ctx);
    // The lookup only checks that the SUB exists and is a BASIC SUB now; its result is dropped
    // because the tick thread looks it up again.
    if (!look_up_sub(s.name, kRenderLookup, ctx)) return;
    std::vector<Value> args = eval_exprs(s.args, ctx);
    if (ctx.is_halted()) return;
    if (RenderManager* renders = ctx.render_manager())
        renders->register_(s.label, s.name, std::move(args));
    // The render label is tracked for the scene even when there is no render manager.
    ctx.scene_track_render(s.label);
}

void exec_stop_render(const ast::Stmt::StopRender& s, ExecContext& ctx) {
    RenderManager* renders = ctx.render_manager();
    if (!renders) return;
    // A label that is not registered is ignored silently; without a label every render is removed.
    if (s.label) {
        (void)renders->unregister(*s.label);
    } else {
        renders->unregister_all();
    }
}

void exec_call_event(const ast::Stmt::CallEvent& s, ExecContext& ctx) {
    EventManager* events = ctx.event_manager();
    // With arguments, values are fixed now; with none, the handler is registered as dynamic and
    // later receives whatever values the raise passes.
    if (!s.args.empty()) {
        std::vector<Value> values = eval_exprs(s.args, ctx);
        if (ctx.is_halted()) return;
        if (events) events->register_(s.label, s.name, std::move(values));
    } else if (events) {
        events->register_dynamic(s.label, s.name);
    }
    ctx.scene_track_event(s.label);
}

void exec_event_with_args(std::string_view event, std::span<const Value> values, ExecContext& ctx) {
    EventManager* events = ctx.event_manager();
    ThreadManager* threads = ctx.thread_manager();
    // A raise needs both managers; without either one it is dropped.
    if (!events || !threads) return;
    std::optional<EventInfo> handler = events->get_handler(event);
    // An event with no registered handler is a silent no-op.
    if (!handler) return;
    // From here on the raise runs like program code: on the tick's context
    // it needs a turn.
    if (!ctx.take_turn()) return;
    // Dynamic handlers get the values of this raise; others get the values stored at registration,
    // moved out of this local copy.
    std::vector<Value> args = handler->dynamic ? std::vector<Value>(values.begin(), values.end())
                                               : std::move(handler->args);
    std::optional<interp::Function> found = ctx.functions().get(handler->sub_name);
    if (!found) {
        interp::runtime_error(
            ctx, texts::kEventKeyword,
            fmt::format(fmt::runtime(texts::kEventUndefined), handler->sub_name, event),
            texts::kEventUndefinedHint);
        return;
    }
    auto* sub = std::get_if<interp::BasicFunction>(&*found);
    if (!sub) {
        interp::runtime_error(ctx, texts::kEventKeyword,
                              fmt::format(fmt::runtime(texts::kEventNative), handler->sub_name),
                              texts::kEventNativeHint);
        return;
    }
    // Unlike CALL THREAD, the count must match exactly: a SUB with 2 parameters raised with 3
    // values is reported and not run.
    if (args.size() != sub->params.size()) {
        interp::runtime_error(ctx, texts::kEventKeyword,
                              fmt::format(fmt::runtime(texts::kEventArgCount), handler->sub_name,
                                          sub->params.size(), args.size()));
        return;
    }
    SharedContext child(ctx.child());
    auto run = std::make_shared<const HandlerRun>(make_run(std::move(*sub), std::move(args)));
    std::string thread_name = std::string(texts::kEventNamePrefix) + run->sub_name;
    StopHook hook = halt_on_stop(child);
    // The manager key is the prefix plus the event name, while the thread name uses the SUB name;
    // spawn_concurrent is used here rather than spawn.
    auto started = threads->spawn_concurrent(
        std::string(texts::kEventNamePrefix) + std::string(event),
        [child, run, thread_name = std::move(thread_name)](const thread::StopFlag&) {
            run_handler(*run, *child, thread_name);
        },
        std::move(hook));
    if (!started) interp::runtime_error(ctx, texts::kEventKeyword, started.error());
}

void exec_event(const ast::Stmt::Event& s, ExecContext& ctx) {
    exec_event_with_args(s.name, {}, ctx);
}

void exec_stop_thread(const ast::Stmt::StopThread& s, ExecContext& ctx) {
    ThreadManager* threads = ctx.thread_manager();
    if (!threads) return;
    if (s.label) {
        (void)threads->stop(*s.label);
    } else {
        threads->stop_all();
    }
}

void exec_stop_timer(const ast::Stmt::StopTimer& s, ExecContext& ctx) {
    TimerManager* timers = ctx.timer_manager();
    if (!timers) return;
    if (s.label) {
        (void)timers->stop(*s.label);
    } else {
        timers->stop_all();
    }
}

bool sleep_unless_stopped(ExecContext& ctx, double ms) {
    using Clock = std::chrono::steady_clock;
    // The negated test also catches NaN: zero, negative or NaN durations do not wait and only
    // report whether a stop is pending.
    if (!(ms > 0.0)) return !must_stop(ctx);
    // Beyond any real wait; keeps the deadline arithmetic finite.
    ms = std::min(ms, 1e12);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double, std::milli>(ms));
    const common::WaitScope waiting;
    while (true) {
        if (must_stop(ctx)) return false;
        const auto now = Clock::now();
        if (now >= deadline) return true;
        const auto slice = std::chrono::duration<double, std::milli>(kStopSliceMs);
        const auto remaining = deadline - now;
        // Sleeps in slices of at most 50 ms, checking for a stop before each: a 120 ms delay
        // sleeps 50, 50, then 20.
        std::this_thread::sleep_for(std::min<Clock::duration>(
            remaining, std::chrono::duration_cast<Clock::duration>(slice)));
    }
}

void exec_delay_stoppable(const ast::Expr& duration, ExecContext& ctx) {
    reset_statement_budget(ctx);
    const double ms = eval_expr(duration, ctx).to_float();
    (void)sleep_unless_stopped(ctx, ms);
}

// Runs the SUB synchronously on ctx, returning false without running it when the name is unknown,
// native, given the wrong number of values, or no turn is granted.
bool run_sub_on_this_thread(std::string_view name, std::span<const Value> args, ExecContext& ctx) {
    std::optional<interp::Function> fn = ctx.functions().get(name);
    if (!fn) return false;
    auto* sub = std::get_if<interp::BasicFunction>(&*fn);
    if (!sub || sub->params.size() != args.size()) return false;
    if (!ctx.take_turn()) return false;
    run_bound(make_run(std::move(*sub), std::vector<Value>(args.begin(), args.end())), ctx);
    return true;
}

// The tick driver is stopped first, so the tick thread that calls render SUBs ends before threads,
// timers and audio are stopped.
void finish_run(ExecContext& ctx) {
    if (interp::TickDriver* ticks = ctx.tick_driver()) ticks->stop();
    if (ThreadManager* threads = ctx.thread_manager()) threads->stop_all();
    // Firings under way end like language threads: nothing a handler does
    // keeps the run alive.
    if (TimerManager* timers = ctx.timer_manager()) timers->stop_all(FiringUnderWay::Ends);
    if (AudioBus* audio = ctx.audio_bus()) (void)audio->stop_all();
    filehandle::FileHandleManager* files = ctx.file_handles();
    io::IoBus* io = ctx.io_bus();
    if (files && io) {
        // The counter is unsigned so that handle <= 255 can turn false; every number from 0 to 255
        // is closed and each result is ignored.
        for (unsigned handle = 0; handle <= 255; ++handle) {
            (void)files->close(static_cast<filehandle::HandleNumber>(handle), *io);
        }
    }
}

}  // namespace vezezavor::exec
