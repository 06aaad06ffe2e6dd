/*
 * Plays parsed MML events through a synth handle in three ways. play_blocking plays a tune on the
 * calling thread against a running deadline. Background and foreground-detached sequences each run
 * on their own thread and poll shared stop and pause flags. play_sound and beep start a single
 * note and hand its note-off to a NoteOffTimer worker thread. Sequence threads are kept in a
 * shared record list. Finished records are joined when the next sequence starts, and stop() marks
 * every record done, joins all of them and then calls panic on the handle. The stop flag is shared
 * by all sequences, and each start clears it.
 */
#include "vaduvozovi/mml_player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "common/run_stop.hpp"

namespace vaduvozovi {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Background sequences cycle through 16 channels by id, so an id that is a multiple of 16 shares
// channel 0 with foreground playback.
constexpr std::uint8_t kForegroundChannel = 0;
constexpr std::uint32_t kSequenceChannels = 16;

// now + ms without overflowing the clock for absurd lengths.
Clock::time_point deadline_after(Clock::time_point start, std::uint64_t ms) {
    // Capping at about a century keeps the millisecond count inside int64 and the sum inside the
    // clock's range. Example: UINT64_MAX ms becomes a deadline one century ahead.
    constexpr std::uint64_t kLongest = 100ull * 365 * 24 * 3600 * 1000;  // a century
    return start + milliseconds(static_cast<std::int64_t>(std::min(ms, kLongest)));
}

// done belongs to one sequence, while stop_requested and paused are the player's shared flags. The
// shared_ptrs let the copy held by a sequence thread see changes the player makes.
struct Flags {
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<std::atomic<bool>> stop_requested;
    std::shared_ptr<std::atomic<bool>> paused;

    bool stopped() const { return done->load() || stop_requested->load(); }
    bool paused_now() const { return paused->load(); }

    // Waits while paused; false when stopped meanwhile.
    bool wait_while_paused() const {
        while (paused_now()) {
            if (stopped()) return false;
            std::this_thread::sleep_for(kPausedPoll);
        }
        return !stopped();
    }
};

// The members of a note or chord, for note-on and note-off alike.
struct Sounding {
    // Exactly one of the two pointers is set. on() and off() dereference chord whenever note is
    // null.
    const MmlEvent::Note* note = nullptr;
    const MmlEvent::Chord* chord = nullptr;

    void on(const synth::SynthHandle& handle, std::uint8_t channel) const {
        if (note != nullptr) {
            handle.note_on(channel, note->note, static_cast<std::int32_t>(note->instrument),
                           note->volume);
            return;
        }
        for (const auto& member : chord->notes) {
            handle.note_on(channel, member.note, static_cast<std::int32_t>(member.instrument),
                           member.volume);
        }
    }
    void off(const synth::SynthHandle& handle, std::uint8_t channel) const {
        if (note != nullptr) {
            handle.note_off(channel, note->note);
            return;
        }
        for (const auto& member : chord->notes) handle.note_off(channel, member.note);
    }
};

// Holds a note or chord for its duration; a pause drops the rest of it.
// False when the sequence was stopped.
bool hold(const Sounding& sounding, std::uint32_t duration_ms, const synth::SynthHandle& handle,
          std::uint8_t channel, const Flags& flags) {
    // When a pause is seen, the sound is cut at once. After resuming, the function returns true,
    // so the sequence moves to the next event and the rest of this note is not played.
    sounding.on(handle, channel);
    const auto end = deadline_after(Clock::now(), duration_ms);
    for (;;) {
        const auto now = Clock::now();
        if (now >= end) {
            sounding.off(handle, channel);
            return true;
        }
        if (flags.stopped()) {
            sounding.off(handle, channel);
            return false;
        }
        if (flags.paused_now()) {
            sounding.off(handle, channel);
            if (!flags.wait_while_paused()) return false;
            sounding.off(handle, channel);
            return true;
        }
        // Sleeping only up to the end keeps polling from adding drift.
        std::this_thread::sleep_for(std::min<Clock::duration>(kSequencePoll, end - now));
    }
}

// Time spent paused counts toward a rest.
bool rest(std::uint32_t duration_ms, const Flags& flags) {
    const auto end = deadline_after(Clock::now(), duration_ms);
    for (;;) {
        const auto now = Clock::now();
        if (now >= end) return true;
        if (flags.stopped()) return false;
        if (flags.paused_now()) {
            if (!flags.wait_while_paused()) return false;
            continue;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(kSequencePoll, end - now));
    }
}

// Tempo, volume and instrument events are passed over here, because the parser has already folded
// their effect into note and rest fields. Stop and pause are checked before each event starts.
void run_sequence(const synth::SynthHandle& handle, const std::vector<MmlEvent>& events,
                  std::uint8_t channel, const Flags& flags) {
    for (const MmlEvent& event : events) {
        if (flags.stopped() || !flags.wait_while_paused()) return;
        bool going = true;
        if (const auto* note = std::get_if<MmlEvent::Note>(&event.value)) {
            going = hold(Sounding{note, nullptr}, note->duration_ms, handle, channel, flags);
        } else if (const auto* chord = std::get_if<MmlEvent::Chord>(&event.value)) {
            going = hold(Sounding{nullptr, chord}, chord->duration_ms, handle, channel, flags);
        } else if (const auto* pause = std::get_if<MmlEvent::Rest>(&event.value)) {
            going = rest(pause->duration_ms, flags);
        }
        if (!going) return;
    }
}

}  // namespace

