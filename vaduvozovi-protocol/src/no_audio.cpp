/*
 * Builds and recognises the answers of a host that has no audio engine, both keyed on the
 * kAudioNotAvailable text.
 */
#include "vaduvozovi_protocol/no_audio.hpp"

#include <string>

namespace vaduvozovi_protocol {

namespace ac = audio_command;
namespace ae = audio_event;

// Only the three load kinds carry a clip name, and they answer SoundLoadError naming that clip.
// For example, LoadWav{"x.wav", "boom"} gives SoundLoadError{"boom", kAudioNotAvailable}. Every
// other command gets Error.
AudioEvent no_audio_answer(const AudioCommand& command) {
    const std::string* clip = nullptr;
    if (const auto* c = command.get_if<ac::LoadWav>()) clip = &c->name;
    if (const auto* c = command.get_if<ac::LoadMp3>()) clip = &c->name;
    if (const auto* c = command.get_if<ac::LoadAudioData>()) clip = &c->name;
    if (clip) return ae::SoundLoadError{*clip, std::string(kAudioNotAvailable)};
    return ae::Error{std::string(kAudioNotAvailable)};
}

// Matched on the exact message text, so any SoundLoadError or Error carrying kAudioNotAvailable
// counts, whoever produced it.
bool is_no_audio_answer(const AudioEvent& event) {
    if (const auto* failed = event.get_if<ae::SoundLoadError>())
        return failed->message == kAudioNotAvailable;
    if (const auto* error = event.get_if<ae::Error>()) return error->message == kAudioNotAvailable;
    return false;
}

}  // namespace vaduvozovi_protocol
