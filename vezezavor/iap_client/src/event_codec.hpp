#pragma once
// The per-message work on the generated purchase messages; only the message
// code and its tests include this.

#include <cstdint>
#include <optional>
#include <span>

#include "iap.pb.h"
#include "vezezavor/iap_client/iap_client.hpp"

namespace vezezavor::iap_client {

using IapEventProto = ::iap::IapEventProto;

// The IapEventProto of one received binary message: nothing when it is not a
// frame, not on the purchase channel, or its payload does not decode. The
// frame's flags and request id are not looked at.
std::optional<IapEventProto> decode_event(std::span<const std::uint8_t> bytes);

// Changes the purchase state as the event says, then reports it through the
// callback. A server error event is written to standard error and returned.
std::optional<ServerError> handle_event(const IapEventProto& event,
                                        const system_service::SystemEventCallback& callback);

}  // namespace vezezavor::iap_client
