/*
 * Holds an interpreter's variable state: a table of globals, one scope stack per thread, a
 * copy-on-write table of getters for pseudo-variables, and a handshake through which other threads
 * ask the owning thread for a turn. Locks are conditional: MaybeLock and MaybeSharedLock lock only
 * while shared() is true, which enter_shared and leave_shared raise and lower through sharers_.
 * Each thread reaches its stack through a thread_local cache keyed by the registry's serial, while
 * the registry's ThreadTable holds the same stacks by thread id; a weak pointer lets the thread
 * erase its entries at exit if the registry still exists. New getter tables are published through
 * an atomic pointer with all earlier versions kept, and each publication bumps scope_key_ so
 * per-thread pseudo markings are rebuilt.
 */
#include "vezezavor/interp/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "vezezavor/value/text.hpp"

namespace vezezavor::interp {

using ast::SymbolId;

namespace {

// A lock that is taken only while the registry is shared.
template <typename Lock>
class MaybeLock {
  public:
    // With take false the guard does nothing; callers pass shared() so a single-user registry
    // skips locking entirely.
    MaybeLock(Lock& lock, bool take) : lock_(take ? &lock : nullptr) {
        if (lock_) lock_->lock();
    }
    ~MaybeLock() {
        if (lock_) lock_->unlock();
    }
    MaybeLock(const MaybeLock&) = delete;
    MaybeLock& operator=(const MaybeLock&) = delete;

  private:
    Lock* lock_;
};

class MaybeSharedLock {
  public:
    MaybeSharedLock(RwLock& lock, bool take) : lock_(take ? &lock : nullptr) {
        if (lock_) lock_->lock_shared();
    }
    ~MaybeSharedLock() {
        if (lock_) lock_->unlock_shared();
    }
    MaybeSharedLock(const MaybeSharedLock&) = delete;
    MaybeSharedLock& operator=(const MaybeSharedLock&) = delete;

  private:
    RwLock* lock_;
};

}  // namespace

// Held by shared_ptr so that each thread's cache can watch it through a weak_ptr and know whether
// the registry is still alive.
struct Registry::ThreadTable {
    mutable RwLock lock;
    std::unordered_map<ThreadId, std::shared_ptr<ThreadScopes>> map;
};

namespace {

// Serials start at 1, so the zero default in CachedScopes never matches a live registry, and
// serials are never reused.
std::atomic<std::uint64_t> next_registry_serial{1};
// scope_key_ is the serial shifted left by this many bits, with the low bits counting getter
// publications; serial 2 starts at 33554432 and one registration makes it 33554433.
constexpr int kGetterVersionBits = 24;

struct CachedScopes {
    std::uint64_t serial = 0;
    std::weak_ptr<Registry::ThreadTable> table;
    std::shared_ptr<Registry::ThreadScopes> scopes;
};

// The registries this thread has used, most recent last. When the thread
// ends its entries leave every registry that is still alive.
struct ThreadSlot {
    // Fixed when the thread first touches any registry; it is the key used in every ThreadTable
    // this thread joins.
    ThreadId id = current_thread_id();
    std::vector<CachedScopes> entries;

    ~ThreadSlot() {
        for (auto& entry : entries) {
            // If the registry is already gone its table went with it and there is nothing to
            // erase.
            if (auto table = entry.table.lock()) {
                std::unique_lock lock(table->lock);
                table->map.erase(id);
            }
        }
    }

