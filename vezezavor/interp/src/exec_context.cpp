/*
 * Builds and maintains the per-thread execution context. from_parts makes the root context from
 * the run's services and creates the state every context of the run shares: the variable registry,
 * function registry, run flags, random generator and image-layer numbering. make_child copies
 * those shared pointers and the service pointers into a child that starts from a copy of the
 * parent's text layers. Standby children must ask the registry for a turn, which the root context
 * answers when look_closer sees the turn-asked bit in the run flags. Each context counts
 * statements in a local batch that is settled into the shared counter before another thread may
 * count. The rest is per-context bookkeeping: goto target, call stack, by-reference frames,
 * states, source position and cooldowns.
 */
#include "vezezavor/interp/exec_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/net_state/net_state.hpp"
#include "vezezavor/threads/thread_manager.hpp"
#include "vezezavor/threads/timer_manager.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::interp {

common::Result<std::unique_ptr<ExecContext>> ExecContext::from_parts(ContextParts parts) {
    // These eight services are required. Graphics, render manager, audio, pattern engine, tick
    // driver, pattern control and behavior engine may be null, and code that uses them checks
    // first, as check_cooldown does with the tick driver.
    if (!parts.io_bus || !parts.file_handles || !parts.thread_manager || !parts.timer_manager ||
        !parts.event_manager || !parts.system_client || !parts.text_output || !parts.line_input) {
        return common::unexpected(std::string("internal error: a service of the run is missing"));
    }
    // The run's generator is keyed from the operating system here, so failing to read entropy
    // makes the whole context creation fail with an "internal error: " text.
    auto rng = ChaChaRng::from_os_entropy();
    if (!rng) return common::unexpected("internal error: " + rng.error());

    std::unique_ptr<ExecContext> context(new ExecContext());
    context->io_bus_ = std::move(parts.io_bus);
    context->file_handles_ = std::move(parts.file_handles);
    context->graphics_ = std::move(parts.graphics);
    context->render_manager_ = std::move(parts.render_manager);
    context->audio_bus_ = std::move(parts.audio_bus);
    context->pattern_engine_ = std::move(parts.pattern_engine);
    context->tick_driver_ = std::move(parts.tick_driver);
    context->pattern_control_ = std::move(parts.pattern_control);
    context->behavior_engine_ = std::move(parts.behavior_engine);
    context->thread_manager_ = std::move(parts.thread_manager);
    context->timer_manager_ = std::move(parts.timer_manager);
    context->event_manager_ = std::move(parts.event_manager);
    context->system_client_ = std::move(parts.system_client);
    context->text_output_ = std::move(parts.text_output);
    context->line_input_ = std::move(parts.line_input);
    context->registry_ = std::make_shared<Registry>();
    context->registry_->owned_by_contexts();
    context->functions_ = std::make_shared<FunctionRegistry>();
    context->flags_ = std::make_shared<RunFlags>();
    // The aliasing shared_ptr points at the holds word but keeps the whole RunFlags alive. The
    // registry is given that word and the kTurnAsked bit, and look_closer polls the same bit.
    context->registry_->announce_turns_in(
        std::shared_ptr<std::atomic<std::uint32_t>>(context->flags_, &context->flags_->holds),
        RunFlags::kTurnAsked);
    context->rng_ = std::make_shared<SharedRng>(std::move(*rng));
    context->image_layers_ = std::make_shared<ImageLayers>();
    return context;
}

std::unique_ptr<ExecContext> ExecContext::child() const {
    return make_child(false);
}

std::unique_ptr<ExecContext> ExecContext::standby_child() const {
    // While a debugger is attached, the "standby" child is made as an ordinary child that enters
    // the registry's shared mode at once.
    return make_child(!debugger_);
}

