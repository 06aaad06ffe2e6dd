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
// thread's locals are a shallow-binding stack. Per thread, `cells[symbol]`
// is where a read of that name lands: the value of its innermost binding,
// or the global's slot once the thread has met it defined, or nothing yet.
// Every binding remembers the cell it hides, so popping a scope restores
// the cells of the bindings above the scope's start. A read is therefore
// the same cost at any depth, with the same visibility as a search from the
// innermost scope outwards, and the interpreter can read and write a
// variable in place through its cell (`peek`, `assign_target`,
// `innermost_target`). Bindings never move while they live, nor do global
// slots, so a cell stays valid until the thread changes its scopes.
//
// Concurrency. A thread's binding stack is written only by that thread and
// read by it without a lock. Every other piece of shared state (the globals,
// the constant marks, the other threads' stacks seen by the listings) is
// guarded only while the registry is shared: a registry made on its own is
// shared from the start; one that an execution context owns
// (`owned_by_contexts`) is shared while another thread may run program
// code. Language threads, timers and event runs count from the moment their
// context is made (on a thread that already runs program code, before their
// own thread starts) until it is gone. A thread that runs program code only
// now and then (the pattern tick thread) counts only during a turn
// (`ask_turn` .. `end_turn`). While nothing is shared the one running
// thread reads and writes without any lock; readers on other threads (a
// debugger) then read while that thread is held at a statement boundary,
// which orders them after its writes. Getters live in an immutable table
// that is replaced as a whole on registration, so a read takes no lock for
// them and a getter may itself use the registry. No operation holds two
// registry locks at once.
//
// Turns. The thread that runs the program (the owner) tests the sharing on
// every access, so it may be half-way through an unlocked one when a turn
// begins. A turn therefore waits until the owner can no longer be inside
// one: it has passed a statement boundary since the turn was asked for
// (where it sees the notice of `announce_turns_in` and calls
// `answer_turn_requests`), or it waits outside program code (`owner_waits`
// .. `owner_runs`), or it runs no program at all. Every access after that
// sees the registry shared.

#include <algorithm>
#include <chrono>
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
    // The stack of local scopes of one thread (below).
    struct ThreadScopes;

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
    // A procedure call's scope with its parameters: pushes a scope and binds
    // `symbol_at(i)` to `values[i]` for each i below `count`, in order,
    // taking the values out.
    template <typename SymbolAt>
    void enter_call(std::size_t count, SymbolAt&& symbol_at, Value* values);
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

    // In-place access for the interpreter; each gives null where the
    // operation needs more than the cell (the caller then takes the long
    // way through read/assign/assign_local). Valid until the calling
    // thread's scopes change.
    //
    // What a read of the symbol finds: the innermost local, else the
    // defined global while unshared. Null for a pseudo-variable, a shared
    // global and a name without a value.
    [[gnu::always_inline]] const Value* peek(ast::SymbolId symbol);
    // What an assignment writes while unshared, when the name is no
    // constant and has a value: the innermost local, else the global.
    [[gnu::always_inline]] Value* assign_target(ast::SymbolId symbol);
    // The innermost scope's binding of the symbol while unshared (what
    // set_local writes).
    [[gnu::always_inline]] Value* innermost_target(ast::SymbolId symbol);

    // An innermost-scope cell kept across statements by the thread that
    // pinned it (a FOR loop's variable): it holds while the registry is
    // unshared and neither the thread's bindings nor the getters changed.
    // Reading through it gives what a read of the name gives unless a
    // pseudo-variable answers for the name.
    struct Pin {
        ThreadScopes* scopes = nullptr;
        std::uint64_t generation = 0;
        std::uint64_t key = 0;
        Value* cell = nullptr;
    };
    Pin pin_innermost(ast::SymbolId symbol);
    [[gnu::always_inline]] bool holds(const Pin& pin) const;
    // As get_with_context without the context getters (the debugger's read).
    Value get(std::string_view name);
    // Whether a pseudo-variable answers reads of this symbol.
    bool is_pseudo(ast::SymbolId symbol) const;

    // See the header comment: an execution context's registry is unshared
    // while no other thread may run program code.
    void owned_by_contexts();
    // Whether another thread may use the registry now.
    bool is_shared() const { return shared(); }
    void enter_shared();
    void leave_shared();

    // A turn of a thread that runs program code now and then (see the header
    // comment). `ask_turn` shares the registry and returns the ticket that
    // the owner's answer must reach; the turn begins once
    // `turn_answered` holds, when the owner cannot be inside an unlocked
    // access any more. An ask stays up until `end_turn`, which also ends an
    // ask never answered.
    std::uint64_t ask_turn();
    bool turn_answered(std::uint64_t ticket) const;
    // Waits for the answer until `deadline`; `give_up`, asked while the
    // owner is slow to answer, ends the wait sooner. Whether it came.
    bool wait_for_answer(std::uint64_t ticket, std::chrono::steady_clock::time_point deadline,
                         const std::function<bool()>& give_up) const;
    void end_turn() { leave_shared(); }
    // Whether a turn waits for the owner's answer.
    bool turn_requested() const { return turn_requested_.load(std::memory_order_relaxed) != 0; }
    // Where else a waiting turn is announced: `bit` of a word that the owner
    // tests between statements anyway, set while `turn_requested` holds.
    void announce_turns_in(std::shared_ptr<std::atomic<std::uint32_t>> word, std::uint32_t bit);
    // The owner's answer: every access from now on sees the registry shared.
    void answer_turn_requests();
    // The owner runs program code from now on (its run begins, a wait ends).
    void owner_runs();
    // The owner waits outside program code (a sleep, a full queue, a reply,
    // the end of its run): turns need no answer from it meanwhile.
    void owner_waits();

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
    ThreadScopes* recent_scopes() const;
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

    [[gnu::always_inline]] bool may_be_constant(ast::SymbolId symbol, std::uintptr_t cell) const;
    Value read_global_unshared(ThreadScopes& own, ast::SymbolId symbol);
    void mark_pseudo(ThreadScopes& own) const;

    const std::uint64_t serial_;
    // The serial number in the high bits, the number of getter
    // registrations in the low ones: a thread whose stack has seen this key
    // has its pseudo marks up to date.
    std::atomic<std::uint64_t> scope_key_;
    std::atomic<int> sharers_{1};
    // Set while a turn waits for the owner's answer.
    std::atomic<std::uint32_t> turn_requested_{0};
    struct Handoff;
    const std::unique_ptr<Handoff> handoff_;
    // Set by the first CONST: until then no assignment looks for the mark.
    std::atomic<bool> has_constants_{false};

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

