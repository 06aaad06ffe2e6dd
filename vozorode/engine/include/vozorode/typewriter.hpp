#pragma once
// The typewriter: printed text revealed one character at a time. The engine
// ticks it once a frame and carries out the actions it returns.

#include "vozorode/clock.hpp"
#include "vozorode/text_renderer.hpp"
#include "vozorode_protocol/records.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace vozorode::typewriter {

using vozorode_protocol::ColorIndex;
using vozorode_protocol::Layer;

struct TypewriterItem {
    std::string text{};
    // Used only to measure words; drawing uses the engine's font of the moment.
    std::string font_name{};
    float font_size = 8.0f;
    float width_ratio = text_renderer::kDefaultWidthRatio;
    float line_height = text_renderer::kDefaultLineHeight;
    ColorIndex fg_color = 15;
    std::optional<ColorIndex> bg_color{};
    Layer layer = 0;
    std::int32_t window_x1 = 0;
    std::int32_t window_y1 = 0;
    std::int32_t window_x2 = 0;
    std::int32_t window_y2 = 0;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    std::int32_t cursor_x = 0;
    std::int32_t cursor_y = 0;
    std::size_t char_index = 0;
    std::uint32_t rate = 1;
    Instant last_time{};
    bool word_wrap = false;
    bool newline = true;
    // The text as code points, decoded once when the item is queued.
    std::vector<char32_t> chars{};
};

namespace action {
struct TypingStarted {
    bool operator==(const TypingStarted&) const = default;
};
struct TypingFinished {
    bool operator==(const TypingFinished&) const = default;
};
struct DrawChar {
    Layer layer = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    ColorIndex fg_color = 0;
    char32_t character = 0;
    std::optional<ColorIndex> bg_color{};
    // The variation selector written after the character, or 0.
    char32_t selector = 0;
    bool operator==(const DrawChar&) const = default;
};
struct ItemFinished {
    Layer layer = 0;
    bool newline = false;
    std::int32_t cursor_x = 0;
    std::int32_t cursor_y = 0;
    std::int32_t window_x1 = 0;
    std::int32_t window_y1 = 0;
    std::int32_t window_x2 = 0;
    std::int32_t window_y2 = 0;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    bool operator==(const ItemFinished&) const = default;
};
}  // namespace action

using TypewriterAction = std::variant<action::TypingStarted, action::TypingFinished,
                                      action::DrawChar, action::ItemFinished>;

class TypewriterEngine {
  public:
    void enqueue(TypewriterItem item);
    // At most one character per call; the actions are appended to `out`.
    void tick(text_renderer::TextRenderer& text, Instant now, std::vector<TypewriterAction>& out);

    bool active() const { return active_; }
    bool empty() const { return queue_.empty(); }
    TypewriterItem* front() { return queue_.empty() ? nullptr : &queue_.front(); }

  private:
    std::deque<TypewriterItem> queue_{};
    bool active_ = false;
    std::string word_scratch_{};
};

}  // namespace vozorode::typewriter
