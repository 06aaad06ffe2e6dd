// Layers, tile maps, scrolling and the pointer image; text placement, GPRINT,
// fonts and the palette.

#include <gtest/gtest.h>

#include "graphics_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::Case;
using testing::expect_shapes;

// CREATE LAYER takes a number and two sizes, written joined or spaced. The missing height in
// "CREATE LAYER 1, 320" fails at 20, one past the end. CREATE MAP takes one or two values in
// parentheses, then AS LAYER with a number. The options SPEED, WRAPX and WRAPY may come in any
// order, and repeats are kept as separate nodes.
TEST(ParserGraphicsLayer, LayersAndMaps) {
    // SET LAYER modifiers need a leading ",", while a SHADER clause follows with no ",". So "SET
    // LAYER 1 ALPHA(0.5)" fails at 13, and "SET LAYER 1, SHADER fx" fails at 14, where a modifier
    // was expected. "WRAPX ON" and "WRAPYOFF" show that ON or OFF may follow with or without a
    // space and stays in the node text. A shader takes "@name = value" params after ",".
    const Case cases[] = {
        {"CREATE LAYER 1, 320, 200", "create_layer_stmt(expr\"1\" expr\"320\" expr\"200\")"},
        {"createlayer 1, 64, 48", "create_layer_stmt(expr\"1\" expr\"64\" expr\"48\")"},
        {"CREATE LAYER 1, 320",
         "error 1:20 expected kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, or postfix_op"},
        {"CREATE MAP (m$) AS LAYER 2, SPEED 0.5, WRAPX, WRAPY",
         "create_map_stmt(expr\"m$\" expr\"2\" create_map_speed(expr\"0.5\") "
         "create_map_wrapx\"WRAPX\" create_map_wrapy\"WRAPY\")"},
        {"CREATE MAP(f$, 0) AS LAYER 3, WRAPY, WRAPY, SPEED 12",
         "create_map_stmt(expr\"f$\" expr\"0\" expr\"3\" create_map_wrapy\"WRAPY\" "
         "create_map_wrapy\"WRAPY\" create_map_speed(expr\"12\"))"},
        {"CREATE MAP (a, b) AS LAYER 1", "create_map_stmt(expr\"a\" expr\"b\" expr\"1\")"},
        // Every option needs its own ",".
        {"CREATE MAP (m$) AS LAYER 2 WRAPX",
         "error 1:28 expected EOI, kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, or postfix_op"},
        {"SET LAYER 1, ALPHA(0.5), WRAPX ON SHADER fx, @strength = 2",
         "set_layer_stmt(expr\"1\" set_layer_modifier(alpha_mod(expr\"0.5\")) "
         "set_layer_modifier(set_layer_wrapx\"WRAPX ON\") set_layer_shader(expr\"fx\" "
         "shader_params(shader_param(ident\"strength\" expr\"2\"))))"},
        {"SET LAYER 2, WRAPX, WRAPYOFF, ALPHA(0.5)",
         "set_layer_stmt(expr\"2\" set_layer_modifier(set_layer_wrapx\"WRAPX\") "
         "set_layer_modifier(set_layer_wrapy\"WRAPYOFF\") "
         "set_layer_modifier(alpha_mod(expr\"0.5\")))"},
        {"SET LAYER 1 SHADER NONE", "set_layer_stmt(expr\"1\" set_layer_shader\"SHADER NONE\")"},
        {"SET LAYER 1 ALPHA(0.5)",
         "error 1:13 expected EOI, kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, postfix_op, or set_layer_shader"},
        {"SET LAYER 1, SHADER fx", "error 1:14 expected set_layer_modifier"},
        // NONE matches the first letters of the name.
        {"SET LAYER 1 SHADER noneFx", "error 1:24 expected EOI"},
        {"SET SCROLL 1, (sx, sy)", "set_scroll_stmt(expr\"1\" expr\"(sx, sy)\")"},
        {"SET SCROLL x", "set_scroll_stmt(expr\"x\")"},
        {"SET CURSOR OFF", "set_cursor_stmt\"SET CURSOR OFF\""},
        {"SET CURSOR img, 4, 4", "set_cursor_stmt(expr\"img\" expr\"4\" expr\"4\")"},
        {"SET CURSOR img", "set_cursor_stmt(expr\"img\")"},
        {"SET CURSOR img, 4",
         "error 1:18 expected kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, or postfix_op"},
        {"SET CURSOR offPic", "error 1:15 expected EOI"},
        {"RESET LAYERS", "reset_layers_stmt\"RESET LAYERS\""},
        {"resetlayers", "reset_layers_stmt\"resetlayers\""},
    };
    // Words after a keyword are also matched by prefix. "SET CURSOR offPic" reads OFF at columns
    // 12 to 14 and fails on the leftover "P" at 15. SET CURSOR takes an image alone or with two
    // more values, never with just one. SET SCROLL takes one or two values, and RESET LAYERS works
    // joined or spaced.
    expect_shapes(cases);
}

