#pragma once
// The input state: the interpreter's view of the keyboard, mouse, gamepad,
// window size, screen transitions and typewriter activity. One set of
// process-wide values, each behind its own lock (the held-key count is an
// atomic), with no owner object; it lives until the process ends.
//
// Who writes it:
//   - the player's main loop, through process_input_event(), for every
//     window input event it forwards to the interpreter and every event the
//     graphics engine queues while executing a command, each applied BEFORE
//     the event is forwarded (the remote-terminal loop likewise before it
//     sends an input event to the server);
//   - the player, through clear_all(), when it starts the game program;
//   - statements: the graphics bus records the window size, CLS a layer's
//     transition, PRINT and GPRINT the typing flag, PAUSE clears the last key.
// Readers (input builtins, pseudo-variables, PAUSE, screen and tile-map code)
// may run on any thread. Values read one after another are not a consistent
// snapshot. The only nested locking is the key set before the last key.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vozorode_protocol/gfx_event.hpp"

namespace vezezavor {
class ScreenSizeStore;
}

namespace vezezavor::input_state {

// The number of keys held, kept beside the key set. PAUSE polls it without a
// lock, which is why it is an atomic and has no accessor.
inline std::atomic<std::int32_t> KEY_COUNT{0};
// Every press of a key that was not held, counted since the process began.
// PAUSE compares it with the count at its start, so a tap that comes and
// goes between two of its polls still ends it; never reset.
inline std::atomic<std::uint64_t> KEY_PRESSES{0};

// --- The two call points of the player -----------------------------------

// Applies one graphics event; kinds that carry no input change nothing (a
// window resize does not change the recorded screen size).
void process_input_event(const vozorode_protocol::GfxEvent& event);
// Returns every value to its initial one except the drag start and the
// screen size, which a new program run inherits.
void clear_all();

// --- Writers ------------------------------------------------------------

// Key names are upper-cased (full Unicode); a repeated press of a held key
// counts once but still becomes the last key.
void key_down(std::string_view key);
// The last key empties once no key is held, also after the release of a key
// that was not held.
void key_up(std::string_view key);
void set_mouse_position(std::int32_t x, std::int32_t y);
void set_mouse_buttons(std::uint8_t bits);
void start_drag(std::int32_t x, std::int32_t y);
void end_drag();
void set_typing(bool typing);
// Without a name the layer's entry is removed.
void set_transition(std::uint8_t layer, std::optional<std::string> effect);
// Axes above 3 are ignored.
void set_gamepad_axis(std::uint8_t axis, float value);
// Bit (button modulo 32).
void set_gamepad_button(std::uint8_t button, bool pressed);
// Pads are told apart by their id, so one leaving leaves the others counted.
void set_gamepad_connected(std::uint8_t id, bool connected);
void set_screen_dimensions(std::uint32_t width, std::uint32_t height);
void clear_inkey();
void clear_keys();
void clear_mouse();
void clear_gamepad();
void clear_all_player_keys();
void clear_all_player_mouse();

// --- Readers ------------------------------------------------------------

bool is_key_down(std::string_view key);
// False for a slot that has no entry (nothing in this player adds one).
bool is_player_key_down(std::uint8_t slot, std::string_view key);
// The last key pressed; reading does not clear it.
std::string inkey();
std::pair<std::int32_t, std::int32_t> get_mouse_position();
std::uint8_t get_mouse_buttons();
std::pair<std::int32_t, std::int32_t> get_drag_start();
bool is_drag_active();
bool is_typing();
// The empty text when no transition runs on the layer.
std::string get_transition(std::uint8_t layer);
// 0.0 for an axis above 3.
float get_gamepad_axis(std::uint8_t axis);
bool is_gamepad_button_pressed(std::int64_t button);
bool is_gamepad_connected();
// 0 before the first recording.
std::uint32_t get_screen_width();
std::uint32_t get_screen_height();

// The input state as the graphics bus's screen-size store: the bus records
// the size of each window it opens here and sizes tile-map layers from it.
std::shared_ptr<ScreenSizeStore> screen_size_store();

// Tests only: every value back to its initial one, the screen size and the
// drag start included (clear_all keeps those).
void reset_for_tests();

}  // namespace vezezavor::input_state
