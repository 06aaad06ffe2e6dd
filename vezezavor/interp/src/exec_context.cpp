#include "vezezavor/interp/exec_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/threads/thread_manager.hpp"
#include "vezezavor/threads/timer_manager.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::interp {
namespace {

constexpr std::string_view kPurchaseGetter = "PURCHASE";

std::uint64_t pack_position(std::uint64_t line, std::uint64_t column) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return (std::min(line, kMax) << 32) | std::min(column, kMax);
}

// The PURCHASE pseudo-variable: the store's state and the item that the
// running FOR PURCHASE loop selects. Without a store service nothing is
// available and nobody is logged in.
Value purchase_object(const GetterContext& context) {
    Object object;
    object.set("AVAILABLE", Value(0));
    object.set("LOGGEDIN", Value(0));
    object.set("USER$", Value(""));
    const PurchaseStateView state = context.purchase_state();
    const PurchaseItem* item = nullptr;
    if (state->current_index >= 0 &&
        static_cast<std::size_t>(state->current_index) < state->items.size()) {
        item = &state->items[static_cast<std::size_t>(state->current_index)];
    }
    object.set("ID", Value(item ? item->id : std::string()));
    object.set("NAME", Value(item ? item->name : std::string()));
    object.set("DESCRIPTION", Value(item ? item->description : std::string()));
    object.set("PRICE", Value(item ? item->price : std::string()));
    object.set("PURCHASED", Value(item && item->purchased ? 1 : 0));
    return Value(std::move(object));
}

}  // namespace

common::Result<std::unique_ptr<ExecContext>> ExecContext::from_parts(ContextParts parts) {
    if (!parts.io_bus || !parts.file_handles || !parts.thread_manager || !parts.timer_manager ||
        !parts.event_manager || !parts.system_client || !parts.text_output || !parts.line_input) {
        return common::unexpected(std::string("internal error: a service of the run is missing"));
    }
    auto rng = ChaChaRng::from_os_entropy();
    if (!rng) return common::unexpected("internal error: " + rng.error());

    std::unique_ptr<ExecContext> context(new ExecContext());
    context->io_bus_ = std::move(parts.io_bus);
    context->file_handles_ = std::move(parts.file_handles);
    context->graphics_ = std::move(parts.graphics);
    context->render_manager_ = std::move(parts.render_manager);
    context->audio_bus_ = std::move(parts.audio_bus);
    context->pattern_engine_ = std::move(parts.pattern_engine);
    context->behavior_engine_ = std::move(parts.behavior_engine);
    context->thread_manager_ = std::move(parts.thread_manager);
    context->timer_manager_ = std::move(parts.timer_manager);
    context->event_manager_ = std::move(parts.event_manager);
    context->system_client_ = std::move(parts.system_client);
    context->text_output_ = std::move(parts.text_output);
    context->line_input_ = std::move(parts.line_input);
    context->registry_ = std::make_shared<Registry>();
    context->registry_->register_context_getter(kPurchaseGetter, purchase_object);
    context->functions_ = std::make_shared<FunctionRegistry>();
    context->flags_ = std::make_shared<RunFlags>();
    context->rng_ = std::make_shared<SharedRng>(std::move(*rng));
    context->image_layers_ = std::make_shared<ImageLayers>();
    return context;
}

std::unique_ptr<ExecContext> ExecContext::child() const {
    std::unique_ptr<ExecContext> c(new ExecContext(text_layers_));
    c->registry_ = registry_;
    c->functions_ = functions_;
    c->thread_manager_ = thread_manager_;
    c->timer_manager_ = timer_manager_;
    c->pattern_engine_ = pattern_engine_;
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
    c->net_state_ = net_state_;
    c->rng_ = rng_;
    c->image_layers_ = image_layers_;
    c->text_output_ = text_output_;
    c->line_input_ = line_input_;
    c->multiplayer_ = multiplayer_;
    c->player_ = player_;
    c->statement_budget_off_ = statement_budget_off_;
    return c;
}

ExecContext::~ExecContext() = default;

std::shared_ptr<std::atomic<bool>> ExecContext::stop_flag() const {
    return std::shared_ptr<std::atomic<bool>>(flags_, &flags_->stop);
}

bool ExecContext::is_in_expected_state() const {
    std::lock_guard state_lock(state_mutex_);
    std::lock_guard expected_lock(expected_mutex_);
    if (!current_state_) return expected_states_.empty();
    return !expected_states_.empty() && expected_states_.back() == *current_state_;
}

// ------------------------------------------------------- return and exits

void ExecContext::set_returning(Value value) {
    returning_.store(true, std::memory_order_relaxed);
    std::lock_guard lock(return_mutex_);
    return_value_ = std::move(value);
}

void ExecContext::set_returning_void() {
    returning_.store(true, std::memory_order_relaxed);
    std::lock_guard lock(return_mutex_);
    return_value_.reset();
}

std::optional<Value> ExecContext::take_return_value() {
    returning_.store(false, std::memory_order_relaxed);
    std::lock_guard lock(return_mutex_);
    std::optional<Value> out = std::move(return_value_);
    return_value_.reset();
    return out;
}

void ExecContext::set_goto_target(std::string_view label) {
    std::string upper = to_upper(label);
    std::lock_guard lock(goto_mutex_);
    goto_target_ = std::move(upper);
    goto_pending_.store(true, std::memory_order_relaxed);
}

std::optional<std::string> ExecContext::get_goto_target() const {
    std::lock_guard lock(goto_mutex_);
    return goto_target_;
}

