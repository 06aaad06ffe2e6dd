#include "vozorode_protocol/channel.hpp"

namespace vozorode_protocol {

common::Result<void> GfxChannelClient::send(GfxCommand command) {
    // A host waiting while the program builds a frame is woken when the
    // frame ends; the commands before it it takes at its next look anyway,
    // so a statement costs no wake-up of the main thread.
    const bool ends_frame = command.get_if<EndFrameCmd>() != nullptr;
    common::Result<void> sent = channel_.send(std::move(command));
    if (ends_frame) pacing_->note_send();
    return sent;
}

common::Result<GfxEvent> GfxChannelClient::send_blocking(GfxCommand command) {
    // Noted before the wait for the answer: the request is queued by then
    // or has failed, and a host waiting for sends must see it.
    return channel_.send_blocking(std::move(command), [this] { pacing_->note_send(); });
}

common::Result<std::optional<GfxEvent>> GfxChannelClient::try_recv_event() {
    return channel_.try_recv_event();
}

common::Result<GfxEvent> GfxChannelClient::recv_event() {
    return channel_.recv_event();
}

void GfxChannelHost::push_event(GfxEvent event) {
    channel_.push_event(std::move(event));
}

std::vector<GfxCommand> GfxChannelHost::drain_commands() {
    return channel_.drain_commands();
}

std::vector<BlockingRequest> GfxChannelHost::drain_blocking_requests() {
    return channel_.drain_blocking_requests();
}

std::pair<GfxChannelHost, GfxChannelClient> gfx_channel(FramePacing::Now now) {
    auto [host, client] = common::make_service_channel<GfxCommand, GfxEvent>(
        {"GfxChannel", kGfxCommandQueueCapacity, kGfxEventQueueCapacity});
    auto pacing = std::make_shared<FramePacing>(std::move(now));
    return {GfxChannelHost(std::move(host), pacing), GfxChannelClient(std::move(client), pacing)};
}

}  // namespace vozorode_protocol