// The worker starts in the constructor body, after every member it uses has been initialised.
NoteOffTimer::NoteOffTimer(synth::SynthHandle handle) : handle_(std::move(handle)) {
    thread_ = std::thread([this] { run(); });
}

NoteOffTimer::~NoteOffTimer() {
    {
        // Setting stopping_ under the mutex ensures that run(), which reads it under the same
        // lock, cannot miss the notify.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // What is still pending would otherwise hold its voice for good.
    while (!pending_.empty()) {
        handle_.note_off(pending_.top().channel, pending_.top().note);
        pending_.pop();
    }
}

// The notify wakes run() so it can recompute its wait when the new entry falls due earlier than
// the one it was waiting for.
void NoteOffTimer::schedule(Clock::time_point when, std::uint8_t channel, std::uint8_t note) {
    {
        std::lock_guard lock(mutex_);
        pending_.push(Pending{when, next_order_++, channel, note});
    }
    changed_.notify_all();
}

// The lock is held except while waiting, so note_off is called under the mutex. Every wake,
// whether spurious, from a new entry or from shutdown, loops back and rechecks stopping_ and the
// top entry.
void NoteOffTimer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        if (pending_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const Pending next = pending_.top();
        if (Clock::now() < next.when) {
            changed_.wait_until(lock, next.when);
            continue;
        }
        pending_.pop();
        handle_.note_off(next.channel, next.note);
    }
}

// The handle is copied into both the player and the timer.
MmlPlayer::MmlPlayer(synth::SynthHandle handle) : handle_(handle), timer_(handle) {}

MmlPlayer::~MmlPlayer() {
    stop();
}

// Runs on the caller's thread and ignores stop and pause. The parser is reset first, so each tune
// starts from default settings.
void MmlPlayer::play_blocking(std::string_view text) {
    parser_.reset();
    const auto events = parser_.parse(text);
    // Deadlines run from the start of the tune, so sleeping does not drift.
    auto at = Clock::now();
    for (const MmlEvent& event : events) {
        if (const auto* note = std::get_if<MmlEvent::Note>(&event.value)) {
            Sounding{note, nullptr}.on(handle_, kForegroundChannel);
            at = deadline_after(at, note->duration_ms);
            std::this_thread::sleep_until(at);
            Sounding{note, nullptr}.off(handle_, kForegroundChannel);
        } else if (const auto* chord = std::get_if<MmlEvent::Chord>(&event.value)) {
            Sounding{nullptr, chord}.on(handle_, kForegroundChannel);
            at = deadline_after(at, chord->duration_ms);
            std::this_thread::sleep_until(at);
            Sounding{nullptr, chord}.off(handle_, kForegroundChannel);
        } else if (const auto* pause = std::get_if<MmlEvent::Rest>(&event.value)) {
            at = deadline_after(at, pause->duration_ms);
            std::this_thread::sleep_until(at);
        }
    }
}

// Example: id 17 plays on channel 1.
void MmlPlayer::play_background(std::string_view text) {
    const std::uint32_t id = next_sequence_id_++;
    start_sequence(text, static_cast<std::uint8_t>(id % kSequenceChannels), id, {});
}

// on_end runs on the sequence thread whenever run_sequence returns, including after a stop.
void MmlPlayer::play_foreground_detached(std::string_view text, std::function<void()> on_end) {
    start_sequence(text, kForegroundChannel, next_sequence_id_++, std::move(on_end));
}

