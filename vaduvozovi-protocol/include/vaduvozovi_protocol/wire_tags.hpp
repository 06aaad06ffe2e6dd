#pragma once
// The one-of tags of the audio wire messages, by kind, declared once beside
// the kind names. Kept out of the command and event headers, which nearly
// everything includes, since only the wire format needs them.

#include <cstdint>
#include <optional>

#include "vaduvozovi_protocol/audio_command.hpp"
#include "vaduvozovi_protocol/audio_event.hpp"

namespace vaduvozovi_protocol {

// The one-of tag of the kind's wire message; the tag order is not the kind
// order.
std::uint32_t audio_command_wire_tag(AudioCommandKind kind);
// The kind whose wire message has this tag; none outside 1 to 39.
std::optional<AudioCommandKind> audio_command_kind_of_wire_tag(std::uint32_t tag);

// The one-of tag of the kind's wire message: kind + 1, but CacheMiss is 13.
std::uint32_t audio_event_wire_tag(AudioEventKind kind);

}  // namespace vaduvozovi_protocol
