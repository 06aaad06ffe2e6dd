// Sprite slots, user shaders, the cursor and the commands the engine ignores.
#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include <array>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using test::EngineFixture;

// Adds an all-white image of the given size, with an optional frame size, to the engine's store.
void add_sheet(EngineFixture& f, const std::string& name, std::uint32_t w, std::uint32_t h,
               std::optional<std::uint32_t> fw, std::optional<std::uint32_t> fh) {
    ASSERT_TRUE(f.engine->texture_store().insert_image_data(
        name, w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255), fw, fh, *f.renderer));
}

TEST(SpriteCommands, EveryIdHasASlotMadeOnFirstUse) {
    EngineFixture f;
    auto& sprites = f.engine->state().sprites;
    // No slot storage exists before the first command.
    EXPECT_EQ(sprites.chunk_count(), 0u);
    f.run(proto::SetSpriteCmd{.id = 65535, .x = 1, .y = 2, .texture = "sheet", .visible = true});
    f.run(proto::SetSpriteCmd{.id = 5, .x = 1, .y = 2, .texture = "sheet", .visible = true});
    f.run(proto::SetSpriteCmd{.id = 6, .x = 1, .y = 2, .texture = "sheet", .visible = true});
    EXPECT_TRUE(sprites[65535].active);
    // Ids 5 and 6 share one chunk and 65535 has another, which makes two.
    EXPECT_EQ(sprites.chunk_count(), 2u);
    // A chunk goes once every slot in it is back to the default.
    f.run(proto::DisableSpriteCmd{.id = 65535});
    // Disabling 5 alone keeps the chunk, because slot 6 in it is still in use.
    f.run(proto::DisableSpriteCmd{.id = 5});
    EXPECT_EQ(sprites.chunk_count(), 1u);
    f.run(proto::DisableSpriteCmd{.id = 6});
    EXPECT_EQ(sprites.chunk_count(), 0u);
    EXPECT_FALSE(std::as_const(sprites)[6].active);
    // A slot changed while inactive keeps the change for a later enable.
    f.run(proto::MoveSpriteCmd{.id = 300, .x = 7, .y = 8});
    f.run(proto::EnableSpriteCmd{.id = 300});
    EXPECT_TRUE(sprites[300].active);
    EXPECT_EQ(sprites[300].x, 7.0f);
}

TEST(SpriteCommands, SetSpriteFillsTheSlot) {
    EngineFixture f;
    add_sheet(f, "sheet", 64, 32, 16, 16);
    const auto& sprites = f.engine->state().sprites;

    // scale_to 64 x 32 over the 16 x 16 frame gives 64 / 16 = 4 and 32 / 16 = 2, overriding the
    // given 9 x 9.
    f.run(proto::SetSpriteCmd{.id = 2047,
                              .x = 1,
                              .y = 2,
                              .texture = "sheet",
                              .frame = 3,
                              .scale = proto::Vec2f{9, 9},
                              .flip_x = true,
                              .layer = 4,
                              .z_order = -2,
                              .visible = true,
                              .scale_to = proto::Vec2f{64, 32}});
    const auto& s = sprites[2047];
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.image, "sheet");
    EXPECT_EQ(s.frame, 3u);
    EXPECT_FLOAT_EQ(s.scale_x, 4.0f);  // scale_to over the frame, not the scale
    EXPECT_FLOAT_EQ(s.scale_y, 2.0f);
    EXPECT_EQ(s.layer, 4);
    EXPECT_EQ(s.z, -2);
    EXPECT_TRUE(s.flip_x);

    // Options left out keep their values; flips and visibility never do.
    f.run(proto::SetSpriteCmd{.id = 2047,
                              .x = 5,
                              .y = 6,
                              .texture = "missing",
                              .scale = proto::Vec2f{3, 0.5f},
                              .visible = false,
                              .scale_to = proto::Vec2f{64, 32}});
    EXPECT_EQ(s.layer, 4);
    EXPECT_EQ(s.frame, 3u);
    EXPECT_FALSE(s.flip_x);
    EXPECT_FALSE(s.visible);
    EXPECT_FLOAT_EQ(s.scale_x, 3.0f);  // unknown image: the given scale
    EXPECT_FLOAT_EQ(s.scale_y, 0.5f);

    f.run(proto::HideSpriteCmd{.id = 2047});
    f.run(proto::ShowSpriteCmd{.id = 2047});
    f.run(proto::MoveSpriteCmd{.id = 2047, .x = 7, .y = 8});
    // Alpha 1.5 is stored as given, with no clamping to 1.
    f.run(proto::SetSpriteAlphaCmd{.id = 2047, .alpha = 1.5f});
    EXPECT_TRUE(s.visible);
    EXPECT_FLOAT_EQ(s.x, 7.0f);
    EXPECT_FLOAT_EQ(s.alpha, 1.5f);
    // Disabling puts the slot back to defaults: no image and a rotate origin of 0.5.
    f.run(proto::DisableSpriteCmd{.id = 2047});
    EXPECT_FALSE(sprites[2047].active);
    EXPECT_TRUE(sprites[2047].image.empty());
    EXPECT_FLOAT_EQ(sprites[2047].rotate_origin_x, 0.5f);
    // Enabling a default slot makes it active again even though it has no image.
    f.run(proto::EnableSpriteCmd{.id = 2047});
    EXPECT_TRUE(sprites[2047].active);
}

