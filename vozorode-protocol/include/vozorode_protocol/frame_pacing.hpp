#pragma once
// Frames in flight between the program and the engine.
//
// A program that draws faster than the engine executes would otherwise fill
// the command queue and have its frames executed long after it drew them,
// many to a presentation. Instead the end of the program's outermost frame
// waits while more than kFramesAhead finished frames are not yet on the
// screen, and the host presents each finished frame before it executes
// anything after it: the program is paced by the engine.
//
// Two kinds of frame end: a frame the program closes itself (END FRAME) is
// always shown on its own. The automatic frame around a statement drawn
// outside any frame counts as a frame to show only once a display interval
// has passed since the last frame shown, so a burst of such statements
// (sprites set up one statement each) is shown at the display's rate instead
// of one presentation per statement, and waits only when the engine falls
// more than kFramesAhead such intervals behind. It is shown with what the
// host executes after it in the same pass, not on its own: the statement
// that starts a burst is often a CLS, and a cleared screen shown alone
// before the redraw that follows it would flicker.
//
// The same object lets the host sleep until the program sends what it must
// act on (wait_for_sends), for while the program is building a frame and
// the host has nothing to show: the end of a frame, a blocking request.
//
// Program side: end_frame() in the order the EndFrame commands are queued,
// before queuing each; then wait_until_shown() once the command is queued
// (outside any lock the host may need). Host side: frame_end_executed() for
// every EndFrame command taken from the queue, in queue order; presented()
// once what it executed is on the screen; release() when it will present
// nothing more (the program stopped, the host gone).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace vozorode_protocol {

enum class FrameEnd : std::uint8_t {
    Explicit,   // END FRAME
    Automatic,  // the frame around one statement drawn outside any frame
};

class FramePacing {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::uint64_t kFramesAhead = 2;
    static constexpr Clock::duration kDisplayInterval = std::chrono::microseconds(16667);

    explicit FramePacing(Now now = [] { return Clock::now(); }) : now_(std::move(now)) {}

    // Program side. True when this frame is to be shown on its own; the
    // caller then waits with wait_until_shown() after queuing its EndFrame.
    bool end_frame(FrameEnd kind);
    // Program side: waits while more than kFramesAhead frames to be shown
    // are not on the screen, unless released.
    void wait_until_shown();

    // Host side: the next EndFrame of the queue has been executed (or
    // dropped). True when the frame it ends must be presented before
    // anything queued after it is executed (an END FRAME's); an automatic
    // frame to show is presented at the end of the host's pass.
    bool frame_end_executed();
    // Host side: everything executed so far is on the screen.
    void presented();
    // Host side: nothing will be presented any more; no program waits, now
    // or later.
    void release();

    // Program side: what the host must act on was queued.
    void note_send();
    // Host side: a count that changes with every note_send(), read before
    // taking what is queued.
    std::uint64_t sends() const { return sends_.load(std::memory_order_seq_cst); }
    // Host side: waits until a send after `seen` was noted, or the deadline.
    void wait_for_sends(std::uint64_t seen, Clock::time_point deadline);

    // Threads waiting in wait_until_shown(), for tests.
    std::size_t waiting() const;

  private:
    const Now now_;
    mutable std::mutex mutex_;
    std::condition_variable shown_;
    std::condition_variable sent_;
    // Every EndFrame the program ended, counted from 1; those to be shown,
    // oldest first, until the host executes them.
    struct ToShow {
        std::uint64_t end;
        FrameEnd kind;
    };
    std::uint64_t ended_ = 0;
    std::deque<ToShow> to_show_;
    std::uint64_t executed_ = 0;
    // Frames to be shown: ended by the program, executed by the host, and on
    // the screen.
    std::uint64_t shown_ended_ = 0;
    std::uint64_t shown_executed_ = 0;
    std::uint64_t shown_presented_ = 0;
    Clock::time_point last_shown_{};
    bool any_shown_ = false;
    bool released_ = false;
    std::size_t waiting_ = 0;
    std::atomic<std::uint64_t> sends_{0};
    std::atomic<bool> host_listening_{false};
};

}  // namespace vozorode_protocol