std::unique_ptr<ExecContext> ExecContext::make_child(bool standby) const {
    // From now on another thread may count statements too: this thread's
    // batch goes to the shared counter first.
    settle_statement_count();
    // Settling first puts this thread's pending batch into the shared counter, so no statement is
    // lost once the child's thread also counts.
    std::unique_ptr<ExecContext> c(new ExecContext(text_layers_));
    c->registry_ = registry_;
    // Only non-standby children enter the registry's shared mode here, and the destructor leaves
    // it. Standby children instead get access through the turn protocol below.
    if (!standby) c->registry_->enter_shared();
    c->is_child_ = true;
    c->standby_ = standby;
    c->functions_ = functions_;
    c->thread_manager_ = thread_manager_;
    c->timer_manager_ = timer_manager_;
    c->pattern_engine_ = pattern_engine_;
    c->tick_driver_ = tick_driver_;
    c->pattern_control_ = pattern_control_;
    c->behavior_engine_ = behavior_engine_;
    c->event_manager_ = event_manager_;
    c->render_manager_ = render_manager_;
    c->file_handles_ = file_handles_;
    c->io_bus_ = io_bus_;
    c->graphics_ = graphics_;
    c->audio_bus_ = audio_bus_;
    c->system_client_ = system_client_;
    c->flags_ = flags_;
    c->debugger_ = debugger_;
    // Children of a debugged context start with kDebugging already raised.
    if (debugger_) c->raise(kDebugging);
    c->net_state_ = net_state_;
    c->rng_ = rng_;
    c->image_layers_ = image_layers_;
    c->text_output_ = text_output_;
    c->line_input_ = line_input_;
    c->multiplayer_ = multiplayer_;
    c->main_file_ = main_file_;
    c->player_ = player_;
    c->statement_budget_off_ = statement_budget_off_;
    return c;
}

ExecContext::~ExecContext() {
    // Each kind of child undoes what make_child did: a standby child withdraws any pending or held
    // turn, an ordinary child leaves shared mode, and the root context does nothing.
    if (standby_) {
        withdraw_turn();
    } else if (is_child_) {
        registry_->leave_shared();
    }
}

void ExecContext::ask_turn() {
    // A request stays pending until it is answered or withdrawn, so repeated calls reuse one
    // ticket rather than queueing several.
    if (turn_asked_) return;
    turn_ticket_ = registry_->ask_turn();
    turn_asked_ = true;
}

bool ExecContext::try_take_turn() {
    // Never blocks. Ordinary contexts and contexts already in their turn pass at once; otherwise
    // the request is made once and each call returns false until the registry has answered the
    // ticket.
    if (!standby_ || in_turn_) return true;
    ask_turn();
    if (!registry_->turn_answered(turn_ticket_)) return false;
    turn_asked_ = false;
    in_turn_ = true;
    return true;
}

bool ExecContext::wait_for_turn(std::chrono::steady_clock::duration within) {
    if (!standby_ || in_turn_) return true;
    ask_turn();
    const auto now = std::chrono::steady_clock::now();
    // Adding a huge `within` to now could overflow the time_point, so the deadline saturates at
    // time_point::max(). For example, passing duration::max() waits with no deadline.
    const auto deadline = within >= std::chrono::steady_clock::time_point::max() - now
                              ? std::chrono::steady_clock::time_point::max()
                              : now + within;
    const auto stopping = [this] { return is_stopped() || is_halted(); };
    if (!registry_->wait_for_answer(turn_ticket_, deadline, stopping)) {
        // When the wait ends because the context is stopped or halted, the request is withdrawn so
        // the turn is not granted to a context that will never use it. On a plain timeout the
        // request stays pending, and the next call reuses its ticket.
        if (stopping()) withdraw_turn();
        return false;
    }
    turn_asked_ = false;
    in_turn_ = true;
    return true;
}

void ExecContext::withdraw_turn() {
    // The registry's end_turn is called only for a request that is still pending. The context's
    // own end_turn runs in every case.
    if (turn_asked_) {
        turn_asked_ = false;
        registry_->end_turn();
    }
    end_turn();
}

// Only the context that runs the program answers: a child's thread has read
// the registry shared since before the turn was asked for. The statements of
// this thread's batch go to the shared counter first, as the turn's thread
// counts its own there from now on.
void ExecContext::answer_turn_request() const {
    if (is_child_) return;
    settle_statement_count();
    registry_->answer_turn_requests();
}

bool ExecContext::look_closer() const {
    // A relaxed load keeps this poll cheap. The root context answers pending turn requests here
    // before checking whether it is stopped or paused.
    if (flags_->holds.load(std::memory_order_relaxed) & RunFlags::kTurnAsked) answer_turn_request();
    return is_stopped() || is_paused();
}

std::shared_ptr<std::atomic<bool>> ExecContext::stop_flag() const {
    // The aliasing pointer lets a holder keep the stop flag alive without holding the context.
    return std::shared_ptr<std::atomic<bool>>(flags_, &flags_->stop);
}

