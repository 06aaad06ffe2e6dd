// Graphics events on the wire: canonical proto3 bytes, checked against the
// byte examples and read back by the protocol-buffers runtime.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/testing/hex.hpp"
#include "vozorode_protocol/conversions.hpp"
#include "vozorode_wire.pb.h"

namespace {

namespace pb = vozorode_wire;
using namespace vozorode_protocol;
using common::testing::to_hex;

// Encodes GfxEvent values with encode_gfx_event and checks the bytes two ways: against fixed hex
// strings through encoded, and by parsing them into the generated GfxEventProto through read_back.
// encoded also requires the returned buffer to have no spare capacity, so the encoder must size
// its output exactly. The byte examples fix which values are written and which are left out. The
// read-back tests check that fields reach the runtime's message and that events without maps
// serialize again byte for byte.
std::string encoded(const GfxEvent& event) {
    const auto bytes = encode_gfx_event(event);
    EXPECT_EQ(bytes.capacity(), bytes.size());
    return to_hex(bytes);
}

TEST(WireEvent, ByteExamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CacheManifest empty_entry{{"", CacheEntry{}}};
    // An empty event still writes its member with length zero, so the kind survives. Zero and
    // empty fields are left out, but a set optional is written even when it holds 0 or an empty
    // string, as the two Ready cases and the first Error case show. A negative integer takes ten
    // varint bytes, negative zero is left out like zero while NaN is written, and a map entry or
    // list element holding only defaults is still written.
    const std::pair<GfxEvent, std::string> cases[] = {
        {GfxEvent::Ack{}, "DA 01 00"},
        {GfxEvent::WindowClosed{}, "12 00"},
        {GfxEvent::MouseMove{0, 0}, "3A 00"},
        {GfxEvent::MouseMove{-1, 0}, "3A 0B 08 FF FF FF FF FF FF FF FF FF 01"},
        {GfxEvent::MobileDetected{false}, "22 00"},
        {GfxEvent::MobileDetected{true}, "22 02 08 01"},
        {GfxEvent::Ready{0u, std::nullopt, std::nullopt, std::nullopt}, "0A 02 08 00"},
        {GfxEvent::Ready{}, "0A 00"},
        {GfxEvent::TransitionFinished{0}, "72 00"},
        {GfxEvent::GamepadDisconnected{0}, "82 01 00"},
        {GfxEvent::GamepadAxis{0, 0, -0.0f}, "8A 01 00"},
        {GfxEvent::GamepadAxis{0, 0, nan}, "8A 01 05 1D 00 00 C0 7F"},
        {GfxEvent::Error{"", std::nullopt, std::nullopt, ""}, "CA 01 02 22 00"},
        {GfxEvent::Error{"m", "op", "friendly", std::nullopt},
         "CA 01 11 0A 01 6D 12 08 66 72 69 65 6E 64 6C 79 1A 02 6F 70"},
        {GfxEvent::CacheManifest{empty_entry}, "A2 01 02 0A 00"},
        {GfxEvent::MutationUpdate{"", {{-1, 2}, {0, 0}}},
         "9A 01 11 12 0D 08 FF FF FF FF FF FF FF FF FF 01 10 02 12 00"},
        {GfxEvent::PixelsReady{7, 1, 1, {1, 2, 3, 4}},
         "D2 01 0C 08 07 10 01 18 01 22 04 01 02 03 04"},
    };
    for (const auto& [event, hex] : cases) EXPECT_EQ(encoded(event), hex) << event;
}

pb::GfxEventProto read_back(const GfxEvent& event) {
    const auto bytes = encode_gfx_event(event);
    pb::GfxEventProto message;
    // ParseFromArray takes an int length, hence the cast.
    EXPECT_TRUE(message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    // Canonical: the runtime writes the same bytes again, maps aside.
    return message;
}

TEST(WireEvent, TheRuntimeReadsBackEveryField) {
    auto ready = read_back(GfxEvent::Ready{
        800u, 600u, true, CacheManifest{{"abc", CacheEntry{"hero.png", "image", 12, 99}}}});
    ASSERT_TRUE(ready.has_ready());
    EXPECT_EQ(ready.ready().width(), 800u);
    EXPECT_EQ(ready.ready().height(), 600u);
    EXPECT_TRUE(ready.ready().is_mobile());
    const auto& entry = ready.ready().cache_manifest().at("abc");
    EXPECT_EQ(entry.name(), "hero.png");
    EXPECT_EQ(entry.type(), "image");
    EXPECT_EQ(entry.size(), 12u);
    EXPECT_EQ(entry.cached_at(), 99u);

    auto key = read_back(GfxEvent::KeyUp{"Left", 80, 3});
    EXPECT_EQ(key.key_up().key(), "Left");
    EXPECT_EQ(key.key_up().scancode(), 80u);
    EXPECT_EQ(key.key_up().modifiers(), 3u);

    auto down = read_back(GfxEvent::MouseDown{3, -20, 40});
    EXPECT_EQ(down.mouse_down().button(), 3u);
    EXPECT_EQ(down.mouse_down().x(), -20);
    EXPECT_EQ(down.mouse_down().y(), 40);

    auto error = read_back(GfxEvent::Error{"boom", "LoadTexture", std::nullopt, "check"});
    EXPECT_EQ(error.error().message(), "boom");
    EXPECT_EQ(error.error().operation(), "LoadTexture");
    // A nullopt friendly message leaves the field unset, not set to an empty string.
    EXPECT_FALSE(error.error().has_friendly_message());
    EXPECT_EQ(error.error().hint(), "check");

    auto loaded = read_back(GfxEvent::ResourceLoaded{"hero", 0u, std::nullopt});
    // A width sent as zero is still present after parsing while the absent height is not, so
    // explicit presence crosses the wire.
    EXPECT_TRUE(loaded.resource_loaded().has_width());
    EXPECT_FALSE(loaded.resource_loaded().has_height());

    auto axis = read_back(GfxEvent::GamepadAxis{1, 2, -0.5f});
    EXPECT_EQ(axis.gamepad_axis().axis(), 2u);
    EXPECT_EQ(axis.gamepad_axis().value(), -0.5f);

    auto mutation = read_back(GfxEvent::MutationUpdate{"M", {{-5, 1LL << 40}}});
    ASSERT_EQ(mutation.mutation_update().coords_size(), 1);
    EXPECT_EQ(mutation.mutation_update().coords(0).x(), -5);
    // 1 << 40 needs more than 32 bits, so y must travel as a 64-bit integer to come back
    // unchanged.
    EXPECT_EQ(mutation.mutation_update().coords(0).y(), 1LL << 40);

    // None of these carries a map, whose entry order the runtime does not fix, so their bytes can
    // be compared exactly.
    const GfxEvent canonical[] = {
        GfxEvent::TransitionStarted{3, "MELT"}, GfxEvent::LineInputComplete{"héllo"},
        GfxEvent::GamepadButton{1, 9, true},    GfxEvent::MouseWheel{0, -3},
        GfxEvent::WindowResized{640, 480},      GfxEvent::CacheMiss{"abc"}};
    for (const GfxEvent& event : canonical) {
        const auto bytes = encode_gfx_event(event);
        // The runtime's own serialization must equal the encoder's bytes, which shows the
        // encoder's output is canonical.
        EXPECT_EQ(read_back(event).SerializeAsString(), std::string(bytes.begin(), bytes.end()))
            << event;
    }
}

}  // namespace
