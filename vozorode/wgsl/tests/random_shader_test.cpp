// Random well-typed SHADER bodies, written as the interpreter writes them,
// translate and compile as GLSL.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <random>
#include <sstream>

#include "common/testing/test_paths.hpp"
#include "glslang.hpp"
#include "vozorode/wgsl/translate.hpp"

namespace vozorode::wgsl {
namespace {

// Builds expressions of a requested WGSL type (1 = f32, 2..4 = vecN<f32>)
// from the shader language's inputs, parameters and functions.
class Generator {
  public:
    // The seed fixes the whole sequence of choices, so a failing seed reproduces the same shader.
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // Appends to the header two lets, then 0 to 5 vars of random width 1 to 4, each of which may
    // use earlier ones, and finally a vec4 return. The "}}" is fmt's escape for the closing brace
    // of the function that the header opens.
    std::string module(const std::string& header) {
        std::string out = header;
        out += "    let speed = uniforms.params[0].x;\n    let tint = uniforms.params[1];\n";
        // Clearing the locals keeps names from an earlier module out of this one.
        locals_.clear();
        const int lines = pick(0, 5);
        for (int i = 0; i < lines; ++i) {
            const int width = pick(1, 4);
            const std::string name = fmt::format("v{}", i);
            // The initializer is generated before the name is recorded, so a variable never refers
            // to itself.
            out += fmt::format("    var {} = {};\n", name, expr(width, 0));
            locals_.push_back({name, width});
        }
        out += fmt::format("    return {};\n}}\n", expr(4, 0));
        return out;
    }

  private:
    // Both bounds are inclusive, so pick(0, 5) can return 0 through 5.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    // Six decimals always print a decimal point, as in 3.141593, so the literal is a float.
    std::string number() {
        return fmt::format("{:.6f}", std::uniform_real_distribution<double>(0.0, 10.0)(rng_));
    }

    // Offers inputs, parameters, components and constants of the requested width, plus every
    // earlier local of that width. The list is never empty, and any width other than 1 to 3 uses
    // the four-wide list.
    std::string leaf(int width) {
        std::vector<std::string> options;
        if (width == 1) {
            options = {number(),   "TIME",          "TICK",    "speed", "UV.x",
                       "SCREEN.y", "SCREEN_SIZE.x", "IMAGE.a", "tint.g"};
        } else if (width == 2) {
            options = {"UV", "SCREEN", "SCREEN_SIZE", "IMAGE.rg", "tint.ba", "vec2<f32>(0.0, 0.0)"};
        } else if (width == 3) {
            options = {"IMAGE.rgb", "tint.xyz", "vec3<f32>(0.0, 0.0, 0.0)"};
        } else {
            options = {"IMAGE", "tint", "vec4<f32>(0.0, 0.0, 0.0, 1.0)"};
        }
        for (const auto& [name, w] : locals_) {
            if (w == width) options.push_back(name);
        }
        return options[static_cast<std::size_t>(pick(0, static_cast<int>(options.size()) - 1))];
    }

    std::string expr(int width, int depth) {
        // Beyond depth 4 only leaves are produced, which bounds the expression size.
        if (depth > 4) return leaf(width);
        const std::string vec = width == 1 ? "f32" : fmt::format("vec{}<f32>", width);
        // Thirteen outcomes are drawn. The value 12 falls to the default leaf, as do the cases
        // that do not fit the width, which gives leaves extra weight.
        switch (pick(0, 12)) {
            case 0:
                return leaf(width);
            case 1: {
                static const char ops[] = {'+', '-', '*', '/'};
                // The other side may be a scalar, as WGSL allows.
                const int other = pick(0, 1) ? width : 1;
                return pick(0, 1) ? fmt::format("({} {} {})", expr(width, depth + 1),
                                                ops[pick(0, 3)], expr(other, depth + 1))
                                  : fmt::format("({} {} {})", expr(other, depth + 1),
                                                ops[pick(0, 3)], expr(width, depth + 1));
            }
            case 2:
                return fmt::format("(-{})", expr(width, depth + 1));
            case 3: {
                static const char* fns[] = {"sin", "cos", "abs", "floor", "fract", "sqrt"};
                return fmt::format("{}({})", fns[pick(0, 5)], expr(width, depth + 1));
            }
            case 4: {
                static const char* fns[] = {"min", "max", "pow", "step"};
                return fmt::format("{}({}, {})", fns[pick(0, 3)], expr(width, depth + 1),
                                   expr(width, depth + 1));
            }
            case 5: {
                static const char* fns[] = {"clamp", "mix", "smoothstep"};
                return fmt::format("{}({}, {}, {})", fns[pick(0, 2)], expr(width, depth + 1),
                                   expr(width, depth + 1), expr(width, depth + 1));
            }
            case 6:
                if (width == 1) {
                    const int w = pick(1, 4);
                    // dot needs vectors, so its operand width is raised to at least 2. length
                    // accepts any width from 1 to 4.
                    return pick(0, 1) ? fmt::format("length({})", expr(w, depth + 1))
                                      : fmt::format("dot({}, {})", expr(std::max(w, 2), depth + 1),
                                                    expr(std::max(w, 2), depth + 1));
                }
                return width == 1 ? leaf(1) : fmt::format("normalize({})", expr(width, depth + 1));
            case 7:
                // With four-wide arguments, mix takes a scalar blend factor.
                if (width == 4)
                    return fmt::format("mix({}, {}, {})", expr(4, depth + 1), expr(4, depth + 1),
                                       expr(1, depth + 1));
                return leaf(width);
            case 8:
                // textureSample takes a vec2 coordinate and yields a vec4. For width 1, a scalar
                // is built from two scalar subexpressions.
                if (width == 4)
                    return fmt::format("textureSample(sprite_texture, sprite_sampler, {})",
                                       expr(2, depth + 1));
                if (width == 1)
                    return fmt::format("fract(sin({} * 12.9898 + {} * 78.233) * 43758.5453)",
                                       expr(1, depth + 1), expr(1, depth + 1));
                return leaf(width);
            case 9: {
                // A constructor from scalars.
                std::string args;
                for (int i = 0; i < width; ++i) args += (i ? ", " : "") + expr(1, depth + 1);
                // A single scalar is returned bare rather than wrapped in an f32 constructor.
                return width == 1 ? args : fmt::format("{}({})", vec, args);
            }
            case 10:
                // Width 2 divides two scalars by the screen size components, and width 4 fixes the
                // last component at 1.0.
                if (width == 2)
                    return fmt::format("vec2<f32>({} / SCREEN_SIZE.x, {} / SCREEN_SIZE.y)",
                                       expr(1, depth + 1), expr(1, depth + 1));
                if (width == 4)
                    return fmt::format("vec4<f32>({}, {}, {}, 1.0)", expr(1, depth + 1),
                                       expr(1, depth + 1), expr(1, depth + 1));
                return leaf(width);
            case 11: {
                static const char* letters = "xyzw";
                std::string swizzle;
                // The source vector has at least two components and at least as many as requested.
                // Letters come only from the source's components, and repeats are allowed; for
                // example, width 3 from a vec2 may give .yxy.
                const int source = pick(std::max(width, 2), 4);
                for (int i = 0; i < width; ++i) swizzle += letters[pick(0, source - 1)];
                return fmt::format("{}.{}", expr(source, depth + 1), swizzle);
            }
            default:
                return leaf(width);
        }
    }

