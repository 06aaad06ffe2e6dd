#pragma once
// A strict JSON reader that remembers where each value, key and closing
// bracket stands, so that record rules broken in iap.json can be reported
// with their line and column. Syntax errors carry their position too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"

namespace vezezavor::iap_config::json {

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;  // of the byte, from 1; 0 before the first one
};

struct Error {
    std::string description;
    Position at;
};

// " at line {} column {}" appended to the description.
std::string describe(const Error& error);

struct Member;

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    Position at;   // the first byte of the value
    Position end;  // the last byte (the closing bracket of an array or object)
    bool boolean = false;
    // Numbers keep their text; an integer without sign, fraction or exponent
    // that fits also keeps its value.
    std::string text;  // the number's text or the decoded string
    bool is_unsigned = false;
    std::uint64_t unsigned_value = 0;
    std::vector<Value> items;
    std::vector<Member> members;
};

struct Member {
    std::string key;
    Position key_at;
    Value value;
};

// Only white space may follow the value. Arrays and objects nest at most
// kMaxDepth deep.
inline constexpr std::size_t kMaxDepth = 128;
common::Result<Value, Error> parse(std::string_view text);

// "null", "boolean `true`", "integer `-5`", "floating point `1.5`",
// "string \"abc\"", "array", "object": what a type error found.
std::string found(const Value& value);

}  // namespace vezezavor::iap_config::json
