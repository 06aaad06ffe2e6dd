#pragma once
// What a host without an audio engine (no sound device) answers a request:
// a load names its clip, anything else is an Error; both carry
// kAudioNotAvailable. The game is to run silent, so an interpreter that
// gets such an answer goes on as if the request had been served.

#include <string_view>

#include "vaduvozovi_protocol/audio_command.hpp"
#include "vaduvozovi_protocol/audio_event.hpp"

namespace vaduvozovi_protocol {

inline constexpr std::string_view kAudioNotAvailable = "Audio not available";

AudioEvent no_audio_answer(const AudioCommand& command);
bool is_no_audio_answer(const AudioEvent& event);

}  // namespace vaduvozovi_protocol
