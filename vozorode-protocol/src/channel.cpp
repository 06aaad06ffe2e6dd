#include "vozorode_protocol/channel.hpp"

namespace vozorode_protocol {

common::Result<void> GfxChannelClient::send(GfxCommand command) {
    return channel_.send(std::move(command));
}

common::Result<GfxEvent> GfxChannelClient::send_blocking(GfxCommand command) {
    return channel_.send_blocking(std::move(command));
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

std::pair<GfxChannelHost, GfxChannelClient> gfx_channel() {
    auto [host, client] = common::make_service_channel<GfxCommand, GfxEvent>(
        {"GfxChannel", kGfxCommandQueueCapacity, kGfxEventQueueCapacity});
    return {GfxChannelHost(std::move(host)), GfxChannelClient(std::move(client))};
}

}  // namespace vozorode_protocol
