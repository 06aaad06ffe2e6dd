// AudioEvent to the bytes of an AudioEventProto, written directly: the field
// numbers below are those of proto/vaduvozovi_wire.proto, and the member tag
// comes from the event kind table. Canonical proto3 (protowire::Sink).

#include <type_traits>
#include <variant>

#include "protowire/writer.hpp"
#include "vaduvozovi_protocol/conversions.hpp"
#include "vaduvozovi_protocol/wire_tags.hpp"

namespace vaduvozovi_protocol {

namespace {

// Writes one event's fields into the member sink, under the field numbers of the wire schema. Sink
// is whatever type encode_member passes to the callback.
template <typename Sink>
struct Body {
    Sink& out;

    void operator()(const audio_event::SoundLoaded& e) { out.text(1, e.name); }
    void operator()(const audio_event::SoundLoadError& e) {
        out.text(1, e.name);
        out.text(2, e.message);
    }
    void operator()(const audio_event::CacheMiss& e) { out.text(1, e.hash); }
    void operator()(const audio_event::PlaybackComplete& e) { out.text(1, e.name); }
    void operator()(const audio_event::Error& e) { out.text(1, e.message); }
    void operator()(const audio_event::PlayingState& e) {
        out.text(1, e.name);
        out.boolean(2, e.playing);
    }
    void operator()(const audio_event::MmlPlayingState& e) { out.boolean(1, e.playing); }
    void operator()(const audio_event::MusicPlayingState& e) { out.boolean(1, e.playing); }
    void operator()(const audio_event::MusicPosition& e) { out.uint(1, e.position_ticks); }
    void operator()(const audio_event::MusicLength& e) {
        out.text(1, e.song_name);
        out.uint(2, e.length_ticks);
    }
    void operator()(const audio_event::Mp3Cue& e) {
        out.text(1, e.name);
        out.float32(2, e.timestamp);
    }
    // Alternatives with no data members, such as Ready and MmlComplete, write nothing, so their
    // member has an empty body.
    template <typename Empty>
    requires std::is_empty_v<Empty>
    void operator()(const Empty&) {}
};

}  // namespace

// encode_member writes a member under the kind's tag and runs the callback to fill its body. The
// lambda is generic because encode_member chooses the sink type, and Body is instantiated for that
// type. For example, PlayingState{"x", true} is member 7, with text field 1 set to "x" and bool
// field 2 set to true.
std::vector<std::uint8_t> encode_audio_event(const AudioEvent& event) {
    return protowire::encode_member(audio_event_wire_tag(event.kind()), [&](auto& member) {
        std::visit(Body<std::remove_reference_t<decltype(member)>>{member},
                   static_cast<const AudioEventVariant&>(event));
    });
}

}  // namespace vaduvozovi_protocol
