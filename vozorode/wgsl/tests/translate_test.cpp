// WGSL modules translated to GLSL: the modules the interpreter writes, the
// transition shaders, what the translation looks like where WGSL and GLSL
// differ, and the errors with their lines.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/testing/test_paths.hpp"
#include "glslang.hpp"
#include "vozorode/wgsl/translate.hpp"

namespace vozorode::wgsl {
namespace {

// Reads a fixture byte for byte from the test tree under VZ_TEST_DIR; a file that cannot be opened
// yields an empty text, not an error.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VZ_TEST_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The interpreter's module header: the text of empty.wgsl up to its first @fragment, so each test
// can append its own fragment stage after the same uniforms, textures, vertex stage and
// VertexOutput.
std::string header() {
    const std::string empty = fixture("empty.wgsl");
    // When @fragment is absent, find returns npos and substr keeps the whole file.
    return empty.substr(0, empty.find("@fragment"));
}

// A module with the interpreter's header and this fragment stage.
std::string with_fragment(const std::string& fragment) {
    return header() + fragment;
}

// Runs the validator over the translated program and, when it is refused, fails with the
// validator's messages and both GLSL stages; glslang_errors yields an empty optional for an
// accepted program.
void expect_accepted(const GlslProgram& program, const std::string& what) {
    // GTEST_SKIP returns only from this helper, so callers that loop over several modules keep
    // translating and comparing text even without the validator.
    if (!testing::glslang_available()) GTEST_SKIP() << "glslangValidator is not installed";
    const auto errors = testing::glslang_errors(program);
    EXPECT_FALSE(errors) << what << "\n"
                         << errors.value_or("") << "\n--- vertex\n"
                         << program.vertex << "\n--- fragment\n"
                         << program.fragment;
}

// Guards the other tests: if the validator accepted this program, where the first shader assigns
// the int 1 to the vec4 gl_Position, an accepted translation elsewhere would prove nothing.
TEST(WgslTranslate, TheCheckerRefusesBrokenGlsl) {
    if (!testing::glslang_available()) GTEST_SKIP() << "glslangValidator is not installed";
    EXPECT_TRUE(testing::glslang_errors({"#version 330 core\nvoid main() { gl_Position = 1; }\n",
                                         "#version 330 core\nvoid main() {}\n"}));
}

// Every listed fixture must translate without error, and its GLSL must pass the validator.
TEST(WgslTranslate, FixturesCompileAsGlsl) {
    for (const char* name :
         {"empty.wgsl", "slots.wgsl", "noise.wgsl", "wave.wgsl", "transition_fade.wgsl",
          "transition_melt.wgsl", "transition_block.wgsl", "transition_wipe.wgsl", "features.wgsl",
          "templates.wgsl"}) {
        auto program = translate_to_glsl(fixture(name));
        // ASSERT ends the test at the first fixture that fails to translate, since there is then
        // no program to validate.
        ASSERT_TRUE(program) << name << ": " << program.error();
        expect_accepted(*program, name);
    }
}

// Pins the exact declarations that the test's name ties to the renderer: GLSL 3.30 core, the
// std140 uniform block, samplers named by binding, and the vz_in, vz_loc and vz_out interface
// variables.
TEST(WgslTranslate, InterfaceForTheRenderer) {
    auto program = translate_to_glsl(fixture("noise.wgsl"));
    ASSERT_TRUE(program) << program.error();
    const std::string& fs = program->fragment;
    const std::string& vs = program->vertex;
    EXPECT_TRUE(fs.starts_with("#version 330 core\n"));
    // The block is matched as one string, so member order and spacing both count; under std140 the
    // four floats sit at offsets 0, 4, 8 and 12, and the vec4 array starts at 16.
    EXPECT_NE(fs.find("layout(std140) uniform VzUniforms {\n    float m_time;\n    float m_tick;\n"
                      "    float m_screen_width;\n    float m_screen_height;\n    vec4 "
                      "m_params[16];\n} vz_uniforms;\n"),
              std::string::npos);
    // Texture bindings 1 and 3 to 7 each appear as a sampler2D named by its binding number.
    for (const char* texture : {"vz_texture_1;", "vz_texture_3;", "vz_texture_4;", "vz_texture_5;",
                                "vz_texture_6;", "vz_texture_7;"}) {
        EXPECT_NE(fs.find(std::string("uniform sampler2D ") + texture), std::string::npos)
            << texture;
    }
    // The NOISE image sits at binding 4.
    EXPECT_NE(fs.find("texture(vz_texture_4, "), std::string::npos);
    // Vertex attributes keep their WGSL locations as vz_in_N. The varying at location 0 is
    // vz_loc_0 in both stages, because GLSL 3.30 links varyings by name.
    EXPECT_NE(vs.find("layout(location = 0) in vec2 vz_in_0;"), std::string::npos);
    EXPECT_NE(vs.find("layout(location = 1) in vec2 vz_in_1;"), std::string::npos);
    EXPECT_NE(vs.find("out vec2 vz_loc_0;"), std::string::npos);
    EXPECT_NE(fs.find("in vec2 vz_loc_0;"), std::string::npos);
    // The fragment result at @location(0) becomes the output vz_out_0.
    EXPECT_NE(fs.find("layout(location = 0) out vec4 vz_out_0;"), std::string::npos);
    // The screen position is turned to a top-left origin.
    EXPECT_NE(fs.find("vz_arg_0.m_position = vz_frag_position();"), std::string::npos);
    EXPECT_NE(fs.find("uniform vec2 vz_frag_y;"), std::string::npos);
    // WGSL's `in` parameter and every other name is renamed.
    EXPECT_NE(fs.find("vec4 f_fs_main(t_VertexOutput v_in)"), std::string::npos);
    // discard is a fragment-only statement in GLSL, so the vertex text must not contain it.
    EXPECT_EQ(vs.find("discard"), std::string::npos);
}

// Single translations, compared on the line of the fragment function
// that holds them.
TEST(WgslTranslate, ExpressionsAndStatements) {
    // wgsl holds statements that must leave a var c of type vec4<f32> for the appended return;
    // glsl is a substring searched for in the fragment shader.
    struct Case {
        const char* wgsl;  // statements of fs_main before `return c;`
        const char* glsl;  // expected somewhere in the fragment shader
    };
    // In the expected GLSL, locals carry v_, structs t_, functions f_, members m_, and helpers and
    // interface names vz_. With these prefixes, WGSL names such as sample, texture and input never
    // meet GLSL's reserved words.
    const Case cases[] = {
        // Reserved GLSL words and names with double underscores are renamed.
        {"let sample = 1.0; let texture = 2.0; let input = sample + texture; var c = "
         "vec4<f32>(input);",
         "float v_input = (v_sample + v_texture);"},
        {"let a_b = 1.0; let a__b = 2.0; let _ab = 3.0; var c = vec4<f32>(a_b + a__b + _ab);",
         "float v1_ab = 2.0;"},
        // Abstract numbers take the type of their context.
        {"let k = 2; let f = 2 * UV.x; var c = vec4<f32>(f, f32(k), 1, 0.5);",
         "float v_f = (2.0 * v_UV.x);"},
        {"let n = 3u + 1; var c = IMAGE * f32(n);", "uint v_n = (3u + 1u);"},
        {"let d = 7 / 2 * 1.0; var c = IMAGE * d;", "float v_d = ((7 / 2) * 1.0);"},
        // Truncating remainders.
        {"let m = -5.5 % 2.0; var c = IMAGE * m;", "float v_m = vz_fmod((-5.5), 2.0);"},
        {"let m = UV % 0.25; var c = IMAGE * m.x;", "vec2 v_m = vz_fmod(v_UV, vec2(0.25));"},
        {"let m = -7 % 2; var c = IMAGE * f32(m);", "int v_m = vz_imod((-7), 2);"},
        // Vector comparisons are component-wise.
        {"let b = UV < vec2<f32>(0.5); var c = select(IMAGE, vec4<f32>(1.0), all(b));",
         "bvec2 v_b = lessThan(v_UV, vec2(0.5));"},
        {"var c = IMAGE; if (c.r == 0.0) { discard; } else if c.g > 1.0 { c.g = 1.0; } else { c += "
         "vec4<f32>(0.1); }",
         "if ((v_c.r == 0.0)) {"},
        // An uninitialised var is zero, as WGSL promises.
        {"var c: vec4<f32>; var o: VertexOutput; c.x = o.uv.x;",
         "t_VertexOutput v_o = t_VertexOutput(vec4(0.0), vec2(0.0));"},
        // Array indices stay in range.
        {"var i = 20; let p = uniforms.params[i]; var c = p;",
         "vec4 v_p = vz_uniforms.m_params[clamp(int(v_i), 0, 15)];"},
        {"const K = 3; let p = uniforms.params[K]; var c = p * f32(K);",
         "vec4 v_p = vz_uniforms.m_params[clamp(int((3)), 0, 15)];"},
        {"var c = IMAGE; c = textureSampleLevel(target_texture, sprite_sampler, UV, 0.0);",
         "v_c = textureLod(vz_texture_3, v_UV, 0.0);"},
        {"let size = textureDimensions(sprite_texture); var c = vec4<f32>(vec2<f32>(size), 0.0, "
         "1.0);",
         "uvec2 v_size = uvec2(textureSize(vz_texture_1, 0));"},
        {"var c = IMAGE; let b = c.r > 0.5 & c.g > 0.5; if b { c = vec4f(1.0); }",
         "bool v_b = bool(int((v_c.r > 0.5)) & int((v_c.g > 0.5)));"},
        {"var c = IMAGE; for (var i = 0; i < 4; i++) { c.r += 0.1; if i == 2 { break; } }",
         "for (int v_i = 0; (v_i < 4); v_i++) {"},
        {"var c = IMAGE; var n = 0u; while n < 3u { n += 1u; } c.a = saturate(c.a);",
         "v_c.a = clamp(v_c.a, 0.0, 1.0);"},
    };
    // Worked cases from the table. In 7 / 2 * 1.0 the integer division stays, so d = 3 * 1.0 =
    // 3.0. -5.5 % 2.0 truncates to -1.5 through vz_fmod, where GLSL's mod would give 0.5. -7 % 2
    // gives -1 through vz_imod. The index 20 is clamped to 15, the last of the 16 params.
    for (const auto& c : cases) {
        // Every case runs after the same prologue, which provides uv, IMAGE (the sprite texture
        // sampled at uv) and UV, and is followed by return c; a case that declares no c therefore
        // fails to translate.
        const std::string source = with_fragment(
            std::string("@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {\n"
                        "    let uv = in.uv;\n    let IMAGE = textureSample(sprite_texture, "
                        "sprite_sampler, uv);\n"
                        "    let UV = uv;\n    ") +
            c.wgsl + "\n    return c;\n}\n");
        auto program = translate_to_glsl(source);
        // ASSERT ends the test at the first case that fails to translate, and the later cases do
        // not run.
        ASSERT_TRUE(program) << c.wgsl << ": " << program.error();
        // The comparison is exact, spaces and parentheses included, so changing how the translator
        // parenthesises or spaces an expression fails these cases even when the GLSL means the
        // same.
        EXPECT_NE(program->fragment.find(c.glsl), std::string::npos) << c.wgsl << "\n"
                                                                     << program->fragment;
        // Each translation must also pass the validator, which catches what a substring cannot,
        // such as a vz_fmod or vz_imod call whose helper was never declared.
        expect_accepted(*program, c.wgsl);
    }
}

// Each error must be one message that names its line in the whole module, counted from 1 with the
// header included; the expected text is compared whole.
TEST(WgslTranslate, ErrorsNameTheirLine) {
    struct Case {
        const char* fragment_body;
        const char* error;
    };
    // The body starts on line 38 of the module.
    const Case cases[] = {
        {"return q;", "line 38: unknown name 'q'"},
        {"let a = 1.0;\n    let a = 2.0;\n    return IMAGE;",
         "line 39: 'a' is already declared here"},
        {"let a = 1.0;\n    a = 2.0;\n    return IMAGE;",
         "line 39: 'a' is not a var and cannot be changed"},
        {"return IMAGE + UV;", "line 38: '+' cannot combine vec4<f32> and vec2<f32>"},
        {"return 1.0;", "line 38: the returned value is f32, but vec4<f32> is needed"},
        {"let x = 1 + 1.5i;\n    return IMAGE;", "line 38: malformed number"},
        {"let x = sin(1i);\n    return IMAGE;", "line 38: 'sin' needs f32 values, not i32"},
        {"let x = frob(1.0);\n    return IMAGE;", "line 38: unknown function 'frob'"},
        {"if 1.0 { discard; }\n    return IMAGE;",
         "line 38: the condition of if must be a bool, not abstract-float"},
        {"let x = UV.xq;\n    return IMAGE;", "line 38: 'xq' is not a swizzle"},
        {"let x = UV.z;\n    return IMAGE;", "line 38: 'z' reaches past a vec2<f32>"},
        {"let x = sprite_texture;\n    return IMAGE;",
         "line 38: 'sprite_texture' can only be passed to texture functions"},
        {"break;\n    return IMAGE;", "line 38: 'break' outside a loop"},
        {"return IMAGE\n}", "line 39: expected ';' but found '}'"},
        {"switch 1 { default {} }\n    return IMAGE;", "line 38: 'switch' is not supported"},
        {"let p = &IMAGE;\n    return IMAGE;", "line 38: pointers are not supported"},
        {"let x = 5000000000;\n    return IMAGE;", "line 38: 5000000000 does not fit in i32"},
        {"let x = 1.0 $ 2.0;\n    return IMAGE;", "line 38: unexpected character '$'"},
        {"/* never closed\n    return IMAGE;", "line 38: unterminated comment"},
    };
    for (const auto& c : cases) {
        const std::string source = with_fragment(
            std::string("@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {\n"
                        "    let uv = in.uv;\n    let IMAGE = textureSample(sprite_texture, "
                        "sprite_sampler, uv);\n"
                        "    let UV = uv;\n    ") +
            c.fragment_body + "\n}\n");
        auto program = translate_to_glsl(source);
        // ASSERT_FALSE also guards program.error(), which is read only after a failed translation.
        ASSERT_FALSE(program) << c.fragment_body;
        EXPECT_EQ(program.error(), c.error) << c.fragment_body;
    }
}

// Whole-module checks on small hand-written modules that skip the interpreter header, so line
// numbers count from each module's own first line.
TEST(WgslTranslate, ModuleErrors) {
    // The uniform struct in the exact shape the checker demands. The first case shows that
    // declaring it without binding a variable to it is accepted.
    const std::string uniforms =
        "struct U { time: f32, tick: f32, screen_width: f32, screen_height: f32, params: "
        "array<vec4<f32>, 16> };\n";
    // Minimal stages: vs_main takes one attribute at location 0 and writes only the position, and
    // fs_main takes no inputs, so no location has to match.
    const std::string stages =
        "@vertex fn vs_main(@location(0) p: vec2<f32>) -> @builtin(position) vec4<f32> { return "
        "vec4<f32>(p, 0.0, 1.0); }\n"
        "@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }\n";
    struct Case {
        std::string source;
        const char* error;
    };
    const Case cases[] = {
        {uniforms + stages, ""},
        {uniforms + "@group(0) @binding(0) var<uniform> u: U;\n" + stages, ""},
        {"struct U { time: f32 };\n@group(0) @binding(0) var<uniform> u: U;\n" + stages,
         "line 2: the uniform block must hold four f32 values (time, tick, screen_width, "
         "screen_height) and "
         "params: array<vec4<f32>, 16>"},
        {uniforms + "@group(0) @binding(8) var t: texture_2d<f32>;\n" + stages,
         "line 2: binding 8 cannot hold a texture: use 1 or 3 to 7"},
        {uniforms + "@group(1) @binding(4) var t: texture_2d<f32>;\n" + stages,
         "line 2: only bind group 0 is supported"},
        {uniforms +
             "@group(0) @binding(4) var a: texture_2d<f32>;\n@group(0) @binding(4) var b: "
             "texture_2d<f32>;\n" +
             stages,
         "line 3: binding 4 is used twice"},
        {uniforms + "@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }\n",
         "line 1: the shader needs a @vertex function named vs_main"},
        {uniforms + stages +
             "fn helper() { discard; }\n"
             "@vertex fn other() -> @builtin(position) vec4<f32> { return vec4<f32>(0.0); }\n",
         "line 5: the @vertex entry point must be named vs_main"},
        {"@vertex fn vs_main() -> @builtin(position) vec4<f32> { helper(); return vec4<f32>(0.0); "
         "}\n"
         "@fragment fn fs_main(@location(3) v: f32) -> @location(0) vec4<f32> { return "
         "vec4<f32>(v); }\n"
         "fn helper() { discard; }\n",
         "line 3: discard cannot be used in the vertex stage"},
        {"@vertex fn vs_main() -> @builtin(position) vec4<f32> { return vec4<f32>(0.0); }\n"
         "@fragment fn fs_main(@location(3) v: f32) -> @location(0) vec4<f32> { return "
         "vec4<f32>(v); }\n",
         "line 2: @location(3) does not match an output of the vertex stage"},
        {"struct A { b: B }\nstruct B { a: A }\n" + stages, "line 1: struct 'A' contains itself"},
        {"enable f16;\n" + stages, "line 1: 'enable' is not supported here"},
        {"struct Big { a: array<vec4<f32>, 1024>, b: array<vec4<f32>, 1024> }\n" + stages,
         "line 1: struct 'Big' is too large"},
    };
    for (const auto& c : cases) {
        auto program = translate_to_glsl(c.source);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(program) << c.source << program.error();
            expect_accepted(*program, c.source);
            continue;
        }
        // Failure cases compare the whole message, line prefix included.
        ASSERT_FALSE(program) << c.source;
        EXPECT_EQ(program.error(), c.error) << c.source;
    }
}

// Each limit must end translation with an error instead of letting it run without bound; the
// message and line are pinned wherever the test can work them out.
TEST(WgslTranslate, LimitsForUntrustedSources) {
    Limits limits;
    // Only the source size is lowered here; the later calls in this test use the default Limits.
    limits.max_source_bytes = 64;
    // 65 spaces are 65 bytes, one over the limit of 64, and the message counts both.
    auto too_long = translate_to_glsl(std::string(65, ' '), limits);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "line 1: the shader is 65 bytes long; at most 64 are accepted");

