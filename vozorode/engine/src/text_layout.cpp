/*
 * Lays out text for drawing and predicts where a cursor ends up after it, wrapping at a window's
 * right edge. The two layout functions return positioned pieces, one per character or one per word
 * split on space and newline. Each piece is measured through the renderer in the LayoutContext,
 * while the wrap tests use the fixed cell width cw. calculate_wrapped_cursor and compute_wrap
 * measure nothing themselves and work from cell widths. Positions run in 64 bits and are clamped
 * by moved; only pieces whose top-left point lies in the visible clip are returned. Layout stops
 * early once lines pass the clip's bottom or the caller's interruption callback says so.
 */
#include <algorithm>
#include <limits>

#include "common/utf8.hpp"
#include "vozorode/text_renderer.hpp"

namespace vozorode::text_renderer {

void append_utf8(std::string& out, char32_t c) {
    common::utf8::append(out, c);
}

namespace {

// Pieces are measured with the context's font, size and width ratio, while the wrap decisions use
// cw instead.
std::int32_t advance_of(const LayoutContext& context, std::string_view text) {
    return context.renderer->get_text_advance(text, context.font, context.size,
                                              context.width_ratio);
}

// Polls the caller's interruption every few hundred characters: often
// enough to end within a few milliseconds, rarely enough to cost nothing.
class InterruptPoll {
  public:
    explicit InterruptPoll(const std::function<bool()>* interrupted) : interrupted_(interrupted) {}
    // Counts calls only while a callback is set and asks it on every 256th one; with no callback
    // it never interrupts.
    bool due() {
        if (!interrupted_ || (++count_ & 255u) != 0) return false;
        return (*interrupted_)();
    }

