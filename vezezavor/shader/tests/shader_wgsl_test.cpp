// SHADER definitions translated to WGSL: the golden modules, the slot and
// binding maps, the expression compiler's fallbacks and the refusals.

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>

#include "common/testing/test_paths.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/shader/shader.hpp"

namespace vezezavor::shader {
namespace {

// Reads the whole fixture in binary mode so line endings are compared byte for byte; a missing
// file gives an empty string, so the golden comparison fails rather than throwing.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VZ_TEST_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first statement of the source, which must be a SHADER definition.
ast::ShaderDef definition_of(std::string_view source) {
    auto tree = parser::parse(source);
    EXPECT_TRUE(tree) << source;
    // Each failure is recorded as a test failure and answered with an empty ShaderDef, so the
    // caller goes on and fails on its own checks instead of crashing.
    if (!tree) return {};
    auto built = builder::build_ast(tree->root());
    EXPECT_TRUE(built);
    if (!built || built->statements.empty()) return {};
    // Only the first statement is looked at; get_if gives null when it is some other kind of
    // statement.
    const auto* def = built->statements[0].stmt.get_if<ast::Stmt::ShaderDef>();
    EXPECT_NE(def, nullptr) << source;
    return def ? def->definition : ast::ShaderDef{};
}

ShaderModule translate(std::string_view name, std::string_view source) {
    // A refused translation records its error text and returns an empty ShaderModule, whose empty
    // wgsl makes the caller's comparisons fail.
    auto module = translate_shader_def(name, definition_of(source));
    EXPECT_TRUE(module) << (module ? "" : module.error());
    return module ? *module : ShaderModule{};
}

// The text of the expression as SET COLOR gives it in the return line.
std::string expr_text(const std::string& expr) {
    const ShaderModule module = translate(
        "E", "SHADER \"E\"\nWHEN DRAWING\nSET COLOR = " + expr + "\nEND WHEN\nEND SHADER\n");
    // The last return line is the one SET COLOR produces; 11 is the length of the four spaces plus
    // "return ", so the substring starts at the expression and stops before its semicolon.
    const auto at = module.wgsl.rfind("    return ");
    if (at == std::string::npos) return "";
    const auto end = module.wgsl.find(";\n", at);
    return module.wgsl.substr(at + 11, end - at - 11);
}

// Each source's whole WGSL text must equal its fixture byte for byte; Wave's --1 and every
// zero-argument call in Templates must also translate without a refusal.
TEST(ShaderWgsl, GoldenModules) {
    struct Case {
        const char* name;
        const char* source;
        const char* fixture;
    };
    const Case cases[] = {
        {"Plain", "SHADER \"Plain\"\nEND SHADER\n", "empty.wgsl"},
        {"Slots", "SHADER \"Slots\"\nUSE NUMBER a\nUSE COLOR c\nUSE NUMBER b\nEND SHADER\n",
         "slots.wgsl"},
        {"Noisy",
         "SHADER \"Noisy\"\nUSE IMAGE noise\nUSE NUMBER amount DEFAULT 0.5\nWHEN DRAWING\n"
         "  n = SAMPLE(noise, UV + VEC2(TIME * 0.1, 0))\n  SET COLOR = MIX(IMAGE, n, amount)\n"
         "END WHEN\nEND SHADER\n",
         "noise.wgsl"},
        {"Wave",
         "SHADER \"Wave\"\n' a ripple\nUSE NUMBER speed DEFAULT 2\nUSE NUMBER strength\n"
         "USE COLOR tint DEFAULT RGB(1, 0.5, 0)\nWHEN DRAWING\n"
         "  offset = SIN(UV.y * 20 + (TIME * speed)) * strength\n"
         "  c = OWNTEXTURE(VEC2(UV.x + offset, UV.y))\n  SET COLOR = IMAGE\n  c = c * tint\n"
         "  SET COLOR = VEC4(c.r, c.g, c.b, c.a * --1)\nEND WHEN\nEND SHADER\n",
         "wave.wgsl"},
        // Every function template of the shader language, with and without
        // its arguments.
        {"Templates",
         "SHADER \"Templates\"\nUSE IMAGE noise\nUSE NUMBER amount DEFAULT 0.5\nUSE COLOR tint "
         "DEFAULT RGBA(1, 0.5, 0.25, 1)\nWHEN DRAWING\n  a = RGBA(0.1, 0.2, 0.3, 0.4)\n  b = "
         "RGBA(1)\n  c = RGB(1, 0.5, 0.25)\n  d = RGB()\n  s = SIN(TIME) + COS(TIME) + ABS(amount) "
         "+ FLOOR(TICK) + FRACT(TIME) + LENGTH(UV) + SQRT(amount) + SIN()\n  n = NORMALIZE(UV) + "
         "NORMALIZE()\n  m = MIN(amount, 1) + MAX(amount) + POW(amount, 2) + MAX()\n  k = "
         "CLAMP(UV, VEC2(0, 0), VEC2(1, 1)) + CLAMP(UV)\n  x = MIX(a, b, amount) + MIX(c) + d\n  y "
         "= DOT(UV, n) + STEP(0.5, amount) + SMOOTHSTEP(0, 1, amount) + DOT() + STEP() + "
         "SMOOTHSTEP()\n  v2 = VEC2(1, 2) + VEC2()\n  v3 = VEC3(1, 2, 3) + VEC3()\n  v4 = VEC4(1, "
         "2, 3, 4) + VEC4()\n  p = PX(3, 4) + PX() + SCREEN / SCREEN_SIZE\n  t = SAMPLE(noise, UV) "
         "+ SAMPLE(noise) + OWNTEXTURE(p) + OWNTEXTURE()\n  r = RND(UV.x, UV.y) + RND(TIME) + "
         "RND()\n  SET COLOR = (x + t) * tint * (s + m + y + r) + VEC4(v3.x, v2.y, k.x, v4.w) * "
         "-a.x\nEND WHEN\nEND SHADER\n",
         "templates.wgsl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate(c.name, c.source).wgsl, fixture(c.fixture)) << c.fixture;
    }
}

TEST(ShaderWgsl, SlotsBindingsAndDefaults) {
    const ShaderModule slots =
        translate("S", "SHADER \"S\"\nUSE NUMBER a\nUSE COLOR c\nUSE NUMBER b\nEND SHADER\n");
    // A NUMBER takes the next slot, but a COLOR starts a fresh group of four: a sits at 0, c at 4
    // and b after c's group at 8. A colour without a default has just its base entry.
    EXPECT_EQ(slots.param_slots, (vozorode_protocol::ShaderSlots{{"A", 0}, {"C", 4}, {"B", 8}}));
    EXPECT_TRUE(slots.defaults.empty());
    EXPECT_TRUE(slots.image_bindings.empty());

    const ShaderModule numbers = translate(
        "N",
        "SHADER \"N\"\nUSE NUMBER a DEFAULT 0.1\nUSE NUMBER b\nUSE NUMBER c\nUSE NUMBER d\n"
        "USE NUMBER e DEFAULT RGB(1,2,3)\nUSE IMAGE one\nUSE IMAGE two\nEND SHADER\n");
    // Five numbers fill slots 0 to 4 and the images are bound from 4 upward. E's colour default
    // RGB(1,2,3) gives a NUMBER no default, so only A appears in defaults.
    EXPECT_EQ(numbers.param_slots,
              (vozorode_protocol::ShaderSlots{{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}, {"E", 4}}));
    EXPECT_EQ(numbers.defaults, (vozorode_protocol::ShaderParams{{"A", 0.1f}}));
    EXPECT_EQ(numbers.image_bindings, (vozorode_protocol::ShaderSlots{{"ONE", 4}, {"TWO", 5}}));
    // Four slots share one vector: slot 4 is read as params[4 / 4] component 4 % 4, that is
    // params[1].x.
    EXPECT_NE(numbers.wgsl.find("    let e = uniforms.params[1].x;\n"), std::string::npos);

    // A colour default fills its whole vector; a plain number every component.
    const ShaderModule colors =
        translate("C",
                  "SHADER \"C\"\nUSE NUMBER x\nUSE COLOR tint DEFAULT RGBA(0.5, 0.25, 0, 0.75)\n"
                  "USE COLOR grey DEFAULT 0.5\nUSE COLOR bare\nEND SHADER\n");
    // The component entries TINT.G, TINT.B and TINT.A appear only for colours with a default;
    // BARE, which has none, keeps its base slot 12 alone.
    EXPECT_EQ(colors.param_slots, (vozorode_protocol::ShaderSlots{{"X", 0},
                                                                  {"TINT", 4},
                                                                  {"TINT.G", 5},
                                                                  {"TINT.B", 6},
                                                                  {"TINT.A", 7},
                                                                  {"GREY", 8},
                                                                  {"GREY.G", 9},
                                                                  {"GREY.B", 10},
                                                                  {"GREY.A", 11},
                                                                  {"BARE", 12}}));
    EXPECT_EQ(colors.defaults, (vozorode_protocol::ShaderParams{{"TINT", 0.5f},
                                                                {"TINT.G", 0.25f},
                                                                {"TINT.B", 0.0f},
                                                                {"TINT.A", 0.75f},
                                                                {"GREY", 0.5f},
                                                                {"GREY.G", 0.5f},
                                                                {"GREY.B", 0.5f},
                                                                {"GREY.A", 0.5f}}));

    // A later declaration of a name replaces every entry of the earlier one.
    const ShaderModule again =
        translate("R", "SHADER \"R\"\nUSE COLOR k DEFAULT RGB(1,1,1)\nUSE NUMBER k\nEND SHADER\n");
    // K is left with the number's single slot 4; the colour's component entries and its RGB
    // default are all gone.
    EXPECT_EQ(again.param_slots, (vozorode_protocol::ShaderSlots{{"K", 4}}));
    EXPECT_TRUE(again.defaults.empty());
}

// Operators chain left to right without precedence, so a + b * c groups as (a + b) * c. Program
// names become lower case, built-in inputs such as UV, TIME and SCREEN_SIZE upper case, literals
// are written with six decimals, and a negative literal is wrapped in parentheses.
TEST(ShaderWgsl, Expressions) {
    struct Case {
        const char* expr;
        const char* wgsl;
    };
    // A call missing arguments gets a fallback: SIN-like functions take 0.0 and NORMALIZE a unit
    // vector, RGB, RGBA and VEC4 give opaque black, VEC2, VEC3 and PX zero vectors, MIN, MIX and
    // CLAMP with a partial list their first argument or 0.0 with none, DOT, STEP, SMOOTHSTEP and
    // RND 0.0, and SAMPLE or OWNTEXTURE without coordinates IMAGE. Extra arguments are dropped, as
    // in SQRT(1, 2), POW(x, 2, 3) and RGB with four.
    const Case cases[] = {
        {"0.1", "0.100000"},
        {"-0.1", "(-0.100000)"},
        {"3", "3.000000"},
        {"a + b * c", "((a + b) * c)"},
        {"Speed", "speed"},
        {"(uv).xy", "UV.xy"},
        {"screen_size.x - screen.y / tick", "((SCREEN_SIZE.x - SCREEN.y) / TICK)"},
        {"RGBA(1, 2, 3, 4)", "vec4<f32>(1.000000, 2.000000, 3.000000, 4.000000)"},
        {"RGBA(1, 2, 3)", "vec4<f32>(0.0, 0.0, 0.0, 1.0)"},
        {"RGB(1, 2, 3, 4)", "vec4<f32>(1.000000, 2.000000, 3.000000, 1.0)"},
        {"RGB(1, 2)", "vec4<f32>(0.0, 0.0, 0.0, 1.0)"},
        {"SIN()", "sin(0.0)"},
        {"COS(time)", "cos(TIME)"},
        {"ABS()", "abs(0.0)"},
        {"FLOOR()", "floor(0.0)"},
        {"FRACT()", "fract(0.0)"},
        {"LENGTH()", "length(0.0)"},
        {"SQRT(1, 2)", "sqrt(1.000000)"},
        {"NORMALIZE()", "normalize(vec2<f32>(1.0, 0.0))"},
        {"MIN(x)", "x"},
        {"MAX()", "0.0"},
        {"POW(x, 2, 3)", "pow(x, 2.000000)"},
        {"CLAMP(x, 0)", "x"},
        {"CLAMP()", "0.0"},
        {"CLAMP(x, 0, 1)", "clamp(x, 0.000000, 1.000000)"},
        {"MIX(a, b)", "a"},
        {"MIX()", "0.0"},
        {"DOT(a)", "0.0"},
        {"STEP(a)", "0.0"},
        {"STEP(a, b)", "step(a, b)"},
        {"SMOOTHSTEP(a, b)", "0.0"},
        {"SMOOTHSTEP(a, b, c)", "smoothstep(a, b, c)"},
        {"VEC2(1)", "vec2<f32>(0.0, 0.0)"},
        {"VEC3(1, 2)", "vec3<f32>(0.0, 0.0, 0.0)"},
        {"VEC3(1, 2, 3)", "vec3<f32>(1.000000, 2.000000, 3.000000)"},
        {"VEC4(1, 2, 3)", "vec4<f32>(0.0, 0.0, 0.0, 1.0)"},
        {"PX(3, 4)", "vec2<f32>(3.000000 / SCREEN_SIZE.x, 4.000000 / SCREEN_SIZE.y)"},
        {"PX(3)", "vec2<f32>(0.0, 0.0)"},
        {"SAMPLE(Mask, uv)", "textureSample(mask_texture, sprite_sampler, UV)"},
        {"SAMPLE(mask)", "IMAGE"},
        {"OWNTEXTURE()", "IMAGE"},
        {"OWNTEXTURE(uv * 2)", "textureSample(sprite_texture, sprite_sampler, (UV * 2.000000))"},
        {"RND()", "0.0"},
        {"RND(x)", "fract(sin(x * 78.233) * 43758.5453)"},
        {"RND(x, y, z)", "fract(sin(x * 12.9898 + y * 78.233) * 43758.5453)"},
    };
    // RND hashes one argument or the first two, ignoring any more; SAMPLE names the image as its
    // lower-case name plus _texture, read through the shared sprite_sampler.
    for (const auto& c : cases) EXPECT_EQ(expr_text(c.expr), c.wgsl) << c.expr;
}

TEST(ShaderWgsl, NumbersIgnoreTheLocale) {
    // A locale with a decimal comma must not reach the shader text.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // Where the German locale is missing the test falls back to C and only checks the plain
    // formatting.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(wgsl_number(0.5), "0.500000");
    EXPECT_EQ(wgsl_number(1234567.25), "1234567.250000");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ShaderWgsl, SetColorAndAssignments) {
    const ShaderModule module = translate(
        "T",
        "SHADER \"T\"\nWHEN DRAWING\nSET COLOR = RGB(1,0,0)\nk = 1\nSET COLOR = IMAGE * k\n"
        "k = k + 1\nEND WHEN\nEND SHADER\n");
    // Only the last SET COLOR is kept, and its return comes after every assignment, even one
    // written later, so it sees k already incremented; the first assignment to k declares it with
    // var, the next reassigns it.
    EXPECT_NE(module.wgsl.find(
                  "    var k = 1.000000;\n    k = (k + 1.000000);\n    return (IMAGE * k);\n}\n"),
              std::string::npos)
        << module.wgsl;
    // The earlier SET COLOR = RGB(1,0,0) leaves no trace in the text.
    EXPECT_EQ(module.wgsl.find("vec4<f32>(1.000000"), std::string::npos);
}

// The longest chain the builder lets through nests one parenthesis per
// operator; its text is written in one pass.
TEST(ShaderWgsl, TheLongestChainTranslates) {
    std::string source = "SHADER \"L\"\nWHEN DRAWING\nk = 1";
    for (int i = 0; i < 10000; ++i) source += " + 1";
    const ShaderModule module = translate("L", source + "\nEND WHEN\nEND SHADER\n");
    // 10000 additions nest as 10000 opening parentheses, and the first sum closes right after
    // 1.000000 + 1.000000.
    const std::string expected =
        "    var k = " + std::string(10000, '(') + "1.000000" + " + 1.000000)";
    const auto at = module.wgsl.find(expected);
    ASSERT_NE(at, std::string::npos);
    // Each of the other 9999 additions appends " + 1.000000)", 12 characters, before the
    // semicolon.
    EXPECT_EQ(module.wgsl.find(";\n", at), at + expected.size() + 9999 * 12);
}

TEST(ShaderWgsl, Refusals) {
    struct Case {
        const char* name;
        std::string source;
        const char* error;
    };
    std::string many_numbers = "SHADER \"M\"\n";
    // 65 numbers need one slot more than the 64 a shader has.
    for (int i = 0; i < 65; ++i) many_numbers += "USE NUMBER n" + std::to_string(i) + "\n";
    many_numbers += "END SHADER\n";
    std::string colors = "SHADER \"M\"\nUSE NUMBER first\n";
    // One number at slot 0 pushes the 16 colours into groups from 4 to 67, so 68 slots are needed
    // though only 65 values are declared.
    for (int i = 0; i < 16; ++i) colors += "USE COLOR c" + std::to_string(i) + "\n";
    colors += "END SHADER\n";
    // Names in messages appear in upper case; the shader name passed to translate_shader_def is
    // checked, not the one in the source, and a name with $ is refused whether it is a parameter,
    // is read in an expression or is assigned.
    const Case cases[] = {
        {"M", many_numbers,
         "its parameters need 65 number slots, but a shader has 64 (a COLOR takes a whole group of "
         "four)"},
        {"M", colors,
         "its parameters need 68 number slots, but a shader has 64 (a COLOR takes a whole group of "
         "four)"},
        {"I",
         "SHADER \"I\"\nUSE IMAGE a\nUSE IMAGE b\nUSE IMAGE c\nUSE IMAGE d\nUSE IMAGE e\nEND "
         "SHADER\n",
         "IMAGE parameter E is one too many: a shader takes at most 4 IMAGE parameters"},
        {"two\nlines", "SHADER \"x\"\nEND SHADER\n",
         "a shader name cannot contain line breaks, control characters or double quotes"},
        {"say \"hi\"", "SHADER \"x\"\nEND SHADER\n",
         "a shader name cannot contain line breaks, control characters or double quotes"},
        {"P", "SHADER \"P\"\nUSE NUMBER cost$\nEND SHADER\n",
         "'COST$' cannot be a name inside a shader: use letters, digits and _ only"},
        {"P", "SHADER \"P\"\nWHEN DRAWING\nSET COLOR = IMAGE * a$\nEND WHEN\nEND SHADER\n",
         "'A$' cannot be a name inside a shader: use letters, digits and _ only"},
        {"P", "SHADER \"P\"\nWHEN DRAWING\nb$ = 1\nEND WHEN\nEND SHADER\n",
         "'B$' cannot be a name inside a shader: use letters, digits and _ only"},
    };
    for (const auto& c : cases) {
        auto module = translate_shader_def(c.name, definition_of(c.source));
        ASSERT_FALSE(module) << c.source;
        EXPECT_EQ(module.error(), c.error);
    }
    // 64 slots exactly, and four images, are fine.
    std::string full = "SHADER \"F\"\n";
    for (int i = 0; i < 64; ++i) full += "USE NUMBER n" + std::to_string(i) + "\n";
    full += "USE IMAGE a\nUSE IMAGE b\nUSE IMAGE c\nUSE IMAGE d\nEND SHADER\n";
    const ShaderModule module = translate("F", full);
    // Image bindings start at 4, so the fourth image D takes 7; slot 63 is params[63 / 4]
    // component 63 % 4, that is params[15].w.
    EXPECT_EQ(module.param_slots.at("N63"), 63u);
    EXPECT_EQ(module.image_bindings.at("D"), 7u);
    EXPECT_NE(module.wgsl.find("    let n63 = uniforms.params[15].w;\n"), std::string::npos);
}

}  // namespace
}  // namespace vezezavor::shader
