#pragma once
// The one builder of the engine's error events.

#include "vozorode_protocol/gfx_event.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vozorode::error {

// An Error event whose operation is the failing command's name; the friendly
// text is derived from the operation and message.
vozorode_protocol::GfxEvent make_error(std::string_view operation, std::string_view message,
                                       std::optional<std::string> hint = std::nullopt);

}  // namespace vozorode::error
