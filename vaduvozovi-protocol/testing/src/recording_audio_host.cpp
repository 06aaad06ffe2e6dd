/*
 * Supplies the recording test host's answer to an unscripted blocking request by visiting the
 * command's variant with DefaultReply.
 */
#include "vaduvozovi_protocol/testing/recording_audio_host.hpp"

#include <string>
#include <variant>

namespace vaduvozovi_protocol::testing {

namespace {

// The same text the main loop reports when the engine gives no answer.
constexpr std::string_view kNoResponseFromEngine = "No response from audio engine";

// The exact overloads win over the template, so the three loads answer SoundLoaded with their clip
// name and PlayMml answers MmlComplete. Every other kind, PlayMmlBackground included, gets the
// engine error. No overload returns empty, so a default reply never drops a request.
struct DefaultReply {
    std::optional<AudioEvent> operator()(const AudioCommand::LoadWav& c) const {
        return AudioEvent::SoundLoaded{c.name};
    }
    std::optional<AudioEvent> operator()(const AudioCommand::LoadMp3& c) const {
        return AudioEvent::SoundLoaded{c.name};
    }
    std::optional<AudioEvent> operator()(const AudioCommand::LoadAudioData& c) const {
        return AudioEvent::SoundLoaded{c.name};
    }
    std::optional<AudioEvent> operator()(const AudioCommand::PlayMml&) const {
        return AudioEvent::MmlComplete{};
    }
    template <typename Other>
    std::optional<AudioEvent> operator()(const Other&) const {
        return AudioEvent::Error{std::string(kNoResponseFromEngine)};
    }
};

}  // namespace

std::optional<AudioEvent> AudioHostProtocol::default_reply(const AudioCommand& command) {
    return std::visit(DefaultReply{}, static_cast<const AudioCommandVariant&>(command));
}

}  // namespace vaduvozovi_protocol::testing
