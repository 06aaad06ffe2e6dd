/*
 * Renders a loaded song offline into a 16-bit stereo WAV image held in memory. schedule_song
 * parses every track text into notes with absolute start and end times, sorted by start.
 * render_song then steps frame by frame at kOutputRate: it releases notes whose end has passed,
 * starts notes whose start has arrived, and mixes a private voice pool that copies instruments out
 * of the shared bank under its read lock. encode_wav wraps the interleaved samples in a RIFF
 * header.
 */
#include "vaduvozovi/song_renderer.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "vaduvozovi/mml.hpp"
#include "vaduvozovi/synth/limiter.hpp"
#include "vaduvozovi/synth/notes.hpp"
#include "vaduvozovi/synth/voice.hpp"

namespace vaduvozovi {

namespace {

constexpr const char* kNoNotes = "Song has no notes";
constexpr const char* kTooLong = "Song is too long to render ({} ms, the limit is {} ms)";

// Serves both as the saturation ceiling for times and as the "no note-off pending" marker.
constexpr std::uint32_t kMaxMs = std::numeric_limits<std::uint32_t>::max();

// Saturating sum: a = kMaxMs - 10 and b = 50 give kMaxMs instead of wrapping round to 39.
std::uint32_t add_ms(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a} + b, kMaxMs));
}

// A release waiting for its time, later matched to a voice by channel and note alone.
struct PendingNoteOff {
    std::uint32_t end_ms;
    std::uint8_t channel;
    std::uint8_t note;
};

class OfflineRenderer {
  public:
    explicit OfflineRenderer(SharedInstrumentBank bank) : bank_(std::move(bank)) {
        for (std::uint32_t i = 0; i < kOfflineVoices; ++i) voices_[i] = synth::Voice(i);
    }

    // Releases only the first held match in pool order, so two equal notes on one channel need two
    // note-offs.
    void note_off(std::uint8_t channel, std::uint8_t note) {
        for (synth::Voice& voice : voices_) {
            if (voice.activity() == synth::Activity::Held && voice.channel() == channel &&
                voice.note() == note) {
                voice.release();
                return;
            }
        }
    }

    // The definition is copied so that the read lock is dropped before configuring; an unknown
    // instrument makes the note silent.
    void note_on(const ScheduledNote& note) {
        InstrumentDefinition instrument;
        {
            std::shared_lock lock(bank_->mutex);
            const InstrumentDefinition* found = bank_->bank.get_instrument(note.instrument);
            if (found == nullptr) return;
            instrument = *found;
        }
        synth::Voice& voice = voices_[synth::select_voice(voices_)];
        voice.configure(instrument);
        voice.start_note(note.channel, note.note, synth::note_to_frequency(note.note),
                         note.velocity);
    }

    // Voices are summed unbounded, then each side is scaled by the master volume and soft-clipped
    // before conversion.
    std::pair<std::int16_t, std::int16_t> mix() {
        double left = 0.0;
        double right = 0.0;
        for (synth::Voice& voice : voices_) {
            // A free voice adds exactly nothing; most of the 64 are free.
            if (voice.activity() == synth::Activity::Free) continue;
            const auto [l, r] = voice.next_sample();
            left += l;
            right += r;
        }
        return {synth::to_pcm16(synth::soft_clip(left * master_volume_)),
                synth::to_pcm16(synth::soft_clip(right * master_volume_))};
    }

  private:
    std::array<synth::Voice, kOfflineVoices> voices_;
    SharedInstrumentBank bank_;
    double master_volume_ = synth::kMasterVolume;
};

}  // namespace

// Each track clock starts at start_ms. Notes and chords begin at the clock and move it on by their
// duration, chord members all sharing one start, and rests only move it; from 1000 ms, note 250,
// rest 250, note 500 gives notes at 1000–1250 and 1500–2000.
std::vector<ScheduledNote> schedule_song(const LoadedSong& song) {
    std::vector<ScheduledNote> notes;
    for (const TrackText& track : song.track_texts) {
        MmlParser parser;
        std::uint32_t clock = track.start_ms;
        for (const MmlEvent& event : parser.parse(track.text)) {
            if (const auto* note = std::get_if<MmlEvent::Note>(&event.value)) {
                const std::uint32_t end = add_ms(clock, note->duration_ms);
                notes.push_back(ScheduledNote{note->volume, clock, end,
                                              static_cast<std::int32_t>(note->instrument),
                                              track.channel, note->note});
                clock = end;
            } else if (const auto* chord = std::get_if<MmlEvent::Chord>(&event.value)) {
                const std::uint32_t end = add_ms(clock, chord->duration_ms);
                for (const MmlChordNote& member : chord->notes) {
                    notes.push_back(ScheduledNote{member.volume, clock, end,
                                                  static_cast<std::int32_t>(member.instrument),
                                                  track.channel, member.note});
                }
                clock = end;
            } else if (const auto* rest = std::get_if<MmlEvent::Rest>(&event.value)) {
                clock = add_ms(clock, rest->duration_ms);
            }
        }
    }
    // Stable, so notes that start on the same millisecond keep track order, and that order decides
    // which voices they take.
    std::stable_sort(
        notes.begin(), notes.end(),
        [](const ScheduledNote& a, const ScheduledNote& b) { return a.start_ms < b.start_ms; });
    return notes;
}

