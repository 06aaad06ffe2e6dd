// PUTIMAGE: evaluates every expression once, in the order written, then
// sends one PutImage inside the automatic frame. Whether the image, frame or
// region exists is the engine's business.

#include <algorithm>
#include <array>
#include <cstdint>

#include "executors_image.hpp"
#include "gfx_support.hpp"

namespace vezezavor::exec {
namespace {

using namespace vozorode_protocol;
using TileGrid = std::vector<std::vector<std::int32_t>>;

// Frames are written from 1; 0 and 1 both name the first.
std::uint32_t frame_index(const Value& value) {
    const std::uint32_t n = to_size(value);
    // The zero test keeps 0 from wrapping to the largest uint32 value, and a written 3 gives index
    // 2.
    return n == 0 ? 0 : n - 1;
}

std::int32_t tile_number(const std::optional<Value>& element) {
    if (!element) return -1;
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(element->to_integer()));
    // Tiles in the array are numbered from 1, so 5 gives tile 4. A missing element, 0 or a
    // negative number gives -1.
    return v > 0 ? v - 1 : -1;
}

// A negative bound counts as larger than every index, so it clamps to the
// last one.
std::uint64_t clamp_bound(std::int32_t bound, std::uint64_t last) {
    // Sign-extending through int64 first turns -1 into the largest uint64, so min picks last. With
    // last 9, a bound of 3 stays 3 and 20 becomes 9.
    const auto widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(bound));
    return std::min(widened, last);
}

// a(r, c) for r from r1 to r2 and c from c1 to c2, clamped to the array.
TileGrid read_tile_grid(const Value& array, std::int32_t c1, std::int32_t r1, std::int32_t c2,
                        std::int32_t r2) {
    TileGrid grid;
    // Anything but an array of at least two dimensions yields an empty grid.
    if (!array.is_array()) return grid;
    const ArrayRef ref = array.as_array();
    const std::vector<std::size_t> shape = ref.shape();
    if (shape.size() < 2) return grid;
    // Bounds are zero-based indexes: rows into dimension 0 and columns into dimension 1. A 10 by 8
    // array with c1=2, r1=1, c2=20, r2=3 gives 3 rows of 6 tiles.
    const std::uint64_t last_row = shape[0] == 0 ? 0 : shape[0] - 1;
    const std::uint64_t last_col = shape[1] == 0 ? 0 : shape[1] - 1;
    const std::uint64_t row_start = clamp_bound(r1, last_row);
    const std::uint64_t row_end = clamp_bound(r2, last_row);
    const std::uint64_t col_start = clamp_bound(c1, last_col);
    const std::uint64_t col_end = clamp_bound(c2, last_col);
    // A reversed row range such as r1=5, r2=2 yields no rows at all.
    if (row_start > row_end) return grid;
    grid.reserve(row_end - row_start + 1);
    for (std::uint64_t r = row_start; r <= row_end; ++r) {
        std::vector<std::int32_t>& row = grid.emplace_back();
        // A reversed column range still yields one empty row for each selected row.
        if (col_start > col_end) continue;
        row.reserve(col_end - col_start + 1);
        for (std::uint64_t c = col_start; c <= col_end; ++c) {
            row.push_back(
                tile_number(ref.get({static_cast<std::size_t>(r), static_cast<std::size_t>(c)})));
        }
    }
    return grid;
}

Vec2f eval_vec2(const ast::ExprPair& pair, ExecContext& ctx) {
    // Separate statements fix the evaluation order to first, then second.
    const float x = to_scale(eval_expr(pair.first, ctx));
    const float y = to_scale(eval_expr(pair.second, ctx));
    return Vec2f{.x = x, .y = y};
}

}  // namespace

void exec_putimage(const ast::Expr& position, const ast::Expr& image,
                   const std::optional<ast::Expr>& frame, const ast::ImageModifiers& modifiers,
                   ExecContext& ctx) {
    PutImageCmd cmd;
    const Point at = to_point(eval_expr(position, ctx));
    cmd.x = at.x;
    cmd.y = at.y;
    cmd.texture = eval_expr(image, ctx).display_text();
    if (frame) cmd.frame = frame_index(eval_expr(*frame, ctx));
    if (modifiers.alpha) cmd.alpha = to_scale(eval_expr(*modifiers.alpha, ctx));
    if (modifiers.scale) cmd.scale = eval_vec2(*modifiers.scale, ctx);
    if (modifiers.scale_to) cmd.scale_to = eval_vec2(*modifiers.scale_to, ctx);
    if (modifiers.rotate) {
        cmd.rotate = to_scale(eval_expr(modifiers.rotate->angle, ctx));
        if (modifiers.rotate->origin) cmd.rotate_origin = eval_vec2(*modifiers.rotate->origin, ctx);
    }
    if (modifiers.region) {
        const std::vector<std::int32_t> r = eval_exprs_to_i32(*modifiers.region, ctx);
        cmd.region = Rect{.x1 = r[0], .y1 = r[1], .x2 = r[2], .y2 = r[3]};
    }
    cmd.flip_x = modifiers.flip_x;
    cmd.flip_y = modifiers.flip_y;
    // The layer comes from the context, not from any modifier.
    cmd.layer = ctx.get_current_layer();
    if (modifiers.map) {
        const Value array = eval_expr((*modifiers.map)[0], ctx);
        const std::vector<std::int32_t> b =
            eval_exprs_to_i32(std::span<const ast::Expr>(modifiers.map->data() + 1, 4), ctx);
        // The four bounds follow the array in the order c1, r1, c2, r2.
        cmd.map = read_tile_grid(array, b[0], b[1], b[2], b[3]);
        // A map replaces frame and region in the command, although their expressions were already
        // evaluated above.
        cmd.frame.reset();
        cmd.region.reset();
    }
    send_in_auto_frame(ctx, std::move(cmd));
}

}  // namespace vezezavor::exec
