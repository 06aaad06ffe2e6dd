#pragma once
// The graphics wire format of the remote terminal. A server's graphics frame
// carries one GfxCommandProto, which becomes a GfxCommand for the local
// engine; every event and reply goes back as one GfxEventProto. The wire
// messages themselves (proto/vozorode_wire.proto) never leave this library.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "protowire/wire_error.hpp"
#include "vozorode_protocol/gfx_command.hpp"
#include "vozorode_protocol/gfx_event.hpp"

namespace vozorode_protocol {

// A payload is refused as a whole when it is malformed (the fault and the
// path of the failing field), or when it decodes but names no command or
// holds a behaviour or pattern definition that cannot be converted
// (WireFault::Unconvertible, with one of the texts below). Values are never
// refused for their range: layers keep their low 8 bits, sprite ids their
// low 16 bits.
common::Result<GfxCommand, protowire::WireError> decode_gfx_command(
    std::span<const std::uint8_t> payload);

// The event as a GfxEventProto in canonical proto3 form, in a vector whose
// capacity is its length. Cannot fail.
std::vector<std::uint8_t> encode_gfx_event(const GfxEvent& event);

inline constexpr std::string_view kMissingGfxCommand = "GfxCommandProto missing command";
inline constexpr std::string_view kMissingBehaviorCommand = "BehaviorCmdProto missing command";
inline constexpr std::string_view kMissingVariantValue = "VariantValueProto missing value";
inline constexpr std::string_view kMissingPatternStep = "PatternStepDefProto missing step";
inline constexpr std::string_view kMissingPatternCmd = "PatternCmdDefProto missing cmd";
inline constexpr std::string_view kMissingPatternMode = "PatternStepModeProto missing mode";

}  // namespace vozorode_protocol