    // The most recent entry is checked first, since a thread usually keeps working with the same
    // registry.
    CachedScopes* find(std::uint64_t serial) {
        if (!entries.empty() && entries.back().serial == serial) return &entries.back();
        for (auto& entry : entries) {
            if (entry.serial == serial) return &entry;
        }
        return nullptr;
    }
};

ThreadSlot& thread_slot() {
    // thread_local so the destructor above runs at thread exit.
    thread_local ThreadSlot slot;
    return slot;
}

void sort_by_name(std::vector<VarInfo>& infos, std::size_t from) {
    std::sort(infos.begin() + static_cast<std::ptrdiff_t>(from), infos.end(),
              [](const VarInfo& a, const VarInfo& b) { return a.name < b.name; });
}

// Walks the bindings in stack order and sorts each consecutive run that belongs to one scope by
// name; bindings B and A in scope 0 and C in scope 1 come out as A, B, C.
std::vector<VarInfo> stack_infos(const Registry::ThreadScopes& stack, ThreadId thread) {
    std::vector<VarInfo> out;
    out.reserve(stack.bindings.size());
    std::size_t scope = 0;
    std::size_t scope_begin = 0;
    for (std::size_t i = 0; i < stack.bindings.size(); ++i) {
        const std::size_t s = stack.scope_of(i);
        if (s != scope) {
            sort_by_name(out, scope_begin);
            scope = s;
            scope_begin = out.size();
        }
        const detail::Binding& b = stack.bindings[i];
        out.push_back(VarInfo{ast::symbol_name(b.symbol), b.value, thread, s});
    }
    // The last run never meets a scope change inside the loop, so it is sorted here.
    sort_by_name(out, scope_begin);
    return out;
}

}  // namespace

std::string ThreadInfo::display_text() const {
    std::string out =
        fmt::format("Thread {} (depth={}, vars={})\n", thread_id_text(thread), depth, var_count);
    for (const auto& var : variables) {
        out += fmt::format("  [Scope {}] {} = {}\n", var.scope, var.name, var.value.display_text());
    }
    return out;
}

// ------------------------------------------------------------------ Registry

namespace detail {
Registry::ThreadScopes no_scopes;
}  // namespace detail

// The owner's side of turns (see the header comment). `asked` numbers the
// turns that waited for an answer, `answered` is the last one answered.
struct Registry::Handoff {
    std::mutex mutex;
    std::condition_variable changed;
    // While false, ask_turn hands out ticket 0, which is already answered.
    bool owner_running = false;
    std::uint64_t asked = 0;
    std::uint64_t answered = 0;
    // An optional word owned elsewhere; announce sets or clears notice_bit in it so requests for
    // this registry can be seen there too.
    std::shared_ptr<std::atomic<std::uint32_t>> notice;
    std::uint32_t notice_bit = 0;

    // Under the mutex, with the registry's own flag.
    void announce(std::atomic<std::uint32_t>& flag, bool waiting) {
        // Relaxed stores suffice because callers hold the handoff mutex, which orders them with
        // the counters.
        flag.store(waiting ? 1 : 0, std::memory_order_relaxed);
        if (!notice) return;
        if (waiting) {
            notice->fetch_or(notice_bit, std::memory_order_relaxed);
        } else {
            notice->fetch_and(~notice_bit, std::memory_order_relaxed);
        }
    }
};

// Each registry takes a distinct serial, and scope_key_ starts at that serial with no getter
// publications counted.
Registry::Registry()
    : serial_(next_registry_serial.fetch_add(1, std::memory_order_relaxed)),
      scope_key_(serial_ << kGetterVersionBits),
      handoff_(std::make_unique<Handoff>()),
      globals_(std::make_unique<GlobalTable>()),
      threads_(std::make_shared<ThreadTable>()) {
    // An empty getter table is published before anything can read getters_, so getter_table never
    // sees null.
    getter_versions_.push_back(std::make_unique<const GetterTable>());
    getters_.store(getter_versions_.back().get(), std::memory_order_release);
}

Registry::~Registry() = default;

void Registry::owned_by_contexts() {
    sharers_.fetch_sub(1, std::memory_order_acq_rel);
}
void Registry::enter_shared() {
    sharers_.fetch_add(1, std::memory_order_acq_rel);
}
void Registry::leave_shared() {
    sharers_.fetch_sub(1, std::memory_order_acq_rel);
}

namespace {
// How often a turn waiting for the owner asks whether to give up: the stop
// that ends the wait comes from flags that nobody signals.
constexpr auto kTurnGiveUpPoll = std::chrono::milliseconds(10);
}  // namespace

// The sharing is raised before the handshake, so whatever the owner does
// after its answer (or after it woke) sees it. While the owner runs no
// program the turn needs no answer: ticket 0, answered from the start.
std::uint64_t Registry::ask_turn() {
    enter_shared();
    std::lock_guard lock(handoff_->mutex);
    if (!handoff_->owner_running) return 0;
    handoff_->announce(turn_requested_, true);
    // Pre-increment makes the first waiting ticket 1, which answered (starting at 0) does not yet
    // cover.
    return ++handoff_->asked;
}

bool Registry::turn_answered(std::uint64_t ticket) const {
    std::lock_guard lock(handoff_->mutex);
    return handoff_->answered >= ticket;
}

bool Registry::wait_for_answer(std::uint64_t ticket, std::chrono::steady_clock::time_point deadline,
                               const std::function<bool()>& give_up) const {
    std::unique_lock lock(handoff_->mutex);
    // The loop re-checks after every wake, since notify_all wakes all waiters and waits can also
    // end early.
    while (handoff_->answered < ticket) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (give_up && give_up())) return false;
        // Waits at most 10 ms so give_up is polled; with the deadline 3 ms away it waits until the
        // deadline, with 50 ms left it wakes after 10 ms and checks again.
        handoff_->changed.wait_until(
            lock, deadline - now < kTurnGiveUpPoll ? deadline : now + kTurnGiveUpPoll);
    }
    return true;
}

