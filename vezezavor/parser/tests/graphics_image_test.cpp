// Image statements, PUTIMAGE with its frame and modifiers, and FREE.

#include <gtest/gtest.h>

#include "graphics_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::Case;
using testing::expect_shapes;

// Each row pairs one statement with its expected string: either nested rule names with each
// expression's source text quoted, or "error 1:column" with what was expected at that 1-based
// column. LOADIMG and LOADPNG give the same loadimg_stmt. Keywords ignore letter case, and "AS"
// may run into SPRITESHEET with no space.
TEST(ParserGraphicsImage, LoadingAndCreating) {
    // The errors fix the argument counts. In "LOADIMG p$, \"a\" AS SPRITESHEET(16)" column 34 is
    // the ")" where a second size was due, so SPRITESHEET needs two values. NEWIMAGE fails at 21,
    // one past its 20 characters, so its fourth value is required. TOSPRITESHEET needs a name and
    // at least two images.
    const Case cases[] = {
        {"LOADIMG path$, \"hero\" AS SPRITESHEET(16, 16)",
         "loadimg_stmt(expr\"path$\" expr\"\"hero\"\" spritesheet_clause(expr\"16\" expr\"16\"))"},
        {"LOADPNG path$, \"hero\" as spritesheet ( 16 , 16 )",
         "loadimg_stmt(expr\"path$\" expr\"\"hero\"\" spritesheet_clause(expr\"16\" expr\"16\"))"},
        {"loadimg \"a.png\", \"a\" ASSPRITESHEET(8,8)",
         "loadimg_stmt(expr\"\"a.png\"\" expr\"\"a\"\" spritesheet_clause(expr\"8\" expr\"8\"))"},
        {"LOADIMG p$, \"a\" AS SPRITESHEET(16)",
         "error 1:34 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"NEWIMAGE buf, 64, 64, 0", "newimage_stmt(expr\"buf\" expr\"64\" expr\"64\" expr\"0\")"},
        {"NEWIMAGE buf, 64, 64, 0 AS SPRITESHEET(8, 8)",
         "newimage_stmt(expr\"buf\" expr\"64\" expr\"64\" expr\"0\" "
         "spritesheet_clause(expr\"8\" expr\"8\"))"},
        {"NEWIMAGE buf, 64, 64",
         "error 1:21 expected kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, or postfix_op"},
        {"ASIMAGE \"pix\", 8, 8, dat",
         "asimage_stmt(expr\"\"pix\"\" expr\"8\" expr\"8\" expr\"dat\")"},
        {"GETIMAGE \"shot\", (0, 0)-(31, 31)",
         "getimage_stmt(expr\"\"shot\"\" expr\"(0, 0)-(31, 31)\")"},
        {"TEXTTOIMAGE t, msg$", "texttoimage_stmt(expr\"t\" expr\"msg$\")"},
        {"TEXTTOIMAGE t, msg$, f$", "texttoimage_stmt(expr\"t\" expr\"msg$\" expr\"f$\")"},
        {"TEXTTOIMAGE t, msg$, f$, 15",
         "texttoimage_stmt(expr\"t\" expr\"msg$\" expr\"f$\" expr\"15\")"},
        {"TOSPRITESHEET \"run\", \"r1\", \"r2\"",
         "tospritesheet_stmt(expr\"\"run\"\" expr\"\"r1\"\" expr\"\"r2\"\")"},
        {"TOSPRITESHEET s, a, b, c, d",
         "tospritesheet_stmt(expr\"s\" expr\"a\" expr\"b\" expr\"c\" expr\"d\")"},
        {"TOSPRITESHEET s, a",
         "error 1:19 expected kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, or postfix_op"},
        {"SET IMAGE buf", "setimage_stmt(expr\"buf\")"},
        {"SETIMAGE buf", "setimage_stmt(expr\"buf\")"},
    };
    expect_shapes(cases);
}

// PUTIMAGE takes a position and an image. An optional frame value may follow after a third ",".
// Modifiers then follow, separated by "," or by spaces. A modifier may repeat, and each one
// becomes its own putimage_modifier node in source order.
TEST(ParserGraphicsImage, PutimageFrameAndModifiers) {
    // Keywords are matched as prefixes with no word boundary. A third value that begins with a
    // modifier word, such as "mapIndex" or "scaled", is read as that modifier and fails at column
    // 18 for the missing "(". It does not become a frame expression. "FLIPXY" takes FLIPX from
    // columns 17 to 21 and leaves Y at 22. ALPHA needs parentheses, so "ALPHA 0.5" fails at 17.
    const Case cases[] = {
        {"PUTIMAGE p, img", "putimage_stmt(expr\"p\" expr\"img\")"},
        {"PUTIMAGE (10, 20), img, 3",
         "putimage_stmt(expr\"(10, 20)\" expr\"img\" putimage_frame(expr\"3\"))"},
        {"PUTIMAGE p, img, 3 ALPHA(0.5) FLIPX",
         "putimage_stmt(expr\"p\" expr\"img\" putimage_frame(expr\"3\") "
         "putimage_modifier(alpha_mod(expr\"0.5\")) putimage_modifier(flipx_mod\"FLIPX\"))"},
        {"PUTIMAGE p, img, 3, ROTATE(90), FLIPY",
         "putimage_stmt(expr\"p\" expr\"img\" putimage_frame(expr\"3\") "
         "putimage_modifier(rotate_mod(expr\"90\")) putimage_modifier(flipy_mod\"FLIPY\"))"},
        // The frame refuses ALPHA; its "," then separates the modifier.
        {"PUTIMAGE p, img, ALPHA(0.5)",
         "putimage_stmt(expr\"p\" expr\"img\" putimage_modifier(alpha_mod(expr\"0.5\")))"},
        {"PUTIMAGE p, img SCALETO(32, 32) SCALE(2, 2)",
         "putimage_stmt(expr\"p\" expr\"img\" putimage_modifier(scaleto_mod(expr\"32\" "
         "expr\"32\")) "
         "putimage_modifier(scale_mod(expr\"2\" expr\"2\")))"},
        {"PUTIMAGE p, img, REGION(0, 0, 8, 8) MAP (m, 0, 0, 9, 9) ROTATE(45, 8, 8)",
         "putimage_stmt(expr\"p\" expr\"img\" putimage_modifier(region_mod(expr\"0\" expr\"0\" "
         "expr\"8\" expr\"8\")) putimage_modifier(map_mod(expr\"m\" expr\"0\" expr\"0\" expr\"9\" "
         "expr\"9\")) putimage_modifier(rotate_mod(expr\"45\" expr\"8\" expr\"8\")))"},
        {"PUTIMAGE p, img, ORIGIN",
         "putimage_stmt(expr\"p\" expr\"img\" putimage_modifier(origin_mod\"ORIGIN\"))"},
        {"PUTIMAGE p, img ORIGIN(8, 8) alpha (1) alpha(0.2)",
         "putimage_stmt(expr\"p\" expr\"img\" putimage_modifier(origin_mod(expr\"8\" expr\"8\")) "
         "putimage_modifier(alpha_mod(expr\"1\")) putimage_modifier(alpha_mod(expr\"0.2\")))"},
        {"PUTIMAGE p, img ALPHA 0.5",
         "error 1:17 expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, "
         "putimage_frame, or putimage_modifier"},
        {"PUTIMAGE p, img, mapIndex",
         "error 1:18 unexpected putimage_modifier_kw; expected putimage_modifier"},
        {"PUTIMAGE p, img, scaled",
         "error 1:18 unexpected putimage_modifier_kw; expected putimage_modifier"},
        {"PUTIMAGE p, img, 3, 4", "error 1:21 expected putimage_modifier"},
        {"PUTIMAGE p, img,", "error 1:17 expected not_expr or putimage_modifier"},
        {"PUTIMAGE p, img ROTATE(45, 8)",
         "error 1:29 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"PUTIMAGE p, img, MAP(a, 0, 0, 9)",
         "error 1:32 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
        {"PUTIMAGE p, img FLIPXY", "error 1:22 expected EOI or putimage_modifier"},
        {"PUTIMAGE p, img ORIGIN(8)",
         "error 1:25 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
    };
    // ROTATE accepts one or three values, so "ROTATE(45, 8)" fails at the ")" in column 29. MAP
    // needs five values and ORIGIN needs two or none. A second "," after the frame must lead to a
    // modifier, so "3, 4" fails at column 21.
    expect_shapes(cases);
}

// FREE takes MP3, WAV, IMAGE or LAYER and wraps the chosen form inside free_stmt. FREEIMAGE is
// also accepted written as one word.
TEST(ParserGraphicsImage, Free) {
    // SPRITE is not a FREE form: the error falls at column 6, where SPRITE starts. FREE IMAGE with
    // nothing after it fails at 11, one past the end.
    const Case cases[] = {
        {"FREE MP3 m", "free_stmt(free_mp3_stmt(expr\"m\"))"},
        {"FREE WAV \"boom\"", "free_stmt(free_wav_stmt(expr\"\"boom\"\"))"},
        {"FREEIMAGE img", "free_stmt(free_image_stmt(expr\"img\"))"},
        {"free layer 2", "free_stmt(free_layer_stmt(expr\"2\"))"},
        {"FREE SPRITE s", "error 1:6 expected lvalue_postfix"},
        {"FREE IMAGE", "error 1:11 expected not_expr"},
    };
    expect_shapes(cases);
}

}  // namespace
}  // namespace vezezavor::parser