// One binding of a thread's stack. The value comes first, so a cell that
// names it names the binding.
struct Binding {
    Value value;
    // The cell of the symbol before this binding was made.
    std::uintptr_t hidden = 0;
    ast::SymbolId symbol = 0;
    // Its position in the stack.
    std::uint32_t index = 0;
};

// A stack of bindings in fixed chunks, so a binding never moves while it
// lives and a cell may point at it.
class BindingStack {
  public:
    std::size_t size() const { return size_; }
    Binding& operator[](std::size_t i) { return chunks_[i >> kBits][i & kMask]; }
    const Binding& operator[](std::size_t i) const { return chunks_[i >> kBits][i & kMask]; }
    Binding& back() { return (*this)[size_ - 1]; }

    Binding& push() {
        if (size_ == capacity_) grow();
        Binding& b = (*this)[size_];
        b.index = static_cast<std::uint32_t>(size_);
        ++size_;
        return b;
    }
    // Drops the top binding's value.
    void pop() {
        back().value = Value();
        --size_;
    }

  private:
    static constexpr std::size_t kBits = 8;
    static constexpr std::size_t kSize = std::size_t{1} << kBits;
    static constexpr std::size_t kMask = kSize - 1;
    void grow() {
        chunks_.push_back(std::make_unique<Binding[]>(kSize));
        capacity_ += kSize;
    }
    std::vector<std::unique_ptr<Binding[]>> chunks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The stack this thread used last, for the read and write of every variable;
// before the first, a stack that belongs to no registry. The registry's
// thread slot keeps that stack alive for as long as the cache can name it; a
// registry's serial number is never reused.
extern Registry::ThreadScopes no_scopes;
inline thread_local Registry::ThreadScopes* last_registry_scopes = &no_scopes;

}  // namespace detail

struct Registry::ThreadScopes {
    // A cell naming a global slot carries this bit; one naming a binding
    // does not.
    static constexpr std::uintptr_t kGlobal = 1;
    // The cell of a name a pseudo-variable answers for carries this bit
    // whatever else it names, so that an in-place read gives way to the
    // getter. Bindings pass it on to the cells they hide.
    static constexpr std::uintptr_t kPseudo = 2;
    static constexpr std::uintptr_t kMarks = kGlobal | kPseudo;