TEST(SpriteCommands, StateUpdatesApplyInOrder) {
    EngineFixture f;
    add_sheet(f, "sheet", 64, 32, 16, 16);
    f.run(proto::SetSpriteCmd{.id = 5, .texture = "sheet", .visible = true});
    // Updates run in list order. The first sets alpha 0.2 and frame 1, which the third leaves
    // alone. The third's scale_to of 32 x 8 over the 16 x 16 frame replaces its own 7 x 7 with 2 x
    // 0.5. The update for 9000 in between goes to another slot.
    f.run(proto::SpriteStateUpdateCmd{.updates = {
                                          {.id = 5, .x = 1, .y = 1, .alpha = 0.2f, .frame = 1},
                                          {.id = 9000, .x = 3, .y = 3},
                                          {.id = 5,
                                           .x = 2,
                                           .y = 3,
                                           .rotation = 45,
                                           .scale = proto::Vec2f{7, 7},
                                           .scale_to = proto::Vec2f{32, 8},
                                           .origin = proto::Vec2f{0.5f, 1},
                                           .flip_y = true,
                                           .visible = false},
                                      }});
    const auto& s = f.engine->state().sprites[5];
    EXPECT_FLOAT_EQ(s.x, 2.0f);
    EXPECT_FLOAT_EQ(s.y, 3.0f);
    EXPECT_FLOAT_EQ(s.alpha, 0.2f);
    EXPECT_EQ(s.frame, 1u);
    EXPECT_FLOAT_EQ(s.rotation, 45.0f);
    EXPECT_FLOAT_EQ(s.scale_x, 2.0f);  // the slot's image's frame size
    EXPECT_FLOAT_EQ(s.scale_y, 0.5f);
    EXPECT_FLOAT_EQ(s.origin_y, 1.0f);
    EXPECT_TRUE(s.flip_y);
    EXPECT_FALSE(s.visible);
}

TEST(SpriteCommands, StateUpdatesMadeBeforeARemovalAreDropped) {
    EngineFixture f;
    const auto& sprites = std::as_const(f.engine->state().sprites);
    // Builds a one-update command moving sprite 5 to x, stamped with the given generation; it also
    // sets visible.
    const auto state = [](float x, std::uint32_t generation) {
        return proto::SpriteStateUpdateCmd{
            .updates = {{.id = 5, .x = x, .visible = true, .generation = generation}}};
    };
    f.run(proto::SetSpriteCmd{.id = 5, .texture = "a", .visible = true});
    f.run(state(1, 0));
    // The removal is stamped generation 1, so updates stamped 0 belong to the removed sprite.
    f.run(proto::DisableSpriteCmd{.id = 5, .generation = 1});
    f.run(state(2, 0));  // made before the removal
    EXPECT_FALSE(sprites[5].active);
    // The dropped update did not recreate the slot, so its chunk is gone.
    EXPECT_EQ(f.engine->state().sprites.chunk_count(), 0u);

    // Made again: the old sprite's state is not the new one's.
    f.run(proto::SetSpriteCmd{.id = 5, .x = 40, .texture = "b", .visible = true});
    // The new sprite still counts as generation 1, so an update stamped 0 is dropped and x stays
    // 40, while one stamped 1 applies.
    f.run(state(3, 0));
    EXPECT_EQ(sprites[5].x, 40.0f);
    f.run(state(4, 1));
    EXPECT_EQ(sprites[5].x, 4.0f);
    // A later removal counted lower changes nothing of what is known.
    f.run(proto::DisableSpriteCmd{.id = 5, .generation = 0});
    f.run(state(5, 0));
    EXPECT_FALSE(sprites[5].active);

    // Without generations (the wire carries none) every update applies.
    f.run(proto::DisableSpriteCmd{.id = 6});
    // With no generation the update applies and also activates slot 6, which was just disabled.
    f.run(proto::SpriteStateUpdateCmd{.updates = {{.id = 6, .x = 6}}});
    EXPECT_TRUE(sprites[6].active);
}

