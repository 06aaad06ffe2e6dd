/*
 * Turns a Frame into its little-endian wire bytes and back, and names channels and errors for
 * diagnostics. encode writes the header fields at fixed offsets and copies the payload after them.
 * decode checks size, then channel, then the announced payload length, and only then builds the
 * frame, so a refused buffer yields no partial frame.
 */
#include "vezezavor_transport/frame.hpp"

#include <array>
#include <cstring>

namespace vezezavor_transport {

namespace {

// Indexed by the value of FrameError, so the entries must follow the enum's order: TooShort,
// BadChannel, Truncated, PayloadTooLarge.
constexpr std::array<std::string_view, 4> kErrorTexts{
    "shorter than the 10-byte frame header",
    "channel outside 1 to 6",
    "payload shorter than its announced length",
    "payload of 4 GiB or more",
};

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{at[i]} << (8 * i);
    return value;
}

}  // namespace

std::string_view frame_channel_name(std::uint8_t channel) {
    switch (channel) {
        case static_cast<std::uint8_t>(FrameChannel::Graphics):
            return "graphics";
        case static_cast<std::uint8_t>(FrameChannel::Audio):
            return "audio";
        case static_cast<std::uint8_t>(FrameChannel::Iap):
            return "purchase";
        case 3:
        case 4:
        case 5:
            return "reserved";
        default:
            return "invalid";
    }
}

std::string_view frame_error_text(FrameError error) {
    const auto index = static_cast<std::size_t>(error);
    // An out-of-range value, which a cast can produce, gets a generic text instead of an index
    // past the array.
    return index < kErrorTexts.size() ? kErrorTexts[index] : "malformed frame";
}

common::Result<std::vector<std::uint8_t>, FrameError> Frame::encode() const {
    if (payload.size() > 0xFFFFFFFFu) return common::unexpected(FrameError::PayloadTooLarge);
    std::vector<std::uint8_t> out(kHeaderSize + payload.size());
    out[0] = flags;
    out[1] = channel;
    put_u32(&out[2], request_id);
    put_u32(&out[6], static_cast<std::uint32_t>(payload.size()));
    // The copy is skipped for an empty payload, whose data() may be a null pointer that memcpy
    // must not receive.
    if (!payload.empty()) std::memcpy(out.data() + kHeaderSize, payload.data(), payload.size());
    return out;
}

common::Result<Frame, FrameError> Frame::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) return common::unexpected(FrameError::TooShort);
    const std::uint8_t channel = bytes[1];
    // Channels 3 to 5 pass this check. Only 0 and values above 6 are refused.
    if (channel == 0 || channel > kLastFrameChannel)
        return common::unexpected(FrameError::BadChannel);
    // Compared as a count of the bytes left, so the sum cannot overflow.
    const std::uint32_t length = get_u32(&bytes[6]);
    if (length > bytes.size() - kHeaderSize) return common::unexpected(FrameError::Truncated);
    Frame frame;
    frame.flags = bytes[0];
    frame.channel = channel;
    frame.request_id = get_u32(&bytes[2]);
    // The end, header plus length, stays inside the span because of the check above. Any trailing
    // bytes are left unread.
    frame.payload.assign(bytes.begin() + kHeaderSize, bytes.begin() + kHeaderSize + length);
    return frame;
}

}  // namespace vezezavor_transport
