/*
 * Checks the wire helpers without a network: the exact JSON text of the ready message, the
 * channel, flags and request id of the frames the client sends, and how decode_binary_frame sorts
 * frames into commands or drop reasons. Each test is a table of cases checked in a loop, and every
 * failure is tagged with the case's what.
 */
#include "vezezavor/remote_client/messages.hpp"

#include <gtest/gtest.h>

#include "vezezavor_transport/frame.hpp"

namespace vezezavor::remote_client {
namespace {

namespace vp = vozorode_protocol;
namespace ap = vaduvozovi_protocol;
using vezezavor_transport::Frame;

using Bytes = std::vector<std::uint8_t>;

// Null fields are still written, and keys come out in alphabetical order both at the top level and
// inside each manifest entry: "bb" is inserted first but printed after "aa", and the quotes in a
// name are escaped.
TEST(ReadyMessage, ByteForByte) {
    EXPECT_EQ(ready_message(std::nullopt, std::nullopt, std::nullopt),
              R"({"cache_manifest":null,"cart_game_id":null,"cart_version":null,"type":"ready"})");

    vp::CacheManifest manifest;
    manifest["bb"] = vp::CacheEntry{"sfx/b.wav", "audio", 3, 1700000000};
    manifest["aa"] = vp::CacheEntry{"a \"q\".png", "image", 12, 0};
    EXPECT_EQ(ready_message(manifest, "com.game", "1.2"),
              R"({"cache_manifest":{"aa":{"cachedAt":0,"name":"a \"q\".png","size":12,)"
              R"("type":"image"},"bb":{"cachedAt":1700000000,"name":"sfx/b.wav","size":3,)"
              R"("type":"audio"}},"cart_game_id":"com.game","cart_version":"1.2","type":"ready"})");
    // A file name that is not UTF-8 does not spoil the message.
    manifest["aa"].name = "bad\xFF";
    // The byte 0xFF is replaced by EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_NE(ready_message(manifest, std::nullopt, std::nullopt).find("bad\xEF\xBF\xBD"),
              std::string::npos);
}

// Events go out with flags 0x04 and id 0, and replies with flags 0x01 and the server's id;
// graphics use channel 1 and audio channel 2.
TEST(ReplyFrames, DirectionFlagsAndChannels) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint8_t channel;
        std::uint8_t flags;
        std::uint32_t id;
        std::uint8_t first_payload_byte;  // the event's wire tag and type
    };
    const vp::GfxEvent key(vp::gfx_event::KeyDown{.key = "Space"});
    // The first payload byte is the protobuf key, field number << 3 with wire type 2
    // (length-delimited), so it shows which event field was encoded.
    const Case cases[] = {
        {"graphics event", gfx_event_frame(key), 1, 0x04, 0, (5 << 3) | 2},
        {"graphics reply", gfx_response_frame(vp::GfxEvent(vp::gfx_event::Ack{}), 77), 1, 0x01, 77,
         (27 << 3) | 2},
        {"audio reply", audio_response_frame(ap::AudioEvent(ap::audio_event::CacheMiss{"h"}), 9), 2,
         0x01, 9, (13 << 3) | 2},
    };
    for (const Case& c : cases) {
        auto frame = Frame::decode(c.bytes);
        ASSERT_TRUE(frame) << c.what;
        EXPECT_EQ(frame->channel, c.channel) << c.what;
        EXPECT_EQ(frame->flags, c.flags) << c.what;
        EXPECT_EQ(frame->request_id, c.id) << c.what;
        ASSERT_FALSE(frame->payload.empty()) << c.what;
        EXPECT_EQ(frame->payload[0], c.first_payload_byte) << c.what;
    }
}

// Builds frames with any channel and flags, including ones the client never sends; the encode
// result is used without a check.
Bytes framed(std::uint8_t channel, std::uint8_t flags, std::uint32_t id, Bytes payload) {
    return *Frame{std::move(payload), id, channel, flags}.encode();
}

TEST(DecodeBinaryFrame, CommandsAndWhatIsDropped) {
    // Hand-written protobuf bytes: a key byte, a length of 1 and then a single 0x00 byte.
    const Bytes cls = {(21 << 3) | 2, 0x01, 0x00};   // GfxCommandProto{cls: {}}
    const Bytes beep = {(25 << 3) | 2, 0x01, 0x00};  // AudioCommandProto{beep: {}}
    struct Case {
        const char* what;
        Bytes bytes;
        // kind 0 is Gfx and 1 is Audio, compared with the variant's index().
        int kind;  // -1 dropped, else the RemoteCommand index
        bool expects_response;
        const char* why;
    };
    // Flags 0x03 and 0x02 mean a reply is wanted, while 0x01 and 0x04 do not; an empty payload
    // fails to decode, and channels 3 and 6 are dropped.
    const Case cases[] = {
        {"graphics, flags 0x03", framed(1, 0x03, 7, cls), 0, true, ""},
        {"graphics, flags 0x01", framed(1, 0x01, 7, cls), 0, false, ""},
        {"graphics, flags 0x04", framed(1, 0x04, 0, cls), 0, false, ""},
        {"audio, flags 0x02", framed(2, 0x02, 9, beep), 1, true, ""},
        {"shorter than a header", {1, 2, 3}, -1, false, "not a frame"},
        {"payload cut short", Bytes{0, 1, 0, 0, 0, 0, 9, 0, 0, 0, 1}, -1, false, "not a frame"},
        {"reserved channel", framed(3, 0, 0, cls), -1, false, "channel 3"},
        {"purchase channel", framed(6, 0, 0, cls), -1, false, "channel 6"},
        {"no command", framed(1, 0x02, 1, {}), -1, false, "does not decode"},
        {"malformed payload", framed(2, 0, 0, {0xFF}), -1, false, "does not decode"},
    };
    for (const Case& c : cases) {
        auto command = decode_binary_frame(c.bytes);
        if (c.kind < 0) {
            ASSERT_FALSE(command) << c.what;
            EXPECT_NE(command.error().find(c.why), std::string::npos)
                << c.what << ": " << command.error();
            continue;
        }
        ASSERT_TRUE(command) << c.what << ": " << command.error();
        ASSERT_EQ(static_cast<int>(command->index()), c.kind) << c.what;
        if (const auto* gfx = std::get_if<remote_command::Gfx>(&*command)) {
            EXPECT_TRUE(gfx->command.get_if<vp::ClsCmd>()) << c.what;
            EXPECT_EQ(gfx->expects_response, c.expects_response) << c.what;
            // The expected id is read back from the frame header itself, so the graphics cases can
            // use different ids.
            EXPECT_EQ(gfx->request_id, Frame::decode(c.bytes)->request_id) << c.what;
        } else {
            const auto& audio = std::get<remote_command::Audio>(*command);
            EXPECT_TRUE(audio.command.get_if<ap::audio_command::Beep>()) << c.what;
            EXPECT_EQ(audio.expects_response, c.expects_response) << c.what;
            // The single audio case was framed with id 9.
            EXPECT_EQ(audio.request_id, 9u) << c.what;
        }
    }
}

}  // namespace
}  // namespace vezezavor::remote_client
