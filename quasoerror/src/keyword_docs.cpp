/*
 * Holds the fixed keyword help records and renders one as Markdown. Each record's parameter,
 * example and related lists are constexpr arrays in a per-keyword namespace, and the KEYWORD_DOCS
 * entries refer to them through spans. A record is therefore a handful of views that copy cheaply,
 * while the text lives for the whole program. get_keyword_doc upper-cases its input and scans the
 * table in order. format_for_error writes the keyword line, the syntax block, the parameter
 * bullets and the first lines of the first example; it does not print the related names.
 */
#include "quasoerror/keyword_docs.hpp"

#include <fmt/format.h>

#include "text.hpp"

namespace quasoerror {
namespace {

using sv = std::string_view;

namespace dim {
// Each entry keeps the "name - explanation" form, and format_for_error prints it unchanged as one
// bullet.
constexpr sv params[] = {
    "variable - Variable name",
    "datatype - INTEGER, LONG, SINGLE, DOUBLE, STRING, Object, or custom type name",
    "size - Array size (creates array from 0 to size)"};
// format_for_error shows only the first example, so an error under DIM shows "DIM name AS STRING"
// alone.
constexpr sv examples[] = {"DIM name AS STRING", "DIM scores(10) AS INTEGER",
                           "DIM player AS PlayerType"};
// Related names are stored on the record, but format_for_error does not print them.
constexpr sv related[] = {"LET", "CONST", "REDIM", "AS"};
}  // namespace dim

namespace const_ {
constexpr sv params[] = {"name - Name of the constant",
                         "value - The value it keeps for the whole program"};
// The escaped quotes are literal double quotes in the text. The JSON writer escapes them again
// when the documentation goes into the report.
constexpr sv examples[] = {"CONST MAX_LIVES = 3", "CONST GAME_TITLE$ = \"Space Rescue\"",
                           "CONST GRAVITY = 0.5"};
constexpr sv related[] = {"DIM", "LET"};
}  // namespace const_

namespace redim {
constexpr sv params[] = {"array_name - Name of an array declared with DIM",
                         "dimensions - New size of each dimension",
                         "datatype - Type of the elements"};
// One example of two lines. It is split on line feeds when shown, and both lines fit under the
// four-line limit.
constexpr sv examples[] = {"DIM scores(10) AS INTEGER\nREDIM scores(20) AS INTEGER"};
constexpr sv related[] = {"DIM", "UBOUND", "LBOUND"};
}  // namespace redim

namespace if_ {
constexpr sv params[] = {"condition - Expression that is true (not zero) or false (zero)"};
// The first example has three lines and is shown whole. The ELSE example is the second, so errors
// never show it.
constexpr sv examples[] = {
    "IF score > 100 THEN\n  PRINT \"You win!\"\nEND IF",
    "IF lives = 0 THEN\n  PRINT \"Game over\"\nELSE\n  PRINT \"Keep going\"\nEND IF"};
constexpr sv related[] = {"ELSEIF", "ELSE", "END IF", "SELECT CASE"};
}  // namespace if_

namespace for_ {
constexpr sv params[] = {"variable - Loop counter", "start - First value of the counter",
                         "end - Last value of the counter",
                         "increment - Step added each time (default 1)"};
// The STEP example is second in the list and is never shown in an error.
constexpr sv examples[] = {"FOR i = 1 TO 10\n  PRINT i\nNEXT i",
                           "FOR x = 10 TO 0 STEP -2\n  PRINT x\nNEXT"};
constexpr sv related[] = {"NEXT", "STEP", "EXIT FOR", "WHILE"};
}  // namespace for_

namespace while_ {
constexpr sv params[] = {"condition - The loop runs while this is true"};
// A three-line example, shown in full.
constexpr sv examples[] = {"WHILE lives > 0\n  CALL PlayRound()\nWEND"};
constexpr sv related[] = {"WEND", "DO", "EXIT WHILE"};
}  // namespace while_

namespace do_ {
constexpr sv params[] = {
    "condition - Expression tested by WHILE or UNTIL",
    "WHILE/UNTIL - Loop while the condition is true, or until it becomes true"};
// Only the DO ... LOOP UNTIL form is shown; the pre-test DO WHILE example is second.
constexpr sv examples[] = {"DO\n  k$ = INKEY$\nLOOP UNTIL k$ <> \"\"",
                           "DO WHILE x < 100\n  x = x * 2\nLOOP"};
constexpr sv related[] = {"LOOP", "WHILE", "EXIT DO"};
}  // namespace do_

namespace sub {
constexpr sv params[] = {"name - Subroutine name",
                         "parameters - Optional parameters (use BYVAL for pass-by-value)"};
// The first example has five lines, counting the blank one before CALL. format_for_error prints
// SUB, PRINT msg, END SUB and the blank line, then "..." in place of the CALL line.
constexpr sv examples[] = {
    "SUB PrintMessage(msg AS STRING)\n  PRINT msg\nEND SUB\n\nCALL PrintMessage(\"Hello\")",
    "SUB Increment(BYREF n AS INTEGER)\n  n = n + 1\nEND SUB"};
constexpr sv related[] = {"END SUB", "CALL", "FUNCTION", "BYVAL", "BYREF"};
}  // namespace sub

namespace function {
constexpr sv params[] = {"name - Function name, also the variable that holds the result",
                         "parameters - Optional parameters, always passed by value",
                         "datatype - Optional type of the returned value"};
// Like the SUB example, this has five lines with a blank fourth. The PRINT Square(4) line is
// replaced by "...".
constexpr sv examples[] = {"FUNCTION Square(n)\n  Square = n * n\nEND FUNCTION\n\nPRINT Square(4)"};
constexpr sv related[] = {"END FUNCTION", "SUB", "RETURN"};
}  // namespace function

namespace call {
// The entries cover the plain call as well as the TIMER and THREAD forms from the syntax, so
// interval, unit and id apply only to those.
constexpr sv params[] = {
    "subroutine_name - Name of SUB to call", "arguments - Values to pass to parameters",
    "interval - Numeric delay/interval value", "unit - MILLISECONDS, SECONDS, or MINUTES",
    "id - String identifier for managing timer/thread"};
// Only the plain CALL line is shown under an error; the timer and thread examples stay in the
// record.
constexpr sv examples[] = {"CALL PrintMessage(\"Hello\")",
                           "CALL TIMER GameLoop() EVERY 16 MILLISECONDS AS \"main\"",
                           "CALL TIMER ShowMessage() AFTER 5 SECONDS AS \"delay\"",
                           "CALL THREAD LoadResources() AS \"loader\""};
constexpr sv related[] = {"SUB", "STOP TIMER", "STOP THREAD"};
}  // namespace call

namespace print {
constexpr sv params[] = {"expression - Text, number or variable to show"};
constexpr sv examples[] = {"PRINT \"Hello, World!\"", "PRINT \"Score:\", score",
                           "PRINT \"Loading\";"};
constexpr sv related[] = {"INPUT", "LOCATE", "COLOR"};
}  // namespace print

namespace input {
constexpr sv params[] = {"prompt - Optional text shown before waiting",
                         "variable - Variable that receives the answer"};
// The first example has two lines and is shown whole.
constexpr sv examples[] = {"INPUT \"What is your name\"; name$\nPRINT \"Hello, \"; name$",
                           "INPUT age"};
constexpr sv related[] = {"PRINT", "LINE INPUT", "INKEY$"};
}  // namespace input

namespace screen {
constexpr sv params[] = {"mode - Classic screen mode number such as 13", "width - Width in pixels",
                         "height - Height in pixels",
                         "scaleX, scaleY - Optional window scale factors",
                         "title$ - Optional window title"};
// Shown under an error: "SCREEN 13" only.
constexpr sv examples[] = {"SCREEN 13", "SCREEN 320, 200", "SCREEN 640, 480, 2, 2, \"My Game\""};
constexpr sv related[] = {"CLS", "PSET", "LINE"};
}  // namespace screen

namespace cls {
constexpr sv params[] = {"color - Optional palette color to fill the screen with"};
constexpr sv examples[] = {"CLS", "CLS 1", "SCREEN 320, 200\nCLS 4"};
// The first example is the bare CLS, a single line.
constexpr sv related[] = {"SCREEN", "COLOR"};
}  // namespace cls

namespace pset {
constexpr sv params[] = {"x, y - Pixel coordinates", "color - Optional palette color"};
// The single-line PSET call is first and is the one shown.
constexpr sv examples[] = {"PSET (160, 100), 15", "FOR x = 0 TO 319\n  PSET (x, 100), 2\nNEXT x"};
constexpr sv related[] = {"PRESET", "LINE", "CIRCLE"};
}  // namespace pset

namespace line {
constexpr sv params[] = {"x1, y1 - Start point", "x2, y2 - End point",
                         "color - Optional palette color", "B - Draw a box instead of a line",
                         "BF - Draw a filled box"};
// The plain-line form is first and is the one shown; the B and BF box forms are not.
constexpr sv examples[] = {"LINE (0, 0)-(319, 199), 15", "LINE (10, 10)-(100, 50), 4, B",
                           "LINE (10, 10)-(100, 50), 2, BF"};
constexpr sv related[] = {"PSET", "CIRCLE", "POLYGON"};
}  // namespace line

namespace circle {
constexpr sv params[] = {"x, y - Center point", "radius - Radius in pixels",
                         "color - Optional palette color",
                         "fill - Optional: fill the circle when true"};
// The one-line circle without a color is the example that errors show.
constexpr sv examples[] = {"CIRCLE (160, 100), 50", "CIRCLE (160, 100), 30, 4",
                           "CIRCLE (80, 60), 20, 2, 1"};
constexpr sv related[] = {"LINE", "PSET", "POLYGON"};
}  // namespace circle

namespace loadpng {
constexpr sv params[] = {"filename$ - Image file in the game folder",
                         "name$ - Name to refer to the image by",
                         "width, height - Size of one frame of a sprite sheet"};
// The sprite-sheet load is second and is never shown.
constexpr sv examples[] = {"LOADPNG \"hero.png\", \"hero\"",
                           "LOADPNG \"walk.png\", \"walk\" AS SPRITESHEET(16, 16)"};
constexpr sv related[] = {"PUTIMAGE", "SET SPRITE", "FREE IMAGE"};
}  // namespace loadpng

namespace putimage {
// The optional modifiers each have their own bullet, in the order of the syntax line.
constexpr sv params[] = {"x, y - Position to draw at",
                         "name$ - Name of a loaded image",
                         "frame - Optional frame of a sprite sheet",
                         "ALPHA a - Transparency from 0 to 1",
                         "SCALE sx, sy - Scale factors",
                         "SCALETO w, h - Draw at this size in pixels",
                         "ROTATE angle - Rotation in degrees"};
// The first example loads and then draws, two lines, both shown.
constexpr sv examples[] = {"LOADPNG \"hero.png\", \"hero\"\nPUTIMAGE (100, 50), \"hero\"",
                           "PUTIMAGE (10, 10), \"walk\", 2",
                           "PUTIMAGE (50, 50), \"hero\" SCALE 2, 2 ROTATE 45"};
constexpr sv related[] = {"LOADPNG", "SET SPRITE"};
}  // namespace putimage

namespace set_sprite {
// Ten entries, one per part of the syntax line, all printed as bullets.
constexpr sv params[] = {"id - Sprite number",
                         "x, y - Position",
                         "texture$ - Name of a loaded image",
                         "frame - Optional frame of a sprite sheet",
                         "ALPHA a - Transparency from 0 to 1",
                         "SCALE sx, sy - Scale factors",
                         "SCALETO w, h - Size in pixels",
                         "ROTATE angle - Rotation in degrees",
                         "LAYER n - Layer the sprite is drawn on",
                         "ZORDER z - Drawing order among sprites"};
// The first example has three lines and fits under the limit.
constexpr sv examples[] = {
    "LOADPNG \"ship.png\", \"ship\"\nSET SPRITE 1, 100, 100, \"ship\"\nENABLE SPRITE 1",
    "SET SPRITE 2, 50, 80, \"walk\", 3 SCALE 2, 2 ZORDER 5"};
constexpr sv related[] = {"ENABLE SPRITE", "MOVE SPRITE", "DISABLE SPRITE"};
}  // namespace set_sprite

namespace enable_sprite {
constexpr sv params[] = {"id - Sprite number"};
// Two lines, both shown.
constexpr sv examples[] = {"SET SPRITE 1, 100, 100, \"ship\"\nENABLE SPRITE 1"};
constexpr sv related[] = {"SET SPRITE", "DISABLE SPRITE"};
}  // namespace enable_sprite

namespace disable_sprite {
constexpr sv params[] = {"id - Sprite number"};
constexpr sv examples[] = {"DISABLE SPRITE 1"};
constexpr sv related[] = {"ENABLE SPRITE", "SET SPRITE"};
}  // namespace disable_sprite

namespace move_sprite {
constexpr sv params[] = {"id - Sprite number", "x, y - New position"};
// One line, shown as is.
constexpr sv examples[] = {"MOVE SPRITE 1, 200, 150"};
constexpr sv related[] = {"SET SPRITE", "ENABLE SPRITE"};
}  // namespace move_sprite

namespace data {
constexpr sv params[] = {"blockname - Name of the block, used by OPEN DATA",
                         "value1, value2 - Numbers or strings separated by commas"};
// The first example has exactly four lines, so all of it shows and no "..." follows: the line
// counter reaches four only after the last line.
constexpr sv examples[] = {"DATA \"levels\"\n  1, 2, 3\n  4, 5, 6\nEND DATA",
                           "DATA \"names\"\n  \"Ann\", \"Bob\"\nEND DATA"};
constexpr sv related[] = {"OPEN DATA", "READ", "RESTORE"};
}  // namespace data

namespace open_data {
constexpr sv params[] = {"blockname - Name of a DATA block",
                         "filenumber - Handle number to read it through"};
// Three lines including CLOSE, all shown.
constexpr sv examples[] = {"OPEN DATA \"levels\" AS #1\nREAD #1, a, b\nCLOSE #1"};
constexpr sv related[] = {"DATA", "READ", "CLOSE"};
}  // namespace open_data

namespace read {
constexpr sv params[] = {"filenumber - Handle of an open DATA block",
                         "var1, var2 - Variables that receive the values"};
// Two lines, both shown.
constexpr sv examples[] = {"OPEN DATA \"levels\" AS #1\nREAD #1, width, height"};
constexpr sv related[] = {"DATA", "OPEN DATA", "RESTORE"};
}  // namespace read

}  // namespace

// Entry order is the scan order of get_keyword_doc. Keywords are upper-case and distinct, so at
// most one entry matches. The spans point into the static arrays above, which outlive every copy
// of a record.
const std::array<KeywordDoc, 26> KEYWORD_DOCS{{
    {"DIM", "Variables",
     "DIM variable AS datatype\nDIM variable(size) AS datatype\nDIM variable AS customtype",
     "Declares variables and allocates memory. Supports basic types, arrays, custom types, and "
     "Objects.",
     dim::params, dim::examples, dim::related},
    {"CONST", "Variables", "CONST name = value",
     "Defines a constant that cannot be changed during execution.", const_::params,
     const_::examples, const_::related},
    {"REDIM", "Variables", "REDIM array_name(dimensions) AS datatype",
     "Redimensions an existing array.", redim::params, redim::examples, redim::related},
    {"IF", "Control Flow",
     "IF condition THEN\n  statements\n[ELSEIF condition THEN\n  statements]\n[ELSE\n  "
     "statements]\nEND IF",
     "Executes different code blocks based on conditions.", if_::params, if_::examples,
     if_::related},
    {"FOR", "Control Flow",
     "FOR variable = start TO end [STEP increment]\n  statements\nNEXT [variable]",
     "Repeats a block of code a specific number of times.", for_::params, for_::examples,
     for_::related},
    {"WHILE", "Control Flow", "WHILE condition\n  statements\nWEND",
     "Repeats code while a condition remains true.", while_::params, while_::examples,
     while_::related},
    {"DO", "Control Flow",
     "DO [WHILE condition | UNTIL condition]\n  statements\nLOOP [WHILE condition | UNTIL "
     "condition]",
     "Repeats code with flexible loop conditions. Condition can be at start (pre-test) or end "
     "(post-test).",
     do_::params, do_::examples, do_::related},
    {"SUB", "Control Flow", "SUB name([parameters])\n  statements\nEND SUB",
     "Defines a subroutine that can be called with CALL. Parameters default to BYREF (pass by "
     "reference).",
     sub::params, sub::examples, sub::related},
    {"FUNCTION", "Control Flow",
     "FUNCTION name([parameters]) [AS datatype]\n  statements\n  name = return_value\nEND FUNCTION",
     "Defines a function that returns a value. Assign to function name to set return value.",
     function::params, function::examples, function::related},
    {"CALL", "Control Flow",
     "CALL subroutine_name([arguments])\nCALL TIMER sub() EVERY interval unit AS \"id\"\n"
     "CALL TIMER sub() AFTER interval unit AS \"id\"\nCALL THREAD sub() AS \"id\"",
     "Calls subroutines, schedules timers, or spawns threads.", call::params, call::examples,
     call::related},
    // The executor joins PRINT items with one space whatever the separator.
    {"PRINT", "I/O", "PRINT [expression] [, expression ...] [;]",
     "Outputs text to the console. Comma and semicolon separate items with a space; a trailing one "
     "suppresses "
     "the newline.",
     print::params, print::examples, print::related},
    {"INPUT", "I/O", "INPUT [\"prompt\",] variable\nINPUT [\"prompt\";] variable",
     "Reads input from the user into a variable.", input::params, input::examples, input::related},
    {"SCREEN", "Graphics", "SCREEN mode\nSCREEN width, height [, scaleX, scaleY] [, title$]",
     "Initializes graphics mode. Use classic QBASIC mode numbers or custom dimensions.",
     screen::params, screen::examples, screen::related},
    {"CLS", "Graphics", "CLS [color]", "Clears the screen, optionally filling with a color.",
     cls::params, cls::examples, cls::related},
    {"PSET", "Graphics", "PSET (x, y) [, color]",
     "Sets a single pixel at the specified coordinates.", pset::params, pset::examples,
     pset::related},
    {"LINE", "Graphics", "LINE (x1, y1)-(x2, y2) [, color] [, B[F]]",
     "Draws a line or rectangle between two points.", line::params, line::examples, line::related},
    {"CIRCLE", "Graphics", "CIRCLE (x, y), radius [, color] [, fill]",
     "Draws a circle at the specified center point.", circle::params, circle::examples,
     circle::related},
    {"LOADPNG", "Graphics",
     "LOADPNG filename$, name$\nLOADPNG filename$, name$ AS SPRITESHEET(width, height)",
     "Loads a PNG image into texture memory.", loadpng::params, loadpng::examples,
     loadpng::related},
    {"PUTIMAGE", "Graphics",
     "PUTIMAGE (x, y), name$ [, frame] [ALPHA a] [SCALE sx, sy] [SCALETO w, h] [ROTATE angle]",
     "Draws a loaded image at the specified position with optional modifiers.", putimage::params,
     putimage::examples, putimage::related},
    {"SET SPRITE", "Graphics",
     "SET SPRITE id, x, y, texture$ [, frame] [ALPHA a] [SCALE sx, sy] [SCALETO w, h] [ROTATE "
     "angle] [LAYER n] "
     "[ZORDER z]",
     "Configures a hardware sprite with position, texture, and optional modifiers.",
     set_sprite::params, set_sprite::examples, set_sprite::related},
    {"ENABLE SPRITE", "Graphics", "ENABLE SPRITE id", "Enables a hardware sprite for rendering.",
     enable_sprite::params, enable_sprite::examples, enable_sprite::related},
    {"DISABLE SPRITE", "Graphics", "DISABLE SPRITE id",
     "Disables a hardware sprite, removing it from rendering.", disable_sprite::params,
     disable_sprite::examples, disable_sprite::related},
    {"MOVE SPRITE", "Graphics", "MOVE SPRITE id, x, y",
     "Moves a hardware sprite to a new position.", move_sprite::params, move_sprite::examples,
     move_sprite::related},
    {"DATA", "Data", "DATA \"blockname\"\n  value1, value2, ...\nEND DATA",
     "Defines a named block of constant data for sequential reading.", data::params, data::examples,
     data::related},
    {"OPEN DATA", "Data", "OPEN DATA \"blockname\" AS #filenumber",
     "Opens a named DATA block for sequential reading.", open_data::params, open_data::examples,
     open_data::related},
    {"READ", "Data", "READ #filenumber, var1 [, var2, ...]",
     "Reads values from an open DATA block into variables.", read::params, read::examples,
     read::related},
}};

namespace {

// Calls fn on each line without its line feed. A trailing carriage return is dropped only before a
// line feed, so a last line without a feed keeps one. Stops early when fn returns false. A final
// line feed adds no empty line, but inner blank lines pass through as empty: "a\n\nb" gives "a",
// "", "b", and an empty text gives no calls.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool has_feed = end != std::string_view::npos;
        if (!has_feed) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (has_feed && line.ends_with('\r')) line.remove_suffix(1);
        if (!fn(line)) return;
        // Moving past the feed ends the loop after the last line, because start then reaches or
        // passes the size.
        start = end + 1;
    }
}

