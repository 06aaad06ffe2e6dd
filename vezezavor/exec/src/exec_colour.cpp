// COLOR and PALETTE: one command each, sent without a frame. PALETTE also
// keeps the interpreter's copy of the palette, which scenes save and restore.

#include <fmt/format.h>

#include "executors_graphics.hpp"
#include "gfx_support.hpp"
#include "texts_graphics.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/palette.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

using namespace vozorode_protocol;

// A colour number below this carries no alpha byte and is made opaque.
constexpr std::uint32_t kFirstPackedWithAlpha = 0x01000000u;
// COLOR's background -1 means none.
constexpr ColorIndex kNoBackground = -1;

// Keeps the low 8 bits, so a channel value of 300 becomes 44.
std::uint8_t low_byte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value);
}

// A non-number gives opaque black. A number below kFirstPackedWithAlpha, such as 0xFF0000, is OR'd
// with kOpaqueBlack. A larger one, such as 0x80FF0000, is used as it is.
palette::PackedColor one_component_color(const Value& value) {
    if (!value.is_number()) return palette::kOpaqueBlack;
    const std::uint32_t rgb = to_size(value);
    return rgb < kFirstPackedWithAlpha ? (rgb | palette::kOpaqueBlack) : rgb;
}

}  // namespace

// The foreground is always sent, and the background only when given.
void exec_gfx_color(const ast::Expr& fg, const std::optional<ast::Expr>& bg, ExecContext& ctx) {
    SetTextColorCmd command{.fg = to_palette_index(eval_expr(fg, ctx))};
    if (bg) {
        const Value value = eval_expr(*bg, ctx);
        const ColorIndex background = to_palette_index(value);
        // A numeric background of -1 leaves bg unset, so COLOR 7, -1 changes only the foreground.
        // A non-number background is always passed on.
        if (!value.is_number() || background != kNoBackground) command.bg = background;
    }
    send_or_report(ctx, texts::kColorKeyword, command);
}

void exec_palette(const ast::Expr& index, std::span<const ast::Expr> components, ExecContext& ctx) {
    const std::int32_t number = to_palette_index(eval_expr(index, ctx));
    // The unsigned cast sends negatives to the error too: -1 becomes 4294967295. The components
    // are not evaluated when the index is bad.
    if (static_cast<std::uint32_t>(number) >= 256) {
        interp::runtime_error(ctx, texts::kPaletteKeyword,
                              fmt::format(fmt::runtime(texts::kPaletteIndexRange), number));
        return;
    }
    palette::PackedColor color = palette::kOpaqueBlack;
    // One component is a packed number. Three are red, green and blue with alpha 255. Four add
    // alpha. Any other count is an error and nothing is stored or sent.
    switch (components.size()) {
        case 1:
            color = one_component_color(eval_expr(components[0], ctx));
            break;
        case 3:
        case 4: {
            std::uint8_t channels[4] = {0, 0, 0, 255};
            for (std::size_t i = 0; i < components.size(); ++i)
                channels[i] = low_byte(to_size(eval_expr(components[i], ctx)));
            color = palette::pack(channels[0], channels[1], channels[2], channels[3]);
            break;
        }
        default:
            interp::runtime_error(
                ctx, texts::kPaletteKeyword,
                fmt::format(fmt::runtime(texts::kPaletteComponentCount), components.size()),
                texts::kPaletteComponentHint);
            return;
    }
    const auto entry = static_cast<std::uint8_t>(number);
    // The interpreter's copy is updated before the send, whatever the send's outcome.
    if (GraphicsBus* bus = ctx.graphics()) bus->palette().set(entry, color);
    // The channels are read back from the packed colour, so the command matches the stored copy.
    send_or_report(ctx, texts::kPaletteKeyword,
                   SetPaletteCmd{.index = entry,
                                 .r = palette::red(color),
                                 .g = palette::green(color),
                                 .b = palette::blue(color),
                                 .a = palette::alpha(color)});
}

}  // namespace vezezavor::exec