bool ExecContext::is_in_expected_state() const {
    // With no current state, the check passes only when nothing is expected. Otherwise only the
    // innermost expected state counts: expected ["IDLE", "RUN"] with current "RUN" gives true.
    if (!current_state_) return expected_states_.empty();
    return !expected_states_.empty() && expected_states_.back() == *current_state_;
}

// ------------------------------------------------------- return and exits

void ExecContext::set_goto_target(std::string_view label) {
    // The label is stored upper-case. The target and the kGotoPending flag are set here and
    // cleared together by clear_goto_target.
    std::string upper = to_upper(label);
    goto_target_ = std::move(upper);
    raise(kGotoPending);
}

std::optional<std::string> ExecContext::get_goto_target() const {
    return goto_target_;
}

void ExecContext::clear_goto_target() {
    goto_target_.reset();
    lower(kGotoPending);
}

// ------------------------------------------------------------------ calls

void ExecContext::push_call(std::string_view name) {
    // Names are interned, and get_call_stack turns the symbols back into text.
    call_stack_.push_back(ast::intern(name));
}

std::vector<std::string> ExecContext::get_call_stack() const {
    std::vector<std::string> out;
    out.reserve(call_stack_.size());
    for (const ast::SymbolId symbol : call_stack_) out.push_back(ast::symbol_name(symbol));
    return out;
}

std::optional<ByRefBindings> ExecContext::pop_byref_frame() {
    // Popping with no frame gives none. update_byref_live is rerun after every change to the
    // frames.
    if (byref_frames_.empty()) return std::nullopt;
    ByRefBindings top = std::move(byref_frames_.back());
    byref_frames_.pop_back();
    update_byref_live();
    return top;
}

void ExecContext::add_byref_binding(std::string_view param, std::string_view caller_var) {
    add_byref_binding(ast::intern(param), ast::intern(caller_var));
}

void ExecContext::add_byref_binding(ast::SymbolId param, ast::SymbolId caller_var) {
    // A binding made while no by-reference frame is live is dropped.
    if (live_byref_frame() == nullptr) return;
    byref_frames_.back().bind(param, caller_var);
    update_byref_live();
}

std::optional<std::string> ExecContext::get_byref_caller_var(std::string_view param) const {
    const ast::SymbolId symbol = ast::intern(param);
    const ByRefBindings* frame = live_byref_frame();
    if (!frame) return std::nullopt;
    const ast::SymbolId caller = frame->caller_of(symbol);
    // Symbol 0 means the parameter is not bound to a caller variable.
    if (caller == 0) return std::nullopt;
    return ast::symbol_name(caller);
}

void ExecContext::set_with_byref(std::string_view name, Value value) {
    set_with_byref(ast::intern(name), std::move(value));
}

void ExecContext::set_through_byref(ast::SymbolId symbol, Value value) {
    ast::SymbolId caller = 0;
    if (const ByRefBindings* frame = live_byref_frame()) caller = frame->caller_of(symbol);
    if (caller == 0) {
        set(symbol, std::move(value));
        return;
    }
    // The caller's variable is assigned first with a copy of the value. If that variable is a
    // constant, an error is reported and the local parameter keeps its old value. Otherwise the
    // parameter is set too, and the result of that second set is ignored.
    if (!registry_->set(caller, value)) {
        runtime_error(*this, kConstKeyword,
                      fmt::format("Cannot assign to constant '{}'", ast::symbol_name(caller)),
                      kConstHint);
        return;
    }
    (void)registry_->set(symbol, std::move(value));
}

// --------------------------------------------------- names and states

void ExecContext::set_thread_name(std::string_view name) {
    thread_name_ = std::string(name);
}

std::optional<std::string> ExecContext::get_thread_name() const {
    return thread_name_;
}

void ExecContext::set_current_state(std::string_view name) {
    std::string upper = to_upper(name);
    current_state_ = std::move(upper);
}

std::optional<std::string> ExecContext::get_current_state() const {
    return current_state_;
}

void ExecContext::push_expected_state(std::string_view name) {
    std::string upper = to_upper(name);
    expected_states_.push_back(std::move(upper));
}

std::optional<std::string> ExecContext::pop_expected_state() {
    if (expected_states_.empty()) return std::nullopt;
    std::string top = std::move(expected_states_.back());
    expected_states_.pop_back();
    return top;
}

// ------------------------------------------------- position and variables

void ExecContext::set_position(const ast::FileName& file, std::uint64_t line,
                               std::uint64_t column) {
    // Clearing the node makes current_loc use these numbers. The file is replaced only when a
    // non-null, different file is given.
    position_node_ = nullptr;
    position_line_ = line;
    position_column_ = column;
    if (file && file.get() != current_file_.get()) current_file_ = file;
}

