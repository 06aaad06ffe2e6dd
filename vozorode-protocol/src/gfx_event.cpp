/*
 * Names graphics events, gives each kind's one-of tag on the wire, and renders an event as debug
 * text. debug_text builds an EventPrinter over a DebugWriter and visits the event's variant. The
 * printer picks the overload for the held alternative and passes its fields in order to record().
 * The writer formats each field by its type and recurses into optionals, lists, maps and cache
 * entries. The name and tag tables are indexed by the kind's numeric value, so both must follow
 * the kind order; a kind past the end gives Unknown and tag 0.
 */
#include "vozorode_protocol/gfx_event.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <concepts>
#include <iterator>
#include <map>
#include <ostream>
#include <type_traits>

#include "common/string_escape.hpp"
#include "vozorode_protocol/wire_tags.hpp"

namespace vozorode_protocol {

namespace {

// Indexed by kind value. Also the source of every record name that debug_text prints, since the
// printer receives its name from here rather than from the alternative's type.
constexpr std::array<std::string_view, kGfxEventKindCount> kEventNames{
    "Ready",
    "WindowClosed",
    "WindowResized",
    "MobileDetected",
    "KeyDown",
    "KeyUp",
    "MouseMove",
    "MouseDown",
    "MouseUp",
    "MouseWheel",
    "TypingStarted",
    "TypingFinished",
    "TransitionStarted",
    "TransitionFinished",
    "GamepadConnected",
    "GamepadDisconnected",
    "GamepadAxis",
    "GamepadButton",
    "MutationUpdate",
    "CacheManifest",
    "CacheMiss",
    "ResourceLoaded",
    "LineInputComplete",
    "LineInputCancelled",
    "PixelsReady",
    "Ack",
    "Error",
};

// The wire tags, in kind order.
constexpr std::array<std::uint32_t, kGfxEventKindCount> kEventWireTags{
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 25,
};

// Pairs a field name with a reference to its value. The reference is only used inside the record()
// call that receives it, so it never outlives the event being printed.
template <typename T>
struct Field {
    std::string_view name;
    const T& value;
};

// Writes values in the debug notation: records as `Name { field: value }`,
// texts quoted, optionals as None / Some(..), lists in [..], maps in {..}.
class DebugWriter {
  public:
    // Moves the built text out and leaves the writer's buffer valid but unspecified, so call this
    // once, after all writing is done.
    std::string take() { return std::move(out_); }

    // With no fields, writes only the name. Otherwise writes, for example, MouseMove { x: 3, y: 4
    // }. The fold expression writes fields left to right, and first suppresses the comma before
    // the first field.
    template <typename... T>
    void record(std::string_view name, const Field<T>&... fields) {
        out_.append(name);
        if constexpr (sizeof...(T) > 0) {
            out_.append(" { ");
            bool first = true;
            (write_field(fields, first), ...);
            out_.append(" }");
        }
    }

    // bool has its own overload, and the integer template below excludes bool, so flags print as
    // true or false rather than 1 or 0.
    void value(bool v) { out_.append(v ? "true" : "false"); }

    // Signed values widen to int64_t and unsigned values to uint64_t before formatting, so every
    // integer width prints as plain decimal through one of two format calls.
    template <std::integral T>
    requires(!std::same_as<T, bool>) void value(T v) {
        if constexpr (std::is_signed_v<T>) {
            fmt::format_to(std::back_inserter(out_), "{}", static_cast<std::int64_t>(v));
        } else {
            fmt::format_to(std::back_inserter(out_), "{}", static_cast<std::uint64_t>(v));
        }
    }

    // NaN and the infinities get fixed spellings. Every other value prints in fmt's shortest
    // round-trip form, with .0 added when that form has no point, so a float never reads as an
    // integer: 2 becomes 2.0, and 1e+20 becomes 1.0e+20.
    template <std::floating_point T>
    void value(T v) {
        if (std::isnan(v)) {
            out_.append("NaN");
            return;
        }
        if (std::isinf(v)) {
            out_.append(v < 0 ? "-inf" : "inf");
            return;
        }
        std::string digits = fmt::format("{}", v);
        if (digits.find('.') == std::string::npos) {
            // With an exponent, .0 goes before the e so that the mantissa carries it; appending at
            // the end would give 1e+20.0.
            auto exponent = digits.find('e');
            if (exponent == std::string::npos) {
                digits.append(".0");
            } else {
                digits.insert(exponent, ".0");
            }
        }
        out_.append(digits);
    }

