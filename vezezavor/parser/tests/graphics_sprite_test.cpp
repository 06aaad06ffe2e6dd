// SET SPRITE in its eight forms, the sprite modifiers and parameter lists,
// the other sprite statements, particles, boundaries and mutations.

#include <gtest/gtest.h>

#include "graphics_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::Case;
using testing::expect_shapes;

// SET SPRITE first tries the positional form: a sprite, x, y and image, with an optional fourth
// value, then modifiers with or without ",". When fewer than three values follow the sprite, it
// falls back to the update form. So "SET SPRITE 1, ALPHA(0.5), 20, img$" keeps ALPHA(0.5) as the x
// expression, yet "SET SPRITE 1, ALPHA(0.5)" turns it into a modifier.
TEST(ParserGraphicsSprite, SetSpritePositionalAndUpdateForms) {
    // A trailing "," after the image is accepted and leaves no node. In the fourth slot a name is
    // matched by modifier prefix. "layerNo" becomes LAYER with "No" as its value, and "TAGNUM"
    // becomes TAG with NUM. "scaleFactor" takes SCALE and fails at its start, column 29, because
    // "(" is missing. LAYER and ZORDER take a value without parentheses.
    const Case cases[] = {
        {"SET SPRITE 1, 10, 20, img$",
         "set_sprite_stmt(expr\"1\" expr\"10\" expr\"20\" expr\"img$\")"},
        {"SET SPRITE 1, 10, 20, img$, 3",
         "set_sprite_stmt(expr\"1\" expr\"10\" expr\"20\" expr\"img$\" expr\"3\")"},
        {"SET SPRITE 1, 10, 20, img$, ALPHA(0.5)",
         "set_sprite_stmt(expr\"1\" expr\"10\" expr\"20\" expr\"img$\" "
         "sprite_modifier(alpha_mod(expr\"0.5\")))"},
        {"SETSPRITE 1, 10, 20, img$ ALPHA(0.5) SCALE(2, 2)",
         "set_sprite_stmt(expr\"1\" expr\"10\" expr\"20\" expr\"img$\" "
         "sprite_modifier(alpha_mod(expr\"0.5\")) sprite_modifier(scale_mod(expr\"2\" "
         "expr\"2\")))"},
        {"SET SPRITE 1, 10, 20, img$, 3, LAYER 2 ZORDER 5",
         "set_sprite_stmt(expr\"1\" expr\"10\" expr\"20\" expr\"img$\" expr\"3\" "
         "sprite_modifier(sprite_layer_mod(expr\"2\")) "
         "sprite_modifier(sprite_zorder_mod(expr\"5\")))"},
        {"SET SPRITE 1, 10, 20, img$,",
         "set_sprite_stmt(expr\"1\" expr\"10\" expr\"20\" expr\"img$\")"},
        // The fourth value is refused when it begins with a modifier word.
        {"SET SPRITE 1, 10, 20, img$, layerNo",
         "set_sprite_stmt(expr\"1\" expr\"10\" expr\"20\" expr\"img$\" "
         "sprite_modifier(sprite_layer_mod(expr\"No\")))"},
        {"SET SPRITE 1, X, Y, IMG$, TAGNUM",
         "set_sprite_stmt(expr\"1\" expr\"X\" expr\"Y\" expr\"IMG$\" "
         "sprite_modifier(set_sprite_tag(expr\"NUM\")))"},
        {"SET SPRITE 1, 10, 20, img$, scaleFactor",
         "error 1:29 unexpected sprite_modifier_kw; expected EOI or sprite_modifier"},
        {"SET SPRITE 1, 10, 20",
         "error 1:21 expected kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, or postfix_op"},
        // The three positional values are plain expressions, calls included.
        {"SET SPRITE 1, ALPHA(0.5), 20, img$",
         "set_sprite_stmt(expr\"1\" expr\"ALPHA(0.5)\" expr\"20\" expr\"img$\")"},
        {"SET SPRITE 1 ALPHA(0.5)",
         "set_sprite_stmt(expr\"1\" sprite_modifier(alpha_mod(expr\"0.5\")))"},
        {"SET SPRITE 1, ALPHA(0.5)",
         "set_sprite_stmt(expr\"1\" sprite_modifier(alpha_mod(expr\"0.5\")))"},
        {"SET SPRITE s SOLID RESET FLIPX FLIPY ROTATE(90) SCALETO(8, 8) LOCATION (1, 2)",
         "set_sprite_stmt(expr\"s\" sprite_modifier(sprite_solid_mod\"SOLID\") "
         "sprite_modifier(sprite_reset_mod\"RESET\") sprite_modifier(flipx_mod\"FLIPX\") "
         "sprite_modifier(flipy_mod\"FLIPY\") sprite_modifier(rotate_mod(expr\"90\")) "
         "sprite_modifier(scaleto_mod(expr\"8\" expr\"8\")) "
         "sprite_modifier(sprite_location_mod(expr\"1\" expr\"2\")))"},
        {"SET SPRITE s BBOX(0, 0, 16, 16) MAXVELOCITY NONE MAXACCELERATION(3, 3)",
         "set_sprite_stmt(expr\"s\" sprite_modifier(sprite_bbox_mod(expr\"0\" expr\"0\" expr\"16\" "
         "expr\"16\")) sprite_modifier(sprite_maxvelocity_mod\"MAXVELOCITY NONE\") "
         "sprite_modifier(sprite_maxacceleration_mod(expr\"3\" expr\"3\")))"},
        {"SET SPRITE s BBOX(0, 0, 16)",
         "error 1:27 expected kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, or postfix_op"},
        {"SET SPRITE s MAXVELOCITY",
         "error 1:14 expected kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, postfix_op, set_sprite_tag, set_sprite_meta, "
         "set_sprite_parent, set_sprite_behavior, set_sprite_pattern, "
         "set_sprite_shader, or sprite_modifier"},
        {"SET SPRITE 1",
         "error 1:13 expected kw_or, kw_and, kw_mod, comparison_op, add_op, "
         "postfix_op, set_sprite_tag, set_sprite_meta, set_sprite_parent, "
         "set_sprite_behavior, set_sprite_pattern, set_sprite_shader, or "
         "sprite_modifier"},
        {"SET SPRITE s SOLID ON", "error 1:20 expected EOI or sprite_modifier"},
    };
    // The positional form needs the image, so "SET SPRITE 1, 10, 20" fails at 21, one past the
    // end. BBOX needs four values, failing at the ")" in column 27. A bare MAXVELOCITY fails at
    // 14, where the word begins. "SET SPRITE 1" fails at 13 because something must follow the
    // sprite. SOLID accepts no ON, so the statement fails at 20.
    expect_shapes(cases);
}

