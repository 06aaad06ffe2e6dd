#pragma once
// The bus's graphics client: it forwards everything to the channel, except
// that single pixels drawn inside an open frame wait in a batch and travel
// together as one Batch command. The batch goes out when it is full and
// before anything else this client sends, so the engine receives every
// command in the order it was given. A pixel costs the interpreter one
// append instead of a trip through the channel; the engine keeps such pixels
// until the frame ends anyway.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

    // Keeps the pixel for the next batch while `open_frames` is not zero,
    // tested under the batch's own lock (none when it is zero); fails only
    // when a full batch cannot be sent. Whoever closes the last frame lowers
    // the count before sending its EndFrame, whose send flushes the batch
    // under that lock: a pixel kept after the flush would have seen zero, so
    // every kept pixel travels ahead of the EndFrame. One lock per pixel.
    std::optional<common::Result<void>> add_pixel(const vozorode_protocol::PsetCmd& pixel,
                                                  const std::atomic<std::uint32_t>& open_frames);

    common::Result<void> send(vozorode_protocol::GfxCommand command) override;
    common::Result<vozorode_protocol::GfxEvent> send_blocking(
        vozorode_protocol::GfxCommand command) override;
    common::Result<std::optional<vozorode_protocol::GfxEvent>> try_recv_event() override {
        return inner_->try_recv_event();
    }
    common::Result<vozorode_protocol::GfxEvent> recv_event() override {
        return inner_->recv_event();
    }
    vozorode_protocol::FramePacing* frame_pacing() override { return inner_->frame_pacing(); }

  private:
    // The caller holds mutex_.
    common::Result<void> flush_locked();

    std::shared_ptr<vozorode_protocol::GfxServiceClient> inner_;
    std::mutex mutex_;
    std::vector<vozorode_protocol::PsetCmd> pixels_;
};

}  // namespace vezezavor::graphics_bus_detail