void Registry::announce_turns_in(std::shared_ptr<std::atomic<std::uint32_t>> word,
                                 std::uint32_t bit) {
    std::lock_guard lock(handoff_->mutex);
    handoff_->notice = std::move(word);
    handoff_->notice_bit = bit;
}

void Registry::answer_turn_requests() {
    std::lock_guard lock(handoff_->mutex);
    // One answer covers every ticket handed out so far.
    handoff_->answered = handoff_->asked;
    handoff_->announce(turn_requested_, false);
    handoff_->changed.notify_all();
}

void Registry::owner_runs() {
    std::lock_guard lock(handoff_->mutex);
    handoff_->owner_running = true;
}

void Registry::owner_waits() {
    std::lock_guard lock(handoff_->mutex);
    handoff_->owner_running = false;
    // Stopping also answers every pending ticket and wakes their waiters, and later ask_turn calls
    // return 0 until owner_runs.
    handoff_->answered = handoff_->asked;
    handoff_->announce(turn_requested_, false);
    handoff_->changed.notify_all();
}

// On a cache miss it creates or reuses this thread's stack under the exclusive table lock, then
// caches it; both paths record it in detail::last_registry_scopes.
Registry::ThreadScopes& Registry::own_scopes_slow() {
    ThreadSlot& slot = thread_slot();
    if (CachedScopes* cached = slot.find(serial_)) {
        detail::last_registry_scopes = cached->scopes.get();
        return *cached->scopes;
    }

    std::shared_ptr<ThreadScopes> scopes;
    {
        std::unique_lock lock(threads_->lock);
        auto& entry = threads_->map[slot.id];
        // An existing entry for this thread id is reused rather than replaced.
        if (!entry) {
            entry = std::make_shared<ThreadScopes>();
            entry->registry_serial = serial_;
        }
        scopes = entry;
    }
    // Entries for destroyed registries are dropped first, so a thread that outlives many
    // registries does not keep their stacks.
    std::erase_if(slot.entries, [](const CachedScopes& e) { return e.table.expired(); });
    slot.entries.push_back(CachedScopes{serial_, threads_, scopes});
    detail::last_registry_scopes = scopes.get();
    return *slot.entries.back().scopes;
}

// Unlike own_scopes this never creates a stack; it returns null if this thread has not used this
// registry.
Registry::ThreadScopes* Registry::find_own_scopes() const {
    CachedScopes* cached = thread_slot().find(serial_);
    return cached ? cached->scopes.get() : nullptr;
}

