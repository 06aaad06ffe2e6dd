// GfxCommandProto to GfxCommand: the one place that reads the generated
// graphics messages. The bytes are checked strictly and parsed first
// (protowire); the conversion below then cannot meet a malformed value, only
// a message that lacks a command or a required part.

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protowire/checked_parse.hpp"
#include "vozorode_protocol/conversions.hpp"
#include "vozorode_protocol/wire_tags.hpp"
#include "vozorode_wire.pb.h"

namespace vozorode_protocol {

namespace {

namespace pb = vozorode_wire;
using protowire::WireError;
using protowire::WireFault;
using K = GfxCommandKind;

// Every conversion step reports failure as a WireError, not as text, so the path can grow as the
// error travels outward.
template <typename T>
using Converted = common::Result<T, WireError>;

// Builds an Unconvertible error carrying the message text. When where is given, it becomes the
// first path element, and callers further out append their own elements with inside().
WireError unconvertible(std::string_view text, std::string where = {}) {
    WireError error{WireFault::Unconvertible, {}, std::string(text)};
    if (!where.empty()) error.path.push_back(std::move(where));
    return error;
}

// Appends the enclosing location to an error from a nested conversion. The path therefore runs
// from innermost to outermost, for example BMoveCmd.x, then DefineBehaviorCmd.commands[0], then
// BatchCmd.commands[3].
WireError inside(WireError error, std::string where) {
    error.path.push_back(std::move(where));
    return error;
}

// Names a list element as field[index], for example BatchCmd.commands[2].
std::string element(std::string_view field, std::size_t index) {
    return fmt::format("{}[{}]", field, index);
}

// Narrowing keeps the low bits, never clamps.
Layer layer8(std::uint32_t value) {
    // Layer ids keep their low 8 bits: 300 (0x12C) becomes 44 (0x2C).
    return static_cast<Layer>(value & 0xFFu);
}
SpriteId sprite16(std::uint32_t value) {
    // Sprite ids keep their low 16 bits: 65537 becomes 1.
    return static_cast<SpriteId>(value & 0xFFFFu);
}
std::uint8_t byte8(std::uint32_t value) {
    // Palette indices, colour channels and load slots keep their low 8 bits: 256 becomes 0.
    return static_cast<std::uint8_t>(value & 0xFFu);
}

template <typename T>
std::optional<T> when(bool present, T value) {
    return present ? std::optional<T>(std::move(value)) : std::nullopt;
}

// Moves the text out of the message and leaves the message's copy moved-from. This is why every
// conversion takes its message by non-const reference.
std::string take(std::string* text) {
    return std::move(*text);
}

// An optional text released from its message: null when absent.
std::optional<std::string> take_optional(std::string* released) {
    if (released == nullptr) return std::nullopt;
    // release_ hands ownership of the string to the caller; the unique_ptr deletes it once its
    // contents are moved out.
    std::unique_ptr<std::string> owned(released);
    return std::move(*owned);
}

template <typename Out, typename In>
std::vector<Out> list(const google::protobuf::RepeatedField<In>& values) {
    std::vector<Out> out;
    out.reserve(static_cast<std::size_t>(values.size()));
    for (In value : values) out.push_back(static_cast<Out>(value));
    return out;
}

// Moves each text out of the repeated field, leaving the message's copies moved-from.
std::vector<std::string> take_all(google::protobuf::RepeatedPtrField<std::string>* texts) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(texts->size()));
    for (std::string& text : *texts) out.push_back(std::move(text));
    return out;
}

Vec2f vec2f(const pb::Point2F& point) {
    return Vec2f{point.x(), point.y()};
}
Vec2d vec2d(const pb::Point2D& point) {
    return Vec2d{point.x(), point.y()};
}

// Converts the point even when it is absent, in which case the defaults are read, and keeps the
// result only if present.
std::optional<Vec2f> optional_vec2f(bool present, const pb::Point2F& point) {
    return when(present, vec2f(point));
}

// Lists of (name, value) entries become maps; a later name replaces an
// earlier one.
template <typename Map, typename Entries, typename Value>
Map to_map(Entries* entries, Value value) {
    Map out;
    // insert_or_assign keeps the later duplicate: entries (a, 1) then (a, 2) give {a: 2}. The
    // order in which the two arguments are evaluated is unspecified, so value must never read the
    // entry's name, which may already have been moved out.
    for (auto& entry : *entries) out.insert_or_assign(take(entry.mutable_name()), value(entry));
    return out;
}

ShaderParams shader_params(google::protobuf::RepeatedPtrField<pb::ShaderParamEntry>* entries) {
    return to_map<ShaderParams>(entries, [](const pb::ShaderParamEntry& e) { return e.value(); });
}

ShaderImageParams shader_image_params(
    google::protobuf::RepeatedPtrField<pb::ShaderImageParamEntry>* entries) {
    return to_map<ShaderImageParams>(
        entries, [](pb::ShaderImageParamEntry& e) { return take(e.mutable_image_name()); });
}

// Window, text and drawing.

GfxCommand convert(pb::CreateWindowCmd& m) {
    // Aggregate initialisation is positional, so the order here must follow the command's field
    // declarations; a reordered struct would silently shift values between fields of the same
    // type.
    return CreateWindowCmd{
        m.width(),  m.height(),    m.scale_x(), m.scale_y(), take(m.mutable_title()),
        m.native(), m.fullscreen()};
}

GfxCommand convert(pb::CreateTextWindowCmd& m) {
    // Every field is copied as sent; none is optional here.
    return CreateTextWindowCmd{m.columns(), m.rows(), m.scale_x(), m.scale_y(), m.modern()};
}

GfxCommand convert(pb::SetWindowTitleCmd& m) {
    return SetWindowTitleCmd{take(m.mutable_title())};
}

GfxCommand convert(pb::PsetCmd& m) {
    // An absent layer stays empty, which is distinct from a layer 0 that was sent.
    return PsetCmd{m.x(), m.y(), m.color(), when(m.has_layer(), layer8(m.layer()))};
}

GfxCommand convert(pb::LineCmd& m) {
    // is_box is a plain flag, false when not sent, while fill and layer are kept only if present.
    return LineCmd{m.x1(),
                   m.y1(),
                   m.x2(),
                   m.y2(),
                   m.color(),
                   m.is_box(),
                   when(m.has_fill(), m.fill()),
                   when(m.has_layer(), layer8(m.layer()))};
}

GfxCommand convert(pb::CircleCmd& m) {
    return CircleCmd{m.x(),
                     m.y(),
                     m.radius(),
                     m.color(),
                     when(m.has_fill(), m.fill()),
                     when(m.has_layer(), layer8(m.layer()))};
}

