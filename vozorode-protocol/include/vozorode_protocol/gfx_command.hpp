#pragma once
// GfxCommand: every request to the graphics engine. 77 kinds whose order is
// fixed: the kind index is the engine's dispatch key and the wire
// conversion's. A command owns everything it carries and is moved, not
// shared, through the channel.

#include "vozorode_protocol/gfx_event.hpp"
#include "vozorode_protocol/records.hpp"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vozorode_protocol {

struct Vertex {
    float x = 0.0f;
    float y = 0.0f;
    // The polygon is textured only when every vertex has both.
    std::optional<float> u{};
    std::optional<float> v{};
    bool operator==(const Vertex&) const = default;
};

// Second corner exclusive where it names a source region.
struct Rect {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    bool operator==(const Rect&) const = default;
};

struct BBox {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    bool operator==(const BBox&) const = default;
};

enum class TransitionEffect : std::uint8_t { Fade, Melt, Block, Dissolve, WipeX, WipeY };
inline constexpr std::size_t kTransitionEffectCount = 6;

// "FADE", "MELT", "BLOCK", "DISSOLVE", "WIPEX", "WIPEY".
std::string_view transition_effect_name(TransitionEffect effect);

// Window and frames.

// The largest window a program may ask for: every layer is a texture of the
// window's size, held to the limits of the pictures the engine loads. Zero
// sides are left to the engine (the display's own size).
inline constexpr std::uint32_t kMaxScreenSide = 16384;
inline constexpr std::uint64_t kMaxScreenPixels = std::uint64_t{1} << 25;
inline constexpr std::string_view kScreenTooLarge =
    "Screen size {}x{} is too large (at most {} pixels a side and {} pixels in all)";
constexpr bool screen_size_allowed(std::uint32_t width, std::uint32_t height) {
    return width <= kMaxScreenSide && height <= kMaxScreenSide &&
           std::uint64_t{width} * height <= kMaxScreenPixels;
}

struct CreateWindowCmd {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    std::string title{};
    // The program asked for the display's own size (width and height 0).
    bool native = false;
    bool fullscreen = false;
    bool operator==(const CreateWindowCmd&) const = default;
};

struct CreateTextWindowCmd {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    bool modern = false;
    bool operator==(const CreateTextWindowCmd&) const = default;
};

struct SetWindowTitleCmd {
    std::string title{};
    bool operator==(const SetWindowTitleCmd&) const = default;
};

struct BeginFrameCmd {
    bool operator==(const BeginFrameCmd&) const = default;
};

struct EndFrameCmd {
    bool operator==(const EndFrameCmd&) const = default;
};

// Images. `data` is the file in base64; a load may carry only the content
// `hash` of a file the other side already holds. `slot` is carried, unused.

struct LoadTextureCmd {
    std::string name{};
    std::optional<std::string> data{};
    std::optional<std::string> hash{};
    std::optional<std::uint8_t> slot{};
    bool operator==(const LoadTextureCmd&) const = default;
};

struct LoadSpriteSheetCmd {
    std::string name{};
    std::optional<std::string> data{};
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::optional<std::string> hash{};
    std::optional<std::uint8_t> slot{};
    bool operator==(const LoadSpriteSheetCmd&) const = default;
};

struct CreateTextureCmd {
    std::string name{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ColorIndex color = 0;
    bool operator==(const CreateTextureCmd&) const = default;
};

struct FreeTextureCmd {
    std::string name{};
    bool operator==(const FreeTextureCmd&) const = default;
};

struct SetTextureFrameSizeCmd {
    std::string name{};
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    bool operator==(const SetTextureFrameSizeCmd&) const = default;
};

struct SetRenderTargetCmd {
    std::optional<std::string> name{};
    std::optional<Layer> layer{};
    bool operator==(const SetRenderTargetCmd&) const = default;
};

// Layers and tile maps.

// A layer is a texture of its own size, held to the same limits as the
// screen.
inline constexpr std::string_view kLayerTooLarge =
    "Layer size {}x{} is too large (at most {} pixels a side and {} pixels in all)";
constexpr bool layer_size_allowed(std::uint32_t width, std::uint32_t height) {
    return screen_size_allowed(width, height);
}

struct CreateLayerCmd {
    Layer id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const CreateLayerCmd&) const = default;
};

// Absent options leave the layer's setting unchanged.
struct SetLayerCmd {
    Layer id = 0;
    std::optional<float> alpha{};
    std::optional<bool> wrap_x{};
    std::optional<bool> wrap_y{};
    bool operator==(const SetLayerCmd&) const = default;
};

