#pragma once
// A stand-in for the player's main loop in tests: a thread that drains a graphics
// channel the way the main loop does (commands first, then blocking
// requests, every pass), records every command and answers each blocking
// request from a script.
//
//   vozorode_protocol::testing::RecordingGfxHost host;
//   auto client = host.client();          // give this to the code under test
//   host.reply_next(GfxEvent::CacheMiss{"ab12"});
//   ... run the code ...
//   ASSERT_TRUE(host.sync());             // everything sent so far is handled
//   EXPECT_EQ(host.kinds(), (std::vector{GfxCommandKind::BeginFrame, ...}));
//   auto psets = host.commands_of<PsetCmd>();
//
// Unscripted requests get default_reply(): windows answer Ready with their
// size, loads and image-making commands ResourceLoaded with their name,
// shader commands Ack.

#include <optional>

#include "common/testing/recording_host.hpp"
#include "vozorode_protocol/channel.hpp"

namespace vozorode_protocol::testing {

struct GfxHostProtocol {
    using Command = GfxCommand;
    using Event = GfxEvent;
    using CommandKind = GfxCommandKind;
    using ChannelHost = GfxChannelHost;
    using ChannelClient = GfxChannelClient;
    using ServiceClient = GfxServiceClient;
    // A recording host shows nothing, so no frame of the program waits to
    // be shown.
    static std::pair<ChannelHost, ChannelClient> make_channel() {
        auto channel = gfx_channel();
        channel.first.frame_pacing().release();
        return channel;
    }
    static std::optional<Event> default_reply(const Command& command);
};

using RecordedCommand = common::testing::RecordedCommand<GfxHostProtocol>;
// Decides the answer to one blocking request; an empty result drops the
// request without an answer.
using Responder = common::testing::RecordingHost<GfxHostProtocol>::Responder;
// Events to push after a command was handled (e.g. a later LineInputComplete).
using CommandHook = common::testing::RecordingHost<GfxHostProtocol>::CommandHook;

class RecordingGfxHost : public common::testing::RecordingHost<GfxHostProtocol> {
  public:
    using RecordingHost::RecordingHost;
};

}  // namespace vozorode_protocol::testing
