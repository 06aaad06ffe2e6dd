/*
 * Runs the sound statements against the run's audio bus. Most executors fetch the bus through
 * required_bus, which raises "Audio not available" when there is none. STOPWAV, STOPMP3 and the
 * statements that go only through send_direct instead return quietly. Each statement evaluates all
 * its expressions, stops if evaluation halted the run, and only then calls the bus. check turns a
 * failed Result into the statement's runtime error under its keyword. Clip loading reads the file
 * through the bus's IO and caches the decoded clip under the name the game gave it.
 */
#include "exec_audio.hpp"

#include <fmt/format.h>

#include "vezezavor/audio_bus/audio_bus.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

namespace ac = vaduvozovi_protocol::audio_command;

// Raised by required_bus, together with the hint, when the context has no audio bus.
constexpr std::string_view kNoAudio = "Audio not available";
constexpr std::string_view kNoAudioHint =
    "Call SCREEN first to initialize audio, or ensure vaduvozovi is running";
// The engine's text for a clip that does not decode; the statement names
// the game's file instead.
constexpr std::string_view kDecodeDataPrefix = "Failed to decode audio data: ";
// Filled with the game's path and the engine's reason once kDecodeDataPrefix is cut off.
constexpr std::string_view kDecodeFileFailed = "Failed to decode audio file '{}': {}";
// Hint for PLAY when the evaluated MML is longer than ac::kMaxMmlBytes.
constexpr std::string_view kMmlTooLongHint = "Split the tune into several PLAY statements";
// Direction words for fade_mp3 and fade_music, chosen by the statement's fade_out flag.
constexpr std::string_view kFadeIn = "in";
constexpr std::string_view kFadeOut = "out";

// Names under which each statement reports its errors. FREE WAV and FREE MP3 are both handled by
// exec_free_audio.
struct Keyword {
    static constexpr std::string_view kSound = "SOUND";
    static constexpr std::string_view kBeep = "BEEP";
    static constexpr std::string_view kPlay = "PLAY";
    static constexpr std::string_view kStopPlay = "STOP PLAY";
    static constexpr std::string_view kLoadWav = "LOADWAV";
    static constexpr std::string_view kLoadMp3 = "LOADMP3";
    static constexpr std::string_view kPlayWav = "PLAYWAV";
    static constexpr std::string_view kPlayMp3 = "PLAYMP3";
    static constexpr std::string_view kStopWav = "STOPWAV";
    static constexpr std::string_view kStopMp3 = "STOPMP3";
    static constexpr std::string_view kFadeMp3 = "FADEMP3";
    static constexpr std::string_view kPlayMusic = "PLAYMUSIC";
    static constexpr std::string_view kStopMusic = "STOPMUSIC";
    static constexpr std::string_view kPauseMusic = "PAUSEMUSIC";
    static constexpr std::string_view kResumeMusic = "RESUMEMUSIC";
    static constexpr std::string_view kFadeMusic = "FADEMUSIC";
    static constexpr std::string_view kFreeWav = "FREE WAV";
    static constexpr std::string_view kFreeMp3 = "FREE MP3";
};

// The bus of a statement that needs one; without it the statement fails
// before any of its expressions is evaluated.
AudioBus* required_bus(std::string_view keyword, ExecContext& ctx) {
    // The error is raised but the null pointer is still returned, so every caller must return on
    // null itself.
    AudioBus* bus = ctx.audio_bus();
    if (bus == nullptr) interp::runtime_error(ctx, keyword, kNoAudio, kNoAudioHint);
    return bus;
}

// True when the call went through; otherwise the statement's error is raised.
bool check(const common::Result<void>& result, std::string_view keyword, ExecContext& ctx) {
    // A failed Result is reported with its own error text and no hint; the false return lets
    // callers skip later steps.
    if (result) return true;
    interp::runtime_error(ctx, keyword, result.error());
    return false;
}

// The statements whose command has no operation of its own on the bus.
void send_direct(std::string_view keyword, vaduvozovi_protocol::AudioCommand command,
                 ExecContext& ctx) {
    // Unlike required_bus, a missing bus is silent here. STOP PLAY and the music stop, pause and
    // resume commands are therefore no-ops without audio. SOUND and BEEP call required_bus first,
    // so they do report the missing bus.
    AudioBus* bus = ctx.audio_bus();
    if (bus == nullptr) return;
    // The bus is initialised before the command is sent; if that fails, the error is reported and
    // nothing is sent.
    if (!check(bus->ensure_initialized(), keyword, ctx)) return;
    (void)check(bus->client().send(std::move(command)), keyword, ctx);
}

std::string eval_text(const ast::Expr& expr, ExecContext& ctx) {
    // Any value becomes its display text, so a number can serve as a path or clip name.
    return eval_expr(expr, ctx).display_text();
}