// The release tail lets the last released notes fade out; the frame count is truncated toward
// zero.
std::uint64_t song_frames(std::uint32_t last_end_ms) {
    const double seconds = (static_cast<double>(last_end_ms) + kReleaseTailMs) / 1000.0;
    return static_cast<std::uint64_t>(seconds * kOutputRate);
}

common::Result<std::vector<std::uint8_t>, std::string> render_song(
    const LoadedSong& song, const SharedInstrumentBank& bank) {
    if (song.length_ms > kMaxSongMs)
        return common::unexpected(fmt::format(kTooLong, song.length_ms, kMaxSongMs));
    const std::vector<ScheduledNote> notes = schedule_song(song);
    if (notes.empty()) return common::unexpected(std::string(kNoNotes));

    std::uint32_t last_end = 0;
    for (const ScheduledNote& note : notes) last_end = std::max(last_end, note.end_ms);
    // The frame count is taken from the latest note end, so it is bounded by the same limit.
    if (last_end > kMaxSongMs)
        return common::unexpected(fmt::format(kTooLong, last_end, kMaxSongMs));
    const std::uint64_t frames = song_frames(last_end);

    OfflineRenderer renderer(bank);
    std::vector<PendingNoteOff> pending;
    std::vector<std::int16_t> samples;
    samples.reserve(frames * 2);
    std::size_t cursor = 0;
    // Holds the smallest pending end, so the pending list is scanned only on frames where some
    // release is due.
    std::uint32_t earliest_off = kMaxMs;

    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        // Truncated to whole milliseconds, so several consecutive frames share one t.
        const double t_ms = static_cast<double>(frame) * (1000.0 / kOutputRate);
        const auto t =
            static_cast<std::uint32_t>(std::clamp(t_ms, 0.0, static_cast<double>(kMaxMs)));

        // Releases run before note-ons in the same frame: when a note ends at t and the same pitch
        // starts again at t, the old voice is released first, so the release cannot catch the new
        // one.
        if (earliest_off <= t) {
            earliest_off = kMaxMs;
            // Compacts the list in place, keeping order, and recomputes earliest_off from the
            // survivors.
            std::size_t kept = 0;
            for (const PendingNoteOff& off : pending) {
                if (off.end_ms <= t) {
                    renderer.note_off(off.channel, off.note);
                } else {
                    pending[kept++] = off;
                    earliest_off = std::min(earliest_off, off.end_ms);
                }
            }
            pending.resize(kept);
        }

        // A note starts on the first frame whose millisecond reaches start_ms; a zero-length note
        // sounds for one frame and is released on the next frame's check.
        while (cursor < notes.size() && notes[cursor].start_ms <= t) {
            const ScheduledNote& note = notes[cursor];
            renderer.note_on(note);
            pending.push_back(PendingNoteOff{note.end_ms, note.channel, note.note});
            earliest_off = std::min(earliest_off, note.end_ms);
            ++cursor;
        }

        const auto [left, right] = renderer.mix();
        samples.push_back(left);
        samples.push_back(right);
    }
    return encode_wav(samples);
}

// A 44-byte little-endian header for PCM format 1: 2 channels, 16 bits, block align 4, byte rate
// kOutputRate·4, and a RIFF size equal to the data size plus 36.
std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> interleaved) {
    const auto data_bytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    std::vector<std::uint8_t> image;
    image.reserve(44 + std::size_t{data_bytes});
    auto text = [&](const char* four) { image.insert(image.end(), four, four + 4); };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        image.push_back(static_cast<std::uint8_t>(v));
        image.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    text("RIFF");
    u32(data_bytes + 36);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(kOutputRate);
    u32(kOutputRate * 4);
    u16(4);
    u16(16);
    text("data");
    u32(data_bytes);
    // Each sample is written as the two bytes of its two's-complement pattern, low byte first.
    for (const std::int16_t sample : interleaved) u16(static_cast<std::uint16_t>(sample));
    return image;
}

}  // namespace vaduvozovi
