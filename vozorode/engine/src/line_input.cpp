/*
 * Holds the state of one line being typed: start opens it at a position on a layer with a cursor
 * string, and handle_key ends it on Enter or Escape or deletes one character on Backspace.
 */
#include "vozorode/line_input.hpp"

#include <utility>

namespace vozorode {

void LineInputState::start(std::uint8_t layer_id, std::uint32_t at_x, std::uint32_t at_y,
                           std::optional<std::string> cursor_text, Instant now) {
    active = true;
    buffer.clear();
    // Without a cursor text, the default cursor string is used.
    cursor = cursor_text ? std::move(*cursor_text) : std::string(kDefaultLineInputCursor);
    layer = layer_id;
    x = at_x;
    y = at_y;
    cursor_visible = true;
    blink_time = now;
}

namespace {
// Removes the last whole UTF-8 character: continuation bytes are 10xxxxxx.
void pop_utf8_character(std::string& text) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((byte & 0xC0) != 0x80) return;
    }
}
}  // namespace

// Keys other than the ones matched here leave the buffer unchanged and return Continue.
LineInputOutcome LineInputState::handle_key(std::string_view key) {
    if (!active) return line_input_outcome::Inactive{};
    if (key == "Enter" || key == "Return" || key == "KpEnter") {
        // The buffer is left empty, and a copy of the text is kept in result.
        std::string text = std::exchange(buffer, std::string());
        result = text;
        active = false;
        return line_input_outcome::Submitted{std::move(text)};
    }
    if (key == "Escape") {
        buffer.clear();
        active = false;
        return line_input_outcome::Cancelled{};
    }
    if (key == "Backspace") pop_utf8_character(buffer);
    return line_input_outcome::Continue{};
}

}  // namespace vozorode
