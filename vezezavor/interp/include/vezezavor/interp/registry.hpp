#pragma once
// The variable store of one program run, shared by every context: the
// globals, one stack of local scopes per thread, the names declared by CONST
// and the pseudo-variable getters.
//
// Scoping: a read looks at the pseudo-variables, then at the calling
// thread's scopes from the innermost outwards, then at the globals, and
// yields Integer 0 for a name found nowhere. An assignment updates a local of
// the calling thread when one of its scopes holds the name (so reading and
// writing a name always agree), else an existing global, else creates the
// name: as a global at depth 1 (outside any procedure, thread body or
// handler), as a local of the innermost scope otherwise.
//
// Names passed to get/set/set_local/set_const/has_local are already
// upper-cased; registration and find_variable upper-case their argument.
//
// Names are interned to symbols (ast/symbol.hpp); the interpreter passes
// the symbol of the node it evaluates and the registry finds a variable by
// one array index: the globals are a table indexed by symbol, and each
// thread's locals are a shallow-binding stack: `current[symbol]` names the
// innermost binding of that symbol, every binding remembers the one it
// hides, and popping a scope unwinds the bindings above the scope's start.
// A read is therefore the same cost at any depth, with the same visibility
// as a search from the innermost scope outwards.
//
// Concurrency. A thread's binding stack is written only by that thread and
// read by it without a lock. Every other piece of shared state (the globals,
// the constant marks, the other threads' stacks seen by the listings) is
// guarded only while the registry is shared: a registry made on its own is
// shared from the start; one that an execution context owns
// (`owned_by_contexts`) is shared exactly while a child context exists,
// since every other interpreter thread (language threads, timers, event
// runs, the pattern tick thread) runs with a child context, and children are
// made on the running thread before their own thread starts. While nothing
// is shared the one running thread reads and writes without any lock;
// readers on other threads (a debugger) then read while that thread is held
// at a statement boundary, which orders them after its writes. Getters live
// in an immutable table that is replaced as a whole on registration, so a
// read takes no lock for them and a getter may itself use the registry.
// No operation holds two registry locks at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vezezavor/ast/symbol.hpp"
#include "vezezavor/interp/getter_context.hpp"
#include "vezezavor/interp/thread_identity.hpp"
#include "vezezavor/value/rw_lock.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::interp {

// Variable names are short identifiers read on every evaluation of a
// variable: mixing them a word at a time inline costs a few cycles where the
// general string hash is a library call. The tables hold program-chosen
// names only, so resistance to crafted collisions is not needed.
struct VariableNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        constexpr std::uint64_t kMul = 0x9E37'79B9'7F4A'7C15u;
        std::uint64_t h = (s.size() + 1) * kMul;
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            h = (h ^ word) * kMul;
            h ^= h >> 29;
        }
        std::uint64_t tail = 0;
        for (; i < s.size(); ++i) tail = (tail << 8) | static_cast<unsigned char>(s[i]);
        h = (h ^ tail) * kMul;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

using VariableMap = std::unordered_map<std::string, Value, VariableNameHash, std::equal_to<>>;
using PlainGetter = std::function<Value()>;
using ContextGetter = std::function<Value(const GetterContext&)>;

struct VarInfo {
    std::string name;
    Value value;
    std::optional<ThreadId> thread;  // none for a global
    std::size_t scope = 0;
};

struct ThreadInfo {
    ThreadId thread = 0;
    std::size_t depth = 0;
    std::size_t var_count = 0;
    std::vector<VarInfo> variables;

    // "Thread ThreadId(n) (depth=d, vars=v)" and one "  [Scope s] NAME = value"
    // line per variable, each line ending with a line feed.
    std::string display_text() const;
};

class Registry {
  public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The calling thread's identity; creates its entry with one empty base
    // scope when missing.
    ThreadId ensure_thread();
    void push_scope();
    // The push and pop of a procedure call: without the lock while nothing
    // is shared.
    void push_call_scope();
    void drop_call_scope();
    // The removed innermost scope; none at depth 1, the base scope stays.
    std::optional<VariableMap> pop_scope();
    std::size_t scope_depth();

    // The pop of a procedure call, which has no use for the locals.
    void drop_scope();

