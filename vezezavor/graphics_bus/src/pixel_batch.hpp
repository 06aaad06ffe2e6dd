#pragma once
// The bus's graphics client: it forwards everything to the channel, except
// that single pixels drawn inside an open frame wait in a batch and travel
// together as one Batch command. The batch goes out when it is full and
// before anything else this client sends, so the engine receives every
// command in the order it was given. A pixel costs the interpreter one
// append instead of a trip through the channel; the engine keeps such pixels
// until the frame ends anyway.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "vozorode_protocol/service.hpp"

namespace vezezavor::graphics_bus_detail {

class PixelBatchingClient final : public vozorode_protocol::GfxServiceClient {
  public:
    // The pixels of a batch stay below the allocator's threshold for pages
    // of their own (128 KiB), which would otherwise be mapped, faulted in
    // and unmapped again for every batch.
    static constexpr std::size_t kPixelsPerBatch = 4096;

    explicit PixelBatchingClient(std::shared_ptr<vozorode_protocol::GfxServiceClient> inner)
        : inner_(std::move(inner)) {}

    // Keeps the pixel for the next batch; fails only when a full batch
    // cannot be sent.
    common::Result<void> add_pixel(const vozorode_protocol::PsetCmd& pixel);

    common::Result<void> send(vozorode_protocol::GfxCommand command) override;
    common::Result<vozorode_protocol::GfxEvent> send_blocking(
        vozorode_protocol::GfxCommand command) override;
    common::Result<std::optional<vozorode_protocol::GfxEvent>> try_recv_event() override {
        return inner_->try_recv_event();
    }
    common::Result<vozorode_protocol::GfxEvent> recv_event() override {
        return inner_->recv_event();
    }

  private:
    // The caller holds mutex_.
    common::Result<void> flush_locked();

    std::shared_ptr<vozorode_protocol::GfxServiceClient> inner_;
    std::mutex mutex_;
    std::vector<vozorode_protocol::PsetCmd> pixels_;
};

}  // namespace vezezavor::graphics_bus_detail
