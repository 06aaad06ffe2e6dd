#pragma once
// Game controllers through SDL's GameController API, as the engine's
// physical gamepad reads them.
//
// SDL has a single event queue for the window and the controllers. The
// SdlEventQueue adapter below is the only place that takes events from it:
// it sorts each into the window's share or the controllers' share, so the
// window never swallows a button press and the controllers never see a key.

#include <SDL2/SDL.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "vozorode/physical_gamepad.hpp"

namespace vozorode::window {

class SdlEventQueue {
  public:
    // The process's one queue (SDL's is process-wide). Main thread only.
    static SdlEventQueue& instance();

    // Pumps SDL and sorts everything that arrived.
    void pump();
    std::vector<SDL_Event> take_window_events();
    std::vector<SDL_Event> take_pad_events();
    // True when the window events not yet taken include a request to close
    // the window or quit.
    bool close_waiting() const;

    // Controller events are kept only while a reader is attached; the rest
    // of the joystick traffic (axis motion, raw joystick reports) is dropped
    // at once, since sticks are read by polling.
    void attach_pad_reader() { ++pad_readers_; }
    void detach_pad_reader();

  private:
    // A reader that stops polling (the pad disabled) must not make the
    // queue grow without end: the oldest events go first.
    static constexpr std::size_t kMaxPadEvents = 4096;

    std::vector<SDL_Event> window_events_;
    std::deque<SDL_Event> pad_events_;
    int pad_readers_ = 0;
};

// The controller share of SDL's events: true for every joystick and
// controller event type.
bool is_pad_event(Uint32 type);

// The control at a standard controller button position.
physical_gamepad::PadControl control_of(SDL_GameControllerButton button);

// Starts SDL's game-controller subsystem and opens every controller present
// and every one plugged in later; nothing when the subsystem cannot start.
// The vertical stick axes come out positive upward (SDL's grow downward).
std::unique_ptr<physical_gamepad::GamepadLibrary> open_sdl_gamepad_library();

}  // namespace vozorode::window
