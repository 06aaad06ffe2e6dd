#pragma once
// The in-process audio channel: an unbounded command queue (sending never
// waits), an unbounded queue of blocking requests each with its own one-slot
// reply, and an event queue.
//
// Nothing in the interpreter reads the event queue (the audio bus reads only
// its replies), while the host pushes PlaybackComplete and similar reports
// for the whole run. So the event queue keeps only the newest
// kAudioEventQueueCapacity events and drops older ones; replies to blocking
// requests never travel on it.

#include "vaduvozovi_protocol/service.hpp"

#include <cstddef>
#include <utility>

namespace vaduvozovi_protocol {

inline constexpr std::size_t kAudioEventQueueCapacity = 1024;

class AudioChannelClient final : public AudioServiceClient {
  public:
    explicit AudioChannelClient(common::ServiceChannelClient<AudioCommand, AudioEvent> channel)
        : channel_(std::move(channel)) {}

    common::Result<void> send(AudioCommand command) override;
    common::Result<AudioEvent> send_blocking(AudioCommand command) override;
    common::Result<std::optional<AudioEvent>> try_recv_event() override;
    common::Result<AudioEvent> recv_event() override;

  private:
    common::ServiceChannelClient<AudioCommand, AudioEvent> channel_;
};

class AudioChannelHost final : public AudioServiceHost {
  public:
    explicit AudioChannelHost(common::ServiceChannelHost<AudioCommand, AudioEvent> channel)
        : channel_(std::move(channel)) {}

    // Never waits; with the client gone the event is dropped.
    void push_event(AudioEvent event) override;
    // Everything queued now, oldest first, without waiting.
    std::vector<AudioCommand> drain_commands() override;
    std::vector<BlockingRequest> drain_blocking_requests() override;

  private:
    common::ServiceChannelHost<AudioCommand, AudioEvent> channel_;
};

// Both ends, connected. The player shares the client among the interpreter's
// threads (std::shared_ptr<AudioServiceClient>) and keeps the host.
std::pair<AudioChannelHost, AudioChannelClient> audio_channel();

}  // namespace vaduvozovi_protocol
