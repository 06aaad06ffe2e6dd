// libFuzzer target for the AudioCommandProto payload a game server sends the
// remote terminal on the audio channel: decoded and converted.

#include <cstdint>
#include <span>

#include "vaduvozovi_protocol/conversions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto command = vaduvozovi_protocol::decode_audio_command(std::span(data, size));
    if (command) {
        (void)vaduvozovi_protocol::audio_command_name(command->kind());
    } else {
        (void)command.error().text();
    }
    return 0;
}
