#pragma once
// Identifiers interned to dense numbers. The interpreter finds a variable by
// its symbol's number (an array index) instead of hashing its name; the
// name stays in the node for messages, the trace and the listings.
//
// The table is one per process and only grows: a symbol means the same name
// in every tree and every run, so trees built separately (tests, handlers)
// and registries made before or after them agree without translation.
// Names are interned as given; the syntax tree stores them upper-cased.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace vezezavor::ast {

// 0 is no symbol.
using SymbolId = std::uint32_t;

// The symbol of a name, made on first use. Takes a lock: the builders call
// it once per identifier, the interpreter only for names it meets at run
// time (names in strings, trees built by hand).
SymbolId intern(std::string_view name);

// The name of a symbol; the empty text for 0 or an unknown number.
const std::string& symbol_name(SymbolId id);

// One more than the largest symbol made so far.
SymbolId symbol_limit();

// The symbol of a node's name, kept beside the name. The builders fill it;
// a node built by hand gets it on first use, so the hot path reads one word.
// Copies carry the number along (it is the same in every tree).
class SymbolSlot {
  public:
    SymbolSlot() = default;
    explicit SymbolSlot(SymbolId id) : id_(id) {}
    SymbolSlot(const SymbolSlot& other) : id_(other.id_.load(std::memory_order_relaxed)) {}
    SymbolSlot& operator=(const SymbolSlot& other) {
        id_.store(other.id_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    SymbolId get(std::string_view name) const {
        const SymbolId id = id_.load(std::memory_order_relaxed);
        return id != 0 ? id : resolve(name);
    }
    void set(SymbolId id) { id_.store(id, std::memory_order_relaxed); }

  private:
    SymbolId resolve(std::string_view name) const {
        const SymbolId id = intern(name);
        id_.store(id, std::memory_order_relaxed);
        return id;
    }

    // Several threads may resolve one node at once; they store the same number.
    mutable std::atomic<SymbolId> id_{0};
};

}  // namespace vezezavor::ast
