/*
 * Declares the events the graphics engine sends back as plain value structs, one per kind, and
 * gathers them in a 27-alternative variant that GfxEvent wraps. GfxEventKind lists the kinds in
 * the same order as the variant's alternatives, so kind() is just the variant index cast to the
 * enum. GfxEventKindSet packs any group of kinds into a 32-bit mask keyed by those enum values.
 * Callers branch on kind(), reach the payload through the typed get_if<T>() and render an event
 * with debug_text() or operator<<.
 */
#pragma once
// GfxEvent: everything that flows back from the graphics engine: window and
// input events, replies to blocking commands, transition, typewriter and
// line-input progress, pixel reads and errors. 27 kinds in a fixed order.
// Kind and field names are user-visible through debug_text().

#include "vozorode_protocol/records.hpp"

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vozorode_protocol {

namespace gfx_event {

// Every field is optional, so a Ready may carry any subset of the size, the mobile flag and the
// cached-asset manifest; consumers must treat an absent field as unreported, not as zero or false.
struct Ready {
    std::optional<std::uint32_t> width{};
    std::optional<std::uint32_t> height{};
    std::optional<bool> is_mobile{};
    // Qualified because gfx_event declares its own CacheManifest event struct, and inside this
    // namespace the plain name would refer to that struct instead of the hash-keyed map from
    // records.hpp.
    std::optional<vozorode_protocol::CacheManifest> cache_manifest{};
    bool operator==(const Ready&) const = default;
};

struct WindowClosed {
    bool operator==(const WindowClosed&) const = default;
};

struct WindowResized {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const WindowResized&) const = default;
};

struct MobileDetected {
    bool is_mobile = false;
    bool operator==(const MobileDetected&) const = default;
};

struct KeyDown {
    std::string key{};
    std::uint32_t scancode = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const KeyDown&) const = default;
};

struct KeyUp {
    std::string key{};
    std::uint32_t scancode = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const KeyUp&) const = default;
};

// Coordinates are signed 32-bit, so positions left of or above the origin can be carried.
struct MouseMove {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MouseMove&) const = default;
};

// Touches report button 0.
struct MouseDown {
    std::uint8_t button = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MouseDown&) const = default;
};

struct MouseUp {
    std::uint8_t button = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MouseUp&) const = default;
};

struct MouseWheel {
    std::int32_t delta_x = 0;
    std::int32_t delta_y = 0;
    bool operator==(const MouseWheel&) const = default;
};

struct TypingStarted {
    bool operator==(const TypingStarted&) const = default;
};

struct TypingFinished {
    bool operator==(const TypingFinished&) const = default;
};

struct TransitionStarted {
    Layer layer = 0;
    // The effect's name or the custom shader's.
    std::string effect{};
    bool operator==(const TransitionStarted&) const = default;
};

struct TransitionFinished {
    Layer layer = 0;
    bool operator==(const TransitionFinished&) const = default;
};

struct GamepadConnected {
    std::uint8_t id = 0;
    bool operator==(const GamepadConnected&) const = default;
};

struct GamepadDisconnected {
    std::uint8_t id = 0;
    bool operator==(const GamepadDisconnected&) const = default;
};

struct GamepadAxis {
    std::uint8_t id = 0;
    std::uint8_t axis = 0;
    float value = 0.0f;
    bool operator==(const GamepadAxis&) const = default;
};

struct GamepadButton {
    std::uint8_t id = 0;
    std::uint8_t button = 0;
    bool pressed = false;
    bool operator==(const GamepadButton&) const = default;
};

struct MutationUpdate {
    std::string var_name{};
    std::vector<Vec2l> coords{};
    bool operator==(const MutationUpdate&) const = default;
};

struct CacheManifest {
    vozorode_protocol::CacheManifest assets{};
    bool operator==(const CacheManifest&) const = default;
};

// The content hash that a hash-only load named and the engine side lacks.
struct CacheMiss {
    std::string hash{};
    bool operator==(const CacheMiss&) const = default;
};