// TAG, META, PARENT, BEHAVIOR, PATTERN and SHADER are the keyword forms. Placed straight after the
// sprite, TAG is its own set_sprite_tag node. After "," or after a modifier, it is wrapped in
// sprite_modifier.
TEST(ParserGraphicsSprite, SetSpriteKeywordForms) {
    // PARENT takes a value in parentheses, with or without a space, or NONE. "PARENT 2" fails at
    // 14, where PARENT starts. BEHAVIOR takes a name with optional "@name = value" params, DELETE
    // with a name, or NONE, in any letter case. NONE is matched by prefix, so "NONEX$" fails at 27
    // on the X. PATTERN DELETE takes no name and fails at 29 on "zigzag".
    const Case cases[] = {
        {"SET SPRITE 1 TAG t$", "set_sprite_stmt(expr\"1\" set_sprite_tag(expr\"t$\"))"},
        {"SET SPRITE 1, TAG t$",
         "set_sprite_stmt(expr\"1\" sprite_modifier(set_sprite_tag(expr\"t$\")))"},
        {"SET SPRITE 1 ALPHA(1) TAG t$",
         "set_sprite_stmt(expr\"1\" sprite_modifier(alpha_mod(expr\"1\")) "
         "sprite_modifier(set_sprite_tag(expr\"t$\")))"},
        // A keyword form ends the statement.
        {"SET SPRITE 1 TAG t$ ALPHA(1)",
         "error 1:21 expected EOI, kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, or postfix_op"},
        {"SET SPRITE 1 META \"hp\", 3",
         "set_sprite_stmt(expr\"1\" set_sprite_meta(expr\"\"hp\"\" expr\"3\"))"},
        {"SET SPRITE 1 PARENT(2)", "set_sprite_stmt(expr\"1\" set_sprite_parent(expr\"2\"))"},
        {"SET SPRITE 1 PARENT (2)", "set_sprite_stmt(expr\"1\" set_sprite_parent(expr\"2\"))"},
        {"SET SPRITE 1 PARENT NONE", "set_sprite_stmt(expr\"1\" set_sprite_parent\"PARENT NONE\")"},
        {"SET SPRITE 1 PARENT 2",
         "error 1:14 expected kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, postfix_op, set_sprite_tag, set_sprite_meta, "
         "set_sprite_parent, set_sprite_behavior, set_sprite_pattern, "
         "set_sprite_shader, or sprite_modifier"},
        {"SET SPRITE 1 BEHAVIOR DELETE walk",
         "set_sprite_stmt(expr\"1\" set_sprite_behavior(expr\"walk\"))"},
        {"SET SPRITE 1 behavior none",
         "set_sprite_stmt(expr\"1\" set_sprite_behavior\"behavior none\")"},
        {"SET SPRITE 1 BEHAVIOR walk, @speed = 2, @range = 10",
         "set_sprite_stmt(expr\"1\" set_sprite_behavior(expr\"walk\" behavior_params("
         "behavior_param(ident\"speed\" expr\"2\") behavior_param(ident\"range\" expr\"10\"))))"},
        // DELETE matches the start of the name: the rest is the behaviour to remove.
        {"SET SPRITE 1 BEHAVIOR DELETEME$",
         "set_sprite_stmt(expr\"1\" set_sprite_behavior(expr\"ME$\"))"},
        {"SET SPRITE 1 BEHAVIOR NONEX$", "error 1:27 expected EOI"},
        {"SET SPRITE 1 PATTERN DELETE",
         "set_sprite_stmt(expr\"1\" set_sprite_pattern\"PATTERN DELETE\")"},
        {"SET SPRITE 1 PATTERN zigzag, @amp = 4",
         "set_sprite_stmt(expr\"1\" set_sprite_pattern(expr\"zigzag\" behavior_params("
         "behavior_param(ident\"amp\" expr\"4\"))))"},
        {"SET SPRITE 1 PATTERN DELETE zigzag", "error 1:29 expected EOI"},
        {"SET SPRITE 1 SHADER NONE", "set_sprite_stmt(expr\"1\" set_sprite_shader\"SHADER NONE\")"},
        {"SET SPRITE 1 SHADER fx, @ amount = 0.5",
         "set_sprite_stmt(expr\"1\" set_sprite_shader(expr\"fx\" shader_params(shader_param("
         "ident\"amount\" expr\"0.5\"))))"},
        {"SET SPRITE 1 SHADER noneFx", "error 1:25 expected EOI"},
        {"SET SPRITE 1 SHADER fx,", "error 1:24 expected shader_param"},
        {"SET SPRITE 1 SHADER fx, @a = 1,", "error 1:32 expected shader_param"},
    };
    // Shader params may have a space after "@". A "," must be followed by another param, so "fx,"
    // fails at 24 and "@a = 1," fails at 32, both one past the end.
    expect_shapes(cases);
}

