/*
 * Tests the CPU side of screen drawing: ScreenDrawList records each screen operation together with
 * the layer and sprite ids current at that moment, and build_frame_plan turns those records into a
 * FramePlan of ordered steps, quad batches and indices. PlanFixture holds a texture table, shader
 * associations, a list and a plan; the tests record copies, call build, then check the resulting
 * step kinds and the (texture, index count) of each batch. Batching is checked against consecutive
 * runs, clears, attached sprite shaders, non-blending textures, pass steps and more than 16384
 * quads.
 */
#include "vozorode/gl/screen_draws.hpp"

#include <gtest/gtest.h>

namespace vozorode::gl {
namespace {

using StepKind = RenderStep::Kind;

// The first 16 floats are the header: scroll, tile size, map size, tileset size, time, animation
// count, destination rectangle, then the wrap flags as 1 or 0.
TEST(ScreenDrawList, TilemapParametersArePacked) {
    std::vector<float> seven(7 * 8, 1.0f);
    std::vector<float> ten(10, 2.0f);
    TilemapArgs args{.map_width = 30,
                     .map_height = 20,
                     .tile_width = 16,
                     .tile_height = 8,
                     .tileset_width = 256,
                     .tileset_height = 128,
                     .scroll_x = -3,
                     .scroll_y = 4,
                     .dest = PixelRect{-1, 2, 320, 240},
                     .time_ms = 1500,
                     .animations = seven,
                     .wrap_x = true,
                     .wrap_y = false};
    ParamBlock p = pack_tilemap_params(args);
    EXPECT_EQ(std::vector(p.begin(), p.begin() + 16),
              (std::vector<float>{-3, 4, 16, 8, 30, 20, 256, 128, 1500, 6, -1, 2, 320, 240, 1, 0}));
    // Fifty-six animation floats would be seven 8-float records, but the count at p[9] is capped
    // at 6 and only 48 floats are copied, ending at p[63].
    EXPECT_EQ(p[63], 1.0f);  // 48 floats kept

    // Ten floats form one whole record, so the count is 1, yet all ten are copied into p[16..25]
    // and p[26] stays 0.
    args.animations = ten;
    p = pack_tilemap_params(args);
    EXPECT_EQ(p[9], 1.0f);
    EXPECT_EQ(p[16 + 9], 2.0f);
    EXPECT_EQ(p[16 + 10], 0.0f);
}

// Each record takes the ids set before it, and setting the layer id to nullopt clears it for later
// records. The clear colour bytes are scaled to 0..1, so 128 becomes 128/255.
TEST(ScreenDrawList, RecordsCarryTheCurrentIds) {
    ScreenDrawList list;
    list.clear_screen(255, 0, 0, 128);
    list.set_current_layer_id(3);
    list.set_current_sprite_id(9);
    list.copy_to_screen(1, std::nullopt, PixelRect{0, 0, 1, 1});
    list.copy_to_screen_quad(1, std::nullopt, {}, {});
    list.set_current_layer_id(std::nullopt);
    list.copy_to_screen(1, std::nullopt, PixelRect{0, 0, 1, 1});
    list.render_wrapped_layer(1, 0, 0, 1, 1, false, false, 1, 1);
    const auto& d = list.draws();
    EXPECT_EQ(std::get<ScreenClear>(d[0]).color, (Rgba{1, 0, 0, 128 / 255.0f}));
    EXPECT_EQ(std::get<ScreenCopy>(d[1]).layer_id, 3);
    EXPECT_EQ(std::get<ScreenCopy>(d[1]).sprite_id, 9);
    EXPECT_EQ(std::get<ScreenCopyQuad>(d[2]).sprite_id, 9);
    EXPECT_EQ(std::get<ScreenCopy>(d[3]).layer_id, std::nullopt);
    EXPECT_EQ(std::get<ScreenWrappedLayer>(d[4]).layer_id, std::nullopt);
}

// Textures 1 and 2 blend and 3 does not; only sprite 50 has a shader and no layer has one. Plans
// are built for a 16 x 16 screen.
struct PlanFixture : ::testing::Test {
    PlanFixture() {
        table.insert(1, TextureEntry{.width = 4, .height = 4});
        table.insert(2, TextureEntry{.width = 4, .height = 4});
        table.insert(3, TextureEntry{.width = 4, .height = 4, .blend = false});
        shaders.sprite_has_shader = [](std::uint16_t id) { return id == 50; };
        shaders.layer_has_shader = [](std::uint8_t) { return false; };
    }
    void copy(TexNum t) { list.copy_to_screen(t, std::nullopt, PixelRect{0, 0, 4, 4}); }
    std::vector<StepKind> step_kinds() const {
        std::vector<StepKind> out;
        for (const RenderStep& s : plan.steps) out.push_back(s.kind);
        return out;
    }
    std::vector<std::pair<TexNum, std::uint32_t>> batches() const {
        std::vector<std::pair<TexNum, std::uint32_t>> out;
        for (const QuadBatch& b : plan.batches) out.emplace_back(b.texture, b.index_count);
        return out;
    }
    void build() { build_frame_plan(list.draws(), table, 16, 16, shaders, plan); }