struct SetScrollCmd {
    std::int32_t x = 0;
    std::int32_t y = 0;
    Layer layer = 0;
    bool operator==(const SetScrollCmd&) const = default;
};

struct SetLayerAnimationCmd {
    Layer layer_id = 0;
    std::vector<Layer> frame_layer_ids{};
    std::uint32_t frame_time = 0;  // milliseconds
    bool operator==(const SetLayerAnimationCmd&) const = default;
};

struct FreeLayerCmd {
    Layer id = 0;
    bool operator==(const FreeLayerCmd&) const = default;
};

struct ResetLayersCmd {
    bool operator==(const ResetLayersCmd&) const = default;
};

struct DestroyLayerCmd {
    Layer id = 0;
    bool operator==(const DestroyLayerCmd&) const = default;
};

struct CreateTilemapCmd {
    Layer layer_id = 0;
    std::uint32_t width = 0;  // in tiles
    std::uint32_t height = 0;
    std::uint32_t tile_width = 0;  // in pixels
    std::uint32_t tile_height = 0;
    std::string tileset{};
    std::vector<std::int32_t> tiles{};  // row after row
    std::vector<TilemapAnimation> animations{};
    float speed_fps = 60.0f;
    bool wrap_x = false;
    bool wrap_y = false;
    bool operator==(const CreateTilemapCmd&) const = default;
};

struct DestroyTilemapCmd {
    Layer layer_id = 0;
    bool operator==(const DestroyTilemapCmd&) const = default;
};

// Drawing. An absent layer means the engine's current layer.

struct PsetCmd {
    std::int32_t x = 0;
    std::int32_t y = 0;
    ColorIndex color = 0;
    std::optional<Layer> layer{};
    bool operator==(const PsetCmd&) const = default;
};

struct LineCmd {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    ColorIndex color = 0;
    bool is_box = false;
    std::optional<ColorIndex> fill{};
    std::optional<Layer> layer{};
    bool operator==(const LineCmd&) const = default;
};

struct CircleCmd {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t radius = 0;
    ColorIndex color = 0;
    std::optional<ColorIndex> fill{};
    std::optional<Layer> layer{};
    bool operator==(const CircleCmd&) const = default;
};

struct PolygonCmd {
    std::vector<Vertex> vertices{};
    ColorIndex color = 0;
    std::optional<ColorIndex> fill{};
    std::optional<std::string> texture{};
    std::optional<Layer> layer{};
    bool operator==(const PolygonCmd&) const = default;
};

struct ClsCmd {
    std::optional<ColorIndex> color{};  // absent: 0
    std::optional<Layer> layer{};
    std::optional<TransitionEffect> effect{};
    std::optional<std::uint32_t> speed{};  // absent: 60
    std::optional<std::string> custom_shader{};
    std::optional<std::string> target_image{};
    bool operator==(const ClsCmd&) const = default;
};

struct PutImageCmd {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string texture{};
    std::optional<std::uint32_t> frame{};
    std::optional<float> alpha{};
    std::optional<Vec2f> scale{};
    std::optional<float> rotate{};         // degrees
    std::optional<Vec2f> rotate_origin{};  // fractions of the image size; absent: centre
    bool flip_x = false;
    bool flip_y = false;
    std::optional<Rect> region{};
    std::optional<Layer> layer{};
    std::optional<Vec2f> scale_to{};  // pixels
    std::optional<std::vector<std::vector<std::int32_t>>> map{};
    bool operator==(const PutImageCmd&) const = default;
};

struct GetImageCmd {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    std::string name{};
    std::optional<Layer> layer{};
    bool operator==(const GetImageCmd&) const = default;
};

// Image operations.

struct TextToImageCmd {
    std::string text{};
    std::string name{};
    std::uint32_t font_size = 0;
    std::optional<std::string> font_name{};  // absent: the current font
    bool operator==(const TextToImageCmd&) const = default;
};

struct ToSpriteSheetCmd {
    std::string output_name{};
    std::vector<std::string> source_images{};
    bool operator==(const ToSpriteSheetCmd&) const = default;
};

// Sprites.

struct EnableSpriteCmd {
    SpriteId id = 0;
    bool operator==(const EnableSpriteCmd&) const = default;
};

