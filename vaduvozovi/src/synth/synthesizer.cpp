/*
 * Runs the real-time synthesizer around a single process-wide SynthState that holds the voice
 * pool, the master volume, the command channel and the instrument bank. Control threads use
 * SynthHandle, which queues commands on the channel or, for load_instrument, writes the bank under
 * its exclusive lock. The backend's mix callback try-locks the state, drains commands in order,
 * and adds block-rendered voice output into the buffer. Synthesizer::new_ installs a fresh state
 * in place of any previous one, and shutdown removes the state only while it still belongs to that
 * synthesizer.
 */
#include "vaduvozovi/synth/synthesizer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <shared_mutex>
#include <string>

#include "vaduvozovi/synth/limiter.hpp"
#include "vaduvozovi/synth/notes.hpp"

namespace vaduvozovi::synth {

namespace {

// Frames rendered voice by voice at a time: each voice runs its own loop
// over the block, which keeps its state in registers.
constexpr std::size_t kMixBlockFrames = 256;

struct SynthState {
    std::shared_ptr<SynthChannel> channel;
    std::array<Voice, kSynthVoices> voices;
    SharedInstrumentBank bank;
    double master_volume = kMasterVolume;
    // Per-block sums of the voices, so that rendering allocates nothing.
    std::array<double, kMixBlockFrames> left{};
    std::array<double, kMixBlockFrames> right{};

    SynthState(std::shared_ptr<SynthChannel> channel_in, SharedInstrumentBank bank_in)
        : channel(std::move(channel_in)), voices(make_voices()), bank(std::move(bank_in)) {}

    // The release store pairs with the acquire loads in SynthHandle, so handles stop sending once
    // this state is destroyed.
    ~SynthState() { channel->open.store(false, std::memory_order_release); }

    // Each voice is built directly with its pool index as its id through pack expansion.
    static std::array<Voice, kSynthVoices> make_voices() {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<Voice, kSynthVoices>{Voice(static_cast<std::uint32_t>(I))...};
        }
        (std::make_index_sequence<kSynthVoices>{});
    }
};

// SYNTH_STATE: the renderer's state, reached by the mix callback only
// through this mutex.
std::mutex& synth_state_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Function-local statics are created on first use, and C++ makes that initialization thread-safe.
std::unique_ptr<SynthState>& synth_state() {
    static std::unique_ptr<SynthState> state;
    return state;
}

// Applies one command; false when it must wait for a later buffer (the
// instrument bank is being written).
struct ApplyCommand {
    SynthState& state;

    // A writer holding the bank makes this return false, leaving the command at the queue front
    // with later commands waiting behind it. An unknown program is consumed without sound.
    bool operator()(const SynthCommand::NoteOn& c) const {
        std::shared_lock bank_lock(state.bank->mutex, std::try_to_lock);
        if (!bank_lock.owns_lock()) return false;
        const InstrumentDefinition* instrument = state.bank->bank.get_instrument(c.program);
        if (instrument == nullptr) return true;
        Voice& voice = state.voices[select_voice(state.voices)];
        // Configured straight from the bank under its read lock: a copy of
        // the definition would allocate on the audio thread.
        voice.configure(*instrument);
        voice.start_note(c.channel, c.note, note_to_frequency(c.note), c.velocity);
        return true;
    }
    // Releases only the first held match in pool order, one voice per note-off.
    bool operator()(const SynthCommand::NoteOff& c) const {
        for (Voice& voice : state.voices) {
            if (voice.activity() == Activity::Held && voice.channel() == c.channel &&
                voice.note() == c.note) {
                voice.release();
                break;
            }
        }
        return true;
    }
    // Moves every held voice into its release stage, so notes fade; Panic resets voices at once
    // instead.
    bool operator()(const SynthCommand::AllNotesOff&) const {
        for (Voice& voice : state.voices) {
            if (voice.activity() == Activity::Held) voice.release();
        }
        return true;
    }
    bool operator()(const SynthCommand::Panic&) const {
        for (Voice& voice : state.voices) voice.reset();
        return true;
    }
    bool operator()(const SynthCommand::SetMasterVolume& c) const {
        // NaN silences; anything else is clamped to 0–1, so 1.5 becomes 1.
        state.master_volume = std::isnan(c.volume) ? 0.0 : std::clamp(c.volume, 0.0, 1.0);
        return true;
    }
    bool operator()(const SynthCommand::Shutdown&) const {
        for (Voice& voice : state.voices) voice.reset();
        return true;
    }
};

// A command is popped only after it has been applied, so a command that must wait is neither lost
// nor overtaken.
void apply_commands(SynthState& state) {
    SynthQueue& queue = state.channel->queue;
    while (const SynthCommand* command = queue.front()) {
        if (!std::visit(ApplyCommand{state}, command->value)) return;
        queue.pop();
    }
}

}  // namespace

