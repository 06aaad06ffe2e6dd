#pragma once
// The single name space of everything a program calls by name: the user's
// SUBs and FUNCTIONs and the native builtins. One table per program run,
// shared by every context.
//
// The table never changes the case of a name: entries are stored under
// their upper-cased name when they are built, and lookups pass upper-cased
// names (identifiers are upper-cased in the syntax tree).
//
// A user entry's body is an immutable block shared with every caller that
// looked it up: a definition that replaces the entry while a call is running
// gives later calls the new body and leaves the running call on the old one,
// without copying the body at each call.
//
// The call path finds an entry by its name's symbol with one lock-free array
// read (`find`) and runs it in place. For that, an entry lives as long as
// the table: a replaced entry is retired, not freed. Executing the same
// definition again (a SUB statement inside a loop) replaces nothing, so the
// retired entries grow only with real redefinitions.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/value/rw_lock.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::interp {

class ExecContext;

struct Param {
    std::string name;  // upper-cased
    bool by_ref = false;
    // The name's symbol; 0 where the maker left it out (it is then looked up).
    ast::SymbolId symbol = 0;
    friend bool operator==(const Param& a, const Param& b) {
        return a.name == b.name && a.by_ref == b.by_ref;
    }
};

// A user SUB or FUNCTION; the two differ only in how they are registered.
struct BasicFunction {
    std::string name;
    std::vector<Param> params;
    std::shared_ptr<const ast::Block> body;
    ast::SourceLoc location;
    ast::SymbolId symbol = 0;  // of the name; 0 where the maker left it out
};

// A builtin body: the calling context and the arguments in call order (the
// body may move from them). Stateless, callable from several threads at once.
using NativeBody = std::function<Value(ExecContext& context, std::span<Value> args)>;

struct NativeFunction {
    std::string name;
    std::vector<Param> params;  // all by value
    std::shared_ptr<const NativeBody> body;
    bool variadic = false;  // any number of arguments; params then empty

    static NativeFunction new_(std::string_view name, std::vector<Param> params, NativeBody body);
    static NativeFunction unary(std::string_view name, std::string_view param, NativeBody body);
    static NativeFunction binary(std::string_view name, std::string_view first,
                                 std::string_view second, NativeBody body);
    static NativeFunction nullary(std::string_view name, NativeBody body);
    static NativeFunction variadic_(std::string_view name, NativeBody body);
};

using Function = std::variant<BasicFunction, NativeFunction>;

class FunctionRegistry {
  public:
    // Replaces an entry of the same name, user or native.
    void register_basic(BasicFunction entry);
    void register_native(NativeFunction entry);

    // A copy of the entry (the body shared), looked up exactly as given; the
    // caller runs it without any lock of the table.
    std::optional<Function> get(std::string_view name) const;
    // The entry itself, shared; null when there is none.
    std::shared_ptr<const Function> get_shared(std::string_view name) const;
    // The entry of a symbol's name, valid for the life of the table; null
    // when there is none. Takes no lock.
    const Function* find(ast::SymbolId symbol) const;

    std::vector<std::string> names() const;
    std::size_t size() const;

    FunctionRegistry();
    ~FunctionRegistry();
    FunctionRegistry(const FunctionRegistry&) = delete;
    FunctionRegistry& operator=(const FunctionRegistry&) = delete;

  private:
    void insert(std::string key, std::shared_ptr<const Function> function);

    mutable RwLock lock_;
    std::unordered_map<std::string, std::shared_ptr<const Function>, NameHash, std::equal_to<>>
        functions_;
    std::vector<std::shared_ptr<const Function>> retired_;
    class SymbolIndex;
    const std::unique_ptr<SymbolIndex> by_symbol_;
};

// Entries by symbol, in chunks that never move once made.
class FunctionRegistry::SymbolIndex {
  public:
    ~SymbolIndex() {
        for (std::size_t c = 0; c < kChunks; ++c)
            delete[] chunks_[c].load(std::memory_order_relaxed);
    }
    const Function* find(ast::SymbolId symbol) const {
        const std::size_t c = symbol / kChunk;
        if (c >= kChunks) return nullptr;
        const auto* chunk = chunks_[c].load(std::memory_order_acquire);
        return chunk ? chunk[symbol % kChunk].load(std::memory_order_acquire) : nullptr;
    }
    // Under the table's write lock.
    void put(ast::SymbolId symbol, const Function* function) {
        const std::size_t c = symbol / kChunk;
        if (c >= kChunks) return;
        auto* chunk = chunks_[c].load(std::memory_order_relaxed);
        if (!chunk) {
            chunk = new std::atomic<const Function*>[kChunk]();
            chunks_[c].store(chunk, std::memory_order_release);
        }
        chunk[symbol % kChunk].store(function, std::memory_order_release);
    }

  private:
    static constexpr std::size_t kChunk = 256;
    static constexpr std::size_t kChunks = std::size_t{1} << 14;
    std::unique_ptr<std::atomic<std::atomic<const Function*>*>[]> chunks_ {
        new std::atomic<std::atomic<const Function*>*>[ kChunks ]()
    };
};

inline const Function* FunctionRegistry::find(ast::SymbolId symbol) const {
    return by_symbol_->find(symbol);
}

std::string_view function_name(const Function& function);
const std::vector<Param>& function_params(const Function& function);

}  // namespace vezezavor::interp
