#include "vezezavor/interp/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "vezezavor/value/text.hpp"

namespace vezezavor::interp {

struct Registry::ThreadScopes {
    // Taken exclusively by the owning thread when it changes its stack and
    // shared by other threads that list it; the owner reads without it.
    mutable RwLock lock;
    ScopeStack stack;
};

struct Registry::ThreadTable {
    mutable RwLock lock;
    std::unordered_map<ThreadId, std::shared_ptr<ThreadScopes>> map;
};

struct Registry::GetterTable {
    std::unordered_set<std::string, VariableNameHash, std::equal_to<>> names;
    // For each first byte, one bit per name length (lengths from 63 up share
    // the top bit): a variable read is ruled out by one load and a bit test
    // unless a getter shares both its first byte and its length.
    std::array<std::uint64_t, 256> lengths_by_first_byte{};

    static std::uint64_t length_bit(std::size_t length) {
        return std::uint64_t{1} << std::min<std::size_t>(length, 63);
    }
    void add_name(const std::string& name) {
        names.insert(name);
        if (!name.empty()) {
            lengths_by_first_byte[static_cast<unsigned char>(name.front())] |=
                length_bit(name.size());
        }
    }
    bool may_hold(std::string_view name) const {
        return !name.empty() &&
               (lengths_by_first_byte[static_cast<unsigned char>(name.front())] &
                length_bit(name.size())) != 0 &&
               names.find(name) != names.end();
    }
    std::unordered_map<std::string, std::shared_ptr<const PlainGetter>, VariableNameHash,
                       std::equal_to<>>
        plain;
    std::unordered_map<std::string, std::shared_ptr<const ContextGetter>, VariableNameHash,
                       std::equal_to<>>
        context;
};

// The globals. An unordered map divides by its prime bucket count on every
// lookup; this table finds a slot with a power-of-two mask instead. Globals
// are never removed, so the table only grows and needs no deletion markers.
// Used only under the registry's globals lock.
class Registry::GlobalTable {
  public:
    struct Entry {
        std::size_t hash;
        std::string name;
        Value value;
    };

    Value* find(std::string_view name) {
        if (entries_.empty()) return nullptr;
        const std::size_t hash = VariableNameHash{}(name);
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const std::uint32_t slot = index_[i];
            if (slot == 0) return nullptr;
            Entry& entry = entries_[slot - 1];
            if (entry.hash == hash && entry.name == name) return &entry.value;
        }
    }

    void insert_or_assign(std::string_view name, Value value) {
        if (Value* existing = find(name)) {
            *existing = std::move(value);
            return;
        }
        // At most half the slots are used, so a probe always meets an empty
        // slot.
        if ((entries_.size() + 1) * 2 > index_.size()) grow();
        const std::size_t hash = VariableNameHash{}(name);
        entries_.push_back(Entry{hash, std::string(name), std::move(value)});
        place(hash, static_cast<std::uint32_t>(entries_.size()));
    }

    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::size_t mask() const { return index_.size() - 1; }

    void place(std::size_t hash, std::uint32_t slot) {
        std::size_t i = hash & mask();
        while (index_[i] != 0) i = (i + 1) & mask();
        index_[i] = slot;
    }

    void grow() {
        index_.assign(std::max<std::size_t>(16, index_.size() * 2), 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            place(entries_[i].hash, static_cast<std::uint32_t>(i + 1));
        }
    }

    std::vector<Entry> entries_;
    // Entry number plus one per slot; 0 marks an empty slot.
    std::vector<std::uint32_t> index_;
};

namespace {

std::atomic<std::uint64_t> next_registry_serial{1};

struct CachedScopes {
    std::uint64_t serial = 0;
    std::weak_ptr<Registry::ThreadTable> table;
    std::shared_ptr<Registry::ThreadScopes> scopes;
};

// The registries this thread has used, most recent last. When the thread
// ends its entries leave every registry that is still alive.
struct ThreadSlot {
    ThreadId id = current_thread_id();
    std::vector<CachedScopes> entries;

    ~ThreadSlot() {
        for (auto& entry : entries) {
            if (auto table = entry.table.lock()) {
                std::unique_lock lock(table->lock);
                table->map.erase(id);
            }
        }
    }

