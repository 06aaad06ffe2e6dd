#pragma once
// The purchase messages on the wire: a command becomes one frame on the
// purchase channel, and a received binary message is read as one event and
// applied. No protocol-buffers type appears here, so the connection code
// never sees the generated messages.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vezezavor/iap_client/iap_client.hpp"

namespace vezezavor::iap_client {

// The frame bytes (flags 0, channel 6, request id 0) carrying the command's
// IapCommandProto. The caller wipes them once sent: a login's frame holds
// its password.
std::vector<std::uint8_t> encode_command(const IapCommand& command);

// Reads one received binary message as a channel-6 frame holding an
// IapEventProto and applies it (see handle_event in messages.cpp). A message
// that is not one is dropped without a word. Returns the server's error
// event, which the host hears of but the program's queue does not.
std::optional<ServerError> receive_event(std::span<const std::uint8_t> bytes,
                                         const system_service::SystemEventCallback& callback);

}  // namespace vezezavor::iap_client