std::shared_ptr<Registry::ThreadScopes> Registry::scopes_of(ThreadId thread) const {
    std::shared_lock lock(threads_->lock);
    const auto it = threads_->map.find(thread);
    return it == threads_->map.end() ? nullptr : it->second;
}

ThreadId Registry::ensure_thread() {
    own_scopes();
    return thread_slot().id;
}

void Registry::push_scope() {
    ThreadScopes& own = own_scopes();
    // Other threads can read this stack through get_thread_info, so it is locked while the
    // registry is shared.
    MaybeLock lock(own.lock, shared());
    own.push();
}

std::optional<VariableMap> Registry::pop_scope() {
    ThreadScopes& own = own_scopes();
    MaybeLock lock(own.lock, shared());
    VariableMap popped;
    if (!own.pop([&](detail::Binding& b) {
            // emplace keeps the first binding for a name, so a duplicate name in the popped scope
            // does not overwrite it.
            popped.emplace(ast::symbol_name(b.symbol), std::move(b.value));
        }))
        return std::nullopt;
    return popped;
}

void Registry::drop_scope() {
    ThreadScopes& own = own_scopes();
    MaybeLock lock(own.lock, shared());
    own.pop([](detail::Binding&) {});
}

std::size_t Registry::scope_depth() {
    return own_scopes().depth();
}

bool Registry::is_const(std::string_view name) const {
    return is_const(ast::intern(name));
}

bool Registry::is_const(SymbolId symbol) const {
    MaybeSharedLock lock(globals_lock_, shared());
    const GlobalTable::Slot* slot = globals_->find(symbol);
    return slot && slot->constant;
}

bool Registry::set(std::string_view name, Value value) {
    return set(ast::intern(name), std::move(value));
}

// The order is: a constant global refuses; an existing local is written; a defined global is
// written; at depth 1 a new global is defined; otherwise a new local is made in the innermost
// scope.
bool Registry::set_slow(SymbolId symbol, Value value) {
    const bool locking = shared();
    ThreadScopes& own = own_scopes();
    {
        MaybeLock lock(globals_lock_, locking);
        GlobalTable::Slot* slot = globals_->find(symbol);
        if (slot && slot->constant) return false;
        // Locals first, so that reading and writing a name always agree.
        if (Value* local = own.find(symbol)) {
            // While shared, the local is written below instead, found again under the stack's own
            // lock after the globals lock is released.
            if (!locking) {
                *local = std::move(value);
                return true;
            }
        } else if (slot && slot->defined) {
            slot->value = std::move(value);
            // Remembers the slot's address in the thread's stack for later reads.
            own.cache_global(symbol, &slot->value);
            return true;
        } else if (own.depth() == 1) {
            if (!slot) slot = globals_->slot(symbol);
            // If no global slot is available the assignment falls through to a new local.
            if (slot) {
                globals_->define(*slot, symbol, std::move(value));
                own.cache_global(symbol, &slot->value);
                return true;
            }
        }
    }
    MaybeLock lock(own.lock, locking);
    if (Value* local = own.find(symbol)) {
        *local = std::move(value);
    } else {
        own.set_local(symbol, std::move(value));
    }
    return true;
}

void Registry::set_local(std::string_view name, Value value) {
    set_local(ast::intern(name), std::move(value));
}

void Registry::set_local_slow(SymbolId symbol, Value value) {
    ThreadScopes& own = own_scopes();
    MaybeLock lock(own.lock, shared());
    own.set_local(symbol, std::move(value));
}

void Registry::set_const(std::string_view name, Value value) {
    const SymbolId symbol = ast::intern(name);
    has_constants_.store(true, std::memory_order_relaxed);
    const bool locking = shared();
    ThreadScopes& own = own_scopes();
    // Inside a nested scope the constant is also stored as a local of the current scope.
    if (own.depth() != 1) {
        MaybeLock lock(own.lock, locking);
        // The value is copied because the original may still be moved into the global below.
        own.set_local(symbol, value);
    }
    MaybeLock lock(globals_lock_, locking);
    GlobalTable::Slot* slot = globals_->slot(symbol);
    if (!slot) return;
    if (own.depth() == 1) globals_->define(*slot, symbol, std::move(value));
    // The constant flag is set even when no global value was defined, so from here on set refuses
    // this name in every thread.
    slot->constant = true;
}