    CachedScopes* find(std::uint64_t serial) {
        if (!entries.empty() && entries.back().serial == serial) return &entries.back();
        for (auto& entry : entries) {
            if (entry.serial == serial) return &entry;
        }
        return nullptr;
    }
};

ThreadSlot& thread_slot() {
    thread_local ThreadSlot slot;
    return slot;
}

template <typename Map>
std::vector<VarInfo> sorted_infos(const Map& map, std::optional<ThreadId> thread,
                                  std::size_t scope) {
    std::vector<VarInfo> out;
    out.reserve(map.size());
    for (const auto& [name, value] : map) out.push_back(VarInfo{name, value, thread, scope});
    std::sort(out.begin(), out.end(),
              [](const VarInfo& a, const VarInfo& b) { return a.name < b.name; });
    return out;
}

std::vector<VarInfo> sorted_global_infos(const Registry::GlobalTable& table) {
    std::vector<VarInfo> out;
    out.reserve(table.entries().size());
    for (const auto& entry : table.entries()) {
        out.push_back(VarInfo{entry.name, entry.value, std::nullopt, 0});
    }
    std::sort(out.begin(), out.end(),
              [](const VarInfo& a, const VarInfo& b) { return a.name < b.name; });
    return out;
}

std::vector<VarInfo> stack_infos(const ScopeStack& stack, ThreadId thread) {
    std::vector<VarInfo> out;
    for (std::size_t i = 0; i < stack.scopes().size(); ++i) {
        auto scope = sorted_infos(stack.scopes()[i], thread, i);
        std::move(scope.begin(), scope.end(), std::back_inserter(out));
    }
    return out;
}

// Scopes hold a procedure's parameters and a few locals: comparing that many
// names directly avoids hashing the name and dividing by the bucket count.
constexpr std::size_t kScanLimit = 8;

template <typename Map>
auto find_in_scope(Map& scope, std::string_view name) -> decltype(&scope.begin()->second) {
    if (scope.size() <= kScanLimit) {
        for (auto& [key, value] : scope) {
            if (key == name) return &value;
        }
        return nullptr;
    }
    auto it = scope.find(name);
    return it == scope.end() ? nullptr : &it->second;
}

}  // namespace

// ---------------------------------------------------------------- ScopeStack

void ScopeStack::set(std::string_view name, Value value) {
    if (Value* existing = find(name)) {
        *existing = std::move(value);
        return;
    }
    set_local(name, std::move(value));
}

void ScopeStack::set_local(std::string_view name, Value value) {
    if (scopes_.empty()) return;
    VariableMap& innermost = scopes_.back();
    if (Value* existing = find_in_scope(innermost, name)) {
        *existing = std::move(value);
    } else {
        innermost.emplace(std::string(name), std::move(value));
    }
}

const Value* ScopeStack::find(std::string_view name) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
        if (const Value* value = find_in_scope(*scope, name)) return value;
    }
    return nullptr;
}

Value* ScopeStack::find(std::string_view name) {
    return const_cast<Value*>(static_cast<const ScopeStack&>(*this).find(name));
}

std::optional<VariableMap> ScopeStack::pop() {
    if (scopes_.size() < 2) return std::nullopt;
    VariableMap top = std::move(scopes_.back());
    scopes_.pop_back();
    return top;
}

std::string ThreadInfo::display_text() const {
    std::string out =
        fmt::format("Thread {} (depth={}, vars={})\n", thread_id_text(thread), depth, var_count);
    for (const auto& var : variables) {
        out += fmt::format("  [Scope {}] {} = {}\n", var.scope, var.name, var.value.display_text());
    }
    return out;
}

// ------------------------------------------------------------------ Registry

Registry::Registry()
    : serial_(next_registry_serial.fetch_add(1, std::memory_order_relaxed)),
      globals_(std::make_unique<GlobalTable>()),
      threads_(std::make_shared<ThreadTable>()) {
    getter_versions_.push_back(std::make_unique<const GetterTable>());
    getters_.store(getter_versions_.back().get(), std::memory_order_release);
}

Registry::~Registry() = default;

Registry::ThreadScopes& Registry::own_scopes() {
    ThreadSlot& slot = thread_slot();
    if (CachedScopes* cached = slot.find(serial_)) return *cached->scopes;

    std::shared_ptr<ThreadScopes> scopes;
    {
        std::unique_lock lock(threads_->lock);
        auto& entry = threads_->map[slot.id];
        if (!entry) entry = std::make_shared<ThreadScopes>();
        scopes = entry;
    }
    std::erase_if(slot.entries, [](const CachedScopes& e) { return e.table.expired(); });
    slot.entries.push_back(CachedScopes{serial_, threads_, scopes});
    return *slot.entries.back().scopes;
}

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
    std::unique_lock lock(own.lock);
    own.stack.push();
}

std::optional<VariableMap> Registry::pop_scope() {
    ThreadScopes& own = own_scopes();
    std::unique_lock lock(own.lock);
    return own.stack.pop();
}

std::size_t Registry::scope_depth() {
    return own_scopes().stack.depth();
}

bool Registry::is_const(std::string_view name) const {
    if (!any_constants_.load(std::memory_order_acquire)) return false;
    std::shared_lock lock(constants_lock_);
    return constants_.find(name) != constants_.end();
}

