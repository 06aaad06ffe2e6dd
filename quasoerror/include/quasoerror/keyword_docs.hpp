#pragma once
// The built-in keyword documentation that the error report carries for the
// keyword of a failing statement.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quasoerror {

struct KeywordDoc {
    std::string_view keyword;   // upper-case, possibly two words ("SET SPRITE")
    std::string_view category;  // "Variables", "Control Flow", "I/O", "Graphics", "Data"
    std::string_view syntax;    // one form per line
    std::string_view description;
    std::span<const std::string_view> parameters;  // "name - explanation"
    std::span<const std::string_view> examples;    // complete examples, possibly several lines
    std::span<const std::string_view> related;

    // The Markdown help text shown under an error.
    std::string format_for_error() const;
};

// The 26 records in their fixed order. Constant data, so it needs no guard and
// outlives every thread.
extern const std::array<KeywordDoc, 26> KEYWORD_DOCS;

// The record of the keyword after full Unicode upper-casing; exact match, so
// spacing must agree ("set sprite" finds "SET SPRITE", "setsprite" does not).
std::optional<KeywordDoc> get_keyword_doc(std::string_view keyword);

}  // namespace quasoerror
