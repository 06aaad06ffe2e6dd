#pragma once
// Private layout of the heap boxes behind Value, and the per-thread state of
// the walks that descend into nested containers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "vezezavor/value/memory_budget.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::detail {

// A string longer than the inline capacity: header followed by the bytes.
struct StrRep : RcBase {
    std::size_t size = 0;

    // What character-position queries learn about the text (char_positions.cpp).
    // The bytes never change, so whatever one query finds holds for every copy
    // on every thread; each field is one atomic word, read and written relaxed.
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
    // Bytes in the leading run of ASCII, where a character position is its
    // byte offset; the size for an all-ASCII text.
    mutable std::atomic<std::uint32_t> ascii_prefix{kUnknown};
    // Characters in the whole text, once a walk has reached its end.
    mutable std::atomic<std::uint32_t> chars{kUnknown};
    // The last position a walk beyond the ASCII run reached, as a character
    // count in the high half and its byte offset in the low half: a program
    // that comes back to it, or steps on from it, walks only the difference.
    mutable std::atomic<std::uint64_t> mark{0};

    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
    const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }

    static StrRep* allocate(std::size_t size) {
        if (size > kMaxStringBytes) throw SizeLimitError(kStringLimitMessage);
        memory_budget::charge(sizeof(StrRep) + size);
        void* memory;
        try {
            memory = ::operator new(sizeof(StrRep) + size);
        } catch (...) {
            memory_budget::release(sizeof(StrRep) + size);
            throw;
        }
        auto* rep = new (memory) StrRep;
        rep->size = size;
        return rep;
    }
    static void destroy(StrRep* rep) noexcept {
        memory_budget::release(sizeof(StrRep) + rep->size);
        rep->~StrRep();
        ::operator delete(rep);
    }
};

// An immutable record shared by the copies of one Value.
template <typename T>
struct Box : RcBase {
    explicit Box(T v) : value(std::move(v)) {}
    T value;
};

// Nested walks (display, equality, deep copy) stop descending at this depth,
// so that a pathological nest cannot exhaust the stack.
inline constexpr std::size_t kMaxNesting = 1000;

struct ValueAccess {
    static Value adopt(Value::Tag tag, RcBase* p) noexcept {
        Value v;
        v.tag_ = tag;
        v.heap_ = true;
        v.u_.p = p;
        return v;
    }
    static RcBase* heap(const Value& v) noexcept { return v.u_.p; }
    template <typename T>
    static const T& boxed(const Value& v) noexcept {
        return static_cast<const Box<T>*>(v.u_.p)->value;
    }
    template <typename T>
    static T& boxed_mut(Value& v);

    static ArrayRep* array_rep(const Value& v) noexcept { return static_cast<ArrayRep*>(v.u_.p); }
    static ObjectRep* object_rep(const Value& v) noexcept {
        return static_cast<ObjectRep*>(v.u_.p);
    }
    static ArrayRep* rep(const ArrayRef& a) noexcept { return a.rep_; }
    static ObjectRep* rep(const Object& o) noexcept { return o.rep_; }
    static ArrayRef take(ArrayRep* rep) noexcept { return ArrayRef(rep); }
    static Object take(ObjectRep* rep) noexcept { return Object(rep); }

    // A String value of `size` bytes whose storage the caller fills through
    // `*out` before the value is used.
    static Value make_string(std::size_t size, char** out);
};

template <typename T>
T& ValueAccess::boxed_mut(Value& v) {
    auto* box = static_cast<Box<T>*>(v.u_.p);
    if (box->refs.load(std::memory_order_acquire) != 1) {
        auto* copy = new Box<T>(box->value);
        v.release();
        v.u_.p = copy;
        v.heap_ = true;
        box = copy;
    }
    return box->value;
}

// Holds a container's lock shared for one scope.
class SharedHold {
  public:
    explicit SharedHold(RwLock& lock) noexcept : lock_(lock) { lock_.lock_shared(); }
    ~SharedHold() { lock_.unlock_shared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

  private:
    RwLock& lock_;
};

// The containers the current thread is inside of, per kind of walk. A
// container met again while it is still being walked is a cycle.
struct WalkState {
    std::vector<const void*> displaying;
    std::vector<std::pair<const void*, const void*>> comparing;
    std::vector<std::pair<const void*, RcBase*>> cloning;
};
WalkState& walk_state() noexcept;

// Pushes an entry for one scope.
template <typename T>
class WalkEntry {
  public:
    WalkEntry(std::vector<T>& stack, T entry) : stack_(stack) {
        stack_.push_back(std::move(entry));
    }
    ~WalkEntry() { stack_.pop_back(); }
    WalkEntry(const WalkEntry&) = delete;
    WalkEntry& operator=(const WalkEntry&) = delete;

  private:
    std::vector<T>& stack_;
};

}  // namespace vezezavor::detail