// MOVE SPRITE needs a sprite and two coordinates, and with only one it fails at 19, one past the
// end. HIDE, SHOW, ENABLE and DISABLE SPRITE take one value, with or without the space. SPRITE
// followed by RESET is a separate statement, and "SPRITE 3" alone fails at 9.
TEST(ParserGraphicsSprite, OtherSpriteStatementsAndParticles) {
    // EMITPARTICLE needs five values, so "p, i, t, f" fails at 24, one past the end. An optional
    // sixth value or an "@" param list may follow, then SOLID and "LAYER n". SOLID leaves no node,
    // and LAYER's value appears as a bare expr. The order is fixed: in "LAYER 2 SOLID", column 37
    // is the S of SOLID.
    const Case cases[] = {
        {"MOVE SPRITE 1, 100, 50", "move_sprite_stmt(expr\"1\" expr\"100\" expr\"50\")"},
        {"MOVE SPRITE 1, 100",
         "error 1:19 expected kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, or postfix_op"},
        {"HIDE SPRITE 3", "hide_sprite_stmt(expr\"3\")"},
        {"HIDESPRITE 3", "hide_sprite_stmt(expr\"3\")"},
        {"SHOW SPRITE 3", "show_sprite_stmt(expr\"3\")"},
        {"SPRITE 3 RESET", "sprite_reset_stmt(expr\"3\")"},
        {"SPRITE 3",
         "error 1:9 expected kw_or, kw_and, kw_mod, comparison_op, add_op, or "
         "postfix_op"},
        {"enable sprite 3", "enable_sprite_stmt(expr\"3\")"},
        {"ENABLESPRITE 3", "enable_sprite_stmt(expr\"3\")"},
        // No word boundary: the rest of the name joins the expression.
        {"ENABLESPRITEX = 3", "enable_sprite_stmt(expr\"X = 3\")"},
        {"DISABLE SPRITE s", "disable_sprite_stmt(expr\"s\")"},
        {"EMITPARTICLE p, img$, t$, pat$, 30",
         "emit_particle_stmt(expr\"p\" expr\"img$\" expr\"t$\" expr\"pat$\" expr\"30\")"},
        {"EMITPARTICLE p, img$, t$, pat$, 30, 2",
         "emit_particle_stmt(expr\"p\" expr\"img$\" expr\"t$\" expr\"pat$\" expr\"30\" expr\"2\")"},
        {"EMITPARTICLE p, i, t, f, 30, @dx = 1 SOLID LAYER 2",
         "emit_particle_stmt(expr\"p\" expr\"i\" expr\"t\" expr\"f\" expr\"30\" behavior_params("
         "behavior_param(ident\"dx\" expr\"1\")) expr\"2\")"},
        {"EMITPARTICLE p, i, t, f, 30 SOLID",
         "emit_particle_stmt(expr\"p\" expr\"i\" expr\"t\" expr\"f\" expr\"30\")"},
        {"EMITPARTICLE p, i, t, f",
         "error 1:24 expected kw_or, kw_and, kw_mod, comparison_op, "
         "add_op, or postfix_op"},
        {"EMITPARTICLE P, A, B, C, 30 LAYER 2 SOLID",
         "error 1:37 expected EOI, kw_or, kw_and, "
         "kw_mod, comparison_op, add_op, or postfix_op"},
    };
    expect_shapes(cases);
}

