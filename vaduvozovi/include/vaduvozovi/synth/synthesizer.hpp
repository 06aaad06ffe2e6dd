#pragma once
// The real-time synthesizer: 32 voices rendered inside the audio backend's
// post-mix hook on SDL's audio thread. Any thread plays notes through a
// SynthHandle; the commands take effect at the start of the next buffer.
//
// The renderer's state lives in the process-wide SYNTH_STATE (the mix
// callback carries no user data), so there is at most one working
// synthesizer per process. The audio thread only ever try-locks it, and
// the instrument bank's lock, and never allocates or frees: commands arrive
// through a lock-free queue, and instrument loads are applied to the bank by
// the sending thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <variant>

#include "common/expected.hpp"
#include "vaduvozovi/backend.hpp"
#include "vaduvozovi/instrument_bank.hpp"
#include "vaduvozovi/synth/command_queue.hpp"
#include "vaduvozovi/synth/voice.hpp"

namespace vaduvozovi::synth {

inline constexpr std::size_t kSynthVoices = 32;
// Layers a voice holds room for, so that configuring it for a note does not
// grow its layer list on the audio thread.
inline constexpr std::size_t kReservedLayers = 8;

inline constexpr std::string_view kRegisterMixCallbackFailed = "Failed to register mix callback: ";

namespace synth_command {
struct NoteOn {
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    std::int32_t program = 0;
    double velocity = 0.0;
};
struct NoteOff {
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
};
// The channel is carried but every held voice is released.
struct AllNotesOff {
    std::uint8_t channel = 0;
};
struct Panic {};
struct SetMasterVolume {
    double volume = 0.0;
};
struct Shutdown {};
}  // namespace synth_command

struct SynthCommand {
    using NoteOn = synth_command::NoteOn;
    using NoteOff = synth_command::NoteOff;
    using AllNotesOff = synth_command::AllNotesOff;
    using Panic = synth_command::Panic;
    using SetMasterVolume = synth_command::SetMasterVolume;
    using Shutdown = synth_command::Shutdown;

    std::variant<NoteOn, NoteOff, AllNotesOff, Panic, SetMasterVolume, Shutdown> value;
};

using SynthQueue = CommandQueue<SynthCommand>;

// The queue as senders and the renderer share it; `open` turns false when
// the renderer's state is destroyed, after which sends are dropped.
struct SynthChannel {
    SynthQueue queue;
    std::atomic<bool> open{true};
};

// Cheap to copy; never blocks. Commands sent after the renderer is gone are
// dropped silently.
class SynthHandle {
  public:
    SynthHandle() = default;
    SynthHandle(std::shared_ptr<SynthChannel> channel, SharedInstrumentBank bank)
        : channel_(std::move(channel)), bank_(std::move(bank)) {}

    void note_on(std::uint8_t channel, std::uint8_t note, std::int32_t program,
                 double velocity) const;
    void note_off(std::uint8_t channel, std::uint8_t note) const;
    void all_notes_off(std::uint8_t channel) const;
    void panic() const;
    void set_master_volume(double volume) const;
    // Stored in the shared bank at once, under its write lock, on the
    // calling thread: a note sent afterwards plays it.
    void load_instrument(std::int32_t program, InstrumentDefinition definition) const;

  private:
    friend class Synthesizer;
    void send(SynthCommand command) const;

    std::shared_ptr<SynthChannel> channel_;
    SharedInstrumentBank bank_;
};

class Synthesizer {
  public:
    // Installs a fresh renderer state (replacing any other) and registers
    // the mix callback with the backend.
    static common::Result<Synthesizer> new_(AudioBackend& backend);

    Synthesizer(Synthesizer&& other) noexcept;
    Synthesizer& operator=(Synthesizer&& other) noexcept;
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;
    ~Synthesizer();

    SynthHandle handle() const { return SynthHandle(channel_, bank_); }
    const SharedInstrumentBank& bank() const { return bank_; }
    bool active() const { return active_; }

    // Destroys the renderer state; safe to call more than once. The mix
    // callback stays registered and then finds nothing to do.
    void shutdown();

  private:
    Synthesizer(std::shared_ptr<SynthChannel> channel, SharedInstrumentBank bank)
        : channel_(std::move(channel)), bank_(std::move(bank)), active_(true) {}

    std::shared_ptr<SynthChannel> channel_;
    SharedInstrumentBank bank_;
    bool active_ = false;
};

// The callable registered as the backend's mix callback. It captures
// nothing: all its state is in SYNTH_STATE.
MixCallback make_mix_callback();

// What the mix callback does, callable directly (tests, the benchmark).
void mix_into(std::span<std::int16_t> buffer);

// One side of a rendered frame added onto a buffer sample, saturating.
std::int16_t add_to_sample(std::int16_t old_sample, double y);

// Inspection for tests: runs `visit` on the renderer's voices under
// SYNTH_STATE (waiting); false when no state is installed.
bool inspect_voices(const std::function<void(std::span<const Voice>, double master)>& visit);

}  // namespace vaduvozovi::synth
