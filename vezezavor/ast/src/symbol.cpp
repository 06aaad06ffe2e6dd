/*
 * Keeps one process-wide symbol table: a mutex-guarded list of names and a map from name to
 * number, where a symbol's number is its position in the list plus one. intern looks up a name or
 * appends it, and symbol_name reads a name back under the same lock. symbol_limit reads an atomic
 * counter without taking the lock.
 */
#include "vezezavor/ast/symbol.hpp"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace vezezavor::ast {
namespace {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

struct SymbolTable {
    std::mutex mutex;
    // Entry i is the name of symbol i + 1; a deque keeps names in place.
    std::deque<std::string> names;
    // Keys point into the strings held in names, so those strings must stay where they are.
    std::unordered_map<std::string_view, SymbolId, NameHash, std::equal_to<>> ids;
    std::atomic<SymbolId> limit{1};
};

SymbolTable& table() {
    static SymbolTable* t =
        new SymbolTable();  // never destroyed: detached threads may outlive main
    return *t;
}

const std::string kNoName;

}  // namespace

SymbolId intern(std::string_view name) {
    SymbolTable& t = table();
    std::lock_guard lock(t.mutex);
    if (auto it = t.ids.find(name); it != t.ids.end()) return it->second;
    t.names.emplace_back(name);
    // The first name gets 1, which keeps 0 free for no symbol. After three names, the next one
    // gets 4 and limit becomes 5.
    const auto id = static_cast<SymbolId>(t.names.size());
    t.ids.emplace(std::string_view(t.names.back()), id);
    // The release store pairs with the acquire load in symbol_limit.
    t.limit.store(id + 1, std::memory_order_release);
    return id;
}

const std::string& symbol_name(SymbolId id) {
    SymbolTable& t = table();
    std::lock_guard lock(t.mutex);
    if (id == 0 || id > t.names.size()) return kNoName;
    return t.names[id - 1];
}

SymbolId symbol_limit() {
    return table().limit.load(std::memory_order_acquire);
}

}  // namespace vezezavor::ast
