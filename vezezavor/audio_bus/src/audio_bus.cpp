/*
 * Sends the interpreter's audio statements to the engine client. Most commands go through send,
 * which on first use sends Init and tries the default instrument bank, then forwards the command
 * with the client's send, which yields only a status. Loading a clip, blocking PLAY and the music
 * queries use send_blocking and inspect the engine's reply instead. Clips are read through the I/O
 * bus, typed by extension and shipped as base64 data URIs; load_audio_cached sends only a content
 * hash for clips the engine already confirmed and resends the data on a cache miss. The
 * initialised flag is touched only under its mutex.
 */
#include "vezezavor/audio_bus/audio_bus.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cstdio>

#include "deveviduvi/content_hash.hpp"
#include "vaduvozovi_protocol/no_audio.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/io/load_caps.hpp"
#include "vezezavor/io/local_bus.hpp"

namespace vezezavor {
namespace {

namespace vp = vaduvozovi_protocol;
namespace ac = vp::audio_command;
namespace ae = vp::audio_event;
using vp::AudioCommand;
using vp::AudioEvent;

constexpr std::string_view kReadFailed = "Failed to read audio file '{}': {}";
constexpr std::string_view kUnsupportedFormat = "Unsupported audio format: {}";
constexpr std::string_view kBankReadFailed = "Failed to read instrument bank file '{}': {}";
constexpr std::string_view kBankWarning =
    "[AudioBus] Warning: Failed to load instruments.qxi: {}\n";
constexpr std::string_view kUnexpectedLoad = "Unexpected response to LoadAudioData: {}";
constexpr std::string_view kUnexpectedRetry = "Unexpected response to LoadAudioData retry: {}";
constexpr std::string_view kUnexpectedMml = "Unexpected response to PlayMml: {}";
constexpr std::string_view kUnexpectedQuery = "Unexpected response to {}: {}";

struct FormatRow {
    std::string_view extension;
    std::string_view mime;
    vp::AudioFormat format;
};
// The lowercase extension must match a row exactly. The row's format enumerator, cast to one byte,
// is the code sent to the engine.
constexpr FormatRow kFormats[] = {
    {"wav", "audio/wav", vp::AudioFormat::Wav},
    {"mp3", "audio/mpeg", vp::AudioFormat::Mp3},
    {"ogg", "audio/ogg", vp::AudioFormat::Ogg},
    {"flac", "audio/flac", vp::AudioFormat::Flac},
};

// After the last "." of the last path component; empty without one or when
// that "." starts the component.
std::string lower_extension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view component =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(component.substr(dot + 1));
    // The unsigned char cast keeps tolower defined for bytes above 127.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

common::Unexpected<std::string> fail(std::string text) {
    return common::unexpected(std::move(text));
}

}  // namespace

AudioBus::AudioBus(std::shared_ptr<vp::AudioServiceClient> client, std::shared_ptr<io::IoBus> io)
    : client_(std::move(client)), io_(std::move(io)) {}

bool AudioBus::is_initialized() const {
    std::lock_guard lock(initialized_mutex_);
    return initialized_;
}

// Init is sent without holding the lock. The flag is set only after the send succeeded, so a
// failed Init leaves the bus uninitialised and the next command tries again.
AudioBus::Status AudioBus::init() {
    if (is_initialized()) return {};
    // Two threads may both get here; the engine ignores the second Init.
    if (auto sent = client_->send(ac::Init{}); !sent) return sent;
    {
        std::lock_guard lock(initialized_mutex_);
        initialized_ = true;
    }
    // Runs after the flag is set, because loading the bank calls ensure_initialized, which would
    // otherwise enter init again. A bank that fails to load only warns, so init still succeeds.
    try_load_default_instruments();
    return {};
}

AudioBus::Status AudioBus::ensure_initialized() {
    return is_initialized() ? Status{} : init();
}

// Starts the engine on first use, then returns only the client's send status; no reply event is
// read.
AudioBus::Status AudioBus::send(AudioCommand command) {
    if (auto ready = ensure_initialized(); !ready) return ready;
    return client_->send(std::move(command));
}

// The extension, not the content, chooses the MIME type and format code: "jump.WAV" gives
// "data:audio/wav;base64," followed by the encoded bytes, with the Wav code. The file is read
// before the extension is checked, so a missing file reports the read error whatever its
// extension.
common::Result<AudioFileData> AudioBus::read_audio_file(const io::IoBus& io,
                                                        const std::string& path) {
    auto bytes = io.load_binary(path, io::kSoundCap);
    if (!bytes) return fail(fmt::format(fmt::runtime(kReadFailed), path, bytes.error()));
    const std::string extension = lower_extension(path);
    for (const FormatRow& row : kFormats) {
        if (row.extension != extension) continue;
        const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // Written once into the text that is sent: no second copy of the clip.
        std::string uri = fmt::format("data:{};base64,", row.mime);
        // Reserves room for the prefix plus the exact encoded length before appending.
        uri.reserve(uri.size() + static_cast<std::size_t>(io::base64_length(raw.size())));
        io::append_base64(uri, raw);
        return AudioFileData{std::move(uri), static_cast<std::uint8_t>(row.format)};
    }
    return fail(fmt::format(fmt::runtime(kUnsupportedFormat), extension));
}

// A hash already in the cache sends the request without data. The engine answers with SoundLoaded,
// an error, or CacheMiss, and only CacheMiss leads to a second request carrying the data. When no
// hash can be computed, the data always goes and nothing is remembered.
AudioBus::Status AudioBus::load_audio_cached(const std::string& name, const std::string& data_uri,
                                             std::uint8_t format) {
    if (auto ready = ensure_initialized(); !ready) return ready;
    const std::optional<std::string> hash = deveviduvi::compute_hash_data_uri(data_uri);
    const bool known = hash && asset_cache_.contains(*hash);
    const auto make = [&](bool with_data) -> AudioCommand {
        return ac::LoadAudioData{name, with_data ? std::optional(data_uri) : std::nullopt, format,
                                 hash};
    };
    const auto remember = [&] {
        if (hash) asset_cache_.insert(*hash);
    };

    // An unknown hash already carries the data in this first request.
    auto reply = client_->send_blocking(make(!known));
    if (!reply) return fail(std::move(reply).error());
    // Without a sound device the game runs silent: the clip is taken as
    // loaded, and playing it does nothing. The file was read all the same,
    // so a missing or unsupported one is still the game's error.
    if (vp::is_no_audio_answer(*reply)) return {};
    // The first reply counts only if it names this sound; a SoundLoaded for another name falls
    // through and ends as an unexpected reply.
    if (const auto* loaded = reply->get_if<ae::SoundLoaded>(); loaded && loaded->name == name) {
        // Only a confirmed load enters the hash. The silent no-audio answer skips this, so a later
        // load of the clip sends its data again.
        remember();
        return {};
    }
    if (const auto* error = reply->get_if<ae::SoundLoadError>()) return fail(error->message);
    if (const auto* error = reply->get_if<ae::Error>()) return fail(error->message);
    if (!reply->get_if<ae::CacheMiss>()) {
        return fail(fmt::format(fmt::runtime(kUnexpectedLoad), vp::debug_text(*reply)));
    }

    // The retry always carries the data, and any SoundLoaded is accepted without comparing the
    // name.
    auto retry = client_->send_blocking(make(true));
    if (!retry) return fail(std::move(retry).error());
    if (retry->get_if<ae::SoundLoaded>()) {
        remember();
        return {};
    }
    if (const auto* error = retry->get_if<ae::SoundLoadError>()) return fail(error->message);
    if (const auto* error = retry->get_if<ae::Error>()) return fail(error->message);
    return fail(fmt::format(fmt::runtime(kUnexpectedRetry), vp::debug_text(*retry)));
}

AudioBus::Status AudioBus::unload_sound(std::string name) {
    return send(ac::UnloadSound{std::move(name)});
}

AudioBus::Status AudioBus::play_wav(std::string name, bool looping, float volume, float pan_x,
                                    float pan_y) {
    return send(ac::PlayWav{std::move(name), looping, volume, pan_x, pan_y});
}

AudioBus::Status AudioBus::play_mp3(std::string name, bool looping, std::vector<float> events_on,
                                    float volume) {
    return send(ac::PlayMp3{std::move(name), looping, volume, std::move(events_on)});
}

AudioBus::Status AudioBus::stop_wav(std::optional<std::string> name) {
    return send(ac::StopWav{std::move(name)});
}

AudioBus::Status AudioBus::stop_mp3(std::optional<std::string> name) {
    return send(ac::StopMp3{std::move(name)});
}

AudioBus::Status AudioBus::fade_mp3(std::string name, std::string direction, float duration_secs) {
    return send(ac::FadeMp3{std::move(name), std::move(direction), duration_secs});
}

AudioBus::Status AudioBus::play_music(std::string song_name) {
    return send(ac::PlayMusic{std::move(song_name)});
}

AudioBus::Status AudioBus::fade_music(std::string song_name, std::string direction,
                                      float duration_secs) {
    return send(ac::FadeMusic{std::move(song_name), std::move(direction), duration_secs});
}

// Waits on the reply, so PLAY holds the calling thread until the engine answers with MmlComplete,
// an error or the no-audio answer.
AudioBus::Status AudioBus::play_mml_blocking(std::string mml) {
    if (auto ready = ensure_initialized(); !ready) return ready;
    auto reply = client_->send_blocking(ac::PlayMml{std::move(mml)});
    if (!reply) return fail(std::move(reply).error());
    // A silent tune takes no time: without a sound device PLAY returns at
    // once.
    if (vp::is_no_audio_answer(*reply)) return {};
    if (reply->get_if<ae::MmlComplete>()) return {};
    if (const auto* error = reply->get_if<ae::Error>()) return fail(error->message);
    return fail(fmt::format(fmt::runtime(kUnexpectedMml), vp::debug_text(*reply)));
}

AudioBus::Status AudioBus::play_mml_background(std::string mml) {
    return send(ac::PlayMmlBackground{std::move(mml)});
}

// The bank is read as text under the instrument-bank load cap and sent with the client's plain
// send.
AudioBus::Status AudioBus::load_instrument_bank_file(const std::string& path) {
    if (auto ready = ensure_initialized(); !ready) return ready;
    auto text = io_->load_text(path, io::kInstrumentBankCap);
    if (!text) return fail(fmt::format(fmt::runtime(kBankReadFailed), path, text.error()));
    return client_->send(ac::LoadInstrumentBank{std::move(*text)});
}

// A missing default bank is skipped silently. A read or send failure is written to stderr as a
// warning and never returned, so init does not fail on it.
void AudioBus::try_load_default_instruments() {
    const std::string path(kDefaultInstrumentBank);
    if (!io_->file_exists(path)) return;
    if (auto loaded = load_instrument_bank_file(path); !loaded) {
        const std::string line = fmt::format(fmt::runtime(kBankWarning), loaded.error());
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

// A bus that was never initialised sends nothing. Otherwise the three stops go without a name,
// their results are ignored so each one is attempted, and the call always succeeds.
AudioBus::Status AudioBus::stop_all() {
    if (!is_initialized()) return {};
    (void)client_->send(ac::StopWav{});
    (void)client_->send(ac::StopMp3{});
    (void)client_->send(ac::StopMml{});
    return {};
}

// Unlike send, this skips ensure_initialized, so asking about music never starts the engine.
common::Result<AudioEvent> AudioBus::query(AudioCommand command) {
    return client_->send_blocking(std::move(command));
}

// Only MusicPlayingState is accepted. An Error passes its message on, and any other reply becomes
// an unexpected-response error naming the query.
common::Result<bool> AudioBus::music_playing() {
    auto reply = query(ac::QueryMusicPlaying{});
    if (!reply) return fail(std::move(reply).error());
    if (const auto* state = reply->get_if<ae::MusicPlayingState>()) return state->playing;
    if (const auto* error = reply->get_if<ae::Error>()) return fail(error->message);
    return fail(
        fmt::format(fmt::runtime(kUnexpectedQuery), "QueryMusicPlaying", vp::debug_text(*reply)));
}

// Same pattern as music_playing, reading position_ticks from MusicPosition.
common::Result<std::uint32_t> AudioBus::music_position_ticks() {
    auto reply = query(ac::QueryMusicPosition{});
    if (!reply) return fail(std::move(reply).error());
    if (const auto* position = reply->get_if<ae::MusicPosition>()) return position->position_ticks;
    if (const auto* error = reply->get_if<ae::Error>()) return fail(error->message);
    return fail(
        fmt::format(fmt::runtime(kUnexpectedQuery), "QueryMusicPosition", vp::debug_text(*reply)));
}

// Same pattern, reading the named song's length_ticks from MusicLength.
common::Result<std::uint32_t> AudioBus::music_length_ticks(std::string song_name) {
    auto reply = query(ac::QueryMusicLength{std::move(song_name)});
    if (!reply) return fail(std::move(reply).error());
    if (const auto* length = reply->get_if<ae::MusicLength>()) return length->length_ticks;
    if (const auto* error = reply->get_if<ae::Error>()) return fail(error->message);
    return fail(
        fmt::format(fmt::runtime(kUnexpectedQuery), "QueryMusicLength", vp::debug_text(*reply)));
}

}  // namespace vezezavor