float eval_float(const ast::Expr& expr, ExecContext& ctx) {
    // The bus takes single precision, so the evaluated double is narrowed.
    return static_cast<float>(eval_expr(expr, ctx).to_float());
}

void load_clip(std::string_view keyword, const ast::Expr& path_expr, const ast::Expr& name_expr,
               ExecContext& ctx) {
    AudioBus* bus = required_bus(keyword, ctx);
    if (bus == nullptr) return;
    // Both expressions are evaluated before the halt check, so an error in either one stops the
    // statement before the bus is initialised.
    const std::string path = eval_text(path_expr, ctx);
    const std::string name = eval_text(name_expr, ctx);
    if (ctx.is_halted()) return;
    if (!check(bus->ensure_initialized(), keyword, ctx)) return;
    // Read errors, such as an unreadable path, are reported with the bus's own text.
    auto file = AudioBus::read_audio_file(bus->io(), path);
    if (!file) {
        interp::runtime_error(ctx, keyword, file.error());
        return;
    }
    auto loaded = bus->load_audio_cached(name, file->data_uri, file->format);
    // A decode failure is reworded to name the file. For example, "Failed to decode audio data:
    // bad header" for path "a.wav" becomes "Failed to decode audio file 'a.wav': bad header". Any
    // other failure passes through check unchanged.
    if (!loaded && loaded.error().starts_with(kDecodeDataPrefix)) {
        const std::string_view reason =
            std::string_view(loaded.error()).substr(kDecodeDataPrefix.size());
        interp::runtime_error(ctx, keyword,
                              fmt::format(fmt::runtime(kDecodeFileFailed), path, reason));
        return;
    }
    (void)check(loaded, keyword, ctx);
}

std::optional<std::string> eval_optional_name(const std::optional<ast::Expr>& name,
                                              ExecContext& ctx) {
    // An absent name stays absent and is handed to stop_wav or stop_mp3 as nullopt.
    if (!name) return std::nullopt;
    return eval_text(*name, ctx);
}

}  // namespace

void exec_sound(const ast::Stmt::Sound& s, ExecContext& ctx) {
    // The bus is checked before frequency and duration are evaluated, so missing audio is reported
    // first.
    if (required_bus(Keyword::kSound, ctx) == nullptr) return;
    const double frequency = eval_expr(s.frequency, ctx).to_float();
    const double duration = eval_expr(s.duration, ctx).to_float();
    if (ctx.is_halted()) return;
    send_direct(Keyword::kSound, ac::PlaySound{frequency, duration}, ctx);
}

void exec_beep(ExecContext& ctx) {
    if (required_bus(Keyword::kBeep, ctx) == nullptr) return;
    send_direct(Keyword::kBeep, ac::Beep{}, ctx);
}

void exec_play(const ast::Stmt::Play& s, ExecContext& ctx) {
    AudioBus* bus = required_bus(Keyword::kPlay, ctx);
    if (bus == nullptr) return;
    std::string mml = eval_text(s.mml, ctx);
    if (ctx.is_halted()) return;
    // The cap is in bytes of the evaluated text. The error reports the actual size and the cap.
    if (mml.size() > ac::kMaxMmlBytes) {
        interp::runtime_error(
            ctx, Keyword::kPlay,
            fmt::format(fmt::runtime(ac::kMmlTooLong), mml.size(), ac::kMaxMmlBytes),
            kMmlTooLongHint);
        return;
    }
    (void)check(s.background ? bus->play_mml_background(std::move(mml))
                             : bus->play_mml_blocking(std::move(mml)),
                Keyword::kPlay, ctx);
}

void exec_stop_play(ExecContext& ctx) {
    send_direct(Keyword::kStopPlay, ac::StopMml{}, ctx);
}

void exec_loadwav(const ast::Stmt::LoadWav& s, ExecContext& ctx) {
    load_clip(Keyword::kLoadWav, s.path, s.name, ctx);
}

void exec_loadmp3(const ast::Stmt::LoadMp3& s, ExecContext& ctx) {
    load_clip(Keyword::kLoadMp3, s.path, s.name, ctx);
}

void exec_playwav(const ast::Stmt::PlayWav& s, ExecContext& ctx) {
    AudioBus* bus = required_bus(Keyword::kPlayWav, ctx);
    if (bus == nullptr) return;
    std::string name = eval_text(s.name, ctx);
    // Absent clauses default to no looping, volume 1.0 and pan (0, 0).
    const bool looping = s.loop ? eval_expr(*s.loop, ctx).is_truthy() : false;
    const float volume = s.volume ? eval_float(*s.volume, ctx) : 1.0f;
    float pan_x = 0.0f;
    float pan_y = 0.0f;
    if (s.pan) {
        pan_x = eval_float(s.pan->first, ctx);
        pan_y = eval_float(s.pan->second, ctx);
    }
    if (ctx.is_halted()) return;
    (void)check(bus->play_wav(std::move(name), looping, volume, pan_x, pan_y), Keyword::kPlayWav,
                ctx);
}