// Scales to the 16-bit range and saturates. NaN adds 0, values beyond the int32 range are pinned
// before the cast, and the sum is clamped: an old 30000 plus y = 0.5 gives 30000 + 16383, which is
// clamped to 32767.
std::int16_t add_to_sample(std::int16_t old_sample, double y) {
    const float f = static_cast<float>(y);
    const float s = f * 32767.0f;
    std::int32_t t;
    if (std::isnan(s)) {
        t = 0;
    } else if (s >= 2147483647.0f) {
        t = std::numeric_limits<std::int32_t>::max();
    } else if (s <= -2147483648.0f) {
        t = std::numeric_limits<std::int32_t>::min();
    } else {
        t = static_cast<std::int32_t>(s);
    }
    const std::int64_t sum = std::int64_t{old_sample} + t;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(sum, -32768, 32767));
}

void mix_into(std::span<std::int16_t> buffer) {
    // Never blocks the audio thread: while another thread holds the state, this buffer is left as
    // it is.
    std::unique_lock lock(synth_state_mutex(), std::try_to_lock);
    if (!lock.owns_lock()) return;
    SynthState* state = synth_state().get();
    if (state == nullptr) return;

    // Commands are applied even for an empty buffer.
    apply_commands(*state);
    const std::size_t n = buffer.size();
    if (n == 0) return;

    // For every frame the voices are still summed in pool order, so the
    // result is the same as a frame-by-frame loop.
    const double master = state->master_volume;
    // Rounded up: n = 5 gives 3 frames, and the third advances the voices, but at i = 4 the check
    // i + 1 >= 5 stops the write.
    const std::size_t frames = (n + 1) / 2;
    for (std::size_t first = 0; first < frames; first += kMixBlockFrames) {
        const std::size_t count = std::min(kMixBlockFrames, frames - first);
        std::span<double> left(state->left.data(), count);
        std::span<double> right(state->right.data(), count);
        std::fill(left.begin(), left.end(), 0.0);
        std::fill(right.begin(), right.end(), 0.0);
        // Each voice fills the whole block before the next voice starts.
        for (Voice& voice : state->voices) voice.add_block(left, right);
        for (std::size_t f = 0; f < count; ++f) {
            const std::size_t i = (first + f) * 2;
            // An odd last sample: the voices advanced but nothing is written.
            if (i + 1 >= n) break;
            buffer[i] = add_to_sample(buffer[i], soft_clip(left[f] * master));
            buffer[i + 1] = add_to_sample(buffer[i + 1], soft_clip(right[f] * master));
        }
    }
}

MixCallback make_mix_callback() {
    return [](std::span<std::int16_t> buffer) { mix_into(buffer); };
}

// Blocks, unlike mix_into, and runs visit under the state mutex, so visit must not call anything
// that takes that mutex again; meanwhile the mix callback adds nothing.
bool inspect_voices(const std::function<void(std::span<const Voice>, double)>& visit) {
    std::lock_guard lock(synth_state_mutex());
    SynthState* state = synth_state().get();
    if (state == nullptr) return false;
    visit(state->voices, state->master_volume);
    return true;
}

