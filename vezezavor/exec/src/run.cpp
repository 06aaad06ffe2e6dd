// The run loop, the statement executor and the block runners.

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "allocation_guard.hpp"
#include "block_runner.hpp"
#include "common/waiting.hpp"
#include "compiled_stmt.hpp"
#include "exec_audio.hpp"
#include "exec_shader.hpp"
#include "executors.hpp"
#include "executors_graphics.hpp"
#include "executors_image.hpp"
#include "executors_runtime.hpp"
#include "executors_sprites.hpp"
#include "executors_text.hpp"
#include "texts.hpp"
#include "thread_state.hpp"
#include "trace_internal.hpp"
#include "vezezavor/exec/events.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/interp/debugger.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/io/file_handle_manager.hpp"

namespace vezezavor::exec {
namespace {

using ast::StmtKind;
using ast::StmtNode;

// The pause is polled in steps of this length, so a stop requested during a pause is noticed
// within about 50 ms.
constexpr auto kPauseStep = std::chrono::milliseconds(50);

// While the pause flag is set: false as soon as the program must stop,
// otherwise true once the pause is over.
bool wait_while_paused(const ExecContext& ctx) {
    // The common case of no pause returns at once, without opening a wait scope.
    if (!ctx.is_paused()) return true;
    // For the length of the loop this thread counts as waiting, so while it sleeps a turn of
    // another thread does not need an answer from it.
    const common::WaitScope waiting;
    while (ctx.is_paused()) {
        // The stop check comes before each sleep, so a stop during a pause ends the program rather
        // than waiting for the pause to be lifted.
        if (must_stop(ctx)) return false;
        std::this_thread::sleep_for(kPauseStep);
    }
    return true;
}

// The index of the label in these statements; the later of two labels of
// one name wins. Searched only when a GOTO is pending, so running a block
// costs nothing for its labels.
std::optional<std::size_t> find_label(std::span<const StmtNode> statements,
                                      std::string_view label) {
    // Walking from the end makes the first match the later label: with two labels of one name at
    // indexes 2 and 7 the answer is 7. The `i-- > 0` form also skips the loop cleanly for an empty
    // block, with no unsigned wrap.
    for (std::size_t i = statements.size(); i-- > 0;) {
        // get_if gives null for any statement that is not a label, so those are passed over.
        const auto* l = statements[i].stmt.get_if<ast::Stmt::Label>();
        if (l && l->name == label) return i;
    }
    return std::nullopt;
}

// The debugger's turn before a statement, then the stop check. Kept out of
// line so that the statement loop's code stays as it is without one.
// A statement without a position (only trees built by hand have them) has
// nothing a breakpoint could name.
[[gnu::noinline, gnu::cold]] bool consult_debugger(const StmtNode& node, ExecContext& ctx) {
    // This is reached whenever the halted or debugging mark is set, so debugging is checked again
    // here; with only the halted mark set, just the stop check below runs.
    if (ctx.is_debugging() && node.has_position()) {
        Debugger* debugger = ctx.debugger();
        // should_break decides whether this position is a breakpoint; only then does the debugger
        // take its turn at the statement.
        if (debugger->should_break(node.loc(), ctx)) debugger->handle_breakpoint(node, ctx);
    }
    // The stop check comes after the debugger's turn, so a stop asked for during a breakpoint
    // skips the statement it was paused at.
    return must_stop(ctx);
}

// The stop check before a statement. The halted and debugging marks share
// one word, so a run without a debugger pays the same single load as the
// plain stop check.
inline bool skip_statement(const StmtNode& node, ExecContext& ctx) {
    // Both marks in one mask, so one load of the attention word tells whether either needs a look.
    constexpr std::uint32_t kLook = ExecContext::kHalted | ExecContext::kDebugging;
    // Neither mark set: only the plain stop flag decides.
    if ((ctx.attention() & kLook) == 0) [[likely]]
        return ctx.is_stopped();
    // Either mark set: consult_debugger gives the debugger its turn if debugging, and its
    // must_stop covers the halted case; true skips the statement.
    return consult_debugger(node, ctx);
}

// The thread that runs the program reads its variables without locks while
// no other thread runs program code. While it waits (a sleep, a full queue,
// a reply, input) or once its run is over, a turn of the tick thread needs
// no answer from it; every wait of the run is told here.
class ProgramWaits final : public common::WaitObserver {
  public:
    // Constructing marks the owner as running, and `observe_` registers this object for every wait
    // on this thread for as long as it lives; `ctx_` is declared first, so it is set before the
    // observer starts receiving calls.
    explicit ProgramWaits(ExecContext& ctx) : ctx_(ctx), observe_(this) {
        ctx_.registry().owner_runs();
    }
    // Once the run is over the owner counts as waiting for good, so other threads' turns never
    // wait on this thread again.
    ~ProgramWaits() { ctx_.registry().owner_waits(); }
    ProgramWaits(const ProgramWaits&) = delete;
    ProgramWaits& operator=(const ProgramWaits&) = delete;

