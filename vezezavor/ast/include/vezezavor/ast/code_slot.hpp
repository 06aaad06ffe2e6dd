#pragma once
// A cache beside a tree node for the interpreter's compiled form of it.
//
// The tree stays the program's record (positions, messages, the trace and
// the debugger read it); the interpreter turns an expression into a form it
// can run without re-dispatching on the node's kind at every evaluation, the
// first time it evaluates the node, and keeps it here. The tree knows
// nothing of that form beyond how to free it.
//
// A copy or a move of a node starts with an empty slot: the compiled form
// refers to the nodes it came from. Several threads may compile one node at
// once; the first to install wins and the others drop theirs.

#include <atomic>

namespace vezezavor::ast {

// The base of every compiled form, so the slot can free it.
struct CompiledCode {
    virtual ~CompiledCode() = default;
};

class CodeSlot {
  public:
    CodeSlot() = default;
    CodeSlot(const CodeSlot&) noexcept {}
    CodeSlot& operator=(const CodeSlot&) noexcept {
        reset();
        return *this;
    }
    ~CodeSlot() { reset(); }

    const CompiledCode* get() const { return code_.load(std::memory_order_acquire); }

    // Keeps `code` unless another thread installed one first; the one kept.
    const CompiledCode* install(const CompiledCode* code) const {
        const CompiledCode* expected = nullptr;
        if (code_.compare_exchange_strong(expected, code, std::memory_order_acq_rel)) return code;
        delete code;
        return expected;
    }

    // Drops the compiled form, for a node whose contents are replaced.
    void reset() { delete code_.exchange(nullptr, std::memory_order_acq_rel); }

  private:
    mutable std::atomic<const CompiledCode*> code_{nullptr};
};

}  // namespace vezezavor::ast
