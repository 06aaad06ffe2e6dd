#pragma once
// What every statement that talks to the graphics engine shares: the value
// conversions of drawing arguments, the automatic frame around a drawing
// command, and the plain send that reports its failure under a keyword.
//
// None of the conversions fails: a value of the wrong kind gives 0 (or the
// zero point), never an error.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vezezavor/ast/expr.hpp"
#include "vezezavor/ast/graphics_records.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vozorode_protocol/gfx_command.hpp"

namespace vezezavor::exec {

// Colours, radii, indexes, modes: a Float truncated toward zero and clamped
// to the signed 32-bit range (NaN 0), an Integer's low 32 bits, else 0.
std::int32_t to_palette_index(const Value& value);
// Sizes, columns, rows, colour components, layer numbers: as above with the
// range 0 to 4294967295.
std::uint32_t to_size(const Value& value);
// Scale factors: a number as the nearest 32-bit float, else 0.
float to_scale(const Value& value);
// A number as a 64-bit float, else 0.
double to_float_or_zero(const Value& value);

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct LineEnds {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
};
// A Coordinate's first two components as palette indexes (a missing one 0);
// anything else (0, 0).
Point to_point(const Value& value);
// to_point(eval_expr(expr, ctx)) without making the Coordinate value when
// `expr` is a coordinate literal (a PSET's point), which saves an allocation
// per pixel.
Point eval_point(const ast::Expr& expr, ExecContext& ctx);
// A Range's two points, each coordinate its low 32 bits; anything else, or
// a point of fewer than two numbers, all zeros.
LineEnds to_line_ends(const Value& value);

std::vector<std::int32_t> eval_exprs_to_i32(std::span<const ast::Expr> exprs, ExecContext& ctx);
// Later names replace earlier ones.
void eval_named_floats(std::span<const ast::ParamAssignment> params, ExecContext& ctx,
                       std::map<std::string, double>& out);
std::vector<std::pair<double, double>> eval_float_pairs(std::span<const ast::ExprPair> pairs,
                                                        ExecContext& ctx);

// Sends one drawing command, opening and closing a frame around it when no
// frame is open (only the outermost frame reaches the engine). Failures are
// reported as "Auto-frame begin", "Draw" or "Auto-frame end"; after a failed
// opening nothing is sent.
void send_in_auto_frame(ExecContext& ctx, vozorode_protocol::GfxCommand command);
// PSET and PRESET: inside an open frame the pixel joins the bus's batch of
// pixels; otherwise as send_in_auto_frame.
void send_pixel_in_auto_frame(ExecContext& ctx, const vozorode_protocol::PsetCmd& pixel);
// Sends one command without a frame; a failure is reported with `keyword`
// as the operation.
void send_or_report(ExecContext& ctx, std::string_view keyword,
                    vozorode_protocol::GfxCommand command);

}  // namespace vezezavor::exec