    // False, storing nothing, when the name is a constant.
    bool set(std::string_view name, Value value);
    bool set(ast::SymbolId symbol, Value value);
    bool set_slow(ast::SymbolId symbol, Value value);
    // As set and set_local, taking the value out of `value` (which is left
    // holding what it replaced): the interpreter's stores.
    bool assign(ast::SymbolId symbol, Value& value);
    void assign_local(ast::SymbolId symbol, Value& value);
    void set_local(std::string_view name, Value value);
    void set_local(ast::SymbolId symbol, Value value);
    void set_local_slow(ast::SymbolId symbol, Value value);
    void set_const(std::string_view name, Value value);
    bool is_const(std::string_view name) const;
    bool is_const(ast::SymbolId symbol) const;
    bool has_local(std::string_view name);

    Value get_with_context(std::string_view name, const GetterContext& context);
    Value get_with_context(ast::SymbolId symbol, const GetterContext& context);
    // The same, always expanded in place: for the interpreter's hot reads.
    [[gnu::always_inline]] Value read(ast::SymbolId symbol, const GetterContext& context);
    // The calling thread's innermost binding of the symbol; null when it
    // has none. Valid until its stack changes.
    Value* own_local(ast::SymbolId symbol);
    // As get_with_context without the context getters (the debugger's read).
    Value get(std::string_view name);
    // Whether a pseudo-variable answers reads of this symbol.
    bool is_pseudo(ast::SymbolId symbol) const;

    // See the header comment: an execution context's registry is unshared
    // until its first child context exists.
    void owned_by_contexts();
    // Whether another thread may use the registry now.
    bool is_shared() const { return shared(); }
    void enter_shared();
    void leave_shared();

    void register_getter(std::string_view name, PlainGetter getter);
    void register_context_getter(std::string_view name, ContextGetter getter);
    bool has_getter(std::string_view name) const;
    bool has_context_getter(std::string_view name) const;
    std::vector<std::string> list_getters() const;

    // Listings for the debugger, sorted by name within globals and within
    // each scope.
    std::vector<VarInfo> list_globals() const;
    std::vector<ThreadId> list_threads() const;
    std::optional<ThreadInfo> get_thread_info(ThreadId thread) const;
    std::vector<VarInfo> list_variables_for_thread(ThreadId thread) const;
    std::vector<VarInfo> list_all_variables() const;
    std::vector<VarInfo> find_variable(std::string_view name) const;
    std::string snapshot() const;

    // Internal per-thread state; public only so that the thread-exit hook can
    // name it.
    struct ThreadScopes;
    struct ThreadTable;
    struct GetterTable;
    class GlobalTable;

  private:
    ThreadScopes& own_scopes();
    ThreadScopes& own_scopes_slow();
    ThreadScopes* find_own_scopes() const;
    std::shared_ptr<ThreadScopes> scopes_of(ThreadId thread) const;
    const GetterTable& getter_table() const;
    template <typename Update>
    void publish_getters(Update&& update);
    bool shared() const { return sharers_.load(std::memory_order_acquire) != 0; }
    [[gnu::always_inline]] Value read_variable(ast::SymbolId symbol);
    Value read_global_shared(ast::SymbolId symbol) const;
    static Value read_getter(const GetterTable& getters, ast::SymbolId symbol,
                             const GetterContext& context);

    const std::uint64_t serial_;
    std::atomic<int> sharers_{1};

    mutable RwLock globals_lock_;
    const std::unique_ptr<GlobalTable> globals_;

    std::shared_ptr<ThreadTable> threads_;

    std::atomic<const GetterTable*> getters_;
    std::mutex getters_write_mutex_;
    std::vector<std::unique_ptr<const GetterTable>> getter_versions_;
};

// ------------------------------------------------------------------ internals
// Defined here so that the interpreter's reads and writes inline.

namespace detail {

// One binding of a thread's stack.
struct Binding {
    ast::SymbolId symbol;
    // The binding this one hides: its index plus one, 0 for none.
    std::uint32_t hidden;
    Value value;
};

// The stack this thread used last, for the read and write of every variable.
// The registry's thread slot keeps that stack alive for as long as the
// cache can name it; a registry's serial number is never reused.
inline thread_local std::uint64_t last_registry_serial = 0;
inline thread_local Registry::ThreadScopes* last_registry_scopes = nullptr;

}  // namespace detail