    // Taken exclusively by the owning thread when it changes its stack while
    // the registry is shared, and shared by other threads that list it; the
    // owner reads without it.
    mutable RwLock lock;
    // By symbol: the value a read finds (see the header comment); 0 where
    // the thread knows of none.
    std::vector<std::uintptr_t> cells;
    detail::BindingStack bindings;
    // Where each scope above the base scope starts in `bindings`.
    std::vector<std::uint32_t> scope_starts;
    // The serial number of the registry the stack belongs to.
    std::uint64_t registry_serial = 0;
    // The registry's `scope_key` when the pseudo marks in `cells` were last
    // brought up to date; it changes with every getter registered.
    std::uint64_t key_seen = 0;
    // Changes whenever a binding is made or unwound, so that a cell kept
    // across statements can be checked (`Registry::Pin`).
    std::uint64_t generation = 0;
    std::uint32_t cell_count = 0;

    std::size_t depth() const { return scope_starts.size() + 1; }
    std::uint32_t innermost_start() const { return scope_starts.empty() ? 0 : scope_starts.back(); }

    std::uintptr_t cell(ast::SymbolId symbol) const {
        return symbol < cell_count ? cells[symbol] : 0;
    }
    static bool is_local(std::uintptr_t cell) {
        return (cell & ~kMarks) != 0 && (cell & kGlobal) == 0;
    }
    static Value* value_of(std::uintptr_t cell) { return reinterpret_cast<Value*>(cell & ~kMarks); }
    static detail::Binding& binding_of(std::uintptr_t cell) {
        return *reinterpret_cast<detail::Binding*>(cell & ~kMarks);
    }

    // The innermost binding's value; null without one.
    Value* find(ast::SymbolId symbol) const {
        const std::uintptr_t c = cell(symbol);
        return is_local(c) ? value_of(c) : nullptr;
    }

    // Remembers where the defined global of a symbol lives, unless a local
    // answers for it.
    void cache_global(ast::SymbolId symbol, Value* global) {
        grow(symbol);
        const std::uintptr_t now = cells[symbol];
        if ((now & ~kMarks) == 0)
            cells[symbol] = reinterpret_cast<std::uintptr_t>(global) | kGlobal | (now & kPseudo);
    }

    // The innermost scope's binding of the symbol; null without one.
    Value* innermost(ast::SymbolId symbol) const {
        const std::uintptr_t c = cell(symbol);
        return is_local(c) && binding_of(c).index >= innermost_start() ? value_of(c) : nullptr;
    }

    // Overwrites the innermost scope's binding of the symbol, else binds it
    // there, hiding any outer binding.
    void set_local(ast::SymbolId symbol, Value value) { assign_local(symbol, value); }
    // The same taking the value out of `value`, which is left holding what
    // it replaced.
    [[gnu::always_inline]] void assign_local(ast::SymbolId symbol, Value& value) {
        if (Value* here = innermost(symbol)) {
            here->swap(value);
            return;
        }
        grow(symbol);
        detail::Binding& b = bindings.push();
        b.value.swap(value);
        b.hidden = cells[symbol];
        b.symbol = symbol;
        cells[symbol] = reinterpret_cast<std::uintptr_t>(&b) | (b.hidden & kPseudo);
        ++generation;
    }

    // Gives every name of the table its pseudo mark (names once answered
    // stay answered).
    template <typename IsPseudo>
    void mark_pseudo(std::size_t limit, IsPseudo&& is_pseudo, std::uint64_t key) {
        for (std::size_t symbol = 0; symbol < limit; ++symbol) {
            if (!is_pseudo(symbol)) continue;
            grow(static_cast<ast::SymbolId>(symbol));
            cells[symbol] |= kPseudo;
        }
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            if (is_pseudo(bindings[i].symbol)) bindings[i].hidden |= kPseudo;
        }
        key_seen = key;
    }

    void push() { scope_starts.push_back(static_cast<std::uint32_t>(bindings.size())); }

    // Unwinds the innermost scope; false at depth 1.
    template <typename Visit>
    bool pop(Visit&& visit) {
        if (scope_starts.empty()) return false;
        const std::uint32_t start = scope_starts.back();
        scope_starts.pop_back();
        if (bindings.size() > start) ++generation;
        while (bindings.size() > start) {
            detail::Binding& b = bindings.back();
            cells[b.symbol] = b.hidden;
            visit(b);
            bindings.pop();
        }
        return true;
    }

    // The index of the scope holding binding i.
    std::size_t scope_of(std::size_t i) const {
        return static_cast<std::size_t>(std::upper_bound(scope_starts.begin(), scope_starts.end(),
                                                         static_cast<std::uint32_t>(i)) -
                                        scope_starts.begin());
    }

    void grow(ast::SymbolId symbol) {
        if (symbol >= cell_count) {
            cells.resize(std::max<std::size_t>(symbol + 1, cells.size() * 2), 0);
            cell_count = static_cast<std::uint32_t>(cells.size());
        }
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
    ThreadScopes* recent = detail::last_registry_scopes;
    if (recent->registry_serial == serial_) return *recent;
    return own_scopes_slow();
}

