#pragma once
// In-process channels between threads.
//
// Queues: multi-producer, single-consumer; the sending end is copyable (each
// copy counts as a sender), the receiving end is move-only. Three flavours:
// unbounded, bounded with a sender that waits while the queue is full, and a
// ring that drops its oldest element to make room. A queue whose receiver is
// gone refuses sends; a queue whose senders are all gone still hands out what
// it holds, then reports itself closed.
//
// Reply slot: a one-shot queue that carries exactly one answer back to a
// waiting requester.
//
// Service channel: the set of three queues behind every engine channel of the
// player (graphics, audio, system): commands, blocking requests that carry
// their own reply slot, and events; its texts carry the channel's name.
//
// Every wait (a full bounded queue, an empty queue, a reply not yet given) is
// told to the waiting thread's observer (waiting.hpp).

#include "common/expected.hpp"
#include "common/waiting.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

inline constexpr std::string_view kSendOnClosedChannel = "sending on a closed channel";
inline constexpr std::string_view kRecvOnClosedChannel = "receiving on a closed channel";
inline constexpr std::string_view kReplyReceiverDropped =
    "Failed to send blocking response: receiver dropped";

// The only way a queue operation fails: the other end is gone.
struct ChannelClosed {
    std::string_view description;
};

enum class Overflow : std::uint8_t {
    Block,       // the sender waits until the receiver makes room
    DropOldest,  // the oldest element is discarded; the sender never waits
};

namespace channel_detail {

template <typename T>
class QueueState {
  public:
    QueueState(std::size_t capacity, Overflow overflow)
        : capacity_(capacity), overflow_(overflow) {}

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }

    void remove_sender() {
        std::lock_guard lock(mutex_);
        if (--senders_ == 0 && waiting_receivers_ > 0) readable_.notify_all();
    }

    // Elements still queued are destroyed outside the lock: their destructors
    // may be arbitrary.
    void close_receiver() {
        std::vector<T> discarded;
        {
            std::lock_guard lock(mutex_);
            receiver_alive_ = false;
            take_all(discarded);
            if (waiting_senders_ > 0) writable_.notify_all();
        }
    }

    Result<void, ChannelClosed> push(T&& value) {
        std::optional<T> dropped;
        std::unique_lock lock(mutex_);
        if (!receiver_alive_) return unexpected(ChannelClosed{kSendOnClosedChannel});
        if (capacity_ != 0 && size() >= capacity_) {
            if (overflow_ == Overflow::DropOldest) {
                dropped.emplace(pop_front());
                ++dropped_count_;
            } else {
                ++waiting_senders_;
                observed_wait(lock, writable_,
                              [&] { return !receiver_alive_ || size() < capacity_; });
                --waiting_senders_;
                if (!receiver_alive_) return unexpected(ChannelClosed{kSendOnClosedChannel});
            }
        }
        items_.push_back(std::move(value));
        if (waiting_receivers_ > 0) readable_.notify_one();
        lock.unlock();
        return {};
    }

    Result<std::optional<T>, ChannelClosed> try_pop() {
        std::unique_lock lock(mutex_);
        if (size() == 0) {
            if (senders_ == 0) return unexpected(ChannelClosed{kRecvOnClosedChannel});
            return std::optional<T>{};
        }
        std::optional<T> value(pop_front());
        wake_senders();
        return value;
    }

    Result<T, ChannelClosed> pop() {
        std::unique_lock lock(mutex_);
        ++waiting_receivers_;
        observed_wait(lock, readable_, [&] { return size() > 0 || senders_ == 0; });
        --waiting_receivers_;
        if (size() == 0) return unexpected(ChannelClosed{kRecvOnClosedChannel});
        T value = pop_front();
        wake_senders();
        return value;
    }

    // Appends everything queued to `out`, oldest first, without waiting.
    void drain_into(std::vector<T>& out) {
        std::lock_guard lock(mutex_);
        if (size() == 0) return;
        take_all(out);
        wake_senders();
    }

    std::size_t size_now() {
        std::lock_guard lock(mutex_);
        return size();
    }

    std::uint64_t dropped_count() {
        std::lock_guard lock(mutex_);
        return dropped_count_;
    }

  private:
    std::size_t size() const { return items_.size() - head_; }

    // The queue is a vector read from `head_`: pushes reuse the vector's
    // capacity, so a queue in steady use does not allocate per element.
    T pop_front() {
        T value = std::move(items_[head_]);
        ++head_;
        if (head_ == items_.size()) {
            items_.clear();
            head_ = 0;
        } else if (head_ >= 32 && head_ * 2 >= items_.size()) {
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        return value;
    }

    void take_all(std::vector<T>& out) {
        if (head_ == 0 && out.empty()) {
            items_.swap(out);
        } else {
            out.reserve(out.size() + size());
            for (std::size_t i = head_; i < items_.size(); ++i) out.push_back(std::move(items_[i]));
            items_.clear();
        }
        head_ = 0;
    }

    void wake_senders() {
        if (waiting_senders_ > 0) writable_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable readable_;
    std::condition_variable writable_;
    std::vector<T> items_;
    std::size_t head_ = 0;
    const std::size_t capacity_;  // 0: unbounded
    const Overflow overflow_;
    std::size_t senders_ = 1;
    bool receiver_alive_ = true;
    std::size_t waiting_senders_ = 0;
    std::size_t waiting_receivers_ = 0;
    std::uint64_t dropped_count_ = 0;
};

template <typename T>
struct SlotState {
    std::mutex mutex;
    std::condition_variable filled;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace channel_detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) state_->add_sender();
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (state_) state_->remove_sender();
    }

