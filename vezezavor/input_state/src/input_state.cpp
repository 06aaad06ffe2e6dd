/*
 * Holds process-wide input state that is fed by graphics events and read by the builtins. Each
 * piece lives in a Guarded wrapper, a value plus a mutex; load returns a copy and store replaces
 * the value, while code that must read and change it as one step locks the mutex itself.
 * process_input_event dispatches each event kind to a writer, and readers return snapshots. The
 * key writers also keep the KEY_COUNT and KEY_PRESSES counters in step with the key set. clear_all
 * resets most state but keeps the drag start, the screen size and KEY_PRESSES; reset_for_tests
 * also clears the drag start and the screen size.
 */
#include "vezezavor/input_state/input_state.hpp"

#include <array>
#include <bitset>
#include <map>
#include <mutex>
#include <set>

#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::input_state {
namespace {

using Position = std::pair<std::int32_t, std::int32_t>;
using KeySet = std::set<std::string, std::less<>>;

// load and store each lock for a single copy in or out. A caller that must inspect or update the
// value in place locks mutex directly and works on value.
template <typename T>
struct Guarded {
    // Mutable so that load, a const method, can still lock it.
    mutable std::mutex mutex;
    T value{};

    T load() const {
        std::lock_guard lock(mutex);
        return value;
    }
    void store(T next) {
        std::lock_guard lock(mutex);
        value = std::move(next);
    }
};

// Constant-initialised values.
Guarded<std::string> LAST_KEY;
// constinit requires these to be initialised before any dynamic initialiser runs, so they need no
// accessor function.
constinit Guarded<Position> MOUSE_POS;
constinit Guarded<std::uint8_t> MOUSE_BUTTONS;
constinit Guarded<Position> DRAG_START;
constinit Guarded<bool> DRAG_ACTIVE;
constinit Guarded<std::array<float, 4>> GAMEPAD_AXES;
constinit Guarded<std::uint32_t> GAMEPAD_BUTTONS;
// One bit per pad id.
constinit Guarded<std::bitset<256>> GAMEPAD_CONNECTED;
constinit Guarded<bool> TYPING_IN_PROGRESS;

// Lazily created values: built on first use, so that reading the input
// state from another static's initialiser is safe.
Guarded<KeySet>& KEY_STATES() {
    static Guarded<KeySet> value;
    return value;
}
Guarded<std::uint32_t>& SCREEN_WIDTH() {
    static Guarded<std::uint32_t> value;
    return value;
}
Guarded<std::uint32_t>& SCREEN_HEIGHT() {
    static Guarded<std::uint32_t> value;
    return value;
}
Guarded<std::map<std::uint8_t, std::string>>& ACTIVE_TRANSITIONS() {
    static Guarded<std::map<std::uint8_t, std::string>> value;
    return value;
}
Guarded<std::map<std::uint8_t, KeySet>>& PLAYER_KEY_STATES() {
    static Guarded<std::map<std::uint8_t, KeySet>> value;
    return value;
}
Guarded<std::map<std::uint8_t, Position>>& PLAYER_MOUSE_POS() {
    static Guarded<std::map<std::uint8_t, Position>> value;
    return value;
}
Guarded<std::map<std::uint8_t, std::uint8_t>>& PLAYER_MOUSE_BUTTONS() {
    static Guarded<std::map<std::uint8_t, std::uint8_t>> value;
    return value;
}

// Button numbers wrap modulo 8 onto the one-byte mask, so button 9 sets bit 1 (value 2).
std::uint8_t mouse_bit(std::uint8_t button) {
    return static_cast<std::uint8_t>(1u << (button % 8));
}

// Routes the ScreenSizeStore interface to this file's screen size, so a size set through either
// path is read back through the other.
class InputStateScreenSize final : public ScreenSizeStore {
  public:
    void set_screen_dimensions(std::uint32_t width, std::uint32_t height) override {
        input_state::set_screen_dimensions(width, height);
    }
    std::uint32_t get_screen_width() const override { return input_state::get_screen_width(); }
    std::uint32_t get_screen_height() const override { return input_state::get_screen_height(); }
};

}  // namespace

