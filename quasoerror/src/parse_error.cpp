/*
 * Turns the parser's raw error text into a Markdown report for a learner, and turns a file-loading
 * message into one friendly sentence. humanize_parse_error splits the text into lines and takes
 * from them the "--> line:column" pointer and the "= expected ..." list. It then finds the echoed
 * source line ("N | ...") and scans it with read_line for a string or parenthesis left open.
 * advice_for weighs the expected list and those line facts in a fixed order and returns one Advice
 * row. The report joins the location (mapped through an optional source map), the row's headline
 * and tip, and the whole parser text inside a collapsed details block.
 */
#include "quasoerror/parse_error.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "common/utf8.hpp"
#include "quasoerror/friendly.hpp"
#include "text.hpp"

namespace quasoerror {
namespace {

using text::contains;

// Lines split at line feeds, a carriage return before a line feed dropped, no
// empty line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Looping only while text remains is what drops the empty line after a final feed: "a\r\nb\n"
    // gives "a" and "b", and empty input gives no lines.
    while (start < s.size()) {
        auto end = s.find('\n', start);
        const bool has_feed = end != std::string_view::npos;
        if (!has_feed) end = s.size();
        std::string_view line = s.substr(start, end - start);
        // A carriage return is dropped only before a feed, so a lone one at the very end of the
        // text stays in the last line.
        if (has_feed && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // After a last line without a feed, end equals the size, so start passes it and the loop
        // stops.
        start = end + 1;
    }
    return lines;
}

// Decimal digits with an optional leading "+", no overflow.
std::optional<std::uint64_t> parse_line_number(std::string_view s) {
    // A bare "+" becomes empty and is refused below; a leading "-" fails the digit test.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Refuses a digit when value * 10 + digit would pass UINT64_MAX; the floor division keeps
        // the test exact, so UINT64_MAX itself still parses.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Both views point at string literals, so a row returned from advice_for stays valid after the
// call.
struct Advice {
    std::string_view headline;
    std::string_view tip;
};

constexpr Advice kUnclosedString{
    "Looks like a string isn't closed — missing a quote mark (`\"`)?",
    "Strings need a `\"` at both the start and end.\n\nExample: `PRINT \"Hello, World!\"`"};
constexpr Advice kUnclosedParen{"Looks like there's a missing closing parenthesis.",
                                "Every `(` needs a matching `)` somewhere."};

// The rule names of an expected text: the list joins them with ", ", " or "
// and ", or ", and no name holds a blank.
std::vector<std::string_view> expected_names(std::string_view expected) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start < expected.size()) {
        std::size_t end = expected.find(' ', start);
        if (end == std::string_view::npos) end = expected.size();
        std::string_view word = expected.substr(start, end - start);
        // Only a separating comma is cut: "ident," becomes "ident", while a lone "," stays a name
        // so expects_comma can still see it.
        if (word.size() > 1 && word.ends_with(',')) word.remove_suffix(1);
        // Double blanks give empty words, and the joining "or" is no name: "a, b, or c" yields a,
        // b and c.
        if (!word.empty() && word != "or") names.push_back(word);
        start = end + 1;
    }
    return names;
}

// A comma is expected only when a name is "," or has "comma" as one of its
// words: not because the list itself is joined with commas, nor for a name
// such as behavior_command.
bool expects_comma(std::string_view expected) {
    for (const std::string_view name : expected_names(expected)) {
        if (name == ",") return true;
        std::size_t start = 0;
        // Compares each underscore-separated word whole: "trailing_comma" splits into trailing and
        // comma and matches, while "behavior_command" splits into behavior and command and does
        // not.
        while (start <= name.size()) {
            std::size_t end = name.find('_', start);
            if (end == std::string_view::npos) end = name.size();
            if (name.substr(start, end - start) == "comma") return true;
            start = end + 1;
        }
    }
    return false;
}

// What the failing line shows. The parser names only the rules it
// expected, never a quote or a parenthesis that is missing: a string whose
// closing quote is missing on its line fails where it opens, and a
// parenthesis left open fails wherever the expression inside it ends.
struct LineFacts {
    bool unclosed_string = false;
    bool unclosed_paren = false;
};

// Columns count code points from 1, so a multi-byte character moves at by one while offset moves
// by its byte length.
LineFacts read_line(std::string_view shown, std::uint64_t column) {
    std::uint64_t at = 1;
    std::optional<std::uint64_t> open_string;
    std::vector<std::uint64_t> open_parens;
    std::size_t offset = 0;
    while (offset < shown.size()) {
        const common::utf8::Decoded c = common::utf8::decode(shown, offset);
        if (open_string) {
            if (c.code_point == '"') {
                // Inside a string a doubled quote is an escaped quote, not the end: both quotes
                // are stepped over and the column moves by two.
                if (offset + 1 < shown.size() && shown[offset + 1] == '"') {
                    offset += 2;
                    at += 2;
                    continue;
                }
                open_string.reset();
            }
        } else if (c.code_point == '"') {
            // Remembers the column where the string opened, to compare it with the failing column.
            open_string = at;
        } else if (c.code_point == '(') {
            open_parens.push_back(at);
        } else if (c.code_point == ')' && !open_parens.empty()) {
            open_parens.pop_back();
        }
        offset += c.length;
        ++at;
    }
    // A string counts as unclosed only if it is still open at the line's end and opened right at
    // the failing column; a parenthesis counts if the outermost one still open lies before it. In
    // `PRINT (1 + 2` the "(" sits at column 7, so any failing column past 7 sets unclosed_paren.
    return {open_string && *open_string == column,
            !open_parens.empty() && open_parens.front() < column};
}

// The shown line of the parser's text: the one that begins, after its
// blanks, with the line number and " | ".
std::optional<std::string_view> shown_line(const std::vector<std::string_view>& lines,
                                           std::uint64_t line_number) {
    const std::string prefix = fmt::format("{} | ", line_number);
    for (std::string_view line : lines) {
        const std::size_t first = line.find_first_not_of(" \t");
        // Lines holding only blanks or tabs are skipped.
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        if (line.starts_with(prefix)) return line.substr(prefix.size());
    }
    return std::nullopt;
}

// The rows in order; the failing line joins the rows of a missing quote and
// a missing parenthesis.
Advice advice_for(const std::optional<std::string_view>& expected, const LineFacts& line) {
    // Also what an expected list matching no row gets.
    constexpr Advice fallback{"I got confused by the syntax here.",
                              "Double-check the spelling and structure of this line."};
    // Without an expected list only the scan of the line can choose a row.
    if (!expected) {
        if (line.unclosed_string) return kUnclosedString;
        if (line.unclosed_paren) return kUnclosedParen;
        return fallback;
    }
    const std::string_view e = *expected;
    auto has = [&](std::string_view part) { return contains(e, part); };
    // The scan's unclosed string outranks every expected name, since such a failure is reported
    // where the string opens and the list there says nothing of quotes.
    if (line.unclosed_string || has("string_content") || has("double_quote"))
        return kUnclosedString;
    if (has("EOI")) {
        return {"There's something unexpected at the end of this line.",
                "Check for extra characters or missing line breaks."};
    }
    // A list naming both expression and statement skips this row and lands on the statement row
    // below.
    if (has("expression") && !has("statement")) {
        return {"I was expecting a value or expression here.",
                "This could be a number, string, variable, or calculation."};
    }
    // contains is a substring test, so any name holding "ident" picks this row.
    if (has("ident")) {
        return {
            "I need a name (variable, function, etc.) here.",
            "Names must start with a letter and can contain letters, numbers, and underscores."};
    }
    if (has("number") || has("integer") || has("float_number")) {
        return {"I was expecting a number here.",
                "Try a whole number like `42` or a decimal like `3.14`."};
    }
    if (has("statement")) {
        return {"I don't recognize this as a valid statement.",
                "Check the spelling and make sure you're using a supported command."};
    }
    if (has("THEN")) {
        return {"I need a `THEN` after your `IF` condition!",
                "`IF` statements need `THEN`: `IF condition THEN`"};
    }
    if (has("NEXT") || has("WEND") || has("END")) {
        return {"Looks like a block isn't closed properly.",
                "Make sure every `IF` has `END IF`, every `FOR` has `NEXT`, and every `WHILE` has "
                "`WEND`."};
    }
    // Tested word by word rather than by substring, so the commas joining the list do not make
    // every list ask for a comma.
    if (expects_comma(e)) {
        return {"I was expecting a comma here to separate values.",
                "Check that your arguments are separated by commas."};
    }
    // Comes after the comma row, so a list that expects a comma gets the comma advice even on a
    // line with an open parenthesis.
    if (line.unclosed_paren || has("right_paren") || has(")")) return kUnclosedParen;
    if (has("left_paren") || has("(")) {
        return {"I was expecting an opening parenthesis here.",
                "Function calls need parentheses: `FUNCTION(args)`"};
    }
    return fallback;
}

}  // namespace

