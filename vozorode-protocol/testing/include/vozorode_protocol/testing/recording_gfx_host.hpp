#pragma once
// A stand-in for the player's main loop in tests: a thread that drains a
// graphics channel the way the main loop does (commands first, then blocking
// requests, every pass), records every command and answers each blocking
// request from a script.
//
//   vozorode_protocol::testing::RecordingGfxHost host;
//   auto client = host.client();          // give this to the code under test
//   host.reply_next(GfxEvent::CacheMiss{"ab12"});
//   ... run the code ...
//   ASSERT_TRUE(host.sync());             // everything sent so far is handled
//   EXPECT_EQ(host.kinds(), (std::vector{GfxCommandKind::BeginFrame, ...}));
//   auto psets = host.commands_of<PsetCmd>();
//
// Unscripted requests get default_reply(): windows answer Ready with their
// size, loads and image-making commands ResourceLoaded with their name,
// shader commands Ack.

#include "vozorode_protocol/channel.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vozorode_protocol::testing {

struct RecordedCommand {
    GfxCommand command;
    bool blocking = false;
    // What a blocking request was answered with; empty when it was dropped.
    std::optional<GfxEvent> reply;
};

// Decides the answer to one blocking request; an empty result drops the
// request without an answer.
using Responder = std::function<std::optional<GfxEvent>(const GfxCommand&)>;
// Events to push after a command was handled (e.g. a later LineInputComplete).
using CommandHook = std::function<std::vector<GfxEvent>(const GfxCommand&)>;

class RecordingGfxHost {
  public:
    // Makes its own channel; client() is the interpreter's end.
    RecordingGfxHost();
    // Drives an existing host end; client() is then empty.
    explicit RecordingGfxHost(GfxChannelHost host);
    ~RecordingGfxHost();
    RecordingGfxHost(const RecordingGfxHost&) = delete;
    RecordingGfxHost& operator=(const RecordingGfxHost&) = delete;

    std::shared_ptr<GfxServiceClient> client() const { return client_; }

    // Script, consulted in this order for each blocking request: the queue of
    // next answers, then the responder of the request's kind, then the
    // default responder.
    void reply_next(GfxEvent event);
    void drop_next();
    void respond_to(GfxCommandKind kind, Responder responder);
    void set_default_responder(Responder responder);
    void on_command(GfxCommandKind kind, CommandHook hook);
    static std::optional<GfxEvent> default_reply(const GfxCommand& command);

    // While paused nothing is drained, so senders can fill the command queue.
    // pause() returns once the pass under way has ended.
    void pause();
    void resume();
    // Waits until everything sent before the call has been handled; false
    // on timeout (also while paused).
    [[nodiscard]] bool sync(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until at least `count` commands are recorded.
    [[nodiscard]] bool wait_for_commands(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    void push_event(GfxEvent event);
    // Stops draining and drops the host end, as when the main loop is gone.
    void close();

    // Snapshots, in the order the host handled them.
    std::vector<RecordedCommand> log() const;
    std::vector<GfxCommand> commands() const;
    std::vector<GfxCommandKind> kinds() const;
    std::size_t count(GfxCommandKind kind) const;
    template <typename Cmd>
    std::vector<Cmd> commands_of() const {
        std::lock_guard lock(mutex_);
        std::vector<Cmd> out;
        for (const auto& entry : log_) {
            if (const auto* cmd = entry.command.get_if<Cmd>()) out.push_back(*cmd);
        }
        return out;
    }
    // Forgets what was recorded so far.
    void clear();

  private:
    struct Scripted {
        std::optional<GfxEvent> event;  // empty: drop
    };

    void run();
    std::optional<GfxEvent> answer_for(const GfxCommand& command);
    void run_hook(const GfxCommand& command);

    std::shared_ptr<GfxServiceClient> client_;
    std::optional<GfxChannelHost> host_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedCommand> log_;
    std::deque<Scripted> script_;
    std::map<GfxCommandKind, Responder> responders_;
    std::map<GfxCommandKind, CommandHook> hooks_;
    Responder default_responder_;
    bool paused_ = false;
    bool in_pass_ = false;
    bool stopping_ = false;
    std::uint64_t passes_begun_ = 0;
    std::uint64_t passes_done_ = 0;

    std::mutex host_mutex_;  // guards host_ against close() for push_event
    std::thread thread_;
};

}  // namespace vozorode_protocol::testing
