// SHADER definitions and the expressions of the shader language, which fold
// strictly from the left.

#include <gtest/gtest.h>

#include "definitions_test_util.hpp"

namespace vezezavor::builder {
namespace {

using testing::shader_expr_of;

// The fixture named here is built and its dump is compared with the stored .dump file beside it.
TEST(BuilderDefinitionsShader, Golden) {
    testing::check_golden("definitions_shader");
}

// One shader expression source, and the exact dump expected from building it.
struct Case {
    std::string_view source;
    std::string_view dump;
};

// Every binary operator has the same precedence, so operators apply in reading order. For example,
// "2 + 3 * 4" builds Add(2, 3) first and then multiplies by 4, which evaluates to 20 rather than
// 14. Only parentheses change the grouping.
TEST(BuilderDefinitionsShader, ChainsFoldLeftWithoutPrecedence) {
    const Case cases[] = {
        {"2 + 3 * 4", "Mul(Add(2, 3), 4)"},
        {"2+3*4", "Mul(Add(2, 3), 4)"},
        {"8 / 2 / 2", "Div(Div(8, 2), 2)"},
        {"a - b - c", "Sub(Sub(Var(A), Var(B)), Var(C))"},
        {"2 * (3 + 4)", "Mul(2, Add(3, 4))"},
        {"a * b + c / d", "Div(Add(Mul(Var(A), Var(B)), Var(C)), Var(D))"},
    };
    for (const Case& c : cases) EXPECT_EQ(shader_expr_of(c.source), c.dump) << c.source;
}

// Shader expressions share the operator cap of ordinary expressions, so a
// huge one is refused before its tree is built, let alone translated.
TEST(BuilderDefinitionsShader, OverlongExpressionsAreRefused) {
    // Builds a whole SHADER program with one assignment: head, then uv.x, then `operators` copies
    // of op each followed by 1. For example, shader(2, " + ", "") yields "v = uv.x + 1 + 1".
    const auto shader = [](std::size_t operators, std::string_view op, std::string_view head) {
        std::string text = "SHADER \"s\"\nWHEN DRAWING\nv = " + std::string(head) + "uv.x";
        for (std::size_t i = 0; i < operators; ++i) (text += op) += "1";
        return text + "\nEND WHEN\nEND SHADER\n";
    };
    // The cap is 10000 operators and the swizzle in uv.x counts as one. So 9999 additions make
    // exactly 10000 and pass, while 10000 additions make 10001 and are refused. With the "-" head
    // the negation adds one more, so 9998 multiplications already reach the cap. The 200000 case
    // checks that a far larger input is refused too.
    const struct {
        std::string source;
        bool refused;
    } cases[] = {
        // A swizzle counts as an operator, like a member access.
        {shader(9999, " + ", ""), false}, {shader(10000, " + ", ""), true},
        {shader(9998, "*", "-"), false},  {shader(9999, "*", "-"), true},
        {shader(200000, "+", ""), true},
    };
    for (const auto& c : cases) {
        // Parsing must succeed in every case, because only the builder applies the operator cap.
        auto tree = parser::parse(c.source);
        ASSERT_TRUE(tree) << tree.error().text();
        auto built = build_ast(tree->root());
        // On a mismatch the report shows the source size instead of the very long text.
        EXPECT_EQ(!built, c.refused) << c.source.size();
        if (!built)
            EXPECT_EQ(built.error().message,
                      "Expression too long: more than 10000 operators in one expression");
    }
}

// Unary minus nests, with or without spaces. A number with a leading dot comes out as 0.5. Spaces
// around the swizzle dot are allowed. Built-in names match in any letter case, and a function name
// used without a call is a plain variable.
TEST(BuilderDefinitionsShader, Terms) {
    const Case cases[] = {
        {"-1", "Neg(1)"},
        {"-x", "Neg(Var(X))"},
        {"- - x", "Neg(Neg(Var(X)))"},
        {"--x", "Neg(Neg(Var(X)))"},
        {"1 - -2", "Sub(1, Neg(2))"},
        {"0.5", "0.5"},
        {".5", "0.5"},
        {"10", "10"},
        {"myColor", "Var(MYCOLOR)"},
        {"uv.xy", "Swizzle(Uv, xy)"},
        {"uv . xy", "Swizzle(Uv, xy)"},
        {"col.rgba", "Swizzle(Var(COL), rgba)"},
        {"(a + b).x", "Swizzle(Add(Var(A), Var(B)), x)"},
        {"image", "Image"},
        {"UV", "Uv"},
        {"screen", "Screen"},
        {"SCREEN_SIZE", "ScreenSize"},
        {"time", "Time"},
        {"Time", "Time"},
        {"TICK", "Tick"},
        {"sin", "Var(SIN)"},
        {"sinus", "Var(SINUS)"},
    };
    for (const Case& c : cases) EXPECT_EQ(shader_expr_of(c.source), c.dump) << c.source;
}

// Every function by its number; OWNTEXTURE is 23 although the grammar tries
// it right after SAMPLE.
TEST(BuilderDefinitionsShader, FunctionNumbers) {
    // The dump shows a call's function number with its arguments in source order; a call with no
    // arguments dumps an empty list. The last case places a call inside a left-folded chain.
    const Case cases[] = {
        {"rgba(1, 2, 3, 4)", "Call(0, [1, 2, 3, 4])"},
        {"RGB(1, 2, 3)", "Call(1, [1, 2, 3])"},
        {"sin(x)", "Call(2, [Var(X)])"},
        {"cos(x)", "Call(3, [Var(X)])"},
        {"abs(x)", "Call(4, [Var(X)])"},
        {"min(a, b)", "Call(5, [Var(A), Var(B)])"},
        {"max(a, b)", "Call(6, [Var(A), Var(B)])"},
        {"clamp(x, 0, 1)", "Call(7, [Var(X), 0, 1])"},
        {"floor(x)", "Call(8, [Var(X)])"},
        {"fract(x)", "Call(9, [Var(X)])"},
        {"mix(a, b, 0.5)", "Call(10, [Var(A), Var(B), 0.5])"},
        {"sample(image, uv)", "Call(11, [Image, Uv])"},
        {"px(x)", "Call(12, [Var(X)])"},
        {"vec2(1, 2)", "Call(13, [1, 2])"},
        {"vec3(1, 2, 3)", "Call(14, [1, 2, 3])"},
        {"vec4(1, 2, 3, 4)", "Call(15, [1, 2, 3, 4])"},
        {"length(v)", "Call(16, [Var(V)])"},
        {"normalize(v)", "Call(17, [Var(V)])"},
        {"dot(a, b)", "Call(18, [Var(A), Var(B)])"},
        {"pow(a, 2)", "Call(19, [Var(A), 2])"},
        {"sqrt(a)", "Call(20, [Var(A)])"},
        {"step(0.5, x)", "Call(21, [0.5, Var(X)])"},
        {"smoothstep(0, 1, x)", "Call(22, [0, 1, Var(X)])"},
        {"owntexture()", "Call(23, [])"},
        {"RND()", "Call(24, [])"},
        {"sin(time * 3) * 0.5 + 0.5", "Add(Mul(Call(2, [Mul(Time, 3)]), 0.5), 0.5)"},
    };
    for (const Case& c : cases) EXPECT_EQ(shader_expr_of(c.source), c.dump) << c.source;
}

}  // namespace
}  // namespace vezezavor::builder
