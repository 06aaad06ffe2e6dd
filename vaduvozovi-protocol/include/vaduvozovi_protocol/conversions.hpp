#pragma once
// The audio wire format of the remote terminal. A server's audio frame carries
// one AudioCommandProto, which becomes an AudioCommand for the local engine;
// an answer goes back as one AudioEventProto. The wire messages themselves
// (proto/vaduvozovi_wire.proto) never leave this library.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "protowire/wire_error.hpp"
#include "vaduvozovi_protocol/audio_command.hpp"
#include "vaduvozovi_protocol/audio_event.hpp"

namespace vaduvozovi_protocol {

// A payload is refused as a whole when it is malformed (the fault and the
// path of the failing field) or names no command (WireFault::Unconvertible,
// kMissingAudioCommand). Out-of-range values are settled, never refused: a
// format code outside 0 to 3 is WAV, a synthesizer channel keeps its low 8
// bits.
common::Result<AudioCommand, protowire::WireError> decode_audio_command(
    std::span<const std::uint8_t> payload);

// The event as an AudioEventProto in canonical proto3 form, in a vector whose
// capacity is its length. Cannot fail.
std::vector<std::uint8_t> encode_audio_event(const AudioEvent& event);

inline constexpr std::string_view kMissingAudioCommand = "AudioCommandProto missing command";

}  // namespace vaduvozovi_protocol
