#pragma once
// The string builtins. Text is UTF-8; positions and counts are in
// characters, except LEN (bytes) and INSTR (a byte offset).

#include <span>
#include <string_view>

#include "vezezavor/builtins/builtin.hpp"
#include "vezezavor/builtins/json.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::builtins::strings {

// True when the whole text matches the pattern: "*" any run of characters,
// "?" exactly one, anything else itself; case-sensitive, no escapes. Runs in
// O(len(text) x len(pattern)) time whatever the pattern.
bool wildcard_match(std::string_view text, std::string_view pattern);

// True when the regular expression (RE2 syntax) matches anywhere in the
// text; false when it does not compile. Matching takes linear time and
// bounded memory, whatever the pattern.
bool regex_match(std::string_view text, std::string_view pattern);

Value len(const Value& s);
Value left(const Value& s, const Value& n);
Value right(const Value& s, const Value& n);
Value mid(const Value& s, const Value& start, const Value& length);
Value chr(const Value& code);
Value asc(const Value& s);
Value instr(const Value& haystack, const Value& needle);
Value trim(const Value& s);
Value ltrim(const Value& s);
Value rtrim(const Value& s);
Value ucase(const Value& s);
Value lcase(const Value& s);
Value space(const Value& n);
Value string_(const Value& n, const Value& ch);
Value replace(const Value& s, const Value& search, const Value& replacement);
Value str(const Value& n);
Value val(const Value& s);
Value hex(const Value& n);
Value oct(const Value& n);
Value split(const Value& s, const Value& delim);
Value join(const Value& arr, const Value& delim);

// The 25 string builtins in registration order. SERIALIZE$ of a value that
// has no JSON form reports a runtime error under "SERIALIZE$" and gives the
// empty string.
std::span<const BuiltinSpec> builtins();

}  // namespace vezezavor::builtins::strings