GfxCommand convert(pb::PolygonCmd& m) {
    // The shader and its parameters have no place in the command.
    PolygonCmd out;
    // Reserves the whole vertex count first. Each vertex keeps u and v only where they were sent,
    // so the two may be present independently.
    out.vertices.reserve(static_cast<std::size_t>(m.vertices_size()));
    for (const pb::VertexProto& v : m.vertices())
        out.vertices.push_back(
            Vertex{v.x(), v.y(), when(v.has_u(), v.u()), when(v.has_v(), v.v())});
    out.color = m.color();
    out.fill = when(m.has_fill(), m.fill());
    // An absent texture gives no texture rather than an empty name.
    out.texture = take_optional(m.release_texture());
    out.layer = when(m.has_layer(), layer8(m.layer()));
    return out;
}

GfxCommand convert(pb::ClsCmd& m) {
    std::optional<TransitionEffect> effect;
    // An effect number at or past kTransitionEffectCount reads as Fade rather than failing the
    // command.
    if (m.has_effect())
        effect = m.effect() < kTransitionEffectCount ? static_cast<TransitionEffect>(m.effect())
                                                     : TransitionEffect::Fade;
    return ClsCmd{when(m.has_color(), m.color()),
                  when(m.has_layer(), layer8(m.layer())),
                  effect,
                  when(m.has_speed(), static_cast<std::uint32_t>(m.speed())),
                  take_optional(m.release_custom_shader()),
                  take_optional(m.release_target_image())};
}

GfxCommand convert(pb::SetPaletteCmd& m) {
    // All five fields keep only their low byte: a channel sent as 300 arrives as 44.
    return SetPaletteCmd{byte8(m.index()), byte8(m.r()), byte8(m.g()), byte8(m.b()), byte8(m.a())};
}

GfxCommand convert(pb::SetTextColorCmd& m) {
    // The foreground colour is always set; the background only when sent.
    return SetTextColorCmd{m.fg(), when(m.has_bg(), m.bg())};
}

GfxCommand convert(pb::SetTextWindowCmd& m) {
    // The four window corners are always copied; only the layer is optional.
    return SetTextWindowCmd{m.x1(), m.y1(), m.x2(), m.y2(), when(m.has_layer(), layer8(m.layer()))};
}

GfxCommand convert(pb::ResetTextWindowCmd& m) {
    // With no layer sent, the command carries an empty layer.
    return ResetTextWindowCmd{when(m.has_layer(), layer8(m.layer()))};
}

GfxCommand convert(pb::LocateCmd& m) {
    // Each of the six fields is kept only where its has_ flag is set, so a command may move the
    // row alone, the column alone, or any mix.
    return LocateCmd{when(m.has_row(), m.row()),           when(m.has_col(), m.col()),
                     when(m.has_cursor(), m.cursor()),     when(m.has_origin_x(), m.origin_x()),
                     when(m.has_origin_y(), m.origin_y()), when(m.has_layer(), layer8(m.layer()))};
}

GfxCommand convert(pb::PrintCmd& m) {
    // no_newline and word_wrap are plain flags, false when absent; the rate is converted to
    // uint32_t by cast, and the window corners are independent optionals.
    return PrintCmd{take(m.mutable_text()),
                    when(m.has_x(), m.x()),
                    when(m.has_y(), m.y()),
                    m.no_newline(),
                    m.word_wrap(),
                    when(m.has_rate(), static_cast<std::uint32_t>(m.rate())),
                    when(m.has_layer(), layer8(m.layer())),
                    when(m.has_window_x1(), m.window_x1()),
                    when(m.has_window_y1(), m.window_y1()),
                    when(m.has_window_x2(), m.window_x2()),
                    when(m.has_window_y2(), m.window_y2())};
}

GfxCommand convert(pb::PrintAtCmd& m) {
    // Position and text are required. Colour, background and layer are each kept only when sent.
    return PrintAtCmd{m.x(),
                      m.y(),
                      take(m.mutable_text()),
                      when(m.has_color(), m.color()),
                      when(m.has_bg(), m.bg()),
                      when(m.has_layer(), layer8(m.layer()))};
}

GfxCommand convert(pb::SetFontCmd& m) {
    // The font name is moved out; the size is copied as it is.
    return SetFontCmd{take(m.mutable_name()), m.size()};
}

GfxCommand convert(pb::TextToImageCmd& m) {
    // The font size is converted to uint32_t by cast; an absent font name gives an empty optional
    // rather than an empty text.
    return TextToImageCmd{take(m.mutable_text()), take(m.mutable_name()),
                          static_cast<std::uint32_t>(m.font_size()),
                          take_optional(m.release_font_name())};
}

GfxCommand convert(pb::SetCursorCmd& m) {
    // An absent texture and absent hotspot coordinates each stay empty; the hotspot axes are
    // independent.
    return SetCursorCmd{take_optional(m.release_texture()), when(m.has_hotspot_x(), m.hotspot_x()),
                        when(m.has_hotspot_y(), m.hotspot_y())};
}

GfxCommand convert(pb::StartLineInputCmd& m) {
    // The prompt and cursor character are released out of the message, and both coordinates are
    // converted to uint32_t by cast.
    return StartLineInputCmd{
        take_optional(m.release_prompt()), when(m.has_x(), static_cast<std::uint32_t>(m.x())),
        when(m.has_y(), static_cast<std::uint32_t>(m.y())), take_optional(m.release_cursor_char()),
        when(m.has_layer(), layer8(m.layer()))};
}

// Images, textures and fonts.

GfxCommand convert(pb::LoadTextureCmd& m) {
    // The data and the hash are independent optionals, so a load may carry either, both or
    // neither; the slot keeps 8 bits.
    return LoadTextureCmd{take(m.mutable_name()), take_optional(m.release_data()),
                          take_optional(m.release_hash()), when(m.has_slot(), byte8(m.slot()))};
}

GfxCommand convert(pb::LoadSpriteSheetCmd& m) {
    // Frame width and height are always copied, unlike the optional data, hash and slot.
    return LoadSpriteSheetCmd{take(m.mutable_name()),
                              take_optional(m.release_data()),
                              m.frame_width(),
                              m.frame_height(),
                              take_optional(m.release_hash()),
                              when(m.has_slot(), byte8(m.slot()))};
}

GfxCommand convert(pb::LoadFontCmd& m) {
    return LoadFontCmd{take(m.mutable_name()), take_optional(m.release_data()),
                       take_optional(m.release_hash()), when(m.has_slot(), byte8(m.slot()))};
}

GfxCommand convert(pb::CreateTextureCmd& m) {
    // Name, size and fill colour are all copied as they are.
    return CreateTextureCmd{take(m.mutable_name()), m.width(), m.height(), m.color()};
}

GfxCommand convert(pb::FreeTextureCmd& m) {
    return FreeTextureCmd{take(m.mutable_name())};
}

