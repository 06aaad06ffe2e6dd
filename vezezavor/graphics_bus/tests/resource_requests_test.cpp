/*
 * Checks how GraphicsBus turns blocking resource requests (textures, fonts, sprite sheets, text
 * images, sprite-sheet packing and shaders) into commands sent to a recording host, and how it
 * maps the host's scripted replies to results. A CacheManifest event tells the bus which content
 * hashes the engine holds; loads whose hash is listed go out without data, and one CacheMiss
 * brings exactly one resend carrying the data. A reply of the wrong kind becomes an "Unexpected
 * response to ..." error naming the request, with "retry" added after a resend. An engine error is
 * returned as its message, except that a refusal for want of room counts as success without an
 * image for picture requests, though not for fonts.
 */
#include "test_support.hpp"

#include "deveviduvi/content_hash.hpp"
#include "vozorode_protocol/no_room.hpp"

#include <gtest/gtest.h>

namespace vezezavor {
namespace {

using namespace vozorode_protocol;
using testing::BusFixture;
using testing::error_event;
using K = GfxCommandKind;
using Image = GraphicsBus::Image;

// A fixed payload; every load below expects the content hash computed from it.
constexpr const char* kHello = "aGVsbG8=";
// The dereference assumes compute_hash_base64 succeeds for this payload.
const std::string kHelloHash = *deveviduvi::compute_hash_base64(kHello);

// Builds a ResourceLoaded reply; width and height stay empty unless given, which decides the size
// text_to_image reports.
GfxEvent loaded(std::string name, std::optional<std::uint32_t> w = std::nullopt,
                std::optional<std::uint32_t> h = std::nullopt) {
    return GfxEvent::ResourceLoaded{std::move(name), w, h};
}

void cache(BusFixture& f, const std::string& hash) {
    // A manifest listing one hash with a default entry, so later loads of content with that hash
    // are first sent without data.
    f.bus.handle_input_event(GfxEvent::CacheManifest{CacheManifest{{hash, CacheEntry{}}}});
}

// An engine Error whose text comes from no_room_message; the bus reads it as a refusal for want of
// room rather than as a failure.
const GfxEvent kNoRoom = testing::error_event(no_room_message(16, 16, 1024, 1024));

// "made", "no room" or the error.
std::string outcome(const GraphicsBus::ImageStatus& result) {
    // A failure yields its error text; a success is either Image::Made or the refusal for want of
    // room.
    if (!result) return result.error();
    return *result == Image::Made ? "made" : "no room";
}

TEST(GraphicsBusLoads, LocalLoadCarriesDataAndHash) {
    BusFixture f;
    // No manifest has been sent, so the engine is not known to hold the hash and each load carries
    // its data as well as its hash.
    ASSERT_TRUE(f.bus.load_texture_blocking("HERO", kHello));
    ASSERT_TRUE(f.bus.load_font_blocking("Mono", kHello));
    const auto textures = f.host.commands_of<LoadTextureCmd>();
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(
        textures[0],
        (LoadTextureCmd{.name = "HERO", .data = kHello, .hash = kHelloHash, .slot = std::nullopt}));
    EXPECT_EQ(
        f.host.commands_of<LoadFontCmd>().at(0),
        (LoadFontCmd{.name = "Mono", .data = kHello, .hash = kHelloHash, .slot = std::nullopt}));
}

TEST(GraphicsBusLoads, OneCacheMissCausesExactlyOneResendWithData) {
    BusFixture f;
    cache(f, kHelloHash);
    // reply_next queues the host's answer to the next command; this miss answers the hash-only
    // first attempt.
    f.host.reply_next(GfxEvent::CacheMiss{kHelloHash});
    ASSERT_TRUE(f.bus.load_texture_blocking("HERO", kHello));
    const auto sent = f.host.commands_of<LoadTextureCmd>();
    ASSERT_EQ(sent.size(), 2u);
    // The first attempt sends only the hash, because the manifest lists it.
    EXPECT_EQ(sent[0].data, std::nullopt);
    EXPECT_EQ(sent[0].hash, kHelloHash);
    // The resend carries the data and still names the hash.
    EXPECT_EQ(sent[1].data, kHello);
    EXPECT_EQ(sent[1].hash, kHelloHash);

    // A second miss is not answered with a third request.
    f.host.clear();
    const GfxEvent miss = GfxEvent::CacheMiss{kHelloHash};
    f.host.reply_next(miss);
    // The first miss causes the resend; the second answers the resend and is rejected with the
    // "retry" wording.
    f.host.reply_next(miss);
    auto font = f.bus.load_font_blocking("Mono", kHello);
    ASSERT_FALSE(font);
    EXPECT_EQ(font.error(), "Unexpected response to LoadFont retry: " + debug_text(miss));
    // Two LoadFont commands: the first attempt and one resend, never a third.
    EXPECT_EQ(f.host.count(K::LoadFont), 2u);
}

TEST(GraphicsBusLoads, RepliesToTextureAndFontLoads) {
    struct Case {
        bool cached;
        std::vector<GfxEvent> replies;
        std::string outcome;
    };
    const GfxEvent other = loaded("OTHER");
    // Each case: whether the hash is in the manifest, the replies in order, and the expected
    // outcome. In the cached cases the first reply is always a miss.
    const std::vector<Case> cases = {
        {false, {loaded("HERO")}, "made"},
        {false, {other}, "Unexpected response to LoadTexture: " + debug_text(other)},
        {false, {GfxEvent::WindowClosed{}}, "Window closed"},
        {false, {error_event("bad png")}, "bad png"},
        {false,
         {GfxEvent::Ack{}},
         "Unexpected response to LoadTexture: " + debug_text(GfxEvent::Ack{})},
        {false, {kNoRoom}, "no room"},
        // After a resend any ResourceLoaded counts.
        {true, {GfxEvent::CacheMiss{}, other}, "made"},
        {true, {GfxEvent::CacheMiss{}, error_event("late")}, "late"},
        {true,
         {GfxEvent::CacheMiss{}, GfxEvent::WindowClosed{}},
         "Unexpected response to LoadTexture retry: " + debug_text(GfxEvent::WindowClosed{})},
        {true, {GfxEvent::CacheMiss{}, kNoRoom}, "no room"},
    };
    for (const auto& c : cases) {
        BusFixture f;
        if (c.cached) cache(f, kHelloHash);
        for (const auto& reply : c.replies) f.host.reply_next(reply);
        EXPECT_EQ(outcome(f.bus.load_texture_blocking("HERO", kHello)), c.outcome)
            << debug_text(c.replies.back());
        // One command goes out per scripted reply, so the cached cases count two LoadTexture
        // commands.
        EXPECT_EQ(f.host.count(K::LoadTexture), c.replies.size());
    }
    // A font is no picture: the texture budget never refuses one.
    BusFixture f;
    // For a font the refusal for want of room is an ordinary error whose message is returned.
    f.host.reply_next(kNoRoom);
    EXPECT_EQ(f.bus.load_font_blocking("Mono", kHello).error(),
              kNoRoom.get_if<GfxEvent::Error>()->message);
}

// Every request for an image that the engine answers with a refusal for want
// of room succeeds without the image (the engine told of it).
TEST(GraphicsBusRequests, ImagesRefusedForWantOfRoomAreNoFailure) {
    for (const bool cached : {false, true}) {
        BusFixture f;
        // The sprite-sheet call is given the hash "sheet" itself, so caching that name is what
        // makes its first attempt hash-only.
        if (cached) cache(f, "sheet");
        if (cached) f.host.reply_next(GfxEvent::CacheMiss{});
        f.host.reply_next(kNoRoom);
        EXPECT_EQ(outcome(f.bus.load_spritesheet_blocking_inner("S", kHello, 8, 8, "sheet")),
                  "no room")
            << cached;
    }
    BusFixture f;
    f.host.reply_next(kNoRoom);
    EXPECT_EQ(outcome(f.bus.to_spritesheet_blocking("WALK", {"A", "B"})), "no room");
    f.host.reply_next(kNoRoom);
    // text_to_image returns an optional size; a refusal for want of room succeeds with no size.
    auto text = f.bus.text_to_image_blocking("Hi", "LABEL", 24, std::nullopt);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, std::nullopt);
}

TEST(GraphicsBusLoads, DataThatIsNotBase64TravelsWithoutHash) {
    BusFixture f;
    const GfxEvent miss = GfxEvent::CacheMiss{};
    f.host.reply_next(miss);
    // This text yields no hash, so the data goes out at once; the queued miss still draws a
    // resend, hence two LoadTexture commands.
    ASSERT_TRUE(f.bus.load_texture_blocking("RAW", "not base64!"));
    const auto textures = f.host.commands_of<LoadTextureCmd>();
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].hash, std::nullopt);
    EXPECT_EQ(textures[0].data, "not base64!");

    // A sprite sheet that already sent its data treats a miss as unexpected.
    f.host.reply_next(miss);
    // Without a caller's hash the sprite sheet sends its data at once, and the miss then ends the
    // request after one command.
    auto sheet =
        f.bus.load_spritesheet_blocking_inner("SHEET", "not base64!", 16, 16, std::nullopt);
    ASSERT_FALSE(sheet);
    EXPECT_EQ(sheet.error(), "Unexpected response to LoadSpriteSheet: " + debug_text(miss));
    EXPECT_EQ(f.host.count(K::LoadSpriteSheet), 1u);
}