void MmlPlayer::start_sequence(std::string_view text, std::uint8_t channel, std::uint32_t id,
                               std::function<void()> on_end) {
    // Clearing the shared flag here lets the new sequence run after an earlier stop().
    stop_requested_->store(false);

    std::vector<BackgroundSequence> finished;
    {
        std::lock_guard lock(sequences_->mutex);
        auto& records = sequences_->records;
        // stable_partition keeps running records in front. The finished ones are moved out under
        // the lock and joined after it is released.
        auto split = std::stable_partition(records.begin(), records.end(),
                                           [](const auto& record) { return !record.done->load(); });
        std::move(split, records.end(), std::back_inserter(finished));
        records.erase(split, records.end());
    }
    for (auto& record : finished) record.thread.join();

    auto done = std::make_shared<std::atomic<bool>>(false);
    // A fresh parser is used, so a sequence starts from default settings, not from the state of
    // the play_blocking parser.
    MmlParser parser;
    auto events = parser.parse(text);

    Flags flags{done, stop_requested_, paused_};
    // The handle and events are captured by value, so the thread owns everything it reads except
    // the shared flags.
    std::thread thread(
        [handle = handle_, events = std::move(events), channel, flags, on_end = std::move(on_end)] {
            try {
                run_sequence(handle, events, channel, flags);
                flags.done->store(true);
                if (on_end) on_end();
            } catch (const std::bad_alloc&) {
                // The player reports it and ends the run.
                flags.done->store(true);
                common::run_stop::request_out_of_memory();
            }
        });
    // The lock is taken again to append the record. A thread that already finished is reaped by
    // the next start or by stop().
    std::lock_guard lock(sequences_->mutex);
    sequences_->records.push_back(BackgroundSequence{std::move(done), std::move(thread), id});
}

// Marking every record done makes each thread's stopped() true even when it is inside hold() or
// rest(). panic is called only after all sequence threads have been joined.
void MmlPlayer::stop() {
    stop_requested_->store(true);
    std::vector<BackgroundSequence> taken;
    {
        std::lock_guard lock(sequences_->mutex);
        for (auto& record : sequences_->records) record.done->store(true);
        taken.swap(sequences_->records);
    }
    // Joined after the lock is released.
    for (auto& record : taken) record.thread.join();
    handle_.panic();
}

// Only recorded sequences count; play_blocking, play_sound and beep do not.
bool MmlPlayer::is_playing() const {
    std::lock_guard lock(sequences_->mutex);
    return std::any_of(sequences_->records.begin(), sequences_->records.end(),
                       [](const auto& record) { return !record.done->load(); });
}

// Uses the MIDI convention where note 69 is 440 Hz, with 12 notes per octave. Example: 880 Hz
// gives 12 × 1 + 69 = 81. Zero, negative and NaN frequencies all give 0.
std::uint8_t MmlPlayer::sound_note(double frequency) {
    if (!(frequency > 0.0)) return 0;
    const double note = std::round(12.0 * std::log2(frequency / 440.0) + 69.0);
    return static_cast<std::uint8_t>(std::clamp(note, 0.0, 127.0));
}

// NaN and non-positive durations give 0. Values too large for uint64 saturate, because the cast
// would not be defined for them.
std::uint64_t MmlPlayer::sound_duration_ms(double duration_ticks) {
    const double ms = duration_ticks * 1000.0 / kSoundTicksPerSecond;
    if (!(ms > 0.0)) return 0;
    if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

// Returns right away. The note stays on until the timer thread sends its note-off, or until the
// timer is destroyed.
void MmlPlayer::play_sound(double frequency, double duration_ticks) {
    const std::uint8_t note = sound_note(frequency);
    const auto start = Clock::now();
    handle_.note_on(kForegroundChannel, note, 0, kSoundVelocity);
    timer_.schedule(deadline_after(start, sound_duration_ms(duration_ticks)), kForegroundChannel,
                    note);
}

// Same as play_sound, but with a fixed note, velocity and duration.
void MmlPlayer::beep() {
    const auto start = Clock::now();
    handle_.note_on(kForegroundChannel, kBeepNote, 0, kBeepVelocity);
    timer_.schedule(start + kBeepDuration, kForegroundChannel, kBeepNote);
}

}  // namespace vaduvozovi
