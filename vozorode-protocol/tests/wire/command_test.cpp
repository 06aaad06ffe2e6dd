// The graphics command payload: decoding rules of the envelope and the
// member messages, and the conversion of each into a GfxCommand.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/testing/hex.hpp"
#include "vozorode_protocol/conversions.hpp"
#include "vozorode_wire.pb.h"
#include "wire_bytes.hpp"

namespace {

namespace pb = vozorode_wire;
using namespace vozorode_protocol;
using common::testing::from_hex;
using protowire::WireError;
using protowire::WireFault;
using Path = std::vector<std::string>;
using namespace wire_bytes;

// Decodes a payload that must succeed. On failure it records the error text and returns an empty
// GfxCommand, so the caller's comparison fails without reading an error value.
GfxCommand decoded(const std::vector<std::uint8_t>& payload) {
    auto command = decode_gfx_command(payload);
    EXPECT_TRUE(command) << command.error().text();
    return command ? *command : GfxCommand{};
}

// These overloads take raw text built with the wire_bytes helpers or a generated protobuf message,
// each turned into bytes first.
GfxCommand decoded(std::string_view payload) {
    return decoded(bytes(payload));
}
GfxCommand decoded(const google::protobuf::Message& message) {
    return decoded(bytes(message));
}

// Decodes a payload that must be refused and returns its error. If the payload decoded, the
// failure names the command kind and a default WireError is returned.
WireError refused(std::string_view payload) {
    auto command = decode_gfx_command(bytes(payload));
    EXPECT_FALSE(command) << "decoded to " << (command ? gfx_command_name(command->kind()) : "");
    return command ? WireError{} : command.error();
}

// Turns spaced hex into raw bytes held in a string, for payloads that refused() takes as text.
std::string hex_text(std::string_view hex) {
    const auto raw = from_hex(hex);
    return {raw.begin(), raw.end()};
}

// A member of the envelope: its tag with a length-delimited body.
std::string member(std::uint32_t tag, std::string_view body) {
    return ld(tag, body);
}

// Wraps a command in the given number of batches: at each level it becomes element field 1 inside
// a tag-60 member.
std::string nested_in_batches(std::string command, int levels) {
    for (int i = 0; i < levels; ++i) command = member(60, ld(1, command));
    return command;
}

// A Pset member whose body sets three fields, an empty BeginFrame member, and an empty batch
// member, which becomes a BatchCmd with no commands.
TEST(WireCommand, ByteExamplesOfTheEnvelope) {
    EXPECT_EQ(decoded(from_hex("8A 01 06 08 0A 10 14 18 0F")),
              GfxCommand(PsetCmd{10, 20, 15, std::nullopt}));
    EXPECT_EQ(decoded(from_hex("22 00")), GfxCommand(BeginFrameCmd{}));
    EXPECT_EQ(decoded(from_hex("E2 03 00")), GfxCommand(BatchCmd{}));
    // A stray field inside an empty member is skipped.
    EXPECT_EQ(decoded(from_hex("22 02 18 01")), GfxCommand(BeginFrameCmd{}));
}

// Each of these tags carries an empty message and maps to a command with no fields.
TEST(WireCommand, TheSevenEmptyMembersBecomeTheirKinds) {
    const std::pair<std::uint32_t, GfxCommand> cases[] = {
        {4, BeginFrameCmd{}},       {5, EndFrameCmd{}},      {16, ResetLayersCmd{}},
        {54, ClearBoundariesCmd{}}, {64, GamepadResetCmd{}}, {68, CancelLineInputCmd{}},
        {69, ResetGraphicsCmd{}},
    };
    for (const auto& [tag, command] : cases) EXPECT_EQ(decoded(member(tag, "")), command) << tag;
}

// None of these payloads yields a command: an empty payload, a bare varint field 57, members 57,
// 58 and 59, and the last of these followed by field 81. Each is refused as Unconvertible with
// kMissingGfxCommand.
TEST(WireCommand, APayloadWithoutCommandIsNotConverted) {
    for (const std::string& payload :
         {std::string(), vf(57, 1), member(57, ""), member(58, "x"), member(59, "") + vf(81, 3)}) {
        const WireError error = refused(payload);
        EXPECT_EQ(error.fault, WireFault::Unconvertible);
        EXPECT_EQ(error.detail, kMissingGfxCommand);
    }
    // Also as an element of a batch, which then refuses the whole batch.
    const WireError error = refused(member(60, ld(1, member(17, "")) + ld(1, "")));
    EXPECT_EQ(error.detail, kMissingGfxCommand);
    // The path names the empty second element, at index 1.
    EXPECT_EQ(error.path, Path{"BatchCmd.commands[1]"});
}

// With two different members, the later Line replaces the earlier Pset. With the same member
// twice, the bodies merge: x comes from the first and y from the second.
TEST(WireCommand, TheLastMemberWinsAndARepeatedMemberMerges) {
    EXPECT_EQ(decoded(member(17, vf(1, 5)) + member(18, vf(1, 7))), GfxCommand(LineCmd{.x1 = 7}));
    EXPECT_EQ(decoded(member(17, vf(1, 5)) + member(17, vf(2, 7))),
              GfxCommand(PsetCmd{.x = 5, .y = 7}));
}

TEST(WireCommand, ABatchKeepsItsOrderAndNestsUpToTheBudget) {
    const std::string pset = member(17, vf(1, 1));
    const std::string line = member(18, vf(1, 2));
    const std::string cls = member(21, "");
    EXPECT_EQ(decoded(member(60, ld(1, pset) + ld(1, line) + ld(1, cls))),
              GfxCommand(BatchCmd{{PsetCmd{.x = 1}, LineCmd{.x1 = 2}, ClsCmd{}}}));

    // Each level of batch costs two levels of nesting.
    GfxCommand expected = PsetCmd{.x = 1};
    // 49 wrapped levels still decode to 49 nested BatchCmd, while 50 levels exceed the nesting
    // budget and are refused as TooDeep.
    for (int i = 0; i < 49; ++i) expected = BatchCmd{{expected}};
    EXPECT_EQ(decoded(nested_in_batches(pset, 49)), expected);
    EXPECT_EQ(refused(nested_in_batches(pset, 50)).fault, WireFault::TooDeep);
}

// Each case names the expected fault and path; a path lists the innermost field first and ends at
// GfxCommandProto.
TEST(WireCommand, MalformedBytesAreRefusedWithTheirPath) {
    struct Case {
        std::string payload;
        WireFault fault;
        Path path;
    };
    const Path top{"GfxCommandProto"};
    const Path in_pset{"PsetCmd.x", "GfxCommandProto.command"};
    // Nine 0xFF bytes carry 63 bits, so a tenth byte may add only one more: 0x7F in that place, or
    // an eleventh byte, makes the varint overlong. A key of 1<<35, shifted right past the three
    // wire-type bits, names field 2^32, which is above 32 bits.
    const Case cases[] = {
        // A member that is not length-delimited.
        {vf(17, 0), WireFault::WrongWireType, {"GfxCommandProto.command"}},
        // A defined field with a foreign wire type.
        {member(17, f32(1, 1.0f)), WireFault::WrongWireType, in_pset},
        {member(1, vf(3, 1)),
         WireFault::WrongWireType,
         {"CreateWindowCmd.scale_x", "GfxCommandProto.command"}},
        // A body one byte longer than what remains.
        {hex_text("8A 01 07 08 0A 10 14 18 0F"), WireFault::Truncated, {"GfxCommandProto.command"}},
        // A value cut off inside its member.
        {member(17, "\x08"), WireFault::Truncated, in_pset},
        {member(17, key(1, 0) + "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F"),
         WireFault::OverlongVarint, in_pset},
        {member(17, key(1, 0) + std::string(10, '\xFF') + "\x01"), WireFault::OverlongVarint,
         in_pset},
        // Keys: field number 0, wire types 6 and 7, above 32 bits.
        {key(0, 0) + "\x01", WireFault::BadKey, top},
        {key(9, 6), WireFault::BadKey, top},
        {key(9, 7), WireFault::BadKey, top},
        {varint(std::uint64_t{1} << 35), WireFault::BadKey, top},
        {member(17, key(0, 2) + "\x00"), WireFault::BadKey, {"PsetCmd", "GfxCommandProto.command"}},
        // Groups: closed without being opened, by another number, or never.
        {key(57, 4), WireFault::BadGroup, top},
        {key(57, 3) + key(58, 4), WireFault::BadGroup, top},
        {key(57, 3) + vf(1, 1), WireFault::BadGroup, top},
        // Text that is not UTF-8.
        {member(49, ld(1, "\xC3\x28")),
         WireFault::InvalidUtf8,
         {"PrintCmd.text", "GfxCommandProto.command"}},
        {member(49, ld(1, "\xED\xA0\x80")),
         WireFault::InvalidUtf8,
         {"PrintCmd.text", "GfxCommandProto.command"}},
    };
    for (const Case& c : cases) {
        const WireError error = refused(c.payload);
        EXPECT_EQ(error.fault, c.fault) << error.text();
        EXPECT_EQ(error.path, c.path) << error.text();
    }
}

// Unknown fields 90 to 94 of every valid wire type are skipped, both inside Pset and after it,
// including group 94, which holds a field 1. That inner field 1 does not overwrite x=3.
TEST(WireCommand, UndefinedFieldsAreSkippedWithAnyValidWireType) {
    const std::string unknown = vf(90, 1) + f64(91, 1.0) + ld(92, "junk") + f32(93, 1.0f) +
                                key(94, 3) + vf(1, 5) + key(94, 4);
    EXPECT_EQ(decoded(member(17, vf(1, 3) + unknown + vf(2, 4)) + unknown),
              GfxCommand(PsetCmd{.x = 3, .y = 4}));
}

// -5 arrives either as the ten-byte varint or as 0xFFFFFFFB, and 2^32+5 keeps only its low 32
// bits, 5. Layers, palette values and layer shader ids keep 8 bits (300 gives 44, 258 gives 2, 511
// gives 255, 257 gives 1). Sprite ids keep 16 bits (70000 gives 4464, -1 gives 0xFFFF, 65537 gives
// 1).
TEST(WireCommand, IntegersKeepTheirLowBitsAndLayersAndSpritesNarrow) {
    // -5 as the ten-byte sign extension and as its five-byte 32-bit pattern.
    EXPECT_EQ(decoded(member(18, vf(1, -5))), GfxCommand(LineCmd{.x1 = -5}));
    EXPECT_EQ(decoded(member(18, key(1, 0) + varint(0xFFFFFFFBu))), GfxCommand(LineCmd{.x1 = -5}));
    // A varint of 2^32 + 5 reads as 5.
    EXPECT_EQ(decoded(member(42, vf(6, (std::int64_t{1} << 32) + 5))),
              GfxCommand(EmitParticleCmd{.ticks_to_live = 5}));

    EXPECT_EQ(decoded(member(17, vf(4, 300))), GfxCommand(PsetCmd{.layer = 44}));
    EXPECT_EQ(decoded(member(17, vf(4, 258))), GfxCommand(PsetCmd{.layer = 2}));
    // A present layer 0 is not an absent layer.
    EXPECT_EQ(decoded(member(17, vf(4, 0))), GfxCommand(PsetCmd{.layer = 0}));
    // Tilemap layer 256 narrows to 0, and the absent speed takes its default of 60.
    EXPECT_EQ(decoded(member(76, vf(1, 256))),
              GfxCommand(CreateTilemapCmd{.layer_id = 0, .speed_fps = 60.0f}));
    EXPECT_EQ(decoded(member(28, vf(1, 70000))), GfxCommand(SetSpriteCmd{.id = 4464}));
    EXPECT_EQ(decoded(member(26, vf(1, -1))), GfxCommand(EnableSpriteCmd{.id = 0xFFFF}));
    // A sprite's layer, field 11, narrows to 8 bits like the others: 300 gives 44.
    EXPECT_EQ(decoded(member(28, vf(11, 300))), GfxCommand(SetSpriteCmd{.layer = 44}));
    EXPECT_EQ(decoded(member(71, vf(1, 65537))), GfxCommand(SetSpriteShaderCmd{.id = 1}));
    EXPECT_EQ(decoded(member(73, vf(1, 257))), GfxCommand(SetLayerShaderCmd{.id = 1}));
    EXPECT_EQ(decoded(member(6, vf(4, 300))), GfxCommand(LoadTextureCmd{.slot = 44}));
    EXPECT_EQ(decoded(member(33, vf(1, 300) + vf(2, 511))),
              GfxCommand(SetPaletteCmd{.index = 44, .r = 255}));
    // The boundary's layer keeps all 32 bits.
    EXPECT_EQ(decoded(member(52, vf(6, 300))), GfxCommand(AddBoundaryCmd{.layer = 300u}));
}

// Field 2, packed as one run, gives 1, 2, and 258 narrowed to 2. Tiles may mix packed runs and
// single varints and keep arrival order, and an empty packed run adds nothing: the result is 4, 5,
// 6, -1.
TEST(WireCommand, RepeatedIntegersArriveFramedEitherWay) {
    const std::string packed = ld(2, varint(1) + varint(2) + varint(258));
    EXPECT_EQ(decoded(member(15, packed)),
              GfxCommand(SetLayerAnimationCmd{.frame_layer_ids = {1, 2, 2}}));
    const std::string tiles = ld(7, varint(4) + varint(5)) + vf(7, 6) + vf(7, -1) + ld(7, "");
    auto tilemap = decoded(member(76, tiles));
    EXPECT_EQ(tilemap.get_if<CreateTilemapCmd>()->tiles, (std::vector<std::int32_t>{4, 5, 6, -1}));
    // A packed run cut inside a varint.
    EXPECT_EQ(refused(member(76, ld(7, "\x80"))).fault, WireFault::Truncated);
}

// A tilemap speed that is absent, 0 or -0 becomes 60; a value such as 0.5 is kept.
TEST(WireCommand, TheTilemapSpeedZeroIsSixty) {
    const std::pair<std::string, float> cases[] = {
        {"", 60.0f}, {f32(9, 0.0f), 60.0f}, {f32(9, -0.0f), 60.0f}, {f32(9, 0.5f), 0.5f}};
    for (const auto& [body, speed] : cases)
        EXPECT_EQ(decoded(member(76, body)).get_if<CreateTilemapCmd>()->speed_fps, speed);
}

// Negative zero keeps its sign, and NaN stays NaN.
TEST(WireCommand, FloatsAreCarriedAsTheyCame) {
    auto alpha = decoded(member(37, f32(2, -0.0f))).get_if<SetSpriteAlphaCmd>()->alpha;
    EXPECT_TRUE(std::signbit(alpha));
    auto nan = decoded(member(80, f32(1, std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(nan.get_if<GamepadSetAlphaCmd>()->alpha));
    EXPECT_EQ(decoded(member(80, f32(1, 1.5f))), GfxCommand(GamepadSetAlphaCmd{1.5f}));
}

// An absent effect field stays nullopt. Codes 0, 4 and 5 map to Fade, WipeX and WipeY, and the
// unlisted codes 9 and -1 also give Fade.
TEST(WireCommand, ClsEffectCodesMapToTransitions) {
    const std::pair<std::string, std::optional<TransitionEffect>> cases[] = {
        {"", std::nullopt},
        {vf(3, 0), TransitionEffect::Fade},
        {vf(3, 4), TransitionEffect::WipeX},
        {vf(3, 5), TransitionEffect::WipeY},
        {vf(3, 9), TransitionEffect::Fade},
        {vf(3, -1), TransitionEffect::Fade},
    };
    for (const auto& [body, effect] : cases)
        EXPECT_EQ(decoded(member(21, body)).get_if<ClsCmd>()->effect, effect);
}

// A field sent with its zero or empty value counts as present: empty data, color 0, cursor 0,
// wrap_x false and empty shader or behavior names stay set, while omitted fields stay nullopt.
TEST(WireCommand, PresenceIsKept) {
    // Data present and empty is not data absent.
    EXPECT_EQ(decoded(member(6, ld(3, "h"))), GfxCommand(LoadTextureCmd{.hash = "h"}));
    EXPECT_EQ(decoded(member(6, ld(2, ""))), GfxCommand(LoadTextureCmd{.data = ""}));
    EXPECT_EQ(decoded(member(45, vf(1, 3))), GfxCommand(SetTextColorCmd{3, std::nullopt}));
    EXPECT_EQ(decoded(member(45, vf(1, 3) + vf(2, 0))), GfxCommand(SetTextColorCmd{3, 0}));
    EXPECT_EQ(decoded(member(48, vf(3, 0))), GfxCommand(LocateCmd{.cursor = 0}));
    EXPECT_EQ(decoded(member(13, vf(1, 2) + vf(3, 0))),
              GfxCommand(SetLayerCmd{.id = 2, .wrap_x = false}));
    EXPECT_EQ(decoded(member(71, vf(1, 1))), GfxCommand(SetSpriteShaderCmd{.id = 1}));
    EXPECT_EQ(decoded(member(71, vf(1, 1) + ld(2, ""))),
              GfxCommand(SetSpriteShaderCmd{.id = 1, .shader = ""}));
    EXPECT_EQ(decoded(member(55, ld(2, ""))),
              GfxCommand(SetMutationBehaviorCmd{.behavior_name = ""}));
}

TEST(WireCommand, EmptyMessagesTakeTheWireDefaults) {
    // Not the in-process defaults: an absent scale is 0, an omitted visible
    // flag places a hidden sprite.
    EXPECT_EQ(decoded(member(1, "")), GfxCommand(CreateWindowCmd{.scale_x = 0, .scale_y = 0}));
    EXPECT_EQ(decoded(member(28, "")), GfxCommand(SetSpriteCmd{}));
    EXPECT_EQ(decoded(member(37, "")), GfxCommand(SetSpriteAlphaCmd{.alpha = 0.0f}));
    EXPECT_EQ(decoded(member(42, "")), GfxCommand(EmitParticleCmd{}));
    EXPECT_EQ(decoded(member(14, "")), GfxCommand(SetScrollCmd{}));
    // A varint of 2 is read as true.
    EXPECT_EQ(decoded(member(62, vf(1, 2))), GfxCommand(VirtualGamepadVisibleCmd{true}));
    // Of two button strings, the last one, B, is kept.
    EXPECT_EQ(decoded(member(63, ld(1, "A") + ld(1, "B"))),
              GfxCommand(GamepadMapButtonCmd{.button = "B"}));
}

// Each vertex carries only what was set: the first has x and y, the second u and v, with its x and
// y left at zero. Adding a shader name and params leaves the decoded result unchanged.
TEST(WireCommand, PolygonDropsItsShaderAndKeepsVertexPresence) {
    pb::GfxCommandProto message;
    pb::PolygonCmd& polygon = *message.mutable_polygon();
    auto* vertex = polygon.add_vertices();
    vertex->set_x(1.5f);
    vertex->set_y(2.0f);
    auto* textured = polygon.add_vertices();
    textured->set_u(0.0f);
    textured->set_v(1.0f);
    polygon.set_color(3);
    const GfxCommand expected = PolygonCmd{{{1.5f, 2.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}, 3};
    EXPECT_EQ(decoded(message), expected);
    polygon.set_shader("wave");
    polygon.add_shader_params()->set_name("a");
    polygon.add_shader_params()->set_name("b");
    EXPECT_EQ(decoded(message), expected);
}

TEST(WireCommand, PutImageMapsRegionsAndScales) {
    // A single empty map row becomes a map with one empty row, not an empty map.
    EXPECT_EQ(decoded(member(22, "")), GfxCommand(PutImageCmd{}));
    EXPECT_EQ(decoded(member(22, ld(14, ""))).get_if<PutImageCmd>()->map,
              (std::vector<std::vector<std::int32_t>>{{}}));
    // A region sent twice merges field by field.
    auto put = decoded(member(
        22, ld(11, vf(1, 5)) + ld(11, vf(3, 9)) + ld(6, f32(1, 2.0f)) + ld(6, f32(2, 3.0f))));
    // Region fields 1 and 3, sent in two bodies, merge to {5, 0, 9, 0}, and scale x and y from two
    // bodies merge to {2, 3}.
    EXPECT_EQ(put.get_if<PutImageCmd>()->region, (Rect{5, 0, 9, 0}));
    EXPECT_EQ(put.get_if<PutImageCmd>()->scale, (Vec2f{2.0f, 3.0f}));
    // Point2F fields in the 64-bit wire form are refused.
    EXPECT_EQ(refused(member(22, ld(6, f64(1, 2.0)))).path,
              (Path{"Point2F.x", "PutImageCmd.scale", "GfxCommandProto.command"}));
}

// Param slots become a name-to-slot map in which the later duplicate wins (speed gives 5), image
// bindings become a name-to-binding map, and a default with no value maps to 0.0. An empty
// create_shader member gives the default command.
TEST(WireCommand, ShaderListsBecomeMapsWhereTheLaterNameWins) {
    pb::GfxCommandProto message;
    auto& shader = *message.mutable_create_shader();
    shader.set_name("wave");
    auto* slot = shader.add_param_slots();
    slot->set_name("speed");
    slot->set_slot(1);
    slot = shader.add_param_slots();
    slot->set_name("speed");
    slot->set_slot(5);
    auto* binding = shader.add_image_bindings();
    binding->set_name("tex");
    binding->set_binding(2);
    shader.add_defaults()->set_name("Speed");
    EXPECT_EQ(decoded(message), GfxCommand(CreateShaderCmd{
                                    "wave", "", {{"speed", 5}}, {{"tex", 2}}, {{"Speed", 0.0f}}}));
    EXPECT_EQ(decoded(member(70, "")), GfxCommand(CreateShaderCmd{}));

    pb::GfxCommandProto update;
    auto& params = *update.mutable_update_layer_shader_params();
    // Layer id 258 narrows to 2, and of the two params named a the later value, 2.0, is kept.
    params.set_id(258);
    params.set_tick(7);
    for (float value : {1.0f, 2.0f}) {
        auto* entry = params.add_params();
        entry->set_name("a");
        entry->set_value(value);
    }
    EXPECT_EQ(decoded(update), GfxCommand(UpdateLayerShaderParamsCmd{2, {{"a", 2.0f}}, 7}));
}

// The first entry checks narrowing (70000 gives 4464), the presence of false and empty values, and
// an origin with only x set. The second entry sets nothing but frame 0.
TEST(WireCommand, SpritesAndTheirStateUpdates) {
    pb::GfxCommandProto message;
    auto& updates = *message.mutable_sprite_state_update();
    auto* first = updates.add_updates();
    first->set_id(70000);
    first->set_x(1.0f);
    first->set_flip_x(false);
    first->set_texture("");
    first->mutable_origin()->set_x(4.0f);
    auto* second = updates.add_updates();
    second->set_frame(0);
    SpriteStateUpdateEntry one{.id = 4464, .x = 1.0f};
    one.flip_x = false;
    one.texture = "";
    one.origin = Vec2f{4.0f, 0.0f};
    SpriteStateUpdateEntry two{};
    two.frame = 0u;
    EXPECT_EQ(decoded(message), GfxCommand(SpriteStateUpdateCmd{{one, two}}));

    // One malformed entry refuses them all.
    const std::string entries = ld(1, vf(1, 1)) + ld(1, f32(2, 1.0f) + vf(3, 1)) + ld(1, "");
    // The second entry sends y (field 3) as a varint, so the whole update is refused, with a path
    // that runs through that entry.
    EXPECT_EQ(refused(member(61, entries)).path,
              (Path{"SpriteStateUpdateEntryProto.y", "SpriteStateUpdateCmd.updates",
                    "GfxCommandProto.command"}));

    // Two bounding boxes merge; an undefined field 18 is skipped.
    auto sprite = decoded(
        member(28, ld(15, f32(1, 1.0f)) + ld(15, f32(4, 2.0f)) + vf(18, 1) + vf(5, 0) + vf(13, 1)));
    // The two bounding boxes merge, taking field 1 from the first and field 4 from the second;
    // field 5 gives frame 0, and field 13 gives visible true.
    EXPECT_EQ(sprite, GfxCommand(SetSpriteCmd{
                          .frame = 0u, .visible = true, .bbox = BBox{1.0f, 0.0f, 0.0f, 2.0f}}));
}

// Points keep their order and negative values; the second point sets only y, so its x is 0.
TEST(WireCommand, MutationPointsKeepTheirOrderAndSign) {
    pb::GfxCommandProto message;
    auto& coords = *message.mutable_register_mutation_coords();
    coords.set_var_name("M");
    auto* point = coords.add_coords();
    point->set_x(-3);
    point->set_y(4);
    coords.add_coords()->set_y(-7);
    EXPECT_EQ(decoded(message), GfxCommand(RegisterMutationCoordsCmd{"M", {{-3, 4}, {0, -7}}}));
    EXPECT_EQ(decoded(member(56, "")), GfxCommand(RegisterMutationCoordsCmd{}));
}

// The loop builds 65537 empty batch elements, and the payload is refused as TooManyElements rather
// than for the empty elements lacking a command.
TEST(WireCommand, ElementsBeyondTheCapRefuseThePayload) {
    std::string many;
    for (int i = 0; i <= 65536; ++i) many += ld(1, "");
    EXPECT_EQ(refused(member(60, many)).fault, WireFault::TooManyElements);
}

}  // namespace