TEST(GraphicsBusLoads, SpriteSheetUsesTheCallersHash) {
    BusFixture f;
    cache(f, "precomputed");
    f.host.reply_next(GfxEvent::CacheMiss{});
    // The manifest lists the caller's "precomputed" hash, so the first command omits data even
    // though that hash was never derived from the data.
    ASSERT_TRUE(f.bus.load_spritesheet_blocking_inner("TILES", kHello, 32, 16, "precomputed"));
    const auto sheets = f.host.commands_of<LoadSpriteSheetCmd>();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0], (LoadSpriteSheetCmd{.name = "TILES",
                                             .data = std::nullopt,
                                             .frame_width = 32,
                                             .frame_height = 16,
                                             .hash = "precomputed",
                                             .slot = std::nullopt}));
    EXPECT_EQ(sheets[1].data, kHello);
}

TEST(GraphicsBusLoads, ChannelFailureIsReturnedUnchanged) {
    BusFixture f;
    // The next request finds its reply channel closed, and the channel's error text comes back as
    // the result.
    f.host.drop_next();
    auto result = f.bus.load_texture_blocking("HERO", kHello);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "GfxChannel recv response failed: receiving on a closed channel");
}

TEST(GraphicsBusRequests, TextToImageSizeFallsBackToTheFontSize) {
    BusFixture f;
    f.host.reply_next(loaded("LABEL"));
    // The reply has no width or height, so both sides fall back to the font size 24.
    auto size = f.bus.text_to_image_blocking("Hi", "LABEL", 24, std::nullopt);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (std::pair<std::uint32_t, std::uint32_t>{24, 24}));
    f.host.reply_next(loaded("LABEL", 40, 30));
    // Dimensions carried by the reply are used as given, and the font name is passed into the
    // command.
    EXPECT_EQ(*f.bus.text_to_image_blocking("Hi", "LABEL", 24, "Serif"),
              (std::pair<std::uint32_t, std::uint32_t>{40, 30}));
    EXPECT_EQ(f.host.commands_of<TextToImageCmd>().at(1).font_name, "Serif");

    const GfxEvent other = loaded("ELSE");
    f.host.reply_next(other);
    auto wrong = f.bus.text_to_image_blocking("Hi", "LABEL", 24, std::nullopt);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Unexpected response to TextToImage: " + debug_text(other));

    // With no reply queued the host's default answer lets the packing request succeed.
    ASSERT_TRUE(f.bus.to_spritesheet_blocking("WALK", {"A", "B"}));
    EXPECT_EQ(f.host.commands_of<ToSpriteSheetCmd>().at(0),
              (ToSpriteSheetCmd{.output_name = "WALK", .source_images = {"A", "B"}}));
    f.host.reply_next(GfxEvent::WindowClosed{});
    // For packing, as for loads, a closed window is reported as "Window closed".
    EXPECT_EQ(f.bus.to_spritesheet_blocking("WALK", {}).error(), "Window closed");
}