// --- Call points ----------------------------------------------------------

void process_input_event(const vozorode_protocol::GfxEvent& event) {
    using vozorode_protocol::GfxEvent;
    using Kind = vozorode_protocol::GfxEventKind;
    // Every kind is named and there is no default, so a compiler with switch warnings can flag a
    // kind added later.
    switch (event.kind()) {
        case Kind::Ready: {
            // get_if is dereferenced unchecked, which relies on kind() matching the alternative
            // the event holds.
            const auto& ready = *event.get_if<GfxEvent::Ready>();
            // The size is recorded only when Ready carries both a width and a height; a partial
            // Ready leaves the previous size in place.
            if (ready.width && ready.height) set_screen_dimensions(*ready.width, *ready.height);
            return;
        }
        case Kind::KeyDown:
            key_down(event.get_if<GfxEvent::KeyDown>()->key);
            return;
        case Kind::KeyUp:
            key_up(event.get_if<GfxEvent::KeyUp>()->key);
            return;
        case Kind::MouseMove: {
            const auto& move = *event.get_if<GfxEvent::MouseMove>();
            set_mouse_position(move.x, move.y);
            return;
        }
        case Kind::MouseDown: {
            // The pointer position stays where the last move put it; only a
            // drag remembers where the press happened.
            const auto& down = *event.get_if<GfxEvent::MouseDown>();
            // ORs this button's bit into the current mask. Button 9 sets the same bit as button 1.
            set_mouse_buttons(get_mouse_buttons() | mouse_bit(down.button));
            // Only button 0 starts a drag, and the press coordinates become the drag start.
            if (down.button == 0) start_drag(down.x, down.y);
            return;
        }
        case Kind::MouseUp: {
            const auto& up = *event.get_if<GfxEvent::MouseUp>();
            // Clears only this button's bit, so other held buttons stay held.
            set_mouse_buttons(get_mouse_buttons() &
                              static_cast<std::uint8_t>(~mouse_bit(up.button)));
            // Releasing button 0 ends the drag but keeps its start point.
            if (up.button == 0) end_drag();
            return;
        }
        case Kind::TypingStarted:
            set_typing(true);
            return;
        case Kind::TypingFinished:
            set_typing(false);
            return;
        case Kind::TransitionStarted: {
            const auto& started = *event.get_if<GfxEvent::TransitionStarted>();
            // A new effect on a layer replaces any transition already running there.
            set_transition(started.layer, started.effect);
            return;
        }
        case Kind::TransitionFinished:
            // Removing the layer's entry makes get_transition return an empty string for it.
            set_transition(event.get_if<GfxEvent::TransitionFinished>()->layer, std::nullopt);
            return;
        case Kind::GamepadConnected:
            set_gamepad_connected(event.get_if<GfxEvent::GamepadConnected>()->id, true);
            return;
        case Kind::GamepadDisconnected:
            set_gamepad_connected(event.get_if<GfxEvent::GamepadDisconnected>()->id, false);
            return;
        case Kind::GamepadAxis: {
            const auto& axis = *event.get_if<GfxEvent::GamepadAxis>();
            set_gamepad_axis(axis.axis, axis.value);
            return;
        }
        case Kind::GamepadButton: {
            const auto& button = *event.get_if<GfxEvent::GamepadButton>();
            set_gamepad_button(button.button, button.pressed);
            return;
        }
        // WindowResized is ignored here, so only a complete Ready changes the screen size.
        case Kind::WindowClosed:
        case Kind::WindowResized:
        case Kind::MobileDetected:
        case Kind::MouseWheel:
        case Kind::MutationUpdate:
        case Kind::CacheManifest:
        case Kind::CacheMiss:
        case Kind::ResourceLoaded:
        case Kind::LineInputComplete:
        case Kind::LineInputCancelled:
        case Kind::PixelsReady:
        case Kind::Ack:
        case Kind::Error:
            return;
    }
}