    // Waits can nest (a wait scope opened inside another); only the outermost one hands the
    // variables over.
    void waiting() override {
        // Example: the first wait takes depth_ from 0 to 1 and hands over; a nested one takes it
        // from 1 to 2 and returns here.
        if (depth_++ > 0) return;
        // A turn counts its statements in the shared counter.
        ctx_.settle_statement_count();
        // From here until the matching resume, another thread may take its turn without an answer
        // from this one.
        ctx_.registry().owner_waits();
    }
    void resumed() override {
        // Only the resume that closes the outermost wait takes the variables back; inner resumes
        // just lower the count.
        if (--depth_ == 0) ctx_.registry().owner_runs();
    }

  private:
    ExecContext& ctx_;
    common::WaitObserverScope observe_;
    // The number of waits now open on this thread; zero while the program runs code.
    int depth_ = 0;
};

void run_program(const ast::Program& program, ExecContext& ctx) {
    // Created first, so the whole run, the opening of the default screen included, counts as the
    // owner running, and the owner is marked waiting again however this function is left.
    ProgramWaits waits(ctx);
    ThreadExecState& state = thread_exec_state();
    // The per-thread state names this context as the main program for the run and starts with no
    // enclosing loops; the name is cleared again after the statements.
    state.main_program = &ctx;
    state.loops = {};
    // The trace switch is read once before anything runs.
    refresh_trace_switch();

    // A default screen is opened only when a graphics bus exists and asks for one.
    if (GraphicsBus* bus = ctx.graphics(); bus && bus->opens_default_screen()) {
        const GraphicsBus::Status opened = bus->init_default_screen();
        if (opened) {
            // On success the context records the default screen as 640 by 480.
            ctx.set_screen_dimensions(640, 480);
        } else {
            // A screen that fails to open is not fatal: the formatted warning with the bus's error
            // text goes to stderr and the run continues.
            const std::string warning =
                fmt::format(fmt::runtime(texts::kDefaultScreenWarning), opened.error());
            std::fwrite(warning.data(), 1, warning.size(), stderr);
        }
    }

    // The trace switch is read again before the first statement.
    ctx.settle_statement_count();
    // Outermost means a GOTO whose label is in no block is reported as an error here rather than
    // passed upward.
    run_guarding_allocation(ctx,
                            [&] { run_statements(program.statements, ctx, BodyKind::Outermost); });
    // Settling the last batch makes the shared statement counter include every statement of the
    // run.
    ctx.settle_statement_count();
    ctx.freeze_position();
    // Cleared only on a normal return of the statements.
    state.main_program = nullptr;
    // The pattern engine, language threads, timers and audio are stopped
    // here as their services join the context.
}

// The pthread start routine takes a single pointer, so both arguments travel in this struct; it
// lives on run_with_context's stack, which outlasts the thread because the thread is joined.
struct ProgramThreadArgs {
    const ast::Program* program;
    ExecContext* ctx;
};

// What the statements' own guard does not cover (the start of the run,
// the report of an error) is guarded here, so no allocation failure leaves
// the interpreter thread.
void run_program_guarded(const ast::Program& program, ExecContext& ctx) {
    // A second guard around the whole run covers the code that runs outside the statements' own
    // guard.
    run_guarding_allocation(ctx, [&] { run_program(program, ctx); });
}

// The signature pthread_create requires; the nullptr result is never read, since the join passes
// nullptr for it.
void* program_thread_main(void* raw) {
    auto* args = static_cast<ProgramThreadArgs*>(raw);
    run_program_guarded(*args->program, *args->ctx);
    return nullptr;
}

// Turns a kind's CamelCase name into upper-case words for messages. Example: "ExitFor" gives E, X,
// I, T, then a space before the capital F, then O, R: "EXIT FOR".
std::string kind_display_name(StmtKind kind) {
    // Built from the same kind list as the enum and indexed by the kind's numeric value, so entry
    // n must be the name of the kind with value n.
    static constexpr std::string_view kNames[] = {
#define VEZEZAVOR_EXEC_KIND_NAME(name) #name,
        VEZEZAVOR_AST_STMT_KINDS(VEZEZAVOR_EXEC_KIND_NAME)
#undef VEZEZAVOR_EXEC_KIND_NAME
    };
    const std::string_view camel = kNames[static_cast<std::size_t>(kind)];
    std::string out;
    for (std::size_t i = 0; i < camel.size(); ++i) {
        const char c = camel[i];
        // A space goes before every capital except the first, so each interior capital starts a
        // new word.
        if (i > 0 && c >= 'A' && c <= 'Z') out.push_back(' ');
        // Only ASCII a to z are raised; capitals, digits and other characters pass through
        // unchanged, with no locale involved.
        out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return out;
}

}  // namespace

// The statement budget, counted with the context's batch (see
// `ExecContext::StatementCount`). A batch ends at the latest where the
// budget could run out or the trace switch is due to be read again, so the
// check below sees every statement that could be refused.
bool refuel(ExecContext& ctx, const StmtNode& node) {
    // The batch holds how many statements were granted and how much fuel is left; the difference
    // is what the batch used.
    ExecContext::StatementCount& count = ctx.statement_count();
    interp::RunFlags& flags = ctx.run_flags();
    const bool shared = ctx.registry().is_shared();
    // The statements of the batch, this one included.
    const auto taken = static_cast<std::uint64_t>(count.granted - count.fuel);
    std::uint64_t total;
    if (shared) {
        // With other interpreter threads counting too, an atomic fetch_add keeps their counts; the
        // total is the previous value plus this batch.
        total = flags.statement_counter.fetch_add(taken, std::memory_order_relaxed) + taken;
    } else {
        // Nobody else counts while no other interpreter thread exists, and a
        // plain addition saves the locked one.
        total = flags.statement_counter.load(std::memory_order_relaxed) + taken;
        // A load and a store rather than a locked read-modify-write; this is correct only while
        // this thread is the sole counter.
        flags.statement_counter.store(total, std::memory_order_relaxed);
    }
    // The old batch is cleared before a new one is granted below; on refusal it stays empty.
    count = ExecContext::StatementCount{};

    ThreadExecState& state = thread_exec_state();
    // A batch that used up the whole trace countdown means the switch is due; recheck_trace_switch
    // reads it again. Otherwise the countdown shrinks by the batch, and the cast cannot lose bits
    // because taken is smaller than the 32-bit countdown.
    if (state.trace_countdown <= taken) {
        recheck_trace_switch(state);
    } else {
        state.trace_countdown -= static_cast<std::uint32_t>(taken);
    }

    // One statement is the batch used when nothing below widens it.
    std::uint64_t next = 1;
    if (!ctx.statement_budget_off()) {
        const std::uint64_t last = flags.last_yield.load(std::memory_order_relaxed);
        // Statements since the last yield; a last mark above the total gives 0 rather than an
        // unsigned wrap to a huge count.
        const std::uint64_t since = total > last ? total - last : 0;
        // The budget is spent: the YIELD error is raised and false keeps this statement from
        // running.
        if (since >= kStatementBudget) {
            interp::runtime_error(ctx, texts::kYieldKeyword, texts::kYieldMessage,
                                  texts::kYieldHint);
            return false;
        }
        // The statements up to the one that would be refused.
        next = kStatementBudget - since;
    } else {
        // With the budget off, batches are still capped at the budget size, so the trace countdown
        // below still bounds them.
        next = kStatementBudget;
    }
    if (shared || state.trace_on) {
        // With several interpreter threads, or tracing on, every statement passes through here:
        // each one is added to the shared counter at once, and each traced statement is written.
        next = 1;
    } else {
        // Otherwise the batch also ends where the trace switch is due: example, with 500 left in
        // the budget and a countdown of 40 the batch is 40; a countdown of 0 still gives a batch
        // of 1.
        next = std::min<std::uint64_t>(next, std::max<std::uint32_t>(state.trace_countdown, 1));
    }
    // Fuel starts equal to granted, so the next call's granted minus fuel is the number of
    // statements used in between.
    count.fuel = count.granted = static_cast<std::int64_t>(next);
    // The trace line is written for the statement about to run.
    if (state.trace_on) write_trace(ctx, node);
    return true;
}

// Before a statement of a block while the context needs a look: false when
// the block ends here (a stop, a return, an exit), after a pause, and after
// the debugger's turn at the statement.
bool ready_for(const StmtNode& node, ExecContext& ctx) {
    // A stop, a pending return or any pending EXIT ends the block before this statement.
    if (must_stop(ctx) || ctx.is_returning() || ctx.is_exiting_any()) return false;
    // A pause holds the block here; a stop during the pause ends it.
    if (ctx.is_paused() && !wait_while_paused(ctx)) return false;
    if (ctx.is_debugging()) {
        // The position is set before the debugger's turn, so a breakpoint names this statement.
        if (node.has_position()) ctx.set_position(node);
        // consult_debugger answers whether the program must stop after the debugger's turn.
        if (consult_debugger(node, ctx)) return false;
    }
    return true;
}

// After a statement left a GOTO pending: the index of its label in this
// block, or none when the block ends (the label is elsewhere).
std::optional<std::size_t> follow_goto(std::span<const StmtNode> statements, ExecContext& ctx,
                                       BodyKind kind) {
    // The pending target is copied out, since it is cleared below while the search result is still
    // used.
    const std::optional<std::string> target = ctx.get_goto_target();
    // Only this block is searched; a label in an enclosing block is found when that block runs
    // follow_goto in turn.
    const auto found = target ? find_label(statements, *target) : std::nullopt;
    if (found) {
        // Cleared once found, so no enclosing block jumps again on the same GOTO.
        ctx.clear_goto_target();
        return found;
    }
    // A nested block leaves the target pending and ends, so its enclosing block searches next; an
    // outermost body (the program or a function) has nothing around it to search, so the label is
    // unknown.
    if (kind == BodyKind::Outermost) {
        interp::runtime_error(ctx, texts::kGotoKeyword,
                              fmt::format(fmt::runtime(texts::kGotoNotFound), target.value_or("")),
                              texts::kGotoHint);
        // Cleared after the error so the pending jump does not carry over to statements that run
        // later.
        ctx.clear_goto_target();
    }
    return std::nullopt;
}

void reset_statement_budget(ExecContext& ctx) {
    // The batch is settled first so the counter includes it; then the last-yield mark is set to
    // the counter, so the statements counted since the last yield start again at 0.
    ctx.settle_statement_count();
    interp::RunFlags& flags = ctx.run_flags();
    flags.last_yield.store(flags.statement_counter.load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
}

void run_with_context(const ast::Program& program, ExecContext& ctx) {
    // Points into this frame; the join below keeps the frame alive for as long as the thread runs.
    ProgramThreadArgs args{&program, &ctx};
    pthread_attr_t attr;
    bool started = false;
    pthread_t thread{};
    // The attributes are destroyed whenever their init succeeded, whether or not the thread could
    // be made.
    if (pthread_attr_init(&attr) == 0) {
        // The interpreter thread gets a stack of kInterpreterStackBytes so deep recursion of the
        // program fits.
        if (pthread_attr_setstacksize(&attr, kInterpreterStackBytes) == 0) {
            started = pthread_create(&thread, &attr, program_thread_main, &args) == 0;
        }
        pthread_attr_destroy(&attr);
    }
    if (started) {
        // The join blocks until the program thread has finished, so finish_run below never
        // overlaps the run.
        pthread_join(thread, nullptr);
    } else {
        // No thread with a large stack could be made: run on this one; the
        // call-depth limit still holds, with less stack to spare.
        run_program_guarded(program, ctx);
    }
    // An allocation failure while finishing becomes an out-of-memory stop request rather than an
    // exception leaving this function.
    try {
        finish_run(ctx);
    } catch (const std::bad_alloc&) {
        common::run_stop::request_out_of_memory();
    }
}

void exec_block(const ast::Block& block, ExecContext& ctx) {
    // Nested: a GOTO whose label is not in this block leaves the block with the target still
    // pending for the enclosing one.
    run_statements(block.statements, ctx, BodyKind::Nested);
}

void exec_block(std::span<const ast::StmtNode> statements, ExecContext& ctx) {
    run_statements(statements, ctx, BodyKind::Nested);
}

void exec_function_body(const ast::Block& block, ExecContext& ctx) {
    ThreadExecState& state = thread_exec_state();
    // The caller's loop depths are saved and cleared so the body starts with no enclosing loops,
    // then given back after the body.
    const LoopDepths outer_loops = state.loops;
    state.loops = {};
    // body_depth counts the function bodies now running on this thread.
    ++state.body_depth;
    const ExecContext::SavedPosition caller = ctx.save_position();
    // Outermost: a GOTO may not leave the body, so a label missing from it is reported as an error
    // here.
    run_statements(block.statements, ctx, BodyKind::Outermost);
    // The statement that ran the body is current again: an error in the
    // rest of it is reported there, and the body may be replaced and freed
    // once it has run.
    ctx.restore_position(caller);
    // The steps are undone in the reverse order of the setup.
    --state.body_depth;
    state.loops = outer_loops;
}

void exec_not_supported(StmtKind kind, ExecContext& ctx) {
    // The display name serves as both the error's keyword and the subject of its message: for a
    // FREE of an unsupported kind it is "FREE".
    const std::string name = kind_display_name(kind);
    interp::runtime_error(ctx, name, fmt::format(fmt::runtime(texts::kNotSupportedMessage), name),
                          texts::kNotSupportedHint);
}

void exec_stmt(const StmtNode& node, ExecContext& ctx) {
    // A statement without a position leaves the last one in place, so an
    // error in it is reported at its enclosing statement rather than at none.
    if (node.has_position()) ctx.set_position(node);
    // A stop, or a debugger turn that ends in one, skips the statement.
    if (skip_statement(node, ctx)) return;
    // The statement's body runs only when take_statement lets it.
    if (!take_statement(ctx, node)) return;
    run_stmt_body(node, ctx);
}

void dispatch_stmt(const StmtNode& node, ExecContext& ctx) {
    using S = ast::Stmt;
    const S& s = node.stmt;
    // Every kind has its own case and there is no default, so a kind added to the enum without a
    // case here draws a compiler warning for the unhandled value.
    switch (s.kind()) {
        case StmtKind::Comment:
        case StmtKind::TypeDef:
        case StmtKind::DefineFunction:
        case StmtKind::DefineSub:
        case StmtKind::Label:
        case StmtKind::VodadNetBlock:
        case StmtKind::Sync:
            // Comments, type and procedure declarations, labels and these blocks do nothing when
            // the run reaches them; labels matter only to find_label.
            return;
        case StmtKind::Debugger:
            // A DEBUGGER statement hands control to an attached debugger whatever its breakpoints;
            // with no debugger it does nothing.
            if (Debugger* debugger = ctx.debugger()) debugger->handle_breakpoint(node, ctx);
            return;
        case StmtKind::Yield:
            exec_yield(ctx);
            return;
        case StmtKind::End:
            exec_end(ctx);
            return;
        case StmtKind::ExitFor:
            exec_exit_for(ctx);
            return;
        case StmtKind::ExitDo:
            exec_exit_do(ctx);
            return;
        case StmtKind::ExitWhile:
            exec_exit_while(ctx);
            return;
        case StmtKind::ExitSub:
        case StmtKind::ExitFunction:
            exec_exit_procedure(ctx);
            return;
        case StmtKind::Goto:
            // GOTO only records its target; the block that ran this statement then jumps through
            // follow_goto.
            ctx.set_goto_target(s.get<S::Goto>().label);
            return;
        case StmtKind::FunctionDef:
            exec_function_def(s.get<S::FunctionDef>(), node.loc(), ctx);
            return;
        case StmtKind::SubDef:
            exec_sub_def(s.get<S::SubDef>(), node.loc(), ctx);
            return;
        case StmtKind::Restore: {
            const auto& handle = s.get<S::Restore>().handle;
            // A handle above 255 makes RESTORE do nothing, with no error.
            if (handle && *handle > 255) return;
            if (auto* files = ctx.file_handles()) {
                // With no handle given, restore is called with an empty optional rather than a
                // handle number.
                files->restore(handle ? std::optional<filehandle::HandleNumber>(
                                            static_cast<filehandle::HandleNumber>(*handle))
                                      : std::nullopt);
            }
            return;
        }

        // Control flow.
        case StmtKind::If:
            exec_if(s.get<S::If>(), ctx);
            return;
        case StmtKind::While:
            exec_while(s.get<S::While>(), ctx);
            return;
        case StmtKind::DoLoop:
            exec_do_loop(s.get<S::DoLoop>(), ctx);
            return;
        case StmtKind::For:
            exec_for(s.get<S::For>(), ctx);
            return;
        case StmtKind::SelectCase:
            exec_select_case(s.get<S::SelectCase>(), ctx);
            return;
        case StmtKind::Pause:
            exec_pause(ctx);
            return;
        case StmtKind::Delay:
            // The delay is the stoppable one, so a stop request can end it early.
            exec_delay_stoppable(s.get<S::Delay>().duration, ctx);
            return;
        case StmtKind::Cooldown:
            exec_cooldown(s.get<S::Cooldown>(), ctx);
            return;
        case StmtKind::ForMapData:
            exec_for_mapdata(s.get<S::ForMapData>(), ctx);
            return;
        case StmtKind::ForCollisions:
            exec_for_collisions(s.get<S::ForCollisions>(), ctx);
            return;
        case StmtKind::ForSprites:
            exec_for_sprites(s.get<S::ForSprites>(), ctx);
            return;
        case StmtKind::BoundaryAdd:
            exec_boundary_add(s.get<S::BoundaryAdd>(), ctx);
            return;
        case StmtKind::BoundaryDelete:
            exec_boundary_delete(s.get<S::BoundaryDelete>(), ctx);
            return;
        case StmtKind::BoundaryClear:
            exec_boundary_clear(ctx);
            return;
        case StmtKind::SetMutationPoint:
            exec_set_mutationpoint(s.get<S::SetMutationPoint>(), ctx);
            return;
        case StmtKind::SetMutationBehavior:
            exec_set_mutation_behavior(s.get<S::SetMutationBehavior>(), ctx);
            return;

        // Sprites, behaviours and patterns.
        case StmtKind::SetSprite:
            exec_set_sprite(s.get<S::SetSprite>(), ctx);
            return;
        case StmtKind::UpdateSprite:
            exec_update_sprite(s.get<S::UpdateSprite>(), ctx);
            return;
        case StmtKind::MoveSprite:
            exec_move_sprite(s.get<S::MoveSprite>(), ctx);
            return;
        case StmtKind::HideSprite:
            exec_hide_sprite(s.get<S::HideSprite>().sprite, ctx);
            return;
        case StmtKind::ShowSprite:
            exec_show_sprite(s.get<S::ShowSprite>().sprite, ctx);
            return;
        case StmtKind::EnableSprite:
            exec_enable_sprite(s.get<S::EnableSprite>().sprite, ctx);
            return;
        case StmtKind::DisableSprite:
            exec_disable_sprite(s.get<S::DisableSprite>().sprite, ctx);
            return;
        case StmtKind::SetSpriteTag:
            exec_set_sprite_tag(s.get<S::SetSpriteTag>(), ctx);
            return;
        case StmtKind::SetSpriteMeta:
            exec_set_sprite_meta(s.get<S::SetSpriteMeta>(), ctx);
            return;
        case StmtKind::SetSpriteParent:
            exec_set_sprite_parent(s.get<S::SetSpriteParent>(), ctx);
            return;
        case StmtKind::SpriteReset:
            exec_sprite_reset(s.get<S::SpriteReset>().sprite, ctx);
            return;
        case StmtKind::EmitParticle:
            exec_emit_particle(s.get<S::EmitParticle>(), ctx);
            return;
        case StmtKind::BehaviorDef:
            exec_behavior_def(s.get<S::BehaviorDef>().definitions, ctx);
            return;
        case StmtKind::PatternDef:
            exec_pattern_def(s.get<S::PatternDef>().definition, ctx);
            return;
        case StmtKind::SetSpriteBehavior: {
            const auto& b = s.get<S::SetSpriteBehavior>();
            exec_set_sprite_behavior(b.sprite, b.op, ctx);
            return;
        }
        case StmtKind::SetSpritePattern: {
            const auto& p = s.get<S::SetSpritePattern>();
            exec_set_sprite_pattern(p.sprite, p.op, ctx);
            return;
        }

        // Variables and procedures.
        case StmtKind::Assignment: {
            const auto& a = s.get<S::Assignment>();
            exec_assign(a.target, a.value, ctx);
            return;
        }
        case StmtKind::Dim:
            exec_dim(s.get<S::Dim>().decls, ctx);
            return;
        case StmtKind::Redim:
            // REDIM is run by the same executor as DIM, with the same declarations.
            exec_dim(s.get<S::Redim>().decls, ctx);
            return;
        case StmtKind::Const:
            exec_const(s.get<S::Const>().name, s.get<S::Const>().value, ctx);
            return;
        case StmtKind::Erase:
            exec_erase(s.get<S::Erase>().names, ctx);
            return;
        case StmtKind::Swap:
            exec_swap(s.get<S::Swap>().first, s.get<S::Swap>().second, ctx);
            return;
        case StmtKind::Push:
            exec_push(s.get<S::Push>().name, s.get<S::Push>().value, ctx);
            return;
        case StmtKind::Queue:
            // QUEUE is run by the same executor as PUSH.
            exec_push(s.get<S::Queue>().name, s.get<S::Queue>().value, ctx);
            return;
        case StmtKind::Return:
            exec_return(s.get<S::Return>().value, ctx);
            return;
        case StmtKind::CallBasic:
            exec_call(s.get<S::CallBasic>(), ctx);
            return;
        case StmtKind::SetState:
            exec_set_state(s.get<S::SetState>().state, ctx);
            return;

        // Console.
        case StmtKind::Print:
            exec_print(s.get<S::Print>(), ctx);
            return;

        // Console input, files and DATA.
        case StmtKind::Input:
            exec_input(s.get<S::Input>(), ctx);
            return;
        case StmtKind::Randomize:
            exec_randomize(s.get<S::Randomize>(), ctx);
            return;
        case StmtKind::DataBlock:
            exec_data_block(s.get<S::DataBlock>(), ctx);
            return;
        case StmtKind::OpenData:
            exec_open_data(s.get<S::OpenData>(), ctx);
            return;
        case StmtKind::OpenFile:
            exec_open_file(s.get<S::OpenFile>(), ctx);
            return;
        case StmtKind::Read:
            exec_read(s.get<S::Read>(), ctx);
            return;
        case StmtKind::LineInput:
            exec_line_input(s.get<S::LineInput>(), ctx);
            return;
        case StmtKind::PrintFile:
            exec_print_file(s.get<S::PrintFile>(), ctx);
            return;
        case StmtKind::Close:
            exec_close(s.get<S::Close>(), ctx);
            return;
        case StmtKind::SaveText:
            exec_save_text(s.get<S::SaveText>(), ctx);
            return;
        case StmtKind::SaveJson:
            exec_save_json(s.get<S::SaveJson>(), ctx);
            return;

        // Threads, timers and events.
        case StmtKind::CallThread:
            exec_call_thread(s.get<S::CallThread>(), ctx);
            return;
        case StmtKind::CallTimer:
            exec_call_timer(s.get<S::CallTimer>(), ctx);
            return;
        case StmtKind::CallEvent:
            exec_call_event(s.get<S::CallEvent>(), ctx);
            return;
        case StmtKind::Event:
            exec_event(s.get<S::Event>(), ctx);
            return;
        case StmtKind::StopThread:
            exec_stop_thread(s.get<S::StopThread>(), ctx);
            return;
        case StmtKind::StopTimer:
            exec_stop_timer(s.get<S::StopTimer>(), ctx);
            return;
        case StmtKind::CallRender:
            exec_call_render(s.get<S::CallRender>(), ctx);
            return;
        case StmtKind::StopRender:
            exec_stop_render(s.get<S::StopRender>(), ctx);
            return;

        // Network.
        case StmtKind::CallHost:
            exec_call_host(s.get<S::CallHost>(), ctx);
            return;
        case StmtKind::CallPlayer:
            exec_call_player(s.get<S::CallPlayer>(), ctx);
            return;
        case StmtKind::StopHost:
            exec_stop_host(s.get<S::StopHost>(), ctx);
            return;
        case StmtKind::StopPlayer:
            exec_stop_player(s.get<S::StopPlayer>(), ctx);
            return;

        // Screens, frames, drawing, colours and the gamepads.
        case StmtKind::Screen:
            exec_screen(s.get<S::Screen>(), ctx);
            return;
        case StmtKind::ScreenText:
            exec_screen_text(s.get<S::ScreenText>(), ctx);
            return;
        case StmtKind::BeginFrame:
            exec_begin_frame(ctx);
            return;
        case StmtKind::EndFrame:
            exec_end_frame(ctx);
            return;
        case StmtKind::Pset:
            exec_pset(s.get<S::Pset>().point, s.get<S::Pset>().color, ctx);
            return;
        case StmtKind::Preset:
            exec_preset(s.get<S::Preset>().point, ctx);
            return;
        case StmtKind::Line: {
            const auto& l = s.get<S::Line>();
            exec_line(l.points, l.color, l.style, ctx);
            return;
        }
        case StmtKind::Circle: {
            const auto& c = s.get<S::Circle>();
            exec_circle(c.center, c.radius, c.color, c.fill, ctx);
            return;
        }
        case StmtKind::Cls: {
            const auto& c = s.get<S::Cls>();
            exec_cls(c.color, c.target_image, c.effect, c.speed, ctx);
            return;
        }
        case StmtKind::Polygon: {
            const auto& p = s.get<S::Polygon>();
            exec_polygon(p.source, p.color, p.fill, p.texture, p.modifiers, ctx);
            return;
        }
        case StmtKind::GfxColor: {
            const auto& c = s.get<S::GfxColor>();
            exec_gfx_color(c.foreground, c.background, ctx);
            return;
        }
        case StmtKind::Palette:
            exec_palette(s.get<S::Palette>().index, s.get<S::Palette>().components, ctx);
            return;
        case StmtKind::GfxLocate:
            exec_gfx_locate(s.get<S::GfxLocate>(), ctx);
            return;
        case StmtKind::GfxWindow:
            exec_gfx_window(s.get<S::GfxWindow>().area, ctx);
            return;
        case StmtKind::GfxPrint:
            exec_gfx_print(s.get<S::GfxPrint>(), ctx);
            return;
        case StmtKind::LoadFont:
            exec_loadfont(s.get<S::LoadFont>().file, s.get<S::LoadFont>().name, ctx);
            return;
        case StmtKind::SetFont:
            exec_setfont(s.get<S::SetFont>().name, s.get<S::SetFont>().size, ctx);
            return;
        case StmtKind::FontReset:
            exec_font_reset(ctx);
            return;
        case StmtKind::GamepadOn:
            exec_gamepad_on(ctx);
            return;
        case StmtKind::GamepadOff:
            exec_gamepad_off(ctx);
            return;
        case StmtKind::GamepadMap:
            exec_gamepad_map(s.get<S::GamepadMap>().button, s.get<S::GamepadMap>().key, ctx);
            return;
        case StmtKind::GamepadSetImage:
            exec_gamepad_setimage(s.get<S::GamepadSetImage>().button,
                                  s.get<S::GamepadSetImage>().image, ctx);
            return;
        case StmtKind::GamepadAlpha:
            exec_gamepad_alpha(s.get<S::GamepadAlpha>().alpha, ctx);
            return;
        case StmtKind::GamepadReset:
            exec_gamepad_reset(ctx);
            return;
        case StmtKind::GamepadPhysicalOn:
            exec_gamepad_physical_on(ctx);
            return;
        case StmtKind::GamepadPhysicalOff:
            exec_gamepad_physical_off(ctx);
            return;
        case StmtKind::GamepadDpadJoystick:
            // The mode argument is 1 for the joystick D-pad and 0 for D-pad buttons.
            exec_gamepad_dpad_mode(1, ctx);
            return;
        case StmtKind::GamepadDpadButtons:
            exec_gamepad_dpad_mode(0, ctx);
            return;

        // Shaders.
        case StmtKind::ShaderDef:
            exec_shader_def(s.get<S::ShaderDef>().definition, ctx);
            return;
        case StmtKind::SetSpriteShader: {
            const auto& set = s.get<S::SetSpriteShader>();
            exec_set_sprite_shader(set.sprite, set.op, ctx);
            return;
        }

        // Audio.
        case StmtKind::LoadWav:
            exec_loadwav(s.get<S::LoadWav>(), ctx);
            return;
        case StmtKind::LoadMp3:
            exec_loadmp3(s.get<S::LoadMp3>(), ctx);
            return;
        case StmtKind::PlayWav:
            exec_playwav(s.get<S::PlayWav>(), ctx);
            return;
        case StmtKind::PlayMp3:
            exec_playmp3(s.get<S::PlayMp3>(), ctx);
            return;
        case StmtKind::FadeMp3:
            exec_fademp3(s.get<S::FadeMp3>(), ctx);
            return;
        case StmtKind::StopWav:
            exec_stopwav(s.get<S::StopWav>(), ctx);
            return;
        case StmtKind::StopMp3:
            exec_stopmp3(s.get<S::StopMp3>(), ctx);
            return;
        case StmtKind::Play:
            exec_play(s.get<S::Play>(), ctx);
            return;
        case StmtKind::Sound:
            exec_sound(s.get<S::Sound>(), ctx);
            return;
        case StmtKind::Beep:
            exec_beep(ctx);
            return;
        case StmtKind::StopPlay:
            exec_stop_play(ctx);
            return;
        case StmtKind::PlayMusic:
            exec_playmusic(s.get<S::PlayMusic>(), ctx);
            return;
        case StmtKind::StopMusic:
            exec_stopmusic(ctx);
            return;
        case StmtKind::PauseMusic:
            exec_pausemusic(ctx);
            return;
        case StmtKind::ResumeMusic:
            exec_resumemusic(ctx);
            return;
        case StmtKind::FadeMusic:
            exec_fademusic(s.get<S::FadeMusic>(), ctx);
            return;
        // Images, layers, tile maps, scroll and cursor.
        case StmtKind::LoadImg: {
            const auto& l = s.get<S::LoadImg>();
            exec_loadimg(l.file, l.name, l.sprite_sheet, ctx);
            return;
        }
        case StmtKind::PutImage: {
            const auto& p = s.get<S::PutImage>();
            exec_putimage(p.position, p.image, p.frame, p.modifiers, ctx);
            return;
        }
        case StmtKind::Scene:
            exec_scene(s.get<S::Scene>().name, s.get<S::Scene>().body, ctx);
            return;
        case StmtKind::SetImage:
            exec_setimage(s.get<S::SetImage>().target, ctx);
            return;
        case StmtKind::NewImage: {
            const auto& n = s.get<S::NewImage>();
            exec_newimage(n.width, n.height, n.color, n.name, n.sprite_sheet, ctx);
            return;
        }
        case StmtKind::AsImage: {
            const auto& a = s.get<S::AsImage>();
            exec_asimage(a.data_block, a.name, a.width, a.height, ctx);
            return;
        }
        case StmtKind::GetImage:
            exec_getimage(s.get<S::GetImage>().region, s.get<S::GetImage>().name, ctx);
            return;
        case StmtKind::TextToImage: {
            const auto& t = s.get<S::TextToImage>();
            exec_texttoimage(t.text, t.name, t.font_size, t.font_name, ctx);
            return;
        }
        case StmtKind::ToSpriteSheet: {
            const auto& t = s.get<S::ToSpriteSheet>();
            exec_tospritesheet(t.output_name, t.source_images, ctx);
            return;
        }
        case StmtKind::Free: {
            const auto& f = s.get<S::Free>();
            // Images and layers are freed by the graphics code, MP3 and WAV sounds by the audio
            // code; any other kind of FREE raises the not-supported error.
            if (f.kind == ast::FreeKind::Image || f.kind == ast::FreeKind::Layer) {
                exec_free_gfx(f.kind, f.handle, ctx);
            } else if (f.kind == ast::FreeKind::Mp3 || f.kind == ast::FreeKind::Wav) {
                exec_free_audio(f, ctx);
            } else {
                exec_not_supported(s.kind(), ctx);
            }
            return;
        }
        case StmtKind::CreateLayer: {
            const auto& c = s.get<S::CreateLayer>();
            exec_create_layer(c.layer, c.width, c.height, ctx);
            return;
        }
        case StmtKind::SetLayer: {
            const auto& l = s.get<S::SetLayer>();
            exec_set_layer(l.layer, l.alpha, l.wrap_x, l.wrap_y, l.shader, ctx);
            return;
        }
        case StmtKind::ResetLayers:
            exec_reset_layers(ctx);
            return;
        case StmtKind::CreateMap: {
            const auto& m = s.get<S::CreateMap>();
            exec_create_map(m.file, m.map_layer, m.layer, m.speed, m.wrap_x, m.wrap_y, ctx);
            return;
        }
        case StmtKind::SetScroll:
            exec_set_scroll(s.get<S::SetScroll>().offset, ctx);
            return;
        case StmtKind::SetCursor: {
            const auto& c = s.get<S::SetCursor>();
            exec_set_cursor(c.image, c.hotspot_x, c.hotspot_y, ctx);
            return;
        }

        // In-game purchases.
        case StmtKind::ForPurchase:
            // The purchase body is handed over as a whole; it runs inside exec_for_purchase rather
            // than here.
            exec_for_purchase(s.get<S::ForPurchase>().body, ctx);
            return;
        case StmtKind::PurchaseNew:
            exec_purchase_new(s.get<S::PurchaseNew>().product, ctx);
            return;
        case StmtKind::PurchaseRestore:
            exec_purchase_restore(ctx);
            return;
        case StmtKind::PurchaseLogin:
            exec_purchase_login(ctx);
            return;
        case StmtKind::PurchaseLogout:
            exec_purchase_logout(ctx);
            return;
    }
}

}  // namespace vezezavor::exec