    std::string deep = "let x = ";
    for (int i = 0; i < 100000; ++i) deep += "(";
    auto nested = translate_to_glsl(
        with_fragment("@fragment fn fs_main() -> @location(0) vec4<f32> {\n" + deep));
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "line 34: the shader is nested too deeply");

    std::string blocks;
    for (int i = 0; i < 100000; ++i) blocks += "{";
    // 100000 open braces must fail as well; only the failure is checked, not the message.
    EXPECT_FALSE(translate_to_glsl(with_fragment("@fragment fn fs_main() {" + blocks)));

    // Long chains of constants and calls are fine up to the limit.
    std::string consts;
    std::string calls;
    // 5000 constants, each defined through the next, and 5000 functions, each calling the next;
    // the chains end at c5000 and g5000.
    for (int i = 0; i < 5000; ++i) {
        consts += fmt::format("const c{} = c{} + 1;\n", i, i + 1);
        calls += fmt::format("fn g{}() -> f32 {{ return g{}(); }}\n", i, i + 1);
    }
    auto const_chain = translate_to_glsl(with_fragment(consts + "const c5000 = 0;\n"));
    ASSERT_FALSE(const_chain);
    EXPECT_EQ(const_chain.error(), "line 133: the shader is nested too deeply");
    auto call_chain = translate_to_glsl(with_fragment(
        calls +
        "fn g5000() -> f32 { return 1.0; }\n"
        "@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(g0()); }\n"));
    // 5000 chained calls stay within the limits; the error text is printed only when the result
    // holds one.
    EXPECT_TRUE(call_chain) << (call_chain ? "" : call_chain.error());
    auto recursion = translate_to_glsl(with_fragment(
        "fn a() -> f32 { return b(); }\nfn b() -> f32 { return a(); }\n"
        "@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(a()); }\n"));
    ASSERT_FALSE(recursion);
    EXPECT_EQ(recursion.error(), "line 33: 'a' calls itself, which shaders cannot do");

    auto big =
        translate_to_glsl(with_fragment("@fragment fn fs_main() -> @location(0) vec4<f32> { var a: "
                                        "array<vec4<f32>, 100000>; return a[0]; }\n"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "line 33: an array length must be 1 to 1024");

    // A SHADER line of 150 terms, parenthesised as the interpreter writes
    // it, is well inside the limits; a chain of 3000 is not.
    std::string sum = "UV.x";
    // Each pass wraps the sum in one more pair of parentheses, giving ((UV.x + UV.y) + UV.y) and
    // so on, 150 levels deep.
    for (int i = 0; i < 150; ++i) sum = "(" + sum + " + UV.y)";
    const std::string fragment =
        "@fragment fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {\n    let UV = in.uv;\n "
        "   let s = ";
    auto chain =
        translate_to_glsl(with_fragment(fragment + sum + ";\n    return vec4<f32>(s);\n}\n"));
    EXPECT_TRUE(chain) << (chain ? "" : chain.error());
    std::string flat = "UV.x";
    for (int i = 0; i < 3000; ++i) flat += " + UV.y";
    auto long_chain =
        translate_to_glsl(with_fragment(fragment + flat + ";\n    return vec4<f32>(s);\n}\n"));
    ASSERT_FALSE(long_chain);
    EXPECT_EQ(long_chain.error(), "line 35: the shader is nested too deeply");
}

}  // namespace
}  // namespace vozorode::wgsl