// The drag start, the screen size and KEY_PRESSES are left as they were.
void clear_all() {
    clear_keys();
    clear_mouse();
    clear_all_player_keys();
    clear_all_player_mouse();
    end_drag();
    clear_gamepad();
    set_typing(false);
    ACTIVE_TRANSITIONS().store({});
}

// Also zeroes the drag start and the screen size, which clear_all keeps, so every test starts from
// identical state.
void reset_for_tests() {
    clear_all();
    DRAG_START.store({0, 0});
    SCREEN_WIDTH().store(0);
    SCREEN_HEIGHT().store(0);
}

// --- Writers --------------------------------------------------------------

void key_down(std::string_view key) {
    // Keys are stored upper-cased so any letter case names the same key. The upper-casing is full
    // Unicode, so "straße" becomes "STRASSE".
    std::string name = to_upper(key);
    auto& keys = KEY_STATES();
    // The key-set lock is held across the counter updates and the LAST_KEY store, so KEY_COUNT
    // changes in step with the set even when presses arrive concurrently.
    std::lock_guard lock(keys.mutex);
    // insert reports whether the key is new. A repeat of a held key changes neither counter but
    // still becomes the last key.
    if (keys.value.insert(name).second) {
        KEY_COUNT.fetch_add(1);
        KEY_PRESSES.fetch_add(1);
    }
    // LAST_KEY is locked while the key-set lock is held, so the lock order here is key set first,
    // then LAST_KEY.
    LAST_KEY.store(std::move(name));
}

void key_up(std::string_view key) {
    const std::string name = to_upper(key);
    auto& keys = KEY_STATES();
    std::lock_guard lock(keys.mutex);
    // Releasing a key that is not held leaves the count unchanged.
    if (keys.value.erase(name) != 0) KEY_COUNT.fetch_sub(1);
    // LAST_KEY is cleared only once no key is held, so releasing b while a is still held leaves
    // "B".
    if (keys.value.empty()) LAST_KEY.store({});
}

void set_mouse_position(std::int32_t x, std::int32_t y) {
    MOUSE_POS.store({x, y});
}
void set_mouse_buttons(std::uint8_t bits) {
    MOUSE_BUTTONS.store(bits);
}

void start_drag(std::int32_t x, std::int32_t y) {
    DRAG_ACTIVE.store(true);
    DRAG_START.store({x, y});
}

void end_drag() {
    DRAG_ACTIVE.store(false);
}
void set_typing(bool typing) {
    TYPING_IN_PROGRESS.store(typing);
}

void set_transition(std::uint8_t layer, std::optional<std::string> effect) {
    auto& transitions = ACTIVE_TRANSITIONS();
    std::lock_guard lock(transitions.mutex);
    if (effect) {
        transitions.value.insert_or_assign(layer, std::move(*effect));
    } else {
        transitions.value.erase(layer);
    }
}

void set_gamepad_axis(std::uint8_t axis, float value) {
    // Only axes 0 to 3 exist; events for higher axes are dropped.
    if (axis > 3) return;
    std::lock_guard lock(GAMEPAD_AXES.mutex);
    GAMEPAD_AXES.value[axis] = value;
}

void set_gamepad_button(std::uint8_t button, bool pressed) {
    // Buttons wrap modulo 32 onto the mask, so button 33 sets bit 1.
    const std::uint32_t bit = std::uint32_t{1} << (button % 32);
    std::lock_guard lock(GAMEPAD_BUTTONS.mutex);
    if (pressed) {
        GAMEPAD_BUTTONS.value |= bit;
    } else {
        GAMEPAD_BUTTONS.value &= ~bit;
    }
}

void set_gamepad_connected(std::uint8_t id, bool connected) {
    std::lock_guard lock(GAMEPAD_CONNECTED.mutex);
    // A uint8_t id is always below 256, so each pad id has its own bit and set never goes out of
    // range.
    GAMEPAD_CONNECTED.value.set(id, connected);
}

