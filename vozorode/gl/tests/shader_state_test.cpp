/*
 * Tests the CPU-side shader bookkeeping. The fixture's ShaderTable holds one shader, "WAVE", whose
 * parameter names map to slots in a flat float array and whose image names map to binding numbers.
 * The tests attach it to sprites and layers, update values by name and recreate it, then compare
 * the stored attachment. They also check pack_uniforms, which packs four scalars and the
 * parameters into a UniformBlock, and write_layer_target_transform.
 */
#include "vozorode/gl/shader_state.hpp"

#include <gtest/gtest.h>

namespace vozorode::gl {
namespace {

struct ShaderTableTest : ::testing::Test {
    ShaderTableTest() {
        ShaderInstance ripple;
        // FAR's slot 64 lies past the array, so its default of 9.0 is dropped; TINT has a slot but
        // no default, so it stays 0.
        ripple.param_slots = {{"SPEED", 5}, {"TINT", 8}, {"FAR", 64}};
        ripple.defaults = {{"SPEED", 2.0f}, {"FAR", 9.0f}};
        ripple.image_bindings = {{"NOISE", 4}};
        table.create("WAVE", ripple);
    }
    ShaderTable table;
};

TEST_F(ShaderTableTest, ParametersStartAtDefaultsAndIgnoreUnknownNames) {
    // "X" names no image binding of WAVE, so it is left out of image_params and the attach still
    // succeeds.
    ASSERT_TRUE(table.attach_sprite(3, "WAVE", {}, {{"NOISE", TextureHandle{7}}, {"X", {8}}}));
    const ShaderAttachment* state = table.sprite(3);
    ASSERT_NE(state, nullptr);
    ShaderParamArray expected{};
    expected[5] = 2.0f;  // params[1].y; slot 64 never reaches the block
    EXPECT_EQ(state->params, expected);
    EXPECT_EQ(state->image_params, (std::map<std::uint32_t, TexNum>{{4, 7}}));

    // The unknown "COLOR" is skipped and the call still succeeds, so only SPEED's slot changes.
    ASSERT_TRUE(table.update_sprite_params(3, {{"SPEED", 3.0f}, {"COLOR", 1.0f}}));
    expected[5] = 3.0f;
    EXPECT_EQ(table.sprite(3)->params, expected);
}

TEST_F(ShaderTableTest, Errors) {
    ASSERT_TRUE(table.attach_sprite(1, "WAVE", {}, {}));
    auto missing = table.attach_sprite(1, "RIPPLE", {}, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Shader 'RIPPLE' not found");
    EXPECT_NE(table.sprite(1), nullptr);  // the earlier attachment stays
    EXPECT_EQ(table.update_layer_params(3, {}).error(), "Layer 3 has no shader");
    EXPECT_EQ(table.update_sprite_params(2, {}).error(), "Sprite 2 has no shader");
    EXPECT_EQ(table.set_layer_target(4, TexNum{1}).error(), "Layer 4 has no shader");
    EXPECT_TRUE(table.attach_layer(9, std::nullopt, {}, {}));  // removing nothing succeeds
}

TEST_F(ShaderTableTest, RecreatingAShaderKeepsAttachments) {
    ASSERT_TRUE(table.attach_layer(2, "WAVE", {{"TINT", 0.5f}}, {}));
    table.tick_all();
    // The layer keeps its attachment, its value and its tick across the recreate, and the new
    // instance still maps TINT to slot 8.
    table.create("WAVE", ShaderInstance{{{"TINT", 8}}, {}, {}, "", 0});
    ASSERT_NE(table.layer(2), nullptr);
    EXPECT_EQ(table.layer(2)->params[8], 0.5f);
    EXPECT_EQ(table.layer(2)->tick, 1u);
}

TEST(UniformBlock, Layout) {
    ShaderParamArray params{};
    params[0] = 7.0f;
    const UniformBlock block = pack_uniforms(1.5f, 60, 640, 480, params);
    // 272 bytes is 68 floats: four scalars, then 16 vec4 parameter rows.
    EXPECT_EQ(sizeof(block), 272u);
    EXPECT_EQ(std::vector(block.begin(), block.begin() + 5),
              (std::vector<float>{1.5f, 60.0f, 640.0f, 480.0f, 7.0f}));
}

TEST(LayerTargetTransform, OwnSlotsNineToTwelveAreKept) {
    struct Case {
        ShaderSlots slots;
        std::array<float, 4> expected;  // slots 9 to 12 after the write
    };
    // Slots 0, 8 and 13 border the range 9 to 12 without entering it, so the write still happens;
    // a claimed slot at either end, 9 or 12, keeps all four.
    const Case cases[] = {
        {{}, {1, 1, 0, 0}},
        {{{"a", 0}, {"b", 8}, {"c", 13}}, {1, 1, 0, 0}},
        {{{"a", 9}}, {5, 5, 5, 5}},
        {{{"color", 12}}, {5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        ShaderParamArray params{};
        params.fill(5.0f);
        UniformBlock block = pack_uniforms(0, 0, 1, 1, params);
        write_layer_target_transform(c.slots, block);
        // Block floats 13 to 16 hold slots 9 to 12, which sit four floats after the header; floats
        // 12 and 17 are slots 8 and 13, and the write leaves them alone.
        EXPECT_EQ((std::array<float, 4>{block[13], block[14], block[15], block[16]}), c.expected);
        EXPECT_EQ(block[12], 5.0f);
        EXPECT_EQ(block[17], 5.0f);
    }
}

}  // namespace
}  // namespace vozorode::gl