// With no channel, or with the channel closed, the command is dropped silently.
void SynthHandle::send(SynthCommand command) const {
    if (!channel_ || !channel_->open.load(std::memory_order_acquire)) return;
    channel_->queue.push(command);
}

void SynthHandle::note_on(std::uint8_t channel, std::uint8_t note, std::int32_t program,
                          double velocity) const {
    send({SynthCommand::NoteOn{channel, note, program, velocity}});
}

void SynthHandle::note_off(std::uint8_t channel, std::uint8_t note) const {
    send({SynthCommand::NoteOff{channel, note}});
}

void SynthHandle::all_notes_off(std::uint8_t channel) const {
    send({SynthCommand::AllNotesOff{channel}});
}

void SynthHandle::panic() const {
    send({SynthCommand::Panic{}});
}

void SynthHandle::set_master_volume(double volume) const {
    send({SynthCommand::SetMasterVolume{volume}});
}

void SynthHandle::load_instrument(std::int32_t program, InstrumentDefinition definition) const {
    if (!channel_ || !bank_ || !channel_->open.load(std::memory_order_acquire)) return;
    // While this exclusive lock is held, queued note-ons fail their try-lock and wait for a later
    // buffer.
    std::unique_lock lock(bank_->mutex);
    bank_->bank.set_instrument(program, std::move(definition));
}

common::Result<Synthesizer> Synthesizer::new_(AudioBackend& backend) {
    auto channel = std::make_shared<SynthChannel>();
    SharedInstrumentBank bank = make_shared_instrument_bank();
    auto state = std::make_unique<SynthState>(channel, bank);
    // Layer capacity is reserved before the state is published to the mix callback.
    for (Voice& voice : state->voices) voice.reserve_layers(kReservedLayers);

    std::unique_ptr<SynthState> previous;
    {
        std::lock_guard lock(synth_state_mutex());
        previous = std::move(synth_state());
        synth_state() = std::move(state);
    }
    // The replaced state is destroyed outside the lock; its destructor closes its channel, so the
    // old synthesizer's handles stop sending.
    previous.reset();

    // SYNTH_STATE is released first: the backend takes its own mix-state
    // lock, and the only nesting allowed is mix state, then synth state.
    if (auto registered = backend.set_mix_callback(make_mix_callback()); !registered) {
        return common::unexpected(std::string(kRegisterMixCallbackFailed) + registered.error());
    }
    return Synthesizer(std::move(channel), std::move(bank));
}

Synthesizer::Synthesizer(Synthesizer&& other) noexcept
    : channel_(std::move(other.channel_)),
      bank_(std::move(other.bank_)),
      active_(std::exchange(other.active_, false)) {}

// This synthesizer's own state is shut down before it takes over the other's.
Synthesizer& Synthesizer::operator=(Synthesizer&& other) noexcept {
    if (this != &other) {
        shutdown();
        channel_ = std::move(other.channel_);
        bank_ = std::move(other.bank_);
        active_ = std::exchange(other.active_, false);
    }
    return *this;
}

Synthesizer::~Synthesizer() {
    shutdown();
}

void Synthesizer::shutdown() {
    // Moved-from or already shut-down objects have active_ false, so repeat calls do nothing.
    if (!active_) return;
    handle().send({SynthCommand::Shutdown{}});
    std::unique_ptr<SynthState> state;
    {
        std::lock_guard lock(synth_state_mutex());
        // Only this synthesizer's own state: a newer one may have replaced it.
        if (synth_state() && synth_state()->channel == channel_) state = std::move(synth_state());
    }
    // Destroyed outside the lock, which also closes the channel for this synthesizer's handles.
    state.reset();
    active_ = false;
}

}  // namespace vaduvozovi::synth
