/*
 * Rewords interpreter and graphics error texts by testing the message against an ordered series of
 * exact texts, prefixes and substrings, and returning on the first match. The order of the tests
 * therefore decides which wording wins. format_runtime_error_markdown wraps humanize_message with
 * a location line and a tip; the tip is the caller's hint or else default_tip, which matches the
 * raw message before falling back to a per-keyword table. humanize_gfx_message lower-cases the
 * operation name and fills its sentences with a name that extract_quoted_name pulls from the
 * message. Only constant tables are shared between calls.
 */
#include "quasoerror/friendly.hpp"

#include <fmt/format.h>

#include <array>

#include "text.hpp"

namespace quasoerror {
namespace {

using text::contains;

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.ends_with(suffix);
}

// The text up to the first occurrence of `delimiter`, all of it when there is none.
std::string_view up_to(std::string_view s, std::string_view delimiter) {
    // For example, up_to("hp' is bad", "'") gives "hp", and a text without the delimiter comes
    // back whole.
    const auto pos = s.find(delimiter);
    return pos == std::string_view::npos ? s : s.substr(0, pos);
}

// Both halves are views into the text given to split_first, so they are valid only while that text
// lives.
struct Split {
    std::string_view before;
    std::string_view after;
};

// Splits at the first occurrence only, and the delimiter belongs to neither half. For example,
// "f': expects 2" split on "':" gives "f" and " expects 2". Later occurrences stay in the second
// half.
std::optional<Split> split_first(std::string_view s, std::string_view delimiter) {
    const auto pos = s.find(delimiter);
    if (pos == std::string_view::npos) return std::nullopt;
    return Split{s.substr(0, pos), s.substr(pos + delimiter.size())};
}

// For messages shaped PREFIX + name + "'": the name, when the message is longer
// than the prefix and ends with the quote.
std::optional<std::string_view> quoted_tail(std::string_view message, std::string_view prefix) {
    // A message equal to the prefix also ends with the quote, since each prefix passed here ends
    // with one. The length test rejects that case, so the size subtraction below never goes below
    // zero. "Cannot assign to constant 'X'" with its prefix gives "X".
    if (!starts_with(message, prefix) || message.size() <= prefix.size() ||
        !ends_with(message, "'")) {
        return std::nullopt;
    }
    return message.substr(prefix.size(), message.size() - prefix.size() - 1);
}

struct KeywordTip {
    std::string_view keyword;
    std::string_view tip;
};

// Consulted only after every message-based tip in default_tip has failed, and compared against the
// upper-cased keyword, so a keyword of "while" finds the WHILE row.
constexpr std::array<KeywordTip, 8> KEYWORD_TIPS{{
    {"IF", "IF statements need matching THEN and END IF. Check your conditional structure."},
    {"DIM", "DIM declares arrays. Use `DIM arrayName(size)` or `DIM arrayName(start TO end)`."},
    {"FOR", "FOR loops need matching NEXT statements. Check your loop structure."},
    {"PRINT", "PRINT displays text on the screen. Make sure you have a screen initialized first."},
    {"INPUT", "INPUT waits for user input. Make sure your program flow reaches this point."},
    {"WHILE", "WHILE loops need matching WEND. Make sure the loop can eventually exit."},
    {"SCREEN",
     "Try `SCREEN 320, 200` for a classic resolution, or check the documentation for valid screen "
     "modes."},
    {"SPRITE", "Sprites need to be enabled with `ENABLE SPRITE n` before use."},
}};

constexpr std::string_view TIP_DIVISION =
    "Make sure the divisor isn't zero before dividing. You can check with `IF x <> 0 THEN`.";
constexpr std::string_view TIP_ARRAY_INDEX =
    "Array indices start at 0. Check that your index is within the array's declared size.";
constexpr std::string_view TIP_UNDEFINED_FUNCTION =
    "Check that you've spelled the function name correctly, and that it's defined before you call "
    "it.";
constexpr std::string_view TIP_GRAPHICS =
    "Most graphics commands need `SCREEN` to be called first to set up the display.";
constexpr std::string_view TIP_OTHERWISE =
    "Double-check the command syntax in the documentation, or try simplifying your code to "
    "isolate the issue.";

// Message tests come first and in a fixed order, so the keyword table only decides when none of
// them matches. For example, keyword "screen" with message "Graphics not initialized" gets the
// graphics tip, not the SCREEN row. The division tip needs the exact text "Division by zero",
// while the others need only a substring.
std::string_view default_tip(std::string_view keyword, std::string_view message) {
    if (message == "Division by zero") return TIP_DIVISION;
    if (contains(message, "out of bounds") || contains(message, "Array index"))
        return TIP_ARRAY_INDEX;
    if (contains(message, "Undefined function")) return TIP_UNDEFINED_FUNCTION;
    if (contains(message, "Graphics not initialized") || contains(message, "not available")) {
        return TIP_GRAPHICS;
    }
    const std::string upper = text::to_upper(keyword);
    for (const auto& row : KEYWORD_TIPS) {
        if (upper == row.keyword) return row.tip;
    }
    return TIP_OTHERWISE;
}

// The field name of "Cannot access '.field' ..." messages.
std::string_view accessed_field(std::string_view message) {
    // Skips the "Cannot access '." prefix and keeps the text up to the next single quote. Both
    // callers check that prefix first, so the substr start never passes the end. "Cannot access
    // '.hp' ..." gives "hp".
    return up_to(message.substr(std::string_view("Cannot access '.").size()), "'");
}

}  // namespace

