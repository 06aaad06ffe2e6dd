#pragma once
// A stand-in for the player's main loop in tests, for any engine channel: a
// thread that drains the channel the way the main loop does (commands first,
// then blocking requests, every pass), records every command and answers
// each blocking request from a script.
//
// `Protocol` names the channel's types and its unscripted answers:
//   using Command, Event, CommandKind, ChannelHost, ChannelClient, ServiceClient;
//   static std::pair<ChannelHost, ChannelClient> make_channel();
//   static std::optional<Event> default_reply(const Command&);
// Each engine's protocol library derives its named host from this template.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace common::testing {

template <typename Protocol>
struct RecordedCommand {
    typename Protocol::Command command;
    bool blocking = false;
    // What a blocking request was answered with; empty when it was dropped.
    std::optional<typename Protocol::Event> reply;
};

template <typename Protocol>
class RecordingHost {
  public:
    using Command = typename Protocol::Command;
    using Event = typename Protocol::Event;
    using CommandKind = typename Protocol::CommandKind;
    using ChannelHost = typename Protocol::ChannelHost;
    using Recorded = RecordedCommand<Protocol>;
    // Decides the answer to one blocking request; an empty result drops the
    // request without an answer.
    using Responder = std::function<std::optional<Event>(const Command&)>;
    // Events to push after a command was handled.
    using CommandHook = std::function<std::vector<Event>(const Command&)>;

    // Makes its own channel; client() is the interpreter's end.
    RecordingHost() {
        auto [host, client] = Protocol::make_channel();
        client_ = std::make_shared<typename Protocol::ChannelClient>(std::move(client));
        host_.emplace(std::move(host));
        thread_ = std::thread([this] { run(); });
    }
    // Drives an existing host end; client() is then empty.
    explicit RecordingHost(ChannelHost host) {
        host_.emplace(std::move(host));
        thread_ = std::thread([this] { run(); });
    }
    ~RecordingHost() { close(); }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    std::shared_ptr<typename Protocol::ServiceClient> client() const { return client_; }

    // Script, consulted in this order for each blocking request: the queue of
    // next answers, then the responder of the request's kind, then the
    // default responder.
    void reply_next(Event event) {
        std::lock_guard lock(mutex_);
        script_.push_back(Scripted{std::move(event)});
    }
    void drop_next() {
        std::lock_guard lock(mutex_);
        script_.push_back(Scripted{std::nullopt});
    }
    void respond_to(CommandKind kind, Responder responder) {
        std::lock_guard lock(mutex_);
        responders_[kind] = std::move(responder);
    }
    void set_default_responder(Responder responder) {
        std::lock_guard lock(mutex_);
        default_responder_ = std::move(responder);
    }
    void on_command(CommandKind kind, CommandHook hook) {
        std::lock_guard lock(mutex_);
        hooks_[kind] = std::move(hook);
    }
    static std::optional<Event> default_reply(const Command& command) {
        return Protocol::default_reply(command);
    }

    // While paused nothing is drained, so senders can fill the command queue.
    // pause() returns once the pass under way has ended.
    void pause() {
        std::unique_lock lock(mutex_);
        paused_ = true;
        changed_.wait(lock, [&] { return !in_pass_; });
    }
    void resume() {
        std::lock_guard lock(mutex_);
        paused_ = false;
        changed_.notify_all();
    }
    // Waits until everything sent before the call has been handled; false
    // on timeout (also while paused).
    [[nodiscard]] bool sync(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // A pass that begins after this point drains everything sent before it.
        const auto target = passes_begun_ + 1;
        return changed_.wait_for(lock, timeout, [&] {
            return passes_done_ >= target || stopping_;
        }) && !stopping_;
    }
    // Waits until at least `count` commands are recorded.
    [[nodiscard]] bool wait_for_commands(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
    }

