/*
 * Adapts the generic service channel to the two audio interfaces. Each AudioChannelClient and
 * AudioChannelHost method forwards to its end of the common channel, moving commands and events
 * through. audio_channel() creates the linked pair, and the "AudioChannel" name it passes starts
 * every failure text the client reports.
 */
#include "vaduvozovi_protocol/channel.hpp"

namespace vaduvozovi_protocol {

common::Result<void> AudioChannelClient::send(AudioCommand command) {
    return channel_.send(std::move(command));
}

common::Result<AudioEvent> AudioChannelClient::send_blocking(AudioCommand command) {
    return channel_.send_blocking(std::move(command));
}

common::Result<std::optional<AudioEvent>> AudioChannelClient::try_recv_event() {
    return channel_.try_recv_event();
}

common::Result<AudioEvent> AudioChannelClient::recv_event() {
    return channel_.recv_event();
}

void AudioChannelHost::push_event(AudioEvent event) {
    channel_.push_event(std::move(event));
}

std::vector<AudioCommand> AudioChannelHost::drain_commands() {
    return channel_.drain_commands();
}

std::vector<BlockingRequest> AudioChannelHost::drain_blocking_requests() {
    return channel_.drain_blocking_requests();
}

// At most kAudioEventQueueCapacity events wait unread; the channel tests show that the oldest are
// dropped beyond that.
std::pair<AudioChannelHost, AudioChannelClient> audio_channel() {
    // Command capacity 0: unbounded, so send() never waits.
    auto [host, client] = common::make_service_channel<AudioCommand, AudioEvent>(
        {"AudioChannel", 0, kAudioEventQueueCapacity});
    // Each end is moved into its wrapper, so the pair returned is the only owner of the channel.
    return {AudioChannelHost(std::move(host)), AudioChannelClient(std::move(client))};
}

}  // namespace vaduvozovi_protocol
