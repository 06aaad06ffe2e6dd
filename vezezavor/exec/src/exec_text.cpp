// LOCATE, WINDOW, GPRINT, LOADFONT, SETFONT and FONT RESET. The interpreter
// places text itself: it keeps a text state per layer, sends GPRINT's text
// at an absolute position and moves the cursor by a fixed character cell,
// the same rule console PRINT on a screen follows. The engine is never asked
// where text ended.

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "executors_text.hpp"
#include "gfx_support.hpp"
#include "texts_text.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/messages.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/io/load_caps.hpp"

namespace vezezavor::exec {
namespace {

using vozorode_protocol::PrintCmd;
using vozorode_protocol::SetFontCmd;

constexpr std::uint32_t kBuiltinFontSize = 8;
constexpr std::int32_t kDefaultCellWidth = 8;
constexpr std::int32_t kDefaultCellHeight = 10;
constexpr float kLineHeightRatio = 1.25f;
// Cell width per unit of size for fonts whose glyphs are as wide as high;
// every other font is estimated at 0.6.
constexpr float kNarrowWidthRatio = 0.6f;
constexpr std::array<std::string_view, 4> kSquareFonts = {"IBM BIOS", "Silkscreen", "IBM EGA 8x8",
                                                          "Press Start 2P"};

std::int32_t saturate_to_i32(float value) {
    if (std::isnan(value)) return 0;
    const float truncated = std::trunc(value);
    // 2147483648 is the first float past the range.
    if (truncated >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (truncated < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(truncated);
}

float width_ratio(std::string_view font) {
    for (std::string_view square : kSquareFonts)
        if (font == square) return 1.0f;
    return kNarrowWidthRatio;
}

// The engine takes milliseconds per character as an unsigned number, and
// 0 draws the text at once: a negative rate means no delay.
std::uint32_t to_rate(std::int32_t rate) {
    return rate < 0 ? 0u : static_cast<std::uint32_t>(rate);
}

// The cursor and origin are never checked, so their sum wraps around as the
// cursor arithmetic does.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

void exec_gfx_locate(const ast::Stmt::GfxLocate& s, ExecContext& ctx) {
    const std::uint8_t layer = ctx.get_current_layer();
    const auto eval_i32 = [&ctx](const std::optional<ast::Expr>& e) -> std::optional<std::int32_t> {
        if (!e) return std::nullopt;
        return to_palette_index(eval_expr(*e, ctx));
    };
    const std::optional<std::int32_t> row = eval_i32(s.row);
    const std::optional<std::int32_t> column = eval_i32(s.column);
    const std::optional<std::int32_t> origin_x = eval_i32(s.origin_x);
    const std::optional<std::int32_t> origin_y = eval_i32(s.origin_y);
    if (origin_x || origin_y) ctx.set_cursor_origin(layer, origin_x, origin_y);
    if (row || column) {
        const interp::LayerTextState state = ctx.get_layer_text_state(layer);
        ctx.set_cursor_position(layer, row, column, state.font_width, state.font_height);
    }
}

void exec_gfx_window(const std::optional<ast::Expr>& area, ExecContext& ctx) {
    const std::uint8_t layer = ctx.get_current_layer();
    if (!area) {
        ctx.set_text_window(layer, std::nullopt);
        return;
    }
    const LineEnds corners = to_line_ends(eval_expr(*area, ctx));
    ctx.set_text_window(layer, interp::TextWindow{corners.x1, corners.y1, corners.x2, corners.y2});
}

bool drawn_text_fits(std::string_view text, std::string_view keyword, ExecContext& ctx) {
    if (text.size() <= vozorode_protocol::kMaxDrawnTextBytes) return true;
    interp::runtime_error(ctx, keyword,
                          fmt::format(fmt::runtime(vozorode_protocol::kDrawnTextTooLong),
                                      text.size(), vozorode_protocol::kMaxDrawnTextBytes),
                          texts::kTextTooLongHint);
    return false;
}

void exec_gfx_print(const ast::Stmt::GfxPrint& s, ExecContext& ctx) {
    std::string text;
    for (const ast::Expr& item : s.items) eval_expr(item, ctx).append_display(text);
    if (!drawn_text_fits(text, texts::kGprintKeyword, ctx)) return;
    std::optional<std::uint32_t> rate;
    if (s.rate) {
        rate = to_rate(to_palette_index(eval_expr(*s.rate, ctx)));
        // Set before the send, so TYPING reads 1 as soon as the statement is
        // over. A rate of 0 prints at once and the engine never reports the
        // end of typing, so it must not raise the flag.
        if (*rate != 0 && !text.empty()) input_state::set_typing(true);
    }

    const std::uint8_t layer = ctx.get_current_layer();
    const interp::LayerTextState position = ctx.get_layer_text_state(layer);
    const interp::LayerTextState state = ctx.get_layer_text_state(layer);
    PrintCmd command;
    command.text = text;
    command.x = wrapping_add(position.origin_x, position.cursor_x);
    command.y = wrapping_add(position.origin_y, position.cursor_y);
    command.no_newline = s.no_newline;
    command.word_wrap = s.words;
    command.rate = rate;
    command.layer = layer;
    if (state.window) {
        command.window_x1 = state.window->x1;
        command.window_y1 = state.window->y1;
        command.window_x2 = state.window->x2;
        command.window_y2 = state.window->y2;
    }
    send_or_report(ctx, texts::kGprintKeyword, std::move(command));

    const interp::ScreenSize screen = ctx.get_screen_dimensions();
    (void)ctx.advance_cursor_for_text(layer, text, state.font_width, state.font_height,
                                      static_cast<std::int32_t>(screen.width), s.words,
                                      !s.no_newline);
}

void exec_loadfont(const ast::Expr& file, const ast::Expr& name, ExecContext& ctx) {
    const std::string path = eval_expr(file, ctx).display_text();
    std::string font_name = eval_expr(name, ctx).display_text();
    io::IoResult<std::string> data =
        ctx.io_bus() != nullptr ? ctx.io_bus()->load_binary_base64(path, io::kFontCap)
                                : io::IoResult<std::string>(common::unexpected(std::string()));
    if (!data) {
        interp::runtime_error(ctx, texts::kLoadFontKeyword,
                              fmt::format(fmt::runtime(texts::kCannotReadFont), path, data.error()),
                              texts::kCannotReadFontHint);
        return;
    }
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr) {
        interp::graphics_error(ctx, texts::kLoadFontKeyword,
                               graphics_bus_text::kScreenNotInitialized);
        return;
    }
    const GraphicsBus::Status loaded =
        bus->load_font_blocking(std::move(font_name), std::move(*data));
    if (!loaded) interp::graphics_error(ctx, texts::kLoadFontKeyword, loaded.error());
}

void exec_setfont(const ast::Expr& name, const ast::Expr& size, ExecContext& ctx) {
    std::string font = eval_expr(name, ctx).display_text();
    const std::uint32_t points = to_size(eval_expr(size, ctx));
    const float ratio = width_ratio(font);
    send_or_report(ctx, texts::kSetFontKeyword,
                   SetFontCmd{.name = std::move(font), .size = points});
    const auto size_f = static_cast<float>(points);
    ctx.set_font_dimensions(ctx.get_current_layer(), saturate_to_i32(ratio * size_f),
                            saturate_to_i32(size_f * kLineHeightRatio));
}

void exec_font_reset(ExecContext& ctx) {
    send_or_report(
        ctx, texts::kFontResetKeyword,
        SetFontCmd{.name = std::string(texts::kBuiltinFontName), .size = kBuiltinFontSize});
    ctx.set_font_dimensions(ctx.get_current_layer(), kDefaultCellWidth, kDefaultCellHeight);
}

}  // namespace vezezavor::exec