    // Waits while a bounded queue is full; fails once the receiver is gone.
    Result<void, ChannelClosed> send(T value) const { return state_->push(std::move(value)); }

  private:
    explicit Sender(std::shared_ptr<channel_detail::QueueState<T>> state)
        : state_(std::move(state)) {}

    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t, Overflow);

    std::shared_ptr<channel_detail::QueueState<T>> state_;
};

template <typename T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        Receiver(std::move(other)).swap(*this);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (state_) state_->close_receiver();
    }

    // Nothing queued: an empty optional while a sender lives, else closed.
    Result<std::optional<T>, ChannelClosed> try_recv() { return state_->try_pop(); }
    // Waits without a time limit; closed once empty with every sender gone.
    Result<T, ChannelClosed> recv() { return state_->pop(); }

    std::vector<T> drain() {
        std::vector<T> out;
        state_->drain_into(out);
        return out;
    }
    void drain_into(std::vector<T>& out) { state_->drain_into(out); }

    std::size_t size() const { return state_->size_now(); }
    // Elements a ring queue discarded to make room.
    std::uint64_t dropped() const { return state_->dropped_count(); }

  private:
    explicit Receiver(std::shared_ptr<channel_detail::QueueState<T>> state)
        : state_(std::move(state)) {}
    void swap(Receiver& other) noexcept { state_.swap(other.state_); }

    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t, Overflow);

    std::shared_ptr<channel_detail::QueueState<T>> state_;
};

// capacity 0 means unbounded (the overflow policy is then irrelevant).
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity, Overflow overflow) {
    auto state = std::make_shared<channel_detail::QueueState<T>>(capacity, overflow);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    return make_channel<T>(0, Overflow::Block);
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    return make_channel<T>(capacity, Overflow::Block);
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> ring_channel(std::size_t capacity) {
    return make_channel<T>(capacity, Overflow::DropOldest);
}

template <typename T>
class ReplyReceiver;

// The sending end of a one-slot reply queue. It answers once: a second call,
// like a call after the requester gave up, fails with kReplyReceiverDropped.
template <typename T>
class ReplySender {
  public:
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept {
        ReplySender(std::move(other)).swap(*this);
        return *this;
    }
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() { release(); }

    Result<void> send(T value) {
        if (!state_) return unexpected(std::string(kReplyReceiverDropped));
        auto state = std::move(state_);
        std::lock_guard lock(state->mutex);
        state->sender_gone = true;
        if (state->receiver_gone) return unexpected(std::string(kReplyReceiverDropped));
        state->value.emplace(std::move(value));
        state->filled.notify_one();
        return {};
    }
    Result<void> operator()(T value) { return send(std::move(value)); }

    // False once the reply was sent or the requester gave up.
    bool waiting() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_gone;
    }

  private:
    explicit ReplySender(std::shared_ptr<channel_detail::SlotState<T>> state)
        : state_(std::move(state)) {}
    void swap(ReplySender& other) noexcept { state_.swap(other.state_); }
    void release() {
        if (!state_) return;
        auto state = std::move(state_);
        std::lock_guard lock(state->mutex);
        state->sender_gone = true;
        state->filled.notify_one();
    }

    template <typename U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_slot();

    std::shared_ptr<channel_detail::SlotState<T>> state_;
};

template <typename T>
class ReplyReceiver {
  public:
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    ReplyReceiver(const ReplyReceiver&) = delete;
    ReplyReceiver& operator=(const ReplyReceiver&) = delete;
    ReplyReceiver& operator=(ReplyReceiver&&) = delete;
    ~ReplyReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
    }

    // Waits without a time limit for the one answer; closed when the sender
    // went away without answering.
    Result<T, ChannelClosed> recv() {
        std::unique_lock lock(state_->mutex);
        observed_wait(lock, state_->filled,
                      [&] { return state_->value.has_value() || state_->sender_gone; });
        if (!state_->value) return unexpected(ChannelClosed{kRecvOnClosedChannel});
        T value = std::move(*state_->value);
        state_->value.reset();
        return value;
    }

  private:
    explicit ReplyReceiver(std::shared_ptr<channel_detail::SlotState<T>> state)
        : state_(std::move(state)) {}

    template <typename U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_slot();

    std::shared_ptr<channel_detail::SlotState<T>> state_;
};