GfxCommand convert(pb::SetTextureFrameSizeCmd& m) {
    return SetTextureFrameSizeCmd{take(m.mutable_name()), m.frame_width(), m.frame_height()};
}

GfxCommand convert(pb::SetRenderTargetCmd& m) {
    // An absent name gives an empty optional, and the layer is kept only when sent.
    return SetRenderTargetCmd{take_optional(m.release_name()),
                              when(m.has_layer(), layer8(m.layer()))};
}

GfxCommand convert(pb::PutImageCmd& m) {
    PutImageCmd out;
    out.x = m.x();
    out.y = m.y();
    out.texture = take(m.mutable_texture());
    out.frame = when(m.has_frame(), m.frame());
    out.alpha = when(m.has_alpha(), m.alpha());
    // Scale, rotate origin and scale_to are points kept only when present, using the point helper
    // above.
    out.scale = optional_vec2f(m.has_scale(), m.scale());
    out.rotate = when(m.has_rotate(), m.rotate());
    out.rotate_origin = optional_vec2f(m.has_rotate_origin(), m.rotate_origin());
    out.flip_x = m.flip_x();
    out.flip_y = m.flip_y();
    // The region is set only when the message carries one; otherwise it stays at the command's
    // default.
    if (m.has_region())
        out.region = Rect{m.region().x1(), m.region().y1(), m.region().x2(), m.region().y2()};
    out.layer = when(m.has_layer(), layer8(m.layer()));
    out.scale_to = optional_vec2f(m.has_scale_to(), m.scale_to());
    // No rows is no map; rows without tiles are empty rows of a map.
    if (m.map_size() > 0) {
        auto& rows = out.map.emplace();
        rows.reserve(static_cast<std::size_t>(m.map_size()));
        // Each row becomes its own list, so rows may differ in length.
        for (const pb::MapRowProto& row : m.map()) rows.push_back(list<std::int32_t>(row.tiles()));
    }
    return out;
}

GfxCommand convert(pb::GetImageCmd& m) {
    // The rectangle corners and target name are required; the layer is optional.
    return GetImageCmd{m.x1(),
                       m.y1(),
                       m.x2(),
                       m.y2(),
                       take(m.mutable_name()),
                       when(m.has_layer(), layer8(m.layer()))};
}

GfxCommand convert(pb::ToSpriteSheetCmd& m) {
    // The source image names keep their order from the message.
    return ToSpriteSheetCmd{take(m.mutable_output_name()), take_all(m.mutable_source_images())};
}

// Layers and tile maps.

GfxCommand convert(pb::CreateLayerCmd& m) {
    // The id keeps 8 bits; width and height are copied as they are.
    return CreateLayerCmd{layer8(m.id()), m.width(), m.height()};
}

GfxCommand convert(pb::SetLayerCmd& m) {
    // Alpha and the two wrap flags are each kept only when sent, so a command can change any one
    // of them alone.
    return SetLayerCmd{layer8(m.id()), when(m.has_alpha(), m.alpha()),
                       when(m.has_wrap_x(), m.wrap_x()), when(m.has_wrap_y(), m.wrap_y())};
}

GfxCommand convert(pb::SetScrollCmd& m) {
    // Here the layer is a plain field, not an optional, so an absent layer reads as 0.
    return SetScrollCmd{m.x(), m.y(), layer8(m.layer())};
}

GfxCommand convert(pb::SetLayerAnimationCmd& m) {
    std::vector<Layer> frames;
    frames.reserve(static_cast<std::size_t>(m.frame_layer_ids_size()));
    // Each frame layer id is narrowed to 8 bits, like any layer.
    for (std::uint32_t id : m.frame_layer_ids()) frames.push_back(layer8(id));
    return SetLayerAnimationCmd{layer8(m.layer_id()), std::move(frames), m.frame_time()};
}

GfxCommand convert(pb::FreeLayerCmd& m) {
    // The three removal commands carry only an 8-bit layer id.
    return FreeLayerCmd{layer8(m.id())};
}
GfxCommand convert(pb::DestroyLayerCmd& m) {
    return DestroyLayerCmd{layer8(m.id())};
}
GfxCommand convert(pb::DestroyTilemapCmd& m) {
    return DestroyTilemapCmd{layer8(m.layer_id())};
}

GfxCommand convert(pb::CreateTilemapCmd& m) {
    CreateTilemapCmd out;
    out.layer_id = layer8(m.layer_id());
    out.width = m.width();
    out.height = m.height();
    out.tile_width = m.tile_width();
    out.tile_height = m.tile_height();
    out.tileset = take(m.mutable_tileset());
    // Carried as sent: the engine checks the count against the size.
    out.tiles = list<std::int32_t>(m.tiles());
    out.animations.reserve(static_cast<std::size_t>(m.animations_size()));
    for (const pb::TilemapAnimationProto& a : m.animations())
        out.animations.push_back(TilemapAnimation{static_cast<std::uint32_t>(a.base_tile()),
                                                  list<std::uint32_t>(a.frames()),
                                                  a.frame_time_ms()});
    // Compared as a number, so -0.0 is 0 as well.
    out.speed_fps = m.speed_fps() == 0.0f ? 60.0f : m.speed_fps();
    out.wrap_x = m.wrap_x();
    out.wrap_y = m.wrap_y();
    return out;
}

// Shaders.

GfxCommand convert(pb::CreateShaderCmd& m) {
    // The WGSL text is moved out as it is. The three name-keyed lists become maps of slot numbers
    // for parameters, binding numbers for images, and default values.
    return CreateShaderCmd{
        take(m.mutable_name()), take(m.mutable_wgsl()),
        to_map<ShaderSlots>(m.mutable_param_slots(),
                            [](const pb::ShaderParamSlotEntry& e) { return e.slot(); }),
        to_map<ShaderSlots>(m.mutable_image_bindings(),
                            [](const pb::ShaderImageBindingEntry& e) { return e.binding(); }),
        to_map<ShaderParams>(m.mutable_defaults(),
                             [](const pb::ShaderDefaultEntry& e) { return e.value(); })};
}

GfxCommand convert(pb::SetSpriteShaderCmd& m) {
    // The sprite id keeps 16 bits. An absent shader name leaves the shader empty, while both
    // parameter maps are still read.
    return SetSpriteShaderCmd{sprite16(m.id()), take_optional(m.release_shader()),
                              shader_params(m.mutable_params()),
                              shader_image_params(m.mutable_image_params())};
}

GfxCommand convert(pb::SetLayerShaderCmd& m) {
    // The same as the sprite form, except that the target is an 8-bit layer id.
    return SetLayerShaderCmd{layer8(m.id()), take_optional(m.release_shader()),
                             shader_params(m.mutable_params()),
                             shader_image_params(m.mutable_image_params())};
}