struct DisableSpriteCmd {
    SpriteId id = 0;
    // How many times the interpreter has removed a sprite of this id, this
    // removal included. A state update made for an earlier sprite of the id
    // (a lower generation) that arrives after this command is dropped, so it
    // can neither bring the sprite back nor dress a new one in its state.
    // 0 (as from the wire, which does not carry it) drops nothing.
    std::uint32_t generation = 0;
    bool operator==(const DisableSpriteCmd&) const = default;
};

// The sprite generation a command that the interpreter's tick sends on a
// sprite's behalf was made for (see DisableSpriteCmd::generation): dropped
// once that sprite was removed. None, as in the program's own commands and
// on the wire, applies to whatever sprite holds the id.
using ForGeneration = std::optional<std::uint32_t>;

// Absent options other than `bbox` leave the sprite's setting unchanged;
// `bbox` is always replaced.
struct SetSpriteCmd {
    SpriteId id = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::string texture{};
    std::optional<std::uint32_t> frame{};
    std::optional<float> alpha{};
    std::optional<Vec2f> scale{};
    std::optional<float> rotate{};
    bool flip_x = false;
    bool flip_y = false;
    std::optional<Layer> layer{};
    std::optional<std::int32_t> z_order{};
    bool visible = false;
    bool solid = false;
    std::optional<BBox> bbox{};
    std::optional<Vec2f> scale_to{};
    std::optional<Vec2f> rotate_origin{};
    bool operator==(const SetSpriteCmd&) const = default;
};

struct MoveSpriteCmd {
    SpriteId id = 0;
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const MoveSpriteCmd&) const = default;
};

struct HideSpriteCmd {
    SpriteId id = 0;
    ForGeneration generation{};
    bool operator==(const HideSpriteCmd&) const = default;
};

struct ShowSpriteCmd {
    SpriteId id = 0;
    ForGeneration generation{};
    bool operator==(const ShowSpriteCmd&) const = default;
};

struct SetSpriteTagCmd {
    SpriteId id = 0;
    std::string tag{};
    bool operator==(const SetSpriteTagCmd&) const = default;
};

struct SetPaletteCmd {
    std::uint8_t index = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    bool operator==(const SetPaletteCmd&) const = default;
};

// Behaviours, patterns and particles: simulated on the interpreter side; the
// engine ignores them.

struct SetSpriteBehaviorCmd {
    SpriteId id = 0;
    std::string behavior{};
    bool operator==(const SetSpriteBehaviorCmd&) const = default;
};

struct DeleteSpriteBehaviorCmd {
    SpriteId id = 0;
    std::string behavior{};
    bool operator==(const DeleteSpriteBehaviorCmd&) const = default;
};

struct ClearSpriteBehaviorsCmd {
    SpriteId id = 0;
    bool operator==(const ClearSpriteBehaviorsCmd&) const = default;
};

struct SetSpriteAlphaCmd {
    SpriteId id = 0;
    float alpha = 1.0f;
    ForGeneration generation{};
    bool operator==(const SetSpriteAlphaCmd&) const = default;
};

struct DefineBehaviorCmd {
    std::string name{};
    std::vector<BehaviorCmd> commands{};
    bool operator==(const DefineBehaviorCmd&) const = default;
};

struct DefinePatternCmd {
    std::string name{};
    std::vector<PatternStepDef> steps{};
    bool is_loop = false;
    bool operator==(const DefinePatternCmd&) const = default;
};

struct SetSpritePatternCmd {
    SpriteId id = 0;
    std::string pattern{};
    bool operator==(const SetSpritePatternCmd&) const = default;
};

struct DeleteSpritePatternCmd {
    SpriteId id = 0;
    bool operator==(const DeleteSpritePatternCmd&) const = default;
};

struct EmitParticleCmd {
    float x = 0.0f;
    float y = 0.0f;
    std::string image{};
    std::string tag{};
    std::string pattern{};
    std::uint32_t ticks_to_live = 0;
    bool solid = false;
    bool operator==(const EmitParticleCmd&) const = default;
};

// Shaders.

struct CreateShaderCmd {
    std::string name{};
    std::string wgsl{};
    ShaderSlots param_slots{};
    ShaderSlots image_bindings{};
    ShaderParams defaults{};
    bool operator==(const CreateShaderCmd&) const = default;
};

struct SetSpriteShaderCmd {
    SpriteId id = 0;
    std::optional<std::string> shader{};  // absent: remove the sprite's shader
    ShaderParams params{};
    ShaderImageParams image_params{};
    ForGeneration generation{};
    bool operator==(const SetSpriteShaderCmd&) const = default;
};

