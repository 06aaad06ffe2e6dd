#pragma once
// The file builtins: EOF, LOADTEXT, LOADJSON, FILEEXISTS, ASARRAY, ISOPEN,
// LOC and LOF. Files are reached through the context's I/O bus, handles and
// DATA blocks through its file-handle manager. LOADTEXT, LOADJSON and
// ASARRAY are the only builtins that raise runtime errors.

#include <cstdint>
#include <span>
#include <string_view>

#include "vezezavor/builtins/builtin.hpp"
#include "vezezavor/builtins/json.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::builtins::fileio {

inline constexpr std::string_view kJsonParseErrorPrefix = "JSON parse error: ";
inline constexpr std::string_view kJsonParseErrorHint = "Check that the file contains valid JSON";
inline constexpr std::string_view kBlockNotFoundMessage = "DATA block '{}' not found";

// A handle argument: the low 8 bits of its integer value (EOF(257) asks
// about #1).
std::uint8_t handle_number(const Value& handle);

// The 8 file builtins in registration order.
std::span<const BuiltinSpec> builtins();

}  // namespace vezezavor::builtins::fileio
