#pragma once
// Helpers shared by the evaluator and the assignment executor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vezezavor/interp/function_table.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::exec {

// Subscripts as array indices; none when one is negative.
std::optional<std::vector<std::size_t>> to_indices(std::span<const std::int64_t> indices);

// The member name an object subscript addresses: the index in decimal.
std::string member_key(std::int64_t index);

// The element of an array or the member of an object that a call-syntax
// subscript reads; Integer 0 when it addresses nothing.
Value subscript_container(const Value& target, std::span<const Value> args);

}  // namespace vezezavor::exec