struct UpdateSpriteShaderParamsCmd {
    SpriteId id = 0;
    ShaderParams params{};
    std::uint32_t tick = 0;
    ForGeneration generation{};
    bool operator==(const UpdateSpriteShaderParamsCmd&) const = default;
};

struct SetLayerShaderCmd {
    Layer id = 0;
    std::optional<std::string> shader{};
    ShaderParams params{};
    ShaderImageParams image_params{};
    bool operator==(const SetLayerShaderCmd&) const = default;
};

struct UpdateLayerShaderParamsCmd {
    Layer id = 0;
    ShaderParams params{};
    std::uint32_t tick = 0;
    bool operator==(const UpdateLayerShaderParamsCmd&) const = default;
};

// Fonts and text.

struct LoadFontCmd {
    std::string name{};
    std::optional<std::string> data{};
    std::optional<std::string> hash{};
    std::optional<std::uint8_t> slot{};
    bool operator==(const LoadFontCmd&) const = default;
};

struct SetFontCmd {
    std::string name{};
    std::uint32_t size = 0;
    bool operator==(const SetFontCmd&) const = default;
};

struct SetTextColorCmd {
    ColorIndex fg = 0;
    std::optional<ColorIndex> bg{};  // absent: no background
    bool operator==(const SetTextColorCmd&) const = default;
};

struct SetTextWindowCmd {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    std::optional<Layer> layer{};
    bool operator==(const SetTextWindowCmd&) const = default;
};

struct ResetTextWindowCmd {
    std::optional<Layer> layer{};
    bool operator==(const ResetTextWindowCmd&) const = default;
};

// Each absent field leaves its setting unchanged.
struct LocateCmd {
    std::optional<std::int32_t> row{};
    std::optional<std::int32_t> col{};
    std::optional<std::int32_t> cursor{};  // non-zero: on
    std::optional<std::int32_t> origin_x{};
    std::optional<std::int32_t> origin_y{};
    std::optional<Layer> layer{};
    bool operator==(const LocateCmd&) const = default;
};

// The longest text drawn into a layer or image at once (PRINT on a
// screen, GPRINT, PRINT AT). Longer texts are refused before they are laid
// out: "text too long: N bytes, more than M".
inline constexpr std::size_t kMaxDrawnTextBytes = std::size_t{16} << 20;
inline constexpr std::string_view kDrawnTextTooLong = "text too long: {} bytes, more than {}";

struct PrintCmd {
    std::string text{};
    std::optional<std::int32_t> x{};
    std::optional<std::int32_t> y{};
    bool no_newline = false;
    bool word_wrap = false;
    std::optional<std::uint32_t> rate{};  // ms per character; absent: at once
    std::optional<Layer> layer{};
    std::optional<std::int32_t> window_x1{};
    std::optional<std::int32_t> window_y1{};
    std::optional<std::int32_t> window_x2{};
    std::optional<std::int32_t> window_y2{};
    bool operator==(const PrintCmd&) const = default;
};

struct PrintAtCmd {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string text{};
    std::optional<ColorIndex> color{};
    std::optional<ColorIndex> bg{};
    std::optional<Layer> layer{};
    bool operator==(const PrintAtCmd&) const = default;
};

struct SetCursorCmd {
    std::optional<std::string> texture{};  // absent: the system cursor
    std::optional<std::int32_t> hotspot_x{};
    std::optional<std::int32_t> hotspot_y{};
    bool operator==(const SetCursorCmd&) const = default;
};

// Boundaries and mutation points: kept by the interpreter; the engine
// ignores them.

struct AddBoundaryCmd {
    std::string tag{};
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    // Unlike every other layer field this one keeps all 32 bits.
    std::optional<std::uint32_t> layer{};
    bool solid = false;
    bool enclosure = false;
    bool operator==(const AddBoundaryCmd&) const = default;
};

struct DeleteBoundaryCmd {
    std::string tag{};
    bool operator==(const DeleteBoundaryCmd&) const = default;
};

struct ClearBoundariesCmd {
    bool operator==(const ClearBoundariesCmd&) const = default;
};

struct SetMutationBehaviorCmd {
    std::string var_name{};
    std::optional<std::string> behavior_name{};
    bool delete_ = false;
    bool operator==(const SetMutationBehaviorCmd&) const = default;
};

struct RegisterMutationCoordsCmd {
    std::string var_name{};
    std::vector<Vec2i> coords{};
    bool operator==(const RegisterMutationCoordsCmd&) const = default;
};