GfxCommand convert(pb::UpdateSpriteShaderParamsCmd& m) {
    // Carries only the changed parameter map and the tick as sent.
    return UpdateSpriteShaderParamsCmd{sprite16(m.id()), shader_params(m.mutable_params()),
                                       m.tick()};
}

GfxCommand convert(pb::UpdateLayerShaderParamsCmd& m) {
    return UpdateLayerShaderParamsCmd{layer8(m.id()), shader_params(m.mutable_params()), m.tick()};
}

// Gamepads.

GfxCommand convert(pb::VirtualGamepadVisibleCmd& m) {
    // The gamepad commands copy their fields as they are, with no narrowing.
    return VirtualGamepadVisibleCmd{m.visible()};
}

GfxCommand convert(pb::GamepadMapButtonCmd& m) {
    // Both the button and key names are moved out of the message.
    return GamepadMapButtonCmd{take(m.mutable_button()), take(m.mutable_key())};
}

GfxCommand convert(pb::PhysicalGamepadEnabledCmd& m) {
    return PhysicalGamepadEnabledCmd{m.enabled()};
}

GfxCommand convert(pb::GamepadDpadModeCmd& m) {
    return GamepadDpadModeCmd{m.joystick()};
}

GfxCommand convert(pb::GamepadSetButtonImageCmd& m) {
    return GamepadSetButtonImageCmd{take(m.mutable_button()), take(m.mutable_texture())};
}

GfxCommand convert(pb::GamepadSetAlphaCmd& m) {
    return GamepadSetAlphaCmd{m.alpha()};
}

// Sprites.

GfxCommand convert(pb::EnableSpriteCmd& m) {
    // The four visibility and enable commands carry only a 16-bit sprite id.
    return EnableSpriteCmd{sprite16(m.id())};
}
GfxCommand convert(pb::DisableSpriteCmd& m) {
    return DisableSpriteCmd{sprite16(m.id())};
}
GfxCommand convert(pb::HideSpriteCmd& m) {
    return HideSpriteCmd{sprite16(m.id())};
}
GfxCommand convert(pb::ShowSpriteCmd& m) {
    return ShowSpriteCmd{sprite16(m.id())};
}

GfxCommand convert(pb::ClearSpriteBehaviorsCmd& m) {
    return ClearSpriteBehaviorsCmd{sprite16(m.id())};
}

GfxCommand convert(pb::DeleteSpritePatternCmd& m) {
    return DeleteSpritePatternCmd{sprite16(m.id())};
}

GfxCommand convert(pb::SetSpriteTagCmd& m) {
    // Id and tag text; the tag is moved out of the message.
    return SetSpriteTagCmd{sprite16(m.id()), take(m.mutable_tag())};
}

GfxCommand convert(pb::SetSpriteBehaviorCmd& m) {
    return SetSpriteBehaviorCmd{sprite16(m.id()), take(m.mutable_behavior())};
}

GfxCommand convert(pb::DeleteSpriteBehaviorCmd& m) {
    return DeleteSpriteBehaviorCmd{sprite16(m.id()), take(m.mutable_behavior())};
}

GfxCommand convert(pb::SetSpritePatternCmd& m) {
    return SetSpritePatternCmd{sprite16(m.id()), take(m.mutable_pattern())};
}

GfxCommand convert(pb::SetSpriteAlphaCmd& m) {
    // Alpha is copied as it is; only the id is narrowed.
    return SetSpriteAlphaCmd{sprite16(m.id()), m.alpha()};
}

GfxCommand convert(pb::MoveSpriteCmd& m) {
    // Coordinates are copied as they are; only the id is narrowed.
    return MoveSpriteCmd{sprite16(m.id()), m.x(), m.y()};
}

GfxCommand convert(pb::SetSpriteCmd& m) {
    SetSpriteCmd out;
    out.id = sprite16(m.id());
    out.x = m.x();
    out.y = m.y();
    out.texture = take(m.mutable_texture());
    // The frame is converted to uint32_t by cast, and kept only when sent.
    out.frame = when(m.has_frame(), static_cast<std::uint32_t>(m.frame()));
    out.alpha = when(m.has_alpha(), m.alpha());
    out.scale = optional_vec2f(m.has_scale(), m.scale());
    out.rotate = when(m.has_rotate(), m.rotate());
    out.flip_x = m.flip_x();
    out.flip_y = m.flip_y();
    // The layer is converted to uint32_t first and then keeps its low byte, so a layer sent as 257
    // becomes 1.
    out.layer = when(m.has_layer(), layer8(static_cast<std::uint32_t>(m.layer())));
    out.z_order = when(m.has_z_order(), m.z_order());
    // visible and solid are plain flags, false when absent.
    out.visible = m.visible();
    out.solid = m.solid();
    // The bounding box is set only when the message carries one.
    if (m.has_bbox()) out.bbox = BBox{m.bbox().x1(), m.bbox().y1(), m.bbox().x2(), m.bbox().y2()};
    out.scale_to = optional_vec2f(m.has_scale_to(), m.scale_to());
    out.rotate_origin = optional_vec2f(m.has_rotate_origin(), m.rotate_origin());
    return out;
}

GfxCommand convert(pb::SpriteStateUpdateCmd& m) {
    SpriteStateUpdateCmd out;
    out.updates.reserve(static_cast<std::size_t>(m.updates_size()));
    // Iterates the mutable list so that each entry's texture can be released out of it.
    for (pb::SpriteStateUpdateEntryProto& e : *m.mutable_updates()) {
        // Builds each entry in place. Every optional field stays empty when its has_ flag is
        // false, including the flip and visible flags, which are optionals here, unlike in
        // SetSprite.
        SpriteStateUpdateEntry& entry = out.updates.emplace_back();
        entry.id = sprite16(static_cast<std::uint32_t>(e.id()));
        entry.x = e.x();
        entry.y = e.y();
        entry.alpha = when(e.has_alpha(), e.alpha());
        entry.rotation = when(e.has_rotation(), e.rotation());
        entry.frame = when(e.has_frame(), static_cast<std::uint32_t>(e.frame()));
        entry.scale = optional_vec2f(e.has_scale(), e.scale());
        // The wire entry has no target size.
        entry.rotate_origin = optional_vec2f(e.has_rotate_origin(), e.rotate_origin());
        entry.origin = optional_vec2f(e.has_origin(), e.origin());
        entry.flip_x = when(e.has_flip_x(), e.flip_x());
        entry.flip_y = when(e.has_flip_y(), e.flip_y());
        entry.visible = when(e.has_visible(), e.visible());
        entry.texture = take_optional(e.release_texture());
    }
    return out;
}

// Particles, boundaries and mutation points.