  private:
    const std::function<bool()>* interrupted_;
    std::uint32_t count_ = 0;
};

std::int32_t clamp_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Positions are worked out in 64 bits and kept within this range, so no
// text, however long, makes them overflow.
constexpr std::int64_t kPositionLimit = std::int64_t{1} << 40;

// The sum cannot overflow, because position is already within plus or minus 2^40 and callers pass
// 32-bit steps.
std::int64_t moved(std::int64_t position, std::int64_t by) {
    return std::clamp(position + by, -kPositionLimit, kPositionLimit);
}

bool shows(const TextClip& clip, std::int64_t x, std::int64_t y) {
    // Only the piece's top-left corner is tested, and the clip excludes its right and bottom
    // edges. A piece starting just left of or above the clip is dropped, even where part of it
    // would fall inside.
    return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
}

// Lines only move down (cell heights are never negative): once a line
// starts below the bottom, no later piece can show.
bool below(const TextClip& clip, std::int64_t y, std::int32_t ch) {
    // A negative cell height would move lines upward, so in that case nothing counts as past the
    // bottom.
    return ch >= 0 && y >= clip.bottom;
}

}  // namespace

std::vector<TextPlacement> layout_text_char_wrap(std::string_view text, std::int32_t x,
                                                 std::int32_t y, TextWindow window,
                                                 std::int32_t origin_x, std::int32_t cw,
                                                 std::int32_t ch, const LayoutContext& context) {
    std::vector<TextPlacement> placements;
    if (text.empty()) return placements;
    // Wrapped lines restart at the window's left edge plus origin_x; only the first line starts at
    // x.
    const std::int64_t left = std::int64_t{window.x1} + origin_x;
    const std::int64_t right = window.x2;
    const TextClip& clip = context.visible;
    InterruptPoll poll(context.interrupted);
    std::int64_t px = x;
    std::int64_t py = y;
    std::string one;
    bool last_placed = false;
    for (std::size_t i = 0; i < text.size();) {
        if (below(clip, py, ch) || poll.due()) break;
        const common::utf8::Decoded d = common::utf8::decode(text, i);
        i += d.length;
        // A zero-width mark stays with the character it modifies, so that
        // both are drawn as one.
        if (is_zero_width(d.code_point)) {
            // A mark is dropped when nothing was placed just before it: at the start, after a
            // newline, or after a clipped character.
            if (last_placed) append_utf8(placements.back().text, d.code_point);
            continue;
        }
        last_placed = false;
        if (d.code_point == '\n') {
            py = moved(py, ch), px = left;
            continue;
        }
        // Wraps before a character whose cell would cross right. With left 4, right 100 and cw 8,
        // a character at px 96 moves to the next line, while one at 92 stays.
        if (px + cw > right) {
            px = left, py = moved(py, ch);
            if (below(clip, py, ch)) break;
        }
        one.clear();
        append_utf8(one, d.code_point);
        const std::int32_t advance = advance_of(context, one);
        if (shows(clip, px, py)) {
            placements.push_back({one, clamp_i32(px), clamp_i32(py)});
            last_placed = true;
        }
        // The pen moves by the measured advance rather than cw, so for proportional fonts the two
        // can differ.
        px = moved(px, advance);
    }
    return placements;
}

std::vector<TextPlacement> layout_text_word_wrap(std::string_view text, std::int32_t x,
                                                 std::int32_t y, TextWindow window,
                                                 std::int32_t origin_x, std::int32_t cw,
                                                 std::int32_t ch, const LayoutContext& context) {
    std::vector<TextPlacement> placements;
    if (text.empty()) return placements;
    const std::int64_t left = std::int64_t{window.x1} + origin_x;
    const std::int64_t right = window.x2;
    const TextClip& clip = context.visible;
    InterruptPoll poll(context.interrupted);
    std::int64_t px = x;
    std::int64_t py = y;
    std::string word;
    std::int64_t word_length = 0;
    // Places the gathered word as one piece at the pen, first moving to a new line if it would
    // cross right. A word already at the line start is never moved, so a word longer than the line
    // stays on one line.
    const auto place_word = [&] {
        if (word.empty()) return;
        // With left 0, right 100, cw 10 and px 70, a four-character word needs 40 and 70 + 40 >
        // 100, so it starts the next line at 0.
        if (px + std::int64_t{cw} * word_length > right && px > left) px = left, py = moved(py, ch);
        // Below the clip the word is not measured or placed, but it is still cleared.
        if (!below(clip, py, ch)) {
            const std::int32_t advance = advance_of(context, word);
            if (shows(clip, px, py)) placements.push_back({word, clamp_i32(px), clamp_i32(py)});
            px = moved(px, advance);
        }
        word.clear();
        word_length = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        // Returning here drops any word still being gathered, since nothing below the clip can
        // show.
        if (below(clip, py, ch) || poll.due()) return placements;
        const common::utf8::Decoded d = common::utf8::decode(text, i);
        i += d.length;
        const char32_t c = d.code_point;
        // Only ASCII space and newline split words; tabs and other whitespace become part of a
        // word. Zero-width marks join the word without adding to its cell count.
        if (c != ' ' && c != '\n') {
            append_utf8(word, c);
            if (!is_zero_width(c)) ++word_length;
            continue;
        }
        place_word();
        if (c == '\n') {
            py = moved(py, ch), px = left;
        } else if (px + cw <= right) {
            px = moved(px, cw);
        }
    }
    // Places the last word when the text does not end in a space or newline.
    place_word();
    return placements;
}

// Follows the text cell by cell, each visible character being cw wide, and returns the final
// position. An interruption returns the position reached so far.
std::pair<std::int32_t, std::int32_t> calculate_wrapped_cursor(
    std::string_view text, std::int32_t x, std::int32_t y, TextWindow window, std::int32_t origin_x,
    std::int32_t cw, std::int32_t ch, bool word_wrap, const std::function<bool()>* interrupted) {
    if (text.empty()) return {x, y};
    const std::int64_t left = std::int64_t{window.x1} + origin_x;
    const std::int64_t right = window.x2;
    std::int64_t px = x;
    std::int64_t py = y;
    InterruptPoll poll(interrupted);
    const auto line_break = [&] { px = left, py = moved(py, ch); };
    const auto step = [&] {
        px = moved(px, cw);
        // Unlike the layout functions, this wraps once the pen reaches right. With right 100 and
        // cw 10, stepping from 90 to 100 already moves to the next line.
        if (px >= right) line_break();
    };
    // A word's length is counted once, at its first character.
    bool after_space = true;
    for (std::size_t i = 0; i < text.size();) {
        if (poll.due()) break;
        const common::utf8::Decoded d = common::utf8::decode(text, i);
        i += d.length;
        const char32_t c = d.code_point;
        if (is_zero_width(c)) continue;
        // Whitespace here includes newline and the no-break spaces, so a character after any of
        // them begins a word; a space still steps one cell like a letter.
        const bool space = is_unicode_whitespace(c);
        const bool begins_word = !space && after_space;
        after_space = space;
        if (c == '\n') {
            line_break();
            continue;
        }
        // A word at the start of a line is never moved down. A word longer than the line wraps
        // cell by cell through step.
        if (word_wrap && begins_word && px > left) {
            std::int64_t n = 1;
            // Counts the rest of the word from i; the initial 1 is the current character, and
            // zero-width marks add nothing.
            for (std::size_t k = i; k < text.size();) {
                const common::utf8::Decoded next = common::utf8::decode(text, k);
                if (is_unicode_whitespace(next.code_point)) break;
                k += next.length;
                if (!is_zero_width(next.code_point)) ++n;
            }
            const std::int64_t word = n * cw;
            // With left 0, right 100, cw 10 and px 70, a four-character word is 40 wide. That
            // exceeds the 30 remaining but fits in 100, so the line breaks before it.
            if (word > right - px && word <= right - left) line_break();
        }
        step();
    }
    return {clamp_i32(px), clamp_i32(py)};
}

// Returns where one character goes: either the start of the next line or the cursor unchanged.
// word_width comes from the caller and matters only for a character that begins a word; a word
// wider than width falls through to the cell test.
std::pair<std::int32_t, std::int32_t> compute_wrap(char32_t character, const WrapItem& item,
                                                   const std::vector<char32_t>& chars,
                                                   std::int32_t word_width,
                                                   std::int32_t line_height,
                                                   std::int32_t cell_width, std::int32_t left,
                                                   std::int32_t right, std::int32_t width) {
    const bool space = is_unicode_whitespace(character);
    // A char_index of 0 short-circuits, so index -1 is never read; an index past the end of chars
    // counts as not beginning a word.
    const bool begins_word =
        item.char_index == 0 ||
        (item.char_index <= chars.size() && is_unicode_whitespace(chars[item.char_index - 1]));
    if (item.word_wrap && !space && begins_word && item.cursor_x > left && word_width > 0 &&
        word_width > right - item.cursor_x && word_width <= width)
        return {left, item.cursor_y + line_height};
    // Whitespace never wraps here, so spaces may hang past right.
    if (item.cursor_x + cell_width > right && !space) return {left, item.cursor_y + line_height};
    return {item.cursor_x, item.cursor_y};
}

}  // namespace vozorode::text_renderer
