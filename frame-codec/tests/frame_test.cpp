/*
 * Pins the frame wire format with spaced hex fixtures. It checks the exact bytes of two encoded
 * frames, round trips over channels 1 to 6 with edge request ids, empty payloads and trailing
 * bytes, and the error each malformed input yields.
 */
#include "vezezavor_transport/frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/testing/hex.hpp"

namespace {

using common::testing::from_hex;
using common::testing::to_hex;
using vezezavor_transport::Frame;
using vezezavor_transport::FrameError;

// Dereferences the result without checking it, so this is only for frames whose encode succeeds.
std::string encoded(const Frame& frame) {
    return to_hex(*frame.encode());
}

TEST(Frame, EncodesTheHeaderLittleEndianBeforeThePayload) {
    // Aggregate order is payload, request_id, channel, flags. Flags 0x01, channel 2 and id 1 give
    // the header 01 02 01 00 00 00 02 00 00 00.
    const Frame frame{{0xAA, 0xBB}, 1, 2, 0x01};
    EXPECT_EQ(encoded(frame), "01 02 01 00 00 00 02 00 00 00 AA BB");
    const Frame empty{{}, 0x01020304, 6, 0};
    const auto bytes = *empty.encode();
    EXPECT_EQ(to_hex(bytes), "00 06 04 03 02 01 00 00 00 00");
    // Checks the single allocation: an empty payload leaves exactly the header, with no spare
    // capacity.
    EXPECT_EQ(bytes.capacity(), Frame::kHeaderSize);
}

TEST(Frame, DecodesWhatItEncodesOnEveryChannel) {
    for (std::uint8_t channel = 1; channel <= 6; ++channel) {
        for (std::uint32_t id : {0u, 1u, std::numeric_limits<std::uint32_t>::max()}) {
            // Flags 0xFF also sets the undefined bits, so the equality shows that decode keeps
            // every bit.
            const Frame frame{{1, 2, 3}, id, channel, 0xFF};
            auto decoded = Frame::decode(*frame.encode());
            ASSERT_TRUE(decoded) << int{channel};
            EXPECT_EQ(*decoded, frame);
        }
    }
}

TEST(Frame, DecodesAnEmptyPayloadAndIgnoresBytesAfterThePayload) {
    auto empty = Frame::decode(from_hex("04 01 00 00 00 00 00 00 00 00"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->payload.empty());
    EXPECT_EQ(empty->flags, 0x04);

    // Length 1 takes only 2A. The two FF bytes after it lie outside the frame.
    auto trailing = Frame::decode(from_hex("02 02 07 00 00 00 01 00 00 00 2A FF FF"));
    ASSERT_TRUE(trailing);
    EXPECT_EQ(*trailing, (Frame{{0x2A}, 7, 2, 0x02}));
}

TEST(Frame, RefusesWhatIsNotAFrame) {
    struct Case {
        const char* bytes;
        FrameError error;
    };
    // Each case trips only its own check: size first, then channel, then the announced length
    // against the bytes left.
    const Case cases[] = {
        {"", FrameError::TooShort},
        {"00 01 00 00 00 00 00 00 00", FrameError::TooShort},
        {"00 00 00 00 00 00 00 00 00 00", FrameError::BadChannel},
        {"00 07 00 00 00 00 00 00 00 00", FrameError::BadChannel},
        {"00 FF 00 00 00 00 00 00 00 00", FrameError::BadChannel},
        // One payload byte fewer than announced.
        {"00 01 00 00 00 00 02 00 00 00 AA", FrameError::Truncated},
        // A length whose sum with the header would overflow 32 bits.
        {"00 01 00 00 00 00 FF FF FF FF AA", FrameError::Truncated},
    };
    for (const Case& c : cases) {
        auto decoded = Frame::decode(from_hex(c.bytes));
        ASSERT_FALSE(decoded) << c.bytes;
        EXPECT_EQ(decoded.error(), c.error) << c.bytes;
    }
}

TEST(Frame, ReservedChannelsDecodeAndAreNamedForDiagnostics) {
    for (std::uint8_t channel : {3, 4, 5}) {
        // An all-zero header with only the channel byte changed, so a refusal could come only from
        // the channel.
        std::vector<std::uint8_t> bytes = from_hex("00 00 00 00 00 00 00 00 00 00");
        bytes[1] = channel;
        EXPECT_TRUE(Frame::decode(bytes));
        EXPECT_EQ(vezezavor_transport::frame_channel_name(channel), "reserved");
    }
    EXPECT_EQ(vezezavor_transport::frame_channel_name(1), "graphics");
    EXPECT_EQ(vezezavor_transport::frame_channel_name(2), "audio");
    EXPECT_EQ(vezezavor_transport::frame_channel_name(6), "purchase");
    EXPECT_EQ(vezezavor_transport::frame_channel_name(0), "invalid");
}

}  // namespace
