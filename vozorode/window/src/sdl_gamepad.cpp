/*
 * Routes SDL's single event queue between the window and the game controllers, and puts SDL's
 * GameController API behind the GamepadLibrary interface. SdlEventQueue::pump drains SDL into two
 * lists: window events, and the controller button and hot-plug events, which are kept only while a
 * reader is attached. SdlGamepadLibrary attaches itself as a reader when it is built and opens the
 * controllers already present. Its next_event pumps the shared queue and turns the controller
 * events into PadEvents, held in a pending list. Stick positions are never queued;
 * first_connected_sticks reads them when asked. The queue is a function-local singleton that the
 * window and the library share on the main thread.
 */
#include "vozorode/window/sdl_gamepad.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace vozorode::window {
namespace {

using physical_gamepad::GamepadLibrary;
using physical_gamepad::PadControl;
using physical_gamepad::PadEvent;
using physical_gamepad::StickValues;

// SDL's axis range is -32768 to 32767; both ends map to exactly -1 and 1.
float axis_value(Sint16 raw) {
    // -32768 / 32768 and 32767 / 32767 give exactly -1 and 1. With one divisor for both halves,
    // one end would miss its unit; for example, 32767 / 32768 is about 0.99997. The clamp then
    // keeps any rounding within the range.
    const float value =
        raw < 0 ? static_cast<float>(raw) / 32768.0f : static_cast<float>(raw) / 32767.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

// The four types that refill handles: button presses, button releases and the two hot-plug
// notices. pump drops every other pad-share type before it is queued.
bool kept_pad_event(Uint32 type) {
    return type == SDL_CONTROLLERBUTTONDOWN || type == SDL_CONTROLLERBUTTONUP ||
           type == SDL_CONTROLLERDEVICEADDED || type == SDL_CONTROLLERDEVICEREMOVED;
}

// Counts as one pad reader of the shared queue for its lifetime, keeps the open controllers by
// joystick instance ID, and buffers PadEvents that next_event hands out one at a time.
class SdlGamepadLibrary final : public GamepadLibrary {
  public:
    SdlGamepadLibrary() {
        // The reader is attached before the scan, so pad events pumped from here on are kept for
        // it.
        SdlEventQueue::instance().attach_pad_reader();
        // Each controller already present is opened and queues a Connected event before anything
        // is taken.
        for (int index = 0; index < SDL_NumJoysticks(); ++index) open(index);
    }
    // Closes every open controller, then detaches the reader, which empties the pad queue if it
    // was the last one, then balances the SDL_InitSubSystem call in open_sdl_gamepad_library.
    ~SdlGamepadLibrary() override {
        for (auto& [id, controller] : controllers_) SDL_GameControllerClose(controller);
        SdlEventQueue::instance().detach_pad_reader();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    SdlGamepadLibrary(const SdlGamepadLibrary&) = delete;
    SdlGamepadLibrary& operator=(const SdlGamepadLibrary&) = delete;

    // A worked round: the caller takes until it gets nullopt. The first call that finds pending_
    // empty pumps once, and the events found are handed out in order. When pending_ is empty again
    // with refilled_ set, the call returns nullopt and clears the flag, so the next round pumps
    // afresh.
    std::optional<PadEvent> next_event() override {
        // One refill per round of taking, so a steady stream of reports
        // cannot keep the caller taking for ever.
        if (pending_.empty() && !refilled_) {
            refill();
            refilled_ = true;
        }
        if (pending_.empty()) {
            refilled_ = false;
            return std::nullopt;
        }
        PadEvent event = pending_.front();
        pending_.pop_front();
        return event;
    }

    // Walks device indices in SDL's order, maps each to its instance ID, and reads the first
    // controller that is both open here and still attached; returns nullopt when there is none.
    // The Y axes are negated.
    std::optional<StickValues> first_connected_sticks() override {
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            auto it = controllers_.find(SDL_JoystickGetDeviceInstanceID(index));
            if (it == controllers_.end() || !SDL_GameControllerGetAttached(it->second)) continue;
            SDL_GameController* pad = it->second;
            return StickValues{
                axis_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX)),
                -axis_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY)),
                axis_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX)),
                -axis_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY)),
            };
        }
        return std::nullopt;
    }

  private:
    // Skips joysticks without a controller mapping, a failed instance-ID lookup (negative) and an
    // ID already open. A device-added event for a controller the constructor already opened
    // therefore adds no second Connected. Connected is queued only when SDL_GameControllerOpen
    // succeeds.
    void open(int device_index) {
        if (!SDL_IsGameController(device_index)) return;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
        if (id < 0 || controllers_.contains(id)) return;
        if (SDL_GameController* controller = SDL_GameControllerOpen(device_index)) {
            controllers_.emplace(id, controller);
            pending_.push_back(
                PadEvent{.kind = PadEvent::Kind::Connected, .pad = static_cast<std::uint32_t>(id)});
        }
    }

    // Pumps the shared queue once and turns this reader's share into PadEvents, in arrival order.
    // In SDL, cdevice.which is a device index for added events but an instance ID for removed
    // ones, and each branch reads it that way.
    void refill() {
        auto& queue = SdlEventQueue::instance();
        queue.pump();
        for (const SDL_Event& event : queue.take_pad_events()) {
            switch (event.type) {
                case SDL_CONTROLLERDEVICEADDED:
                    open(event.cdevice.which);
                    break;
                case SDL_CONTROLLERDEVICEREMOVED: {
                    const SDL_JoystickID id = event.cdevice.which;
                    if (auto it = controllers_.find(id); it != controllers_.end()) {
                        SDL_GameControllerClose(it->second);
                        controllers_.erase(it);
                    }
                    // Disconnected is queued with the ID whether or not this library had that
                    // controller open.
                    pending_.push_back(PadEvent{.kind = PadEvent::Kind::Disconnected,
                                                .pad = static_cast<std::uint32_t>(id)});
                    break;
                }
                case SDL_CONTROLLERBUTTONDOWN:
                case SDL_CONTROLLERBUTTONUP:
                    pending_.push_back(PadEvent{
                        .kind = event.type == SDL_CONTROLLERBUTTONDOWN
                                    ? PadEvent::Kind::ButtonPressed
                                    : PadEvent::Kind::ButtonReleased,
                        .pad = static_cast<std::uint32_t>(event.cbutton.which),
                        .control =
                            control_of(static_cast<SDL_GameControllerButton>(event.cbutton.button)),
                    });
                    break;
                default:
                    break;
            }
        }
    }

    // Keyed by instance ID, which SDL keeps fixed for a device while it stays attached, unlike
    // device indices, which shift as devices come and go.
    std::map<SDL_JoystickID, SDL_GameController*> controllers_;
    std::deque<PadEvent> pending_;
    // Set by the refill of the current round of taking; cleared when that round ends with nullopt.
    bool refilled_ = false;
};

}  // namespace

