/*
 * Syntax errors are built from the text, a byte position, and the rules that were expected or
 * unexpected there. make_syntax_error clamps the position and works out a line and a 1-based
 * column counted in characters. It also copies the line for display, then either writes a message
 * from the sorted rule lists or takes a custom message as given. SyntaxError::text lays these out
 * as a block: a position header, the shown line, and a caret under the column.
 */
#include "vezezavor/parser/syntax_error.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utf8.hpp"

namespace vezezavor::parser {
namespace {

// Sorting by enum value removes duplicates and gives the message a fixed order, whatever order the
// rules were recorded in.
void sort_unique(std::vector<Rule>& rules) {
    std::sort(rules.begin(), rules.end());
    rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
}

std::string enumerate(const std::vector<Rule>& rules) {
    std::string text;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Two names are joined with " or "; three or more are comma-separated with ", or " before
        // the last, so {a,b,c} gives "a, b, or c".
        if (i > 0) text += rules.size() == 2 ? " or " : (i + 1 == rules.size() ? ", or " : ", ");
        text += rule_name(rules[i]);
    }
    return text;
}

std::string message_for(const std::vector<Rule>& expected, const std::vector<Rule>& unexpected) {
    if (expected.empty() && unexpected.empty()) return "unknown parsing error";
    if (unexpected.empty()) return "expected " + enumerate(expected);
    if (expected.empty()) return "unexpected " + enumerate(unexpected);
    return "unexpected " + enumerate(unexpected) + "; expected " + enumerate(expected);
}

// The line that holds `position`, through its "\n". Line breaks are drawn as
// symbols when the error sits on one, and dropped otherwise.
std::string shown_line_at(std::string_view text, std::size_t position) {
    // The search starts one byte before position, so a position sitting on a '\n' belongs to the
    // line that break ends.
    const std::size_t previous =
        position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
    const std::size_t begin = previous == std::string_view::npos ? 0 : previous + 1;
    const std::size_t next = text.find('\n', position);
    // end includes the '\n', so a break at the position is part of the shown line.
    const std::size_t end = next == std::string_view::npos ? text.size() : next + 1;
    const std::string_view line = text.substr(begin, end - begin);
    // Only when the error points at a '\r' or '\n' are those characters drawn as U+240D and
    // U+240A, which gives the caret something to sit under.
    const bool on_break =
        position < text.size() && (text[position] == '\n' || text[position] == '\r');
    std::string shown;
    for (const char c : line) {
        if (c == '\r' || c == '\n') {
            if (on_break) shown += c == '\r' ? "\u240D" : "\u240A";
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

SyntaxError make_syntax_error(std::string_view text, std::size_t position,
                              std::vector<Rule> expected, std::vector<Rule> unexpected,
                              std::string_view custom_message) {
    SyntaxError error;
    // Clamping lets callers pass a position past the end, which then reports at the end of the
    // text.
    position = std::min(position, text.size());
    error.position = position;
    std::size_t line_start = 0;
    // Each '\n' before the position bumps the line and moves line_start past it. For "ab\ncd" at
    // position 4 there is one break, line_start is 3, and the column is count_chars(3,4)+1 = 2.
    for (std::size_t i = 0; i < position; ++i) {
        if (text[i] == '\n') {
            ++error.line;
            line_start = i + 1;
        }
    }
    error.column = detail::count_chars(text, line_start, position) + 1;
    error.shown_line = shown_line_at(text, position);
    // With a custom message, the expected and unexpected lists are left unset and the rules passed
    // in are dropped.
    if (custom_message.empty()) {
        sort_unique(expected);
        sort_unique(unexpected);
        error.message = message_for(expected, unexpected);
        error.expected = std::move(expected);
        error.unexpected = std::move(unexpected);
    } else {
        error.message = custom_message;
    }
    return error;
}

std::string SyntaxError::text() const {
    const std::string line_number = std::to_string(line);
    const std::string pad(line_number.size(), ' ');
    std::string marker;
    std::size_t offset = 0;
    // The loop steps through the shown line one decoded character per column, copying tabs and
    // writing spaces for everything else. This keeps the caret under the column when tabs widen
    // the line or characters take several bytes. It stops at the end of the line.
    for (std::size_t shown = 0; shown + 1 < column && offset < shown_line.size(); ++shown) {
        const detail::DecodedChar c = detail::decode_char(shown_line, offset);
        marker += c.code == '\t' ? '\t' : ' ';
        offset += c.length;
    }
    // {0} is padding as wide as the line number, so the gutters line up.
    return fmt::format("{0}--> {1}:{2}\n{0} |\n{1} | {3}\n{0} | {4}^---\n{0} |\n{0} = {5}", pad,
                       line_number, column, shown_line, marker, message);
}

}  // namespace vezezavor::parser