GfxCommand convert(pb::EmitParticleCmd& m) {
    // Image, tag and pattern are moved out; the lifetime and solid flag are copied as they are.
    return EmitParticleCmd{m.x(),
                           m.y(),
                           take(m.mutable_image()),
                           take(m.mutable_tag()),
                           take(m.mutable_pattern()),
                           m.ticks_to_live(),
                           m.solid()};
}

GfxCommand convert(pb::AddBoundaryCmd& m) {
    // This layer keeps all 32 bits.
    return AddBoundaryCmd{take(m.mutable_tag()),          m.x1(),    m.y1(),       m.x2(), m.y2(),
                          when(m.has_layer(), m.layer()), m.solid(), m.enclosure()};
}

GfxCommand convert(pb::DeleteBoundaryCmd& m) {
    // Carries only the boundary's tag.
    return DeleteBoundaryCmd{take(m.mutable_tag())};
}

GfxCommand convert(pb::SetMutationBehaviorCmd& m) {
    // delete_ is the generated accessor for the field named delete, since delete is a C++ keyword.
    // An absent behaviour name gives an empty optional.
    return SetMutationBehaviorCmd{take(m.mutable_var_name()),
                                  take_optional(m.release_behavior_name()), m.delete_()};
}

GfxCommand convert(pb::RegisterMutationCoordsCmd& m) {
    // The points travel as 64-bit integers; the command holds 32-bit ones
    // and keeps their low bits, like every 32-bit integer read off the wire.
    std::vector<Vec2i> coords;
    coords.reserve(static_cast<std::size_t>(m.coords_size()));
    for (const pb::Point2I& p : m.coords())
        coords.push_back(Vec2i{static_cast<std::int32_t>(p.x()), static_cast<std::int32_t>(p.y())});
    return RegisterMutationCoordsCmd{take(m.mutable_var_name()), std::move(coords)};
}

// Behaviour definitions.

// Numeric parameters; the first one that cannot be converted is kept, and
// the behaviour command it belongs to is then refused.
class Params {
  public:
    // Holds the first failure only. Inside a braced initialiser the calls run left to right, so
    // the failure kept is the one from the first field listed.
    std::optional<WireError> failure;

    // A missing field records an error such as BMoveCmd missing x, with no path, and returns a
    // default VariantValue so the caller can finish building a command that will then be refused.
    VariantValue required(std::string_view message, std::string_view field, bool present,
                          const pb::VariantValueProto& value) {
        if (!present) {
            fail(unconvertible(fmt::format("{} missing {}", message, field)));
            return {};
        }
        return convert(message, field, value);
    }

    // An absent optional field is not an error; it gives nullopt.
    std::optional<VariantValue> optional(std::string_view message, std::string_view field,
                                         bool present, const pb::VariantValueProto& value) {
        if (!present) return std::nullopt;
        return convert(message, field, value);
    }

  private:
    // Each member of the one-of maps to the matching VariantValue alternative. The param
    // reference's name is copied, not moved, because the message is const here.
    VariantValue convert(std::string_view message, std::string_view field,
                         const pb::VariantValueProto& value) {
        switch (value.value_case()) {
            case pb::VariantValueProto::kFixed:
                return VariantValue::Fixed{value.fixed().value()};
            case pb::VariantValueProto::kVariance:
                return VariantValue::Variance{value.variance().base(), value.variance().low(),
                                              value.variance().high()};
            case pb::VariantValueProto::kVarianceInt:
                return VariantValue::VarianceInt{
                    value.variance_int().base(), value.variance_int().low(),
                    value.variance_int().high(), value.variance_int().nonzero()};
            case pb::VariantValueProto::kParamRef:
                return VariantValue::ParamRef{value.param_ref().name(),
                                              value.param_ref().default_value()};
            case pb::VariantValueProto::VALUE_NOT_SET:
                break;
        }
        // An unset one-of records kMissingVariantValue with a path such as BMoveCmd.x and returns
        // a default value.
        fail(unconvertible(kMissingVariantValue, fmt::format("{}.{}", message, field)));
        return {};
    }

    // Once a failure is held, later ones are dropped.
    void fail(WireError error) {
        if (!failure) failure = std::move(error);
    }
};

BehaviorCmd behavior(pb::AnimateCmd& m, Params& p) {
    // The image and both frame lists are taken as sent; only the frame rate goes through Params,
    // and it is required.
    return behavior_cmd::Animate{
        take(m.mutable_image()), list<std::uint32_t>(m.frames()),
        p.required("AnimateCmd", "framerate", m.has_framerate(), m.framerate()),
        list<std::uint32_t>(m.events_on())};
}

BehaviorCmd behavior(pb::BMoveCmd& m, Params& p) {
    // Both offsets are required; the two absolute flags are plain, false when absent.
    return behavior_cmd::Move{p.required("BMoveCmd", "x", m.has_x(), m.x()),
                              p.required("BMoveCmd", "y", m.has_y(), m.y()), m.absolute_x(),
                              m.absolute_y()};
}

BehaviorCmd behavior(pb::BVelocityCmd& m, Params& p) {
    return behavior_cmd::Velocity{p.required("BVelocityCmd", "vx", m.has_vx(), m.vx()),
                                  p.required("BVelocityCmd", "vy", m.has_vy(), m.vy())};
}

BehaviorCmd behavior(pb::BAccelerationCmd& m, Params& p) {
    return behavior_cmd::Acceleration{p.required("BAccelerationCmd", "dx", m.has_dx(), m.dx()),
                                      p.required("BAccelerationCmd", "dy", m.has_dy(), m.dy())};
}

BehaviorCmd behavior(pb::PathCmd& m, Params& p) {
    // The points keep their order, and each is read as a double-precision point; only the speed is
    // optional.
    std::vector<Vec2d> points;
    points.reserve(static_cast<std::size_t>(m.points_size()));
    for (const pb::Point2D& point : m.points()) points.push_back(vec2d(point));
    return behavior_cmd::Path{m.absolute(), std::move(points),
                              p.optional("PathCmd", "speed", m.has_speed(), m.speed()), m.loop(),
                              m.pingpong()};
}

BehaviorCmd behavior(pb::BAlphaCmd& m, Params& p) {
    // From, to and duration are all required; loop is a plain flag.
    return behavior_cmd::Alpha{p.required("BAlphaCmd", "from", m.has_from(), m.from()),
                               p.required("BAlphaCmd", "to", m.has_to(), m.to()),
                               p.required("BAlphaCmd", "duration", m.has_duration(), m.duration()),
                               m.loop()};
}

BehaviorCmd behavior(pb::BScaleCmd& m, Params& p) {
    // All four scale ends and the duration are required, so a scale that lacks any one of them is
    // refused.
    return behavior_cmd::Scale{p.required("BScaleCmd", "from_x", m.has_from_x(), m.from_x()),
                               p.required("BScaleCmd", "from_y", m.has_from_y(), m.from_y()),
                               p.required("BScaleCmd", "to_x", m.has_to_x(), m.to_x()),
                               p.required("BScaleCmd", "to_y", m.has_to_y(), m.to_y()),
                               p.required("BScaleCmd", "duration", m.has_duration(), m.duration()),
                               m.loop()};
}