void exec_playmp3(const ast::Stmt::PlayMp3& s, ExecContext& ctx) {
    AudioBus* bus = required_bus(Keyword::kPlayMp3, ctx);
    if (bus == nullptr) return;
    std::string name = eval_text(s.name, ctx);
    const bool looping = s.loop ? eval_expr(*s.loop, ctx).is_truthy() : false;
    const float volume = s.volume ? eval_float(*s.volume, ctx) : 1.0f;
    // Each cue expression is evaluated in source order into a float time list.
    std::vector<float> cues;
    cues.reserve(s.events.size());
    for (const ast::Expr& cue : s.events) cues.push_back(eval_float(cue, ctx));
    // The halt check comes after all cues, so the bus is never given a partial list.
    if (ctx.is_halted()) return;
    (void)check(bus->play_mp3(std::move(name), looping, std::move(cues), volume), Keyword::kPlayMp3,
                ctx);
}

void exec_stopwav(const ast::Stmt::StopWav& s, ExecContext& ctx) {
    // Without a bus STOPWAV does nothing and raises no error; STOPMP3 below behaves the same.
    AudioBus* bus = ctx.audio_bus();
    if (bus == nullptr) return;
    auto name = eval_optional_name(s.name, ctx);
    if (ctx.is_halted()) return;
    (void)check(bus->stop_wav(std::move(name)), Keyword::kStopWav, ctx);
}

void exec_stopmp3(const ast::Stmt::StopMp3& s, ExecContext& ctx) {
    AudioBus* bus = ctx.audio_bus();
    if (bus == nullptr) return;
    auto name = eval_optional_name(s.name, ctx);
    if (ctx.is_halted()) return;
    (void)check(bus->stop_mp3(std::move(name)), Keyword::kStopMp3, ctx);
}

void exec_fademp3(const ast::Stmt::FadeMp3& s, ExecContext& ctx) {
    AudioBus* bus = required_bus(Keyword::kFadeMp3, ctx);
    if (bus == nullptr) return;
    std::string name = eval_text(s.name, ctx);
    // The duration is evaluated after the name, and both before the halt check.
    const float seconds = eval_float(s.duration, ctx);
    if (ctx.is_halted()) return;
    (void)check(
        bus->fade_mp3(std::move(name), std::string(s.fade_out ? kFadeOut : kFadeIn), seconds),
        Keyword::kFadeMp3, ctx);
}

void exec_playmusic(const ast::Stmt::PlayMusic& s, ExecContext& ctx) {
    AudioBus* bus = required_bus(Keyword::kPlayMusic, ctx);
    if (bus == nullptr) return;
    std::string song = eval_text(s.song, ctx);
    if (ctx.is_halted()) return;
    (void)check(bus->play_music(std::move(song)), Keyword::kPlayMusic, ctx);
}

void exec_stopmusic(ExecContext& ctx) {
    send_direct(Keyword::kStopMusic, ac::StopMusic{}, ctx);
}

void exec_pausemusic(ExecContext& ctx) {
    send_direct(Keyword::kPauseMusic, ac::PauseMusic{}, ctx);
}

void exec_resumemusic(ExecContext& ctx) {
    send_direct(Keyword::kResumeMusic, ac::ResumeMusic{}, ctx);
}

void exec_fademusic(const ast::Stmt::FadeMusic& s, ExecContext& ctx) {
    AudioBus* bus = required_bus(Keyword::kFadeMusic, ctx);
    if (bus == nullptr) return;
    // The song expression comes from the statement's name field.
    std::string song = eval_text(s.name, ctx);
    const float seconds = eval_float(s.duration, ctx);
    if (ctx.is_halted()) return;
    (void)check(
        bus->fade_music(std::move(song), std::string(s.fade_out ? kFadeOut : kFadeIn), seconds),
        Keyword::kFadeMusic, ctx);
}

void exec_free_audio(const ast::Stmt::Free& s, ExecContext& ctx) {
    // Any kind other than Wav is handled as MP3, both in the keyword and in the bus calls.
    const bool wav = s.kind == ast::FreeKind::Wav;
    const std::string_view keyword = wav ? Keyword::kFreeWav : Keyword::kFreeMp3;
    AudioBus* bus = required_bus(keyword, ctx);
    if (bus == nullptr) return;
    std::string name = eval_text(s.handle, ctx);
    if (ctx.is_halted()) return;
    // The clip is stopped before it is unloaded, and a failed stop skips the unload. The name is
    // copied for the stop call and then moved into the unload call.
    if (!check(wav ? bus->stop_wav(name) : bus->stop_mp3(name), keyword, ctx)) return;
    (void)check(bus->unload_sound(std::move(name)), keyword, ctx);
}

}  // namespace vezezavor::exec