    void push_event(Event event) {
        std::lock_guard lock(host_mutex_);
        if (host_) host_->push_event(std::move(event));
    }
    // Stops draining and drops the host end, as when the main loop is gone.
    void close() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(host_mutex_);
        host_.reset();
    }

    // Snapshots, in the order the host handled them. Each first waits until
    // everything sent before the call has been handled (unless paused or
    // asked from the host's own thread, as a responder may), so a read after
    // a program ran sees all it sent however busy the machine is.
    std::vector<Recorded> log() const {
        settle();
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<Command> commands() const {
        settle();
        std::lock_guard lock(mutex_);
        std::vector<Command> out;
        out.reserve(log_.size());
        for (const auto& entry : log_) out.push_back(entry.command);
        return out;
    }
    std::vector<CommandKind> kinds() const {
        settle();
        std::lock_guard lock(mutex_);
        std::vector<CommandKind> out;
        out.reserve(log_.size());
        for (const auto& entry : log_) out.push_back(entry.command.kind());
        return out;
    }
    std::size_t count(CommandKind kind) const {
        settle();
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(log_.begin(), log_.end(),
                          [&](const auto& entry) { return entry.command.kind() == kind; }));
    }
    template <typename Cmd>
    std::vector<Cmd> commands_of() const {
        settle();
        std::lock_guard lock(mutex_);
        std::vector<Cmd> out;
        for (const auto& entry : log_) {
            if (const auto* cmd = entry.command.template get_if<Cmd>()) out.push_back(*cmd);
        }
        return out;
    }
    // Forgets what was recorded so far.
    void clear() {
        std::lock_guard lock(mutex_);
        log_.clear();
    }

  private:
    // How long an idle host waits before it looks at the queues again.
    static constexpr auto kIdlePoll = std::chrono::microseconds(200);
    // A read gives up waiting after this long and returns what it has.
    static constexpr auto kSettleTimeout = std::chrono::seconds(10);

    struct Scripted {
        std::optional<Event> event;  // empty: drop
    };

    void settle() const {
        std::unique_lock lock(mutex_);
        if (paused_ || stopping_ || std::this_thread::get_id() == host_thread_) return;
        const auto target = passes_begun_ + 1;
        changed_.wait_for(lock, kSettleTimeout,
                          [&] { return passes_done_ >= target || stopping_ || paused_; });
    }

    std::optional<Event> answer_for(const Command& command) {
        Responder responder;
        {
            std::lock_guard lock(mutex_);
            if (!script_.empty()) {
                auto next = std::move(script_.front());
                script_.pop_front();
                return std::move(next.event);
            }
            if (auto found = responders_.find(command.kind()); found != responders_.end()) {
                responder = found->second;
            } else {
                responder = default_responder_;
            }
        }
        // Called without the lock so that a responder may use the host.
        return responder ? responder(command) : default_reply(command);
    }

    void run_hook(const Command& command) {
        CommandHook hook;
        {
            std::lock_guard lock(mutex_);
            auto found = hooks_.find(command.kind());
            if (found == hooks_.end()) return;
            hook = found->second;
        }
        for (auto& event : hook(command)) push_event(std::move(event));
    }

    void run() {
        {
            std::lock_guard lock(mutex_);
            host_thread_ = std::this_thread::get_id();
        }
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !paused_; });
                if (stopping_) return;
                in_pass_ = true;
                ++passes_begun_;
            }

            auto commands = host_->drain_commands();
            auto requests = host_->drain_blocking_requests();

            for (auto& command : commands) {
                run_hook(command);
                std::lock_guard lock(mutex_);
                log_.push_back(Recorded{std::move(command), false, std::nullopt});
            }
            for (auto& request : requests) {
                auto [command, reply] = std::move(request).into_parts();
                auto answer = answer_for(command);
                {
                    std::lock_guard lock(mutex_);
                    log_.push_back(Recorded{command, true, answer});
                }
                if (answer) (void)reply(std::move(*answer));
                run_hook(command);
            }
            const bool idle = commands.empty() && requests.empty();

            std::unique_lock lock(mutex_);
            in_pass_ = false;
            ++passes_done_;
            changed_.notify_all();
            if (idle) changed_.wait_for(lock, kIdlePoll, [&] { return stopping_; });
        }
    }

    std::shared_ptr<typename Protocol::ServiceClient> client_;
    std::optional<ChannelHost> host_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread::id host_thread_;
    std::vector<Recorded> log_;
    std::deque<Scripted> script_;
    std::map<CommandKind, Responder> responders_;
    std::map<CommandKind, CommandHook> hooks_;
    Responder default_responder_;
    bool paused_ = false;
    bool in_pass_ = false;
    bool stopping_ = false;
    std::uint64_t passes_begun_ = 0;
    std::uint64_t passes_done_ = 0;

    std::mutex host_mutex_;  // guards host_ against close() for push_event
    std::thread thread_;
};

}  // namespace common::testing