BehaviorCmd behavior(pb::BRotateCmd& m, Params& p) {
    // Only the target angle and duration are required. The start angle and the origin may be left
    // out.
    return behavior_cmd::Rotate{
        p.optional("BRotateCmd", "from", m.has_from(), m.from()),
        p.required("BRotateCmd", "to", m.has_to(), m.to()),
        p.required("BRotateCmd", "duration", m.has_duration(), m.duration()),
        when(m.has_origin(), vec2d(m.origin())), m.loop()};
}

BehaviorCmd behavior(pb::BFlipXCmd& m, Params&) {
    // The flip behaviours carry one flag and have no numeric parameters, so they never fail.
    return behavior_cmd::FlipX{m.on()};
}
BehaviorCmd behavior(pb::BFlipYCmd& m, Params&) {
    return behavior_cmd::FlipY{m.on()};
}

BehaviorCmd behavior(pb::BFollowCmd& m, Params& p) {
    // The target is converted to uint32_t and then keeps 16 bits, like any sprite id.
    return behavior_cmd::Follow{
        sprite16(static_cast<std::uint32_t>(m.target())),
        p.required("BFollowCmd", "distance", m.has_distance(), m.distance()),
        p.optional("BFollowCmd", "speed", m.has_speed(), m.speed())};
}

BehaviorCmd behavior(pb::BOrbitCmd& m, Params& p) {
    // The centre may be given as x, y, a sprite, or any mix. All three are carried as sent and
    // none is required; only the distance is.
    return behavior_cmd::Orbit{
        when(m.has_center_x(), m.center_x()),
        when(m.has_center_y(), m.center_y()),
        when(m.has_center_sprite(), sprite16(static_cast<std::uint32_t>(m.center_sprite()))),
        p.required("BOrbitCmd", "distance", m.has_distance(), m.distance()),
        p.optional("BOrbitCmd", "speed", m.has_speed(), m.speed()),
        m.clockwise(),
        p.optional("BOrbitCmd", "decay", m.has_decay(), m.decay())};
}

BehaviorCmd behavior(pb::BOscillateCmd& m, Params& p) {
    // The amplitudes are required; speed and decay are optional; persistent is a plain flag.
    return behavior_cmd::Oscillate{p.required("BOscillateCmd", "amp_x", m.has_amp_x(), m.amp_x()),
                                   p.required("BOscillateCmd", "amp_y", m.has_amp_y(), m.amp_y()),
                                   p.optional("BOscillateCmd", "speed", m.has_speed(), m.speed()),
                                   p.optional("BOscillateCmd", "decay", m.has_decay(), m.decay()),
                                   m.persistent()};
}

BehaviorCmd behavior(pb::BShakeCmd& m, Params& p) {
    // Shake and blink each need a single required parameter.
    return behavior_cmd::Shake{
        p.required("BShakeCmd", "amplitude", m.has_amplitude(), m.amplitude())};
}

BehaviorCmd behavior(pb::BBlinkCmd& m, Params& p) {
    return behavior_cmd::Blink{p.required("BBlinkCmd", "rate", m.has_rate(), m.rate())};
}

BehaviorCmd behavior(pb::BImageCmd& m, Params&) {
    // The image name is required; the frame is converted to uint32_t and kept only when sent.
    return behavior_cmd::Image{take(m.mutable_image()),
                               when(m.has_frame(), static_cast<std::uint32_t>(m.frame()))};
}

BehaviorCmd behavior(pb::BOriginCmd& m, Params& p) {
    // Both origin coordinates are required.
    return behavior_cmd::Origin{p.required("BOriginCmd", "x", m.has_x(), m.x()),
                                p.required("BOriginCmd", "y", m.has_y(), m.y())};
}

BehaviorCmd behavior(pb::BShaderCmd& m, Params& p) {
    std::optional<std::string> param;
    // An empty param text reads as no parameter, so a parameter with an empty name cannot be
    // expressed.
    if (!m.param().empty()) param = take(m.mutable_param());
    return behavior_cmd::Shader{
        take(m.mutable_shader()),
        std::move(param),
        p.optional("BShaderCmd", "from", m.has_from(), m.from()),
        p.optional("BShaderCmd", "to", m.has_to(), m.to()),
        p.optional("BShaderCmd", "duration", m.has_duration(), m.duration()),
        m.loop()};
}

// Member tag n is behaviour kind n - 1.
Converted<BehaviorCmd> behavior(pb::BehaviorCmdProto& m) {
    using B = pb::BehaviorCmdProto;
    // One Params collects failures across the fields of the chosen member. The behaviour is built
    // first and checked afterwards, so out exists even when it is about to be refused.
    Params params;
    BehaviorCmd out;
    switch (m.command_case()) {
        case B::kAnimate:
            out = behavior(*m.mutable_animate(), params);
            break;
        case B::kMove:
            out = behavior(*m.mutable_move(), params);
            break;
        case B::kVelocity:
            out = behavior(*m.mutable_velocity(), params);
            break;
        case B::kAcceleration:
            out = behavior(*m.mutable_acceleration(), params);
            break;
        case B::kPath:
            out = behavior(*m.mutable_path(), params);
            break;
        case B::kAlpha:
            out = behavior(*m.mutable_alpha(), params);
            break;
        case B::kScale:
            out = behavior(*m.mutable_scale(), params);
            break;
        case B::kRotate:
            out = behavior(*m.mutable_rotate(), params);
            break;
        case B::kFlipX:
            out = behavior(*m.mutable_flip_x(), params);
            break;
        case B::kFlipY:
            out = behavior(*m.mutable_flip_y(), params);
            break;
        case B::kFollow:
            out = behavior(*m.mutable_follow(), params);
            break;
        case B::kOrbit:
            out = behavior(*m.mutable_orbit(), params);
            break;
        case B::kOscillate:
            out = behavior(*m.mutable_oscillate(), params);
            break;
        case B::kShake:
            out = behavior(*m.mutable_shake(), params);
            break;
        case B::kBlink:
            out = behavior(*m.mutable_blink(), params);
            break;
        case B::kImage:
            out = behavior(*m.mutable_image(), params);
            break;
        case B::kOrigin:
            out = behavior(*m.mutable_origin(), params);
            break;
        case B::kShader:
            out = behavior(*m.mutable_shader(), params);
            break;
        // An empty one-of fails at once, with no path; DefineBehavior adds the list index.
        case B::COMMAND_NOT_SET:
            return common::unexpected(unconvertible(kMissingBehaviorCommand));
    }
    // Any failed field refuses the whole behaviour, even though out was filled with default
    // values.
    if (params.failure) return common::unexpected(std::move(*params.failure));
    return out;
}

