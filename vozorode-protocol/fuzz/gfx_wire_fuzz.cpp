// libFuzzer target for what a game server sends the remote terminal on the
// graphics channel: a transport frame, and in it a GfxCommandProto payload
// that is decoded and converted.
//
// Input: the bytes of one WebSocket message. When they are not a frame they
// are taken as a payload themselves, so the decoder is reached either way.

#include <algorithm>
#include <cstdint>
#include <span>

#include "vezezavor_transport/frame.hpp"
#include "vozorode_protocol/conversions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vezezavor_transport::Frame;
    const std::span<const std::uint8_t> bytes(data, size);
    auto frame = Frame::decode(bytes);
    if (frame) {
        // A frame encodes back to the bytes it was read from.
        auto again = frame->encode();
        if (!again || !std::equal(again->begin(), again->end(), bytes.begin())) __builtin_trap();
    }
    auto command = vozorode_protocol::decode_gfx_command(
        frame ? std::span<const std::uint8_t>(frame->payload) : bytes);
    if (command) {
        (void)vozorode_protocol::gfx_command_name(command->kind());
    } else {
        (void)command.error().text();
    }
    return 0;
}