struct ResourceLoaded {
    std::string name{};
    std::optional<std::uint32_t> width{};
    std::optional<std::uint32_t> height{};
    bool operator==(const ResourceLoaded&) const = default;
};

struct LineInputComplete {
    std::string text{};
    bool operator==(const LineInputComplete&) const = default;
};

struct LineInputCancelled {
    bool operator==(const LineInputCancelled&) const = default;
};

// RGBA, 4 bytes a pixel, row by row.
struct PixelsReady {
    // The pixel buffer holds width * height * 4 bytes. For example, a 2x3 read is 24 bytes, and
    // pixel (x, y) starts at byte (y * width + x) * 4, with its R, G, B and A bytes in that order.
    std::uint64_t request_id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels{};
    bool operator==(const PixelsReady&) const = default;
};

struct Ack {
    bool operator==(const Ack&) const = default;
};

// Only message is unconditional; operation, friendly_message and hint are optional, so code
// reading an Error must handle each of them being absent.
struct Error {
    std::string message{};
    std::optional<std::string> operation{};
    std::optional<std::string> friendly_message;
    std::optional<std::string> hint{};
    bool operator==(const Error&) const = default;
};

}  // namespace gfx_event

// The enumerator order must match the GfxEventVariant alternative order exactly, because kind()
// casts index() straight to this enum. Adding a kind means inserting it at the same position in
// both lists and raising kGfxEventKindCount, and the kind still has to fit GfxEventKindSet's
// 32-bit mask.
enum class GfxEventKind : std::uint8_t {
    Ready,
    WindowClosed,
    WindowResized,
    MobileDetected,
    KeyDown,
    KeyUp,
    MouseMove,
    MouseDown,
    MouseUp,
    MouseWheel,
    TypingStarted,
    TypingFinished,
    TransitionStarted,
    TransitionFinished,
    GamepadConnected,
    GamepadDisconnected,
    GamepadAxis,
    GamepadButton,
    MutationUpdate,
    CacheManifest,
    CacheMiss,
    ResourceLoaded,
    LineInputComplete,
    LineInputCancelled,
    PixelsReady,
    Ack,
    Error,
};
// Hard-coded count. The static_assert below checks it against the variant, but nothing checks it
// against the enum, so the enum's length has to be kept in step by hand.
inline constexpr std::size_t kGfxEventKindCount = 27;

using GfxEventVariant = std::variant<
    gfx_event::Ready, gfx_event::WindowClosed, gfx_event::WindowResized, gfx_event::MobileDetected,
    gfx_event::KeyDown, gfx_event::KeyUp, gfx_event::MouseMove, gfx_event::MouseDown,
    gfx_event::MouseUp, gfx_event::MouseWheel, gfx_event::TypingStarted, gfx_event::TypingFinished,
    gfx_event::TransitionStarted, gfx_event::TransitionFinished, gfx_event::GamepadConnected,
    gfx_event::GamepadDisconnected, gfx_event::GamepadAxis, gfx_event::GamepadButton,
    gfx_event::MutationUpdate, gfx_event::CacheManifest, gfx_event::CacheMiss,
    gfx_event::ResourceLoaded, gfx_event::LineInputComplete, gfx_event::LineInputCancelled,
    gfx_event::PixelsReady, gfx_event::Ack, gfx_event::Error>;

// Fails to compile if a variant alternative is added or removed without updating
// kGfxEventKindCount.
static_assert(std::variant_size_v<GfxEventVariant> == kGfxEventKindCount);

// Copying an event is a deep copy.
struct GfxEvent : GfxEventVariant {
    using GfxEventVariant::GfxEventVariant;
    // The special members and equality of a variant this wide are costly to
    // instantiate; they are compiled once, in the component, not in every
    // file that copies a GfxEvent.
    GfxEvent();
    GfxEvent(const GfxEvent& other);
    GfxEvent(GfxEvent&& other) noexcept;
    GfxEvent& operator=(const GfxEvent& other);
    GfxEvent& operator=(GfxEvent&& other) noexcept;
    ~GfxEvent();
    friend bool operator==(const GfxEvent& a, const GfxEvent& b);

