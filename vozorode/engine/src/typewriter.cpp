#include "vozorode/typewriter.hpp"

#include <utility>

namespace vozorode::typewriter {

namespace {
constexpr char32_t kZeroWidthJoiner = 0x200D;
}  // namespace

using text_renderer::is_unicode_whitespace;
using text_renderer::is_zero_width;
using text_renderer::saturate_i32;

void TypewriterEngine::enqueue(TypewriterItem item) {
    text_renderer::decode_utf8(item.text, item.chars);
    queue_.push_back(std::move(item));
}

void TypewriterEngine::tick(text_renderer::TextRenderer& text, Instant now,
                            std::vector<TypewriterAction>& out) {
    if (queue_.empty()) {
        if (active_) {
            active_ = false;
            out.emplace_back(action::TypingFinished{});
        }
        return;
    }
    if (!active_) {
        active_ = true;
        out.emplace_back(action::TypingStarted{});
    }
    TypewriterItem& item = queue_.front();
    if (elapsed_ms(item.last_time, now) < item.rate) return;

    const auto& chars = item.chars;
    // A zero-width mark with nothing before it to modify is passed over
    // without a tick of its own; the others go with their character.
    while (item.char_index < chars.size() && is_zero_width(chars[item.char_index]))
        ++item.char_index;
    if (item.char_index >= chars.size()) {
        out.emplace_back(action::ItemFinished{
            .layer = item.layer,
            .newline = item.newline,
            .cursor_x = item.cursor_x,
            .cursor_y = item.cursor_y,
            .window_x1 = item.window_x1,
            .window_y1 = item.window_y1,
            .window_x2 = item.window_x2,
            .window_y2 = item.window_y2,
            .origin_x = item.origin_x,
            .origin_y = item.origin_y,
        });
        queue_.pop_front();
        return;
    }

    const std::size_t index = item.char_index;
    const char32_t c = chars[index];
    // The word is measured only when its first character is due: it decides
    // whether the whole word moves to the next line.
    std::int32_t word_width = 0;
    if (item.word_wrap && !is_unicode_whitespace(c) &&
        (index == 0 || is_unicode_whitespace(chars[index - 1]))) {
        word_scratch_.clear();
        for (std::size_t k = index; k < chars.size() && !is_unicode_whitespace(chars[k]); ++k)
            text_renderer::append_utf8(word_scratch_, chars[k]);
        word_width =
            text.get_text_advance(word_scratch_, item.font_name, item.font_size, item.width_ratio);
    }
    const std::int32_t line_height = saturate_i32(item.font_size * item.line_height);
    const std::int32_t cell_width = saturate_i32(item.font_size * item.width_ratio);
    const std::int32_t left = item.origin_x + item.window_x1;
    const std::int32_t right = item.window_x2;
    const auto [x, y] = text_renderer::compute_wrap(
        c, text_renderer::WrapItem{item.cursor_x, item.cursor_y, item.char_index, item.word_wrap},
        chars, word_width, line_height, cell_width, left, right, right - left);
    if (c == '\n') {
        item.cursor_x = left;
        item.cursor_y += line_height;
    } else {
        // The marks that follow are drawn with the character, so that a
        // variation selector still picks its emoji or text picture.
        char32_t selector = 0;
        while (item.char_index + 1 < chars.size() && is_zero_width(chars[item.char_index + 1])) {
            const char32_t mark = chars[++item.char_index];
            if (mark != kZeroWidthJoiner && selector == 0) selector = mark;
        }
        out.emplace_back(
            action::DrawChar{item.layer, x, y, item.fg_color, c, item.bg_color, selector});
        item.cursor_x = x;
        item.cursor_y = y;
    }
    ++item.char_index;
    item.last_time = now;
}

}  // namespace vozorode::typewriter
