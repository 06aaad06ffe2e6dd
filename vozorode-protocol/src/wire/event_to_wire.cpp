// GfxEvent to the bytes of a GfxEventProto, written directly: the field
// numbers below are those of proto/vozorode_wire.proto, and the member tag
// comes from the event kind table. Canonical proto3 (protowire::Sink): fields
// by ascending number, singular fields only when not their default, optional
// fields whenever present.

#include <string>
#include <type_traits>
#include <variant>

#include "protowire/writer.hpp"
#include "vozorode_protocol/conversions.hpp"
#include "vozorode_protocol/wire_tags.hpp"

namespace vozorode_protocol {

namespace {

// A visitor over the event variant. Each overload writes the fields of one event kind into `out`,
// the sink of the member message. Field numbers restart at 1 inside every member.
template <typename Sink>
struct Body {
    // Refers to the sink that encode_member hands to its callback. It is not owned and is valid
    // only during that callback.
    Sink& out;

    void operator()(const gfx_event::Ready& e) {
        // Ready goes through the optional writers, so a present width, height or flag is written
        // even when it is zero. Singular fields such as those of WindowResized are left out at
        // zero.
        out.optional_uint(1, e.width);
        out.optional_uint(2, e.height);
        out.optional_bool(3, e.is_mobile);
        // Absent and empty manifests look the same on the wire.
        if (e.cache_manifest) manifest(4, *e.cache_manifest);
    }
    void operator()(const gfx_event::WindowResized& e) {
        out.uint(1, e.width);
        out.uint(2, e.height);
    }
    void operator()(const gfx_event::MobileDetected& e) { out.boolean(1, e.is_mobile); }
    // KeyDown and KeyUp write identical bodies through key(); which one it was is carried only by
    // the member tag.
    void operator()(const gfx_event::KeyDown& e) { key(e.key, e.scancode, e.modifiers); }
    void operator()(const gfx_event::KeyUp& e) { key(e.key, e.scancode, e.modifiers); }
    void operator()(const gfx_event::MouseMove& e) {
        out.int32(1, e.x);
        out.int32(2, e.y);
    }
    // MouseDown and MouseUp share button(), with the same field numbers for both.
    void operator()(const gfx_event::MouseDown& e) { button(e.button, e.x, e.y); }
    void operator()(const gfx_event::MouseUp& e) { button(e.button, e.x, e.y); }
    void operator()(const gfx_event::MouseWheel& e) {
        out.int32(1, e.delta_x);
        out.int32(2, e.delta_y);
    }
    // The effect is written as text at field 2; an empty effect string is left out like any
    // default.
    void operator()(const gfx_event::TransitionStarted& e) {
        out.uint(1, e.layer);
        out.text(2, e.effect);
    }
    void operator()(const gfx_event::TransitionFinished& e) { out.uint(1, e.layer); }
    void operator()(const gfx_event::GamepadConnected& e) { out.uint(1, e.id); }
    void operator()(const gfx_event::GamepadDisconnected& e) { out.uint(1, e.id); }
    void operator()(const gfx_event::GamepadAxis& e) {
        out.uint(1, e.id);
        out.uint(2, e.axis);
        out.float32(3, e.value);
    }
    void operator()(const gfx_event::GamepadButton& e) {
        out.uint(1, e.id);
        out.uint(2, e.button);
        out.boolean(3, e.pressed);
    }
    void operator()(const gfx_event::MutationUpdate& e) {
        out.text(1, e.var_name);
        // Each point becomes its own repeated submessage at field 2, in the order of coords. An
        // empty list writes only the name, and not even that if the name is empty.
        for (const Vec2l& point : e.coords) {
            out.message(2, [&](auto& p) {
                p.int64(1, point.x);
                p.int64(2, point.y);
            });
        }
    }
    // The standalone manifest event puts its map at field 1, while Ready nests the same map at
    // field 4.
    void operator()(const gfx_event::CacheManifest& e) { manifest(1, e.assets); }
    void operator()(const gfx_event::CacheMiss& e) { out.text(1, e.hash); }
    void operator()(const gfx_event::ResourceLoaded& e) {
        out.text(1, e.name);
        out.optional_uint(2, e.width);
        out.optional_uint(3, e.height);
    }
    void operator()(const gfx_event::LineInputComplete& e) { out.text(1, e.text); }
    void operator()(const gfx_event::PixelsReady& e) {
        out.uint(1, e.request_id);
        out.uint(2, e.width);
        out.uint(3, e.height);
        // The pixel buffer goes out as a single length-delimited bytes field after the three
        // numbers.
        out.bytes(4, e.pixels);
    }
    // The friendly text is field 2 and the operation 3, the reverse of the
    // event's own order.
    void operator()(const gfx_event::Error& e) {
        out.text(1, e.message);
        out.optional_text(2, e.friendly_message);
        out.optional_text(3, e.operation);
        out.optional_text(4, e.hint);
    }
    // Any event kind whose type holds no data matches this template and writes nothing. That
    // leaves an empty member message whose tag alone carries the kind.
    template <typename Empty>
    requires std::is_empty_v<Empty>
    void operator()(const Empty&) {}

    // Name at 1, scancode at 2, modifiers at 3. An empty name or a zero code is dropped by the
    // canonical writers.
    void key(const std::string& name, std::uint32_t scancode, std::uint32_t modifiers) {
        out.text(1, name);
        out.uint(2, scancode);
        out.uint(3, modifiers);
    }
    // The 8-bit button number is widened to an unsigned varint at field 1, ahead of the signed
    // position.
    void button(std::uint8_t number, std::int32_t x, std::int32_t y) {
        out.uint(1, number);
        out.int32(2, x);
        out.int32(3, y);
    }
    // A map entry: key 1, value 2, each left out at its default; the entry
    // itself is always written.
    void manifest(std::uint32_t field, const vozorode_protocol::CacheManifest& entries) {
        // Writes one map entry per item, in the container's iteration order, with the hash as the
        // key.
        for (const auto& item : entries) {
            const std::string& hash = item.first;
            const CacheEntry& entry = item.second;
            out.message(field, [&](auto& e) {
                e.text(1, hash);
                // When all four value fields are at their defaults, the value submessage would be
                // empty and is skipped. For example, hash "x" with empty name and type and size 0
                // writes only field 1.
                const bool defaults = entry.name.empty() && entry.asset_type.empty() &&
                                      entry.size == 0 && entry.cached_at == 0;
                if (defaults) return;
                e.message(2, [&](auto& value) {
                    value.text(1, entry.name);
                    value.text(2, entry.asset_type);
                    value.uint(3, entry.size);
                    value.uint(4, entry.cached_at);
                });
            });
        }
    }
};

}  // namespace

// Looks up the member tag for the event's kind and lets encode_member wrap whatever the visitor
// writes as that member. Body is instantiated on the sink type that encode_member passes in, and
// the event is viewed as its GfxEventVariant so std::visit can dispatch on the alternative.
std::vector<std::uint8_t> encode_gfx_event(const GfxEvent& event) {
    return protowire::encode_member(gfx_event_wire_tag(event.kind()), [&](auto& member) {
        std::visit(Body<std::remove_reference_t<decltype(member)>>{member},
                   static_cast<const GfxEventVariant&>(event));
    });
}

}  // namespace vozorode_protocol