// Batches and sprite state.

struct GfxCommand;

// Executed in order: `commands`, which may hold any kind, further batches
// included, then `pixels`, each as its Pset command would draw it. Pixels
// are kept apart only for compactness (a few bytes each instead of a whole
// command); they mean exactly what Pset commands at the batch's end would.
// No default member initializer: clang would instantiate the vector's
// constructor here, while GfxCommand is still incomplete.
struct BatchCmd {
    std::vector<GfxCommand> commands;
    std::vector<PsetCmd> pixels;
    bool operator==(const BatchCmd&) const;
};

struct SpriteStateUpdateCmd {
    std::vector<SpriteStateUpdateEntry> updates{};
    bool operator==(const SpriteStateUpdateCmd&) const = default;
};

// Gamepads.

struct VirtualGamepadVisibleCmd {
    bool visible = false;
    bool operator==(const VirtualGamepadVisibleCmd&) const = default;
};

struct GamepadMapButtonCmd {
    std::string button{};
    std::string key{};
    bool operator==(const GamepadMapButtonCmd&) const = default;
};

struct GamepadResetCmd {
    bool operator==(const GamepadResetCmd&) const = default;
};

struct PhysicalGamepadEnabledCmd {
    bool enabled = false;
    bool operator==(const PhysicalGamepadEnabledCmd&) const = default;
};

struct GamepadDpadModeCmd {
    bool joystick = false;
    bool operator==(const GamepadDpadModeCmd&) const = default;
};

struct GamepadSetButtonImageCmd {
    std::string button{};
    std::string texture{};
    bool operator==(const GamepadSetButtonImageCmd&) const = default;
};

struct GamepadSetAlphaCmd {
    float alpha = 1.0f;
    bool operator==(const GamepadSetAlphaCmd&) const = default;
};

// Line input and reset.

struct StartLineInputCmd {
    std::optional<std::string> prompt{};
    std::optional<std::uint32_t> x{};
    std::optional<std::uint32_t> y{};
    std::optional<std::string> cursor_char{};  // absent: "_"
    std::optional<Layer> layer{};
    bool operator==(const StartLineInputCmd&) const = default;
};

struct CancelLineInputCmd {
    bool operator==(const CancelLineInputCmd&) const = default;
};

struct ResetGraphicsCmd {
    bool operator==(const ResetGraphicsCmd&) const = default;
};

enum class GfxCommandKind : std::uint8_t {
    CreateWindow,
    CreateTextWindow,
    SetWindowTitle,
    BeginFrame,
    EndFrame,
    LoadTexture,
    LoadSpriteSheet,
    CreateTexture,
    FreeTexture,
    SetTextureFrameSize,
    SetRenderTarget,
    CreateLayer,
    SetLayer,
    SetScroll,
    SetLayerAnimation,
    FreeLayer,
    ResetLayers,
    DestroyLayer,
    CreateTilemap,
    DestroyTilemap,
    Pset,
    Line,
    Circle,
    Polygon,
    Cls,
    PutImage,
    GetImage,
    TextToImage,
    ToSpriteSheet,
    EnableSprite,
    DisableSprite,
    SetSprite,
    MoveSprite,
    HideSprite,
    ShowSprite,
    SetSpriteTag,
    SetPalette,
    SetSpriteBehavior,
    DeleteSpriteBehavior,
    ClearSpriteBehaviors,
    SetSpriteAlpha,
    DefineBehavior,
    DefinePattern,
    SetSpritePattern,
    DeleteSpritePattern,
    EmitParticle,
    CreateShader,
    SetSpriteShader,
    UpdateSpriteShaderParams,
    SetLayerShader,
    UpdateLayerShaderParams,
    LoadFont,
    SetFont,
    SetTextColor,
    SetTextWindow,
    ResetTextWindow,
    Locate,
    Print,
    PrintAt,
    SetCursor,
    AddBoundary,
    DeleteBoundary,
    ClearBoundaries,
    SetMutationBehavior,
    RegisterMutationCoords,
    Batch,
    SpriteStateUpdate,
    VirtualGamepadVisible,
    GamepadMapButton,
    GamepadReset,
    PhysicalGamepadEnabled,
    GamepadDpadMode,
    GamepadSetButtonImage,
    GamepadSetAlpha,
    StartLineInput,
    CancelLineInput,
    ResetGraphics,
};
inline constexpr std::size_t kGfxCommandKindCount = 77;

