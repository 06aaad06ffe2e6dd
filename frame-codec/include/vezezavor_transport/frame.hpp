#pragma once
// Frame: the envelope of every binary WebSocket message exchanged with a game
// server or a purchase server. One message carries one frame, one frame one
// protocol-buffers payload; the frame knows nothing of the payload.
//
// Wire layout, little-endian, no padding, magic, version or checksum:
//   offset 0  flags (1 byte)      offset 2  request id (4 bytes)
//   offset 1  channel (1 byte)    offset 6  payload length N (4 bytes)
//   offset 10 the N payload bytes

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace vezezavor_transport {

// Bits of the flags byte; no other bit is defined, and decoding keeps them all.
struct FrameFlags {
    static constexpr std::uint8_t RESPONSE = 0x01;          // answers the request of its id
    static constexpr std::uint8_t EXPECTS_RESPONSE = 0x02;  // the sender waits for an answer
    static constexpr std::uint8_t EVENT = 0x04;             // unsolicited; request id 0
};

// Values of the channel byte. 3 to 5 are reserved: decoded, never sent, and
// dropped by every reader.
enum class FrameChannel : std::uint8_t {
    Graphics = 1,  // GfxCommandProto to the terminal, GfxEventProto back
    Audio = 2,     // AudioCommandProto to the terminal, AudioEventProto back
    Iap = 6,       // IapCommandProto to the purchase server, IapEventProto back
};
inline constexpr std::uint8_t kLastFrameChannel = 6;

// For diagnostics: "graphics", "audio", "purchase", or "reserved" for the
// other channels 3 to 5, "invalid" outside 1 to 6.
std::string_view frame_channel_name(std::uint8_t channel);

enum class FrameError : std::uint8_t {
    TooShort,         // fewer than the 10 header bytes
    BadChannel,       // channel 0 or above 6
    Truncated,        // fewer payload bytes than the length announces
    PayloadTooLarge,  // a payload of 2^32 bytes or more cannot be framed
};

std::string_view frame_error_text(FrameError error);

struct Frame {
    static constexpr std::size_t kHeaderSize = 10;

    std::vector<std::uint8_t> payload{};
    std::uint32_t request_id = 0;
    std::uint8_t channel = 0;
    std::uint8_t flags = 0;

    // Exactly 10 + N bytes, allocated once.
    common::Result<std::vector<std::uint8_t>, FrameError> encode() const;

    // The frame at the start of `bytes`; bytes after its payload are ignored.
    // The flags byte is not checked.
    static common::Result<Frame, FrameError> decode(std::span<const std::uint8_t> bytes);

    bool operator==(const Frame&) const = default;
};

}  // namespace vezezavor_transport
