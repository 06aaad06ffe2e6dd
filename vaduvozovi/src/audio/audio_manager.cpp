/*
 * Executes protocol commands against an AudioBackend. It keeps loaded clips in clips_ (name to
 * handle) and started ones in playing_ (name to channel, volume, looping flag and optional fade).
 * One synthesizer, made on first need, is shared by the note commands, the MML player and the
 * music manager. Music songs are rendered to clips named with kMusicClipPrefix and played like any
 * other clip. process_command runs handle_command for the reply and then drain_events, which
 * advances fades by the clock's delta and reports clips that have ended. The music position is
 * kept apart from the backend, as clock time since start minus time spent paused.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <thread>

#include "audio/read_file.hpp"
#include "deveviduvi/content_hash.hpp"
#include "vaduvozovi/audio.hpp"
#include "vaduvozovi/backend_sdl2.hpp"
#include "vaduvozovi/instrument_types.hpp"
#include "vaduvozovi/synth/notes.hpp"

namespace vaduvozovi {
namespace {

namespace ac = vaduvozovi_protocol::audio_command;
namespace ae = vaduvozovi_protocol::audio_event;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kReadFileFailed = "Failed to read audio file '{}': {}";
constexpr std::string_view kSoundKind = "sound";
constexpr std::string_view kDecodeFileFailed = "Failed to decode audio file '{}': {}";
constexpr std::string_view kBase64Failed = "Failed to decode base64 audio data: {}";
constexpr std::string_view kInvalidBase64 = "invalid base64";
constexpr std::string_view kDecodeDataFailed = "Failed to decode audio data: {}";
constexpr std::string_view kNoAudioData = "No audio data provided";
constexpr std::string_view kClipNotFound = "Audio clip '{}' not found";
constexpr std::string_view kPlayAudioFailed = "Failed to play audio: {}";
constexpr std::string_view kInvalidNote = "Invalid note: {}";
constexpr std::string_view kInvalidInstrument = "Invalid instrument definition: {}";
constexpr std::string_view kBankNotInitialized = "Instrument bank not initialized";
constexpr std::string_view kSongNotFound = "Song '{}' not found in music bank";
constexpr std::string_view kRenderedLoadFailed = "Failed to load rendered music: {}";
constexpr std::string_view kMusicNotLoaded = "Music '{}' not loaded";
constexpr std::string_view kMusicPlayFailed = "Failed to play music: {}";
constexpr std::string_view kBankReceived = "LoadInstrumentBank: received {} bytes\n";
constexpr std::string_view kFadeIn = "in";

std::string upper_case(std::string_view text) {
    std::string upper(text);
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Song names map case-insensitively onto one clip: "Theme" and "THEME" share the same rendered
// clip.
std::string music_clip(std::string_view song_name) {
    return std::string(kMusicClipPrefix) + upper_case(song_name);
}

// The interpreter refuses longer tunes itself; a remote game's are refused
// here.
std::optional<std::string> mml_too_long(std::string_view mml) {
    if (mml.size() <= ac::kMaxMmlBytes) return std::nullopt;
    return fmt::format(fmt::runtime(ac::kMmlTooLong), mml.size(), ac::kMaxMmlBytes);
}

// A game may hand any number; the mixer knows only 0 to 1.
float clamp_volume(float volume) {
    // NaN is handled first because std::clamp would return NaN unchanged, since every comparison
    // with it is false.
    if (std::isnan(volume)) return 0.0f;
    return std::clamp(volume, 0.0f, 1.0f);
}

common::Unexpected<std::string> fail(std::string text) {
    return common::unexpected(std::move(text));
}

// A success needs no reply, so only a failure produces one.
std::optional<AudioEvent> error_answer(const common::Result<void>& result) {
    if (result) return std::nullopt;
    return AudioEvent(ae::Error{result.error()});
}

// An unsigned 8-bit decimal with an optional "+", else a note name.
std::optional<std::uint8_t> read_note(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (!digits.empty() && digits.size() <= 3 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        unsigned value = 0;
        for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
        if (value <= 255) return static_cast<std::uint8_t>(value);
    }
    return synth::note_name_to_number(text);
}

}  // namespace

// A zero or negative duration jumps straight to the target. With start 1, target 0 and 0.25 of 1 s
// elapsed, the level is 0.75.
float Fade::level() const {
    float t = duration_secs > 0.0f ? elapsed_secs / duration_secs : 1.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return start_volume + (target_volume - start_volume) * t;
}

AudioManager::AudioManager(std::unique_ptr<AudioBackend> backend, AudioClock clock)
    : backend_(std::move(backend)), clock_(std::move(clock)), last_update_(clock_()) {}

common::Result<std::unique_ptr<AudioManager>> AudioManager::new_() {
    auto backend = Sdl2Backend::new_();
    if (!backend) return fail(std::move(backend).error());
    return with_backend(std::move(*backend));
}

common::Result<std::unique_ptr<AudioManager>> AudioManager::with_backend(
    std::unique_ptr<AudioBackend> backend, AudioClock clock) {
    // The backend is opened at the fixed mix format before any manager exists. On failure no
    // manager is made.
    if (auto opened = backend->open(kMixFrequency, kMixChannels); !opened) {
        return fail(std::move(opened).error());
    }
    return std::unique_ptr<AudioManager>(new AudioManager(std::move(backend), std::move(clock)));
}

AudioManager::~AudioManager() {
    // The MML threads end first, so no foreground PLAY waits on a player
    // that is gone.
    mml_player_.reset();
    // The synthesizer's renderer state is destroyed before the backend it mixes into is shut down.
    music_manager_.reset();
    if (synthesizer_) synthesizer_->shutdown();
    playing_.clear();
    backend_->shutdown();
}

AudioManager::Outcome AudioManager::process_command(AudioCommand command) {
    Outcome outcome;
    outcome.reply = handle_command(std::move(command));
    // Events are drained after every command, so a clip stopped or ended by it is reported in the
    // same outcome.
    outcome.events = drain_events();
    return outcome;
}

std::optional<AudioEvent> AudioManager::load_answer(const std::string& name,
                                                    common::Result<void> loaded) {
    if (loaded) return AudioEvent(ae::SoundLoaded{name});
    return AudioEvent(ae::SoundLoadError{name, std::move(loaded).error()});
}

std::optional<AudioEvent> AudioManager::handle_command(AudioCommand command) {
    using K = vaduvozovi_protocol::AudioCommandKind;
    switch (command.kind()) {
        case K::LoadWav: {
            const auto& c = *command.get_if<ac::LoadWav>();
            return load_answer(c.name, load_file(c.path, c.name));
        }
        case K::LoadMp3: {
            const auto& c = *command.get_if<ac::LoadMp3>();
            return load_answer(c.name, load_file(c.path, c.name));
        }
        // Inline data is decoded when present. Without data, a clip already loaded under that name
        // counts as loaded. Otherwise a hash yields CacheMiss so the sender can supply the bytes,
        // and with no hash the load fails.
        case K::LoadAudioData: {
            const auto& c = *command.get_if<ac::LoadAudioData>();
            if (c.data) return load_answer(c.name, load_from_base64(c.name, *c.data));
            if (has_clip(c.name)) return AudioEvent(ae::SoundLoaded{c.name});
            if (c.hash) return AudioEvent(ae::CacheMiss{*c.hash});
            return AudioEvent(ae::SoundLoadError{c.name, std::string(kNoAudioData)});
        }
        case K::UnloadSound: {
            const auto& c = *command.get_if<ac::UnloadSound>();
            // The clip is stopped before its sound is unloaded, so no channel is left playing a
            // freed sound.
            stop_playing(c.name);
            if (auto it = clips_.find(c.name); it != clips_.end()) {
                backend_->unload_sound(it->second);
                clips_.erase(it);
            }
            return std::nullopt;
        }
        case K::PlayWav: {
            const auto& c = *command.get_if<ac::PlayWav>();
            // The clip's volume is scaled by the master volume when play starts, and that scaled
            // value is what playing_ stores.
            return error_answer(
                play(c.name, c.looping, clamp_volume(c.volume) * master_volume_, c.pan_x));
        }
        case K::PlayMp3: {
            const auto& c = *command.get_if<ac::PlayMp3>();
            return error_answer(
                play(c.name, c.looping, clamp_volume(c.volume) * master_volume_, 0.0f));
        }
        case K::StopWav:
        case K::StopMp3: {
            const auto* wav = command.get_if<ac::StopWav>();
            // Both kinds carry an optional name. Without one, every sound stops.
            const auto& name = wav ? wav->name : command.get_if<ac::StopMp3>()->name;
            if (name) {
                stop_playing(*name);
            } else {
                stop_everything();
            }
            return std::nullopt;
        }
        case K::FadeMp3: {
            const auto& c = *command.get_if<ac::FadeMp3>();
            // With no music_loops, fade() treats the name as a plain clip, and a fade-in starts it
            // looping.
            return error_answer(fade(c.name, c.direction, c.duration_secs, std::nullopt, {}));
        }
        case K::StopAll:
            stop_everything();
            return std::nullopt;
        case K::PauseAll:
        case K::ResumeAll: {
            // Pausing also freezes the music clock and tells the music manager and the MML player,
            // if they exist.
            const bool pause = command.kind() == K::PauseAll;
            if (pause) {
                backend_->pause_all();
            } else {
                backend_->resume_all();
            }
            pause_music(pause);
            if (music_manager_) music_manager_->paused()->store(pause);
            if (mml_player_) mml_player_->set_paused(pause);
            return std::nullopt;
        }
        case K::SetMasterVolume:
            master_volume_ = clamp_volume(command.get_if<ac::SetMasterVolume>()->volume);
            backend_->set_master_volume(master_volume_);
            return std::nullopt;
        case K::SetSoundVolume: {
            const auto& c = *command.get_if<ac::SetSoundVolume>();
            if (auto it = playing_.find(c.name); it != playing_.end()) {
                backend_->set_channel_volume(it->second.channel,
                                             clamp_volume(c.volume) * master_volume_);
            }
            return std::nullopt;
        }
        case K::QueryPlaying: {
            const auto& c = *command.get_if<ac::QueryPlaying>();
            auto it = playing_.find(c.name);
            const bool on =
                it != playing_.end() && backend_->is_channel_playing(it->second.channel);
            return AudioEvent(ae::PlayingState{c.name, on});
        }
        case K::PlayNote:
            return error_answer(play_note(*command.get_if<ac::PlayNote>()));
        case K::StopNote:
            return error_answer(stop_note(*command.get_if<ac::StopNote>()));
        case K::AllNotesOff:
            // Synth commands are ignored while no synthesizer exists, rather than creating one.
            if (synth_handle_)
                synth_handle_->all_notes_off(command.get_if<ac::AllNotesOff>()->channel);
            return std::nullopt;
        case K::Panic:
            if (synth_handle_) synth_handle_->panic();
            return std::nullopt;
        case K::SetSynthVolume:
            if (synth_handle_) {
                synth_handle_->set_master_volume(command.get_if<ac::SetSynthVolume>()->volume);
            }
            return std::nullopt;
        case K::LoadInstrument: {
            const auto& c = *command.get_if<ac::LoadInstrument>();
            // The definition is parsed before ensure_synth, so invalid JSON never starts a
            // synthesizer.
            auto definition = parse_instrument_json(c.definition);
            if (!definition) {
                return AudioEvent(
                    ae::Error{fmt::format(fmt::runtime(kInvalidInstrument), definition.error())});
            }
            auto handle = ensure_synth();
            if (!handle) return AudioEvent(ae::Error{handle.error()});
            handle->load_instrument(static_cast<std::int32_t>(c.number), std::move(*definition));
            return std::nullopt;
        }
        case K::LoadInstrumentBank: {
            const std::string line = fmt::format(
                fmt::runtime(kBankReceived), command.get_if<ac::LoadInstrumentBank>()->json.size());
            std::fwrite(line.data(), 1, line.size(), stderr);
            return std::nullopt;
        }
        case K::PlayMml: {
            const std::string& mml = command.get_if<ac::PlayMml>()->mml;
            if (auto refused = mml_too_long(mml)) return AudioEvent(ae::Error{*refused});
            if (auto made = ensure_mml_player(); !made) return AudioEvent(ae::Error{made.error()});
            // Blocks this call until the tune ends, then answers MmlComplete. Requests served
            // through play_mml_detached do not wait here.
            mml_player_->play_blocking(mml);
            return AudioEvent(ae::MmlComplete{});
        }
        case K::PlayMmlBackground: {
            const std::string& mml = command.get_if<ac::PlayMmlBackground>()->mml;
            if (auto refused = mml_too_long(mml)) return AudioEvent(ae::Error{*refused});
            if (auto made = ensure_mml_player(); !made) return AudioEvent(ae::Error{made.error()});
            mml_player_->play_background(mml);
            return std::nullopt;
        }
        case K::StopMml:
            if (mml_player_) mml_player_->stop();
            return std::nullopt;
        case K::QueryMmlPlaying:
            return AudioEvent(ae::MmlPlayingState{mml_player_ && mml_player_->is_playing()});
        case K::PlaySound: {
            if (auto made = ensure_mml_player(); !made) return AudioEvent(ae::Error{made.error()});
            const auto& c = *command.get_if<ac::PlaySound>();
            mml_player_->play_sound(c.frequency, c.duration_ticks);
            return std::nullopt;
        }
        case K::Beep:
            if (auto made = ensure_mml_player(); !made) return AudioEvent(ae::Error{made.error()});
            mml_player_->beep();
            return std::nullopt;
        case K::LoadMusicBank: {
            if (auto made = ensure_music_manager(); !made)
                return AudioEvent(ae::Error{made.error()});
            auto loaded = music_manager_->load_bank(command.get_if<ac::LoadMusicBank>()->json);
            if (!loaded) return AudioEvent(ae::Error{loaded.error()});
            return std::nullopt;
        }
        case K::PlayMusic:
            return error_answer(play_music(command.get_if<ac::PlayMusic>()->song_name));
        case K::StopMusic:
            stop_all_music();
            return std::nullopt;
        case K::PauseMusic:
        case K::ResumeMusic: {
            const bool pause = command.kind() == K::PauseMusic;
            // Only channels whose clip names carry the music prefix are paused or resumed.
            for (const auto& [name, sound] : playing_) {
                if (!name.starts_with(kMusicClipPrefix)) continue;
                if (pause) {
                    backend_->pause_channel(sound.channel);
                } else {
                    backend_->resume_channel(sound.channel);
                }
            }
            pause_music(pause);
            return std::nullopt;
        }
        case K::FadeMusic: {
            const auto& c = *command.get_if<ac::FadeMusic>();
            return error_answer(fade_music(c.song_name, c.direction, c.duration_secs));
        }
        case K::QueryMusicPlaying:
            return AudioEvent(ae::MusicPlayingState{music_playing()});
        case K::QueryMusicPosition:
            return AudioEvent(ae::MusicPosition{music_position_ticks()});
        case K::QueryMusicLength: {
            const auto& c = *command.get_if<ac::QueryMusicLength>();
            std::uint32_t length = 0;
            // Reports 0 when there is no music manager or the song is unknown.
            if (music_manager_) length = music_manager_->song_length_ticks(c.song_name).value_or(0);
            return AudioEvent(ae::MusicLength{c.song_name, length});
        }
        case K::Init:
            return std::nullopt;
        case K::Shutdown:
            // Stops all playback, clears playing_ and the music clock, and stops the music
            // manager, the MML player and the synthesizer before the backend is shut down.
            backend_->stop_all();
            playing_.clear();
            music_started_.reset();
            if (music_manager_) music_manager_->stop();
            if (mml_player_) mml_player_->stop();
            if (synthesizer_) synthesizer_->shutdown();
            backend_->shutdown();
            return std::nullopt;
    }
    return std::nullopt;
}

void AudioManager::play_mml_detached(std::string mml, MmlDoneReply reply) {
    // The reply is called once: at once with an Error if no player can be made, otherwise with
    // MmlComplete when the tune finishes.
    if (auto made = ensure_mml_player(); !made) {
        reply(AudioEvent(ae::Error{made.error()}));
        return;
    }
    mml_player_->play_foreground_detached(
        mml, [reply = std::move(reply)] { reply(AudioEvent(ae::MmlComplete{})); });
}

// dt is the clock time since the previous drain, so a fade moves only as fast as drains happen.
// The first pass only collects names to stop, because stop_playing erases from playing_ and must
// not run while that map is being walked.
std::vector<AudioEvent> AudioManager::drain_events() {
    const auto now = clock_();
    const float dt = std::chrono::duration<float>(now - last_update_).count();
    last_update_ = now;

    std::vector<std::string> to_stop;
    for (auto& [name, sound] : playing_) {
        if (!sound.fade) continue;
        Fade& fade = *sound.fade;
        fade.elapsed_secs += dt;
        // The backend volume is set to the fade's level on every drain, including the last one.
        backend_->set_channel_volume(sound.channel, fade.level());
        // A zero or negative length is done at once: a fade that never ends
        // would keep a faded-out clip playing silently for good.
        const bool done = fade.duration_secs <= 0.0f || fade.elapsed_secs >= fade.duration_secs;
        if (!done) continue;
        if (fade.stop_when_done) {
            to_stop.push_back(name);
        } else {
            // A finished fade-in keeps its target as the clip's volume and drops the fade.
            sound.volume = fade.target_volume;
            sound.fade.reset();
        }
    }
    for (const std::string& name : to_stop) stop_playing(name);

    std::vector<AudioEvent> events;
    for (auto it = playing_.begin(); it != playing_.end();) {
        // Looping entries are never reported here. Any other entry whose channel has stopped is
        // removed and reported as PlaybackComplete.
        if (it->second.looping || backend_->is_channel_playing(it->second.channel)) {
            ++it;
            continue;
        }
        // When a music clip ends, the music clock is cleared so the position reads 0.
        if (it->first.starts_with(kMusicClipPrefix)) music_started_.reset();
        events.emplace_back(ae::PlaybackComplete{it->first});
        it = playing_.erase(it);
    }
    return events;
}

void AudioManager::stop_all_music() {
    // Every music-prefixed entry is stopped and erased, then both clock fields are reset.
    for (auto it = playing_.begin(); it != playing_.end();) {
        if (it->first.starts_with(kMusicClipPrefix)) {
            backend_->stop_channel(it->second.channel);
            it = playing_.erase(it);
        } else {
            ++it;
        }
    }
    music_started_.reset();
    music_paused_at_.reset();
}

void AudioManager::stop_playing(std::string_view name) {
    auto it = playing_.find(name);
    if (it == playing_.end()) return;
    backend_->stop_channel(it->second.channel);
    if (name.starts_with(kMusicClipPrefix)) music_started_.reset();
    playing_.erase(it);
}

void AudioManager::stop_everything() {
    backend_->stop_all();
    playing_.clear();
    music_started_.reset();
}

common::Result<void> AudioManager::play(const std::string& name, bool looping, float volume,
                                        float pan) {
    auto clip = clips_.find(name);
    if (clip == clips_.end()) return fail(fmt::format(fmt::runtime(kClipNotFound), name));
    // A name already playing is stopped first, so one name holds at most one channel.
    stop_playing(name);
    // The loop count is −1 to repeat and 0 otherwise.
    auto channel = backend_->play_sound(clip->second, looping ? -1 : 0, volume, pan);
    if (!channel) return fail(fmt::format(fmt::runtime(kPlayAudioFailed), channel.error()));
    playing_.insert_or_assign(name, PlayingSound{std::nullopt, *channel, volume, looping});
    return {};
}

void AudioManager::store_clip(const std::string& name, SoundHandle handle) {
    // A reloaded name frees the clip it named; nothing could play it again.
    if (auto old = clips_.find(name); old != clips_.end()) {
        stop_playing(name);
        backend_->unload_sound(old->second);
    }
    clips_.insert_or_assign(name, handle);
}

common::Result<void> AudioManager::load_file(const std::string& path, const std::string& name) {
    // Files larger than kMaxSoundFileBytes are refused by read_whole_file.
    auto bytes = read_whole_file(path, kSoundKind, kMaxSoundFileBytes);
    if (!bytes) return fail(fmt::format(fmt::runtime(kReadFileFailed), path, bytes.error()));
    auto handle = backend_->load_sound(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!handle) return fail(fmt::format(fmt::runtime(kDecodeFileFailed), path, handle.error()));
    store_clip(name, *handle);
    return {};
}

common::Result<void> AudioManager::load_from_base64(const std::string& name,
                                                    std::string_view data) {
    std::string_view base64 = data;
    // For a data URL such as "data:audio/wav;base64,AAAA", the payload after the first comma is
    // decoded, cut at any later comma. Text starting with "data:" but holding no comma is decoded
    // whole.
    if (data.size() > 4 && data.starts_with("data:")) {
        if (const auto comma = data.find(','); comma != std::string_view::npos) {
            base64 = data.substr(comma + 1);
            base64 = base64.substr(0, base64.find(','));
        }
    }
    auto bytes = deveviduvi::decode_base64(base64);
    if (!bytes) return fail(fmt::format(fmt::runtime(kBase64Failed), kInvalidBase64));
    auto handle = backend_->load_sound(*bytes);
    if (!handle) return fail(fmt::format(fmt::runtime(kDecodeDataFailed), handle.error()));
    store_clip(name, *handle);
    return {};
}

common::Result<synth::SynthHandle> AudioManager::ensure_synth() {
    // The synthesizer is made once, and its handle and bank are cached. If creation fails nothing
    // is kept, and the next call tries again.
    if (!synthesizer_) {
        auto made = synth::Synthesizer::new_(*backend_);
        if (!made) return fail(std::move(made).error());
        synthesizer_.emplace(std::move(*made));
        synth_handle_ = synthesizer_->handle();
        instrument_bank_ = synthesizer_->bank();
    }
    return *synth_handle_;
}

common::Result<void> AudioManager::ensure_mml_player() {
    if (mml_player_) return {};
    auto handle = ensure_synth();
    if (!handle) return fail(std::move(handle).error());
    mml_player_ = std::make_unique<MmlPlayer>(*handle);
    return {};
}

common::Result<void> AudioManager::ensure_music_manager() {
    if (music_manager_) return {};
    auto handle = ensure_synth();
    if (!handle) return fail(std::move(handle).error());
    if (!instrument_bank_) return fail(std::string(kBankNotInitialized));
    music_manager_ =
        std::make_unique<MusicManager>(*instrument_bank_, [h = *handle] { h.panic(); });
    return {};
}

common::Result<void> AudioManager::play_note(const AudioCommand::PlayNote& command) {
    auto handle = ensure_synth();
    if (!handle) return fail(std::move(handle).error());
    const auto note = read_note(command.note);
    if (!note) return fail(fmt::format(fmt::runtime(kInvalidNote), command.note));
    handle->note_on(command.channel, *note, static_cast<std::int32_t>(command.instrument),
                    command.velocity);
    // A non-zero duration releases the note from a detached thread after that many milliseconds.
    // The thread holds its own copy of the handle, so a send after the synthesizer is shut down is
    // dropped.
    if (command.duration_ms != 0) {
        std::thread([h = *handle, channel = command.channel, n = *note, ms = command.duration_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            h.note_off(channel, n);
        }).detach();
    }
    return {};
}

common::Result<void> AudioManager::stop_note(const AudioCommand::StopNote& command) {
    // Without a synthesizer nothing can be held, so this succeeds without creating one.
    if (!synth_handle_) return {};
    const auto note = read_note(command.note);
    if (!note) return fail(fmt::format(fmt::runtime(kInvalidNote), command.note));
    synth_handle_->note_off(command.channel, *note);
    return {};
}

common::Result<void> AudioManager::render_song(const std::string& clip,
                                               const std::string& song_name) {
    // A song is rendered only while no clip of that name exists. Later plays and fades reuse the
    // rendered clip.
    if (has_clip(clip)) return {};
    if (!music_manager_->has_song(song_name)) {
        return fail(fmt::format(fmt::runtime(kSongNotFound), song_name));
    }
    auto wav = music_manager_->render_to_wav(song_name);
    if (!wav) return fail(std::move(wav).error());
    auto handle = backend_->load_sound(*wav);
    if (!handle) return fail(fmt::format(fmt::runtime(kRenderedLoadFailed), handle.error()));
    clips_.insert_or_assign(clip, *handle);
    return {};
}

common::Result<void> AudioManager::play_music(const std::string& song_name) {
    if (auto made = ensure_music_manager(); !made) return made;
    // Other music stops first, so at most one music clip is in playing_.
    stop_all_music();
    const std::string clip = music_clip(song_name);
    if (auto rendered = render_song(clip, song_name); !rendered) return rendered;
    const bool looping = music_manager_->song_loops(song_name);
    auto handle = clips_.find(clip);
    if (handle == clips_.end()) return fail(fmt::format(fmt::runtime(kMusicNotLoaded), song_name));
    // Music starts at the master volume, with no pan.
    auto channel = backend_->play_sound(handle->second, looping ? -1 : 0, master_volume_, 0.0f);
    if (!channel) return fail(fmt::format(fmt::runtime(kMusicPlayFailed), channel.error()));
    playing_.insert_or_assign(clip, PlayingSound{std::nullopt, *channel, master_volume_, looping});
    start_music_clock(song_name, looping);
    return {};
}

common::Result<void> AudioManager::fade_music(const std::string& song_name,
                                              std::string_view direction, float duration_secs) {
    if (auto made = ensure_music_manager(); !made) return made;
    const std::string clip = music_clip(song_name);
    if (auto rendered = render_song(clip, song_name); !rendered) return rendered;
    // Passing the song's loop flag marks this as music: the clip's looping follows the song, and a
    // fade-in starts the music clock.
    return fade(clip, direction, duration_secs, music_manager_->song_loops(song_name), song_name);
}

common::Result<void> AudioManager::fade(const std::string& name, std::string_view direction,
                                        float duration_secs, std::optional<bool> music_loops,
                                        std::string_view song_name) {
    auto entry = playing_.find(name);
    // Any direction other than "in" fades out and stops the clip when the fade is done. Fading out
    // a name that is not playing does nothing and succeeds.
    if (direction != kFadeIn) {
        if (entry != playing_.end()) {
            entry->second.fade = Fade{entry->second.volume, 0.0f, duration_secs, 0.0f, true};
        }
        return {};
    }
    if (entry != playing_.end()) {
        PlayingSound& sound = entry->second;
        // A fade-in on a playing clip starts from its current level, which is mid-fade if a fade
        // is running. It rises to the clip's volume, or to the master volume when that volume is
        // 0.
        const float current = sound.fade ? sound.fade->level() : sound.volume;
        const float target = sound.volume > 0.0f ? sound.volume : master_volume_;
        sound.fade = Fade{current, target, duration_secs, 0.0f, false};
        return {};
    }
    auto clip = clips_.find(name);
    if (clip == clips_.end()) {
        if (music_loops) return fail(fmt::format(fmt::runtime(kMusicNotLoaded), song_name));
        return fail(fmt::format(fmt::runtime(kClipNotFound), name));
    }
    const bool looping = music_loops.value_or(true);
    // A clip that is not yet playing starts silent and fades up to the master volume.
    auto channel = backend_->play_sound(clip->second, looping ? -1 : 0, 0.0f, 0.0f);
    if (!channel) return fail(std::move(channel).error());
    playing_.insert_or_assign(
        name, PlayingSound{Fade{0.0f, master_volume_, duration_secs, 0.0f, false}, *channel,
                           master_volume_, looping});
    if (music_loops) start_music_clock(song_name, looping);
    return {};
}

void AudioManager::start_music_clock(std::string_view song_name, bool looping) {
    music_started_ = clock_();
    music_paused_at_.reset();
    music_paused_for_ = {};
    const LoadedSong* song = music_manager_->find_song(song_name);
    // A loop length of 0 means the position never wraps. This is used when the song does not loop
    // or cannot be found.
    music_loop_ms_ = looping && song ? song->length_ms : 0;
}

void AudioManager::pause_music(bool pause) {
    // Does nothing until music has started. A second pause keeps the first timestamp, and a resume
    // adds the whole paused span to music_paused_for_.
    if (!music_started_) return;
    if (pause && !music_paused_at_) {
        music_paused_at_ = clock_();
    } else if (!pause && music_paused_at_) {
        music_paused_for_ += clock_() - *music_paused_at_;
        music_paused_at_.reset();
    }
}

bool AudioManager::music_playing() {
    for (const auto& [name, sound] : playing_) {
        if (name.starts_with(kMusicClipPrefix) && backend_->is_channel_playing(sound.channel)) {
            return true;
        }
    }
    return false;
}

std::uint32_t AudioManager::music_position_ticks() {
    if (!music_started_) return 0;
    // While paused, the position is frozen at the moment of pausing.
    const auto until = music_paused_at_ ? *music_paused_at_ : clock_();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - *music_started_ -
                                                                    music_paused_for_)
                  .count();
    if (ms <= 0) return 0;
    // For example, 10 s since start minus 2 s paused gives 8000 ms. With a 5000 ms loop that wraps
    // to 3000 ms before it is divided into ticks.
    if (music_loop_ms_ > 0) ms %= music_loop_ms_;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(ms / kMusicTickMs, UINT32_MAX));
}

}  // namespace vaduvozovi