std::string humanize_parse_error(std::string_view parser_text,
                                 std::optional<std::span<const SourceLine>> source_map) {
    const auto lines = split_lines(parser_text);

    std::optional<std::uint64_t> line_number;
    std::optional<std::string_view> column;
    std::optional<std::string_view> expected;
    // Each pointer or expected line overwrites the one before, so the last one in the text counts.
    for (const auto raw : lines) {
        const std::string_view line = text::trim(raw);
        if (line.size() > 3 && line.starts_with("--> ")) {
            std::vector<std::string_view> parts;
            std::string_view rest = line.substr(4);
            // Splits on every colon: "--> 12:7" gives "12" and "7", and only the first two fields
            // are used.
            while (true) {
                const auto colon = rest.find(':');
                parts.push_back(rest.substr(0, colon));
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
            // With fewer than two fields the earlier values stay; a first field that is not a
            // number clears line_number.
            if (parts.size() >= 2) {
                line_number = parse_line_number(parts[0]);
                // The column stays text: it is printed as written and parsed only for the line
                // scan.
                column = parts[1];
            }
        } else if (line.size() > 10 && line.starts_with("= expected ")) {
            expected = line.substr(std::string_view("= expected ").size());
        }
    }

    std::string location;
    if (line_number && *line_number != 0 && column) {
        const std::uint64_t l = *line_number;
        if (source_map && l <= source_map->size()) {
            const SourceLine& entry = (*source_map)[l - 1];
            if (entry.line != 0) {
                location = fmt::format("**Location:** `{}` line {}, column {}", entry.file,
                                       entry.line, *column);
            }
        } else {
            location = fmt::format("**Location:** line {}, column {}", l, *column);
        }
    }

    LineFacts facts;
    // The scan uses the parser's own line number, not the mapped one, because the echoed lines
    // carry the parser's numbering.
    if (line_number && column) {
        const std::optional<std::uint64_t> column_number = parse_line_number(*column);
        const std::optional<std::string_view> shown = shown_line(lines, *line_number);
        // A column that is not a number, or a line that was not echoed, leaves both facts false.
        if (column_number && shown) facts = read_line(*shown, *column_number);
    }
    const Advice advice = advice_for(expected, facts);
    std::string out(REPORT_HEADING);
    if (!location.empty()) {
        out += location;
        out += "\n\n";
    }
    out += advice.headline;
    out += "\n\n---\n\n**Vodad-tan's Tip:** ";
    out += advice.tip;
    out += "\n\nPress **F1** for help\n\n<details>\n<summary>Details</summary>\n\n```\n";
    // The parser text is repeated line by line, so carriage returns before feeds are gone and
    // every line ends in a feed.
    for (const auto raw : lines) {
        out += raw;
        out += '\n';
    }
    out += "```\n\n</details>\n";
    return out;
}

std::string humanize_preprocess_error(std::string_view message) {
    // Both wordings take the same path: the text between the first two single quotes is the file
    // name, so "File 'lib.bas' not found" names lib.bas; with fewer than two quotes the whole
    // message is shown instead.
    if (contains(message, "not found") || contains(message, "Cannot read")) {
        const auto first = message.find('\'');
        if (first != std::string_view::npos) {
            const auto second = message.find('\'', first + 1);
            if (second != std::string_view::npos) {
                return fmt::format("I can't find the file `{}` — is the path right?",
                                   message.substr(first + 1, second - first - 1));
            }
        }
        return fmt::format("I can't find that file — is the path right? ({})", message);
    }
    // Checked after the file case, so a message matching both gets the file wording.
    if (contains(message, "Circular import")) {
        return fmt::format("Uh oh, there's a circular import loop! That would go on forever. ({})",
                           message);
    }
    if (contains(message, "IMPORT requires")) {
        return "The `IMPORT` line doesn't look right — it should be: `IMPORT \"filename\"`";
    }
    return fmt::format("Something went wrong loading the file: {}", message);
}

}  // namespace quasoerror