    TextureTable table;
    ShaderAssociations shaders;
    ScreenDrawList list;
    FramePlan plan;
};

// Each quad takes 6 indices, so the first two copies of texture 1 share a batch of 12. The later
// copy of 1 starts a new batch, because only consecutive copies merge.
TEST_F(PlanFixture, ConsecutiveCopiesOfOneTextureShareADraw) {
    copy(1);
    copy(1);
    copy(2);
    copy(1);
    build();
    EXPECT_EQ(step_kinds(), std::vector{StepKind::Batches});
    EXPECT_EQ(batches(), (std::vector<std::pair<TexNum, std::uint32_t>>{{1, 12}, {2, 6}, {1, 6}}));
}

// Three frames are recorded without a build; only what follows the last clear reaches the plan, as
// one Clear step and one quad per texture.
TEST_F(PlanFixture, AClearDropsWhatWasRecordedBeforeIt) {
    for (int frame = 0; frame < 3; ++frame) {
        list.clear_screen(0, 0, 0, 255);
        copy(1);
        copy(2);
    }
    build();
    EXPECT_EQ(step_kinds(), (std::vector{StepKind::Clear, StepKind::Batches}));
    EXPECT_EQ(batches(), (std::vector<std::pair<TexNum, std::uint32_t>>{{1, 6}, {2, 6}}));
}

// Sprites 7 and 8 have no shader, so their copies share one 12-index batch; sprite 50 starts its
// own batch, flagged and carrying its id.
TEST_F(PlanFixture, SpriteIdsOnlySplitWhenAShaderIsAttached) {
    list.set_current_sprite_id(7);
    copy(1);
    list.set_current_sprite_id(8);
    copy(1);
    list.set_current_sprite_id(50);
    copy(1);
    build();
    ASSERT_EQ(plan.batches.size(), 2u);
    EXPECT_EQ(plan.batches[0].index_count, 12u);
    EXPECT_FALSE(plan.batches[0].sprite_shader);
    EXPECT_TRUE(plan.batches[1].sprite_shader);
    EXPECT_EQ(plan.batches[1].sprite_id, 50);
}

// Texture 3's copy gets its own non-blending batch, which splits the two copies of texture 1.
TEST_F(PlanFixture, NonBlendingTextureBreaksTheBatch) {
    copy(1);
    copy(3);
    copy(1);
    build();
    ASSERT_EQ(plan.batches.size(), 3u);
    EXPECT_FALSE(plan.batches[1].blend);
}

// The wrapped layer becomes its own step between two batch steps, and draw_index points at its
// position in list.draws().
TEST_F(PlanFixture, PassStepsKeepTheirPlace) {
    copy(1);
    list.render_wrapped_layer(1, 0, 0, 4, 4, true, false, 16, 16);
    copy(1);
    build();
    EXPECT_EQ(step_kinds(),
              (std::vector{StepKind::Batches, StepKind::WrappedLayer, StepKind::Batches}));
    EXPECT_EQ(plan.steps[1].draw_index, 1u);
    EXPECT_TRUE(plan.has_wrapped_layer);
}

// Twenty thousand quads take 120000 indices in one batch; the last index is 4 x 20000 - 1 = 79999,
// beyond the 65536 vertices a 16-bit index can address, so the indices are not wrapped.
TEST_F(PlanFixture, MoreThan16384QuadsKeepTheirIndices) {
    for (int i = 0; i < 20000; ++i) copy(1);
    build();
    ASSERT_EQ(plan.indices.size(), 120000u);
    EXPECT_EQ(plan.indices.back(), 79999u);
    EXPECT_EQ(batches(), (std::vector<std::pair<TexNum, std::uint32_t>>{{1, 120000}}));
}

}  // namespace
}  // namespace vozorode::gl
