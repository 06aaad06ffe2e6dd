/*
 * Gives each audio event kind its name and its one-of tag in AudioEventProto, and renders any
 * event as debug text. debug_text visits the event's variant with DebugText, which gets the kind
 * name up front and passes each field in turn to a DebugWriter. The DebugWriter builds the `Name {
 * field: value }` form. Streaming an event prints that same text, and equality compares the
 * underlying variants.
 */
#include "vaduvozovi_protocol/audio_event.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <iterator>
#include <ostream>

#include "common/string_escape.hpp"
#include "vaduvozovi_protocol/wire_tags.hpp"

namespace vaduvozovi_protocol {

namespace {

// Indexed by the kind's numeric value, so the order must match AudioEventKind.
constexpr std::array<std::string_view, kAudioEventKindCount> kEventNames{
    "Ready",         "SoundLoaded", "SoundLoadError", "CacheMiss",       "PlaybackComplete",
    "MmlComplete",   "Error",       "PlayingState",   "MmlPlayingState", "MusicPlayingState",
    "MusicPosition", "MusicLength", "Mp3Cue",
};

// The wire tags, in kind order: CacheMiss went onto the wire last.
constexpr std::array<std::uint32_t, kAudioEventKindCount> kEventWireTags{
    1, 2, 3, 13, 4, 5, 6, 7, 8, 9, 10, 11, 12,
};

// Writes `Name { field: value, ... }`, texts quoted and escaped, floats in
// their shortest form that reads back the same.
class DebugWriter {
  public:
    // The name is written first, and each field is appended after it.
    explicit DebugWriter(std::string_view name) : out_(name) {}

    // Closes the brace only if a field opened it, so a writer with no fields yields the bare name.
    // The buffer is moved out, so take() must be the last call on a writer.
    std::string take() {
        if (fields_ > 0) out_.append(" }");
        return std::move(out_);
    }

    DebugWriter& field(std::string_view name, const std::string& text) {
        begin(name);
        common::append_debug_string(out_, text);
        return *this;
    }

    DebugWriter& field(std::string_view name, bool value) {
        begin(name);
        out_.append(value ? "true" : "false");
        return *this;
    }

    // Plain decimal through fmt, with no separators; 4294967295 prints in full.
    DebugWriter& field(std::string_view name, std::uint32_t value) {
        begin(name);
        fmt::format_to(std::back_inserter(out_), "{}", value);
        return *this;
    }

    // NaN and the infinities get fixed spellings. Any other value uses fmt's shortest text that
    // reads back as the same float.
    DebugWriter& field(std::string_view name, float value) {
        begin(name);
        if (std::isnan(value)) {
            out_.append("NaN");
            return *this;
        }
        if (std::isinf(value)) {
            out_.append(value < 0 ? "-inf" : "inf");
            return *this;
        }
        std::string digits = fmt::format("{}", value);
        // A whole number has neither a point nor an exponent: 2.0f formats as "2" and gets ".0"
        // appended, while 1e20f formats as "1e+20" and is left as it is.
        if (digits.find_first_of(".e") == std::string::npos) digits.append(".0");
        out_.append(digits);
        return *this;
    }

  private:
    // The counter tells the first field, which opens with " { ", apart from the later ones, which
    // are separated by ", ".
    void begin(std::string_view name) {
        out_.append(fields_++ == 0 ? " { " : ", ");
        out_.append(name).append(": ");
    }

    std::string out_;
    int fields_ = 0;
};

// One overload per event alternative. Ready and MmlComplete have no fields, so they print just the
// kind name.
struct DebugText {
    std::string_view name;

    std::string operator()(const ae::Ready&) const { return std::string(name); }
    std::string operator()(const ae::MmlComplete&) const { return std::string(name); }
    std::string operator()(const ae::SoundLoaded& e) const {
        return DebugWriter(name).field("name", e.name).take();
    }
    std::string operator()(const ae::SoundLoadError& e) const {
        return DebugWriter(name).field("name", e.name).field("message", e.message).take();
    }
    std::string operator()(const ae::CacheMiss& e) const {
        return DebugWriter(name).field("hash", e.hash).take();
    }
    std::string operator()(const ae::PlaybackComplete& e) const {
        return DebugWriter(name).field("name", e.name).take();
    }
    std::string operator()(const ae::Error& e) const {
        return DebugWriter(name).field("message", e.message).take();
    }
    std::string operator()(const ae::PlayingState& e) const {
        return DebugWriter(name).field("name", e.name).field("playing", e.playing).take();
    }
    std::string operator()(const ae::MmlPlayingState& e) const {
        return DebugWriter(name).field("playing", e.playing).take();
    }
    std::string operator()(const ae::MusicPlayingState& e) const {
        return DebugWriter(name).field("playing", e.playing).take();
    }
    std::string operator()(const ae::MusicPosition& e) const {
        return DebugWriter(name).field("position_ticks", e.position_ticks).take();
    }
    std::string operator()(const ae::MusicLength& e) const {
        return DebugWriter(name)
            .field("song_name", e.song_name)
            .field("length_ticks", e.length_ticks)
            .take();
    }
    std::string operator()(const ae::Mp3Cue& e) const {
        return DebugWriter(name).field("name", e.name).field("timestamp", e.timestamp).take();
    }
};

}  // namespace

// The kind must be one of the enumerators; the index is not range-checked.
std::string_view audio_event_name(AudioEventKind kind) {
    return kEventNames[static_cast<std::size_t>(kind)];
}

// Kinds 0 to 2 get tags 1 to 3, CacheMiss (kind 3) gets 13, and each later kind gets its own index
// as its tag; for example, PlaybackComplete, kind 4, gets 4.
std::uint32_t audio_event_wire_tag(AudioEventKind kind) {
    return kEventWireTags[static_cast<std::size_t>(kind)];
}

// The name is looked up from the event's kind before the visit, so every DebugText overload
// receives it ready-made.
std::string debug_text(const AudioEvent& event) {
    return std::visit(DebugText{audio_event_name(event.kind())},
                      static_cast<const AudioEventVariant&>(event));
}

std::ostream& operator<<(std::ostream& out, const AudioEvent& event) {
    return out << debug_text(event);
}

AudioEvent::AudioEvent() = default;
AudioEvent::AudioEvent(const AudioEvent& other) = default;
AudioEvent::AudioEvent(AudioEvent&& other) noexcept = default;
AudioEvent& AudioEvent::operator=(const AudioEvent& other) = default;
AudioEvent& AudioEvent::operator=(AudioEvent&& other) noexcept = default;
AudioEvent::~AudioEvent() = default;

// Equal only with the same alternative and equal values.
bool operator==(const AudioEvent& a, const AudioEvent& b) {
    return static_cast<const AudioEventVariant&>(a) == static_cast<const AudioEventVariant&>(b);
}

}  // namespace vaduvozovi_protocol
