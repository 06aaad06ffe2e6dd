#include "vaduvozovi_protocol/testing/recording_audio_host.hpp"

#include <algorithm>
#include <utility>

namespace vaduvozovi_protocol::testing {

namespace {

using namespace std::chrono_literals;

// How long an idle host waits before it looks at the queues again.
constexpr auto kIdlePoll = 200us;

constexpr std::string_view kNoResponseFromEngine = "No response from audio engine";

struct DefaultReply {
    std::optional<AudioEvent> operator()(const AudioCommand::LoadWav& c) const {
        return AudioEvent::SoundLoaded{c.name};
    }
    std::optional<AudioEvent> operator()(const AudioCommand::LoadMp3& c) const {
        return AudioEvent::SoundLoaded{c.name};
    }
    std::optional<AudioEvent> operator()(const AudioCommand::LoadAudioData& c) const {
        return AudioEvent::SoundLoaded{c.name};
    }
    std::optional<AudioEvent> operator()(const AudioCommand::PlayMml&) const {
        return AudioEvent::MmlComplete{};
    }
    template <typename Other>
    std::optional<AudioEvent> operator()(const Other&) const {
        return AudioEvent::Error{std::string(kNoResponseFromEngine)};
    }
};

}  // namespace

RecordingAudioHost::RecordingAudioHost() {
    auto [host, client] = audio_channel();
    client_ = std::make_shared<AudioChannelClient>(std::move(client));
    host_.emplace(std::move(host));
    thread_ = std::thread([this] { run(); });
}

RecordingAudioHost::RecordingAudioHost(AudioChannelHost host) {
    host_.emplace(std::move(host));
    thread_ = std::thread([this] { run(); });
}

RecordingAudioHost::~RecordingAudioHost() {
    close();
}

void RecordingAudioHost::reply_next(AudioEvent event) {
    std::lock_guard lock(mutex_);
    script_.push_back(Scripted{std::move(event)});
}

void RecordingAudioHost::drop_next() {
    std::lock_guard lock(mutex_);
    script_.push_back(Scripted{std::nullopt});
}

void RecordingAudioHost::respond_to(AudioCommandKind kind, Responder responder) {
    std::lock_guard lock(mutex_);
    responders_[kind] = std::move(responder);
}

void RecordingAudioHost::set_default_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    default_responder_ = std::move(responder);
}

void RecordingAudioHost::on_command(AudioCommandKind kind, CommandHook hook) {
    std::lock_guard lock(mutex_);
    hooks_[kind] = std::move(hook);
}

std::optional<AudioEvent> RecordingAudioHost::default_reply(const AudioCommand& command) {
    return std::visit(DefaultReply{}, static_cast<const AudioCommandVariant&>(command));
}

void RecordingAudioHost::pause() {
    std::unique_lock lock(mutex_);
    paused_ = true;
    changed_.wait(lock, [&] { return !in_pass_; });
}

void RecordingAudioHost::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

bool RecordingAudioHost::sync(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A pass that begins after this point drains everything sent before it.
    const auto target = passes_begun_ + 1;
    return changed_.wait_for(lock, timeout, [&] { return passes_done_ >= target || stopping_; }) &&
           !stopping_;
}

bool RecordingAudioHost::wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

void RecordingAudioHost::push_event(AudioEvent event) {
    std::lock_guard lock(host_mutex_);
    if (host_) host_->push_event(std::move(event));
}

void RecordingAudioHost::close() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(host_mutex_);
    host_.reset();
}

std::vector<RecordedCommand> RecordingAudioHost::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<AudioCommand> RecordingAudioHost::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioCommand> out;
    out.reserve(log_.size());
    for (const auto& entry : log_) out.push_back(entry.command);
    return out;
}

std::vector<AudioCommandKind> RecordingAudioHost::kinds() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioCommandKind> out;
    out.reserve(log_.size());
    for (const auto& entry : log_) out.push_back(entry.command.kind());
    return out;
}

std::size_t RecordingAudioHost::count(AudioCommandKind kind) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        log_.begin(), log_.end(), [&](const auto& entry) { return entry.command.kind() == kind; }));
}

void RecordingAudioHost::clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::optional<AudioEvent> RecordingAudioHost::answer_for(const AudioCommand& command) {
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

void RecordingAudioHost::run_hook(const AudioCommand& command) {
    CommandHook hook;
    {
        std::lock_guard lock(mutex_);
        auto found = hooks_.find(command.kind());
        if (found == hooks_.end()) return;
        hook = found->second;
    }
    for (auto& event : hook(command)) push_event(std::move(event));
}

void RecordingAudioHost::run() {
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
            log_.push_back(RecordedCommand{std::move(command), false, std::nullopt});
        }
        for (auto& request : requests) {
            auto [command, reply] = std::move(request).into_parts();
            auto answer = answer_for(command);
            {
                std::lock_guard lock(mutex_);
                log_.push_back(RecordedCommand{command, true, answer});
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

}  // namespace vaduvozovi_protocol::testing