std::string format_runtime_error_markdown(std::string_view keyword, std::string_view message,
                                          const std::optional<std::string>& hint,
                                          const std::optional<std::string>& file,
                                          std::uint64_t line, std::uint64_t column) {
    std::string out(REPORT_HEADING);
    if (line != 0) {
        if (file) {
            out += fmt::format("**Location:** `{}` line {}, column {}\n\n", *file, line, column);
        } else {
            out += fmt::format("**Location:** line {}, column {}\n\n", line, column);
        }
    }
    // The body is the reworded text, while default_tip below still works on the original message.
    out += humanize_message(keyword, message);
    out += "\n\n---\n\n";
    out += "**Vodad-tan's Tip:** ";
    if (hint) {
        out += *hint;
    } else {
        out += default_tip(keyword, message);
    }
    out += "\n\n";
    out += REPORT_FOOTER;
    return out;
}

// Returns on the first matching test. When no test matches, the message comes back unchanged as a
// new string.
std::string humanize_message(std::string_view keyword, std::string_view message) {
    if (message == "Division by zero") {
        return "Whoops! You tried to divide by zero — that's a number no-no even for me!";
    }
    if (auto name = quoted_tail(message, "Undefined function or subroutine: '")) {
        return fmt::format("Hmm, I can't find a function called `{}`! Double-check the name?",
                           *name);
    }
    // The function name ends at the first "':", and an optional signature follows the
    // newline-and-indent marker. For example, "Wrong number of arguments for 'f': expects 2, got
    // 1\n  Expected signature: f(a, b)" gives "`f` expects 2, got 1 Here's what it expects:"
    // followed by "`f(a, b)`". With no "':", control falls through to the later tests.
    if (constexpr std::string_view prefix = "Wrong number of arguments for '";
        starts_with(message, prefix)) {
        if (auto parts = split_first(message.substr(prefix.size()), "':")) {
            constexpr std::string_view marker = "\n  Expected signature: ";
            if (auto tail = split_first(parts->after, marker)) {
                return fmt::format("`{}` {} Here's what it expects:\n\n`{}`", parts->before,
                                   text::trim(tail->before), tail->after);
            }
            return fmt::format("`{}` {} Double-check the call?", parts->before,
                               text::trim(parts->after));
        }
    }
    // Everything after the prefix is echoed inside backticks unchanged.
    if (constexpr std::string_view prefix = "Array index out of bounds: ";
        starts_with(message, prefix)) {
        return fmt::format("You tried to reach `{}`, but that's past the edge of the array!",
                           message.substr(prefix.size()));
    }
    if (auto name = quoted_tail(message, "Cannot assign to constant '")) {
        return fmt::format(
            "`{}` is a constant — I promised not to change it! Use a regular variable if you need "
            "to "
            "update it.",
            *name);
    }
    if (message == "Audio not available") {
        return "I'd love to play sounds, but the audio system isn't ready yet! Call `SCREEN` first "
               "to "
               "get things going.";
    }
    if (message == "Graphics not initialized") {
        return "Hold on — I need a screen to draw on first! Use `SCREEN` to set one up.";
    }
    // Only the first ": " separates the operation from the detail, so any further colons stay in
    // the detail. Without that separator the test falls through.
    if (constexpr std::string_view prefix = "Graphics error in "; starts_with(message, prefix)) {
        if (auto parts = split_first(message.substr(prefix.size()), ": ")) {
            return fmt::format("Something went wrong while drawing (`{}`)! {}", parts->before,
                               parts->after);
        }
    }
    // Both "Cannot access" branches require the prefix as well as the phrase, because
    // accessed_field assumes the prefix is there.
    if (contains(message, "variable is not initialized as an object or array") &&
        starts_with(message, "Cannot access '.")) {
        return fmt::format(
            "I tried to look up `.{}` but the variable hasn't been set up as an object yet! Try "
            "using "
            "`DIM` first.",
            accessed_field(message));
    }
    if (contains(message, "expected an object but got") &&
        starts_with(message, "Cannot access '.")) {
        return fmt::format(
            "I tried to look up `.{}` but this variable isn't an object — it's a different type!",
            accessed_field(message));
    }
    // Tested after the two object branches with a plain substring, so it needs no particular
    // prefix.
    if (contains(message, "variable is not initialized as an array")) {
        return "I tried to index into this variable, but it hasn't been set up as an array yet! "
               "Try "
               "`DIM` to declare it first.";
    }
    // The sprite id is the text after the prefix up to the first colon, trimmed. "Cannot modify
    // sprite 3: not owned by this player" gives "3".
    if (constexpr std::string_view prefix = "Cannot modify sprite ";
        starts_with(message, prefix) && contains(message, "not owned by this player")) {
        return fmt::format(
            "That sprite ({}) belongs to another player! Use `ME.SPRITES(n)` to access your own.",
            text::trim(up_to(message.substr(prefix.size()), ":")));
    }
    // The name is whatever follows the last ": ", or the whole message when there is none. The
    // keyword is upper-cased only for display.
    if (contains(message, "requires a BASIC SUB, not native function")) {
        const auto pos = message.rfind(": ");
        const std::string_view name =
            pos == std::string_view::npos ? message : message.substr(pos + 2);
        return fmt::format(
            "I can only use a SUB you've defined for `{}` — `{}` is a built-in function, not a "
            "SUB!",
            text::to_upper(keyword), name);
    }
    // The first ": " splits the part before it, shown as the keyword, from the SUB name after it.
    // The sentence prints them in the reverse order.
    if (constexpr std::string_view prefix = "Undefined SUB for "; starts_with(message, prefix)) {
        if (auto parts = split_first(message.substr(prefix.size()), ": ")) {
            return fmt::format(
                "I can't find a SUB called `{}` for `{}`! Make sure it's defined before this line.",
                parts->after, parts->before);
        }
    }
    if (contains(message, "must be a SUB, not a native function")) {
        return "Event handlers need to be SUBs you've defined — I can't use built-in functions for "
               "that!";
    }
    // The original message is appended in full after the friendly lead-in.
    if (starts_with(message, "No SUB named '") && contains(message, "found for event")) {
        return fmt::format("I can't find that SUB for the event handler! {}", message);
    }
    // All three phrases must appear somewhere in the message. It is then appended unchanged.
    if (contains(message, "expects") && contains(message, "arguments, but") &&
        contains(message, "were provided")) {
        return fmt::format("The event handler has the wrong number of parameters! {}", message);
    }
    if (starts_with(message, "Unknown screen mode ")) {
        return fmt::format(
            "I don't recognize that screen mode! {} Try `SCREEN 13` for classic 320x200, or "
            "`SCREEN "
            "width, height` for custom sizes.",
            message);
    }
    if (message == "Program executed too many statements without yielding") {
        return "Your program has been running for a really long time without taking a breather! I "
               "need "
               "you to add a `YIELD` (or `PAUSE`, `DELAY`, etc.) inside your main loop so I can "
               "keep the "
               "screen updated.";
    }
    // The shader name ends at the first "': ", and the compiler's detail after it is shown as is.
    if (constexpr std::string_view prefix = "Shader compilation failed for '";
        starts_with(message, prefix)) {
        if (auto parts = split_first(message.substr(prefix.size()), "': ")) {
            return fmt::format(
                "I couldn't compile the shader `{}`! {}\n\nDouble-check your SHADER block syntax.",
                parts->before, parts->after);
        }
    }
    // The size test rejects a message where prefix and suffix would overlap, such as "Shader ' not
    // found", which would otherwise give a negative name length. "Shader 'glow' not found" gives
    // "glow". The name appears twice in the output.
    if (constexpr std::string_view prefix = "Shader '", suffix = "' not found";
        starts_with(message, prefix) && ends_with(message, suffix) &&
        message.size() >= prefix.size() + suffix.size()) {
        const auto name =
            message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
        return fmt::format(
            "I can't find a shader called `{}`! Make sure you define it with `SHADER \"{}\" ... "
            "END "
            "SHADER` before using it.",
            name, name);
    }
    // Same split as the compilation branch, but the detail goes on its own "Details:" line.
    if (constexpr std::string_view prefix = "Failed to create shader '";
        starts_with(message, prefix)) {
        if (auto parts = split_first(message.substr(prefix.size()), "': ")) {
            return fmt::format(
                "The GPU couldn't compile shader `{}`! This might be a bug in the shader "
                "compiler.\n\n"
                "Details: {}",
                parts->before, parts->after);
        }
    }
    return std::string(message);
}