struct Registry::ThreadScopes {
    // Taken exclusively by the owning thread when it changes its stack while
    // the registry is shared, and shared by other threads that list it; the
    // owner reads without it.
    mutable RwLock lock;
    // By symbol: the innermost binding's index plus one, 0 for none.
    std::vector<std::uint32_t> current;
    std::vector<detail::Binding> bindings;
    // Where each scope above the base scope starts in `bindings`.
    std::vector<std::uint32_t> scope_starts;

    std::size_t depth() const { return scope_starts.size() + 1; }
    std::uint32_t innermost_start() const { return scope_starts.empty() ? 0 : scope_starts.back(); }

    Value* find(ast::SymbolId symbol) {
        if (symbol >= current.size()) return nullptr;
        const std::uint32_t at = current[symbol];
        return at == 0 ? nullptr : &bindings[at - 1].value;
    }

    // Overwrites the innermost scope's binding of the symbol, else binds it
    // there, hiding any outer binding.
    void set_local(ast::SymbolId symbol, Value value) {
        if (symbol < current.size()) {
            const std::uint32_t at = current[symbol];
            if (at != 0 && at - 1 >= innermost_start()) {
                bindings[at - 1].value = std::move(value);
                return;
            }
        } else {
            current.resize(std::max<std::size_t>(symbol + 1, current.size() * 2), 0);
        }
        const std::uint32_t hidden = current[symbol];
        bindings.push_back(detail::Binding{symbol, hidden, std::move(value)});
        current[symbol] = static_cast<std::uint32_t>(bindings.size());
    }

    void push() { scope_starts.push_back(static_cast<std::uint32_t>(bindings.size())); }

    // Unwinds the innermost scope; false at depth 1.
    template <typename Visit>
    bool pop(Visit&& visit) {
        if (scope_starts.empty()) return false;
        const std::uint32_t start = scope_starts.back();
        scope_starts.pop_back();
        while (bindings.size() > start) {
            detail::Binding& b = bindings.back();
            current[b.symbol] = b.hidden;
            visit(b);
            bindings.pop_back();
        }
        return true;
    }

    // The index of the scope holding binding i.
    std::size_t scope_of(std::size_t i) const {
        return static_cast<std::size_t>(std::upper_bound(scope_starts.begin(), scope_starts.end(),
                                                         static_cast<std::uint32_t>(i)) -
                                        scope_starts.begin());
    }
};

struct Registry::GetterTable {
    // By symbol; null where no getter is registered.
    std::vector<std::shared_ptr<const PlainGetter>> plain;
    std::vector<std::shared_ptr<const ContextGetter>> context;
    std::vector<std::string> plain_names;
    // By symbol: 1 where either kind of getter answers, so the read of a
    // plain variable tests one byte.
    std::vector<std::uint8_t> answered;

    const PlainGetter* plain_of(ast::SymbolId s) const {
        return s < plain.size() ? plain[s].get() : nullptr;
    }
    const ContextGetter* context_of(ast::SymbolId s) const {
        return s < context.size() ? context[s].get() : nullptr;
    }
    bool any(ast::SymbolId s) const { return s < answered.size() && answered[s] != 0; }
};

// The globals, indexed by symbol, in chunks that never move once made, so a
// reader finds a slot without a lock on the table itself. Globals are never
// removed. Values are read and written under the registry's globals lock
// while the registry is shared.
class Registry::GlobalTable {
  public:
    struct Slot {
        Value value;
        bool defined = false;
        bool constant = false;
    };

    ~GlobalTable() {
        for (std::size_t c = 0; c < kChunks; ++c)
            delete[] chunks_[c].load(std::memory_order_relaxed);
    }

    Slot* find(ast::SymbolId symbol) const {
        const std::size_t c = symbol / kChunk;
        if (c >= kChunks) return nullptr;
        Slot* chunk = chunks_[c].load(std::memory_order_acquire);
        return chunk ? &chunk[symbol % kChunk] : nullptr;
    }
    Value* find_defined(ast::SymbolId symbol) const {
        Slot* slot = find(symbol);
        return slot && slot->defined ? &slot->value : nullptr;
    }
    // Made on first use; writers hold the globals lock while shared.
    Slot* slot(ast::SymbolId symbol) {
        const std::size_t c = symbol / kChunk;
        if (c >= kChunks) return nullptr;
        Slot* chunk = chunks_[c].load(std::memory_order_acquire);
        if (!chunk) {
            chunk = new Slot[kChunk];
            chunks_[c].store(chunk, std::memory_order_release);
        }
        return &chunk[symbol % kChunk];
    }
    void define(Slot& slot, ast::SymbolId symbol, Value value) {
        slot.value = std::move(value);
        if (!slot.defined) {
            slot.defined = true;
            order_.push_back(symbol);
        }
    }
    const std::vector<ast::SymbolId>& defined_in_order() const { return order_; }

