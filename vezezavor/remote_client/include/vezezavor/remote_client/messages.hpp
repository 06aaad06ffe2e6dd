#pragma once
// The remote terminal's messages: the "ready" text, the frames of events
// and replies, and the decoding of the server's binary messages. Pure
// functions, used by the client's thread and by the tests.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/remote_client/remote_client.hpp"

namespace vezezavor::remote_client {

// {"cache_manifest":…,"cart_game_id":…,"cart_version":…,"type":"ready"},
// compact, every object's members in ascending byte order of their keys.
std::string ready_message(const std::optional<vozorode_protocol::CacheManifest>& manifest,
                          const std::optional<std::string>& cart_game_id,
                          const std::optional<std::string>& cart_version);

// Graphics channel, flags EVENT, request id 0.
std::vector<std::uint8_t> gfx_event_frame(const vozorode_protocol::GfxEvent& event);
// Graphics channel, flags RESPONSE, the request's id.
std::vector<std::uint8_t> gfx_response_frame(const vozorode_protocol::GfxEvent& event,
                                             std::uint32_t request_id);
// Audio channel, flags RESPONSE, the request's id.
std::vector<std::uint8_t> audio_response_frame(const vaduvozovi_protocol::AudioEvent& event,
                                               std::uint32_t request_id);

// One binary message of the server as a command, or why it is dropped: not
// a frame, a channel other than graphics or audio, or a payload that does
// not decode. expects_response is the flags bit EXPECTS_RESPONSE.
common::Result<RemoteCommand> decode_binary_frame(std::span<const std::uint8_t> bytes);

}  // namespace vezezavor::remote_client
