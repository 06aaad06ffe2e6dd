#pragma once
// The JSON form of values: one writer (SERIALIZE$, SAVEJSON) and two readers
// over one mapping (DESERIALIZE$ from text, LOADJSON from a parsed tree).

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/expected.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::builtins {

// Arrays and objects nested deeper than this are refused by the writer and
// by the readers, so neither can exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

inline constexpr std::string_view kJsonSelfContainingMessage =
    "the value contains itself, so it has no JSON form";
inline constexpr std::string_view kJsonTooDeepMessage =
    "the value is nested more than 512 levels deep";
inline constexpr std::string_view kJsonTooDeepParseMessage =
    "arrays and objects are nested more than 512 levels deep";

// Parses exactly one JSON value (white space around it allowed). The error
// is the reader's own description of the fault.
common::Result<nlohmann::json, std::string> parse_json(std::string_view text);

}  // namespace vezezavor::builtins

namespace vezezavor::builtins::strings {

// The JSON text of a value, without white space. Fails only for a value that
// contains itself (kJsonSelfContainingMessage) or is nested deeper than
// kMaxJsonDepth (kJsonTooDeepMessage).
common::Result<std::string, std::string> value_to_json(const Value& value);

// DESERIALIZE$: blank text gives the empty String, text that is not one JSON
// value gives the trimmed text itself; otherwise the converted value, object
// members stored in byte order of their names.
Value json_to_value(std::string_view text);

}  // namespace vezezavor::builtins::strings

namespace vezezavor::builtins::fileio {

// LOADJSON's mapping of an already parsed tree; object members are gathered
// under their names as written and then upper-cased by `Object::from_map`.
Value json_to_value(const nlohmann::json& tree);

}  // namespace vezezavor::builtins::fileio
