/*
 * Sits between the protocol's AudioServiceHost queues and an AudioManager that is opened lazily,
 * only when a command needs sound. step() first runs queued commands, then answers blocking
 * requests, then forwards the manager's events back to the host. The open is attempted once:
 * pending_prefix_ is cleared whether or not it succeeds. A failed initialisation is therefore
 * reported only once, and later commands run against no engine.
 */
#include "vaduvozovi/audio_host.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "audio/read_file.hpp"
#include "vaduvozovi_protocol/no_audio.hpp"

namespace vaduvozovi {
namespace {

namespace vp = vaduvozovi_protocol;
namespace ac = vp::audio_command;
namespace ae = vp::audio_event;

constexpr std::string_view kInitFailed = "{} Warning: Failed to initialize audio: {}\n";
constexpr std::string_view kMusicLoaded = "[quasoplayer] Loaded music.qxm\n";
constexpr std::string_view kMusicLoadFailed =
    "[quasoplayer] Warning: Failed to load music.qxm: {}\n";
constexpr std::string_view kMusicReadFailed =
    "[quasoplayer] Warning: Failed to read music.qxm: {}\n";
constexpr std::string_view kMusicBankKind = "music bank";
constexpr std::string_view kNoResponse = "No response from audio engine";
constexpr std::string_view kLoadErrorLine = "[native] AUDIO ERROR: Failed to load '{}': {}\n";
constexpr std::string_view kErrorLine = "[native] AUDIO ERROR: {}\n";

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// What silences or pauses sound has nothing to act on while no engine is
// open, and opens none: a runtime error's StopAll, the end of a run.
bool needs_engine(const AudioCommand& command) {
    return !(command.get_if<ac::StopAll>() || command.get_if<ac::StopWav>() ||
             command.get_if<ac::StopMp3>() || command.get_if<ac::StopMml>() ||
             command.get_if<ac::StopMusic>() || command.get_if<ac::StopNote>() ||
             command.get_if<ac::AllNotesOff>() || command.get_if<ac::Panic>() ||
             command.get_if<ac::PauseAll>() || command.get_if<ac::PauseMusic>() ||
             command.get_if<ac::Shutdown>());
}

}  // namespace

AudioHost AudioHost::create(std::string_view prefix) {
    // No engine yet. The pending prefix marks that open() may still try, and it labels the warning
    // if that attempt fails.
    AudioHost host(nullptr);
    host.pending_prefix_.emplace(prefix);
    return host;
}

AudioManager* AudioHost::open() {
    // Once the single attempt is spent, this returns the manager that was made, or null.
    if (manager_ || !pending_prefix_) return manager_.get();
    auto manager = AudioManager::new_();
    if (manager) {
        manager_ = std::move(*manager);
    } else {
        write_stderr(fmt::format(fmt::runtime(kInitFailed), *pending_prefix_, manager.error()));
    }
    pending_prefix_.reset();
    return manager_.get();
}

void AudioHost::load_music_bank(const std::filesystem::path& game_folder) {
    const auto path = game_folder / kMusicBankFile;
    std::error_code error;
    // A missing bank file is not an error and opens no audio.
    if (!std::filesystem::exists(path, error)) return;
    if (!open()) return;
    auto text = read_whole_file(path.string(), kMusicBankKind, kMaxMusicBankBytes);
    if (!text) {
        write_stderr(fmt::format(fmt::runtime(kMusicReadFailed), text.error()));
        return;
    }
    auto outcome = manager_->process_command(ac::LoadMusicBank{std::move(*text)});
    // Both no reply and a reply other than Error count as a successful load.
    if (outcome.reply) {
        if (const auto* failed = outcome.reply->get_if<ae::Error>()) {
            write_stderr(fmt::format(fmt::runtime(kMusicLoadFailed), failed->message));
            return;
        }
    }
    write_stderr(kMusicLoaded);
}

void AudioHost::step(vp::AudioServiceHost& host) {
    run_commands(host);
    // A thread that sends a request waits for its answer, so the commands
    // it queued before the request are all queued once the request is seen:
    // they are taken again and run first, however the two takes fell
    // between the thread's sends.
    std::vector<vp::BlockingRequest> requests = host.drain_blocking_requests();
    if (!requests.empty()) run_commands(host);
    for (vp::BlockingRequest& request : requests) serve_request(std::move(request), host);
    if (manager_) {
        for (AudioEvent& event : manager_->drain_events()) host.push_event(std::move(event));
    }
}

void AudioHost::run_commands(vp::AudioServiceHost& host) {
    for (AudioCommand& command : host.drain_commands()) {
        // Without a manager, a command that needs no engine is skipped, and one that does is
        // dropped if opening fails.
        if (!manager_ && (!needs_engine(command) || !open())) continue;
        auto outcome = manager_->process_command(std::move(command));
        for (AudioEvent& event : outcome.events) host.push_event(std::move(event));
    }
}

void AudioHost::serve_request(vp::BlockingRequest request, vp::AudioServiceHost& host) {
    auto [command, reply] = std::move(request).into_parts();
    // Every request must be answered, even with no engine, so that the thread waiting on it is
    // released.
    if (!open()) {
        (void)reply(vp::no_audio_answer(command));
        return;
    }
    if (auto* mml = command.get_if<ac::PlayMml>()) {
        // The tune plays off the main thread, so drawing and input go on;
        // the requester is answered when it ends.
        auto shared = std::make_shared<vp::AudioReply>(std::move(reply));
        manager_->play_mml_detached(
            std::move(mml->mml), [shared](AudioEvent event) { (void)(*shared)(std::move(event)); });
        return;
    }
    auto outcome = manager_->process_command(std::move(command));
    if (outcome.reply) {
        if (const auto* failed = outcome.reply->get_if<ae::SoundLoadError>()) {
            write_stderr(fmt::format(fmt::runtime(kLoadErrorLine), failed->name, failed->message));
        } else if (const auto* error = outcome.reply->get_if<ae::Error>()) {
            write_stderr(fmt::format(fmt::runtime(kErrorLine), error->message));
        }
        (void)reply(std::move(*outcome.reply));
    } else {
        (void)reply(AudioEvent(ae::Error{std::string(kNoResponse)}));
    }
    // Events are pushed after the reply, so the requester is answered before those events reach
    // the host.
    for (AudioEvent& event : outcome.events) host.push_event(std::move(event));
}

void AudioHost::shutdown() {
    // Does nothing if the engine was never opened, and does not open one.
    if (manager_) (void)manager_->process_command(ac::Shutdown{});
}

}  // namespace vaduvozovi