// The operation is lower-cased so the op tests match any case. Message tests are case-sensitive,
// except the shader compile test, which lower-cases the message too. Order matters: a missing font
// is tested before images, and the render or draw and GPU wordings come last before the catch-all.
std::string humanize_gfx_message(std::string_view operation, std::string_view message) {
    const std::string op = text::to_lower(operation);
    // Computed once up front, but read only by the font, image and shader sentences.
    const auto quoted = extract_quoted_name(message);

    if (contains(message, "not found") && contains(op, "font")) {
        if (quoted) {
            return fmt::format(
                "I couldn't find a font called `{}`! Make sure it's loaded with `LOADFONT` first.",
                *quoted);
        }
        return "I couldn't find that font! Make sure it's loaded with `LOADFONT` first.";
    }
    if (contains(message, "Failed to load font") || contains(message, "font load")) {
        if (quoted) {
            return fmt::format(
                "I had trouble loading the font `{}`! The font file might be corrupted or in an "
                "unsupported format.",
                *quoted);
        }
        return "I had trouble loading that font! The file might be corrupted or in an unsupported "
               "format.";
    }
    // Either "texture" or "image" in the lowered operation name selects the image wording.
    if (contains(message, "not found") && (contains(op, "texture") || contains(op, "image"))) {
        if (quoted) {
            return fmt::format(
                "I couldn't find an image called `{}`! Make sure it's loaded with `LOADIMG` first.",
                *quoted);
        }
        return "I couldn't find that image! Make sure it's loaded with `LOADIMG` first.";
    }
    if (contains(message, "Failed to create texture") || contains(message, "texture creation")) {
        return "I ran into trouble creating a texture! The image might be too large or in an "
               "unsupported format.";
    }
    const std::string lower_message = text::to_lower(message);
    if (contains(lower_message, "shader") &&
        (contains(lower_message, "compile") || contains(lower_message, "compilation"))) {
        if (quoted) {
            return fmt::format(
                "There's a problem with your shader `{}`! Double-check the SHADER block syntax.",
                *quoted);
        }
        return "There's a problem with your shader! Double-check the SHADER block syntax.";
    }
    if (contains(op, "shader") && contains(message, "not found")) {
        if (quoted) {
            return fmt::format(
                "I can't find a shader called `{}`! Make sure it's defined before using it.",
                *quoted);
        }
        return "I can't find that shader! Make sure it's defined before using it.";
    }
    if (contains(op, "layer") && contains(message, "not found")) {
        return "I can't find that layer! Make sure it exists before drawing to it.";
    }
    if (contains(op, "sprite") && contains(message, "not found")) {
        return "I can't find that sprite! Make sure it's enabled before using it.";
    }
    // These are plain substring tests, so any message containing "draw", such as one mentioning
    // drawing, lands here.
    if (contains(message, "render") || contains(message, "draw")) {
        return fmt::format("Something went wrong while rendering! {}", message);
    }
    if (contains(message, "GPU") || contains(message, "wgpu") || contains(message, "WebGPU")) {
        return fmt::format(
            "The graphics system ran into a problem! This might be a hardware or driver issue.\n\n"
            "Details: {}",
            message);
    }
    // The catch-all shows the operation as given, not the lowered copy.
    return fmt::format("Something went wrong in `{}`! {}", operation, message);
}

// Single quotes are tried first, and an unpaired single quote does not end the search. So "it's
// \"x\"" gives "x" from the double quotes. Two adjacent quotes give an empty string rather than
// none.
std::optional<std::string> extract_quoted_name(std::string_view text) {
    for (const char quote : {'\'', '"'}) {
        const auto first = text.find(quote);
        if (first == std::string_view::npos) continue;
        const auto second = text.find(quote, first + 1);
        if (second == std::string_view::npos) continue;
        return std::string(text.substr(first + 1, second - first - 1));
    }
    return std::nullopt;
}

}  // namespace quasoerror
