/*
 * Runs custom shaders end to end in a GL test window. module builds WGSL modules from a fixed
 * header plus a fragment body. The renderer compiles each module, attaches it to a sprite or layer
 * and draws with it, and the captured frame is compared as rows of colour letters. A draw goes
 * through a shader only while the matching current sprite or layer id is set, so the tests set the
 * id before drawing and clear it afterwards. Failed compiles must come back as errors that start
 * with a line reference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/testing/test_paths.hpp"
#include "gl_test_window.hpp"
#include "vozorode/builtin_shaders.hpp"

namespace vozorode::gl::testing {
namespace {

using Rows = std::vector<std::string>;
using ShadersGl = GlWindowTest;

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps the file's bytes exactly, with no change to line endings.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The fixed header every module of the custom shader interface starts with.
constexpr const char* kHeader = R"(
struct Uniforms {
    time: f32,
    tick: f32,
    screen_width: f32,
    screen_height: f32,
    params: array<vec4<f32>, 16>,
};
@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var sprite_texture: texture_2d<f32>;
@group(0) @binding(2) var sprite_sampler: sampler;
@group(0) @binding(3) var target_texture: texture_2d<f32>;
@group(0) @binding(4) var user_image_0_texture: texture_2d<f32>;
@group(0) @binding(5) var user_image_1_texture: texture_2d<f32>;
@group(0) @binding(6) var user_image_2_texture: texture_2d<f32>;
@group(0) @binding(7) var user_image_3_texture: texture_2d<f32>;
struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
};
@vertex
fn vs_main(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>) -> VertexOutput {
    var out: VertexOutput;
    out.position = vec4<f32>(pos, 0.0, 1.0);
    out.uv = uv;
    return out;
}
)";

// Appends to kHeader a fragment entry point whose first statement samples the sprite texture at
// the vertex uv into IMAGE; the body must end in a return, and this function adds the closing
// brace.
std::string module(const std::string& fragment_body) {
    return std::string(kHeader) +
           "@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {\n"
           "    let IMAGE = textureSample(sprite_texture, sprite_sampler, in.uv);\n" +
           fragment_body + "}\n";
}

// Red and blue swap places; green comes from parameter slot 0.
const std::string kSwap =
    module("    return vec4<f32>(IMAGE.b, uniforms.params[0].x, IMAGE.r, IMAGE.a);\n");
// Pixels above window row 6 (counted from the top) turn white.
const std::string kTopWhite = module(
    "    if (in.position.y < 6.0) {\n"
    "        return vec4<f32>(1.0, 1.0, 1.0, 1.0);\n"
    "    }\n"
    "    return IMAGE;\n");

TEST_F(ShadersGl, DriverAcceptsEveryFixtureAndTransitionShader) {
    // The fixtures are found relative to the test directory, in the wgsl tests tree beside this
    // one.
    const std::filesystem::path dir =
        std::filesystem::path(VZ_TEST_DIR) / ".." / "wgsl" / "tests" / "fixtures";
    std::size_t count = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        if (file.path().extension() != ".wgsl") continue;
        ++count;
        const auto made =
            r().create_shader(file.path().stem().string(), read_file(file.path()), {}, {}, {});
        EXPECT_TRUE(made) << file.path() << ": " << made.error();
    }
    // Requiring at least ten files keeps a wrong or empty directory from passing with nothing
    // compiled.
    EXPECT_GE(count, 10u);
    for (std::string_view name : builtin_shaders::kShaderNames) {
        const auto shader = builtin_shaders::get_builtin_cls_shader(name);
        ASSERT_TRUE(shader) << name;
        // Built-in shaders are created with their own slot names and defaults, so their parameter
        // tables are checked along with their source.
        const auto made = r().create_shader(std::string(name), std::string(shader->source),
                                            shader->param_slots, shader->param_defaults, {});
        EXPECT_TRUE(made) << name << ": " << made.error();
    }
}

TEST_F(ShadersGl, BadSourceReportsItsLine) {
    const std::string bad = module("    return vec4<f32>(IMAGE.r +, 0.0, 0.0, 1.0);\n");
    const auto made = r().create_shader("bad", bad, {}, {}, {});
    ASSERT_FALSE(made);
    // rfind at position 0 can only match at the start, so this checks that the message begins with
    // "line ".
    EXPECT_EQ(made.error().rfind("line ", 0), 0u) << made.error();
    // A failed compile leaves no shader behind to attach.
    EXPECT_FALSE(r().set_sprite_shader(1, "bad", {}, {}));
}

TEST_F(ShadersGl, ShadedSpriteDrawsThroughItsProgram) {
    open(4, 2);
    ASSERT_TRUE(r().create_shader("swap", kSwap, {{"green", 0}}, {{"green", 0.0f}}, {}));
    // The per-sprite value 1.0 overrides the shader default of 0.0 for slot 0.
    ASSERT_TRUE(r().set_sprite_shader(7, "swap", {{"green", 1.0f}}, {}));
    const TextureHandle red = from_pixels(1, 1, picture({"R"}));
    r().clear_screen(0, 0, 0, 255);
    r().set_current_sprite_id(7);
    ASSERT_TRUE(r().copy_to_screen(red, std::nullopt, Rect{0, 0, 2, 2}));
    // Clearing the id makes the next draw skip the shader, so the pixel at column 2 stays plain
    // red.
    r().set_current_sprite_id(std::nullopt);
    ASSERT_TRUE(r().copy_to_screen(red, std::nullopt, Rect{2, 0, 1, 1}));
    // Red with the shader: blue from red, green from the parameter.
    EXPECT_EQ(unpicture(present_and_capture(), 4), (Rows{"CCRK", "CCKK"}));

    // The new value takes effect without a re-attach: with green at 0, red becomes (0, 0, 1), pure
    // blue.
    ASSERT_TRUE(r().update_sprite_shader_params(7, {{"green", 0.0f}}));
    r().clear_screen(0, 0, 0, 255);
    r().set_current_sprite_id(7);
    ASSERT_TRUE(r().copy_to_screen(red, std::nullopt, Rect{0, 0, 1, 1}));
    EXPECT_EQ(unpicture(present_and_capture(), 4), (Rows{"BKKK", "KKKK"}));
}

TEST_F(ShadersGl, ShadedLayerSeesTopLeftScreenPositions) {
    // Letterboxed (bars above and below) so the position must follow the window.
    open(4, 4, 2.0f, 3.0f);
    ASSERT_TRUE(r().create_shader("top", kTopWhite, {}, {}, {}));
    ASSERT_TRUE(r().set_layer_shader(2, "top", {}, {}));
    const TextureHandle blue = from_pixels(1, 1, picture({"B"}));
    r().clear_screen(0, 0, 0, 255);
    r().set_current_layer_id(2);
    ASSERT_TRUE(r().copy_to_screen(blue, std::nullopt, Rect{0, 0, 4, 4}));
    r().set_current_layer_id(std::nullopt);
    // Window rows 2 to 5 lie above row 6 and turn white, which is only four of the eight screen
    // rows; a position counted from the screen's own top would have whitened six.
    const Rows frame = unpicture(present_and_capture(), 8);
    ASSERT_EQ(frame.size(), 12u);
    // Window 8 x 12, screen 8 x 8 from row 2: the position counts window rows.
    EXPECT_EQ(frame[0], "KKKKKKKK");  // the bar
    EXPECT_EQ(frame[2], "WWWWWWWW");
    EXPECT_EQ(frame[5], "WWWWWWWW");
    EXPECT_EQ(frame[6], "BBBBBBBB");
    EXPECT_EQ(frame[9], "BBBBBBBB");
    EXPECT_EQ(frame[10], "KKKKKKKK");
}

TEST_F(ShadersGl, TileMapAndWrappedLayerPassThroughTheLayerShader) {
    open(6, 2);
    ASSERT_TRUE(r().create_shader("swap", kSwap, {{"green", 0}}, {{"green", 0.0f}}, {}));
    ASSERT_TRUE(r().set_layer_shader(3, "swap", {}, {}));
    // Tiles 1 (red) and 2 (green), 2 x 2 pixels each; the map leaves its
    // last cell empty.
    const TextureHandle tileset = from_pixels(4, 2, picture({"RRGG", "RRGG"}));
    // The values are tile numbers, one per cell: tile 2 first, tile 1 second, and 0 for the empty
    // third cell.
    auto map = r().create_map_texture(3, 1, {2, 1, 0});
    ASSERT_TRUE(map);
    r().clear_screen(255, 255, 0, 255);
    r().set_current_layer_id(3);
    ASSERT_TRUE(r().render_tilemap(tileset, *map, 3, 1, 2, 2, 4, 2, 0, 0, Rect{0, 0, 6, 2}, 0, {},
                                   false, false));
    r().set_current_layer_id(std::nullopt);
    // Green loses its green (slot 0 is 0), red turns blue, the empty cell
    // stays transparent over the yellow clear.
    EXPECT_EQ(unpicture(present_and_capture(), 6), (Rows{"KKBBYY", "KKBBYY"}));

    // One row, wrapped across only: the second screen row stays clear.
    const TextureHandle layer = from_pixels(3, 1, picture({"RGB"}));
    r().clear_screen(0, 0, 0, 255);
    r().set_current_layer_id(3);
    // Through the swap, red becomes blue, green loses its only channel and goes black, and blue
    // becomes red; the row starts at the layer's second column, so K R B repeats across six
    // pixels.
    ASSERT_TRUE(r().render_wrapped_layer(layer, 1, 0, 3, 1, true, false, 6, 2));
    r().set_current_layer_id(std::nullopt);
    EXPECT_EQ(unpicture(present_and_capture(), 6), (Rows{"KRBKRB", "KKKKKK"}));
}

}  // namespace
}  // namespace vozorode::gl::testing