// BOUNDARY ADD takes two or three values, then SOLID and ENCLOSURE separated by spaces only. A ","
// before SOLID fails at 20, where the modifier word starts, and SOLIDITY fails at 21 the same way.
// BOUNDARY CLEAR takes no argument, so the "3" fails at 16.
TEST(ParserGraphicsSprite, BoundariesAndMutations) {
    // SET MUTATION needs a plain identifier, so "5" fails at 14. After BEHAVIOR, NONE leaves only
    // the ident, while "DELETE b" and plain "b" yield the same expr node. "deleteMe" takes DELETE
    // by prefix and keeps "Me". "noneLeft" fails at 29 on the "L" after NONE.
    const Case cases[] = {
        {"BOUNDARY ADD a, b", "boundary_stmt(boundary_add_stmt(expr\"a\" expr\"b\"))"},
        {"BOUNDARY ADD a, b, c SOLID ENCLOSURE",
         "boundary_stmt(boundary_add_stmt(expr\"a\" expr\"b\" expr\"c\" "
         "boundary_modifier(boundary_solid_mod\"SOLID\") "
         "boundary_modifier(boundary_enclosure_mod\"ENCLOSURE\")))"},
        {"BOUNDARY ADD T$, R ENCLOSURE",
         "boundary_stmt(boundary_add_stmt(expr\"T$\" expr\"R\" "
         "boundary_modifier(boundary_enclosure_mod\"ENCLOSURE\")))"},
        {"BOUNDARY ADD a, b, SOLID", "error 1:20 unexpected boundary_modifier_kw"},
        {"BOUNDARY ADD T$, R, SOLIDITY", "error 1:21 unexpected boundary_modifier_kw"},
        {"BOUNDARY DELETE x", "boundary_stmt(boundary_delete_stmt(expr\"x\"))"},
        {"BOUNDARY CLEAR", "boundary_stmt(boundary_clear_stmt\"BOUNDARY CLEAR\")"},
        {"BOUNDARY CLEAR 3", "error 1:16 expected EOI"},
        {"SET MUTATION m BEHAVIOR NONE", "set_mutation_stmt(ident\"m\")"},
        {"SET MUTATION m BEHAVIOR DELETE b", "set_mutation_stmt(ident\"m\" expr\"b\")"},
        {"SET MUTATION m BEHAVIOR b", "set_mutation_stmt(ident\"m\" expr\"b\")"},
        {"SET MUTATION m BEHAVIOR deleteMe", "set_mutation_stmt(ident\"m\" expr\"Me\")"},
        {"SET MUTATION m BEHAVIOR noneLeft", "error 1:29 expected EOI"},
        {"SET MUTATION 5 BEHAVIOR b", "error 1:14 expected ident"},
        {"SET MUTATIONPOINT m, 1, 2, 3",
         "set_mutationpoint_stmt(ident\"m\" expr\"1\" expr\"2\" expr\"3\")"},
        {"SET MUTATIONPOINT M, 0, 10",
         "error 1:27 expected kw_or, kw_and, kw_mod, "
         "comparison_op, add_op, or postfix_op"},
    };
    // SET MUTATIONPOINT needs an identifier and three values. "M, 0, 10" fails at 27, one past the
    // end.
    expect_shapes(cases);
}

}  // namespace
}  // namespace vezezavor::parser