Converted<GfxCommand> convert(pb::DefineBehaviorCmd& m) {
    // Stops at the first behaviour that fails and reports it with its index, for example
    // DefineBehaviorCmd.commands[2]; none of the partial list is returned.
    DefineBehaviorCmd out{take(m.mutable_name()), {}};
    out.commands.reserve(static_cast<std::size_t>(m.commands_size()));
    // The loop uses an int index to match the repeated field's int size and accessor.
    for (int i = 0; i < m.commands_size(); ++i) {
        auto converted = behavior(*m.mutable_commands(i));
        if (!converted)
            return common::unexpected(
                inside(std::move(converted).error(), element("DefineBehaviorCmd.commands", i)));
        out.commands.push_back(std::move(converted).value());
    }
    return GfxCommand(std::move(out));
}

// Pattern definitions.

Converted<PatternStepDef> step(pb::PatternStepDefProto& m) {
    using S = pb::PatternStepDefProto;
    // A step is either a behaviour step, which needs a mode, or a command step, which needs a
    // command.
    switch (m.step_case()) {
        case S::kBehaviorStep: {
            pb::PatternBehaviorStep& b = *m.mutable_behavior_step();
            // has_mode separates a mode message that was never sent from one sent with no member
            // set; both fail with the same error and path.
            if (!b.has_mode())
                return common::unexpected(
                    unconvertible(kMissingPatternMode, "PatternBehaviorStep.mode"));
            pb::PatternStepModeProto& mode = *b.mutable_mode();
            PatternStepMode out;
            switch (mode.mode_case()) {
                case pb::PatternStepModeProto::kDuration:
                    // A duration step carries its tick count as sent.
                    out = pattern_step_mode::Duration{mode.duration().ticks()};
                    break;
                case pb::PatternStepModeProto::kUntilComplete:
                    out = pattern_step_mode::UntilComplete{};
                    break;
                case pb::PatternStepModeProto::kWhen:
                    out = pattern_step_mode::When{take(mode.mutable_when()->mutable_condition())};
                    break;
                case pb::PatternStepModeProto::MODE_NOT_SET:
                    return common::unexpected(
                        unconvertible(kMissingPatternMode, "PatternBehaviorStep.mode"));
            }
            // The behaviour is referred to by name only; its existence is not checked here.
            return PatternStepDef(pattern_step::Behavior{take(b.mutable_name()), std::move(out)});
        }
        case S::kCommandStep: {
            pb::PatternCommandStep& c = *m.mutable_command_step();
            // As with the mode, a missing command message and an empty command one-of give the
            // same error.
            if (!c.has_cmd())
                return common::unexpected(
                    unconvertible(kMissingPatternCmd, "PatternCommandStep.cmd"));
            pb::PatternCmdDefProto& cmd = *c.mutable_cmd();
            PatternCmdDef out;
            using C = pb::PatternCmdDefProto;
            switch (cmd.cmd_case()) {
                case C::kShow:
                    out = pattern_cmd::Show{};
                    break;
                case C::kHide:
                    out = pattern_cmd::Hide{};
                    break;
                case C::kDisable:
                    out = pattern_cmd::Disable{};
                    break;
                case C::kSolid:
                    out = pattern_cmd::Solid{};
                    break;
                case C::kGhost:
                    out = pattern_cmd::Ghost{};
                    break;
                case C::kFade:
                    // Fade keeps its speed only when sent.
                    out = pattern_cmd::Fade{when(cmd.fade().has_speed(), cmd.fade().speed())};
                    break;
                case C::kRetag:
                    out = pattern_cmd::Retag{take(cmd.mutable_retag()->mutable_tag())};
                    break;
                case C::kGotoPattern:
                    out =
                        pattern_cmd::GotoPattern{take(cmd.mutable_goto_pattern()->mutable_name())};
                    break;
                case C::CMD_NOT_SET:
                    return common::unexpected(
                        unconvertible(kMissingPatternCmd, "PatternCommandStep.cmd"));
            }
            // The step's own condition is optional and is released out of the message.
            return PatternStepDef(
                pattern_step::Command{std::move(out), take_optional(c.release_when_condition())});
        }
        // An empty step falls through to the error below, which has no path.
        case S::STEP_NOT_SET:
            break;
    }
    return common::unexpected(unconvertible(kMissingPatternStep));
}

Converted<GfxCommand> convert(pb::DefinePatternCmd& m) {
    // is_loop is a plain flag, false when absent.
    DefinePatternCmd out{take(m.mutable_name()), {}, m.is_loop()};
    out.steps.reserve(static_cast<std::size_t>(m.steps_size()));
    for (int i = 0; i < m.steps_size(); ++i) {
        auto converted = step(*m.mutable_steps(i));
        if (!converted)
            return common::unexpected(
                inside(std::move(converted).error(), element("DefinePatternCmd.steps", i)));
        out.steps.push_back(std::move(converted).value());
    }
    return GfxCommand(std::move(out));
}

// The envelope.

Converted<GfxCommand> convert(pb::GfxCommandProto& m);

Converted<GfxCommand> convert(pb::BatchCmd& m) {
    BatchCmd out;
    out.commands.reserve(static_cast<std::size_t>(m.commands_size()));
    for (int i = 0; i < m.commands_size(); ++i) {
        // Nested commands go back through the envelope conversion, so a batch may hold batches,
        // and the failure path grows by one element at each level.
        auto converted = convert(*m.mutable_commands(i));
        if (!converted)
            return common::unexpected(
                inside(std::move(converted).error(), element("BatchCmd.commands", i)));
        out.commands.push_back(std::move(converted).value());
    }
    return GfxCommand(std::move(out));
}