// A function-local static, built on first use and shared by the window and the gamepad library.
SdlEventQueue& SdlEventQueue::instance() {
    static SdlEventQueue queue;
    return queue;
}

// A numeric range of SDL event types from SDL_JOYAXISMOTION up to, but not including,
// SDL_FINGERDOWN; touch events therefore stay in the window's share.
bool is_pad_event(Uint32 type) {
    return type >= SDL_JOYAXISMOTION && type < SDL_FINGERDOWN;
}

// Drains SDL's whole queue, every event type, one event at a time. Window events collect without a
// cap until taken. A pad event is dropped at once when no reader is attached or its type is not
// kept, and with 4096 already queued the oldest is removed before the new one is added.
void SdlEventQueue::pump() {
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (!is_pad_event(event.type)) {
            window_events_.push_back(event);
            continue;
        }
        if (pad_readers_ == 0 || !kept_pad_event(event.type)) continue;
        if (pad_events_.size() == kMaxPadEvents) pad_events_.pop_front();
        pad_events_.push_back(event);
    }
}

std::vector<SDL_Event> SdlEventQueue::take_window_events() {
    // Hands over the collected list and leaves an empty one behind in a single step.
    return std::exchange(window_events_, {});
}

// Only looks; the events stay queued for take_window_events.
bool SdlEventQueue::close_waiting() const {
    return std::any_of(window_events_.begin(), window_events_.end(), [](const SDL_Event& event) {
        return event.type == SDL_QUIT ||
               (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
    });
}

// Copies the events out in arrival order, then empties the deque.
std::vector<SDL_Event> SdlEventQueue::take_pad_events() {
    std::vector<SDL_Event> out(pad_events_.begin(), pad_events_.end());
    pad_events_.clear();
    return out;
}

void SdlEventQueue::detach_pad_reader() {
    // The count never drops below 0, and the queue is emptied when the last reader leaves, so no
    // old presses wait for a later reader.
    if (pad_readers_ > 0 && --pad_readers_ == 0) pad_events_.clear();
}

// Maps by position on the pad, not by label: A at the bottom is South and Y at the top is North.
// Any button not listed, SDL_CONTROLLER_BUTTON_INVALID included, gives Other.
PadControl control_of(SDL_GameControllerButton button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return PadControl::South;
        case SDL_CONTROLLER_BUTTON_B:
            return PadControl::East;
        case SDL_CONTROLLER_BUTTON_Y:
            return PadControl::North;
        case SDL_CONTROLLER_BUTTON_X:
            return PadControl::West;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return PadControl::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return PadControl::RightShoulder;
        case SDL_CONTROLLER_BUTTON_BACK:
            return PadControl::Select;
        case SDL_CONTROLLER_BUTTON_START:
            return PadControl::Start;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return PadControl::DpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return PadControl::DpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return PadControl::DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return PadControl::DpadRight;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return PadControl::LeftStick;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return PadControl::RightStick;
        case SDL_CONTROLLER_BUTTON_GUIDE:
            return PadControl::Mode;
        default:
            return PadControl::Other;
    }
}

std::unique_ptr<physical_gamepad::GamepadLibrary> open_sdl_gamepad_library() {
    // SDL_InitSubSystem returns nonzero on failure; the caller then gets nullptr, and no reader is
    // attached.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return nullptr;
    return std::make_unique<SdlGamepadLibrary>();
}

}  // namespace vozorode::window
