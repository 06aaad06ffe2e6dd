// SCREEN, SCREEN TEXT, BEGIN FRAME and END FRAME.

#include <fmt/format.h>

#include "executors_graphics.hpp"
#include "gfx_support.hpp"
#include "texts_graphics.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/messages.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vozorode_protocol/gfx_command.hpp"

namespace vezezavor::exec {
namespace {

struct ScreenMode {
    std::int32_t mode;
    std::uint32_t width;
    std::uint32_t height;
};

constexpr ScreenMode kScreenModes[] = {
    {0, 640, 400}, {1, 320, 200},  {2, 640, 200},  {7, 320, 200},  {8, 640, 200},
    {9, 640, 350}, {10, 640, 350}, {11, 640, 480}, {12, 640, 480}, {13, 320, 200},
};

constexpr std::uint32_t kDefaultWidth = 800;
constexpr std::uint32_t kDefaultHeight = 600;
constexpr std::int32_t kFontCellWidth = 8;
constexpr std::int32_t kFontCellHeight = 10;

const ScreenMode* find_mode(std::int32_t mode) {
    for (const ScreenMode& entry : kScreenModes) {
        if (entry.mode == mode) return &entry;
    }
    return nullptr;
}

std::uint32_t size_or(const std::optional<ast::Expr>& expr, std::uint32_t fallback,
                      ExecContext& ctx) {
    return expr ? to_size(eval_expr(*expr, ctx)) : fallback;
}

float scale_or_one(const std::optional<ast::Expr>& expr, ExecContext& ctx) {
    return expr ? to_scale(eval_expr(*expr, ctx)) : 1.0f;
}

// The tick thread gets a child context made at this moment, so it runs with
// this layer and screen size. It runs program code only now and then, so
// its context is a standby one: the program keeps its fast variables until
// a tick has program code to run. The engine runs at most one tick thread
// per player, so every successful SCREEN and SCREEN TEXT may ask.
void start_tick_thread(ExecContext& ctx) {
    if (interp::TickDriver* ticks = ctx.tick_driver())
        ticks->start(std::shared_ptr<ExecContext>(ctx.standby_child()));
}

// What every screen that opened shares.
void screen_opened(ExecContext& ctx) {
    start_tick_thread(ctx);
    ctx.set_font_dimensions(ctx.get_current_layer(), kFontCellWidth, kFontCellHeight);
}

}  // namespace

// Every expression is evaluated once: the size stored in the context is the
// one the window was asked for, even when an expression has side effects.
void exec_screen(const ast::Stmt::Screen& s, ExecContext& ctx) {
    const std::string title =
        s.title ? eval_expr(*s.title, ctx).display_text() : std::string(texts::kScreenTitle);
    GraphicsBus* bus = ctx.graphics();

    if (s.native) {
        if (bus == nullptr) {
            interp::graphics_error(ctx, texts::kScreenKeyword,
                                   graphics_bus_text::kScreenNotInitialized);
            return;
        }
        const GraphicsBus::Status opened =
            bus->init_screen_internal(0, 0, title, 1.0f, 1.0f, /*native=*/true);
        if (!opened) {
            interp::graphics_error(ctx, texts::kScreenKeyword, opened.error());
            return;
        }
        // The window request recorded the size the engine chose.
        ctx.set_screen_dimensions(input_state::get_screen_width(),
                                  input_state::get_screen_height());
        screen_opened(ctx);
        return;
    }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (s.mode) {
        const std::int32_t mode = to_palette_index(eval_expr(*s.mode, ctx));
        const ScreenMode* found = find_mode(mode);
        if (found == nullptr) {
            interp::runtime_error(ctx, texts::kScreenKeyword,
                                  fmt::format(fmt::runtime(texts::kUnknownScreenMode), mode),
                                  texts::kScreenModeHint);
            return;
        }
        width = found->width;
        height = found->height;
    } else {
        width = size_or(s.width, kDefaultWidth, ctx);
        height = size_or(s.height, kDefaultHeight, ctx);
    }
    const float scale_x = scale_or_one(s.scale_x, ctx);
    const float scale_y = scale_or_one(s.scale_y, ctx);
    // Refused before the request: a queued request would record the size in
    // SCREENWIDTH and SCREENHEIGHT before the engine could refuse it.
    if (!vozorode_protocol::screen_size_allowed(width, height)) {
        interp::runtime_error(
            ctx, texts::kScreenKeyword,
            fmt::format(fmt::runtime(vozorode_protocol::kScreenTooLarge), width, height,
                        vozorode_protocol::kMaxScreenSide, vozorode_protocol::kMaxScreenPixels),
            texts::kScreenTooLargeHint);
        return;
    }

    if (bus == nullptr) {
        interp::graphics_error(ctx, texts::kScreenKeyword,
                               graphics_bus_text::kScreenNotInitialized);
        return;
    }
    const GraphicsBus::Status opened =
        bus->init_screen_internal(width, height, title, scale_x, scale_y, /*native=*/false);
    if (!opened) {
        interp::graphics_error(ctx, texts::kScreenKeyword, opened.error());
        return;
    }
    ctx.set_screen_dimensions(width, height);
    screen_opened(ctx);
}

void exec_screen_text(const ast::Stmt::ScreenText& s, ExecContext& ctx) {
    const std::uint32_t columns = to_size(eval_expr(s.columns, ctx));
    const std::uint32_t rows = to_size(eval_expr(s.rows, ctx));
    const float scale_x = scale_or_one(s.scale_x, ctx);
    const float scale_y = scale_or_one(s.scale_y, ctx);
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr) {
        interp::graphics_error(ctx, texts::kScreenTextKeyword,
                               graphics_bus_text::kScreenNotInitialized);
        return;
    }
    const GraphicsBus::Status opened =
        bus->init_screen_text(columns, rows, s.modern, scale_x, scale_y);
    if (!opened) {
        interp::graphics_error(ctx, texts::kScreenTextKeyword, opened.error());
        return;
    }
    screen_opened(ctx);
}

void exec_begin_frame(ExecContext& ctx) {
    reset_statement_budget(ctx);
    GraphicsBus* bus = ctx.graphics();
    const GraphicsBus::Status begun =
        bus ? bus->begin_frame()
            : GraphicsBus::Status(
                  common::unexpected(std::string(graphics_bus_text::kScreenNotInitialized)));
    if (!begun) interp::graphics_error(ctx, texts::kBeginFrameKeyword, begun.error());
}

void exec_end_frame(ExecContext& ctx) {
    reset_statement_budget(ctx);
    GraphicsBus* bus = ctx.graphics();
    const GraphicsBus::Status ended =
        bus ? bus->end_frame()
            : GraphicsBus::Status(common::unexpected(std::string(graphics_bus_text::kNotInAFrame)));
    if (!ended) interp::graphics_error(ctx, texts::kEndFrameKeyword, ended.error());
}

}  // namespace vezezavor::exec