bool Registry::has_local(std::string_view name) {
    return own_scopes().find(ast::intern(name)) != nullptr;
}

Value Registry::read_global_shared(SymbolId symbol) const {
    std::shared_lock lock(globals_lock_);
    // The shared path copies the value under the read lock and caches nothing.
    if (const Value* global = globals_->find_defined(symbol)) return *global;
    return Value();
}

Value Registry::read_global_unshared(ThreadScopes& own, SymbolId symbol) {
    Value* global = globals_->find_defined(symbol);
    if (!global) return Value();
    // Only the unshared path caches the global's address in the thread's stack.
    own.cache_global(symbol, global);
    return *global;
}

void Registry::mark_pseudo(ThreadScopes& own) const {
    // The key first: a registration meanwhile makes the next read look again.
    const std::uint64_t key = scope_key_.load(std::memory_order_acquire);
    const GetterTable& getters = getter_table();
    own.mark_pseudo(
        getters.answered.size(),
        [&](std::size_t s) { return getters.any(static_cast<SymbolId>(s)); }, key);
}

Value Registry::read_getter(const GetterTable& getters, SymbolId symbol,
                            const GetterContext& context) {
    if (const ContextGetter* getter = getters.context_of(symbol)) return (*getter)(context);
    // plain_of is dereferenced unchecked, so callers must pass a symbol that has a context or a
    // plain getter; a context getter wins when both exist.
    return (*getters.plain_of(symbol))();
}

bool Registry::is_pseudo(SymbolId symbol) const {
    return getter_table().any(symbol);
}

Value Registry::get_with_context(std::string_view name, const GetterContext& context) {
    return get_with_context(ast::intern(name), context);
}

Value Registry::get(std::string_view name) {
    const SymbolId symbol = ast::intern(name);
    // A plain getter shadows any variable of the same name here; context getters are not
    // consulted.
    if (const PlainGetter* getter = getter_table().plain_of(symbol)) return (*getter)();
    return read_variable(symbol);
}

template <typename Update>
void Registry::publish_getters(Update&& update) {
    std::lock_guard lock(getters_write_mutex_);
    // Writers are serialized so two registrations cannot both copy the same version and lose one
    // update.
    auto next = std::make_unique<GetterTable>(getter_table());
    update(*next);
    // Earlier versions stay alive with the registry: a reader may still be
    // walking one.
    getter_versions_.push_back(std::move(next));
    getters_.store(getter_versions_.back().get(), std::memory_order_release);
    // Bumped after the new table is visible, so a reader that sees the new key also finds the new
    // getters.
    scope_key_.fetch_add(1, std::memory_order_acq_rel);
}

namespace {
template <typename T>
void put_at(std::vector<T>& table, SymbolId symbol, T value) {
    // Grows the table to cover the symbol; symbol 7 on a size-3 table gives size 8 with
    // default-filled gaps.
    if (symbol >= table.size()) table.resize(symbol + 1);
    table[symbol] = std::move(value);
}
}  // namespace

void Registry::register_getter(std::string_view name, PlainGetter getter) {
    std::string upper = to_upper(name);
    const SymbolId symbol = ast::intern(upper);
    auto shared = std::make_shared<const PlainGetter>(std::move(getter));
    publish_getters([&](GetterTable& table) {
        // A name goes into plain_names only the first time it gets a plain getter, so
        // re-registering does not list it twice.
        if (!table.plain_of(symbol)) table.plain_names.push_back(upper);
        put_at(table.plain, symbol, std::move(shared));
        put_at(table.answered, symbol, std::uint8_t{1});
    });
}

