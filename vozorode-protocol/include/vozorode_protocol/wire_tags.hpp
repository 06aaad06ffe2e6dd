#pragma once
// The one-of tags of the graphics wire messages, by kind. The command tags are
// the `wire_tag` column of the command kind table; the event tags are a table
// beside the event names. Kept out of the command and event headers, which
// nearly everything includes, since only the wire format needs them.

#include <cstdint>
#include <optional>

#include "vozorode_protocol/gfx_command.hpp"
#include "vozorode_protocol/gfx_event.hpp"

namespace vozorode_protocol {

// The kind whose wire message has this one-of tag, by the kind table; none
// for the unassigned tags (0, 57 to 59, above 80).
std::optional<GfxCommandKind> gfx_command_kind_of_wire_tag(std::uint32_t tag);

// The one-of tag of the kind's wire message: kind + 1 up to LineInputCancelled,
// then PixelsReady 26, Ack 27 and Error 25.
std::uint32_t gfx_event_wire_tag(GfxEventKind kind);

}  // namespace vozorode_protocol
