#pragma once
// Plays MML on the synthesizer: a foreground tune (the caller waits for its
// end) or background sequences on threads of their own that can be paused
// and stopped; also the SOUND and BEEP tones.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string_view>
#include <thread>
#include <vector>

#include "vaduvozovi/mml.hpp"
#include "vaduvozovi/synth/synthesizer.hpp"

namespace vaduvozovi {

// How often a sequence looks at its flags while a note or rest lasts, and
// while it is paused.
inline constexpr std::chrono::milliseconds kSequencePoll{10};
inline constexpr std::chrono::milliseconds kPausedPoll{50};

inline constexpr double kSoundTicksPerSecond = 18.2;
inline constexpr std::uint8_t kBeepNote = 79;
inline constexpr double kBeepVelocity = 0.6;
inline constexpr std::chrono::milliseconds kBeepDuration{200};
inline constexpr double kSoundVelocity = 0.8;

// The timed note-offs of SOUND and BEEP, sent by one thread in deadline
// order. Pending note-offs are sent at once when the timer is destroyed.
class NoteOffTimer {
  public:
    explicit NoteOffTimer(synth::SynthHandle handle);
    ~NoteOffTimer();
    NoteOffTimer(const NoteOffTimer&) = delete;
    NoteOffTimer& operator=(const NoteOffTimer&) = delete;

    void schedule(std::chrono::steady_clock::time_point when, std::uint8_t channel,
                  std::uint8_t note);

  private:
    struct Pending {
        std::chrono::steady_clock::time_point when;
        std::uint64_t order = 0;  // keeps equal deadlines in scheduling order
        std::uint8_t channel = 0;
        std::uint8_t note = 0;
        bool operator>(const Pending& other) const {
            return when != other.when ? when > other.when : order > other.order;
        }
    };

    void run();

    synth::SynthHandle handle_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending_;
    std::uint64_t next_order_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

class MmlPlayer {
  public:
    explicit MmlPlayer(synth::SynthHandle handle);
    static MmlPlayer with_handle(synth::SynthHandle handle) { return MmlPlayer(std::move(handle)); }
    ~MmlPlayer();
    MmlPlayer(const MmlPlayer&) = delete;
    MmlPlayer& operator=(const MmlPlayer&) = delete;
    MmlPlayer(MmlPlayer&&) = delete;

    // Plays the text to its end on synthesizer channel 0, from the parser's
    // initial state; ignores stop and pause.
    void play_blocking(std::string_view text);
    // Starts a sequence on channel (its id mod 16) and returns at once.
    void play_background(std::string_view text);
    // A foreground tune that does not hold the caller: it plays on the
    // foreground channel on a sequence thread of its own, so stop() and
    // pause reach it, and on_end runs on that thread once it has ended or
    // was stopped.
    void play_foreground_detached(std::string_view text, std::function<void()> on_end);
    // Ends every background sequence, waits for their threads and silences
    // every voice.
    void stop();
    bool is_playing() const;
    void set_paused(bool paused) { paused_->store(paused); }
    bool paused() const { return paused_->load(); }

    // SOUND: the nearest note to the frequency for duration_ticks/18.2 s.
    void play_sound(double frequency, double duration_ticks);
    void beep();

    // The note SOUND plays for a frequency, and its length in ms.
    static std::uint8_t sound_note(double frequency);
    static std::uint64_t sound_duration_ms(double duration_ticks);

  private:
    // `done` is set to stop the sequence, and by the sequence when it ends;
    // finished records are joined and dropped outside the list's lock.
    struct BackgroundSequence {
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
        std::uint32_t id = 0;
    };
    struct SequenceList {
        mutable std::mutex mutex;
        std::vector<BackgroundSequence> records;
    };

    void start_sequence(std::string_view text, std::uint8_t channel, std::uint32_t id,
                        std::function<void()> on_end);

    synth::SynthHandle handle_;
    std::shared_ptr<SequenceList> sequences_ = std::make_shared<SequenceList>();
    std::shared_ptr<std::atomic<bool>> stop_requested_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> paused_ = std::make_shared<std::atomic<bool>>(false);
    MmlParser parser_;
    std::uint32_t next_sequence_id_ = 0;
    NoteOffTimer timer_;
};

}  // namespace vaduvozovi