void set_screen_dimensions(std::uint32_t width, std::uint32_t height) {
    SCREEN_WIDTH().store(width);
    SCREEN_HEIGHT().store(height);
}

// Forgets the last key without touching the held keys or KEY_COUNT.
void clear_inkey() {
    LAST_KEY.store({});
}

// Leaves KEY_PRESSES untouched.
void clear_keys() {
    KEY_STATES().store({});
    KEY_COUNT.store(0);
    LAST_KEY.store({});
}

void clear_mouse() {
    MOUSE_POS.store({0, 0});
    MOUSE_BUTTONS.store(0);
}

void clear_gamepad() {
    GAMEPAD_CONNECTED.store({});
    GAMEPAD_AXES.store({});
    GAMEPAD_BUTTONS.store(0);
}

void clear_all_player_keys() {
    PLAYER_KEY_STATES().store({});
}

void clear_all_player_mouse() {
    PLAYER_MOUSE_POS().store({});
    PLAYER_MOUSE_BUTTONS().store({});
}

// --- Readers --------------------------------------------------------------

bool is_key_down(std::string_view key) {
    const std::string name = to_upper(key);
    const auto& keys = KEY_STATES();
    std::lock_guard lock(keys.mutex);
    return keys.value.contains(name);
}

// A slot with no entry reports every key as up.
bool is_player_key_down(std::uint8_t slot, std::string_view key) {
    const std::string name = to_upper(key);
    const auto& players = PLAYER_KEY_STATES();
    std::lock_guard lock(players.mutex);
    const auto found = players.value.find(slot);
    return found != players.value.end() && found->second.contains(name);
}

std::string inkey() {
    return LAST_KEY.load();
}
std::pair<std::int32_t, std::int32_t> get_mouse_position() {
    return MOUSE_POS.load();
}
std::uint8_t get_mouse_buttons() {
    return MOUSE_BUTTONS.load();
}
std::pair<std::int32_t, std::int32_t> get_drag_start() {
    return DRAG_START.load();
}
bool is_drag_active() {
    return DRAG_ACTIVE.load();
}
bool is_typing() {
    return TYPING_IN_PROGRESS.load();
}

std::string get_transition(std::uint8_t layer) {
    const auto& transitions = ACTIVE_TRANSITIONS();
    std::lock_guard lock(transitions.mutex);
    const auto found = transitions.value.find(layer);
    // Returns a copy of the effect name, or an empty string when the layer has none.
    return found == transitions.value.end() ? std::string() : found->second;
}

float get_gamepad_axis(std::uint8_t axis) {
    // Out-of-range axes read as 0.0, matching the writer, which ignores them.
    if (axis > 3) return 0.0f;
    std::lock_guard lock(GAMEPAD_AXES.mutex);
    return GAMEPAD_AXES.value[axis];
}

bool is_gamepad_button_pressed(std::int64_t button) {
    // Modulo 32 of the two's-complement number, so -1 reads button 31.
    const auto bit = static_cast<std::uint32_t>(static_cast<std::uint64_t>(button) % 32);
    return (GAMEPAD_BUTTONS.load() >> bit & 1u) != 0;
}

bool is_gamepad_connected() {
    std::lock_guard lock(GAMEPAD_CONNECTED.mutex);
    // Reports connected while any pad id is set, so pad 4 keeps this true after pad 3 disconnects.
    return GAMEPAD_CONNECTED.value.any();
}
std::uint32_t get_screen_width() {
    return SCREEN_WIDTH().load();
}
std::uint32_t get_screen_height() {
    return SCREEN_HEIGHT().load();
}

std::shared_ptr<ScreenSizeStore> screen_size_store() {
    // One shared store, created on the first call.
    static const auto store = std::make_shared<InputStateScreenSize>();
    return store;
}

}  // namespace vezezavor::input_state
