#include "vozorode_protocol/testing/recording_gfx_host.hpp"

#include <algorithm>
#include <utility>

namespace vozorode_protocol::testing {

namespace {

using namespace std::chrono_literals;

// How long an idle host waits before it looks at the queues again.
constexpr auto kIdlePoll = 200us;

struct DefaultReply {
    std::optional<GfxEvent> operator()(const CreateWindowCmd& c) const {
        return gfx_event::Ready{c.width, c.height, false, std::nullopt};
    }
    std::optional<GfxEvent> operator()(const CreateTextWindowCmd& c) const {
        return gfx_event::Ready{c.columns * 8, c.rows * 8, false, std::nullopt};
    }
    std::optional<GfxEvent> operator()(const LoadTextureCmd& c) const { return loaded(c.name); }
    std::optional<GfxEvent> operator()(const LoadSpriteSheetCmd& c) const { return loaded(c.name); }
    std::optional<GfxEvent> operator()(const LoadFontCmd& c) const { return loaded(c.name); }
    std::optional<GfxEvent> operator()(const TextToImageCmd& c) const { return loaded(c.name); }
    std::optional<GfxEvent> operator()(const ToSpriteSheetCmd& c) const {
        return loaded(c.output_name);
    }
    std::optional<GfxEvent> operator()(const CreateShaderCmd&) const { return gfx_event::Ack{}; }
    std::optional<GfxEvent> operator()(const SetSpriteShaderCmd&) const { return gfx_event::Ack{}; }
    std::optional<GfxEvent> operator()(const SetLayerShaderCmd&) const { return gfx_event::Ack{}; }
    template <typename Other>
    std::optional<GfxEvent> operator()(const Other&) const {
        return no_response_error();
    }

    static GfxEvent loaded(const std::string& name) {
        return gfx_event::ResourceLoaded{name, std::nullopt, std::nullopt};
    }
};

}  // namespace

RecordingGfxHost::RecordingGfxHost() {
    auto [host, client] = gfx_channel();
    client_ = std::make_shared<GfxChannelClient>(std::move(client));
    host_.emplace(std::move(host));
    thread_ = std::thread([this] { run(); });
}

RecordingGfxHost::RecordingGfxHost(GfxChannelHost host) {
    host_.emplace(std::move(host));
    thread_ = std::thread([this] { run(); });
}

RecordingGfxHost::~RecordingGfxHost() {
    close();
}

void RecordingGfxHost::reply_next(GfxEvent event) {
    std::lock_guard lock(mutex_);
    script_.push_back(Scripted{std::move(event)});
}

void RecordingGfxHost::drop_next() {
    std::lock_guard lock(mutex_);
    script_.push_back(Scripted{std::nullopt});
}

void RecordingGfxHost::respond_to(GfxCommandKind kind, Responder responder) {
    std::lock_guard lock(mutex_);
    responders_[kind] = std::move(responder);
}

void RecordingGfxHost::set_default_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    default_responder_ = std::move(responder);
}

void RecordingGfxHost::on_command(GfxCommandKind kind, CommandHook hook) {
    std::lock_guard lock(mutex_);
    hooks_[kind] = std::move(hook);
}

std::optional<GfxEvent> RecordingGfxHost::default_reply(const GfxCommand& command) {
    return std::visit(DefaultReply{}, static_cast<const GfxCommandVariant&>(command));
}

void RecordingGfxHost::pause() {
    std::unique_lock lock(mutex_);
    paused_ = true;
    changed_.wait(lock, [&] { return !in_pass_; });
}

void RecordingGfxHost::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

bool RecordingGfxHost::sync(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A pass that begins after this point drains everything sent before it.
    const auto target = passes_begun_ + 1;
    return changed_.wait_for(lock, timeout, [&] { return passes_done_ >= target || stopping_; }) &&
           !stopping_;
}

bool RecordingGfxHost::wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

void RecordingGfxHost::push_event(GfxEvent event) {
    std::lock_guard lock(host_mutex_);
    if (host_) host_->push_event(std::move(event));
}

void RecordingGfxHost::close() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(host_mutex_);
    host_.reset();
}

std::vector<RecordedCommand> RecordingGfxHost::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<GfxCommand> RecordingGfxHost::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<GfxCommand> out;
    out.reserve(log_.size());
    for (const auto& entry : log_) out.push_back(entry.command);
    return out;
}

std::vector<GfxCommandKind> RecordingGfxHost::kinds() const {
    std::lock_guard lock(mutex_);
    std::vector<GfxCommandKind> out;
    out.reserve(log_.size());
    for (const auto& entry : log_) out.push_back(entry.command.kind());
    return out;
}

std::size_t RecordingGfxHost::count(GfxCommandKind kind) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        log_.begin(), log_.end(), [&](const auto& entry) { return entry.command.kind() == kind; }));
}

void RecordingGfxHost::clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::optional<GfxEvent> RecordingGfxHost::answer_for(const GfxCommand& command) {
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

void RecordingGfxHost::run_hook(const GfxCommand& command) {
    CommandHook hook;
    {
        std::lock_guard lock(mutex_);
        auto found = hooks_.find(command.kind());
        if (found == hooks_.end()) return;
        hook = found->second;
    }
    for (auto& event : hook(command)) push_event(std::move(event));
}

void RecordingGfxHost::run() {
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

}  // namespace vozorode_protocol::testing
