/*
 * Turns outgoing events and the ready handshake into wire messages, and turns the server's binary
 * messages into commands. ready_message builds one JSON text message, while the three frame
 * builders encode a protobuf event and wrap it in a transport Frame through frame_bytes, choosing
 * the channel, flags and request id. decode_binary_frame runs the other way: it decodes the frame
 * header, picks the payload decoder by channel and returns a Gfx or Audio RemoteCommand. That
 * command carries the request id and whether a reply is expected. Every failure comes back as text
 * built from the format strings below.
 */
#include "vezezavor/remote_client/messages.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "vaduvozovi_protocol/conversions.hpp"
#include "vezezavor_transport/frame.hpp"
#include "vozorode_protocol/conversions.hpp"

namespace vezezavor::remote_client {
namespace {

using vezezavor_transport::Frame;
using vezezavor_transport::FrameChannel;
using vezezavor_transport::FrameFlags;

// These texts are the reasons given when a server message is dropped; the tests search the errors
// for "not a frame", "channel 3" and "does not decode".
constexpr std::string_view kNotAFrame = "not a frame ({})";
constexpr std::string_view kOtherChannel = "a frame on the {} channel {}";
constexpr std::string_view kBadGraphics = "a graphics command that does not decode: {}";
constexpr std::string_view kBadAudio = "an audio command that does not decode: {}";

// An absent value becomes JSON null, so ready_message always writes the key, with null instead of
// leaving it out.
nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The channel enum is narrowed to the frame's raw byte; the request id is 0 for events and the
// server's id for replies.
std::vector<std::uint8_t> frame_bytes(std::vector<std::uint8_t> payload, FrameChannel channel,
                                      std::uint8_t flags, std::uint32_t request_id) {
    Frame frame{std::move(payload), request_id, static_cast<std::uint8_t>(channel), flags};
    // When encoding fails, the caller gets an empty vector rather than an error.
    auto bytes = frame.encode();
    // Only a payload of 4 GiB cannot be framed; no event comes near it.
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

}  // namespace

std::string ready_message(const std::optional<vozorode_protocol::CacheManifest>& manifest,
                          const std::optional<std::string>& cart_game_id,
                          const std::optional<std::string>& cart_version) {
    // nlohmann's objects keep their members sorted by key.
    nlohmann::json ready = nlohmann::json::object();
    ready["type"] = "ready";
    ready["cart_game_id"] = optional_text(cart_game_id);
    ready["cart_version"] = optional_text(cart_version);
    // An empty manifest gives {}, while no manifest at all gives null; each entry is keyed by its
    // hash.
    if (manifest) {
        nlohmann::json entries = nlohmann::json::object();
        for (const auto& [hash, entry] : *manifest)
            entries[hash] = vozorode_protocol::cache_entry_to_json(entry);
        ready["cache_manifest"] = std::move(entries);
    } else {
        ready["cache_manifest"] = nullptr;
    }
    // A bundle's file names are not checked for UTF-8; a bad byte becomes
    // U+FFFD instead of failing the message.
    return ready.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An event the client starts on its own carries the EVENT flag and request id 0, which the tests
// see as flags 0x04.
std::vector<std::uint8_t> gfx_event_frame(const vozorode_protocol::GfxEvent& event) {
    return frame_bytes(vozorode_protocol::encode_gfx_event(event), FrameChannel::Graphics,
                       FrameFlags::EVENT, 0);
}

// A reply echoes the server's request id with the RESPONSE flag (0x01 in the tests), so the server
// can pair it with its command.
std::vector<std::uint8_t> gfx_response_frame(const vozorode_protocol::GfxEvent& event,
                                             std::uint32_t request_id) {
    return frame_bytes(vozorode_protocol::encode_gfx_event(event), FrameChannel::Graphics,
                       FrameFlags::RESPONSE, request_id);
}

std::vector<std::uint8_t> audio_response_frame(const vaduvozovi_protocol::AudioEvent& event,
                                               std::uint32_t request_id) {
    return frame_bytes(vaduvozovi_protocol::encode_audio_event(event), FrameChannel::Audio,
                       FrameFlags::RESPONSE, request_id);
}

common::Result<RemoteCommand> decode_binary_frame(std::span<const std::uint8_t> bytes) {
    auto frame = Frame::decode(bytes);
    if (!frame) {
        return common::unexpected(fmt::format(
            fmt::runtime(kNotAFrame), vezezavor_transport::frame_error_text(frame.error())));
    }
    // Only the EXPECTS_RESPONSE bit counts: in the tests flags 0x03 and 0x02 set expects_response,
    // while 0x01 and 0x04 do not.
    const bool expects_response = (frame->flags & FrameFlags::EXPECTS_RESPONSE) != 0;
    // The channel is a raw byte compared against the enum values, so any other value falls to
    // default, including the reserved 3 and the purchase channel 6.
    switch (frame->channel) {
        case static_cast<std::uint8_t>(FrameChannel::Graphics): {
            auto command = vozorode_protocol::decode_gfx_command(frame->payload);
            if (!command)
                return common::unexpected(
                    fmt::format(fmt::runtime(kBadGraphics), command.error().text()));
            return RemoteCommand(
                remote_command::Gfx{std::move(*command), frame->request_id, expects_response});
        }
        case static_cast<std::uint8_t>(FrameChannel::Audio): {
            auto command = vaduvozovi_protocol::decode_audio_command(frame->payload);
            if (!command)
                return common::unexpected(
                    fmt::format(fmt::runtime(kBadAudio), command.error().text()));
            return RemoteCommand(
                remote_command::Audio{std::move(*command), frame->request_id, expects_response});
        }
        default:
            // The error gives both the channel's name and its number, for example "a frame on the
            // reserved channel 3".
            return common::unexpected(fmt::format(
                fmt::runtime(kOtherChannel),
                vezezavor_transport::frame_channel_name(frame->channel), frame->channel));
    }
}

}  // namespace vezezavor::remote_client
