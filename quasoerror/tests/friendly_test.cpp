/*
 * Table tests for the friendly-message layer: each row gives a keyword, a message and the exact
 * text expected from humanize_message or humanize_gfx_message, and a loop checks every row.
 * Further tests cover extract_quoted_name and the Markdown layout and default tips of
 * format_runtime_error_markdown.
 */
#include "quasoerror/friendly.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quasoerror {
namespace {

// One case: keyword and message in, exact reply out.
struct Row {
    std::string keyword;
    std::string message;
    std::string expected;
};

TEST(QuasoerrorHumanizeMessage, EveryRow) {
    // Most shapes come with a near miss that must come back unchanged: "Division by zero!" and a
    // name lacking its closing quote are not rewritten. An argument-count message with a second
    // "Expected signature:" line shows that signature, and without one it asks to double-check the
    // call. An empty remainder after "Array index out of bounds: " still fills the template,
    // giving empty backticks.
    const std::vector<Row> rows = {
        {"", "Division by zero",
         "Whoops! You tried to divide by zero — that's a number no-no even for me!"},
        {"", "Division by zero!", "Division by zero!"},
        {"", "Undefined function or subroutine: 'FOO'",
         "Hmm, I can't find a function called `FOO`! Double-check the name?"},
        {"", "Undefined function or subroutine: 'FOO", "Undefined function or subroutine: 'FOO"},
        {"", "Undefined function or subroutine: '", "Undefined function or subroutine: '"},
        {"", "Wrong number of arguments for 'LEN': expected 1, got 2\n  Expected signature: LEN(S)",
         "`LEN` expected 1, got 2 Here's what it expects:\n\n`LEN(S)`"},
        {"", "Wrong number of arguments for 'F': expected 2, got 0 ",
         "`F` expected 2, got 0 Double-check the call?"},
        {"", "Wrong number of arguments for 'F' expected",
         "Wrong number of arguments for 'F' expected"},
        {"", "Array index out of bounds: A(11, 2) - valid bounds are (0-9, 0-4)",
         "You tried to reach `A(11, 2) - valid bounds are (0-9, 0-4)`, but that's past the edge of "
         "the array!"},
        {"", "Array index out of bounds: ",
         "You tried to reach ``, but that's past the edge of the array!"},
        {"CONST", "Cannot assign to constant 'MAX'",
         "`MAX` is a constant — I promised not to change it! Use a regular variable if you need to "
         "update it."},
        {"", "Audio not available",
         "I'd love to play sounds, but the audio system isn't ready yet! Call `SCREEN` first to "
         "get things going."},
        {"", "Graphics not initialized",
         "Hold on — I need a screen to draw on first! Use `SCREEN` to set one up."},
        {"PSET", "Graphics error in PSET: queue closed",
         "Something went wrong while drawing (`PSET`)! queue closed"},
        {"PSET", "Graphics error in PSET", "Graphics error in PSET"},
        {"", "Cannot access '.NAME' - variable is not initialized as an object or array",
         "I tried to look up `.NAME` but the variable hasn't been set up as an object yet! Try "
         "using `DIM` first."},
        {"", "Cannot access '.X': expected an object but got INTEGER",
         "I tried to look up `.X` but this variable isn't an object — it's a different type!"},
        {"", "Cannot index B: variable is not initialized as an array",
         "I tried to index into this variable, but it hasn't been set up as an array yet! Try "
         "`DIM` to declare it "
         "first."},
        {"", "Cannot modify sprite 12 : not owned by this player",
         "That sprite (12) belongs to another player! Use `ME.SPRITES(n)` to access your own."},
        {"call thread", "CALL THREAD requires a BASIC SUB, not native function: LEN",
         "I can only use a SUB you've defined for `CALL THREAD` — `LEN` is a built-in function, "
         "not a SUB!"},
        {"", "Undefined SUB for CALL TIMER: TICK",
         "I can't find a SUB called `TICK` for `CALL TIMER`! Make sure it's defined before this "
         "line."},
        {"", "Undefined SUB for CALL TIMER", "Undefined SUB for CALL TIMER"},
        {"", "Handler LEN must be a SUB, not a native function",
         "Event handlers need to be SUBs you've defined — I can't use built-in functions for "
         "that!"},
        {"", "No SUB named 'ONHIT' found for event 'hit'",
         "I can't find that SUB for the event handler! No SUB named 'ONHIT' found for event 'hit'"},
        {"", "SUB ONHIT expects 2 arguments, but 1 were provided",
         "The event handler has the wrong number of parameters! SUB ONHIT expects 2 arguments, but "
         "1 were provided"},
        {"SCREEN", "Unknown screen mode 99",
         "I don't recognize that screen mode! Unknown screen mode 99 Try `SCREEN 13` for classic "
         "320x200, or "
         "`SCREEN width, height` for custom sizes."},
        {"YIELD", "Program executed too many statements without yielding",
         "Your program has been running for a really long time without taking a breather! I need "
         "you to add a "
         "`YIELD` (or `PAUSE`, `DELAY`, etc.) inside your main loop so I can keep the screen "
         "updated."},
        {"SHADER", "Shader compilation failed for 'glow': bad token",
         "I couldn't compile the shader `glow`! bad token\n\nDouble-check your SHADER block "
         "syntax."},
        {"SHADER", "Shader 'x' not found",
         "I can't find a shader called `x`! Make sure you define it with `SHADER \"x\" ... END "
         "SHADER` before using "
         "it."},
        {"SHADER", "Shader '' not found",
         "I can't find a shader called ``! Make sure you define it with `SHADER \"\" ... END "
         "SHADER` before using "
         "it."},
        {"SHADER", "Failed to create shader 'glow': device lost",
         "The GPU couldn't compile shader `glow`! This might be a bug in the shader "
         "compiler.\n\nDetails: device "
         "lost"},
        {"", "Something else entirely", "Something else entirely"},
    };
    // Streaming the message names the failing row; EXPECT_EQ keeps going, so one run reports every
    // mismatched row.
    for (const auto& row : rows) {
        EXPECT_EQ(humanize_message(row.keyword, row.message), row.expected) << row.message;
    }
}

TEST(QuasoerrorHumanizeGfx, EveryRow) {
    // The keyword can decide what a bare "not found" refers to: SetFont reports a font,
    // DrawTexture an image, SetLayer a layer and MoveSprite a sprite. A quoted name, single or
    // double, is put in backticks when present. Unmatched text gets a generic rendering reply, but
    // CLS gets its keyword named in the reply.
    const std::vector<Row> rows = {
        {"LOADFONT", "Font 'title' not found",
         "I couldn't find a font called `title`! Make sure it's loaded with `LOADFONT` first."},
        {"SetFont", "font not found",
         "I couldn't find that font! Make sure it's loaded with `LOADFONT` first."},
        {"LoadFont", "Failed to load font \"big\": bad table",
         "I had trouble loading the font `big`! The font file might be corrupted or in an "
         "unsupported format."},
        {"X", "font load error",
         "I had trouble loading that font! The file might be corrupted or in an unsupported "
         "format."},
        {"PUTIMAGE", "Image 'hero' not found",
         "I couldn't find an image called `hero`! Make sure it's loaded with `LOADIMG` first."},
        {"DrawTexture", "not found",
         "I couldn't find that image! Make sure it's loaded with `LOADIMG` first."},
        {"X", "Failed to create texture of 99999 px",
         "I ran into trouble creating a texture! The image might be too large or in an unsupported "
         "format."},
        {"X", "SHADER 'glow' failed to COMPILE",
         "There's a problem with your shader `glow`! Double-check the SHADER block syntax."},
        {"X", "shader compilation error",
         "There's a problem with your shader! Double-check the SHADER block syntax."},
        {"SetSpriteShader", "'fx' not found",
         "I can't find a shader called `fx`! Make sure it's defined before using it."},
        {"SetLayer", "not found",
         "I can't find that layer! Make sure it exists before drawing to it."},
        {"MoveSprite", "not found",
         "I can't find that sprite! Make sure it's enabled before using it."},
        {"X", "cannot draw now", "Something went wrong while rendering! cannot draw now"},
        {"X", "wgpu device lost",
         "The graphics system ran into a problem! This might be a hardware or driver "
         "issue.\n\nDetails: wgpu "
         "device lost"},
        {"CLS", "queue closed", "Something went wrong in `CLS`! queue closed"},
    };
    // Same loop, against the graphics table.
    for (const auto& row : rows) {
        EXPECT_EQ(humanize_gfx_message(row.keyword, row.message), row.expected) << row.message;
    }
}

TEST(QuasoerrorExtractQuotedName, Cases) {
    // Double quotes count too, and the apostrophe in "it's" has no single-quote partner, so the
    // double-quoted name is taken.
    EXPECT_EQ(extract_quoted_name("font 'a b' x"), "a b");
    EXPECT_EQ(extract_quoted_name("it's \"name\" here"), "name");
    // Two quotes with nothing between give an empty name, not nullopt.
    EXPECT_EQ(extract_quoted_name("''"), "");
    EXPECT_EQ(extract_quoted_name("none"), std::nullopt);
    // The two marks differ in kind, so they do not pair and no name is found.
    EXPECT_EQ(extract_quoted_name("one ' and one \""), std::nullopt);
}

TEST(QuasoerrorRuntimeMarkdown, Layout) {
    EXPECT_EQ(
        format_runtime_error_markdown("", "Division by zero", std::nullopt, std::nullopt, 3, 7),
        "## Vodad-tan here!\n\n**Location:** line 3, column 7\n\n"
        "Whoops! You tried to divide by zero — that's a number no-no even for me!\n\n---\n\n"
        "**Vodad-tan's Tip:** Make sure the divisor isn't zero before dividing. You can check with "
        "`IF x <> 0 THEN`.\n\nPress **F1** for help\n");
    // A file name appears in backticks before the line, and a given hint replaces the default tip.
    EXPECT_EQ(format_runtime_error_markdown("PRINT", "boom", std::string("mind the gap"),
                                            std::string("a.bas"), 2, 1),
              "## Vodad-tan here!\n\n**Location:** `a.bas` line 2, column 1\n\nboom\n\n---\n\n"
              "**Vodad-tan's Tip:** mind the gap\n\nPress **F1** for help\n");
    // Line 0 means no location, even with a file; an empty hint is still a hint.
    EXPECT_EQ(
        format_runtime_error_markdown("", "boom", std::string(""), std::string("a.bas"), 0, 4),
        "## Vodad-tan here!\n\nboom\n\n---\n\n**Vodad-tan's Tip:** \n\nPress **F1** for help\n");
}

// With no hint the message picks the tip first, so PRINT with "Division by zero" still gets the
// division tip; otherwise the keyword does, whatever its case ("if", "For"). "SET SPRITE" gets the
// generic tip rather than the SPRITE one, so the keyword is matched whole, and "Audio not
// available" gets the SCREEN set-up tip.
TEST(QuasoerrorRuntimeMarkdown, DefaultTips) {
    struct TipRow {
        std::string keyword;
        std::string message;
        std::string tip;
    };
    const std::vector<TipRow> rows = {
        {"PRINT", "Division by zero",
         "Make sure the divisor isn't zero before dividing. You can check with `IF x <> 0 THEN`."},
        {"", "Array index out of bounds: A(3)",
         "Array indices start at 0. Check that your index is within the array's declared size."},
        {"", "Undefined function or subroutine: 'X'",
         "Check that you've spelled the function name correctly, and that it's defined before you "
         "call it."},
        {"", "Audio not available",
         "Most graphics commands need `SCREEN` to be called first to set up the display."},
        {"if", "x",
         "IF statements need matching THEN and END IF. Check your conditional structure."},
        {"DIM", "x",
         "DIM declares arrays. Use `DIM arrayName(size)` or `DIM arrayName(start TO end)`."},
        {"For", "x", "FOR loops need matching NEXT statements. Check your loop structure."},
        {"PRINT", "x",
         "PRINT displays text on the screen. Make sure you have a screen initialized first."},
        {"INPUT", "x",
         "INPUT waits for user input. Make sure your program flow reaches this point."},
        {"WHILE", "x", "WHILE loops need matching WEND. Make sure the loop can eventually exit."},
        {"SCREEN", "x",
         "Try `SCREEN 320, 200` for a classic resolution, or check the documentation for valid "
         "screen modes."},
        {"SPRITE", "x", "Sprites need to be enabled with `ENABLE SPRITE n` before use."},
        {"SET SPRITE", "x",
         "Double-check the command syntax in the documentation, or try simplifying your code to "
         "isolate the issue."},
    };
    for (const auto& row : rows) {
        const std::string report = format_runtime_error_markdown(row.keyword, row.message,
                                                                 std::nullopt, std::nullopt, 0, 0);
        // Only the tip and the blank line after it are checked, leaving the rest of the layout to
        // the Layout test.
        EXPECT_NE(report.find("**Vodad-tan's Tip:** " + row.tip + "\n\n"), std::string::npos)
            << row.keyword << " / " << row.message;
    }
}

}  // namespace
}  // namespace quasoerror