    std::mt19937 rng_;
    std::vector<std::pair<std::string, int>> locals_;
};

// Reads a fixture relative to VZ_TEST_DIR; a file that cannot be opened yields an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VZ_TEST_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string interpreter_header() {
    const std::string empty = fixture("empty.wgsl");
    // Keeps the text of empty.wgsl before its return line, so the generated statements and return
    // complete its function. If the marker is absent, find yields npos and the whole file is kept.
    return empty.substr(0, empty.find("    return IMAGE;"));
}

// Every one of 120 seeds must translate. The compile check runs only when the tool is installed,
// and the skip is reported after the loop so translation is still exercised.
TEST(WgslRandomShaders, TranslateAndCompile) {
    const std::string header = interpreter_header();
    const bool check = testing::glslang_available();
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        Generator generator(seed);
        const std::string wgsl = generator.module(header);
        auto program = translate_to_glsl(wgsl);
        // Stops at the first failing seed and prints the seed and its source for reproduction.
        ASSERT_TRUE(program) << "seed " << seed << ": " << program.error() << "\n" << wgsl;
        if (!check) continue;
        const auto errors = testing::glslang_errors(*program);
        ASSERT_FALSE(errors) << "seed " << seed << "\n"
                             << *errors << "\n"
                             << wgsl << "\n"
                             << program->fragment;
    }
    if (!check) GTEST_SKIP() << "glslangValidator is not installed";
}

// Damaged sources, as a faulty server might send, give an answer and
// never a crash.
TEST(WgslRandomShaders, DamagedSourcesNeverCrash) {
    // A fixed seed makes every damaged source the same on each run.
    std::mt19937 rng(7);
    const bool check = testing::glslang_available();
    const auto pick = [&](std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(0, high)(rng);
    };
    static const std::string kPieces[] = {"{",        "}",
                                          "(",        ")",
                                          "<",        ">",
                                          ">>",       ";",
                                          ",",        ".",
                                          "@",        "-",
                                          "*",        "vec4<",
                                          "let",      "var x",
                                          "fn",       "0x",
                                          "1e",       "%",
                                          "/*",       "discard",
                                          "return",   "if",
                                          "loop",     "array<f32, 3>",
                                          "uniforms", "_"};
    for (const char* name : {"wave.wgsl", "transition_wipe.wgsl", "transition_melt.wgsl"}) {
        const std::string original = fixture(name);
        for (int round = 0; round < 300; ++round) {
            std::string text = original;
            // Each round makes 1 to 4 edits at random positions: erase up to 20 characters, insert
            // a token piece, or copy up to 30 characters from elsewhere in the text.
            for (std::size_t edits = pick(3) + 1; edits > 0; --edits) {
                const std::size_t at = pick(text.size() - 1);
                switch (pick(2)) {
                    case 0:
                        text.erase(at, pick(20));
                        break;
                    case 1:
                        text.insert(at, kPieces[pick(std::size(kPieces) - 1)]);
                        break;
                    default:
                        text.insert(at, text.substr(pick(text.size() - 1), pick(30)));
                        break;
                }
            }
            auto result = translate_to_glsl(text);
            if (!result) {
                // A rejected source must give an error message starting with "line ".
                EXPECT_TRUE(result.error().starts_with("line ")) << result.error();
                continue;
            }
            // What is accepted must be valid GLSL.
            if (!check) continue;
            const auto errors = testing::glslang_errors(*result);
            // A damaged source that is accepted must still compile and link.
            EXPECT_FALSE(errors) << *errors << "\n" << text;
        }
    }
}

}  // namespace
}  // namespace vozorode::wgsl
