/*
 * Checks the graphics event type from several sides: each event kind's integer value, its name and
 * its debug_text rendering, the text form of floats, control characters and cache manifests, deep
 * copying of event payloads, recognition of the no-room refusal by its exact message, and
 * membership in GfxEventKindSet. The kind table and its count assertion work as a pair: a kind
 * added without a row here fails the first test before any row is checked.
 */
#include "vozorode_protocol/gfx_event.hpp"

#include "vozorode_protocol/no_room.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vozorode_protocol {
namespace {

using E = GfxEventKind;

// One row of the kind table: an event, the kind it must report, that kind's integer value, and the
// exact debug text expected for it.
struct EventCase {
    GfxEvent event;
    E kind;
    int index;
    std::string_view text;
};

// A one-entry manifest keyed by the hash "ab12", used both by the kind table and by the manifest
// test, so both render the same entry.
CacheManifest sample_manifest() {
    return {{"ab12", CacheEntry{"hero.png", "image", 2048, 1700000000}}};
}

// Every kind once: its index and its debug text, exactly as users see it.
const EventCase kCases[] = {
    {GfxEvent::Ready{800, 600, false, std::nullopt}, E::Ready, 0,
     "Ready { width: Some(800), height: Some(600), is_mobile: Some(false), cache_manifest: None }"},
    {GfxEvent::WindowClosed{}, E::WindowClosed, 1, "WindowClosed"},
    {GfxEvent::WindowResized{800, 600}, E::WindowResized, 2,
     "WindowResized { width: 800, height: 600 }"},
    {GfxEvent::MobileDetected{true}, E::MobileDetected, 3, "MobileDetected { is_mobile: true }"},
    {GfxEvent::KeyDown{"A", 4, 0}, E::KeyDown, 4,
     "KeyDown { key: \"A\", scancode: 4, modifiers: 0 }"},
    {GfxEvent::KeyUp{"Enter", 40, 3}, E::KeyUp, 5,
     "KeyUp { key: \"Enter\", scancode: 40, modifiers: 3 }"},
    {GfxEvent::MouseMove{-3, 7}, E::MouseMove, 6, "MouseMove { x: -3, y: 7 }"},
    {GfxEvent::MouseDown{0, 10, 20}, E::MouseDown, 7, "MouseDown { button: 0, x: 10, y: 20 }"},
    {GfxEvent::MouseUp{255, 1, 2}, E::MouseUp, 8, "MouseUp { button: 255, x: 1, y: 2 }"},
    {GfxEvent::MouseWheel{0, -1}, E::MouseWheel, 9, "MouseWheel { delta_x: 0, delta_y: -1 }"},
    {GfxEvent::TypingStarted{}, E::TypingStarted, 10, "TypingStarted"},
    {GfxEvent::TypingFinished{}, E::TypingFinished, 11, "TypingFinished"},
    {GfxEvent::TransitionStarted{2, "MELT"}, E::TransitionStarted, 12,
     "TransitionStarted { layer: 2, effect: \"MELT\" }"},
    {GfxEvent::TransitionFinished{200}, E::TransitionFinished, 13,
     "TransitionFinished { layer: 200 }"},
    {GfxEvent::GamepadConnected{1}, E::GamepadConnected, 14, "GamepadConnected { id: 1 }"},
    {GfxEvent::GamepadDisconnected{1}, E::GamepadDisconnected, 15, "GamepadDisconnected { id: 1 }"},
    {GfxEvent::GamepadAxis{0, 3, -0.5f}, E::GamepadAxis, 16,
     "GamepadAxis { id: 0, axis: 3, value: -0.5 }"},
    {GfxEvent::GamepadButton{0, 9, true}, E::GamepadButton, 17,
     "GamepadButton { id: 0, button: 9, pressed: true }"},
    {GfxEvent::MutationUpdate{"PTS", {{1, -2}, {5000000000, 0}}}, E::MutationUpdate, 18,
     "MutationUpdate { var_name: \"PTS\", coords: [(1, -2), (5000000000, 0)] }"},
    {GfxEvent::CacheManifest{sample_manifest()}, E::CacheManifest, 19,
     "CacheManifest { assets: {\"ab12\": CacheEntry { name: \"hero.png\", asset_type: \"image\", "
     "size: 2048, "
     "cached_at: 1700000000 }} }"},
    {GfxEvent::CacheMiss{"ab12"}, E::CacheMiss, 20, "CacheMiss { hash: \"ab12\" }"},
    {GfxEvent::ResourceLoaded{"HERO", 32, std::nullopt}, E::ResourceLoaded, 21,
     "ResourceLoaded { name: \"HERO\", width: Some(32), height: None }"},
    {GfxEvent::LineInputComplete{"say \"hi\" \\ bye"}, E::LineInputComplete, 22,
     "LineInputComplete { text: \"say \\\"hi\\\" \\\\ bye\" }"},
    {GfxEvent::LineInputCancelled{}, E::LineInputCancelled, 23, "LineInputCancelled"},
    {GfxEvent::PixelsReady{7, 1, 1, {255, 0, 16, 128}}, E::PixelsReady, 24,
     "PixelsReady { request_id: 7, width: 1, height: 1, pixels: [255, 0, 16, 128] }"},
    {GfxEvent::Ack{}, E::Ack, 25, "Ack"},
    {GfxEvent::Error{"bad image", "LoadTexture", std::nullopt, "check the file"}, E::Error, 26,
     "Error { message: \"bad image\", operation: Some(\"LoadTexture\"), friendly_message: None, "
     "hint: "
     "Some(\"check the file\") }"},
};

// Walks every row: kind() must match, the enum's integer must equal the row's index, and the debug
// text must match exactly and begin with gfx_event_name of the kind.
TEST(GfxEventKinds, IndicesNamesAndDebugTexts) {
    // ASSERT stops the test when the table size and kGfxEventKindCount disagree, so a new kind
    // cannot pass without a row.
    ASSERT_EQ(std::size(kCases), kGfxEventKindCount);
    for (const auto& c : kCases) {
        // Labels any failure inside the loop with the expected text of the row being checked.
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(c.event.kind(), c.kind);
        EXPECT_EQ(static_cast<int>(c.kind), c.index);
        EXPECT_EQ(debug_text(c.event), c.text);
        // Takes as many leading characters as the name has; for a kind without fields, such as
        // WindowClosed, the whole debug text is the name.
        auto name = debug_text(c.event).substr(0, gfx_event_name(c.kind).size());
        EXPECT_EQ(name, gfx_event_name(c.kind));
    }
}

// Whole values get a trailing ".0", 1e20f and 1.5e-7f use an exponent with a sign and two digits
// ("1.0e+20", "1.5e-07"), and the special values print as "inf" and "NaN".
TEST(GfxEventDebugText, Floats) {
    const std::pair<float, std::string_view> cases[] = {
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {-2.0f, "-2.0"},
        {0.0f, "0.0"},
        {1e20f, "1.0e+20"},
        {1.5e-7f, "1.5e-07"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(debug_text(GfxEvent::GamepadAxis{0, 0, value}),
                  "GamepadAxis { id: 0, axis: 0, value: " + std::string(text) + " }");
    }
}

TEST(GfxEventDebugText, ControlCharactersStayOnOneLine) {
    EXPECT_EQ(debug_text(GfxEvent::LineInputComplete{"a\nb\tc\x01"}),
              "LineInputComplete { text: \"a\\nb\\tc\\u{1}\" }");
}

// An empty but present manifest prints as Some({}), not None; with two entries, "00ff" prints
// before "ab12" although it was added later, so entries come out in key order.
TEST(GfxEventDebugText, ReadyWithAnEmptyAndAFullManifest) {
    EXPECT_EQ(
        debug_text(GfxEvent::Ready{std::nullopt, std::nullopt, std::nullopt, CacheManifest{}}),
        "Ready { width: None, height: None, is_mobile: None, cache_manifest: Some({}) }");
    CacheManifest two = sample_manifest();
    two["00ff"] = CacheEntry{"a.ttf", "font", 1, 2};
    EXPECT_EQ(debug_text(GfxEvent::CacheManifest{two}),
              "CacheManifest { assets: {\"00ff\": CacheEntry { name: \"a.ttf\", asset_type: "
              "\"font\", size: 1, "
              "cached_at: 2 }, \"ab12\": CacheEntry { name: \"hero.png\", asset_type: \"image\", "
              "size: 2048, "
              "cached_at: 1700000000 }} }");
}

// Changing a pixel in the copy leaves the original at 1, so a copied event owns its own pixel
// buffer. The no-response error sets only its message, and every optional field prints as None.
TEST(GfxEvent, CopiesAreDeepAndNoResponseErrorIsBare) {
    GfxEvent original = GfxEvent::PixelsReady{1, 1, 1, {1, 2, 3, 4}};
    GfxEvent copy = original;
    copy.get_if<GfxEvent::PixelsReady>()->pixels[0] = 9;
    EXPECT_EQ(original.get_if<GfxEvent::PixelsReady>()->pixels[0], 1);

    EXPECT_EQ(debug_text(no_response_error()),
              "Error { message: \"No response from graphics engine\", operation: None, "
              "friendly_message: None, "
              "hint: None }");
}

// Only an Error whose message is the refusal itself is one: a load that
// failed for another reason may quote it, and must still stop the program.
TEST(GfxEvent, ARefusalForWantOfRoomIsKnownByItsMessage) {
    // The refusal text for a 16x8 image when 1024 of 1024 MiB are in use; the cases below decide
    // which events count as carrying it.
    const std::string refused = no_room_message(16, 8, 1024, 1024);
    EXPECT_EQ(refused,
              "No room for an image of 16x8: the images and layers of this run already take 1024 "
              "MiB of the 1024 MiB they may use");
    // Only the first case counts: its message is exactly the refusal. Quoting it inside a longer
    // message, putting it in friendly_message, or carrying it in a non-Error event does not.
    const struct {
        GfxEvent event;
        bool no_room;
    } cases[] = {
        {gfx_event::Error{.message = refused, .operation = "LoadTexture"}, true},
        {gfx_event::Error{.message = "Failed to load texture 'a': " + refused}, false},
        {gfx_event::Error{.message = "Image decode error: bad", .friendly_message = refused},
         false},
        {no_response_error(), false},
        {gfx_event::ResourceLoaded{.name = refused}, false},
    };
    // On a mismatch the event itself is streamed into the failure message.
    for (const auto& c : cases) EXPECT_EQ(is_no_room_answer(c.event), c.no_room) << c.event;
}

// Built from an initializer list, the set reports exactly the kinds given; Ack was never added,
// and a default-constructed set is empty.
TEST(GfxEventKindSet, HoldsExactlyItsMembers) {
    GfxEventKindSet set{E::Ready, E::Error};
    EXPECT_TRUE(set.contains(E::Ready));
    EXPECT_TRUE(set.contains(E::Error));
    EXPECT_FALSE(set.contains(E::Ack));
    EXPECT_TRUE(GfxEventKindSet{}.empty());
}

}  // namespace
}  // namespace vozorode_protocol