TEST(SpriteCommands, CommandsMadeForARemovedSpriteLeaveTheOneMadeAgainAlone) {
    // What a tick sends on a sprite's behalf names the sprite's generation.
    const auto commands = [](proto::ForGeneration g) {
        return std::vector<GfxCommand>{
            proto::ShowSpriteCmd{.id = 5, .generation = g},
            proto::SetSpriteAlphaCmd{.id = 5, .alpha = 0.25f, .generation = g},
            proto::SetSpriteShaderCmd{.id = 5, .shader = "wave", .generation = g},
            proto::UpdateSpriteShaderParamsCmd{.id = 5, .params = {{"a", 1}}, .generation = g},
        };
    };
    struct Case {
        proto::ForGeneration generation;
        bool applies;
    };
    // Generation 0 predates the removal stamped 1 and is ignored; generation 1 and no generation
    // both apply.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{std::nullopt, true}}) {
        SCOPED_TRACE(c.generation ? std::to_string(*c.generation) : "none");
        EngineFixture f;
        f.run(proto::CreateShaderCmd{.name = "wave", .wgsl = "src"});
        f.run(proto::SetSpriteCmd{.id = 5, .texture = "a", .visible = true});
        f.run(proto::DisableSpriteCmd{.id = 5, .generation = 1});
        f.run(proto::SetSpriteCmd{.id = 5, .texture = "b", .visible = false});
        for (GfxCommand command : commands(c.generation))
            EXPECT_EQ(f.run(std::move(command)).value_or(GfxEvent(GfxEvent::Ack{})),
                      GfxEvent(GfxEvent::Ack{}));
        const auto& slot = std::as_const(f.engine->state().sprites)[5];
        EXPECT_TRUE(slot.active);
        EXPECT_EQ(slot.visible, c.applies);
        // When the commands are ignored, the slot keeps 1.0, the alpha of a freshly set slot.
        EXPECT_EQ(slot.alpha, c.applies ? 0.25f : 1.0f);
        EXPECT_EQ(slot.shader, c.applies ? std::optional<std::string>("wave") : std::nullopt);
        EXPECT_EQ(f.renderer->calls_starting("update_sprite_shader_params").size(),
                  c.applies ? 1u : 0u);
        // Show without a generation applies in every case, and the Hide that follows applies only
        // for a current or absent generation.
        f.run(proto::ShowSpriteCmd{.id = 5});
        f.run(proto::HideSpriteCmd{.id = 5, .generation = c.generation});
        EXPECT_EQ(slot.visible, !c.applies);
    }
}

TEST(SpriteCommands, ShadersAnswerAckOrTheirErrors) {
    EngineFixture f;
    EXPECT_EQ(f.run(proto::CreateShaderCmd{.name = "wave", .wgsl = "src"}),
              GfxEvent(GfxEvent::Ack{}));
    // A missing image parameter fails after the shader name was recorded.
    auto reply = f.run(proto::SetSpriteShaderCmd{
        .id = 3, .shader = "wave", .image_params = {{"noise", "clouds"}}});
    const auto* error = reply->get_if<GfxEvent::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->operation, "SetSpriteShader");
    EXPECT_EQ(error->message, "Image 'clouds' not found for shader parameter '@noise'");
    EXPECT_EQ(error->hint, "Load the image with LOADIMAGE before using it in a shader");
    EXPECT_EQ(f.engine->state().sprites[3].shader, "wave");

    EXPECT_EQ(f.run(proto::SetSpriteShaderCmd{.id = 3, .shader = "wave"}),
              GfxEvent(GfxEvent::Ack{}));
    EXPECT_EQ(f.run(proto::UpdateSpriteShaderParamsCmd{.id = 3, .params = {{"a", 1}}}),
              GfxEvent(GfxEvent::Ack{}));
    EXPECT_EQ(f.run(proto::SetLayerShaderCmd{.id = 2, .shader = "wave"}),
              GfxEvent(GfxEvent::Ack{}));
    // Updating the parameters of a layer that has a shader answers nothing rather than Ack, unlike
    // the sprite form.
    EXPECT_EQ(f.run(proto::UpdateLayerShaderParamsCmd{.id = 2, .params = {{"a", 1}}}),
              std::nullopt);
    // Layer 7 was never given a shader, and updating its parameters answers an Error.
    reply = f.run(proto::UpdateLayerShaderParamsCmd{.id = 7});
    ASSERT_NE(reply->get_if<GfxEvent::Error>(), nullptr);
    EXPECT_EQ(reply->get_if<GfxEvent::Error>()->operation, "UpdateLayerShaderParams");
    // Naming a shader that was never created is an error.
    reply = f.run(proto::SetLayerShaderCmd{.id = 2, .shader = "unknown"});
    ASSERT_NE(reply->get_if<GfxEvent::Error>(), nullptr);
    EXPECT_EQ(reply->get_if<GfxEvent::Error>()->operation, "SetLayerShader");
}

