/*
 * Checks text-cursor movement and per-layer text state. `advance_cursor` moves a LayerTextState
 * over a string using a cell size, a right limit, word wrap and an optional final newline.
 * TextLayers keeps one such state per layer, together with the current and saved layer and the
 * screen size, and its copy is independent of the original. ImageLayers gives image names layer
 * numbers starting at 100.
 */
#include "vezezavor/interp/text_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vezezavor::interp {
namespace {

// One case for advance_cursor. `returned` is the absolute position the call returns, and `cursor`
// is the stored position, which is relative to the origin.
struct AdvanceRow {
    std::string name;
    LayerTextState start;
    std::string text;
    std::int32_t right;
    bool word_wrap;
    bool newline;
    CursorPosition returned;
    CursorPosition cursor;  // relative to the origin
};

TEST(InterpCursor, AdvanceRules) {
    LayerTextState windowed;
    windowed.window = TextWindow{10, 20, 200, 300};
    windowed.cursor_x = 10;
    windowed.cursor_y = 20;
    LayerTextState origin;
    origin.origin_x = 100;
    origin.origin_y = 50;
    LayerTextState mid_line;
    mid_line.cursor_x = 24;

    // Every row uses 8 by 10 cells. A line wraps as soon as x reaches the limit: with "abc" and a
    // limit of 20, x goes 8, 16, 24, and 24 ≥ 20 gives (0,10). With word wrap, "ab cdef" reaches x
    // 24 and the 32-wide word would end at 56, past 40, so it starts the next line and ends at
    // (32,10). A word at x 0, or a word wider than the line, is broken by character instead. In
    // the window rows, 24 characters take x from 10 to 202, past x2 200, so the cursor returns to
    // x1 on the next line.
    const std::vector<AdvanceRow> rows = {
        {"two chars with newline", {}, "ab", 640, false, true, {0, 10}, {0, 10}},
        {"two chars without newline", {}, "ab", 640, false, false, {16, 0}, {16, 0}},
        {"empty text, newline only", {}, "", 640, false, true, {0, 10}, {0, 10}},
        {"third char reaches the limit", {}, "abc", 20, false, false, {0, 10}, {0, 10}},
        {"80 chars fill the default screen",
         {},
         std::string(80, 'x'),
         640,
         false,
         false,
         {0, 10},
         {0, 10}},
        {"79 chars stay on the line",
         {},
         std::string(79, 'x'),
         640,
         false,
         false,
         {632, 0},
         {632, 0}},
        {"line feed", {}, "a\nb", 640, false, false, {8, 10}, {8, 10}},
        {"carriage return and tab step", {}, "\r\t", 640, false, false, {16, 0}, {16, 0}},
        {"word moves to the next line", {}, "ab cdef", 40, true, false, {32, 10}, {32, 10}},
        {"without wrap the word breaks", {}, "ab cdef", 40, false, false, {16, 10}, {16, 10}},
        {"word at the margin stays", {}, "abcdef", 40, true, false, {8, 10}, {8, 10}},
        {"word wider than the line breaks", {}, "a abcdefgh", 40, true, false, {0, 20}, {0, 20}},
        {"word starting mid line moves", mid_line, "abc", 40, true, false, {24, 10}, {24, 10}},
        {"window: newline returns to x1", windowed, "ab", 640, false, true, {10, 30}, {10, 30}},
        {"window: right edge wraps to x1",
         windowed,
         std::string(24, 'x'),
         640,
         false,
         false,
         {10, 30},
         {10, 30}},
        {"origin shifts the margin", origin, "ab", 640, false, true, {100, 60}, {0, 10}},
        {"multibyte characters count once",
         {},
         "\xC3\xA9\xE2\x82\xAC",
         640,
         false,
         false,
         {16, 0},
         {16, 0}},
    };
    for (const auto& row : rows) {
        LayerTextState state = row.start;
        const CursorPosition returned =
            advance_cursor(state, row.text, 8, 10, row.right, row.word_wrap, row.newline);
        EXPECT_EQ(returned, row.returned) << row.name;
        EXPECT_EQ((CursorPosition{state.cursor_x, state.cursor_y}), row.cursor) << row.name;
    }
}

TEST(InterpCursor, LayerOperations) {
    TextLayers layers;
    // A layer that was never touched reads as a default state.
    EXPECT_EQ(layers.get_layer_text_state(3), LayerTextState{});

    layers.set_text_window(1, TextWindow{10, 20, 200, 300});
    EXPECT_EQ(layers.get_layer_text_state(1).cursor_x, 10);
    EXPECT_EQ(layers.get_layer_text_state(1).cursor_y, 20);
    layers.advance_cursor_for_text(1, "ab", 8, 10, 640, false, true);
    // Setting a window puts the cursor at its top-left corner, and a newline returns to x1, which
    // is 10 here.
    EXPECT_EQ(layers.get_layer_text_state(1).cursor_x, 10);
    layers.set_text_window(1, std::nullopt);
    EXPECT_FALSE(layers.get_layer_text_state(1).window);
    // Clearing the window leaves the cursor where it was.
    EXPECT_EQ(layers.get_layer_text_state(1).cursor_x, 10);

    // LOCATE row 3, column 5 with an 8 by 10 cell.
    layers.set_cursor_position(2, 3, 5, 8, 10);
    // Row and column are counted from 1: x = (5-1)·8 = 32 and y = (3-1)·10 = 20.
    EXPECT_EQ(layers.get_layer_text_state(2).cursor_x, 32);
    EXPECT_EQ(layers.get_layer_text_state(2).cursor_y, 20);
    // With no row the y of 20 is kept, and column 1 gives x 0.
    layers.set_cursor_position(2, std::nullopt, 1, 8, 10);
    EXPECT_EQ(layers.get_layer_text_state(2).cursor_x, 0);
    EXPECT_EQ(layers.get_layer_text_state(2).cursor_y, 20);

    layers.set_cursor_origin(2, 5, std::nullopt);
    layers.set_font_dimensions(2, 12, 16);
    EXPECT_EQ(layers.get_layer_text_state(2).origin_x, 5);
    EXPECT_EQ(layers.get_layer_text_state(2).font_height, 16);
    layers.reset_layer_text_state(2);
    EXPECT_EQ(layers.get_layer_text_state(2), LayerTextState{});
}

TEST(InterpCursor, PhysicalLayerAndCopy) {
    TextLayers layers;
    layers.set_current_layer(4);
    layers.save_physical_layer();
    layers.set_current_layer(100);
    layers.save_physical_layer();
    // Saving while layer 100 is current leaves the earlier 4 in place.
    EXPECT_EQ(layers.get_saved_physical_layer(), 4);

    layers.set_screen_dimensions(640, 480);
    layers.set_cursor_origin(7, 1, 2);
    const TextLayers copy(layers);
    layers.set_current_layer(1);
    // The copy still shows layer 100, so changes to the original after copying do not reach it.
    EXPECT_EQ(copy.get_current_layer(), 100);
    EXPECT_EQ(copy.get_saved_physical_layer(), 4);
    EXPECT_EQ(copy.get_screen_dimensions(), (ScreenSize{640, 480}));
    EXPECT_EQ(copy.get_layer_text_state(7).origin_y, 2);
}

TEST(InterpCursor, ImageLayerNumbering) {
    ImageLayers images;
    // Names are matched case-sensitively, so "Hero" gets its own number, and repeating a name
    // gives back its earlier number.
    EXPECT_EQ(images.get_or_assign_image_layer("hero"), 100);
    EXPECT_EQ(images.get_or_assign_image_layer("Hero"), 101);
    EXPECT_EQ(images.get_or_assign_image_layer("hero"), 100);
    for (int i = 2; i < 156; ++i) images.get_or_assign_image_layer("img" + std::to_string(i));
    // "hero", "Hero" and img2 to img155 are 156 names, which take every number from 100 to 255.
    EXPECT_EQ(images.get_or_assign_image_layer("img155"), 255);
    // The 157th name would wrap onto screen layer 0.
    EXPECT_EQ(images.get_or_assign_image_layer("one too many"), std::nullopt);
}

}  // namespace
}  // namespace vezezavor::interp