void ExecContext::clear_goto_target() {
    std::lock_guard lock(goto_mutex_);
    goto_target_.reset();
    goto_pending_.store(false, std::memory_order_relaxed);
}

// ------------------------------------------------------------------ calls

void ExecContext::push_call(std::string_view name) {
    std::lock_guard lock(call_mutex_);
    call_stack_.emplace_back(name);
}

void ExecContext::pop_call() {
    std::lock_guard lock(call_mutex_);
    if (!call_stack_.empty()) call_stack_.pop_back();
}

std::vector<std::string> ExecContext::get_call_stack() const {
    std::lock_guard lock(call_mutex_);
    return call_stack_;
}

void ExecContext::push_byref_frame() {
    std::lock_guard lock(byref_mutex_);
    byref_frames_.emplace_back();
}

std::optional<ByRefBindings> ExecContext::pop_byref_frame() {
    std::lock_guard lock(byref_mutex_);
    if (byref_frames_.empty()) return std::nullopt;
    ByRefBindings top = std::move(byref_frames_.back());
    byref_frames_.pop_back();
    return top;
}

void ExecContext::add_byref_binding(std::string_view param, std::string_view caller_var) {
    std::lock_guard lock(byref_mutex_);
    if (!byref_frames_.empty()) byref_frames_.back().bind(param, caller_var);
}

std::optional<std::string> ExecContext::get_byref_caller_var(std::string_view param) const {
    std::lock_guard lock(byref_mutex_);
    if (byref_frames_.empty()) return std::nullopt;
    const auto& bindings = byref_frames_.back().bindings;
    const auto it = bindings.find(param);
    if (it == bindings.end()) return std::nullopt;
    return it->second;
}

void ExecContext::set_with_byref(std::string_view name, Value value) {
    const auto caller_var = get_byref_caller_var(name);
    if (!caller_var) {
        set(name, std::move(value));
        return;
    }
    if (!registry_->set(*caller_var, value)) {
        runtime_error(*this, kConstKeyword,
                      fmt::format("Cannot assign to constant '{}'", *caller_var), kConstHint);
        return;
    }
    (void)registry_->set(name, std::move(value));
}

// --------------------------------------------------- names and states

void ExecContext::set_thread_name(std::string_view name) {
    std::lock_guard lock(name_mutex_);
    thread_name_ = std::string(name);
}

std::optional<std::string> ExecContext::get_thread_name() const {
    std::lock_guard lock(name_mutex_);
    return thread_name_;
}

void ExecContext::set_current_state(std::string_view name) {
    std::string upper = to_upper(name);
    std::lock_guard lock(state_mutex_);
    current_state_ = std::move(upper);
}

std::optional<std::string> ExecContext::get_current_state() const {
    std::lock_guard lock(state_mutex_);
    return current_state_;
}

void ExecContext::push_expected_state(std::string_view name) {
    std::string upper = to_upper(name);
    std::lock_guard lock(expected_mutex_);
    expected_states_.push_back(std::move(upper));
}

std::optional<std::string> ExecContext::pop_expected_state() {
    std::lock_guard lock(expected_mutex_);
    if (expected_states_.empty()) return std::nullopt;
    std::string top = std::move(expected_states_.back());
    expected_states_.pop_back();
    return top;
}

// ------------------------------------------------- position and variables

void ExecContext::set_position(const ast::FileName& file, std::uint64_t line,
                               std::uint64_t column) {
    position_.store(pack_position(line, column), std::memory_order_relaxed);
    if (!file) return;
    {
        std::shared_lock lock(file_mutex_);
        if (current_file_ == file) return;
    }
    std::unique_lock lock(file_mutex_);
    current_file_ = file;
}

std::optional<ast::SourceLoc> ExecContext::current_loc() const {
    const std::uint64_t packed = position_.load(std::memory_order_relaxed);
    if (packed == 0) return std::nullopt;
    ast::SourceLoc loc;
    loc.line = packed >> 32;
    loc.column = packed & 0xFFFF'FFFFu;
    std::shared_lock lock(file_mutex_);
    loc.file = current_file_;
    return loc;
}

Value ExecContext::get(std::string_view name) {
    // A flagged mutation's points are those the graphics engine last
    // reported; that lookup joins here once the graphics bus is attached.
    return registry_->get_with_context(name, *this);
}

void ExecContext::set(std::string_view name, Value value) {
    if (!registry_->set(name, std::move(value))) {
        runtime_error(*this, kConstKeyword, fmt::format("Cannot assign to constant '{}'", name),
                      kConstHint);
    }
}

// ------------------------------------------------------- cooldowns

bool ExecContext::check_cooldown(const ast::SourceLoc& location, std::uint64_t ticks) {
    // Without a running tick thread the tick count stays 0.
    return check_cooldown_at_tick(location, ticks, 0);
}

bool ExecContext::check_cooldown_at_tick(const ast::SourceLoc& location, std::uint64_t ticks,
                                         std::uint64_t now) {
    std::string key = fmt::format("{}:{}", location.line, location.column);
    std::lock_guard lock(cooldown_mutex_);
    const auto it = cooldowns_.find(key);
    if (it != cooldowns_.end() && ticks != 0 && (now < it->second || now - it->second < ticks))
        return false;
    cooldowns_.insert_or_assign(std::move(key), now);
    return true;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> ExecContext::player_sprite_range() const {
    // Only a multiplayer context with a net state has a sprite range, and the
    // player never gives a context a net state.
    return std::nullopt;
}

void ExecContext::set_purchase_index(std::int32_t index) {
    std::unique_lock lock(purchase_mutex_);
    purchase_.current_index = index;
}

}  // namespace vezezavor::interp
