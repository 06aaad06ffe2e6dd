#pragma once
// Helpers shared by the evaluator and the assignment executor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vezezavor/interp/exec_context.hpp"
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

// The call path once the function table has answered: a builtin or a user
// SUB or FUNCTION with its unevaluated arguments (call.cpp).
Value call_function(const interp::Function& fn, std::span<const ast::Expr> args,
                    interp::ExecContext& ctx);
// A name no callable has, written with call syntax: the element or member of
// the variable of that name, else the undefined-function error.
Value read_with_call_syntax(ast::SymbolId symbol, std::string_view name,
                            std::span<const ast::Expr> args, interp::ExecContext& ctx);
void report_undefined_function(std::string_view name, interp::ExecContext& ctx);

}  // namespace vezezavor::exec
