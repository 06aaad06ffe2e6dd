/*
 * Tracks text output state for each layer: cursor, origin, window and font size. It also keeps the
 * current and saved layers, the screen size, and the assignment of names to image layers.
 * advance_cursor walks a UTF-8 string the way printing it would, wrapping at the right edge and,
 * if asked, before words that would not fit. TextLayers guards each kind of state with its own
 * reader-writer lock and moves a layer's cursor through advance_cursor under the lock for the
 * layer states. ImageLayers gives each new image name the next layer number from kFirstImageLayer
 * up.
 */
#include "vezezavor/interp/text_state.hpp"

#include "common/utf8.hpp"

namespace vezezavor::interp {
namespace {

// Cursor arithmetic is 32-bit and wraps instead of overflowing.
std::int32_t add32(std::int32_t a, std::int32_t b) {
    // Going through unsigned arithmetic makes overflow wrap instead of being undefined:
    // add32(INT32_MAX, 1) gives INT32_MIN.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t mul32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Matches the code points of the Unicode White_Space set. This includes '\n', so a newline also
// ends a word.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point at `pos` and its length; a malformed byte counts as one
// character.
common::utf8::Decoded at(std::string_view text, std::size_t pos) {
    // Plain ASCII is taken directly without calling the decoder. `pos` must be inside `text`.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) return {byte, 1, common::utf8::Fault::None};
    return common::utf8::decode(text, pos);
}

// How often a long text looks at the stop flag, in characters.
constexpr std::uint32_t kStopLookMask = 0xFFFF;

}  // namespace

// Stored cursors are relative to the layer's origin, while x and y here are absolute. The usable
// span runs from `left` to `right`: a set window's x1 to x2, or otherwise 0 to `right_limit`.
// Wrapping returns x to the margin, which is origin_x plus left. The position returned is the
// absolute cursor after the text.
CursorPosition advance_cursor(LayerTextState& state, std::string_view text, std::int32_t char_width,
                              std::int32_t line_height, std::int32_t right_limit, bool word_wrap,
                              bool newline, const std::atomic<bool>* stop) {
    std::int32_t left = 0;
    std::int32_t right = right_limit;
    if (state.window) {
        left = state.window->x1;
        right = state.window->x2;
    }
    std::int32_t x = add32(state.cursor_x, state.origin_x);
    std::int32_t y = add32(state.cursor_y, state.origin_y);
    const std::int32_t margin = add32(state.origin_x, left);

    auto line_feed = [&] {
        y = add32(y, line_height);
        x = margin;
    };
    auto step = [&] {
        x = add32(x, char_width);
        // Wrapping happens after a character's step, as soon as x reaches the right edge, so the
        // next character starts on a new line.
        if (x >= right) line_feed();
    };

    // The text is walked in place: a long one costs no copy, and a stop
    // ends the walk (the run is ending, so where the cursor stays matters
    // to nobody).
    const std::int32_t line_width = sub32(right, margin);
    // Starting as if after a space makes the text's first character begin a word.
    bool after_space = true;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        if ((++count & kStopLookMask) == 0 && stop && stop->load(std::memory_order_relaxed)) break;
        const common::utf8::Decoded d = at(text, i);
        i += d.length;
        const char32_t c = d.code_point;
        const bool space = is_white_space(c);
        const bool begins_word = !space && after_space;
        after_space = space;
        // A newline moves to the next line without taking a character step.
        if (c == U'\n') {
            line_feed();
            continue;
        }
        // Only a word that does not already start at the margin is checked, since moving it down
        // would gain nothing.
        if (word_wrap && begins_word && x > margin) {
            // `length` starts at 1 for the character just read, and then the rest of the word up
            // to the next white space is counted.
            std::size_t length = 1;
            for (std::size_t k = i; k < text.size();) {
                const common::utf8::Decoded next = at(text, k);
                if (is_white_space(next.code_point)) break;
                k += next.length;
                ++length;
            }
            // The product is taken in 64 bits so a long word times a wide character cannot
            // overflow.
            const std::int64_t width = static_cast<std::int64_t>(length) * char_width;
            // A word that runs past the right edge but fits on a whole line is moved down. For
            // example, with 8-pixel characters, a margin of 0, a right edge of 80 and x = 56,
            // "HELLO" needs 40 pixels but only 24 remain, so it starts on the next line. A word
            // wider than the line is left where it is and breaks wherever the steps wrap it.
            if (width > sub32(right, x) && width <= line_width) line_feed();
        }
        step();
    }

