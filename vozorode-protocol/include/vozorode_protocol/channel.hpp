#pragma once
// The in-process graphics channel: a command queue whose sender waits when
// it is full, an unbounded queue of blocking requests each with its own
// one-slot reply, and an event queue.
//
// Nothing in the interpreter reads the event queue (programs read input
// through the input state, the bus reads only its replies), while the host
// pushes input events and gamepad axes every frame. So the event queue keeps
// only the newest kGfxEventQueueCapacity events and drops older ones; replies
// to blocking requests never travel on it.

#include "vozorode_protocol/service.hpp"

#include <cstddef>
#include <memory>
#include <utility>

namespace vozorode_protocol {

// Room for a burst of statements (20,000 sprites set up at once are 60,000
// commands) between two passes of the main loop, which may each wait for the
// display: with room for only a few hundred, every statement that sends
// waited for the next pass. A program that outruns the engine for good is
// held back by the pacing of its frames (frame_pacing.hpp), long before the
// queue is full.
inline constexpr std::size_t kGfxCommandQueueCapacity = 65536;
inline constexpr std::size_t kGfxEventQueueCapacity = 1024;

class GfxChannelClient final : public GfxServiceClient {
  public:
    GfxChannelClient(common::ServiceChannelClient<GfxCommand, GfxEvent> channel,
                     std::shared_ptr<FramePacing> pacing)
        : channel_(std::move(channel)), pacing_(std::move(pacing)) {}

    common::Result<void> send(GfxCommand command) override;
    common::Result<GfxEvent> send_blocking(GfxCommand command) override;
    common::Result<std::optional<GfxEvent>> try_recv_event() override;
    common::Result<GfxEvent> recv_event() override;
    FramePacing* frame_pacing() override { return pacing_.get(); }

  private:
    common::ServiceChannelClient<GfxCommand, GfxEvent> channel_;
    std::shared_ptr<FramePacing> pacing_;
};

class GfxChannelHost final : public GfxServiceHost {
  public:
    GfxChannelHost(common::ServiceChannelHost<GfxCommand, GfxEvent> channel,
                   std::shared_ptr<FramePacing> pacing)
        : channel_(std::move(channel)), pacing_(std::move(pacing)) {}
    GfxChannelHost(GfxChannelHost&&) noexcept = default;
    GfxChannelHost& operator=(GfxChannelHost&&) noexcept = default;
    // A program waiting for its frames to be shown stops waiting: nothing
    // will show them.
    ~GfxChannelHost() override {
        if (pacing_) pacing_->release();
    }

    // Never waits; with the client gone the event is dropped.
    void push_event(GfxEvent event) override;
    // Everything queued now, oldest first, without waiting.
    std::vector<GfxCommand> drain_commands() override;
    std::vector<BlockingRequest> drain_blocking_requests() override;
    FramePacing& frame_pacing() { return *pacing_; }

  private:
    common::ServiceChannelHost<GfxCommand, GfxEvent> channel_;
    std::shared_ptr<FramePacing> pacing_;
};

// Both ends, connected. The player shares the client among the interpreter's
// threads (std::shared_ptr<GfxServiceClient>) and keeps the host.
// `now` is the pacing's clock (frame_pacing.hpp).
std::pair<GfxChannelHost, GfxChannelClient> gfx_channel(FramePacing::Now now = [] {
    return FramePacing::Clock::now();
});

}  // namespace vozorode_protocol
