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
// Concurrency: each thread's scope stack is a heap object that only its own
// thread writes, reached through a per-thread pointer without a table lookup;
// its own reads take no lock. Getters live in an immutable table that is
// replaced as a whole on registration, so a read takes no lock for them and a
// getter may itself use the registry. A thread's entry is removed when the
// thread ends. No operation holds two registry locks at once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// The local scopes of one thread; index 0 is the base scope.
class ScopeStack {
  public:
    ScopeStack() : scopes_(1) {}

    // Stores into the innermost scope that holds the name, else the innermost.
    void set(std::string_view name, Value value);
    void set_local(std::string_view name, Value value);
    const Value* find(std::string_view name) const;
    Value* find(std::string_view name);

    void push() { scopes_.emplace_back(); }
    std::optional<VariableMap> pop();

    std::size_t depth() const { return scopes_.size(); }
    const std::vector<VariableMap>& scopes() const { return scopes_; }

  private:
    std::vector<VariableMap> scopes_;
};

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
    // The removed innermost scope; none at depth 1, the base scope stays.
    std::optional<VariableMap> pop_scope();
    std::size_t scope_depth();

    // False, storing nothing, when the name is a constant.
    bool set(std::string_view name, Value value);
    void set_local(std::string_view name, Value value);
    void set_const(std::string_view name, Value value);
    bool is_const(std::string_view name) const;
    bool has_local(std::string_view name);

    Value get_with_context(std::string_view name, const GetterContext& context);
    // As get_with_context without the context getters (the debugger's read).
    Value get(std::string_view name);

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
    ThreadScopes* find_own_scopes() const;
    std::shared_ptr<ThreadScopes> scopes_of(ThreadId thread) const;
    const GetterTable& getter_table() const;
    template <typename Update>
    void publish_getters(Update&& update);

    const std::uint64_t serial_;

    mutable RwLock globals_lock_;
    const std::unique_ptr<GlobalTable> globals_;

    std::shared_ptr<ThreadTable> threads_;

    std::atomic<const GetterTable*> getters_;
    std::mutex getters_write_mutex_;
    std::vector<std::unique_ptr<const GetterTable>> getter_versions_;

    mutable RwLock constants_lock_;
    std::unordered_set<std::string, VariableNameHash, std::equal_to<>> constants_;
    std::atomic<bool> any_constants_{false};
};

}  // namespace vezezavor::interp