// COLOR takes one or two values, and a trailing "," still requires the second. LOCATE takes an
// optional row, an optional column after ",", and a third value, then an optional ORIGIN with two
// values or none.
TEST(ParserGraphicsLayer, ColourLocateWindow) {
    // Only the row may be left empty. "LOCATE , 10" gives just locate_col, but "LOCATE 5, , 2"
    // fails at 11 on the second ",". WINDOW takes RESET or one value. "WINDOW resetArea" takes
    // RESET by prefix and fails at 13 on "A".
    const Case cases[] = {
        {"COLOR 14", "gfx_color_stmt(expr\"14\")"},
        {"COLOR 14, 1", "gfx_color_stmt(expr\"14\" expr\"1\")"},
        {"COLOR 14,", "error 1:10 expected not_expr"},
        // On a line of its own the keyword wins over an assignment to COLORS.
        {"COLORS = 5", "gfx_color_stmt(expr\"S = 5\")"},
        {"LOCATE", "gfx_locate_stmt\"LOCATE\""},
        {"LOCATE 5", "gfx_locate_stmt(locate_row(expr\"5\"))"},
        {"LOCATE , 10", "gfx_locate_stmt(locate_col(expr\"10\"))"},
        {"LOCATE 5, 10", "gfx_locate_stmt(locate_row(expr\"5\") locate_col(expr\"10\"))"},
        {"LOCATE 5, 10, 2",
         "gfx_locate_stmt(locate_row(expr\"5\") locate_col(expr\"10\") expr\"2\")"},
        {"LOCATE 5 ORIGIN(8, 8)",
         "gfx_locate_stmt(locate_row(expr\"5\") origin_mod(expr\"8\" expr\"8\"))"},
        {"LOCATE , 10 ORIGIN(8, 8)",
         "gfx_locate_stmt(locate_col(expr\"10\") origin_mod(expr\"8\" expr\"8\"))"},
        {"LOCATE 1, 2, 3 ORIGIN",
         "gfx_locate_stmt(locate_row(expr\"1\") locate_col(expr\"2\") expr\"3\" "
         "origin_mod\"ORIGIN\")"},
        // A call-like text right after LOCATE (or after its ",") is an argument.
        {"LOCATE ORIGIN(8, 8)", "gfx_locate_stmt(locate_row(expr\"ORIGIN(8, 8)\"))"},
        {"LOCATE 5, ORIGIN(8, 8)",
         "gfx_locate_stmt(locate_row(expr\"5\") locate_col(expr\"ORIGIN(8, 8)\"))"},
        {"LOCATE 5, , 2", "error 1:11 expected not_expr"},
        {"WINDOW RESET", "gfx_window_stmt\"WINDOW RESET\""},
        {"WINDOW r", "gfx_window_stmt(expr\"r\")"},
        {"WINDOW resetArea", "error 1:13 expected EOI"},
    };
    expect_shapes(cases);
}

// GPRINT items are separated by ";" only, and a trailing ";" stays as a gfx_print_sep node. WORDS
// and RATE(n) come before the items, in that order. "wordsLeft" takes WORDS by prefix and prints
// "Left". A bare GPRINT fails at 7 because at least one item is required.
TEST(ParserGraphicsLayer, GprintFontsPalette) {
    // FONT is another spelling of SETFONT and needs both a font and a size. FONT RESET is
    // recognised joined, spaced, or split by a tab, and the node keeps the text as written.
    // PALETTE takes an index with either one colour value or three, and fails with the index
    // alone.
    const Case cases[] = {
        {"GPRINT a$; b$;",
         "gfx_print_stmt(gfx_print_list(expr\"a$\" gfx_print_sep\";\" expr\"b$\" "
         "gfx_print_sep\";\"))"},
        {"GPRINT \"Score: \"; s",
         "gfx_print_stmt(gfx_print_list(expr\"\"Score: \"\" gfx_print_sep\";\" expr\"s\"))"},
        {"GPRINT WORDS RATE(30) msg$",
         "gfx_print_stmt(gfx_print_words\"WORDS\" gfx_print_rate(expr\"30\") "
         "gfx_print_list(expr\"msg$\"))"},
        // WORDS after RATE is the first item; a second item then fails the line.
        {"GPRINT RATE(30) WORDS msg$",
         "error 1:23 expected EOI, kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, postfix_op, or gfx_print_sep"},
        {"GPRINT wordsLeft",
         "gfx_print_stmt(gfx_print_words\"words\" gfx_print_list(expr\"Left\"))"},
        // The "," is no GPRINT separator.
        {"GPRINT a$, b$",
         "error 1:10 expected EOI, kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, postfix_op, or gfx_print_sep"},
        {"GPRINT",
         "error 1:7 expected not_expr, gfx_print_words, gfx_print_rate, or lvalue_postfix"},
        {"LOADFONT \"big\", \"big.ttf\"", "loadfont_stmt(expr\"\"big\"\" expr\"\"big.ttf\"\")"},
        {"SETFONT big, 16", "setfont_stmt(expr\"big\" expr\"16\")"},
        {"FONT big, 16", "setfont_stmt(expr\"big\" expr\"16\")"},
        {"FONT big",
         "error 1:9 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or "
         "postfix_op"},
        {"FONT RESET", "font_reset_stmt\"FONT RESET\""},
        {"fontreset", "font_reset_stmt\"fontreset\""},
        {"font \t reset", "font_reset_stmt\"font \t reset\""},
        // FONT followed by a name that begins with RESET is FONT RESET.
        {"FONT resetFont, 12", "error 1:11 expected EOI"},
        {"PALETTE 3, c", "palette_stmt(expr\"3\" expr\"c\")"},
        {"PALETTE 3, 255, 0, 0", "palette_stmt(expr\"3\" expr\"255\" expr\"0\" expr\"0\")"},
        {"PALETTE 3",
         "error 1:10 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or "
         "postfix_op"},
    };
    expect_shapes(cases);
}

}  // namespace
}  // namespace vezezavor::parser