// The calling thread's stack when it is the one the thread used last and
// its pseudo marks are up to date, else null; the in-place operations then
// leave the work to the long way, which finds the stack and updates the
// marks. Without a call, so that their callers stay leaves.
inline Registry::ThreadScopes* Registry::recent_scopes() const {
    ThreadScopes* recent = detail::last_registry_scopes;
    return recent->key_seen == scope_key_.load(std::memory_order_acquire) ? recent : nullptr;
}

inline Value Registry::read_variable(ast::SymbolId symbol) {
    ThreadScopes& own = own_scopes();
    if (own.key_seen != scope_key_.load(std::memory_order_acquire)) [[unlikely]]
        mark_pseudo(own);
    const std::uintptr_t cell = own.cell(symbol);
    if (ThreadScopes::is_local(cell)) return *ThreadScopes::value_of(cell);
    if (shared()) return read_global_shared(symbol);
    if (const Value* global = ThreadScopes::value_of(cell)) return *global;
    return read_global_unshared(own, symbol);
}

inline Value Registry::read(ast::SymbolId symbol, const GetterContext& context) {
    const GetterTable& getters = getter_table();
    if (getters.any(symbol)) [[unlikely]]
        return read_getter(getters, symbol, context);
    return read_variable(symbol);
}

// The pseudo marks are brought up to date by the long way's read, so a
// stale table only sends reads the long way until then.
inline const Value* Registry::peek(ast::SymbolId symbol) {
    const ThreadScopes* own = recent_scopes();
    if (!own) [[unlikely]]
        return nullptr;
    const std::uintptr_t cell = own->cell(symbol);
    if ((cell & ThreadScopes::kMarks) == 0) return reinterpret_cast<const Value*>(cell);
    if ((cell & ThreadScopes::kMarks) != ThreadScopes::kGlobal || shared()) return nullptr;
    return ThreadScopes::value_of(cell);
}

// Whether the constant mark must be looked up for an assignment through
// this cell: never before the first CONST of the run.
inline bool Registry::may_be_constant(ast::SymbolId symbol, std::uintptr_t cell) const {
    if (!has_constants_.load(std::memory_order_relaxed)) return false;
    const GlobalTable::Slot* slot =
        (cell & ThreadScopes::kGlobal)
            ? reinterpret_cast<const GlobalTable::Slot*>(ThreadScopes::value_of(cell))
            : globals_->find(symbol);
    return slot && slot->constant;
}

inline Value* Registry::assign_target(ast::SymbolId symbol) {
    const ThreadScopes* own = recent_scopes();
    if (!own || shared()) return nullptr;
    const std::uintptr_t cell = own->cell(symbol);
    if ((cell & ~ThreadScopes::kMarks) == 0 || may_be_constant(symbol, cell)) return nullptr;
    return ThreadScopes::value_of(cell);
}

inline Value* Registry::innermost_target(ast::SymbolId symbol) {
    const ThreadScopes* own = recent_scopes();
    if (!own || shared()) return nullptr;
    return own->innermost(symbol);
}

inline Registry::Pin Registry::pin_innermost(ast::SymbolId symbol) {
    ThreadScopes* own = recent_scopes();
    if (!own || shared()) return Pin{};
    Value* cell = own->innermost(symbol);
    if (!cell) return Pin{};
    return Pin{own, own->generation, own->key_seen, cell};
}

inline bool Registry::holds(const Pin& pin) const {
    return pin.cell && !shared() && pin.scopes->generation == pin.generation &&
           pin.key == scope_key_.load(std::memory_order_acquire);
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

template <typename SymbolAt>
inline void Registry::enter_call(std::size_t count, SymbolAt&& symbol_at, Value* values) {
    if (!shared()) [[likely]] {
        ThreadScopes& own = own_scopes();
        own.push();
        for (std::size_t i = 0; i < count; ++i) own.assign_local(symbol_at(i), values[i]);
        return;
    }
    push_scope();
    for (std::size_t i = 0; i < count; ++i) set_local_slow(symbol_at(i), std::move(values[i]));
}

inline bool Registry::assign(ast::SymbolId symbol, Value& value) {
    if (Value* target = assign_target(symbol)) {
        target->swap(value);
        return true;
    }
    return set_slow(symbol, std::move(value));
}

inline void Registry::assign_local(ast::SymbolId symbol, Value& value) {
    if (!shared()) {
        own_scopes().assign_local(symbol, value);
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
    if (Value* target = assign_target(symbol)) {
        *target = std::move(value);
        return true;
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