std::optional<ast::SourceLoc> ExecContext::current_loc() const {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t line = position_node_ ? position_node_->line : position_line_;
    const std::uint64_t column = position_node_ ? position_node_->column : position_column_;
    if (line == 0 && column == 0) return std::nullopt;
    ast::SourceLoc loc;
    loc.line = std::min(line, kMax);
    loc.column = std::min(column, kMax);
    // The node's own file wins when it has one; otherwise the last file set by set_position is
    // used.
    loc.file = position_node_ && position_node_->file ? position_node_->file : current_file_;
    return loc;
}

void ExecContext::settle_statement_count() const {
    // granted minus fuel is the number of statements run from the batch. For example, granted 1000
    // and fuel 250 adds 750 to the shared counter, and the batch then resets to empty.
    const std::int64_t taken = statement_count_.granted - statement_count_.fuel;
    if (taken > 0) {
        flags_->statement_counter.fetch_add(static_cast<std::uint64_t>(taken),
                                            std::memory_order_relaxed);
    }
    statement_count_ = StatementCount{};
}

Value ExecContext::get(std::string_view name) {
    Value value = registry_->get_with_context(name, *this);
    // A mutation's stored points are replaced by the live coordinates that graphics holds under
    // the upper-case name. This happens only for a registered mutation when graphics is present
    // and has coordinates; otherwise the stored value is returned.
    if (value.is_mutation()) [[unlikely]]
        substitute_live_points(name, value);
    return value;
}

void ExecContext::substitute_live_points(std::string_view name, Value& value) const {
    const Mutation& mutation = value.as_mutation();
    if (!mutation.registered || !graphics_) return;
    auto live = graphics_->get_mutation_coords(to_upper(name));
    if (!live) return;
    std::vector<Coord2D> points;
    points.reserve(live->size());
    for (const vozorode_protocol::Vec2l& p : *live) points.push_back(Coord2D{p.x, p.y});
    value = Value(Mutation{std::move(points), mutation.name, true});
}

void ExecContext::set(std::string_view name, Value value) {
    if (!registry_->set(name, std::move(value))) {
        runtime_error(*this, kConstKeyword, fmt::format("Cannot assign to constant '{}'", name),
                      kConstHint);
    }
}

void ExecContext::report_constant(ast::SymbolId symbol) {
    runtime_error(*this, kConstKeyword,
                  fmt::format("Cannot assign to constant '{}'", ast::symbol_name(symbol)),
                  kConstHint);
}

// ------------------------------------------------------- cooldowns

bool ExecContext::check_cooldown(const ast::SourceLoc& location, std::uint64_t ticks) {
    // Without a tick thread the tick count stays 0.
    const std::uint64_t now =
        tick_driver_ ? tick_driver_->get_player_tick(multiplayer_, player_) : 0;
    return check_cooldown_at_tick(location, ticks, now);
}

bool ExecContext::check_cooldown_at_tick(const ast::SourceLoc& location, std::uint64_t ticks,
                                         std::uint64_t now) {
    // The key holds only the location's line and column.
    std::string key = fmt::format("{}:{}", location.line, location.column);
    std::lock_guard lock(cooldown_mutex_);
    const auto it = cooldowns_.find(key);
    // A cooldown blocks only when the location has fired before, ticks is non-zero, and fewer than
    // ticks have passed. A tick count below the stored one also blocks. With stored 100 and ticks
    // 30, now 120 is refused (20 < 30), while now 130 passes and stores 130. With ticks 0 the call
    // always passes and records now.
    if (it != cooldowns_.end() && ticks != 0 && (now < it->second || now - it->second < ticks))
        return false;
    cooldowns_.insert_or_assign(std::move(key), now);
    return true;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> ExecContext::player_sprite_range() const {
    // A range exists only in multiplayer, with net state present and this context's player known
    // to it.
    if (!net_state_ || !multiplayer_) return std::nullopt;
    const std::optional<PlayerInfo> player = net_state_->get_player(player_);
    if (!player) return std::nullopt;
    return std::pair{player->sprite_start, player->sprite_end};
}

void ExecContext::set_purchase_index(std::int32_t index) {
    // The purchase state is written under its own lock.
    std::unique_lock lock(purchase_mutex_);
    purchase_.current_index = index;
}

}  // namespace vezezavor::interp
