#include "vaduvozovi/backend_sdl2.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "backend/clip_length.hpp"
#include "vaduvozovi/synth/limiter.hpp"

namespace vaduvozovi {

namespace {

// A hook call already under way ends within this time after the hook is
// unregistered.
constexpr auto kHookDrain = std::chrono::milliseconds(50);
// How long open waits for the device's first buffer.
constexpr auto kFirstBufferWait = std::chrono::seconds(1);

// Buffers the post-mix hook was called for, counted from the first open.
std::atomic<std::uint64_t> g_mixed_buffers{0};

std::string with_sdl_error(std::string_view prefix) {
    std::string text(prefix);
    text.append(SDL_GetError());
    return text;
}

// MIX_STATE: SDL2_mixer's post-mix hook carries no usable user data, so its
// callables live here. The audio thread only try-locks the mutex.
struct MixCallbackState {
    std::optional<MixCallback> mix_callback;
    std::optional<AudioTap> audio_tap;
};

std::mutex& mix_state_mutex() {
    static std::mutex mutex;
    return mutex;
}
MixCallbackState& mix_state() {
    static MixCallbackState state;
    return state;
}

// The backends of the process, counted, made on one thread only. Each opens
// SDL's audio subsystem for its device and closes it again: SDL belongs to
// the whole process, and its window or gamepads may be in use beside the
// sound.
struct SdlInit {
    std::mutex mutex;
    std::size_t references = 0;
    std::thread::id owner;
};
SdlInit& sdl_init() {
    static SdlInit init;
    return init;
}

common::Result<void> acquire_sdl() {
    SdlInit& init = sdl_init();
    std::lock_guard lock(init.mutex);
    if (init.references > 0) {
        if (init.owner != std::this_thread::get_id()) {
            return common::unexpected(std::string(kSdlInitFailed) + std::string(kSdlOtherThread));
        }
        ++init.references;
        return {};
    }
    init.references = 1;
    init.owner = std::this_thread::get_id();
    return {};
}

void release_sdl() {
    SdlInit& init = sdl_init();
    std::lock_guard lock(init.mutex);
    if (init.references > 0) --init.references;
}

// ALSA writes its own lines on standard error when it finds no sound card;
// the player already says, once, that it runs without sound.
void quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// Clips are kept at a quarter of their level, so that SDL2_mixer's sum of
// up to four of them at full scale never saturates; the hook brings the sum
// back up, adds the synthesizer's voices and limits the whole.
constexpr std::int32_t kClipHeadroom = 4;
// The synthesizer's voices of one block, mixed apart from the clips.
constexpr std::size_t kVoiceBlock = 2 * static_cast<std::size_t>(kOutputChunkFrames);

// The chunk holds samples in the device's format, which open fixes at
// signed 16-bit.
void lower_clip(Mix_Chunk& chunk) {
    auto* samples = reinterpret_cast<std::int16_t*>(chunk.abuf);
    for (std::size_t i = 0; i < chunk.alen / 2; ++i) {
        samples[i] = static_cast<std::int16_t>(std::lround(samples[i] / double{kClipHeadroom}));
    }
}

// Nothing may escape into SDL2_mixer: an exception here ends the program.
void sdl2_post_mix_callback(void*, Uint8* stream, int length) noexcept {
    g_mixed_buffers.fetch_add(1, std::memory_order_release);
    if (stream == nullptr || length <= 0) return;
    run_post_mix(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream),
                                         static_cast<std::size_t>(length) / 2));
}

void unregister_hook() {
    Mix_SetPostMix(nullptr, nullptr);
    std::this_thread::sleep_for(kHookDrain);
}

}  // namespace

void run_post_mix(std::span<std::int16_t> buffer) {
    // While the main thread swaps a callable the clips are still limited;
    // only the voices and the tap miss that buffer.
    std::unique_lock lock(mix_state_mutex(), std::try_to_lock);
    MixCallbackState* state = lock.owns_lock() ? &mix_state() : nullptr;
    std::array<std::int16_t, kVoiceBlock> voices;
    for (std::size_t first = 0; first < buffer.size(); first += kVoiceBlock) {
        const std::span<std::int16_t> block =
            buffer.subspan(first, std::min(kVoiceBlock, buffer.size() - first));
        const std::span<std::int16_t> block_voices(voices.data(), block.size());
        std::fill(block_voices.begin(), block_voices.end(), std::int16_t{0});
        if (state && state->mix_callback) (*state->mix_callback)(block_voices);
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = synth::limit_mix(std::int32_t{block[i]} * kClipHeadroom + block_voices[i]);
        }
    }
    if (state && state->audio_tap) (*state->audio_tap)(std::span<const std::int16_t>(buffer));
}