TEST(SpriteCommands, IgnoredKindsAnswerNothingAndChangeNothing) {
    EngineFixture f;
    const GfxCommand ignored[] = {
        proto::SetSpriteBehaviorCmd{},
        proto::DeleteSpriteBehaviorCmd{},
        proto::ClearSpriteBehaviorsCmd{},
        proto::DefineBehaviorCmd{},
        proto::DefinePatternCmd{},
        proto::SetSpritePatternCmd{},
        proto::DeleteSpritePatternCmd{},
        proto::EmitParticleCmd{},
        proto::AddBoundaryCmd{},
        proto::DeleteBoundaryCmd{},
        proto::ClearBoundariesCmd{},
        proto::SetMutationBehaviorCmd{},
        proto::RegisterMutationCoordsCmd{},
        proto::SetSpriteTagCmd{.id = 1, .tag = "x"},
    };
    // Each kind answers nothing, makes no renderer call and leaves sprite 1 inactive, including
    // SetSpriteTag for id 1.
    for (const auto& command : ignored) {
        EXPECT_EQ(f.run(command), std::nullopt);
        EXPECT_TRUE(f.renderer->calls().empty());
        EXPECT_FALSE(f.engine->state().sprites[1].active);
    }
}

// Records the size and hotspot of each custom cursor before passing the call on, and drops the
// record on reset. int64 holds both the unsigned sizes and the signed hotspots.
class CursorRenderer final : public testing::SoftwareRenderer {
  public:
    common::Result<void> set_custom_cursor(const std::vector<std::uint8_t>& pixels,
                                           std::uint32_t width, std::uint32_t height,
                                           std::int32_t hotspot_x,
                                           std::int32_t hotspot_y) override {
        cursor = {width, height, hotspot_x, hotspot_y};
        return SoftwareRenderer::set_custom_cursor(pixels, width, height, hotspot_x, hotspot_y);
    }
    // Only clears the record; the software renderer's own reset is not called.
    void reset_cursor() override { cursor.reset(); }
    std::optional<std::array<std::int64_t, 4>> cursor;
};

TEST(SpriteCommands, CursorHotSpotDefaultsToTheCentre) {
    // The engine takes ownership of the renderer, and the raw pointer stays usable while engine
    // lives.
    auto owned = std::make_unique<CursorRenderer>();
    CursorRenderer* renderer = owned.get();
    GfxEngine engine(std::move(owned));
    ASSERT_TRUE(engine.texture_store().insert_image_data("arrow", 32, 17,
                                                         std::vector<std::uint8_t>(32 * 17 * 4, 9),
                                                         std::nullopt, std::nullopt, *renderer));
    (void)engine.process_command(proto::SetCursorCmd{.texture = "arrow"});
    // With no hotspot given, the centre is found by integer division: 32 / 2 = 16 and 17 / 2 = 8.
    EXPECT_EQ(renderer->cursor, (std::array<std::int64_t, 4>{32, 17, 16, 8}));
    (void)engine.process_command(proto::SetCursorCmd{.texture = "arrow", .hotspot_x = 1});
    // Only x is given, so y still defaults to 8.
    EXPECT_EQ(renderer->cursor, (std::array<std::int64_t, 4>{32, 17, 1, 8}));
    (void)engine.process_command(proto::SetCursorCmd{.texture = "unknown"});
    // An unknown image leaves the previous cursor in place.
    EXPECT_TRUE(renderer->cursor);
    (void)engine.process_command(proto::SetCursorCmd{});
    // A command with no image returns to the default cursor, clearing the record.
    EXPECT_FALSE(renderer->cursor);
}

}  // namespace
}  // namespace vozorode
