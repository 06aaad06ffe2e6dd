#pragma once
// Owning handles used throughout the syntax tree.
//
// The tree is plain owned data: copying any part of it copies everything
// below that part. `Box<T>` is a unique owner with value semantics (copying
// a box copies the boxed value), so records that hold boxed children get a
// complete deep copy from their implicit copy constructor.

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

namespace vezezavor::ast {

// One heap-allocated `T`, owned exclusively, copied deeply.
//
// A box is never empty except after it has been moved from; the default
// constructor holds a value-initialised `T`. `T` may be incomplete where the
// box is declared (recursive records such as `Expr` rely on that).
template <typename T>
class Box {
  public:
    Box() : ptr_(std::make_unique<T>()) {}
    // Implicit so that records read naturally: `Expr::Unary{op, operand}`.
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT
    Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) {
            // Copy first: `other` may live inside the value this box releases.
            std::unique_ptr<T> copy = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
            ptr_ = std::move(copy);
        }
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() {
        assert(ptr_);
        return *ptr_;
    }
    const T& operator*() const {
        assert(ptr_);
        return *ptr_;
    }
    T* operator->() {
        assert(ptr_);
        return ptr_.get();
    }
    const T* operator->() const {
        assert(ptr_);
        return ptr_.get();
    }
    T* get() { return ptr_.get(); }
    const T* get() const { return ptr_.get(); }

  private:
    std::unique_ptr<T> ptr_;
};

}  // namespace vezezavor::ast