  private:
    static constexpr std::size_t kChunk = 256;
    static constexpr std::size_t kChunks = std::size_t{1} << 14;
    std::unique_ptr<std::atomic<Slot*>[]> chunks_ { new std::atomic<Slot*>[ kChunks ]() };
    std::vector<ast::SymbolId> order_;
};

inline const Registry::GetterTable& Registry::getter_table() const {
    return *getters_.load(std::memory_order_acquire);
}

inline Registry::ThreadScopes& Registry::own_scopes() {
    if (detail::last_registry_serial == serial_) return *detail::last_registry_scopes;
    return own_scopes_slow();
}

inline Value Registry::read_variable(ast::SymbolId symbol) {
    if (const Value* local = own_scopes().find(symbol)) return *local;
    if (shared()) return read_global_shared(symbol);
    if (const Value* global = globals_->find_defined(symbol)) return *global;
    return Value();
}

inline Value Registry::read(ast::SymbolId symbol, const GetterContext& context) {
    const GetterTable& getters = getter_table();
    if (getters.any(symbol)) [[unlikely]]
        return read_getter(getters, symbol, context);
    return read_variable(symbol);
}

inline void Registry::push_call_scope() {
    if (!shared()) {
        own_scopes().push();
        return;
    }
    push_scope();
}

inline void Registry::drop_call_scope() {
    if (!shared()) {
        own_scopes().pop([](detail::Binding&) {});
        return;
    }
    drop_scope();
}

inline bool Registry::assign(ast::SymbolId symbol, Value& value) {
    if (!shared()) {
        GlobalTable::Slot* slot = globals_->find(symbol);
        if (!(slot && slot->constant)) {
            if (Value* local = own_scopes().find(symbol)) {
                local->swap(value);
                return true;
            }
            if (slot && slot->defined) {
                slot->value.swap(value);
                return true;
            }
        }
    }
    return set_slow(symbol, std::move(value));
}

inline void Registry::assign_local(ast::SymbolId symbol, Value& value) {
    if (!shared()) {
        ThreadScopes& own = own_scopes();
        if (symbol < own.current.size()) {
            const std::uint32_t at = own.current[symbol];
            if (at != 0 && at - 1 >= own.innermost_start()) {
                own.bindings[at - 1].value.swap(value);
                return;
            }
        }
        own.set_local(symbol, std::move(value));
        return;
    }
    set_local_slow(symbol, std::move(value));
}

inline Value* Registry::own_local(ast::SymbolId symbol) {
    return own_scopes().find(symbol);
}

inline Value Registry::get_with_context(ast::SymbolId symbol, const GetterContext& context) {
    const GetterTable& getters = getter_table();
    if (getters.any(symbol)) {
        if (const ContextGetter* getter = getters.context_of(symbol)) return (*getter)(context);
        return (*getters.plain_of(symbol))();
    }
    return read_variable(symbol);
}

// While nothing is shared: a constant refuses, a local or an existing
// global takes the value; everything else goes the long way.
inline bool Registry::set(ast::SymbolId symbol, Value value) {
    if (!shared()) {
        GlobalTable::Slot* slot = globals_->find(symbol);
        if (!(slot && slot->constant)) {
            if (Value* local = own_scopes().find(symbol)) {
                *local = std::move(value);
                return true;
            }
            if (slot && slot->defined) {
                slot->value = std::move(value);
                return true;
            }
        }
    }
    return set_slow(symbol, std::move(value));
}

inline void Registry::set_local(ast::SymbolId symbol, Value value) {
    if (!shared()) {
        own_scopes().set_local(symbol, std::move(value));
        return;
    }
    set_local_slow(symbol, std::move(value));
}

}  // namespace vezezavor::interp