    // With `newline` the cursor goes to the start of the line below wherever the text ended.
    if (newline) {
        state.cursor_x = left;
        state.cursor_y = sub32(add32(y, line_height), state.origin_y);
    } else {
        state.cursor_x = sub32(x, state.origin_x);
        state.cursor_y = sub32(y, state.origin_y);
    }
    return {add32(state.cursor_x, state.origin_x), add32(state.cursor_y, state.origin_y)};
}

// Each of the other object's four locks is taken shared, in one fixed order, so the copy sees a
// consistent state while other readers carry on.
TextLayers::TextLayers(const TextLayers& other) {
    std::shared_lock current(other.current_mutex_);
    std::shared_lock saved(other.saved_mutex_);
    std::shared_lock states(other.states_mutex_);
    std::shared_lock screen(other.screen_mutex_);
    current_layer_ = other.current_layer_;
    saved_physical_layer_ = other.saved_physical_layer_;
    states_ = other.states_;
    screen_ = other.screen_;
}

LayerTextState TextLayers::get_layer_text_state(std::uint8_t layer) const {
    std::shared_lock lock(states_mutex_);
    const auto it = states_.find(layer);
    // A layer never written reads as a default state, and nothing is inserted for it.
    return it == states_.end() ? LayerTextState{} : it->second;
}

void TextLayers::reset_layer_text_state(std::uint8_t layer) {
    std::unique_lock lock(states_mutex_);
    states_[layer] = LayerTextState{};
}

void TextLayers::set_text_window(std::uint8_t layer, std::optional<TextWindow> window) {
    std::unique_lock lock(states_mutex_);
    LayerTextState& state = states_[layer];
    state.window = window;
    // Setting a window puts the cursor at its top-left corner; clearing the window leaves the
    // cursor where it was.
    if (window) {
        state.cursor_x = window->x1;
        state.cursor_y = window->y1;
    }
}

void TextLayers::set_cursor_origin(std::uint8_t layer, std::optional<std::int32_t> x,
                                   std::optional<std::int32_t> y) {
    std::unique_lock lock(states_mutex_);
    LayerTextState& state = states_[layer];
    if (x) state.origin_x = *x;
    if (y) state.origin_y = *y;
}

void TextLayers::set_cursor_position(std::uint8_t layer, std::optional<std::int32_t> row,
                                     std::optional<std::int32_t> column, std::int32_t cell_width,
                                     std::int32_t cell_height) {
    std::unique_lock lock(states_mutex_);
    LayerTextState& state = states_[layer];
    // Rows and columns count from 1: row 3 with 16-pixel cells gives cursor_y = 32.
    if (row) state.cursor_y = mul32(sub32(*row, 1), cell_height);
    if (column) state.cursor_x = mul32(sub32(*column, 1), cell_width);
}

void TextLayers::set_font_dimensions(std::uint8_t layer, std::int32_t width, std::int32_t height) {
    std::unique_lock lock(states_mutex_);
    LayerTextState& state = states_[layer];
    state.font_width = width;
    state.font_height = height;
}

CursorPosition TextLayers::advance_cursor_for_text(std::uint8_t layer, std::string_view text,
                                                   std::int32_t char_width,
                                                   std::int32_t line_height,
                                                   std::int32_t right_limit, bool word_wrap,
                                                   bool newline, const std::atomic<bool>* stop) {
    // The whole walk holds the states lock exclusively, so every other layer-state call waits for
    // it; the stop flag lets a long text end early.
    std::unique_lock lock(states_mutex_);
    return advance_cursor(states_[layer], text, char_width, line_height, right_limit, word_wrap,
                          newline, stop);
}

void TextLayers::set_current_layer(std::uint8_t layer) {
    std::unique_lock lock(current_mutex_);
    current_layer_ = layer;
}

std::uint8_t TextLayers::get_current_layer() const {
    std::shared_lock lock(current_mutex_);
    return current_layer_;
}

void TextLayers::save_physical_layer() {
    const std::uint8_t current = get_current_layer();
    // An image layer is never saved, so the saved layer always stays below kFirstImageLayer.
    if (current >= kFirstImageLayer) return;
    std::unique_lock lock(saved_mutex_);
    saved_physical_layer_ = current;
}

std::uint8_t TextLayers::get_saved_physical_layer() const {
    std::shared_lock lock(saved_mutex_);
    return saved_physical_layer_;
}

void TextLayers::set_screen_dimensions(std::uint32_t width, std::uint32_t height) {
    std::unique_lock lock(screen_mutex_);
    screen_ = {width, height};
}

ScreenSize TextLayers::get_screen_dimensions() const {
    std::shared_lock lock(screen_mutex_);
    return screen_;
}

// The same name always gets the same layer. Numbers are handed out in order from kFirstImageLayer,
// and nothing here removes a name.
std::optional<std::uint8_t> ImageLayers::get_or_assign_image_layer(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (const auto it = layers_.find(std::string(name)); it != layers_.end()) return it->second;
    // Once kCapacity names are assigned, any new name gets nullopt.
    if (layers_.size() >= kCapacity) return std::nullopt;
    const auto layer = static_cast<std::uint8_t>(kFirstImageLayer + layers_.size());
    layers_.emplace(std::string(name), layer);
    return layer;
}

}  // namespace vezezavor::interp
