// Our side of the interoperability test (interop_test.py), which drives it
// with another protocol-buffers implementation:
//   probe commands   reads "name hex" lines of GfxCommandProto payloads that
//                    the other side encoded, converts each and prints "ok name"
//                    or "FAIL name: why" against the expected command below
//   probe events     prints "name hex" for each event below, for the other
//                    side to decode and check

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/testing/hex.hpp"
#include "vozorode_protocol/conversions.hpp"

namespace {

using namespace vozorode_protocol;

// Maps each case name to the command that the other side's payload must convert to. check_commands
// looks up received names here, so these names must match the ones the other side sends.
std::map<std::string, GfxCommand> expected_commands() {
    // The region mixes set and zero corners, and the map below holds an empty inner row, so zero
    // values and an empty list must both survive the conversion.
    PutImageCmd put{.x = 1, .y = 2, .texture = "t", .alpha = 0.5f, .region = Rect{5, 0, 9, 0}};
    put.map = std::vector<std::vector<std::int32_t>>{{1, 2}, {}};
    SetSpriteCmd sprite{.id = 4464, .x = 1.5f, .y = -2.25f, .texture = "s", .frame = 0u};
    sprite.scale = Vec2f{2.0f, 3.0f};
    sprite.layer = 44;
    sprite.visible = true;
    sprite.bbox = BBox{1.0f, 2.0f, 3.0f, 4.0f};
    // flip_x set to false and texture set to empty are present values, distinct from absent ones,
    // so the payload must mark them as set.
    SpriteStateUpdateEntry entry{.id = 1, .x = 2.0f};
    entry.flip_x = false;
    entry.texture = "";
    return {
        {"pset", PsetCmd{10, 20, 15, std::nullopt}},
        {"pset_layer", PsetCmd{-3, 0, 0, 44}},
        {"line", LineCmd{-5, 2, 7, -9, -1, true, 0, std::nullopt}},
        {"window", CreateWindowCmd{640, 480, 2.0f, 1.5f, "DuzivIRORE", false, true}},
        {"print",
         PrintCmd{.text = "h\xC3\xA9llo \xE2\x9C\x93", .word_wrap = true, .rate = 0u, .layer = 0}},
        {"load_hash", LoadTextureCmd{"hero", std::nullopt, "abc", 44}},
        {"load_empty_data", LoadTextureCmd{"x", "", std::nullopt, std::nullopt}},
        {"sprite", sprite},
        {"tilemap", CreateTilemapCmd{.layer_id = 0,
                                     .width = 2,
                                     .height = 1,
                                     .tiles = {1, -1},
                                     .animations = {{1, {1, 2}, 100}},
                                     .speed_fps = 60.0f}},
        {"cls", ClsCmd{.effect = TransitionEffect::Fade, .speed = 30u}},
        {"shader", SetSpriteShaderCmd{1, "", {{"a", 2.0f}}, {{"t", "img"}}}},
        {"put_image", put},
        {"batch", BatchCmd{{BeginFrameCmd{}, PsetCmd{.x = 1}, EndFrameCmd{}}}},
        {"behavior",
         DefineBehaviorCmd{
             "B",
             {behavior_cmd::Move{VariantValue::Fixed{3.5}, VariantValue::ParamRef{"S", 2.0}},
              behavior_cmd::Shake{VariantValue::VarianceInt{1.0, -5, 7, true}},
              behavior_cmd::Shader{"g"}}}},
        {"pattern",
         DefinePatternCmd{"P",
                          {pattern_step::Behavior{"walk", pattern_step_mode::Duration{5}},
                           pattern_step::Command{pattern_cmd::Fade{0.0}, ""}},
                          true}},
        {"sprite_update", SpriteStateUpdateCmd{{entry}}},
        {"mutation", RegisterMutationCoordsCmd{"M", {{-3, 4}}}},
        {"boundary", AddBoundaryCmd{.tag = "wall", .x1 = 0.5f, .layer = 0u, .solid = true}},
        {"reset", ResetGraphicsCmd{}},
        {"palette", SetPaletteCmd{44, 255, 1, 2, 255}},
    };
}

// Events printed in "events" mode, sorted by name through std::map iteration. ready_zero has a
// width of 0 that is present and every other field absent; manifest holds an empty key with a
// default entry.
std::map<std::string, GfxEvent> events() {
    return {
        {"ack", GfxEvent::Ack{}},
        {"ready", GfxEvent::Ready{800u, 600u, true,
                                  CacheManifest{{"abc", CacheEntry{"hero.png", "image", 12, 99}}}}},
        {"ready_zero", GfxEvent::Ready{0u, std::nullopt, std::nullopt, std::nullopt}},
        {"mouse_move", GfxEvent::MouseMove{-1, 7}},
        {"key_down", GfxEvent::KeyDown{"\xC3\xA9", 4, 1}},
        {"error", GfxEvent::Error{"boom", "LoadTexture", std::nullopt, ""}},
        {"pixels", GfxEvent::PixelsReady{7, 1, 1, {1, 2, 3, 4}}},
        {"axis", GfxEvent::GamepadAxis{1, 2, -0.5f}},
        {"mutation", GfxEvent::MutationUpdate{"M", {{-5, std::int64_t{1} << 40}}}},
        {"manifest", GfxEvent::CacheManifest{{{"", CacheEntry{}}}}},
        {"transition", GfxEvent::TransitionStarted{3, "MELT"}},
    };
}

// Joins the hex digits without spaces and writes "-" for an empty encoding, since the line format
// splits on whitespace and an empty token could not be read back. check_commands turns "-" back
// into an empty payload.
std::string compact_hex(const std::vector<std::uint8_t>& bytes) {
    std::string hex = common::testing::to_hex(bytes);
    std::erase(hex, ' ');
    return hex.empty() ? "-" : hex;
}

// Reads "name hex" pairs until input ends or a read fails, prints one verdict line per pair, and
// returns 1 if any pair failed. A name missing from the expected map fails; expected names that
// never arrive are not reported here.
int check_commands() {
    const auto expected = expected_commands();
    std::string name;
    std::string hex;
    int failed = 0;
    while (std::cin >> name >> hex) {
        if (hex == "-") hex.clear();
        auto command = decode_gfx_command(common::testing::from_hex(hex));
        auto want = expected.find(name);
        if (want == expected.end()) {
            std::cout << "FAIL " << name << ": no expected command\n";
        } else if (!command) {
            std::cout << "FAIL " << name << ": " << command.error().text() << "\n";
        } else if (!(*command == want->second)) {
            std::cout << "FAIL " << name << ": converted to a different " << *command << "\n";
        } else {
            std::cout << "ok " << name << "\n";
            // Only a match skips the failure count below.
            continue;
        }
        ++failed;
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

// Exits with 0 on success, 1 when a command check fails, and 2 for a missing or unknown mode.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "commands") return check_commands();
    if (mode == "events") {
        for (const auto& [name, event] : events())
            std::cout << name << " " << compact_hex(encode_gfx_event(event)) << "\n";
        return 0;
    }
    std::cerr << "usage: probe commands|events\n";
    return 2;
}