    // Texts go through common::append_debug_string, which quotes and escapes them.
    void value(const std::string& text) { common::append_debug_string(out_, text); }

    // An empty optional prints None, and a full one prints Some(value), with the inner value
    // formatted by its own overload: Some(3), or Some("a") for a text.
    template <typename T>
    void value(const std::optional<T>& v) {
        if (!v) {
            out_.append("None");
            return;
        }
        out_.append("Some(");
        value(*v);
        out_.push_back(')');
    }

    // Items are separated by a comma and space, so an empty list prints [] and a list of one
    // prints [x].
    template <typename T>
    void value(const std::vector<T>& items) {
        out_.push_back('[');
        bool first = true;
        for (const auto& item : items) {
            if (!first) out_.append(", ");
            first = false;
            value(item);
        }
        out_.push_back(']');
    }

    // Entries print in the map's sorted key order, with keys quoted like texts: {"a": 1, "b": 2}.
    template <typename V>
    void value(const std::map<std::string, V>& entries) {
        out_.push_back('{');
        bool first = true;
        for (const auto& [key, item] : entries) {
            if (!first) out_.append(", ");
            first = false;
            value(key);
            out_.append(": ");
            value(item);
        }
        out_.push_back('}');
    }

    // A point prints as (x, y), each coordinate through the overload for its member type.
    void value(const Vec2l& point) {
        out_.push_back('(');
        value(point.x);
        out_.append(", ");
        value(point.y);
        out_.push_back(')');
    }

    // A cache entry nests as a record, so a manifest prints as a list of records such as
    // [CacheEntry { name: "a", asset_type: "b", size: 1, cached_at: 2 }].
    void value(const CacheEntry& entry) {
        record("CacheEntry", Field<std::string>{"name", entry.name},
               Field<std::string>{"asset_type", entry.asset_type},
               Field<std::uint64_t>{"size", entry.size},
               Field<std::uint64_t>{"cached_at", entry.cached_at});
    }

  private:
    // Used by record()'s fold; first is shared across the whole fold, so only the first field
    // skips the comma.
    template <typename T>
    void write_field(const Field<T>& field, bool& first) {
        if (!first) out_.append(", ");
        first = false;
        out_.append(field.name);
        out_.append(": ");
        value(field.value);
    }

    std::string out_;
};

// Deduces T from the value, so call sites never name the field's type.
template <typename T>
Field<T> field(std::string_view name, const T& value) {
    return Field<T>{name, value};
}

// Visitor with one overload for each alternative that has fields, plus a catch-all for empty ones.
// The name comes from the kind table, not from the alternative.
struct EventPrinter {
    DebugWriter& w;
    std::string_view name;

