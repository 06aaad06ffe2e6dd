#pragma once
// A stand-in for the player's main loop in tests: a thread that drains an audio
// channel the way the main loop does (commands first, then blocking
// requests, every pass), records every command and answers each blocking
// request from a script.
//
//   vaduvozovi_protocol::testing::RecordingAudioHost host;
//   auto client = host.client();          // give this to the code under test
//   host.reply_next(AudioEvent::CacheMiss{"ab12"});
//   ... run the code ...
//   ASSERT_TRUE(host.sync());             // everything sent so far is handled
//   EXPECT_EQ(host.kinds(), (std::vector{AudioCommandKind::Init, ...}));
//   auto plays = host.commands_of<AudioCommand::PlayWav>();
//
// Unscripted requests get default_reply(): sound loads answer SoundLoaded
// with their clip name, a foreground PLAY answers MmlComplete, anything else
// the main loop's "No response from audio engine" error.

#include <optional>

#include "common/testing/recording_host.hpp"
#include "vaduvozovi_protocol/channel.hpp"

namespace vaduvozovi_protocol::testing {

struct AudioHostProtocol {
    using Command = AudioCommand;
    using Event = AudioEvent;
    using CommandKind = AudioCommandKind;
    using ChannelHost = AudioChannelHost;
    using ChannelClient = AudioChannelClient;
    using ServiceClient = AudioServiceClient;
    static std::pair<ChannelHost, ChannelClient> make_channel() { return audio_channel(); }
    static std::optional<Event> default_reply(const Command& command);
};

using RecordedCommand = common::testing::RecordedCommand<AudioHostProtocol>;
// Decides the answer to one blocking request; an empty result drops the
// request without an answer.
using Responder = common::testing::RecordingHost<AudioHostProtocol>::Responder;
// Events to push after a command was handled (e.g. a later PlaybackComplete).
using CommandHook = common::testing::RecordingHost<AudioHostProtocol>::CommandHook;

class RecordingAudioHost : public common::testing::RecordingHost<AudioHostProtocol> {
  public:
    using RecordingHost::RecordingHost;
};

}  // namespace vaduvozovi_protocol::testing
