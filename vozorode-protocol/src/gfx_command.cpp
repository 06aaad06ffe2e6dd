/*
 * Holds the fixed description of every graphics command kind and answers lookups against it: name,
 * one-of tag on the wire, request style, the events that may answer it, and whether the engine
 * ignores it. Lookups by kind use the kind's numeric value as the row index, so row order must
 * match kind order. The lookup by wire tag uses a reverse table built from the same rows on first
 * use. GfxCommand's special members are defaulted here, and equality compares the underlying
 * variant, so two commands are equal only when they hold the same alternative with equal contents.
 */
#include "vozorode_protocol/gfx_command.hpp"

#include <ostream>

#include "vozorode_protocol/wire_tags.hpp"

namespace vozorode_protocol {

namespace {

using K = GfxCommandKind;
using E = GfxEventKind;
// Aliases for the request-style and ignored columns, so each row of the table stays short enough
// to scan.
constexpr auto kSend = GfxSendStyle::Send;
constexpr auto kBlocking = GfxSendStyle::Blocking;
constexpr bool kIgnored = true;

// Answering-event sets shared by several rows; kNone is the empty set that every row naming no
// answering event uses.
const GfxEventKindSet kWindowReply{E::Ready, E::Error};
const GfxEventKindSet kLoadReply{E::ResourceLoaded, E::CacheMiss, E::Error};
const GfxEventKindSet kShaderReply{E::Ack, E::Error};
const GfxEventKindSet kNone{};

// Index, name, wire tag, request style, answering events, ignored by the
// engine. The order is the kind order.
const std::array<GfxCommandKindInfo, kGfxCommandKindCount> kKinds{{
    {K::CreateWindow, "CreateWindow", 1, kBlocking, kWindowReply, false},
    {K::CreateTextWindow, "CreateTextWindow", 2, kBlocking, kWindowReply, false},
    {K::SetWindowTitle, "SetWindowTitle", 3, kSend, kNone, false},
    {K::BeginFrame, "BeginFrame", 4, kSend, kNone, false},
    {K::EndFrame, "EndFrame", 5, kSend, kNone, false},
    {K::LoadTexture, "LoadTexture", 6, kBlocking, kLoadReply, false},
    {K::LoadSpriteSheet, "LoadSpriteSheet", 7, kBlocking, kLoadReply, false},
    {K::CreateTexture, "CreateTexture", 8, kSend, kNone, false},
    {K::FreeTexture, "FreeTexture", 9, kSend, kNone, false},
    {K::SetTextureFrameSize, "SetTextureFrameSize", 10, kSend, kNone, false},
    {K::SetRenderTarget, "SetRenderTarget", 11, kSend, kNone, false},
    {K::CreateLayer, "CreateLayer", 12, kSend, kNone, false},
    {K::SetLayer, "SetLayer", 13, kSend, kNone, false},
    {K::SetScroll, "SetScroll", 14, kSend, kNone, false},
    {K::SetLayerAnimation, "SetLayerAnimation", 15, kSend, kNone, false},
    {K::FreeLayer, "FreeLayer", 79, kSend, kNone, false},
    {K::ResetLayers, "ResetLayers", 16, kSend, kNone, false},
    {K::DestroyLayer, "DestroyLayer", 75, kSend, kNone, false},
    {K::CreateTilemap, "CreateTilemap", 76, kSend, kNone, false},
    {K::DestroyTilemap, "DestroyTilemap", 77, kSend, kNone, false},
    {K::Pset, "Pset", 17, kSend, kNone, false},
    {K::Line, "Line", 18, kSend, kNone, false},
    {K::Circle, "Circle", 19, kSend, kNone, false},
    {K::Polygon, "Polygon", 20, kSend, kNone, false},
    {K::Cls, "Cls", 21, kSend, kNone, false},
    {K::PutImage, "PutImage", 22, kSend, kNone, false},
    {K::GetImage, "GetImage", 23, kSend, kNone, false},
    {K::TextToImage, "TextToImage", 24, kBlocking, {E::ResourceLoaded}, false},
    {K::ToSpriteSheet, "ToSpriteSheet", 25, kBlocking, {E::ResourceLoaded, E::Error}, false},
    {K::EnableSprite, "EnableSprite", 26, kSend, kNone, false},
    {K::DisableSprite, "DisableSprite", 27, kSend, kNone, false},
    {K::SetSprite, "SetSprite", 28, kSend, kNone, false},
    {K::MoveSprite, "MoveSprite", 29, kSend, kNone, false},
    {K::HideSprite, "HideSprite", 30, kSend, kNone, false},
    {K::ShowSprite, "ShowSprite", 31, kSend, kNone, false},
    {K::SetSpriteTag, "SetSpriteTag", 32, kSend, kNone, false},
    {K::SetPalette, "SetPalette", 33, kSend, kNone, false},
    {K::SetSpriteBehavior, "SetSpriteBehavior", 34, kSend, kNone, kIgnored},
    {K::DeleteSpriteBehavior, "DeleteSpriteBehavior", 35, kSend, kNone, kIgnored},
    {K::ClearSpriteBehaviors, "ClearSpriteBehaviors", 36, kSend, kNone, kIgnored},
    {K::SetSpriteAlpha, "SetSpriteAlpha", 37, kSend, kNone, false},
    {K::DefineBehavior, "DefineBehavior", 38, kSend, kNone, kIgnored},
    {K::DefinePattern, "DefinePattern", 39, kSend, kNone, kIgnored},
    {K::SetSpritePattern, "SetSpritePattern", 40, kSend, kNone, kIgnored},
    {K::DeleteSpritePattern, "DeleteSpritePattern", 41, kSend, kNone, kIgnored},
    {K::EmitParticle, "EmitParticle", 42, kSend, kNone, kIgnored},
    {K::CreateShader, "CreateShader", 70, kBlocking, kShaderReply, false},
    {K::SetSpriteShader, "SetSpriteShader", 71, kBlocking, kShaderReply, false},
    {K::UpdateSpriteShaderParams, "UpdateSpriteShaderParams", 72, kSend, kNone, false},
    {K::SetLayerShader, "SetLayerShader", 73, kBlocking, kShaderReply, false},
    {K::UpdateLayerShaderParams, "UpdateLayerShaderParams", 74, kSend, kNone, false},
    {K::LoadFont, "LoadFont", 43, kBlocking, kLoadReply, false},
    {K::SetFont, "SetFont", 44, kSend, kNone, false},
    {K::SetTextColor, "SetTextColor", 45, kSend, kNone, false},
    {K::SetTextWindow, "SetTextWindow", 46, kSend, kNone, false},
    {K::ResetTextWindow, "ResetTextWindow", 47, kSend, kNone, false},
    {K::Locate, "Locate", 48, kSend, kNone, false},
    {K::Print, "Print", 49, kSend, kNone, false},
    {K::PrintAt, "PrintAt", 50, kSend, kNone, false},
    {K::SetCursor, "SetCursor", 51, kSend, kNone, false},
    {K::AddBoundary, "AddBoundary", 52, kSend, kNone, kIgnored},
    {K::DeleteBoundary, "DeleteBoundary", 53, kSend, kNone, kIgnored},
    {K::ClearBoundaries, "ClearBoundaries", 54, kSend, kNone, kIgnored},
    {K::SetMutationBehavior, "SetMutationBehavior", 55, kSend, kNone, kIgnored},
    {K::RegisterMutationCoords, "RegisterMutationCoords", 56, kSend, kNone, kIgnored},
    {K::Batch, "Batch", 60, kSend, kNone, false},
    {K::SpriteStateUpdate, "SpriteStateUpdate", 61, kSend, kNone, false},
    {K::VirtualGamepadVisible, "VirtualGamepadVisible", 62, kSend, kNone, false},
    {K::GamepadMapButton, "GamepadMapButton", 63, kSend, kNone, false},
    {K::GamepadReset, "GamepadReset", 64, kSend, kNone, false},
    {K::PhysicalGamepadEnabled, "PhysicalGamepadEnabled", 65, kSend, kNone, false},
    {K::GamepadDpadMode, "GamepadDpadMode", 66, kSend, kNone, false},
    {K::GamepadSetButtonImage, "GamepadSetButtonImage", 78, kSend, kNone, false},
    {K::GamepadSetAlpha, "GamepadSetAlpha", 80, kSend, kNone, false},
    {K::StartLineInput,
     "StartLineInput",
     67,
     kSend,
     {E::LineInputComplete, E::LineInputCancelled},
     false},
    {K::CancelLineInput, "CancelLineInput", 68, kSend, kNone, false},
    {K::ResetGraphics, "ResetGraphics", 69, kSend, kNone, false},
}};

// Indexed by the effect's numeric value, so the names must follow the TransitionEffect order. The
// array size is kTransitionEffectCount: a longer list fails to compile, and a shorter one leaves
// empty names at the end.
constexpr std::array<std::string_view, kTransitionEffectCount> kTransitionEffectNames{
    "FADE", "MELT", "BLOCK", "DISSOLVE", "WIPEX", "WIPEY"};

}  // namespace

// Gives callers the whole table in kind order, for code that walks every kind.
const std::array<GfxCommandKindInfo, kGfxCommandKindCount>& gfx_command_kinds() {
    return kKinds;
}

// On the first call, builds 81 slots, one for each tag from 0 to 80, and fills each from the row
// that names that tag; any other slot stays empty. For example, 79 gives FreeLayer and 57 gives
// none. Tags of 81 or more fail the size check before indexing, so they also give none. The
// largest tag in kKinds is 80, so a row with a higher tag would need a larger table. The static
// local is initialised once, even if the first calls come from several threads.
std::optional<GfxCommandKind> gfx_command_kind_of_wire_tag(std::uint32_t tag) {
    static const auto by_tag = [] {
        std::array<std::optional<GfxCommandKind>, 81> table{};
        for (const auto& info : kKinds) table[info.wire_tag] = info.kind;
        return table;
    }();
    return tag < by_tag.size() ? by_tag[tag] : std::nullopt;
}

const GfxCommandKindInfo& gfx_command_kind_info(GfxCommandKind kind) {
    // A kind outside the table can only come from a bad cast; it reads as
    // an unknown, ignored kind rather than past the table.
    static const GfxCommandKindInfo unknown{
        static_cast<GfxCommandKind>(0xFF), "Unknown", 0, kSend, kNone, true};
    // Relies on the row at index i holding the kind whose value is i, which the table's ordering
    // rule keeps.
    auto index = static_cast<std::size_t>(kind);
    return index < kKinds.size() ? kKinds[index] : unknown;
}

std::string_view gfx_command_name(GfxCommandKind kind) {
    return gfx_command_kind_info(kind).name;
}

// A command prints as its kind's name only, with none of its fields.
std::ostream& operator<<(std::ostream& out, const GfxCommand& command) {
    return out << gfx_command_name(command.kind());
}

std::string_view transition_effect_name(TransitionEffect effect) {
    // Any value at or past kTransitionEffectCount, which only a cast can produce, prints as
    // Unknown.
    auto index = static_cast<std::size_t>(effect);
    return index < kTransitionEffectNames.size() ? kTransitionEffectNames[index] : "Unknown";
}

// Defined out of line as defaults, so each one copies, moves or destroys the variant base member
// by member; both moves are noexcept.
GfxCommand::GfxCommand() = default;
GfxCommand::GfxCommand(const GfxCommand& other) = default;
GfxCommand::GfxCommand(GfxCommand&& other) noexcept = default;
GfxCommand& GfxCommand::operator=(const GfxCommand& other) = default;
GfxCommand& GfxCommand::operator=(GfxCommand&& other) noexcept = default;
GfxCommand::~GfxCommand() = default;

// Compares the two as their variant base, so commands of different kinds are never equal, and
// commands of the same kind are equal only when all their fields are.
bool operator==(const GfxCommand& a, const GfxCommand& b) {
    return static_cast<const GfxCommandVariant&>(a) == static_cast<const GfxCommandVariant&>(b);
}

}  // namespace vozorode_protocol