    void operator()(const gfx_event::Ready& e) {
        w.record(name, field("width", e.width), field("height", e.height),
                 field("is_mobile", e.is_mobile), field("cache_manifest", e.cache_manifest));
    }
    void operator()(const gfx_event::WindowResized& e) {
        w.record(name, field("width", e.width), field("height", e.height));
    }
    void operator()(const gfx_event::MobileDetected& e) {
        w.record(name, field("is_mobile", e.is_mobile));
    }
    // KeyDown and KeyUp have the same fields and share key() below, each keeping its own record
    // name.
    void operator()(const gfx_event::KeyDown& e) { key(e.key, e.scancode, e.modifiers); }
    void operator()(const gfx_event::KeyUp& e) { key(e.key, e.scancode, e.modifiers); }
    void operator()(const gfx_event::MouseMove& e) {
        w.record(name, field("x", e.x), field("y", e.y));
    }
    void operator()(const gfx_event::MouseDown& e) {
        w.record(name, field("button", e.button), field("x", e.x), field("y", e.y));
    }
    void operator()(const gfx_event::MouseUp& e) {
        w.record(name, field("button", e.button), field("x", e.x), field("y", e.y));
    }
    void operator()(const gfx_event::MouseWheel& e) {
        w.record(name, field("delta_x", e.delta_x), field("delta_y", e.delta_y));
    }
    void operator()(const gfx_event::TransitionStarted& e) {
        w.record(name, field("layer", e.layer), field("effect", e.effect));
    }
    void operator()(const gfx_event::TransitionFinished& e) {
        w.record(name, field("layer", e.layer));
    }
    void operator()(const gfx_event::GamepadConnected& e) { w.record(name, field("id", e.id)); }
    void operator()(const gfx_event::GamepadDisconnected& e) { w.record(name, field("id", e.id)); }
    void operator()(const gfx_event::GamepadAxis& e) {
        w.record(name, field("id", e.id), field("axis", e.axis), field("value", e.value));
    }
    void operator()(const gfx_event::GamepadButton& e) {
        w.record(name, field("id", e.id), field("button", e.button), field("pressed", e.pressed));
    }
    void operator()(const gfx_event::MutationUpdate& e) {
        w.record(name, field("var_name", e.var_name), field("coords", e.coords));
    }
    void operator()(const gfx_event::CacheManifest& e) {
        w.record(name, field("assets", e.assets));
    }
    void operator()(const gfx_event::CacheMiss& e) { w.record(name, field("hash", e.hash)); }
    void operator()(const gfx_event::ResourceLoaded& e) {
        w.record(name, field("name", e.name), field("width", e.width), field("height", e.height));
    }
    void operator()(const gfx_event::LineInputComplete& e) {
        w.record(name, field("text", e.text));
    }
    void operator()(const gfx_event::PixelsReady& e) {
        w.record(name, field("request_id", e.request_id), field("width", e.width),
                 field("height", e.height), field("pixels", e.pixels));
    }
    void operator()(const gfx_event::Error& e) {
        w.record(name, field("message", e.message), field("operation", e.operation),
                 field("friendly_message", e.friendly_message), field("hint", e.hint));
    }
    // Kinds without fields print as their bare name.
    template <typename Empty>
    requires std::is_empty_v<Empty>
    void operator()(const Empty&) { w.record(name); }

    void key(const std::string& key_name, std::uint32_t scancode, std::uint32_t modifiers) {
        w.record(name, field("key", key_name), field("scancode", scancode),
                 field("modifiers", modifiers));
    }
};

}  // namespace

// A value past the table, which only a cast can produce, gives Unknown.
std::string_view gfx_event_name(GfxEventKind kind) {
    auto index = static_cast<std::size_t>(kind);
    return index < kEventNames.size() ? kEventNames[index] : "Unknown";
}

// Tag 0 marks a kind past the table; no kind in the table has tag 0.
std::uint32_t gfx_event_wire_tag(GfxEventKind kind) {
    auto index = static_cast<std::size_t>(kind);
    return index < kEventWireTags.size() ? kEventWireTags[index] : 0;
}

// The record name comes from the table by kind, so the printer and the debug text always agree
// with gfx_event_name.
std::string debug_text(const GfxEvent& event) {
    DebugWriter writer;
    std::visit(EventPrinter{writer, gfx_event_name(event.kind())},
               static_cast<const GfxEventVariant&>(event));
    return writer.take();
}

// Streams the full debug text with all fields, whereas a command streams only its kind name.
std::ostream& operator<<(std::ostream& out, const GfxEvent& event) {
    return out << debug_text(event);
}

// Only the message is set; the operation, friendly message and hint fields are value-initialised,
// that is, empty.
GfxEvent no_response_error() {
    return gfx_event::Error{std::string(kNoResponseFromEngine), {}, {}, {}};
}

// Defined out of line as defaults, so each one copies, moves or destroys the variant base; both
// moves are noexcept.
GfxEvent::GfxEvent() = default;
GfxEvent::GfxEvent(const GfxEvent& other) = default;
GfxEvent::GfxEvent(GfxEvent&& other) noexcept = default;
GfxEvent& GfxEvent::operator=(const GfxEvent& other) = default;
GfxEvent& GfxEvent::operator=(GfxEvent&& other) noexcept = default;
GfxEvent::~GfxEvent() = default;

// Compares the two as their variant base: the same alternative with equal fields.
bool operator==(const GfxEvent& a, const GfxEvent& b) {
    return static_cast<const GfxEventVariant&>(a) == static_cast<const GfxEventVariant&>(b);
}

}  // namespace vozorode_protocol