bool Registry::set(std::string_view name, Value value) {
    if (is_const(name)) return false;

    ThreadScopes& own = own_scopes();
    if (Value* local = own.stack.find(name)) {
        std::unique_lock lock(own.lock);
        *local = std::move(value);
        return true;
    }
    {
        std::unique_lock lock(globals_lock_);
        if (Value* global = globals_->find(name)) {
            *global = std::move(value);
            return true;
        }
        if (own.stack.depth() == 1) {
            globals_->insert_or_assign(name, std::move(value));
            return true;
        }
    }
    std::unique_lock lock(own.lock);
    own.stack.set_local(name, std::move(value));
    return true;
}

void Registry::set_local(std::string_view name, Value value) {
    ThreadScopes& own = own_scopes();
    std::unique_lock lock(own.lock);
    own.stack.set_local(name, std::move(value));
}

void Registry::set_const(std::string_view name, Value value) {
    ThreadScopes& own = own_scopes();
    if (own.stack.depth() == 1) {
        std::unique_lock lock(globals_lock_);
        globals_->insert_or_assign(name, std::move(value));
    } else {
        std::unique_lock lock(own.lock);
        own.stack.set_local(name, std::move(value));
    }
    std::unique_lock lock(constants_lock_);
    constants_.emplace(name);
    any_constants_.store(true, std::memory_order_release);
}

bool Registry::has_local(std::string_view name) {
    return own_scopes().stack.find(name) != nullptr;
}

const Registry::GetterTable& Registry::getter_table() const {
    return *getters_.load(std::memory_order_acquire);
}

Value Registry::get_with_context(std::string_view name, const GetterContext& context) {
    const GetterTable& getters = getter_table();
    if (getters.may_hold(name)) {
        if (auto it = getters.context.find(name); it != getters.context.end())
            return (*it->second)(context);
        if (auto it = getters.plain.find(name); it != getters.plain.end()) return (*it->second)();
    }
    if (const Value* local = own_scopes().stack.find(name)) return *local;
    std::shared_lock lock(globals_lock_);
    if (const Value* global = globals_->find(name)) return *global;
    return Value();
}

Value Registry::get(std::string_view name) {
    const GetterTable& getters = getter_table();
    if (getters.may_hold(name)) {
        if (auto it = getters.plain.find(name); it != getters.plain.end()) return (*it->second)();
    }
    if (const Value* local = own_scopes().stack.find(name)) return *local;
    std::shared_lock lock(globals_lock_);
    if (const Value* global = globals_->find(name)) return *global;
    return Value();
}

template <typename Update>
void Registry::publish_getters(Update&& update) {
    std::lock_guard lock(getters_write_mutex_);
    auto next = std::make_unique<GetterTable>(getter_table());
    update(*next);
    // Earlier versions stay alive with the registry: a reader may still be
    // walking one.
    getter_versions_.push_back(std::move(next));
    getters_.store(getter_versions_.back().get(), std::memory_order_release);
}

void Registry::register_getter(std::string_view name, PlainGetter getter) {
    std::string upper = to_upper(name);
    auto shared = std::make_shared<const PlainGetter>(std::move(getter));
    publish_getters([&](GetterTable& table) {
        table.add_name(upper);
        table.plain.insert_or_assign(upper, std::move(shared));
    });
}

void Registry::register_context_getter(std::string_view name, ContextGetter getter) {
    std::string upper = to_upper(name);
    auto shared = std::make_shared<const ContextGetter>(std::move(getter));
    publish_getters([&](GetterTable& table) {
        table.add_name(upper);
        table.context.insert_or_assign(upper, std::move(shared));
    });
}

bool Registry::has_getter(std::string_view name) const {
    const GetterTable& table = getter_table();
    return table.plain.find(to_upper(name)) != table.plain.end();
}

bool Registry::has_context_getter(std::string_view name) const {
    const GetterTable& table = getter_table();
    return table.context.find(to_upper(name)) != table.context.end();
}

std::vector<std::string> Registry::list_getters() const {
    std::vector<std::string> out;
    for (const auto& [name, getter] : getter_table().plain) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<VarInfo> Registry::list_globals() const {
    std::shared_lock lock(globals_lock_);
    return sorted_global_infos(*globals_);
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
        std::shared_lock lock(scopes->lock);
        info.depth = scopes->stack.depth();
        info.variables = stack_infos(scopes->stack, thread);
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
    if (find_own_scopes()) {
        auto mine = list_variables_for_thread(thread_slot().id);
        std::move(mine.begin(), mine.end(), std::back_inserter(out));
    }
    return out;
}

std::vector<VarInfo> Registry::find_variable(std::string_view name) const {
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
    if (find_own_scopes()) info = get_thread_info(me);
    if (info) {
        out += info->display_text();
    } else {
        out += fmt::format("Thread {}: <no data>", thread_id_text(me));
    }
    return out;
}

}  // namespace vezezavor::interp
