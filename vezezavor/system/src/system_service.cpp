/*
 * Binds the system channel's two ends to the generic service channel: each client and host method
 * passes its argument straight to the wrapped channel and returns its result, and system_channel()
 * creates the connected pair with events capped at kSystemEventsKept.
 */
#include "vezezavor/system/system_service.hpp"

namespace vezezavor::system_service {

common::Result<void> SystemChannelClient::send(SystemCommand command) {
    return channel_.send(std::move(command));
}

common::Result<SystemEvent> SystemChannelClient::send_blocking(SystemCommand command) {
    return channel_.send_blocking(std::move(command));
}

common::Result<std::optional<SystemEvent>> SystemChannelClient::try_recv_event() {
    return channel_.try_recv_event();
}

common::Result<SystemEvent> SystemChannelClient::recv_event() {
    return channel_.recv_event();
}

std::vector<SystemCommand> SystemChannelHost::drain_commands() {
    return channel_.drain_commands();
}

std::vector<SystemBlockingRequest> SystemChannelHost::drain_blocking_requests() {
    return channel_.drain_blocking_requests();
}

SystemEventCallback SystemChannelHost::event_callback() const {
    // The lambda holds its own copy of the event sender and discards the send result, so queueing
    // an event never reports a failure to whoever calls the callback.
    return [sender = channel_.event_sender()](SystemEvent event) {
        (void)sender.send(std::move(event));
    };
}

std::pair<SystemChannelHost, SystemChannelClient> system_channel() {
    auto [host, client] = common::make_service_channel<SystemCommand, SystemEvent>(
        {"SystemChannel", 0, kSystemEventsKept});
    return {SystemChannelHost(std::move(host)), SystemChannelClient(std::move(client))};
}

}  // namespace vezezavor::system_service