std::unique_lock<std::mutex> lock_mix_state() {
    return std::unique_lock(mix_state_mutex());
}

std::int32_t mixer_volume_level(float volume) {
    const float level = volume * 128.0f;
    if (std::isnan(level)) return 0;
    if (level >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (level <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(level);
}

std::pair<std::uint8_t, std::uint8_t> mixer_pan_levels(float pan) {
    const float p = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
    const float left = std::clamp((1.0f - std::max(p, 0.0f)) * 255.0f, 0.0f, 255.0f);
    const float right = std::clamp((1.0f + std::min(p, 0.0f)) * 255.0f, 0.0f, 255.0f);
    return {static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(right)};
}

void Sdl2Backend::ChunkDeleter::operator()(Mix_Chunk* chunk) const {
    Mix_FreeChunk(chunk);
}

common::Result<std::unique_ptr<Sdl2Backend>> Sdl2Backend::new_() {
    if (auto acquired = acquire_sdl(); !acquired) return common::unexpected(acquired.error());
    std::unique_ptr<Sdl2Backend> backend(new Sdl2Backend());
    backend->sdl_referenced_ = true;
    return backend;
}

Sdl2Backend::~Sdl2Backend() {
    shutdown();
    if (sdl_referenced_) release_sdl();
}

common::Result<void> Sdl2Backend::open(std::uint32_t frequency, std::int32_t channels) {
    snd_lib_error_set_handler(quiet_alsa_error);
    // Loads the MP3 decoder once if it is there; chunks load without it
    // being kept initialised, and a missing one only fails MP3 clips.
    if ((Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3) != 0) Mix_Quit();
    if (audio_open_) return {};
    // Only the audio subsystem: SDL_Quit would also close a window that is
    // open beside the sound, and with it the window's GL context.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return common::unexpected(with_sdl_error(kOpenDeviceFailed));
    // No allowed changes: SDL converts to whatever the device wants, so the
    // hook always sees exactly this format.
    if (Mix_OpenAudioDevice(static_cast<int>(frequency), AUDIO_S16LSB, kOutputChannels,
                            kOutputChunkFrames, nullptr, 0) != 0) {
        std::string error = with_sdl_error(kOpenDeviceFailed);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return common::unexpected(std::move(error));
    }
    Mix_AllocateChannels(channels);
    // The hook runs from here to shutdown: every buffer needs its clips
    // brought back to level, with or without a synthesizer.
    Mix_SetPostMix(sdl2_post_mix_callback, nullptr);
    // SDL's device thread reads SDL's hints as it starts, from a list SDL
    // does not lock, and a window made after this call adds to that list.
    // The first buffer mixed means the thread is past its start.
    const std::uint64_t mixed = g_mixed_buffers.load(std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + kFirstBufferWait;
    while (g_mixed_buffers.load(std::memory_order_acquire) == mixed &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    audio_open_ = true;
    return {};
}

common::Result<SoundHandle> Sdl2Backend::load_sound(std::span<const std::uint8_t> bytes) {
    // SDL takes the size as an int; a larger clip would wrap to a negative.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return common::unexpected(std::string(kRwopsFailed) + std::string(kClipTooLarge));
    }
    const auto refuse = [](const std::string& why) {
        return common::unexpected(std::string(kLoadChunkFailed) + why);
    };
    if (auto fault = clip_fault(bytes)) return refuse(*fault);
    if (auto seconds = clip_seconds(bytes); seconds && *seconds > kMaxClipSeconds)
        return refuse(fmt::format(fmt::runtime(kClipTooLong), *seconds, kMaxClipSeconds));
    const std::optional<std::vector<std::uint8_t>> repaired = clip_repair(bytes);
    if (repaired) bytes = *repaired;
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (source == nullptr) return common::unexpected(with_sdl_error(kRwopsFailed));
    Mix_Chunk* chunk = Mix_LoadWAV_RW(source, 0);
    SDL_RWclose(source);
    if (chunk == nullptr) return common::unexpected(with_sdl_error(kLoadChunkFailed));
    // Formats not measured beforehand are held to the same length.
    if (chunk->alen > kMaxDecodedClipBytes) {
        const double seconds = chunk->alen / (double{kOutputFrequency} * 4);
        Mix_FreeChunk(chunk);
        return refuse(fmt::format(fmt::runtime(kClipTooLong), seconds, kMaxClipSeconds));
    }
    lower_clip(*chunk);

    const SoundHandle handle = next_sound_id_++;
    if (sounds_.size() <= handle) sounds_.resize(static_cast<std::size_t>(handle) + 1);
    sounds_[handle].reset(chunk);
    return handle;
}

void Sdl2Backend::unload_sound(SoundHandle handle) {
    if (handle < sounds_.size()) sounds_[handle].reset();
}

common::Result<std::int32_t> Sdl2Backend::play_sound(SoundHandle handle, std::int32_t loops,
                                                     float volume, float pan) {
    if (handle >= sounds_.size() || !sounds_[handle]) {
        return common::unexpected(std::string(kSoundHandleNotFound));
    }
    const int channel = Mix_PlayChannelTimed(-1, sounds_[handle].get(), loops, -1);
    if (channel == -1) return common::unexpected(with_sdl_error(kPlayFailed));
    Mix_Volume(channel, mixer_volume_level(volume));
    const auto [left, right] = mixer_pan_levels(pan);
    (void)Mix_SetPanning(channel, left, right);
    return channel;
}

void Sdl2Backend::stop_channel(std::int32_t channel) {
    Mix_HaltChannel(channel);
}

bool Sdl2Backend::device_ready() const {
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    return audio_open_ && Mix_QuerySpec(&frequency, &format, &channels) != 0;
}

void Sdl2Backend::stop_all() {
    if (device_ready()) Mix_HaltChannel(-1);
}

void Sdl2Backend::pause_channel(std::int32_t channel) {
    if (device_ready()) Mix_Pause(channel);
}

void Sdl2Backend::resume_channel(std::int32_t channel) {
    if (device_ready()) Mix_Resume(channel);
}

void Sdl2Backend::pause_all() {
    if (device_ready()) Mix_Pause(-1);
}

void Sdl2Backend::resume_all() {
    if (device_ready()) Mix_Resume(-1);
}

void Sdl2Backend::set_channel_volume(std::int32_t channel, float volume) {
    Mix_Volume(channel, mixer_volume_level(volume));
}

// Sets every mixing channel to the level; SDL2_mixer has no separate master
// gain for chunks.
void Sdl2Backend::set_master_volume(float volume) {
    Mix_Volume(-1, mixer_volume_level(volume));
}

bool Sdl2Backend::is_channel_playing(std::int32_t channel) {
    return Mix_Playing(channel) != 0;
}

// A C++ mutex is never left unusable by a failing holder, so the "Failed to
// lock mix state" outcome cannot happen here.
common::Result<void> Sdl2Backend::set_mix_callback(MixCallback callback) {
    {
        std::lock_guard lock(mix_state_mutex());
        mix_state().mix_callback = std::move(callback);
    }
    return {};
}

// The hook stays registered: it limits the clips whether or not a callable
// is installed. Destroying under the mutex waits for a call under way.
void Sdl2Backend::clear_mix_callback() {
    std::lock_guard lock(mix_state_mutex());
    mix_state().mix_callback.reset();
}

common::Result<void> Sdl2Backend::set_audio_tap(AudioTap tap) {
    {
        std::lock_guard lock(mix_state_mutex());
        mix_state().audio_tap = std::move(tap);
    }
    return {};
}

void Sdl2Backend::clear_audio_tap() {
    std::lock_guard lock(mix_state_mutex());
    mix_state().audio_tap.reset();
}

void Sdl2Backend::shutdown() {
    if (!audio_open_) return;
    unregister_hook();
    {
        std::lock_guard lock(mix_state_mutex());
        mix_state().mix_callback.reset();
        mix_state().audio_tap.reset();
    }
    sounds_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_open_ = false;
}

}  // namespace vaduvozovi