using GfxCommandVariant = std::variant<
    CreateWindowCmd, CreateTextWindowCmd, SetWindowTitleCmd, BeginFrameCmd, EndFrameCmd,
    LoadTextureCmd, LoadSpriteSheetCmd, CreateTextureCmd, FreeTextureCmd, SetTextureFrameSizeCmd,
    SetRenderTargetCmd, CreateLayerCmd, SetLayerCmd, SetScrollCmd, SetLayerAnimationCmd,
    FreeLayerCmd, ResetLayersCmd, DestroyLayerCmd, CreateTilemapCmd, DestroyTilemapCmd, PsetCmd,
    LineCmd, CircleCmd, PolygonCmd, ClsCmd, PutImageCmd, GetImageCmd, TextToImageCmd,
    ToSpriteSheetCmd, EnableSpriteCmd, DisableSpriteCmd, SetSpriteCmd, MoveSpriteCmd, HideSpriteCmd,
    ShowSpriteCmd, SetSpriteTagCmd, SetPaletteCmd, SetSpriteBehaviorCmd, DeleteSpriteBehaviorCmd,
    ClearSpriteBehaviorsCmd, SetSpriteAlphaCmd, DefineBehaviorCmd, DefinePatternCmd,
    SetSpritePatternCmd, DeleteSpritePatternCmd, EmitParticleCmd, CreateShaderCmd,
    SetSpriteShaderCmd, UpdateSpriteShaderParamsCmd, SetLayerShaderCmd, UpdateLayerShaderParamsCmd,
    LoadFontCmd, SetFontCmd, SetTextColorCmd, SetTextWindowCmd, ResetTextWindowCmd, LocateCmd,
    PrintCmd, PrintAtCmd, SetCursorCmd, AddBoundaryCmd, DeleteBoundaryCmd, ClearBoundariesCmd,
    SetMutationBehaviorCmd, RegisterMutationCoordsCmd, BatchCmd, SpriteStateUpdateCmd,
    VirtualGamepadVisibleCmd, GamepadMapButtonCmd, GamepadResetCmd, PhysicalGamepadEnabledCmd,
    GamepadDpadModeCmd, GamepadSetButtonImageCmd, GamepadSetAlphaCmd, StartLineInputCmd,
    CancelLineInputCmd, ResetGraphicsCmd>;

struct GfxCommand : GfxCommandVariant {
    using GfxCommandVariant::GfxCommandVariant;
    // The special members and equality of a variant this wide are costly to
    // instantiate; they are compiled once, in the component, not in every
    // file that copies a GfxCommand.
    GfxCommand();
    GfxCommand(const GfxCommand& other);
    GfxCommand(GfxCommand&& other) noexcept;
    GfxCommand& operator=(const GfxCommand& other);
    GfxCommand& operator=(GfxCommand&& other) noexcept;
    ~GfxCommand();
    friend bool operator==(const GfxCommand& a, const GfxCommand& b);

    GfxCommandKind kind() const { return static_cast<GfxCommandKind>(index()); }

    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(static_cast<const GfxCommandVariant*>(this));
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(static_cast<GfxCommandVariant*>(this));
    }
};

static_assert(std::variant_size_v<GfxCommandVariant> == kGfxCommandKindCount);

inline bool BatchCmd::operator==(const BatchCmd& other) const {
    return commands == other.commands && pixels == other.pixels;
}

enum class GfxSendStyle : std::uint8_t {
    Send,      // queued; no answer
    Blocking,  // the sender waits for exactly one event
};

// One row of the kind table.
struct GfxCommandKindInfo {
    GfxCommandKind kind{};
    std::string_view name{};
    // One-of tag of the wire message.
    std::uint32_t wire_tag{};
    GfxSendStyle style{};
    // Blocking kinds: the events that may answer. StartLineInput: the events
    // that follow later. Empty for everything else.
    GfxEventKindSet answered_by{};
    // Kinds the interpreter simulates itself; the engine drops them.
    bool ignored_by_engine{};
};

const std::array<GfxCommandKindInfo, kGfxCommandKindCount>& gfx_command_kinds();
const GfxCommandKindInfo& gfx_command_kind_info(GfxCommandKind kind);
std::string_view gfx_command_name(GfxCommandKind kind);
// Writes the kind's name only; commands have no textual form of their own.
std::ostream& operator<<(std::ostream& out, const GfxCommand& command);
inline bool is_blocking(GfxCommandKind kind) {
    return gfx_command_kind_info(kind).style == GfxSendStyle::Blocking;
}

}  // namespace vozorode_protocol
