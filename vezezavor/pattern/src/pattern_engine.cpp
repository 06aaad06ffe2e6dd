// The pattern tables, the tick counters and the tick thread's loops.

#include "vezezavor/pattern/pattern_engine.hpp"

#include <condition_variable>
#include <new>
#include <thread>

#include "common/run_stop.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/threads/spawn.hpp"

namespace vezezavor {
namespace {

using Duration = pattern::TickClock::Duration;

// Real time source for the tick loops, installed by the constructor and used unless `set_clock`
// replaces it before `start`.
class SteadyClock final : public pattern::TickClock {
  public:
    Duration now() override {
        // Microseconds since the steady clock's epoch; the loops only subtract two readings, so
        // the epoch itself never matters.
        return std::chrono::duration_cast<Duration>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

// Only a string literal names a pattern; any other expression gives an empty name, so such
// definitions all share one table entry.
std::string literal_text(const ast::Expr& expr) {
    const auto* text = expr.get_if<ast::Expr::String>();
    return text ? text->value : std::string();
}

// Either state ends a loop, the wait for the turn and the code that waits, so each check tests
// both.
bool context_ended(const interp::ExecContext& ctx) {
    return ctx.is_stopped() || ctx.is_halted();
}

}  // namespace

// How many tick threads run, so that tests and shutdown can wait for them.
struct PatternEngine::ThreadLife {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Loops spawned and not yet finished; raised before the thread starts, so `wait_until_stopped`
    // cannot see zero while a new loop is on its way.
    int running = 0;
};

// `life_` is shared with each thread's done callback, so the counter stays valid for a loop that
// finishes after the engine is gone.
PatternEngine::PatternEngine(std::shared_ptr<vaduvozovi_protocol::AudioServiceClient> audio)
    : audio_(std::move(audio)),
      clock_(std::make_shared<SteadyClock>()),
      life_(std::make_shared<ThreadLife>()) {}

PatternEngine::~PatternEngine() = default;

// --------------------------------------------------------------- tables

void PatternEngine::define_pattern(const ast::PatternDef& definition) {
    // The definition is built before the write lock is taken, so the lock covers only the map
    // update; ticks that hold the old shared pointer keep running its steps.
    auto stored = std::make_shared<const RuntimePattern>(
        RuntimePattern{literal_text(definition.name), definition.steps, definition.looping});
    std::unique_lock lock(definitions_mutex_);
    definitions_.insert_or_assign(stored->name, std::move(stored));
}

std::shared_ptr<const pattern::RuntimePattern> PatternEngine::find_definition(
    std::string_view name) const {
    std::shared_lock lock(definitions_mutex_);
    // The map has no heterogeneous lookup, so the view is copied into a `std::string` for the
    // search.
    const auto found = definitions_.find(std::string(name));
    return found == definitions_.end() ? nullptr : found->second;
}

std::optional<pattern::RuntimePattern> PatternEngine::get_pattern_definition(
    std::string_view name) const {
    auto found = find_definition(name);
    if (!found) return std::nullopt;
    // The caller gets its own copy of the definition, not a reference into the table.
    return *found;
}

void PatternEngine::attach(SpriteId id, std::string_view name, PatternParams params) {
    // An unknown name leaves any current attachment of the sprite as it was.
    if (!find_definition(name)) return;
    std::unique_lock lock(sprite_patterns_mutex_);
    PatternInstance instance;
    instance.pattern_name = std::string(name);
    instance.params = std::move(params);
    // Every attachment takes a new generation, even when the same pattern is attached again, so a
    // tick stepping a copy of the earlier instance will not write it back over this one.
    instance.generation = next_generation_++;
    // Replacing starts the sprite afresh: step 0, no remaining ticks, no WHEN states.
    sprite_patterns_.insert_or_assign(id, std::move(instance));
}

void PatternEngine::set_sprite_pattern(SpriteId id, std::string_view name) {
    attach(id, name, {});
}

void PatternEngine::set_sprite_pattern_with_params(SpriteId id, std::string_view name,
                                                   PatternParams params) {
    attach(id, name, std::move(params));
}

void PatternEngine::remove_sprite_pattern(SpriteId id) {
    std::unique_lock lock(sprite_patterns_mutex_);
    // Removing a sprite that has no pattern does nothing.
    sprite_patterns_.erase(id);
}

bool PatternEngine::has_sprite_pattern(SpriteId id) const {
    std::shared_lock lock(sprite_patterns_mutex_);
    return sprite_patterns_.contains(id);
}

std::optional<std::string> PatternEngine::get_sprite_pattern_name(SpriteId id) const {
    std::shared_lock lock(sprite_patterns_mutex_);
    const auto found = sprite_patterns_.find(id);
    if (found == sprite_patterns_.end()) return std::nullopt;
    return found->second.pattern_name;
}

// -------------------------------------------------------------- counters

std::uint64_t PatternEngine::get_player_tick(bool multiplayer, std::uint8_t slot) const {
    // In single-player the shared atomic counter is read without a lock.
    if (!multiplayer) return tick_count_.load();
    std::shared_lock lock(player_ticks_mutex_);
    const auto found = player_ticks_.find(slot);
    // A slot whose loop has not ticked yet reads 0.
    return found == player_ticks_.end() ? 0 : found->second;
}

std::uint64_t PatternEngine::count_tick(bool multiplayer, std::uint8_t slot) {
    // Returns the new count, so the first tick is 1.
    if (!multiplayer) return tick_count_.fetch_add(1) + 1;
    // In multiplayer, slot 0's loop also advances the shared counter, so a single-player read
    // follows slot 0's ticks.
    if (slot == 0) tick_count_.fetch_add(1);
    std::unique_lock lock(player_ticks_mutex_);
    return ++player_ticks_[slot];
}

// ---------------------------------------------------------------- thread

void PatternEngine::start(std::shared_ptr<interp::ExecContext> tick_context) {
    // A null context starts nothing.
    if (!tick_context) return;
    if (tick_context->is_multiplayer()) {
        const std::uint8_t slot = tick_context->player();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(player_threads_mutex_);
            // A slot that already has a loop gets no second one; the slot stays in the set until
            // its loop erases it on exit.
            if (!player_threads_.insert(slot).second) return;
            // The flag is stored before the thread exists, so a `stop` that comes right after this
            // start still reaches the new loop.
            player_stop_flags_.insert_or_assign(slot, flag);
        }
        spawn([this, ctx = std::move(tick_context), slot, flag] { player_loop(ctx, slot, flag); });
        return;
    }
    bool expected = false;
    // Only one single-player loop runs at a time; `running_` is cleared again by `stop` or by a
    // spawn that failed.
    if (!running_.compare_exchange_strong(expected, true)) return;
    // A fresh flag per thread: a thread that has not yet seen an earlier
    // stop must not be revived by this start.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(player_threads_mutex_);
        // Replaced under the same mutex `stop` takes, so `stop` always sets the flag of the latest
        // loop.
        stop_flag_ = flag;
    }
    spawn([this, ctx = std::move(tick_context), flag] { single_loop(ctx, flag); });
}

void PatternEngine::stop() {
    std::lock_guard lock(player_threads_mutex_);
    // Only sets the flags and does not wait; each loop sees its flag at its next check, and
    // `wait_until_stopped` is the way to wait for that.
    stop_flag_->exchange(true);
    running_.exchange(false);
    // The player flags stay in the map; the next start of a slot replaces its flag.
    for (auto& [slot, flag] : player_stop_flags_) flag->exchange(true);
}

bool PatternEngine::wait_until_stopped(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(life_->mutex);
    // Returns true at once when no loop is running.
    return life_->changed.wait_for(lock, timeout, [&] { return life_->running == 0; });
}

void PatternEngine::spawn(std::function<void()> loop) {
    {
        std::lock_guard lock(life_->mutex);
        ++life_->running;
    }
    // Captures the shared `ThreadLife` rather than `this`, so the decrement never touches the
    // engine.
    auto done = [life = life_] {
        std::lock_guard lock(life->mutex);
        --life->running;
        life->changed.notify_all();
    };
    // The thread's context holds the engine, so `this` outlives the loop.
    auto started = thread::spawn_detached(
        [loop = std::move(loop), done] {
            loop();
            done();
        },
        thread::kHandlerStackBytes);
    // When no thread could be started, the count taken above is given back and `running_` is
    // cleared, so a later start can try again.
    if (!started) {
        running_.exchange(false);
        done();
    }
}

namespace {

// A tick that runs out of memory ends the run with the report, as a
// statement of the program would; false then, and the loop ends.
template <typename Tick>
bool tick_guarded(interp::ExecContext& ctx, Tick&& tick) {
    try {
        tick();
        return true;
    } catch (const SizeLimitError& error) {
        interp::out_of_memory_error(ctx, error.what());
    } catch (const std::bad_alloc&) {
        // The reserve is released before the report is made.
        common::run_stop::release_reserve();
        interp::out_of_memory_error(ctx, interp::kOutOfMemory);
    }
    return false;
}

// Gives up the tick context's turn, or its ask, when its loop ends.
struct LoopEnd {
    interp::ExecContext& ctx;
    // Runs on every way out of the loop, early returns included.
    ~LoopEnd() { ctx.withdraw_turn(); }
};

}  // namespace

// The program's thread gives the turn between two of its statements; while
// it is inside one, the wait for the turn fills the time until the next tick
// but the last of it, which stays a sleep of the tick clock. False when the
// loop must end.
bool PatternEngine::await_turn(interp::ExecContext& ctx, pattern::WaitingCode& waiting,
                               std::chrono::microseconds within) {
    // With nothing waiting, or no more than the minimum sleep left, the turn is not sought and the
    // loop goes straight to its sleep.
    if (waiting.empty() || within <= Duration(kMinimumSleep)) return true;
    // The last millisecond stays for the clock's sleep: with 16,666 µs left, the wait lasts at
    // most 15,666 µs. A wait that ends without the turn does not end the loop.
    if (!ctx.wait_for_turn(within - Duration(kMinimumSleep))) return true;
    struct TurnEnd {
        interp::ExecContext& ctx;
        // The turn is ended on every path, also when the waiting code throws.
        ~TurnEnd() { ctx.end_turn(); }
    } turn_end{ctx};
    // False when the waiting code ran out of memory or stopped or halted the program.
    return tick_guarded(ctx, [&] { run_waiting_code(ctx, waiting); }) && !context_ended(ctx);
}

void PatternEngine::single_loop(const std::shared_ptr<interp::ExecContext>& ctx,
                                const std::shared_ptr<std::atomic<bool>>& stop_flag) {
    pattern::TickClock& clock = *clock_;
    const LoopEnd loop_end{*ctx};
    pattern::WaitingCode waiting;
    Duration last = clock.now();
    // A stop that came before the thread ran ends it before the first tick.
    if (stop_flag->load()) return;
    while (true) {
        if (context_ended(*ctx)) return;
        if (ctx->is_paused()) {
            // While paused no tick runs; `last` is reset after each poll, so resuming does not
            // fire a tick at once for the time spent paused.
            clock.sleep_for(kPausePoll);
            last = clock.now();
            if (stop_flag->load()) return;
            continue;
        }
        const Duration now = clock.now();
        // The first tick comes one full interval after the loop starts.
        if (now - last >= kTickInterval) {
            count_tick(false, 0);
            if (!tick_guarded(*ctx, [&] { tick_patterns(*ctx, true, waiting); })) return;
            if (context_ended(*ctx)) return;
            // `last` takes the time this tick started, not when it finished, so the tick's own
            // work does not push the next one back.
            last = now;
        }
        // The rest of the interval is offered to the code that waits for the turn.
        if (!await_turn(*ctx, waiting, kTickInterval - (clock.now() - now))) return;
        // No catch-up: after a long tick the next one waits only for the
        // rest of a full interval from this tick's start.
        const Duration left = kTickInterval - (clock.now() - now);
        // When the tick and the waiting code used up the whole interval, a 1 ms sleep still lets
        // other threads run.
        clock.sleep_for(left > Duration::zero() ? left : Duration(kMinimumSleep));
        if (stop_flag->load()) return;
    }
}

void PatternEngine::player_loop(const std::shared_ptr<interp::ExecContext>& ctx, std::uint8_t slot,
                                const std::shared_ptr<std::atomic<bool>>& stop_flag) {
    pattern::TickClock& clock = *clock_;
    const LoopEnd loop_end{*ctx};
    pattern::WaitingCode waiting;
    Duration last = clock.now();
    // This loop has no pause check: a player loop goes on ticking while its context is paused, and
    // its flag is checked before every round.
    while (!stop_flag->load()) {
        if (context_ended(*ctx)) break;
        const Duration now = clock.now();
        if (now - last >= kTickInterval) {
            count_tick(true, slot);
            // Only slot 0's loop runs the main tick, with the behaviours and the render callbacks.
            if (!tick_guarded(*ctx, [&] { tick_patterns(*ctx, slot == 0, waiting); })) break;
            if (context_ended(*ctx)) break;
            last = now;
        }
        if (!await_turn(*ctx, waiting, kTickInterval - (clock.now() - now))) break;
        const Duration left = kTickInterval - (clock.now() - now);
        clock.sleep_for(left > Duration::zero() ? left : Duration(kMinimumSleep));
    }
    // Erasing the slot lets a later `start` spawn a new loop for it.
    std::lock_guard lock(player_threads_mutex_);
    player_threads_.erase(slot);
}

}  // namespace vezezavor
