#pragma once
// Where text goes on each layer: a cursor relative to a movable origin, an
// optional text window and the character cell, with the line-break and
// word-wrap rules of PRINT, INPUT and the graphical print. Also the drawing
// layer, the screen layer saved while drawing into an image, the numbering
// of images as drawing targets and the screen size.
//
// Layers 0 to 99 are screen (physical) layers; 100 and up stand for images.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vezezavor::interp {

struct TextWindow {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    friend bool operator==(const TextWindow&, const TextWindow&) = default;
};

struct LayerTextState {
    std::optional<TextWindow> window;
    std::int32_t cursor_x = 0;
    std::int32_t cursor_y = 0;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    std::int32_t font_width = 8;
    std::int32_t font_height = 10;
    friend bool operator==(const LayerTextState&, const LayerTextState&) = default;
};

struct CursorPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

inline constexpr std::uint8_t kFirstImageLayer = 100;

// Moves the state's cursor past `text` and returns the new absolute cursor
// position. `right_limit` is the right margin when the state has no window.
// A set `stop` flag ends the walk over a long text early.
CursorPosition advance_cursor(LayerTextState& state, std::string_view text, std::int32_t char_width,
                              std::int32_t line_height, std::int32_t right_limit, bool word_wrap,
                              bool newline, const std::atomic<bool>* stop = nullptr);

// The text state of one context: per-layer states, current layer, saved
// physical layer and screen size, each behind its own lock.
class TextLayers {
  public:
    TextLayers() = default;
    // A copy for a child context, the four fields read together.
    TextLayers(const TextLayers& other);
    TextLayers& operator=(const TextLayers&) = delete;

    LayerTextState get_layer_text_state(std::uint8_t layer) const;
    void reset_layer_text_state(std::uint8_t layer);
    void set_text_window(std::uint8_t layer, std::optional<TextWindow> window);
    void set_cursor_origin(std::uint8_t layer, std::optional<std::int32_t> x,
                           std::optional<std::int32_t> y);
    void set_cursor_position(std::uint8_t layer, std::optional<std::int32_t> row,
                             std::optional<std::int32_t> column, std::int32_t cell_width,
                             std::int32_t cell_height);
    void set_font_dimensions(std::uint8_t layer, std::int32_t width, std::int32_t height);
    CursorPosition advance_cursor_for_text(std::uint8_t layer, std::string_view text,
                                           std::int32_t char_width, std::int32_t line_height,
                                           std::int32_t right_limit, bool word_wrap, bool newline,
                                           const std::atomic<bool>* stop = nullptr);

    void set_current_layer(std::uint8_t layer);
    std::uint8_t get_current_layer() const;
    // Remembers the current layer when it is a screen layer; drawing into an
    // image keeps the screen layer saved before.
    void save_physical_layer();
    std::uint8_t get_saved_physical_layer() const;

    void set_screen_dimensions(std::uint32_t width, std::uint32_t height);
    ScreenSize get_screen_dimensions() const;

  private:
    mutable std::shared_mutex states_mutex_;
    std::map<std::uint8_t, LayerTextState> states_;
    mutable std::shared_mutex current_mutex_;
    std::uint8_t current_layer_ = 0;
    mutable std::shared_mutex saved_mutex_;
    std::uint8_t saved_physical_layer_ = 0;
    mutable std::shared_mutex screen_mutex_;
    ScreenSize screen_;
};

// The numbering of images as drawing targets, shared by every context of a
// run: the first name gets layer 100, each new name the next number. Names
// are compared exactly and never forgotten.
class ImageLayers {
  public:
    static constexpr std::size_t kCapacity = 256 - kFirstImageLayer;

    // None once all 156 image layers are taken: a further name would wrap
    // around onto the screen layers.
    std::optional<std::uint8_t> get_or_assign_image_layer(std::string_view name);

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::uint8_t> layers_;
};

}  // namespace vezezavor::interp
