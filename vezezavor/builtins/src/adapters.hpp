#pragma once
// Adapters that turn a plain value function into a builtin body, so the
// tables can name the function the tests call directly.

#include <span>

#include "vezezavor/builtins/builtin.hpp"

namespace vezezavor::builtins::adapters {

template <Value (*F)(const Value&)>
Value unary(CallContext&, std::span<Value> args) {
    return F(args[0]);
}

template <Value (*F)(const Value&, const Value&)>
Value binary(CallContext&, std::span<Value> args) {
    return F(args[0], args[1]);
}

template <Value (*F)(const Value&, const Value&, const Value&)>
Value ternary(CallContext&, std::span<Value> args) {
    return F(args[0], args[1], args[2]);
}

}  // namespace vezezavor::builtins::adapters
