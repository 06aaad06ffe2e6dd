/*
 * Turns SDL events into the program's RawInputEvent values, and opens and closes the SDL window
 * they come from. Window::poll_events pumps the shared SdlEventQueue, passes each window event to
 * EventCollector::handle, then calls finish once. The collector keeps state between events: the
 * last mouse position, the output and logical sizes used to letterbox pointer positions, the names
 * of held keys, one key press waiting for its text, and a flag that merges repeated close requests
 * in a batch.
 */
#include "vozorode/window/window.hpp"

#include "vozorode/window/sdl_gamepad.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/utf8.hpp"

namespace vozorode::window {
namespace {

// Truncates toward zero and clamps to the int32 range; NaN gives 0. For example 2.7 gives 2 and
// -3.9 gives -3.
std::int32_t to_i32(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(truncated, kMin, kMax));
}

// Text becomes a TextInput only without control characters; carriage return
// and line feed are the exceptions, so Enter passes as text while Tab,
// Backspace and Escape do not.
bool admissible_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') continue;
        if (c < 0x20 || c == 0x7F) return false;
        // In UTF-8 the C1 controls U+0080 to U+009F are the byte 0xC2 followed by 0x80 to 0x9F, so
        // these pairs are rejected like the single-byte controls.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

std::string utf8(std::uint32_t code) {
    std::string out;
    common::utf8::append(out, code);
    return out;
}

// A key whose meaning is a character: its own character (the text event
// that follows may say otherwise, as with Shift held).
bool is_character_key(SDL_Keycode key) {
    // Keycodes without SDLK_SCANCODE_MASK are character values. The lower bound excludes Space and
    // the control range, and 0x7F excludes Delete. Keypad keycodes carry the mask, so they fail
    // here and are handled by is_keypad_character.
    return key > 0x20 && key != 0x7F && (key & SDLK_SCANCODE_MASK) == 0;
}

// Keypad keys are characters only when the system gives them text (Num
// Lock on); otherwise they have no name of ours.
bool is_keypad_character(SDL_Keycode key) {
    switch (key) {
        case SDLK_KP_0:
        case SDLK_KP_1:
        case SDLK_KP_2:
        case SDLK_KP_3:
        case SDLK_KP_4:
        case SDLK_KP_5:
        case SDLK_KP_6:
        case SDLK_KP_7:
        case SDLK_KP_8:
        case SDLK_KP_9:
        case SDLK_KP_PERIOD:
        case SDLK_KP_DECIMAL:
        case SDLK_KP_COMMA:
        case SDLK_KP_DIVIDE:
        case SDLK_KP_MULTIPLY:
        case SDLK_KP_MINUS:
        case SDLK_KP_PLUS:
        case SDLK_KP_EQUALS:
            return true;
        default:
            return false;
    }
}

// Any button other than these five is reported as 0, the same as left.
std::uint8_t button_number(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_MIDDLE:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_X1:
            return 3;
        case SDL_BUTTON_X2:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// Scales uniformly by the smaller axis ratio and centres the result, so positions in the bars fall
// outside the logical range. With logical 640x480 and output 1280x1080 the scale is 2 and the
// offsets are (0, 60), so (100, 50) maps to (50, -5). A zero output dimension gives plain
// truncation.
std::pair<std::int32_t, std::int32_t> to_logical(double x, double y, PixelSize output,
                                                 PixelSize logical) {
    if (output.width == 0 || output.height == 0) return {to_i32(x), to_i32(y)};
    const double ow = output.width;
    const double oh = output.height;
    const double lw = logical.width;
    const double lh = logical.height;
    const double sx = ow / lw;
    const double sy = oh / lh;
    const double scale = std::isnan(sx) ? sy : std::min(sx, sy);
    const double ox = (ow - lw * scale) / 2.0;
    const double oy = (oh - lh * scale) / 2.0;
    return {to_i32((x - ox) / scale), to_i32((y - oy) / scale)};
}

void EventCollector::handle(const SDL_Event& event, std::vector<RawInputEvent>& out) {
    // A press waits only for the text event that SDL sends right after it.
    if (pending_ && event.type != SDL_TEXTINPUT) flush_pending(out);
    switch (event.type) {
        case SDL_KEYDOWN:
            handle_key_down(event.key, out);
            break;
        case SDL_KEYUP:
            handle_key_up(event.key, out);
            break;
        case SDL_TEXTINPUT:
            handle_text(event.text.text, out);
            break;
        case SDL_WINDOWEVENT:
            handle_window(event.window, out);
            break;
        case SDL_QUIT:
            // The last window's close request arrives twice: once for the
            // window and once for the application.
            if (!closed_in_batch_) out.emplace_back(raw_input::CloseRequested{});
            closed_in_batch_ = true;
            break;
        case SDL_MOUSEMOTION: {
            // Touches arrive as touch events; SDL's mouse copies of them
            // would count them twice.
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            // Button events report this stored position, not the coordinates in their own event.
            mouse_ = to_logical(event.motion.x, event.motion.y, output_, logical_);
            out.emplace_back(raw_input::MouseMove{mouse_.first, mouse_.second});
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (event.button.which == SDL_TOUCH_MOUSEID) break;
            const std::uint8_t button = button_number(event.button.button);
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                out.emplace_back(raw_input::MouseDown{button, mouse_.first, mouse_.second});
            } else {
                out.emplace_back(raw_input::MouseUp{button, mouse_.first, mouse_.second});
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
            // The fractional deltas are truncated toward zero, so 0.5 gives 0 and -12.9 gives -12.
            // A flipped direction is negated back.
            double dx = event.wheel.preciseX;
            double dy = event.wheel.preciseY;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                dx = -dx;
                dy = -dy;
            }
            out.emplace_back(raw_input::MouseWheel{to_i32(dx), to_i32(dy)});
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Finger positions are fractions of the output, so they are scaled to pixels before
            // letterboxing. With output 640x480 and logical 320x240, x 0.25 becomes 160 pixels and
            // then 80. Touches leave mouse_ unchanged.
            const auto [x, y] = to_logical(event.tfinger.x * output_.width,
                                           event.tfinger.y * output_.height, output_, logical_);
            const auto id = static_cast<std::uint64_t>(event.tfinger.fingerId);
            if (event.type == SDL_FINGERDOWN) out.emplace_back(raw_input::TouchStart{id, x, y});
            if (event.type == SDL_FINGERMOTION) out.emplace_back(raw_input::TouchMove{id, x, y});
            if (event.type == SDL_FINGERUP) out.emplace_back(raw_input::TouchEnd{id, x, y});
            break;
        }
        default:
            break;
    }
}

// Call this once after each batch. A character key still waiting for text is emitted under its
// fallback name, and the next batch may report a close request again.
void EventCollector::finish(std::vector<RawInputEvent>& out) {
    flush_pending(out);
    closed_in_batch_ = false;
}

// The release looks up this name, so it matches the press even if Shift was let go in between.
void EventCollector::press(SDL_Scancode sdl_scancode, std::uint32_t scancode, std::string key,
                           std::vector<RawInputEvent>& out) {
    held_[sdl_scancode] = key;
    out.emplace_back(raw_input::KeyDown{scancode, 0, std::move(key)});
}

void EventCollector::handle_key_down(const SDL_KeyboardEvent& key,
                                     std::vector<RawInputEvent>& out) {
    const SDL_Scancode sdl_scancode = key.keysym.scancode;
    const std::uint32_t scancode = scancode_index(sdl_scancode);
    const SDL_Keycode sym = key.keysym.sym;
    if (const std::string_view name = named_key(sym); !name.empty()) {
        press(sdl_scancode, scancode, std::string(name), out);
        // SDL gives Enter no text event; its text is a carriage return.
        if (name == "Enter") out.emplace_back(raw_input::TextInput{"\r"});
        return;
    }
    // A text event will rename a waiting character key; if none comes, the key is named by its
    // keycode's own character. A waiting keypad key has no fallback, so without text it emits
    // nothing. Other unnamed keys, such as F13, are ignored.
    if (is_character_key(sym)) {
        pending_ = PendingPress{scancode, sdl_scancode, utf8(static_cast<std::uint32_t>(sym))};
    } else if (is_keypad_character(sym)) {
        pending_ = PendingPress{scancode, sdl_scancode, {}};
    }
}

void EventCollector::handle_key_up(const SDL_KeyboardEvent& key, std::vector<RawInputEvent>& out) {
    const SDL_Scancode sdl_scancode = key.keysym.scancode;
    std::string name;
    if (auto it = held_.find(sdl_scancode); it != held_.end()) {
        name = std::move(it->second);
        held_.erase(it);
    } else {
        // A key held before the window had focus: its press was never seen.
        name = std::string(named_key(key.keysym.sym));
    }
    // A key that never entered held_ and has no name from named_key gets no release.
    if (name.empty()) return;
    out.emplace_back(raw_input::KeyUp{scancode_index(sdl_scancode), 0, std::move(name)});
}

void EventCollector::handle_text(std::string_view text, std::vector<RawInputEvent>& out) {
    // A waiting press takes the text as its name, so Shift with 1 is pressed as "!".
    if (pending_) {
        PendingPress pressed = std::move(*pending_);
        pending_.reset();
        press(pressed.sdl_scancode, pressed.scancode, std::string(text), out);
    }
    if (!text.empty() && admissible_text(text))
        out.emplace_back(raw_input::TextInput{std::string(text)});
}

void EventCollector::flush_pending(std::vector<RawInputEvent>& out) {
    if (!pending_) return;
    PendingPress pressed = std::move(*pending_);
    pending_.reset();
    // An empty fallback marks a keypad key that got no text. Its press is dropped, and because
    // nothing enters held_, its release is dropped too.
    if (pressed.fallback.empty()) return;
    press(pressed.sdl_scancode, pressed.scancode, std::move(pressed.fallback), out);
}

void EventCollector::handle_window(const SDL_WindowEvent& window, std::vector<RawInputEvent>& out) {
    switch (window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // Uses the same flag as SDL_QUIT, so a window close and a quit in one batch give one
            // CloseRequested.
            if (!closed_in_batch_) out.emplace_back(raw_input::CloseRequested{});
            closed_in_batch_ = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // Negative sizes become 0. The new size is used as the letterbox output; the logical
            // size stays as it is.
            output_ = {static_cast<std::uint32_t>(std::max(window.data1, 0)),
                       static_cast<std::uint32_t>(std::max(window.data2, 0))};
            out.emplace_back(raw_input::Resized{output_.width, output_.height});
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.emplace_back(raw_input::FocusGained{});
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            out.emplace_back(raw_input::RedrawRequested{});
            break;
        default:
            break;
    }
}

// The video subsystem started here is shut down again on failure and in the destructor. Width and
// height are raised to at least 1 for SDL, but the logical size keeps the requested values.
common::Result<std::unique_ptr<Window>> Window::open(const WindowOptions& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return common::unexpected(std::string("Failed to create window: ") + SDL_GetError());
    }
    const Uint32 flags =
        SDL_WINDOW_RESIZABLE | options.flags |
        (options.fullscreen ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
    SDL_Window* window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(std::max<std::uint32_t>(options.width, 1)),
                         static_cast<int>(std::max<std::uint32_t>(options.height, 1)), flags);
    if (window == nullptr) {
        std::string error = std::string("Failed to create window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return common::unexpected(std::move(error));
    }
    std::unique_ptr<Window> made(new Window(window));
    int w = 0, h = 0;
    // Fullscreen desktop mode, for example, can make the real size differ from the request, so the
    // letterbox starts from the size SDL reports.
    SDL_GetWindowSize(window, &w, &h);
    made->collector_.set_output_size(
        {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))});
    made->collector_.set_logical_size({options.width, options.height});
    // Text events are wanted whether or not a line input is active.
    SDL_StartTextInput();
    return made;
}

Window::~Window() {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::vector<RawInputEvent> Window::poll_events() {
    std::vector<RawInputEvent> out;
    auto& queue = SdlEventQueue::instance();
    queue.pump();
    // Only the window share of the queue comes here. Calling finish once per poll keeps a waiting
    // press from carrying over to the next poll.
    for (const SDL_Event& event : queue.take_window_events()) collector_.handle(event, out);
    collector_.finish(out);
    return out;
}

}  // namespace vozorode::window