// Number of lines of the first example printed before "..." replaces the rest.
constexpr std::size_t EXAMPLE_LINES_SHOWN = 4;

}  // namespace

// The syntax is rewritten line by line, so CRLF endings in it become plain line feeds. Only the
// first example is printed, cut to four lines. For SUB that gives a blank fourth line followed by
// "..."; DATA, with exactly four lines, shows whole.
std::string KeywordDoc::format_for_error() const {
    std::string out = fmt::format("**{}** — {}\n", keyword, description);
    // The syntax always goes in a fenced block, even when it is a single line.
    out += "\n**How to write it:**\n\n```\n";
    for_each_line(syntax, [&](std::string_view line) {
        out += line;
        out += '\n';
        return true;
    });
    out += "```\n";
    // An empty parameter list drops the whole section, heading included.
    if (!parameters.empty()) {
        out += "\n**What it needs:**\n\n";
        for (const auto parameter : parameters) out += fmt::format("- {}\n", parameter);
    }
    if (!examples.empty()) {
        out += "\n**Try something like:**\n\n```\n";
        std::size_t shown = 0;
        for_each_line(examples.front(), [&](std::string_view line) {
            // The check comes before writing, so "..." appears only when a fifth line actually
            // exists.
            if (shown == EXAMPLE_LINES_SHOWN) {
                out += "...\n";
                return false;
            }
            out += line;
            out += '\n';
            ++shown;
            return true;
        });
        out += "```\n";
    }
    return out;
}

// Upper-cases the whole input and compares it exactly, so surrounding or doubled inner spaces make
// it miss. The returned copy holds the same spans, still pointing into the static arrays.
std::optional<KeywordDoc> get_keyword_doc(std::string_view keyword) {
    const std::string upper = text::to_upper(keyword);
    for (const auto& doc : KEYWORD_DOCS) {
        if (doc.keyword == upper) return doc;
    }
    return std::nullopt;
}

}  // namespace quasoerror