template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_slot() {
    auto state = std::make_shared<channel_detail::SlotState<T>>();
    return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

// A command that waits for exactly one event in answer.
template <typename Cmd, typename Ev>
struct BlockingRequest {
    Cmd command;
    ReplySender<Ev> reply;

    std::pair<Cmd, ReplySender<Ev>> into_parts() && {
        return {std::move(command), std::move(reply)};
    }
};

struct ServiceChannelConfig {
    // Prefix of every error text, e.g. "GfxChannel".
    std::string name;
    // Commands a sender may queue before it waits; 0: unbounded.
    std::size_t command_capacity = 0;
    // Events kept for the client; beyond it the oldest is dropped. 0: unbounded.
    std::size_t event_capacity = 0;
};

template <typename Cmd, typename Ev>
class ServiceChannelClient;
template <typename Cmd, typename Ev>
class ServiceChannelHost;

template <typename Cmd, typename Ev>
std::pair<ServiceChannelHost<Cmd, Ev>, ServiceChannelClient<Cmd, Ev>> make_service_channel(
    ServiceChannelConfig config);

// The interpreter's end. Every operation may be called from any thread.
template <typename Cmd, typename Ev>
class ServiceChannelClient {
  public:
    Result<void> send(Cmd command) const {
        auto sent = commands_.send(std::move(command));
        if (!sent) return unexpected(text(" send failed: ", sent.error()));
        return {};
    }

    // `on_queued` runs once the request is queued (or refused), before the
    // wait for its answer.
    template <typename OnQueued = void (*)()>
    Result<Ev> send_blocking(
        Cmd command, OnQueued on_queued = [] {}) const {
        auto [reply, answer] = reply_slot<Ev>();
        auto queued =
            requests_.send(BlockingRequest<Cmd, Ev>{std::move(command), std::move(reply)});
        on_queued();
        if (!queued) return unexpected(text(" send_blocking failed: ", queued.error()));
        auto event = answer.recv();
        if (!event) return unexpected(text(" recv response failed: ", event.error()));
        return std::move(event).value();
    }

    Result<std::optional<Ev>> try_recv_event() const {
        auto event = events_.try_recv();
        if (!event) return unexpected(name_ + " event channel disconnected");
        return std::move(event).value();
    }

    Result<Ev> recv_event() const {
        auto event = events_.recv();
        if (!event) return unexpected(text(" recv event failed: ", event.error()));
        return std::move(event).value();
    }

  private:
    friend std::pair<ServiceChannelHost<Cmd, Ev>, ServiceChannelClient<Cmd, Ev>>
        make_service_channel<Cmd, Ev>(ServiceChannelConfig);

    ServiceChannelClient(std::string name, Sender<Cmd> commands,
                         Sender<BlockingRequest<Cmd, Ev>> requests, Receiver<Ev> events)
        : name_(std::move(name)),
          commands_(std::move(commands)),
          requests_(std::move(requests)),
          events_(std::move(events)) {}

    std::string text(std::string_view what, const ChannelClosed& closed) const {
        std::string out = name_;
        out.append(what).append(closed.description);
        return out;
    }

    std::string name_;
    Sender<Cmd> commands_;
    Sender<BlockingRequest<Cmd, Ev>> requests_;
    // The receiver synchronises its callers itself, so concurrent receives
    // need no lock of their own here.
    mutable Receiver<Ev> events_;
};

// The main thread's end.
template <typename Cmd, typename Ev>
class ServiceChannelHost {
  public:
    // Never waits; with the client gone the event is dropped.
    void push_event(Ev event) const { (void)events_.send(std::move(event)); }

    std::vector<Cmd> drain_commands() { return commands_.drain(); }
    std::vector<BlockingRequest<Cmd, Ev>> drain_blocking_requests() { return requests_.drain(); }

    // Another sending end of the event queue, for producers outside the main
    // thread. The queue stays open while any of them lives.
    Sender<Ev> event_sender() const { return events_; }

  private:
    friend std::pair<ServiceChannelHost<Cmd, Ev>, ServiceChannelClient<Cmd, Ev>>
        make_service_channel<Cmd, Ev>(ServiceChannelConfig);

    ServiceChannelHost(Receiver<Cmd> commands, Receiver<BlockingRequest<Cmd, Ev>> requests,
                       Sender<Ev> events)
        : commands_(std::move(commands)),
          requests_(std::move(requests)),
          events_(std::move(events)) {}

    Receiver<Cmd> commands_;
    Receiver<BlockingRequest<Cmd, Ev>> requests_;
    Sender<Ev> events_;
};

template <typename Cmd, typename Ev>
std::pair<ServiceChannelHost<Cmd, Ev>, ServiceChannelClient<Cmd, Ev>> make_service_channel(
    ServiceChannelConfig config) {
    auto [command_tx, command_rx] = bounded_channel<Cmd>(config.command_capacity);
    auto [request_tx, request_rx] = unbounded_channel<BlockingRequest<Cmd, Ev>>();
    auto [event_tx, event_rx] = ring_channel<Ev>(config.event_capacity);
    return {ServiceChannelHost<Cmd, Ev>(std::move(command_rx), std::move(request_rx),
                                        std::move(event_tx)),
            ServiceChannelClient<Cmd, Ev>(std::move(config.name), std::move(command_tx),
                                          std::move(request_tx), std::move(event_rx))};
}

}  // namespace common