void Registry::register_context_getter(std::string_view name, ContextGetter getter) {
    // Context getters are not added to plain_names, so list_getters omits them.
    const SymbolId symbol = ast::intern(to_upper(name));
    auto shared = std::make_shared<const ContextGetter>(std::move(getter));
    publish_getters([&](GetterTable& table) {
        put_at(table.context, symbol, std::move(shared));
        put_at(table.answered, symbol, std::uint8_t{1});
    });
}

bool Registry::has_getter(std::string_view name) const {
    return getter_table().plain_of(ast::intern(to_upper(name))) != nullptr;
}

bool Registry::has_context_getter(std::string_view name) const {
    return getter_table().context_of(ast::intern(to_upper(name))) != nullptr;
}

std::vector<std::string> Registry::list_getters() const {
    std::vector<std::string> out = getter_table().plain_names;
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<VarInfo> Registry::list_globals() const {
    std::vector<VarInfo> out;
    {
        MaybeSharedLock lock(globals_lock_, shared());
        // Only defined globals are listed, so a constant declared in a nested scope without a
        // global value does not appear.
        out.reserve(globals_->defined_in_order().size());
        for (const SymbolId symbol : globals_->defined_in_order()) {
            out.push_back(VarInfo{ast::symbol_name(symbol), *globals_->find_defined(symbol),
                                  std::nullopt, 0});
        }
    }
    sort_by_name(out, 0);
    return out;
}

std::vector<ThreadId> Registry::list_threads() const {
    std::vector<ThreadId> out;
    {
        std::shared_lock lock(threads_->lock);
        for (const auto& [id, scopes] : threads_->map) out.push_back(id);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<ThreadInfo> Registry::get_thread_info(ThreadId thread) const {
    const auto scopes = scopes_of(thread);
    if (!scopes) return std::nullopt;
    ThreadInfo info;
    info.thread = thread;
    {
        // The owner reads its own stack without the lock.
        const bool own = find_own_scopes() == scopes.get();
        MaybeSharedLock lock(scopes->lock, !own);
        info.depth = scopes->depth();
        info.variables = stack_infos(*scopes, thread);
    }
    info.var_count = info.variables.size();
    return info;
}

std::vector<VarInfo> Registry::list_variables_for_thread(ThreadId thread) const {
    auto info = get_thread_info(thread);
    return info ? std::move(info->variables) : std::vector<VarInfo>{};
}

std::vector<VarInfo> Registry::list_all_variables() const {
    std::vector<VarInfo> out = list_globals();
    // Only this thread's locals are added, and only if it already has a stack, so listing never
    // creates one.
    if (find_own_scopes()) {
        auto mine = list_variables_for_thread(thread_slot().id);
        std::move(mine.begin(), mine.end(), std::back_inserter(out));
    }
    return out;
}

std::vector<VarInfo> Registry::find_variable(std::string_view name) const {
    // Matching is on the upper-cased name; globals come first, then threads in ascending id order.
    const std::string upper = to_upper(name);
    std::vector<VarInfo> out;
    for (auto& var : list_globals()) {
        if (var.name == upper) out.push_back(std::move(var));
    }
    for (const ThreadId thread : list_threads()) {
        for (auto& var : list_variables_for_thread(thread)) {
            if (var.name == upper) out.push_back(std::move(var));
        }
    }
    return out;
}

std::string Registry::snapshot() const {
    std::string out;
    const auto globals = list_globals();
    if (!globals.empty()) {
        out += fmt::format("SHARED GLOBALS ({} vars):\n", globals.size());
        for (const auto& var : globals)
            out += fmt::format("  {} = {}\n", var.name, var.value.display_text());
    }
    const ThreadId me = thread_slot().id;
    std::optional<ThreadInfo> info;
    // Checked first so that taking a snapshot does not create a stack for this thread.
    if (find_own_scopes()) info = get_thread_info(me);
    if (info) {
        out += info->display_text();
    } else {
        out += fmt::format("Thread {}: <no data>", thread_id_text(me));
    }
    return out;
}

}  // namespace vezezavor::interp
