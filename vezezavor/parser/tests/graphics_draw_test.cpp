// Screens, frames, scenes, CLS and the drawing statements, read as whole
// programs so that text a statement leaves over fails the line.

#include <gtest/gtest.h>

#include "graphics_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::Case;
using testing::expect_shapes;

// The expected-list reported where an expression could still go on but the program must end
// instead.
constexpr std::string_view kAfterExpression =
    "expected EOI, kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op";

TEST(ParserGraphicsDraw, ScreenForms) {
    // In "SCREEN 1, 2, 3, 4, 5, 6", column 21 is the comma after the fifth value, so five values
    // are the most SCREEN takes.
    const std::string after_sixth = std::string("error 1:21 ") + std::string(kAfterExpression);
    const Case cases[] = {
        {"SCREEN NATIVE", "screen_stmt\"SCREEN NATIVE\""},
        {"SCREEN NATIVE, \"Game\"", "screen_stmt(expr\"\"Game\"\")"},
        {"SCREEN 13", "screen_stmt(expr\"13\")"},
        {"screen 320, 200", "screen_stmt(expr\"320\" expr\"200\")"},
        // Three values: the scale pair cannot be completed, so the third is the title.
        {"SCREEN 320, 200, \"T\"", "screen_stmt(expr\"320\" expr\"200\" expr\"\"T\"\")"},
        {"SCREEN 320, 200, 2, 2", "screen_stmt(expr\"320\" expr\"200\" expr\"2\" expr\"2\")"},
        {"SCREEN 320, 200, 2, 2, t$",
         "screen_stmt(expr\"320\" expr\"200\" expr\"2\" expr\"2\" expr\"t$\")"},
        {"SCREEN 1, 2, 3, 4, 5, 6", after_sixth},
        // NATIVE matches the start of the name; W is left over.
        {"SCREEN nativeW, nativeH", "error 1:14 expected EOI"},
        {"SCREEN TEXT 80, 25", "screen_text_stmt(expr\"80\" expr\"25\")"},
        {"SCREENTEXT 80, 25, 8, 16 WITH ASCII",
         "screen_text_stmt(expr\"80\" expr\"25\" expr\"8\" expr\"16\" screen_text_mode\"ASCII\")"},
        {"SCREEN TEXT 80, 25 with Modern",
         "screen_text_stmt(expr\"80\" expr\"25\" screen_text_mode\"Modern\")"},
        {"SCREEN TEXT 80, 25, 8",
         "error 1:22 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
    };
    expect_shapes(cases);
}

// PRESET takes a single value, so its error sits at the comma in column 9. LINE needs its ", style
// or colour" part: the errors at 1:19 and the CIRCLE one at 1:18 fall at the end of the text and
// do not list EOI.
TEST(ParserGraphicsDraw, FramesPointsLinesCircles) {
    const Case cases[] = {
        {"BEGIN FRAME", "begin_frame_stmt\"BEGIN FRAME\""},
        {"BEGINFRAME: ENDFRAME", "begin_frame_stmt\"BEGINFRAME\" | end_frame_stmt\"ENDFRAME\""},
        // END FRAME is the graphics statement, never the program's END.
        {"END   FRAME", "end_frame_stmt\"END   FRAME\""},
        {"end\tframe", "end_frame_stmt\"end\tframe\""},
        {"PSET (1, 2)", "pset_stmt(expr\"(1, 2)\")"},
        {"pset (1,2), 4", "pset_stmt(expr\"(1,2)\" expr\"4\")"},
        {"PSET(1,2)", "pset_stmt(expr\"(1,2)\")"},
        // No word boundary: a name that begins with PSET is the statement.
        {"PSETX = 5", "pset_stmt(expr\"X = 5\")"},
        {"PRESET p", "preset_stmt(expr\"p\")"},
        {"PRESET p, 3", std::string_view("error 1:9 expected EOI, kw_or, kw_and, kw_mod, "
                                         "comparison_op, add_op, or postfix_op")},
        {"LINE (0, 0)-(9, 9), B", "line_stmt(expr\"(0, 0)-(9, 9)\" line_style\"B\")"},
        {"LINE (0, 0)-(9, 9), 4, BF",
         "line_stmt(expr\"(0, 0)-(9, 9)\" expr\"4\" line_style\"BF\")"},
        {"LINE (0, 0)-(9, 9), c", "line_stmt(expr\"(0, 0)-(9, 9)\" expr\"c\")"},
        {"LINE (0, 0)-(9, 9)",
         "error 1:19 expected kw_or, kw_and, kw_mod, comparison_op, add_op, "
         "or postfix_op"},
        // A colour whose name begins with B is read as the box style.
        {"LINE (0, 0)-(9, 9), blue", "error 1:22 expected EOI"},
        {"LINE (0, 0)-(9, 9), 4, b2", "error 1:25 expected EOI"},
        {"CIRCLE (160, 100), 50", "circle_stmt(expr\"(160, 100)\" expr\"50\")"},
        {"CIRCLE (160, 100), 50, 4, 1",
         "circle_stmt(expr\"(160, 100)\" expr\"50\" expr\"4\" expr\"1\")"},
        {"CIRCLE (160, 100)",
         "error 1:18 expected kw_or, kw_and, kw_mod, comparison_op, add_op, "
         "postfix_op, or lvalue_postfix"},
    };
    expect_shapes(cases);
}

// The options follow a fixed order of colour, TOIMAGE, EFFECT, SPEED, SIZE. After SPEED only
// cls_size is offered, so an EFFECT at column 13 after it fails.
TEST(ParserGraphicsDraw, ClsOptions) {
    const Case cases[] = {
        {"CLS", "cls_stmt\"CLS\""},
        {"CLS 0", "cls_stmt(cls_color(expr\"0\"))"},
        {"CLS TOIMAGE(\"buf\")", "cls_stmt(cls_toimage(string\"\"buf\"\"))"},
        {"CLS EFFECT(WIPEY) SPEED 4",
         "cls_stmt(cls_effect(cls_effect_type(cls_builtin_effect\"WIPEY\")) cls_speed(expr\"4\"))"},
        {"CLS 1 TOIMAGE(\"b\") EFFECT(\"swirl\") SPEED 2 SIZE 8",
         "cls_stmt(cls_color(expr\"1\") cls_toimage(string\"\"b\"\") "
         "cls_effect(cls_effect_type(string\"\"swirl\"\")) cls_speed(expr\"2\") "
         "cls_size(expr\"8\"))"},
        {"CLS effect(Fade)", "cls_stmt(cls_effect(cls_effect_type(cls_builtin_effect\"Fade\")))"},
        // An option that stops the colour must match whole; SPEEDY is SPEED Y.
        {"CLS SPEEDY", "cls_stmt(cls_speed(expr\"Y\"))"},
        {"CLS SPEED", "cls_stmt(cls_color(expr\"SPEED\"))"},
        {"CLS EFFECTS", "cls_stmt(cls_color(expr\"EFFECTS\"))"},
        // FADE matches the start of FADEIN, ")" then fails, so EFFECT(...) is a call.
        {"CLS EFFECT(FADEIN)", "cls_stmt(cls_color(expr\"EFFECT(FADEIN)\"))"},
        {"CLS EFFECT(name$)", "cls_stmt(cls_color(expr\"EFFECT(name$)\"))"},
        {"CLS SPEED 3 EFFECT(FADE)",
         "error 1:13 expected EOI, kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, postfix_op, or cls_size"},
    };
    expect_shapes(cases);
}

// After the texture, a "," must start a modifier, not a fourth value: in "tex$, 9" the error is at
// column 27, on the 9. In "scaleFactor" at column 18 the keyword SCALE matches the start of the
// name and is refused.
TEST(ParserGraphicsDraw, PolygonVerticesFillAndModifiers) {
    const Case cases[] = {
        {"POLYGON ((0,0), (10,0), (5,8)), 15",
         "polygon_stmt(polygon_vertex_list(polygon_vertex(expr\"(0,0)\") "
         "polygon_vertex(expr\"(10,0)\") "
         "polygon_vertex(expr\"(5,8)\")) expr\"15\")"},
        {"POLYGON (a, b UV t, c), 15, 2",
         "polygon_stmt(polygon_vertex_list(polygon_vertex(expr\"a\") polygon_vertex(expr\"b\" "
         "expr\"t\") polygon_vertex(expr\"c\")) expr\"15\" polygon_opt_fill_texture(expr\"2\"))"},
        {"POLYGON pts, 15, 2, tex$",
         "polygon_stmt(ident\"pts\" expr\"15\" polygon_opt_fill_texture(expr\"2\" expr\"tex$\"))"},
        {"POLYGON pts, 15, 2, tex$, 9", "error 1:27 expected polygon_modifier"},
        {"POLYGON pts, 15, 1, tex SCALE(2, 2) ROTATE(45)",
         "polygon_stmt(ident\"pts\" expr\"15\" polygon_opt_fill_texture(expr\"1\" expr\"tex\") "
         "polygon_modifier(scale_mod(expr\"2\" expr\"2\")) "
         "polygon_modifier(rotate_mod(expr\"45\")))"},
        // The fill refuses SCALE, and its "," separates the first modifier.
        {"POLYGON pts, 15, SCALE(2, 2), ROTATE(45, 1, 1)",
         "polygon_stmt(ident\"pts\" expr\"15\" polygon_modifier(scale_mod(expr\"2\" expr\"2\")) "
         "polygon_modifier(rotate_mod(expr\"45\" expr\"1\" expr\"1\")))"},
        {"POLYGON pts, 15 OFFSET(1, 2) OFFSET(3, 4) scaleto(8, 8)",
         "polygon_stmt(ident\"pts\" expr\"15\" polygon_modifier(offset_mod(expr\"1\" expr\"2\")) "
         "polygon_modifier(offset_mod(expr\"3\" expr\"4\")) "
         "polygon_modifier(scaleto_mod(expr\"8\" expr\"8\")))"},
        {"POLYGON pts, 15, scaleFactor",
         "error 1:18 unexpected polygon_modifier_kw; expected polygon_modifier"},
        {"POLYGON pts, 15, 2, uvTex",
         "error 1:21 unexpected polygon_modifier_kw; expected polygon_modifier"},
        // After the name a "," must follow; the furthest attempt is the assignment's.
        {"POLYGON pts + 1, 15", "error 1:9 expected lvalue_postfix"},
        {"POLYGON (a, b, c,), 15", "error 1:18 expected not_expr"},
        {"POLYGON (), 15", "error 1:11 expected lvalue_postfix"},
    };
    expect_shapes(cases);
}

// In "POLYGON pts, 15 UV(pts, p2)" column 25 is p2, where only a uv_modifier may follow a name and
// its comma. In the line-break case column 17 is the U of UV, so the keyword alone is not taken as
// a modifier.
TEST(ParserGraphicsDraw, PolygonTextureCoordinates) {
    const Case cases[] = {
        {"POLYGON pts, 15 UV(pts)",
         "polygon_stmt(ident\"pts\" expr\"15\" polygon_modifier(uv_mod(ident\"pts\")))"},
        {"POLYGON pts, 15, UV (pts, SCALE(2, 2))",
         "polygon_stmt(ident\"pts\" expr\"15\" polygon_modifier(uv_mod(ident\"pts\" "
         "uv_modifier(scale_mod(expr\"2\" expr\"2\")))))"},
        {"POLYGON pts, 15 UV((0,0), (32,0), (16,32))",
         "polygon_stmt(ident\"pts\" expr\"15\" polygon_modifier(uv_mod(uv_coord_list("
         "expr\"(0,0)\" expr\"(32,0)\" expr\"(16,32)\"))))"},
        {"POLYGON pts, 15 UV((0,0), (1,1), OFFSET(4, 4))",
         "polygon_stmt(ident\"pts\" expr\"15\" polygon_modifier(uv_mod(uv_coord_list("
         "expr\"(0,0)\" expr\"(1,1)\") uv_modifier(offset_mod(expr\"4\" expr\"4\")))))"},
        // After a name only "," and a modifier, or ")", may follow.
        {"POLYGON pts, 15 UV(pts, p2)", "error 1:25 expected uv_modifier"},
        {"POLYGON pts, 15 UV(0, 0, offsetU, 1)",
         "error 1:26 unexpected uv_modifier_kw; expected uv_modifier"},
        // A line end between a keyword and its "(" ends the modifier.
        {"POLYGON pts, 15 UV\n(pts)",
         std::string_view("error 1:17 expected EOI, kw_or, kw_and, "
                          "kw_mod, comparison_op, add_op, postfix_op, "
                          "polygon_opt_fill_texture, or polygon_modifier")},
    };
    expect_shapes(cases);
}

// The body runs until end_scene, and scenes nest. A scene left open fails at the end of the text,
// at 3:1, wanting end_scene or another statement.
TEST(ParserGraphicsDraw, Scenes) {
    const Case cases[] = {
        {"BEGIN SCENE \"title\"\nEND SCENE",
         "scene_stmt(expr\"\"title\"\" block\"\" end_scene\"END SCENE\")"},
        {"BEGINSCENE s : CLS : PSET (1, 1) : ENDSCENE",
         "scene_stmt(expr\"s\" block(statement(graphics_stmt(cls_stmt\"CLS\")) "
         "statement(graphics_stmt(pset_stmt(expr\"(1, 1)\")))) end_scene\"ENDSCENE\")"},
        {"begin scene s ' menu\n  CLS\n  end scene\nCLS",
         "scene_stmt(expr\"s\" block(statement(graphics_stmt(cls_stmt\"CLS\"))) "
         "end_scene\"end scene\") | cls_stmt\"CLS\""},
        {"BEGIN SCENE a\nBEGIN SCENE b\nCLS\nEND SCENE\nEND SCENE",
         "scene_stmt(expr\"a\" block(statement(graphics_stmt(scene_stmt(expr\"b\" "
         "block(statement(graphics_stmt(cls_stmt\"CLS\"))) end_scene\"END SCENE\")))) "
         "end_scene\"END SCENE\")"},
        // The name needs a separator run before the body.
        {"BEGIN SCENE s CLS\nEND SCENE",
         "error 1:15 expected kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, or postfix_op"},
        {"BEGIN SCENE s\nCLS\n", "error 3:1 expected end_scene or statement"},
        {"BEGIN SCENE s\nEND  SCENE", "error 2:6 expected word_boundary or lvalue_postfix"},
    };
    expect_shapes(cases);
}

// Starting at end_scene directly: END and SCENE may touch or be split by one space only, while END
// FRAME in the earlier test accepts several spaces or a tab.
TEST(ParserGraphicsDraw, EndSceneTakesAtMostOneSpace) {
    const Case cases[] = {
        {"END SCENE", "end_scene\"END SCENE\""},
        {"end scene", "end_scene\"end scene\""},
        {"ENDSCENE", "end_scene\"ENDSCENE\""},
    };
    for (const Case& c : cases) {
        auto result = VezezAvorParser().parse(Rule::end_scene, c.source);
        ASSERT_TRUE(result) << c.source;
        EXPECT_EQ(testing::shape(result->root()), c.shape);
    }
    for (std::string_view bad : {"END  SCENE", "END\tSCENE", "END SCEN"}) {
        // matched_length gives -1 when the rule fails.
        EXPECT_EQ(testing::matched_length(Rule::end_scene, bad), -1) << bad;
    }
}

// 3000 nested scenes must end in the nesting error message rather than a tree, so whatever depth
// limit applies is reached below that depth.
TEST(ParserGraphicsDraw, DeeplyNestedScenesEndInACleanError) {
    std::string source;
    for (int i = 0; i < 3000; ++i) source += "BEGIN SCENE s\n";
    source += "CLS\n";
    for (int i = 0; i < 3000; ++i) source += "END SCENE\n";
    auto result = parse(source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kNestingTooDeepMessage);
}

// In the "END FRAME: CLS" case the CLS after the colon shows up as a separate top-level statement
// after " | ", outside the IF.
TEST(ParserGraphicsDraw, SingleLineIfBranches) {
    // The same statement rules serve a branch; ELSE, ":" and a comment after
    // a statement are left to the IF.
    const Case cases[] = {
        {"IF a THEN CLS 1 ELSE PSET (1, 1)",
         "control_stmt(if_stmt(if_singleline(expr\"a\" inline_statement(graphics_stmt(cls_stmt("
         "cls_color(expr\"1\")))) inline_statement(graphics_stmt(pset_stmt(expr\"(1, 1)\"))))))"},
        {"IF a THEN PUTIMAGE p, img, ALPHA(1) ELSE SET SPRITE 1 TAG t$ ' note\n",
         "control_stmt(if_stmt(if_singleline(expr\"a\" inline_statement(graphics_stmt("
         "putimage_stmt(expr\"p\" expr\"img\" putimage_modifier(alpha_mod(expr\"1\"))))) "
         "inline_statement(graphics_stmt(set_sprite_stmt(expr\"1\" "
         "set_sprite_tag(expr\"t$\")))))))"},
        {"IF a THEN END FRAME: CLS",
         "control_stmt(if_stmt(if_singleline(expr\"a\" inline_statement(graphics_stmt("
         "end_frame_stmt\"END FRAME\"))))) | cls_stmt\"CLS\""},
        // In a branch the assignment is tried before the graphics statements.
        {"IF a THEN COLORS = 5",
         "control_stmt(if_stmt(if_singleline(expr\"a\" inline_statement(assignment("
         "lvalue(ident\"COLORS\") expr\"5\")))))"},
    };
    expect_shapes(cases);
}

// Lengths include the trailing blanks a rule takes, and a rule may stop early without failing.
// FLIPXY gives 5 (FLIPX), "blue" gives 1 (the b style), "SOLID ON" gives 5, and ", @speed = 2,"
// gives 12, leaving the last comma.
TEST(ParserGraphicsDraw, PiecesAsStartRules) {
    struct Piece {
        Rule rule;
        std::string_view text;
        long matched;  // bytes matched, -1 when the rule fails
    };
    const Piece cases[] = {
        {Rule::alpha_mod, "ALPHA (0.5)", 11},
        {Rule::alpha_mod, "alpha(0.5)", 10},
        {Rule::scale_mod, "SCALE(2)", -1},
        {Rule::rotate_mod, "ROTATE(45, 8)", -1},
        {Rule::rotate_mod, "ROTATE(45, 8, 8)", 16},
        {Rule::map_mod, "MAP(a, 0, 0, 9)", -1},
        {Rule::map_mod, "MAP (a, 0, 0, 9, 9)", 19},
        {Rule::map_mod, "MAP(a, 0, 0, 9, 9, 1)", -1},
        {Rule::flipx_mod, "FLIPXY", 5},
        // ORIGIN without a complete pair still matches, leaving the "(".
        {Rule::origin_mod, "ORIGIN(8)", 6},
        {Rule::line_style, "BF", 2},
        {Rule::line_style, "blue", 1},
        {Rule::spritesheet_clause, "as spritesheet ( 16 , 16 )", 26},
        {Rule::spritesheet_clause, "ASSPRITESHEET(16,16)", 20},
        {Rule::spritesheet_clause, "AS SPRITESHEET(16)", -1},
        {Rule::set_layer_wrapx, "WRAPXOFF", 8},
        {Rule::set_layer_wrapy, "WRAPY ON", 8},
        {Rule::sprite_location_mod, "LOCATION (10, 20)", 17},
        {Rule::sprite_location_mod, "LOCATION(10)", -1},
        {Rule::sprite_maxvelocity_mod, "MAXVELOCITY", -1},
        {Rule::sprite_maxacceleration_mod, "MAXACCELERATION NONE", 20},
        {Rule::sprite_solid_mod, "SOLID ON", 5},
        {Rule::cls_builtin_effect, "dissolve", 8},
        {Rule::behavior_params, ", @ speed = 2, @range=1", 23},
        {Rule::behavior_params, ", @speed = 2,", 12},
        {Rule::tospritesheet_stmt, "TOSPRITESHEET s, a", -1},
        {Rule::free_stmt, "FREE SOUND x", -1},
    };
    // The rule name and text are streamed so a failing row identifies itself.
    for (const Piece& c : cases) {
        EXPECT_EQ(testing::matched_length(c.rule, c.text), c.matched)
            << rule_name(c.rule) << ": " << c.text;
    }
}

}  // namespace
}  // namespace vezezavor::parser