// The member's tag names the kind through the kind table; each kind reads
// its own member.
Converted<GfxCommand> convert(pb::GfxCommandProto& m) {
    // The one-of case value is taken as the wire tag, because generated case values equal the
    // members' field numbers. 0 (nothing set) and any tag the table does not name give no kind,
    // and the command fails with kMissingGfxCommand.
    const auto kind = gfx_command_kind_of_wire_tag(static_cast<std::uint32_t>(m.command_case()));
    if (!kind) return common::unexpected(unconvertible(kMissingGfxCommand));
    switch (*kind) {
        case K::CreateWindow:
            return convert(*m.mutable_create_window());
        case K::CreateTextWindow:
            return convert(*m.mutable_create_text_window());
        case K::SetWindowTitle:
            return convert(*m.mutable_set_window_title());
        case K::BeginFrame:
            // Kinds without fields are built directly, without touching their member.
            return GfxCommand(BeginFrameCmd{});
        case K::EndFrame:
            return GfxCommand(EndFrameCmd{});
        case K::LoadTexture:
            return convert(*m.mutable_load_texture());
        case K::LoadSpriteSheet:
            return convert(*m.mutable_load_sprite_sheet());
        case K::CreateTexture:
            return convert(*m.mutable_create_texture());
        case K::FreeTexture:
            return convert(*m.mutable_free_texture());
        case K::SetTextureFrameSize:
            return convert(*m.mutable_set_texture_frame_size());
        case K::SetRenderTarget:
            return convert(*m.mutable_set_render_target());
        case K::CreateLayer:
            return convert(*m.mutable_create_layer());
        case K::SetLayer:
            return convert(*m.mutable_set_layer());
        case K::SetScroll:
            return convert(*m.mutable_set_scroll());
        case K::SetLayerAnimation:
            return convert(*m.mutable_set_layer_animation());
        case K::FreeLayer:
            return convert(*m.mutable_free_layer());
        case K::ResetLayers:
            return GfxCommand(ResetLayersCmd{});
        case K::DestroyLayer:
            return convert(*m.mutable_destroy_layer());
        case K::CreateTilemap:
            return convert(*m.mutable_create_tilemap());
        case K::DestroyTilemap:
            return convert(*m.mutable_destroy_tilemap());
        case K::Pset:
            return convert(*m.mutable_pset());
        case K::Line:
            return convert(*m.mutable_line());
        case K::Circle:
            return convert(*m.mutable_circle());
        case K::Polygon:
            return convert(*m.mutable_polygon());
        case K::Cls:
            return convert(*m.mutable_cls());
        case K::PutImage:
            return convert(*m.mutable_put_image());
        case K::GetImage:
            return convert(*m.mutable_get_image());
        case K::TextToImage:
            return convert(*m.mutable_text_to_image());
        case K::ToSpriteSheet:
            return convert(*m.mutable_to_sprite_sheet());
        case K::EnableSprite:
            return convert(*m.mutable_enable_sprite());
        case K::DisableSprite:
            return convert(*m.mutable_disable_sprite());
        case K::SetSprite:
            return convert(*m.mutable_set_sprite());
        case K::MoveSprite:
            return convert(*m.mutable_move_sprite());
        case K::HideSprite:
            return convert(*m.mutable_hide_sprite());
        case K::ShowSprite:
            return convert(*m.mutable_show_sprite());
        case K::SetSpriteTag:
            return convert(*m.mutable_set_sprite_tag());
        case K::SetPalette:
            return convert(*m.mutable_set_palette());
        case K::SetSpriteBehavior:
            return convert(*m.mutable_set_sprite_behavior());
        case K::DeleteSpriteBehavior:
            return convert(*m.mutable_delete_sprite_behavior());
        case K::ClearSpriteBehaviors:
            return convert(*m.mutable_clear_sprite_behaviors());
        case K::SetSpriteAlpha:
            return convert(*m.mutable_set_sprite_alpha());
        case K::DefineBehavior:
            return convert(*m.mutable_define_behavior());
        case K::DefinePattern:
            return convert(*m.mutable_define_pattern());
        case K::SetSpritePattern:
            return convert(*m.mutable_set_sprite_pattern());
        case K::DeleteSpritePattern:
            return convert(*m.mutable_delete_sprite_pattern());
        case K::EmitParticle:
            return convert(*m.mutable_emit_particle());
        case K::CreateShader:
            return convert(*m.mutable_create_shader());
        case K::SetSpriteShader:
            return convert(*m.mutable_set_sprite_shader());
        case K::UpdateSpriteShaderParams:
            return convert(*m.mutable_update_sprite_shader_params());
        case K::SetLayerShader:
            return convert(*m.mutable_set_layer_shader());
        case K::UpdateLayerShaderParams:
            return convert(*m.mutable_update_layer_shader_params());
        case K::LoadFont:
            return convert(*m.mutable_load_font());
        case K::SetFont:
            return convert(*m.mutable_set_font());
        case K::SetTextColor:
            return convert(*m.mutable_set_text_color());
        case K::SetTextWindow:
            return convert(*m.mutable_set_text_window());
        case K::ResetTextWindow:
            return convert(*m.mutable_reset_text_window());
        case K::Locate:
            return convert(*m.mutable_locate());
        case K::Print:
            return convert(*m.mutable_print());
        case K::PrintAt:
            return convert(*m.mutable_print_at());
        case K::SetCursor:
            return convert(*m.mutable_set_cursor());
        case K::AddBoundary:
            return convert(*m.mutable_add_boundary());
        case K::DeleteBoundary:
            return convert(*m.mutable_delete_boundary());
        case K::ClearBoundaries:
            return GfxCommand(ClearBoundariesCmd{});
        case K::SetMutationBehavior:
            return convert(*m.mutable_set_mutation_behavior());
        case K::RegisterMutationCoords:
            return convert(*m.mutable_register_mutation_coords());
        case K::Batch:
            return convert(*m.mutable_batch());
        case K::SpriteStateUpdate:
            return convert(*m.mutable_sprite_state_update());
        case K::VirtualGamepadVisible:
            return convert(*m.mutable_virtual_gamepad_visible());
        case K::GamepadMapButton:
            return convert(*m.mutable_gamepad_map_button());
        case K::GamepadReset:
            return GfxCommand(GamepadResetCmd{});
        case K::PhysicalGamepadEnabled:
            return convert(*m.mutable_physical_gamepad_enabled());
        case K::GamepadDpadMode:
            return convert(*m.mutable_gamepad_dpad_mode());
        case K::GamepadSetButtonImage:
            return convert(*m.mutable_gamepad_set_button_image());
        case K::GamepadSetAlpha:
            return convert(*m.mutable_gamepad_set_alpha());
        case K::StartLineInput:
            return convert(*m.mutable_start_line_input());
        case K::CancelLineInput:
            return GfxCommand(CancelLineInputCmd{});
        case K::ResetGraphics:
            return GfxCommand(ResetGraphicsCmd{});
    }
    // Reached only for a kind value the switch does not list.
    return common::unexpected(unconvertible(kMissingGfxCommand));
}

// Built once from the envelope's descriptor on first use, then shared by every decode.
const protowire::MessageChecker& checker() {
    static const protowire::MessageChecker instance(*pb::GfxCommandProto::descriptor());
    return instance;
}

}  // namespace

common::Result<GfxCommand, WireError> decode_gfx_command(std::span<const std::uint8_t> payload) {
    // The message is local, so the conversions may move texts out of it; it is dropped when
    // decoding returns.
    pb::GfxCommandProto message;
    // A parse or check failure is returned as the checker reported it, without a conversion path.
    if (auto parsed = checker().parse(payload, message); !parsed)
        return common::unexpected(std::move(parsed).error());
    return convert(message);
}

}  // namespace vozorode_protocol
