#pragma once
// The failure of a parse: the furthest position the grammar reached and the
// rules it expected (or found unexpectedly) there.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vezezavor/parser/rule.hpp"

namespace vezezavor::parser {

// Message of the error given instead of a stack overflow when rules nest too
// deeply (thousands of "(" or "-" in one expression).
inline constexpr std::string_view kNestingTooDeepMessage = "nesting too deep to parse";
// Message for a text longer than the parse tree's 32-bit offsets can address.
inline constexpr std::string_view kTextTooLargeMessage = "source text too large to parse";

struct SyntaxError {
    std::size_t position = 0;  // byte offset into the parsed text
    std::size_t line = 1;
    std::size_t column = 1;        // counted in characters
    std::vector<Rule> expected;    // ascending, no repeats
    std::vector<Rule> unexpected;  // ascending, no repeats
    // The text line that holds the position, as shown in text().
    std::string shown_line;
    // The last line's message: "expected ...", "unexpected ...; expected ...",
    // "unknown parsing error", or one of the messages above.
    std::string message;

    // The six-line form (no line break after the last line):
    //    --> 3:7
    //     |
    //   3 | the shown line
    //     |       ^---
    //     |
    //     = expected ...
    std::string text() const;
};

// Builds the error for position `position` of `text` from the rules recorded
// there (in any order, repeats allowed). With a non-empty `custom_message` the
// lists are ignored and that message is shown.
SyntaxError make_syntax_error(std::string_view text, std::size_t position,
                              std::vector<Rule> expected, std::vector<Rule> unexpected,
                              std::string_view custom_message = {});

}  // namespace vezezavor::parser
