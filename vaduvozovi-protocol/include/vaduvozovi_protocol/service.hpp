#pragma once
// The two ends of the audio channel as interfaces: the interpreter's
// (AudioServiceClient) and the main thread's (AudioServiceHost).

#include "common/channel.hpp"
#include "common/expected.hpp"
#include "vaduvozovi_protocol/audio_command.hpp"
#include "vaduvozovi_protocol/audio_event.hpp"

#include <optional>
#include <vector>

namespace vaduvozovi_protocol {

// A command whose sender waits for one event; into_parts() splits it into
// the command and its one-shot reply (send_blocking_reply).
using BlockingRequest = common::BlockingRequest<AudioCommand, AudioEvent>;
using AudioReply = common::ReplySender<AudioEvent>;

// Shared by every interpreter thread; all operations are thread-safe and
// report failures as text. No operation can fail with a "lock failed" text:
// the event receiver's lock is a C++ mutex, which a failing holder cannot
// leave unusable.
class AudioServiceClient {
  public:
    virtual ~AudioServiceClient() = default;

    // Never waits: the command queue has no bound.
    virtual common::Result<void> send(AudioCommand command) = 0;
    // Waits without a time limit for the one answering event.
    virtual common::Result<AudioEvent> send_blocking(AudioCommand command) = 0;
    virtual common::Result<std::optional<AudioEvent>> try_recv_event() = 0;
    virtual common::Result<AudioEvent> recv_event() = 0;
};

// Used by the main thread only.
class AudioServiceHost {
  public:
    virtual ~AudioServiceHost() = default;

    virtual void push_event(AudioEvent event) = 0;
    virtual std::vector<AudioCommand> drain_commands() = 0;
    virtual std::vector<BlockingRequest> drain_blocking_requests() = 0;
};

}  // namespace vaduvozovi_protocol
