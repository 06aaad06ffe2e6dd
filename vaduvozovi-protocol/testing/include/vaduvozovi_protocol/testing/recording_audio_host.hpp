#pragma once
// A stand-in for the player's main loop in tests: a thread that drains an
// audio channel the way the main loop does (commands first, then blocking
// requests, every pass), records every command and answers each blocking
// request from a script.
//
//   vaduvozovi_protocol::testing::RecordingAudioHost host;
//   auto client = host.client();          // give this to the code under test
//   host.reply_next(AudioEvent::CacheMiss{"ab12"});
//   ... run the code ...
//   ASSERT_TRUE(host.sync());             // everything sent so far is handled
//   EXPECT_EQ(host.kinds(), (std::vector{AudioCommandKind::Init, ...}));
//   auto plays = host.commands_of<AudioCommand::PlayWav>();
//
// Unscripted requests get default_reply(): sound loads answer SoundLoaded
// with their clip name, a foreground PLAY answers MmlComplete, anything else
// the main loop's "No response from audio engine" error.

#include "vaduvozovi_protocol/channel.hpp"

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

namespace vaduvozovi_protocol::testing {

struct RecordedCommand {
    AudioCommand command;
    bool blocking = false;
    // What a blocking request was answered with; empty when it was dropped.
    std::optional<AudioEvent> reply;
};

// Decides the answer to one blocking request; an empty result drops the
// request without an answer.
using Responder = std::function<std::optional<AudioEvent>(const AudioCommand&)>;
// Events to push after a command was handled (e.g. a later PlaybackComplete).
using CommandHook = std::function<std::vector<AudioEvent>(const AudioCommand&)>;

class RecordingAudioHost {
  public:
    // Makes its own channel; client() is the interpreter's end.
    RecordingAudioHost();
    // Drives an existing host end; client() is then empty.
    explicit RecordingAudioHost(AudioChannelHost host);
    ~RecordingAudioHost();
    RecordingAudioHost(const RecordingAudioHost&) = delete;
    RecordingAudioHost& operator=(const RecordingAudioHost&) = delete;

    std::shared_ptr<AudioServiceClient> client() const { return client_; }

    // Script, consulted in this order for each blocking request: the queue of
    // next answers, then the responder of the request's kind, then the
    // default responder.
    void reply_next(AudioEvent event);
    void drop_next();
    void respond_to(AudioCommandKind kind, Responder responder);
    void set_default_responder(Responder responder);
    void on_command(AudioCommandKind kind, CommandHook hook);
    static std::optional<AudioEvent> default_reply(const AudioCommand& command);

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

    void push_event(AudioEvent event);
    // Stops draining and drops the host end, as when the main loop is gone.
    void close();

    // Snapshots, in the order the host handled them.
    std::vector<RecordedCommand> log() const;
    std::vector<AudioCommand> commands() const;
    std::vector<AudioCommandKind> kinds() const;
    std::size_t count(AudioCommandKind kind) const;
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
        std::optional<AudioEvent> event;  // empty: drop
    };

    void run();
    std::optional<AudioEvent> answer_for(const AudioCommand& command);
    void run_hook(const AudioCommand& command);

    std::shared_ptr<AudioServiceClient> client_;
    std::optional<AudioChannelHost> host_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedCommand> log_;
    std::deque<Scripted> script_;
    std::map<AudioCommandKind, Responder> responders_;
    std::map<AudioCommandKind, CommandHook> hooks_;
    Responder default_responder_;
    bool paused_ = false;
    bool in_pass_ = false;
    bool stopping_ = false;
    std::uint64_t passes_begun_ = 0;
    std::uint64_t passes_done_ = 0;

    std::mutex host_mutex_;  // guards host_ against close() for push_event
    std::thread thread_;
};

}  // namespace vaduvozovi_protocol::testing
