#pragma once
// The game's window on SDL2 and its input: the window the renderer draws
// into, and the translation of SDL's events into the renderer's
// RawInputEvent items (key names, physical key positions, pointer and touch
// positions in the game's logical pixels).
//
// SDL reports a character key as a key press followed by a separate text
// event; the collector pairs the two, so the press carries the character
// the user typed ("a", "A", "!"), and remembers that name for the key's
// release. Named keys carry their names ("Enter", "Up", "F1"); keys without
// a name of ours produce nothing at all.

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "vozorode/renderer.hpp"

namespace vozorode::window {

// Number of positions in the physical key list.
inline constexpr std::uint32_t kScancodeCount = 194;

// The 0-based position of a physical key in the list of key codes the
// system reports; 0 for a key the list does not know.
std::uint32_t scancode_index(SDL_Scancode scancode);

// The name of a named key; empty for character keys and for named keys that
// produce no events.
std::string_view named_key(SDL_Keycode key);

// A window position in the game's logical pixels through the letterbox:
// unchanged when the output size is 0; positions outside the picture come
// out negative or beyond the logical size.
std::pair<std::int32_t, std::int32_t> to_logical(double x, double y, PixelSize output,
                                                 PixelSize logical);

// Turns SDL events into RawInputEvents, keeping the state the translation
// needs. Main thread only.
class EventCollector {
  public:
    void set_logical_size(PixelSize size) { logical_ = size; }
    void set_output_size(PixelSize size) { output_ = size; }
    PixelSize output_size() const { return output_; }
    std::pair<std::int32_t, std::int32_t> mouse_position() const { return mouse_; }

    // Appends what one event produces, in order.
    void handle(const SDL_Event& event, std::vector<RawInputEvent>& out);
    // Ends a batch: a key press still waiting for its text goes out without.
    void finish(std::vector<RawInputEvent>& out);

  private:
    struct PendingPress {
        std::uint32_t scancode = 0;
        SDL_Scancode sdl_scancode = SDL_SCANCODE_UNKNOWN;
        std::string fallback;  // the key's own character, when it has one
    };

    void handle_key_down(const SDL_KeyboardEvent& key, std::vector<RawInputEvent>& out);
    void handle_key_up(const SDL_KeyboardEvent& key, std::vector<RawInputEvent>& out);
    void handle_text(std::string_view text, std::vector<RawInputEvent>& out);
    void handle_window(const SDL_WindowEvent& window, std::vector<RawInputEvent>& out);
    void flush_pending(std::vector<RawInputEvent>& out);
    void press(SDL_Scancode sdl_scancode, std::uint32_t scancode, std::string key,
               std::vector<RawInputEvent>& out);

    PixelSize logical_{};
    PixelSize output_{};
    std::pair<std::int32_t, std::int32_t> mouse_{0, 0};
    std::optional<PendingPress> pending_;
    // The name each held key was pressed with, so its release says the same.
    std::unordered_map<int, std::string> held_;
    bool closed_in_batch_ = false;
};

struct WindowOptions {
    std::string title;
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    bool fullscreen = false;
    // Extra SDL window flags, such as SDL_WINDOW_OPENGL for a GL renderer.
    std::uint32_t flags = 0;
};

// SDL's video subsystem and one resizable window; both are released with
// the object.
class Window {
  public:
    // Fails when there is no display to open a window on.
    static common::Result<std::unique_ptr<Window>> open(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* sdl_window() const { return window_; }
    EventCollector& collector() { return collector_; }
    // Everything that arrived since the last call, without waiting.
    std::vector<RawInputEvent> poll_events();

  private:
    explicit Window(SDL_Window* window) : window_(window) {}
    SDL_Window* window_ = nullptr;
    EventCollector collector_;
};

}  // namespace vozorode::window
