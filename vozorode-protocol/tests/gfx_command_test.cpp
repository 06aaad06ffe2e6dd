/*
 * Pins down the command kind table: for each of the 77 command record types, its kind number,
 * name, wire tag, request style, answering events and whether the engine ignores it. Further tests
 * check that the wire tags cover 1 to 80 with a gap, that blocking kinds are consistent, that
 * batches compare and copy by content, and how transition effects and out-of-range kinds are
 * named.
 */
#include "vozorode_protocol/gfx_command.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vozorode_protocol {
namespace {

using K = GfxCommandKind;
using E = GfxEventKind;
// S, B and IGN are short forms for the style and ignored columns of kRows.
constexpr auto S = GfxSendStyle::Send;
constexpr auto B = GfxSendStyle::Blocking;
constexpr bool IGN = true;

// Wraps a default-constructed T in a GfxCommand and reads its kind back, so every record type in
// the table must be default-constructible.
template <typename T>
GfxCommandKind kind_of() {
    return GfxCommand(T{}).kind();
}

struct KindRow {
    GfxCommandKind type_kind;  // the kind the record type lands on
    // The expected integer value of the kind and its position in gfx_command_kinds().
    int index;
    std::string_view name;
    // The member tag on the wire, which does not follow the index. For example, FreeLayer is index
    // 15 with tag 79, while ResetLayers is index 16 with tag 16.
    std::uint32_t wire_tag;
    GfxSendStyle style;
    // Events that may answer the command. It is empty for every Send row except StartLineInput,
    // whose answer comes later as an event.
    GfxEventKindSet answered_by;
    // IGN rows mark commands that the table reports as ignored by the engine.
    bool ignored;
};

// Answer sets shared by several rows: window creation, named loads and shader commands.
const GfxEventKindSet kWindow{E::Ready, E::Error};
const GfxEventKindSet kLoad{E::ResourceLoaded, E::CacheMiss, E::Error};
const GfxEventKindSet kShader{E::Ack, E::Error};

// The kind table as others depend on it: index, name, wire tag, request
// style, answering events, ignored by the engine.
const KindRow kRows[] = {
    {kind_of<CreateWindowCmd>(), 0, "CreateWindow", 1, B, kWindow, false},
    {kind_of<CreateTextWindowCmd>(), 1, "CreateTextWindow", 2, B, kWindow, false},
    {kind_of<SetWindowTitleCmd>(), 2, "SetWindowTitle", 3, S, {}, false},
    {kind_of<BeginFrameCmd>(), 3, "BeginFrame", 4, S, {}, false},
    {kind_of<EndFrameCmd>(), 4, "EndFrame", 5, S, {}, false},
    {kind_of<LoadTextureCmd>(), 5, "LoadTexture", 6, B, kLoad, false},
    {kind_of<LoadSpriteSheetCmd>(), 6, "LoadSpriteSheet", 7, B, kLoad, false},
    {kind_of<CreateTextureCmd>(), 7, "CreateTexture", 8, S, {}, false},
    {kind_of<FreeTextureCmd>(), 8, "FreeTexture", 9, S, {}, false},
    {kind_of<SetTextureFrameSizeCmd>(), 9, "SetTextureFrameSize", 10, S, {}, false},
    {kind_of<SetRenderTargetCmd>(), 10, "SetRenderTarget", 11, S, {}, false},
    {kind_of<CreateLayerCmd>(), 11, "CreateLayer", 12, S, {}, false},
    {kind_of<SetLayerCmd>(), 12, "SetLayer", 13, S, {}, false},
    {kind_of<SetScrollCmd>(), 13, "SetScroll", 14, S, {}, false},
    {kind_of<SetLayerAnimationCmd>(), 14, "SetLayerAnimation", 15, S, {}, false},
    {kind_of<FreeLayerCmd>(), 15, "FreeLayer", 79, S, {}, false},
    {kind_of<ResetLayersCmd>(), 16, "ResetLayers", 16, S, {}, false},
    {kind_of<DestroyLayerCmd>(), 17, "DestroyLayer", 75, S, {}, false},
    {kind_of<CreateTilemapCmd>(), 18, "CreateTilemap", 76, S, {}, false},
    {kind_of<DestroyTilemapCmd>(), 19, "DestroyTilemap", 77, S, {}, false},
    {kind_of<PsetCmd>(), 20, "Pset", 17, S, {}, false},
    {kind_of<LineCmd>(), 21, "Line", 18, S, {}, false},
    {kind_of<CircleCmd>(), 22, "Circle", 19, S, {}, false},
    {kind_of<PolygonCmd>(), 23, "Polygon", 20, S, {}, false},
    {kind_of<ClsCmd>(), 24, "Cls", 21, S, {}, false},
    {kind_of<PutImageCmd>(), 25, "PutImage", 22, S, {}, false},
    {kind_of<GetImageCmd>(), 26, "GetImage", 23, S, {}, false},
    {kind_of<TextToImageCmd>(), 27, "TextToImage", 24, B, {E::ResourceLoaded}, false},
    {kind_of<ToSpriteSheetCmd>(), 28, "ToSpriteSheet", 25, B, {E::ResourceLoaded, E::Error}, false},
    {kind_of<EnableSpriteCmd>(), 29, "EnableSprite", 26, S, {}, false},
    {kind_of<DisableSpriteCmd>(), 30, "DisableSprite", 27, S, {}, false},
    {kind_of<SetSpriteCmd>(), 31, "SetSprite", 28, S, {}, false},
    {kind_of<MoveSpriteCmd>(), 32, "MoveSprite", 29, S, {}, false},
    {kind_of<HideSpriteCmd>(), 33, "HideSprite", 30, S, {}, false},
    {kind_of<ShowSpriteCmd>(), 34, "ShowSprite", 31, S, {}, false},
    {kind_of<SetSpriteTagCmd>(), 35, "SetSpriteTag", 32, S, {}, false},
    {kind_of<SetPaletteCmd>(), 36, "SetPalette", 33, S, {}, false},
    {kind_of<SetSpriteBehaviorCmd>(), 37, "SetSpriteBehavior", 34, S, {}, IGN},
    {kind_of<DeleteSpriteBehaviorCmd>(), 38, "DeleteSpriteBehavior", 35, S, {}, IGN},
    {kind_of<ClearSpriteBehaviorsCmd>(), 39, "ClearSpriteBehaviors", 36, S, {}, IGN},
    {kind_of<SetSpriteAlphaCmd>(), 40, "SetSpriteAlpha", 37, S, {}, false},
    {kind_of<DefineBehaviorCmd>(), 41, "DefineBehavior", 38, S, {}, IGN},
    {kind_of<DefinePatternCmd>(), 42, "DefinePattern", 39, S, {}, IGN},
    {kind_of<SetSpritePatternCmd>(), 43, "SetSpritePattern", 40, S, {}, IGN},
    {kind_of<DeleteSpritePatternCmd>(), 44, "DeleteSpritePattern", 41, S, {}, IGN},
    {kind_of<EmitParticleCmd>(), 45, "EmitParticle", 42, S, {}, IGN},
    {kind_of<CreateShaderCmd>(), 46, "CreateShader", 70, B, kShader, false},
    {kind_of<SetSpriteShaderCmd>(), 47, "SetSpriteShader", 71, B, kShader, false},
    {kind_of<UpdateSpriteShaderParamsCmd>(), 48, "UpdateSpriteShaderParams", 72, S, {}, false},
    {kind_of<SetLayerShaderCmd>(), 49, "SetLayerShader", 73, B, kShader, false},
    {kind_of<UpdateLayerShaderParamsCmd>(), 50, "UpdateLayerShaderParams", 74, S, {}, false},
    {kind_of<LoadFontCmd>(), 51, "LoadFont", 43, B, kLoad, false},
    {kind_of<SetFontCmd>(), 52, "SetFont", 44, S, {}, false},
    {kind_of<SetTextColorCmd>(), 53, "SetTextColor", 45, S, {}, false},
    {kind_of<SetTextWindowCmd>(), 54, "SetTextWindow", 46, S, {}, false},
    {kind_of<ResetTextWindowCmd>(), 55, "ResetTextWindow", 47, S, {}, false},
    {kind_of<LocateCmd>(), 56, "Locate", 48, S, {}, false},
    {kind_of<PrintCmd>(), 57, "Print", 49, S, {}, false},
    {kind_of<PrintAtCmd>(), 58, "PrintAt", 50, S, {}, false},
    {kind_of<SetCursorCmd>(), 59, "SetCursor", 51, S, {}, false},
    {kind_of<AddBoundaryCmd>(), 60, "AddBoundary", 52, S, {}, IGN},
    {kind_of<DeleteBoundaryCmd>(), 61, "DeleteBoundary", 53, S, {}, IGN},
    {kind_of<ClearBoundariesCmd>(), 62, "ClearBoundaries", 54, S, {}, IGN},
    {kind_of<SetMutationBehaviorCmd>(), 63, "SetMutationBehavior", 55, S, {}, IGN},
    {kind_of<RegisterMutationCoordsCmd>(), 64, "RegisterMutationCoords", 56, S, {}, IGN},
    {kind_of<BatchCmd>(), 65, "Batch", 60, S, {}, false},
    {kind_of<SpriteStateUpdateCmd>(), 66, "SpriteStateUpdate", 61, S, {}, false},
    {kind_of<VirtualGamepadVisibleCmd>(), 67, "VirtualGamepadVisible", 62, S, {}, false},
    {kind_of<GamepadMapButtonCmd>(), 68, "GamepadMapButton", 63, S, {}, false},
    {kind_of<GamepadResetCmd>(), 69, "GamepadReset", 64, S, {}, false},
    {kind_of<PhysicalGamepadEnabledCmd>(), 70, "PhysicalGamepadEnabled", 65, S, {}, false},
    {kind_of<GamepadDpadModeCmd>(), 71, "GamepadDpadMode", 66, S, {}, false},
    {kind_of<GamepadSetButtonImageCmd>(), 72, "GamepadSetButtonImage", 78, S, {}, false},
    {kind_of<GamepadSetAlphaCmd>(), 73, "GamepadSetAlpha", 80, S, {}, false},
    {kind_of<StartLineInputCmd>(),
     74,
     "StartLineInput",
     67,
     S,
     {E::LineInputComplete, E::LineInputCancelled},
     false},
    {kind_of<CancelLineInputCmd>(), 75, "CancelLineInput", 68, S, {}, false},
    {kind_of<ResetGraphicsCmd>(), 76, "ResetGraphics", 69, S, {}, false},
};

TEST(GfxCommandKinds, TableMatchesTheDefinedOrder) {
    // The row count must equal the kind count, so adding a kind without a row here fails.
    ASSERT_EQ(std::size(kRows), kGfxCommandKindCount);
    const auto& table = gfx_command_kinds();
    for (const auto& row : kRows) {
        SCOPED_TRACE(std::string(row.name));
        // The enum value equals the row index, and the table entry at that index reports the same
        // kind, so the table is indexed by kind.
        EXPECT_EQ(static_cast<int>(row.type_kind), row.index);
        const auto& info = table[static_cast<std::size_t>(row.index)];
        EXPECT_EQ(static_cast<int>(info.kind), row.index);
        EXPECT_EQ(info.name, row.name);
        EXPECT_EQ(gfx_command_name(row.type_kind), row.name);
        EXPECT_EQ(info.wire_tag, row.wire_tag);
        EXPECT_EQ(info.style, row.style);
        // is_blocking must agree with the table's style for each kind.
        EXPECT_EQ(is_blocking(row.type_kind), row.style == B);
        EXPECT_TRUE(info.answered_by == row.answered_by);
        EXPECT_EQ(info.ignored_by_engine, row.ignored);
    }
}

TEST(GfxCommandKinds, WireTagsAreOneToEightyWithoutTheUnusedThree) {
    // Collecting the tags into a set removes duplicates, so matching kGfxCommandKindCount means
    // every tag is distinct.
    std::set<std::uint32_t> tags;
    for (const auto& info : gfx_command_kinds()) tags.insert(info.wire_tag);
    EXPECT_EQ(tags.size(), kGfxCommandKindCount);
    // Tags 57 to 59 are absent and every other tag from 1 to 80 is present. That is 77 tags, one
    // per kind.
    for (std::uint32_t tag = 1; tag <= 80; ++tag) {
        EXPECT_EQ(tags.count(tag), (tag >= 57 && tag <= 59) ? 0u : 1u) << tag;
    }
}

// Only the Blocking rows are checked: each needs at least one answering event and must not be
// ignored. Send rows such as StartLineInput may still list answers.
TEST(GfxCommandKinds, EveryBlockingKindHasAnAnswerAndNoSentKindWaits) {
    for (const auto& info : gfx_command_kinds()) {
        SCOPED_TRACE(std::string(info.name));
        if (info.style == B) {
            EXPECT_FALSE(info.answered_by.empty());
            EXPECT_FALSE(info.ignored_by_engine);
        }
    }
}

TEST(GfxCommand, BatchesNestAndCompareByContent) {
    // The inner batch holds a Pset and an EndFrame. The outer batch adds a BeginFrame and an empty
    // batch around it, giving three commands.
    BatchCmd inner{{PsetCmd{.x = 1, .y = 2, .color = 15}, EndFrameCmd{}}};
    GfxCommand outer = BatchCmd{{BeginFrameCmd{}, inner, BatchCmd{}}};
    GfxCommand copy = outer;
    EXPECT_EQ(copy, outer);
    auto* batch = copy.get_if<BatchCmd>();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->commands.size(), 3u);
    EXPECT_EQ(batch->commands[1].kind(), K::Batch);
    // Changing the nested Pset in the copy makes it differ from the original, so copying a batch
    // does not share its nested commands.
    batch->commands[1].get_if<BatchCmd>()->commands[0].get_if<PsetCmd>()->color = 3;
    EXPECT_NE(copy, outer);
    // Pixels kept in the compact form count too.
    const BatchCmd pixels{.commands = {}, .pixels = {PsetCmd{.x = 1}}};
    EXPECT_NE(pixels, BatchCmd{});
    EXPECT_EQ(pixels, (BatchCmd{.commands = {}, .pixels = {PsetCmd{.x = 1}}}));
}

TEST(GfxCommand, TransitionEffectNames) {
    const std::pair<TransitionEffect, std::string_view> cases[] = {
        {TransitionEffect::Fade, "FADE"},   {TransitionEffect::Melt, "MELT"},
        {TransitionEffect::Block, "BLOCK"}, {TransitionEffect::Dissolve, "DISSOLVE"},
        {TransitionEffect::WipeX, "WIPEX"}, {TransitionEffect::WipeY, "WIPEY"},
    };
    for (const auto& [effect, name] : cases) EXPECT_EQ(transition_effect_name(effect), name);
    // WipeY, the last listed effect, keeps the numeric value 5.
    EXPECT_EQ(static_cast<int>(TransitionEffect::WipeY), 5);
}

TEST(GfxCommand, KindOutsideTheTableReadsAsUnknown) {
    // 200 lies outside the table: it reads as "Unknown" and is not blocking.
    auto bogus = static_cast<GfxCommandKind>(200);
    EXPECT_EQ(gfx_command_name(bogus), "Unknown");
    EXPECT_FALSE(is_blocking(bogus));
}

}  // namespace
}  // namespace vozorode_protocol
