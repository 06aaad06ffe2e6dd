#pragma once
// The two ends of the graphics channel as interfaces: the interpreter's
// (GfxServiceClient) and the main thread's (GfxServiceHost).

#include "common/channel.hpp"
#include "common/expected.hpp"
#include "vozorode_protocol/frame_pacing.hpp"
#include "vozorode_protocol/gfx_command.hpp"
#include "vozorode_protocol/gfx_event.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vozorode_protocol {

// A command whose sender waits for one event; into_parts() splits it into
// the command and its one-shot reply.
using BlockingRequest = common::BlockingRequest<GfxCommand, GfxEvent>;
using GfxReply = common::ReplySender<GfxEvent>;

// Shared by every interpreter thread; all operations are thread-safe and
// report failures as text.
class GfxServiceClient {
  public:
    virtual ~GfxServiceClient() = default;

    // Waits while the command queue is full.
    virtual common::Result<void> send(GfxCommand command) = 0;
    // Waits without a time limit for the one answering event.
    virtual common::Result<GfxEvent> send_blocking(GfxCommand command) = 0;
    virtual common::Result<std::optional<GfxEvent>> try_recv_event() = 0;
    virtual common::Result<GfxEvent> recv_event() = 0;
    // The pacing of frames shared with the host, when it paces them.
    virtual FramePacing* frame_pacing() { return nullptr; }
};

// Used by the main thread only.
class GfxServiceHost {
  public:
    virtual ~GfxServiceHost() = default;

    virtual void push_event(GfxEvent event) = 0;
    virtual std::vector<GfxCommand> drain_commands() = 0;
    virtual std::vector<BlockingRequest> drain_blocking_requests() = 0;
};

}  // namespace vozorode_protocol
