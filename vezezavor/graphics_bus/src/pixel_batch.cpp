/*
 * Implements the batching client. add_pixel and every send share one mutex, so a waiting batch
 * goes through the inner client ahead of any other command, and the error of either step reaches
 * the caller.
 */
#include "pixel_batch.hpp"

#include <utility>

namespace vezezavor::graphics_bus_detail {

namespace proto = vozorode_protocol;

std::optional<common::Result<void>> PixelBatchingClient::add_pixel(
    const proto::PsetCmd& pixel, const std::atomic<std::uint32_t>& open_frames) {
    std::lock_guard lock(mutex_);
    if (open_frames.load(std::memory_order_acquire) == 0) return std::nullopt;
    pixels_.push_back(pixel);
    // Below a full batch the pixel is only kept, and that counts as success.
    if (pixels_.size() < kPixelsPerBatch) return common::Result<void>{};
    return flush_locked();
}

common::Result<void> PixelBatchingClient::flush_locked() {
    if (pixels_.empty()) return {};
    proto::BatchCmd batch;
    // The exchange leaves pixels_ empty; the reserve gives the next batch room for a full batch
    // again.
    batch.pixels = std::exchange(pixels_, {});
    pixels_.reserve(kPixelsPerBatch);
    return inner_->send(proto::GfxCommand(std::move(batch)));
}

common::Result<void> PixelBatchingClient::send(proto::GfxCommand command) {
    std::lock_guard lock(mutex_);
    auto flushed = flush_locked();
    auto sent = inner_->send(std::move(command));
    // The command is sent even when the flush failed; the flush's error then wins over the send's
    // result.
    return flushed ? sent : flushed;
}

common::Result<proto::GfxEvent> PixelBatchingClient::send_blocking(proto::GfxCommand command) {
    {
        std::lock_guard lock(mutex_);
        if (auto flushed = flush_locked(); !flushed) return common::unexpected(flushed.error());
    }
    // The wait for the answer holds no lock: other threads go on sending.
    return inner_->send_blocking(std::move(command));
}

}  // namespace vezezavor::graphics_bus_detail