TEST(GraphicsBusRequests, ShadersSucceedOnlyOnAck) {
    BusFixture f;
    ASSERT_TRUE(f.bus.create_shader("WAVE", "fn fs_main() {}", {{"amp", 0}}, {}, {{"amp", 0.5f}}));
    f.host.reply_next(GfxEvent::WindowClosed{});
    // For a shader a closed window is an unexpected response, not "Window closed".
    auto closed = f.bus.create_shader("WAVE", "", {}, {}, {});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(),
              "Unexpected response to CreateShader: " + debug_text(GfxEvent::WindowClosed{}));

    // An empty shader name goes into SetSpriteShaderCmd as an empty optional.
    ASSERT_TRUE(f.bus.set_sprite_shader(7, std::nullopt, {}, {}));
    EXPECT_EQ(f.host.commands_of<SetSpriteShaderCmd>().at(0).shader, std::nullopt);
    // An engine error passes through as its message.
    f.host.reply_next(error_event("Shader 'X' not found"));
    EXPECT_EQ(f.bus.set_layer_shader(2, "X", {}, {}).error(), "Shader 'X' not found");
    // A ResourceLoaded reply does not count as success for a shader request.
    f.host.reply_next(loaded("X"));
    EXPECT_EQ(f.bus.set_layer_shader(2, "X", {}, {}).error(),
              "Unexpected response to SetLayerShader: " + debug_text(loaded("X")));
}

}  // namespace
}  // namespace vezezavor
