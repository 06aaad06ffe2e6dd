/*
 * Tests the shader sublanguage: expressions, swizzles, USE declarations, statement lines and whole
 * SHADER ... END SHADER blocks, then two checks on remembering shader_expr. Expression cases go
 * through expr_outcome, which parses with a default VezezAvorParser and prints the first top-level
 * node through brief, so one-child wrapper levels drop out and the expected strings stay short.
 * The other tests compare against outcome and expect_outcomes, which keep every level. The last
 * two tests build their inputs in code: deep parentheses, and seeded random expressions parsed
 * with remembering on and off, whose full record lists must match.
 */
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "definitions_test_util.hpp"

namespace vezezavor::parser {
namespace {

using definitions_testing::Case;
using definitions_testing::expect_outcomes;
using definitions_testing::outcome;

// A shader expression's shape with the single-child steps left out:
// shader_expr, shader_unary and shader_term around one child show as that
// child, except a negation, which keeps its shader_unary.
std::string brief(const ParseNode& node) {
    // The callback replaces a step that has one child by brief of that child, and the recursion
    // collapses a chain such as shader_expr(shader_unary(shader_term(ident"x"))) to ident"x". For
    // any other node it returns nullopt.
    return testing::render_tree(node, [](const ParseNode& n) -> std::optional<std::string> {
        const Rule rule = n.rule();
        const bool step = rule == Rule::shader_expr || rule == Rule::shader_term ||
                          (rule == Rule::shader_unary && !n.text().starts_with("-"));
        // A step with several children, such as a shader_expr with operators, is not collapsed.
        if (step && n.child_count() == 1) return brief(n.child(0));
        return std::nullopt;
    });
}

std::string expr_outcome(std::string_view text) {
    auto result = VezezAvorParser().parse(Rule::shader_expr, text);
    // Errors print only the column and the message, so the empty input gives "error 1 expected
    // shader_term".
    if (!result)
        return "error " + std::to_string(result.error().column) + " " + result.error().message;
    // Only the first top-level node is examined; its end decides between a stop and a full tree.
    const ParseNode node = result->top_level().to_vector().at(0);
    // A parse that succeeds but ends early reports its end offset. "sample(tex, uv).a" ends at 15,
    // right after the closing parenthesis, leaving ".a" unread. Node ends take in trailing blanks,
    // which is why "a % b" stops at 2 and not 1.
    if (node.end() != text.size()) return "stops at " + std::to_string(node.end());
    return brief(node);
}

// outcome, unlike expr_outcome, renders every wrapper. The left operand of "-a.x * 2" shows two
// shader_unary levels, the outer one for the negation and the inner one around the term.
TEST(ParserDefinitionsShader, ExpressionTreeKeepsEveryLevel) {
    EXPECT_EQ(outcome(Rule::shader_expr, "-a.x * 2"),
              "shader_expr(shader_unary(shader_unary(shader_term(shader_swizzle_expr(ident\"a\" "
              "shader_swizzle\"x\")))) shader_binop\"*\" shader_unary(shader_term(number\"2\")))");
}

TEST(ParserDefinitionsShader, Expressions) {
    // Built-in names are read in any case (SCREEN, Time) and need no word end, so TIMESCALE reads
    // TIME and stops at 4, UVX stops at 2 and IMAGE2 stops at 5. "uv.xyzwx" stops at 7 after four
    // letters, and uv.XY and uv.q stop at 2 after uv. "VEC2(1,)" stops at 4 because the failed
    // call leaves VEC2 as an identifier.
    const Case cases[] = {
        // One flat chain, no precedence.
        {"a + b * c",
         "shader_expr(ident\"a\" shader_binop\"+\" ident\"b\" shader_binop\"*\" ident\"c\")"},
        {"--x", "shader_unary(shader_unary(ident\"x\"))"},
        {"(a - 1) / 2",
         "shader_expr(shader_expr(ident\"a\" shader_binop\"-\" number\"1\") shader_binop\"/\" "
         "number\"2\")"},
        {"uv.xy", "shader_swizzle_expr(shader_builtin\"uv\" shader_swizzle\"xy\")"},
        {"uv . xy", "shader_swizzle_expr(shader_builtin\"uv\" shader_swizzle\"xy\")"},
        {"c.rgba", "shader_swizzle_expr(ident\"c\" shader_swizzle\"rgba\")"},
        {"(a + b).rg",
         "shader_swizzle_expr(shader_expr(ident\"a\" shader_binop\"+\" ident\"b\") "
         "shader_swizzle\"rg\")"},
        {"screen_size.x", "shader_swizzle_expr(shader_builtin\"screen_size\" shader_swizzle\"x\")"},
        {"SCREEN", "shader_builtin\"SCREEN\""},
        {"Time", "shader_builtin\"Time\""},
        {"tick", "shader_builtin\"tick\""},
        {"image", "shader_builtin\"image\""},
        {"rnd()", "shader_call(shader_func\"rnd\")"},
        {"smoothstep(0, 1, x)",
         "shader_call(shader_func\"smoothstep\" shader_args(number\"0\" number\"1\" ident\"x\"))"},
        {"RGBA(c.rgb, 1)",
         "shader_call(shader_func\"RGBA\" shader_args(shader_swizzle_expr(ident\"c\" "
         "shader_swizzle\"rgb\") number\"1\"))"},
        {"rgb(1, 0, 0)",
         "shader_call(shader_func\"rgb\" shader_args(number\"1\" number\"0\" number\"0\"))"},
        // A call is no swizzle base: write (sample(tex, uv)).a.
        {"sample(tex, uv).a", "stops at 15"},
        {"(sample(tex, uv)).a",
         "shader_swizzle_expr(shader_call(shader_func\"sample\" shader_args(ident\"tex\" "
         "shader_builtin\"uv\")) shader_swizzle\"a\")"},
        {"owntexture()", "shader_call(shader_func\"owntexture\")"},
        {"vec4(1)", "shader_call(shader_func\"vec4\" shader_args(number\"1\"))"},
        // A function name without parentheses, or one that only begins a
        // longer name, is an identifier.
        {"SIN", "ident\"SIN\""},
        {"sinus", "ident\"sinus\""},
        {"steps", "ident\"steps\""},
        // A name that begins with a built-in input cannot be read.
        {"TIMESCALE", "stops at 4"},
        {"UVX", "stops at 2"},
        {"IMAGE2", "stops at 5"},
        // Swizzles: one to four lower-case letters.
        {"uv.xyzwx", "stops at 7"},
        {"uv.XY", "stops at 2"},
        {"uv.q", "stops at 2"},
        {"VEC2(1,)", "stops at 4"},
        {"a % b", "stops at 2"},
        {"-1.5", "shader_unary(number\"1.5\")"},
        {"", "error 1 expected shader_term"},
    };
    // Each mismatch prints its input, and the loop goes on, so every failing case is shown.
    for (const Case& c : cases) EXPECT_EQ(expr_outcome(c.text), c.expected) << c.text;
}

TEST(ParserDefinitionsShader, SwizzleLettersAreSilent) {
    // swizzle_component makes no node and is never named in an error; the
    // swizzle is one atomic node whose text is its letters.
    auto letter = VezezAvorParser().parse(Rule::swizzle_component, "x");
    ASSERT_TRUE(letter);
    // A lone letter parses but leaves no top-level node, because the rule makes none.
    EXPECT_TRUE(letter->top_level().to_vector().empty());
    auto capital = VezezAvorParser().parse(Rule::swizzle_component, "X");
    ASSERT_FALSE(capital);
    // A capital fails with the generic message because this rule is never named in errors. Through
    // shader_swizzle the same X reports "expected shader_swizzle" instead. At most four letters
    // are taken, so "rgbaw" stops at 4 and "x y" stops at 1.
    EXPECT_EQ(capital.error().message, "unknown parsing error");
    expect_outcomes(Rule::shader_swizzle, {
                                              {"x", "shader_swizzle\"x\""},
                                              {"xyzw", "shader_swizzle\"xyzw\""},
                                              {"rgbaw", "stops at 4"},
                                              {"X", "error 1:1 expected shader_swizzle"},
                                              {"x y", "stops at 1"},
                                          });
}

TEST(ParserDefinitionsShader, DeclarationsAndLines) {
    // USE needs no word end before its type (USENUMBER). A default that cannot be read leaves the
    // whole DEFAULT clause unread: "USE NUMBER a DEFAULT -1" stops at 13 and the colour cases stop
    // at 12, each just before DEFAULT. RGBA needs four numbers and RGB three, and a name such as x
    // is no part.
    expect_outcomes(
        Rule::shader_use,
        {
            {"USE IMAGE tex", "shader_use(shader_param_type\"IMAGE\" ident\"tex\")"},
            {"use number speed default 2.5",
             "shader_use(shader_param_type\"number\" ident\"speed\" "
             "shader_default_value(number\"2.5\"))"},
            {"USE COLOR tint DEFAULT RGBA(1, 0.5, 0, 1)",
             "shader_use(shader_param_type\"COLOR\" ident\"tint\" "
             "shader_default_value(shader_color_literal(number\"1\" number\"0.5\" number\"0\" "
             "number\"1\")))"},
            {"USE COLOR tint DEFAULT rgb(1, 0, 0)",
             "shader_use(shader_param_type\"COLOR\" ident\"tint\" "
             "shader_default_value(shader_color_literal(number\"1\" number\"0\" number\"0\")))"},
            {"USENUMBER speed", "shader_use(shader_param_type\"NUMBER\" ident\"speed\")"},
            // A default is an unsigned number or a colour literal with the right
            // number of parts.
            {"USE NUMBER a DEFAULT -1", "stops at 13"},
            {"USE COLOR c DEFAULT RGBA(1, 2, 3)", "stops at 12"},
            {"USE COLOR c DEFAULT RGB(1, 2, 3, 4)", "stops at 12"},
            {"USE COLOR c DEFAULT RGB(1, x, 3)", "stops at 12"},
            {"USE VECTOR v", "error 1:5 expected shader_param_type"},
        });
    // SET COLOR and SETCOLOR give the same node. TIMESCALE works as an assignment target even
    // though the same word fails inside an expression. "SET COLOR x" with no = fails at column 1,
    // because it matches neither a set nor an assignment.
    expect_outcomes(Rule::shader_stmt_line,
                    {
                        {"SET COLOR = x",
                         "shader_stmt_line(shader_set_color(shader_expr(shader_unary(shader_term("
                         "ident\"x\")))))"},
                        {"SETCOLOR = x",
                         "shader_stmt_line(shader_set_color(shader_expr(shader_unary(shader_term("
                         "ident\"x\")))))"},
                        {"TIMESCALE = 2",
                         "shader_stmt_line(shader_assign(ident\"TIMESCALE\" "
                         "shader_expr(shader_unary(shader_term(number\"2\")))))"},
                        {"settings = 1",
                         "shader_stmt_line(shader_assign(ident\"settings\" "
                         "shader_expr(shader_unary(shader_term(number\"1\")))))"},
                        {"SET COLOR x", "error 1:1 expected shader_stmt_line"},
                    });
}

TEST(ParserDefinitionsShader, DefinitionShapes) {
    // A comment on the header line or after a statement leaves no node, while a comment-only line
    // becomes shader_comment. "SHADER s\n" is 9 bytes and END SHADER 10 more, so the last case
    // stops at 19 and leaves the final newline unread.
    expect_outcomes(
        Rule::shader_stmt,
        {
            {"SHADER s\nEND SHADER",
             "shader_stmt(shader_def(\"s\" shader_body\"\" end_shader\"END SHADER\"))"},
            {"SHADER s\nENDSHADER",
             "shader_stmt(shader_def(\"s\" shader_body\"\" end_shader\"ENDSHADER\"))"},
            {"shader s\nend shader",
             "shader_stmt(shader_def(\"s\" shader_body\"\" end_shader\"end shader\"))"},
            {"SHADER \"glow\" ' header\n"
             "  USE NUMBER a: USE COLOR c DEFAULT RGB(1, 0, 0) ' tint\n"
             "  ' note\n"
             "\n"
             "  WHEN DRAWING ' block\n"
             "    ' inside\n"
             "    k = a * 2: SET COLOR = c\n"
             "  ENDWHEN\n"
             "END SHADER",
             "shader_stmt(shader_def(\"\"glow\"\" "
             "shader_body(shader_use(shader_param_type\"NUMBER\" "
             "ident\"a\") shader_use(shader_param_type\"COLOR\" ident\"c\" "
             "shader_default_value(shader_color_literal(number\"1\" number\"0\" number\"0\"))) "
             "shader_comment\"' note\" shader_when(shader_stmts(shader_comment\"' inside\" "
             "shader_stmt_line(shader_assign(ident\"k\" shader_expr(shader_unary(shader_term("
             "ident\"a\")) shader_binop\"*\" shader_unary(shader_term(number\"2\"))))) "
             "shader_stmt_line(shader_set_color(shader_expr(shader_unary(shader_term(ident\"c\"))))"
             ")) "
             "end_when\"ENDWHEN\")) end_shader\"END SHADER\"))"},
            {"SHADER s\nWHEN DRAWING\nend when\nEND SHADER",
             "shader_stmt(shader_def(\"s\" shader_body(shader_when(shader_stmts\"\" end_when\"end "
             "when\")) end_shader\"END SHADER\"))"},
            {"SHADER s\nEND SHADER\n", "stops at 19"},
        });
}

TEST(ParserDefinitionsShader, DefinitionErrors) {
    // The closing words take one space or none, so two spaces or a tab fail at the start of that
    // line. After the WHEN block only END SHADER may follow: a second WHEN, a late USE or a
    // comment line all fail at 4:1. In "SET COLOR = uv.XY" the error is at 3:16, the X. In "x =
    // TIMESCALE" TIME covers columns 5 to 8, so the error lands at 9, where SCALE begins and an
    // operator was wanted. "-1" fails at 2:22, the minus.
    expect_outcomes(
        Rule::shader_stmt,
        {
            {"SHADER s\nEND  SHADER",
             "error 2:1 expected end_shader, shader_comment, shader_use, or shader_when"},
            {"SHADER s\nEND\tSHADER",
             "error 2:1 expected end_shader, shader_comment, shader_use, or shader_when"},
            {"SHADER s\nWHEN DRAWING\nEND  WHEN\nEND SHADER",
             "error 3:1 expected shader_comment, end_when, or shader_stmt_line"},
            {"SHADER s\nWHEN DRAWING\nEND WHEN\nWHEN DRAWING\nEND WHEN\nEND SHADER",
             "error 4:1 expected end_shader"},
            {"SHADER s\nWHEN DRAWING\nEND WHEN\nUSE NUMBER a\nEND SHADER",
             "error 4:1 expected end_shader"},
            {"SHADER s\nWHEN DRAWING\nEND WHEN\n' late\nEND SHADER",
             "error 4:1 expected end_shader"},
            {"SHADER s\nREM x\nEND SHADER",
             "error 2:1 expected end_shader, shader_comment, shader_use, or shader_when"},
            {"SHADER s\nWHEN DRAWING\nREM x\nEND WHEN\nEND SHADER",
             "error 3:1 expected shader_comment, end_when, or shader_stmt_line"},
            {"SHADER s\nWHEN DRAWING\nSET COLOR = uv.XY\nEND WHEN\nEND SHADER",
             "error 3:16 expected shader_swizzle"},
            {"SHADER s\nWHEN DRAWING\nx = TIMESCALE\nEND WHEN\nEND SHADER",
             "error 3:9 expected shader_binop"},
            {"SHADER s\nUSE NUMBER a DEFAULT -1\nEND SHADER",
             "error 2:22 expected shader_default_value"},
            {"SHADER\nEND SHADER", "error 1:7 expected not_expr"},
        });
}

// A parenthesised operand is read once as a swizzle base and, when no "."
// follows, once more as a plain operand; without remembering shader_expr
// inside brackets every level of parentheses would double the work.
TEST(ParserDefinitionsShader, NestedParenthesesParseInLinearTime) {
    // Plain nesting and a swizzle after every closing parenthesis are both tried. The swizzle form
    // is the one where a parenthesised operand really ends up as a swizzle base.
    for (const bool swizzled : {false, true}) {
        std::string text;
        // Sixty levels: doubling per level would mean about two to the sixtieth reads, so the test
        // only finishing shows the work stays linear. No time is measured.
        for (int level = 0; level < 60; ++level) text += "(";
        text += "x";
        for (int level = 0; level < 60; ++level) text += swizzled ? ").x" : ")";
        const std::string result = outcome(Rule::shader_expr, text);
        // rfind with position 0 is a prefix check, which passes only when the rendering starts
        // with shader_expr(. An error or a short stop would start some other way. Only 200
        // characters are printed, because the full tree is long.
        EXPECT_EQ(result.rfind("shader_expr(", 0), 0u) << result.substr(0, 200);
    }
}

// Random shader expressions with parentheses, calls and swizzles, some
// damaged: remembering shader_expr changes no tree and no error.
TEST(ParserDefinitionsShader, MemoGivesTheSameTreesAndErrors) {
    const VezezAvorParser memo;
    // plain turns remembering off and sets max_rule_depth to 1000, while memo keeps its defaults.
    const VezezAvorParser plain(ParseOptions{.max_rule_depth = 1000, .memoize_expressions = false});
    // A fixed seed, so every run draws the same 1500 inputs and any failure repeats.
    std::mt19937 random(1213);
    // operand takes itself as its first argument so the lambda can recurse. At depth 0 only the
    // leaves x and 2.5 can be drawn, and each recursive case passes depth - 1, so a call with
    // depth 5 nests at most five levels. Case 3 is the parenthesised swizzle base that remembering
    // saves work on.
    const auto operand = [&](auto&& self, int depth) -> std::string {
        switch (std::uniform_int_distribution<int>(0, depth > 0 ? 6 : 1)(random)) {
            case 0:
                return "x";
            case 1:
                return "2.5";
            case 2:
                return "(" + self(self, depth - 1) + ")";
            case 3:
                return "(" + self(self, depth - 1) + ").rg";
            case 4:
                return "mix(" + self(self, depth - 1) + ", " + self(self, depth - 1) + ")";
            case 5:
                return "-" + self(self, depth - 1) + " * uv.x";
            default:
                return self(self, depth - 1) + " + " + self(self, depth - 1);
        }
    };
    // Turns a result into one string to compare: the error text, or every record's rule name with
    // its start-end span. Two parses therefore match only if they built the same nodes at the same
    // offsets.
    const auto everything = [](const ParseResult& result) {
        if (!result) return "error " + result.error().text();
        std::string out;
        for (const NodeRecord& node : result->records()) {
            out += std::string(rule_name(node.rule)) + ":" + std::to_string(node.start) + "-" +
                   std::to_string(node.end) + " ";
        }
        return out;
    };
    for (int i = 0; i < 1500; ++i) {
        std::string text = operand(operand, 5);
        // Every third input (i = 1, 4, 7, ...) loses one character at a random position, which
        // breaks parentheses, calls or swizzles. The emptiness check keeps the modulo from
        // dividing by zero.
        if (i % 3 == 1 && !text.empty()) text.erase(random() % text.size(), 1);
        const std::string line = "SHADER s\nWHEN DRAWING\nc = " + text + "\nEND WHEN\nEND SHADER";
        // Each text is parsed as a lone shader_expr and as the right side of an assignment inside
        // a full SHADER block. Remembering is thus compared both at the top level and deep within
        // the statement grammar.
        for (const auto& [start, input] :
             {std::pair{Rule::shader_expr, text}, std::pair{Rule::shader_stmt, line}}) {
            // ASSERT stops at the first mismatch and prints the input that caused it.
            ASSERT_EQ(everything(memo.parse(start, input)), everything(plain.parse(start, input)))
                << input;
        }
    }
}

}  // namespace
}  // namespace vezezavor::parser