    using Ready = gfx_event::Ready;
    using WindowClosed = gfx_event::WindowClosed;
    using WindowResized = gfx_event::WindowResized;
    using MobileDetected = gfx_event::MobileDetected;
    using KeyDown = gfx_event::KeyDown;
    using KeyUp = gfx_event::KeyUp;
    using MouseMove = gfx_event::MouseMove;
    using MouseDown = gfx_event::MouseDown;
    using MouseUp = gfx_event::MouseUp;
    using MouseWheel = gfx_event::MouseWheel;
    using TypingStarted = gfx_event::TypingStarted;
    using TypingFinished = gfx_event::TypingFinished;
    using TransitionStarted = gfx_event::TransitionStarted;
    using TransitionFinished = gfx_event::TransitionFinished;
    using GamepadConnected = gfx_event::GamepadConnected;
    using GamepadDisconnected = gfx_event::GamepadDisconnected;
    using GamepadAxis = gfx_event::GamepadAxis;
    using GamepadButton = gfx_event::GamepadButton;
    using MutationUpdate = gfx_event::MutationUpdate;
    using CacheManifest = gfx_event::CacheManifest;
    using CacheMiss = gfx_event::CacheMiss;
    using ResourceLoaded = gfx_event::ResourceLoaded;
    using LineInputComplete = gfx_event::LineInputComplete;
    using LineInputCancelled = gfx_event::LineInputCancelled;
    using PixelsReady = gfx_event::PixelsReady;
    using Ack = gfx_event::Ack;
    using Error = gfx_event::Error;

    // Relies on the enum/variant order match; for example, an event holding gfx_event::KeyUp has
    // index 5, which casts to GfxEventKind::KeyUp.
    GfxEventKind kind() const { return static_cast<GfxEventKind>(index()); }

    // Returns a pointer to the payload when the event holds T, and nullptr when it holds any other
    // kind; the cast to the base variant lets std::get_if see the plain std::variant.
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(static_cast<const GfxEventVariant*>(this));
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(static_cast<GfxEventVariant*>(this));
    }
};

// A set of event kinds (there are fewer than 32).
class GfxEventKindSet {
  public:
    constexpr GfxEventKindSet() = default;
    // Each listed kind sets its bit. Duplicates are harmless because the bits are ORed, and an
    // empty list gives the empty set.
    constexpr GfxEventKindSet(std::initializer_list<GfxEventKind> kinds) {
        for (GfxEventKind kind : kinds) bits_ |= bit(kind);
    }
    constexpr bool contains(GfxEventKind kind) const { return (bits_ & bit(kind)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool operator==(const GfxEventKindSet&) const = default;

  private:
    // The kind's enum value is the shift amount. For example, {KeyDown, KeyUp} sets bits 4 and 5
    // (mask 0x30), and Error, the last kind at 26, still fits in the 32-bit word.
    static constexpr std::uint32_t bit(GfxEventKind kind) {
        return std::uint32_t{1} << static_cast<unsigned>(kind);
    }
    std::uint32_t bits_ = 0;
};

std::string_view gfx_event_name(GfxEventKind kind);

// The event as users see it inside error messages, e.g.
// KeyDown { key: "A", scancode: 4, modifiers: 0 }.
std::string debug_text(const GfxEvent& event);
// Writes debug_text(); lets test frameworks and logs show events readably.
std::ostream& operator<<(std::ostream& out, const GfxEvent& event);

// The answer the host gives a blocking request the engine did not answer.
inline constexpr std::string_view kNoResponseFromEngine = "No response from graphics engine";
GfxEvent no_response_error();

}  // namespace vozorode_protocol
