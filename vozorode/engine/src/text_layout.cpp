#include "common/utf8.hpp"
#include "vozorode/text_renderer.hpp"

namespace vozorode::text_renderer {

void append_utf8(std::string& out, char32_t c) {
    common::utf8::append(out, c);
}

namespace {

std::int32_t advance_of(const LayoutContext& context, std::string_view text) {
    return context.renderer->get_text_advance(text, context.font, context.size,
                                              context.width_ratio);
}

}  // namespace

std::vector<TextPlacement> layout_text_char_wrap(std::string_view text, std::int32_t x,
                                                 std::int32_t y, TextWindow window,
                                                 std::int32_t origin_x, std::int32_t cw,
                                                 std::int32_t ch, const LayoutContext& context) {
    std::vector<TextPlacement> placements;
    if (text.empty()) return placements;
    const std::int32_t left = window.x1 + origin_x;
    const std::int32_t right = window.x2;
    std::vector<char32_t> chars;
    decode_utf8(text, chars);
    placements.reserve(chars.size());
    for (const char32_t c : chars) {
        // A zero-width mark stays with the character it modifies, so that
        // both are drawn as one.
        if (is_zero_width(c)) {
            if (!placements.empty()) append_utf8(placements.back().text, c);
            continue;
        }
        if (c == '\n') {
            y += ch, x = left;
            continue;
        }
        if (x + cw > right) x = left, y += ch;
        std::string one;
        append_utf8(one, c);
        const std::int32_t advance = advance_of(context, one);
        placements.push_back({std::move(one), x, y});
        x += advance;
    }
    return placements;
}

std::vector<TextPlacement> layout_text_word_wrap(std::string_view text, std::int32_t x,
                                                 std::int32_t y, TextWindow window,
                                                 std::int32_t origin_x, std::int32_t cw,
                                                 std::int32_t ch, const LayoutContext& context) {
    std::vector<TextPlacement> placements;
    if (text.empty()) return placements;
    const std::int32_t left = window.x1 + origin_x;
    const std::int32_t right = window.x2;
    std::vector<char32_t> chars;
    decode_utf8(text, chars);
    std::string word;
    std::int32_t word_length = 0;
    const auto place_word = [&] {
        if (word.empty()) return;
        if (x + cw * word_length > right && x > left) x = left, y += ch;
        const std::int32_t advance = advance_of(context, word);
        placements.push_back({std::move(word), x, y});
        x += advance;
        word.clear();
        word_length = 0;
    };
    for (const char32_t c : chars) {
        if (c != ' ' && c != '\n') {
            append_utf8(word, c);
            if (!is_zero_width(c)) ++word_length;
            continue;
        }
        place_word();
        if (c == '\n') {
            y += ch, x = left;
        } else if (x + cw <= right) {
            x += cw;
        }
    }
    place_word();
    return placements;
}

std::pair<std::int32_t, std::int32_t> calculate_wrapped_cursor(
    std::string_view text, std::int32_t x, std::int32_t y, TextWindow window, std::int32_t origin_x,
    std::int32_t cw, std::int32_t ch, bool word_wrap) {
    if (text.empty()) return {x, y};
    const std::int32_t left = window.x1 + origin_x;
    const std::int32_t right = window.x2;
    std::vector<char32_t> chars;
    decode_utf8(text, chars);
    drop_zero_width(chars);
    const auto line_break = [&] { x = left, y += ch; };
    const auto step = [&] {
        x += cw;
        if (x >= right) line_break();
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == '\n') {
            line_break();
            continue;
        }
        if (word_wrap && !is_unicode_whitespace(c) &&
            (i == 0 || is_unicode_whitespace(chars[i - 1])) && x > left) {
            std::int64_t n = 0;
            for (std::size_t k = i; k < chars.size() && !is_unicode_whitespace(chars[k]); ++k) ++n;
            const std::int64_t word = n * cw;
            if (word > std::int64_t{right} - x && word <= std::int64_t{right} - left) line_break();
        }
        step();
    }
    return {x, y};
}

std::pair<std::int32_t, std::int32_t> compute_wrap(char32_t character, const WrapItem& item,
                                                   const std::vector<char32_t>& chars,
                                                   std::int32_t word_width,
                                                   std::int32_t line_height,
                                                   std::int32_t cell_width, std::int32_t left,
                                                   std::int32_t right, std::int32_t width) {
    const bool space = is_unicode_whitespace(character);
    const bool begins_word =
        item.char_index == 0 ||
        (item.char_index <= chars.size() && is_unicode_whitespace(chars[item.char_index - 1]));
    if (item.word_wrap && !space && begins_word && item.cursor_x > left && word_width > 0 &&
        word_width > right - item.cursor_x && word_width <= width)
        return {left, item.cursor_y + line_height};
    if (item.cursor_x + cell_width > right && !space) return {left, item.cursor_y + line_height};
    return {item.cursor_x, item.cursor_y};
}

}  // namespace vozorode::text_renderer
