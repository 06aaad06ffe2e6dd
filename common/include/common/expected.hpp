/*
 * Holds either a value or an error, never both: Result<T, E> keeps them in one variant, and
 * Result<void, E> keeps an error beside a failure flag. The Unexpected wrapper is what marks an
 * argument as an error, so that a Result is built from a plain value or from unexpected(error).
 * Accessors assert which side is held, so callers test has_value() or the bool conversion first.
 */
#pragma once
// A minimal expected-style result: GCC 12 has no std::expected. Operations
// that can fail return Result<T, E>; nothing throws across a component
// boundary.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

template <typename E>
class Unexpected {
  public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

  private:
    E error_;
};

// The error type is decayed, so unexpected("text") yields Unexpected<const char*>, which a Result
// with a std::string error accepts through the constrained constructor.
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
  public:
    // Success with a value-initialised T, e.g. Result<int>() holds 0.
    Result() requires std::is_default_constructible_v<T> : data_(std::in_place_index<0>) {}
    Result(const T& value) : data_(std::in_place_index<0>, value) {}
    Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
    // Any error type convertible to E is accepted; the wrapped error is moved in.
    template <typename U>
    requires std::is_constructible_v<E, U> Result(Unexpected<U> error)
        : data_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return data_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Precondition: has_value() is true.
    T& value() & {
        assert(has_value());
        return std::get<0>(data_);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(data_);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(data_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!has_value());
        return std::get<1>(data_);
    }
    const E& error() const& {
        assert(!has_value());
        return std::get<1>(data_);
    }
    E&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(data_));
    }

    // Returns a copy of the held value, or the fallback converted to T when an error is held.
    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    // Built only through in_place_index, so index 0 is the value and index 1 the error, even when
    // T and E are the same type.
    std::variant<T, E> data_;
};

// Result of an operation with nothing to return but success.
template <typename E>
class [[nodiscard]] Result<void, E> {
  public:
    // Default construction means success; E must be default-constructible because error_ is always
    // present.
    Result() = default;
    template <typename U>
    requires std::is_constructible_v<E, U> Result(Unexpected<U> error)
        : error_(std::move(error).error()), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }
    E& error() & {
        assert(failed_);
        return error_;
    }
    const E& error() const& {
        assert(failed_);
        return error_;
    }
    E&& error() && {
        assert(failed_);
        return std::move(error_);
    }

  private:
    E error_{};
    bool failed_ = false;
};

}  // namespace common
