#include "vozorode_protocol/frame_pacing.hpp"

#include "common/waiting.hpp"

namespace vozorode_protocol {

bool FramePacing::end_frame(FrameEnd kind) {
    const Clock::time_point now = now_();
    std::lock_guard lock(mutex_);
    ++ended_;
    const bool shown =
        kind == FrameEnd::Explicit || !any_shown_ || now - last_shown_ >= kDisplayInterval;
    if (!shown || released_) return false;
    any_shown_ = true;
    last_shown_ = now;
    to_show_.push_back({ended_, kind});
    ++shown_ended_;
    return true;
}

void FramePacing::wait_until_shown() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // A wait like any other on a queue: told to the thread's observer.
    common::observed_wait(
        lock, shown_, [&] { return released_ || shown_ended_ - shown_presented_ <= kFramesAhead; });
    --waiting_;
}

bool FramePacing::frame_end_executed() {
    std::lock_guard lock(mutex_);
    ++executed_;
    // Ends the program never announced (sent around the pacing) are never
    // shown on their own; an announced end the host has passed is gone.
    while (!to_show_.empty() && to_show_.front().end < executed_) to_show_.pop_front();
    if (to_show_.empty() || to_show_.front().end != executed_) return false;
    const FrameEnd kind = to_show_.front().kind;
    to_show_.pop_front();
    ++shown_executed_;
    return kind == FrameEnd::Explicit;
}

void FramePacing::presented() {
    std::lock_guard lock(mutex_);
    if (shown_presented_ == shown_executed_) return;
    shown_presented_ = shown_executed_;
    shown_.notify_all();
}

void FramePacing::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    to_show_.clear();
    shown_.notify_all();
}

void FramePacing::note_send() {
    sends_.fetch_add(1, std::memory_order_seq_cst);
    // The host announces that it listens before it looks at the count, and
    // the count moves before this looks at the flag: either the host sees
    // the new count, or this sees the host listening and wakes it.
    if (host_listening_.load(std::memory_order_seq_cst)) {
        std::lock_guard lock(mutex_);
        sent_.notify_all();
    }
}

void FramePacing::wait_for_sends(std::uint64_t seen, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    host_listening_.store(true, std::memory_order_seq_cst);
    sent_.wait_until(lock, deadline,
                     [&] { return sends_.load(std::memory_order_seq_cst) != seen; });
    host_listening_.store(false, std::memory_order_seq_cst);
}

std::size_t FramePacing::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

}  // namespace vozorode_protocol
