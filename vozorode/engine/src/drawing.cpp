// The drawing commands, the pixel batch and the way any drawing reaches its
// target; the rasterising helpers they share.
#include "vozorode/drawing.hpp"

#include "vozorode/engine.hpp"
#include "vozorode/log.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vozorode {

namespace drawing {

// Converts by truncation toward zero: NaN gives 0, and anything at or past either int32 limit
// gives that limit. For example 2.9 gives 2, -2.9 gives -2, and 3e10 gives 2147483647.
std::int32_t saturate_to_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

namespace {
// Adds in double so that a sum past the int32 range clamps through saturate_to_i32 instead of
// wrapping; cx = 2147483647 with b = 5 stays 2147483647.
std::int32_t add(std::int32_t a, std::int64_t b) {
    return saturate_to_i32(static_cast<double>(a) + static_cast<double>(b));
}
}  // namespace

// Returns one horizontal span per row from cy - radius to cy + radius, so 2 * radius + 1 spans,
// each reaching floor(sqrt(r² - dy²)) either side of cx. For radius 2, rows cy - 2, cy - 1 and cy
// get half widths 0, 1 and 2 (sqrt 3 truncates to 1), and the lower rows mirror them. Radius 0
// gives one single-pixel span and a negative radius gives none.
std::vector<Span> circle_fill(std::int32_t cx, std::int32_t cy, std::int32_t radius) {
    std::vector<Span> spans;
    if (radius < 0) return spans;
    spans.reserve(2 * static_cast<std::size_t>(radius) + 1);
    const std::int64_t r = radius;
    for (std::int64_t dy = -r; dy <= r; ++dy) {
        // r² - dy² is formed as (r - dy) * (r + dy) in 64 bits, which is never negative inside the
        // loop and cannot overflow for any int32 radius.
        const auto half = saturate_to_i32(std::sqrt(static_cast<double>((r - dy) * (r + dy))));
        spans.push_back({add(cy, dy), add(cx, -std::int64_t{half}), add(cx, half)});
    }
    return spans;
}

// Midpoint circle walk over one octant, from (radius, 0) while x >= y, mirroring each step into
// eight points. Points repeat where octants meet: at y = 0 the second and third points are equal,
// and radius 0 yields the centre eight times.
std::vector<Point> circle_outline(std::int32_t cx, std::int32_t cy, std::int32_t radius) {
    std::vector<Point> points;
    if (radius < 0) return points;
    std::int64_t x = radius, y = 0, err = 0;
    while (x >= y) {
        points.push_back({add(cx, x), add(cy, y)});
        points.push_back({add(cx, y), add(cy, x)});
        points.push_back({add(cx, -y), add(cy, x)});
        points.push_back({add(cx, -x), add(cy, y)});
        points.push_back({add(cx, -x), add(cy, -y)});
        points.push_back({add(cx, -y), add(cy, -x)});
        points.push_back({add(cx, y), add(cy, -x)});
        points.push_back({add(cx, x), add(cy, -y)});
        ++y;
        err += 1 + 2 * y;
        // When this test turns positive, x steps one pixel inward. For radius 2, the first step
        // gives y = 1 and err = 3, and 2 * (3 - 2) + 1 = 3 > 0, so x becomes 1 and err 2. The
        // octant yields (2, 0) and (1, 1), and the next step ends the loop.
        if (2 * (err - x) + 1 > 0) {
            --x;
            err += 1 - 2 * x;
        }
    }
    return points;
}

// Joins each point to the next and the last back to the first, so n points give n edges. Two
// points give the same segment twice (a to b, then b to a), and fewer than two give none.
std::vector<Edge> polygon_outline(const std::vector<Point>& points) {
    std::vector<Edge> edges;
    if (points.size() < 2) return edges;
    edges.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % points.size()];
        edges.push_back({a.x, a.y, b.x, b.y});
    }
    return edges;
}

}  // namespace drawing

namespace proto = vozorode_protocol;
using palette::Rgba;

namespace {
void set_color(DrawingContext& context, Rgba color) {
    context.set_color(color.r, color.g, color.b, color.a);
}
}  // namespace

void GfxEngine::draw_to_current_target(Layer target, const DrawProcedure& draw) {
    draw_into_target(target, draw, false);
}

void GfxEngine::queue_shape(Layer target, const DrawProcedure& draw) {
    draw_into_target(target, draw, true);
}

// Shared by draw_to_current_target and queue_shape, which differ only in the queued flag choosing
// queue_draw_to_texture or draw_to_texture. Lookup order is an image bound to a virtual target,
// then an existing layer, then a new layer for real layers only. A virtual target with no image
// and no layer draws nothing.
void GfxEngine::draw_into_target(Layer target, const DrawProcedure& draw, bool queued) {
    const auto submit = [&](TextureHandle handle) {
        return queued ? renderer_->queue_draw_to_texture(handle, draw)
                      : renderer_->draw_to_texture(handle, draw);
    };
    // Virtual targets are resolved first: target 255 is also the on-screen
    // gamepad's layer, and drawing into an image must never land there.
    if (target >= state::kFirstVirtualTarget) {
        if (const std::string* name = texture_store_.virtual_layer_image(target)) {
            const std::string image = *name;
            auto handle = texture_store_.ensure_image_render_handle(image, *renderer_);
            if (!handle) return;
            (void)submit(*handle);
            // Runs after each drawing into the image, whatever the submit returned.
            texture_store_.invalidate_sprite_handle(image, *renderer_);
            return;
        }
    }
    if (auto handle = layer_manager_.target(target)) {
        // Drawing over the on-screen gamepad's layer lasts until its next
        // picture, drawn at once.
        if (target == state::kGamepadLayer) gamepad_drawn_.reset();
        (void)submit(*handle);
        return;
    }
    // A layer's first drawing makes it and is drawn at once.
    if (target < state::kFirstVirtualTarget)
        layer_manager_.draw_to_layer(target, state_.screen_width, state_.screen_height, *renderer_,
                                     draw);
}

void GfxEngine::clear_current_target(Layer target, proto::ColorIndex color) {
    const Rgba rgba = palette_.color(color);
    queue_shape(target, [rgba](DrawingContext& context) {
        set_color(context, rgba);
        context.clear();
    });
}

// Draws pixels collected while a frame was open, in their original order, as runs of consecutive
// pixels sharing a target. Targets [1, 1, 2, 1] give three runs, [1, 1], [2] and [1], so a target
// recurring later is visited again rather than merged. The choice between write_pixels and point
// drawing is made once per flush.
void GfxEngine::flush_pset_buffer() {
    if (state_.pset_buffer.empty()) return;
    // The pixels came after the text collected so far.
    flush_text();
    // The two lists trade places, so both keep their capacity from frame to
    // frame and the batch is empty even if drawing fails.
    auto& batch = flush_scratch_;
    batch.swap(state_.pset_buffer);
    state_.pset_buffer.clear();
    const bool fast = renderer_->supports_fast_write_pixel();
    const state::PendingPixel* run_start = batch.data();
    const state::PendingPixel* end = batch.data() + batch.size();
    while (run_start != end) {
        const state::PendingPixel* run_end = run_start + 1;
        while (run_end != end && run_end->target == run_start->target) ++run_end;
        if (fast)
            flush_run_fast(run_start, run_end);
        else
            flush_run_slow(run_start, run_end);
        run_start = run_end;
    }
    batch.clear();
}

// Sends the run in one write_pixels call, with palette colours resolved per pixel. A virtual
// target without a bound image, or any target whose handle cannot be had, drops the whole run.
// Real layers are ensured first.
void GfxEngine::flush_run_fast(const state::PendingPixel* first, const state::PendingPixel* last) {
    const Layer target = first->target;
    std::optional<TextureHandle> handle;
    std::string image;
    if (target >= state::kFirstVirtualTarget) {
        const std::string* name = texture_store_.virtual_layer_image(target);
        if (!name) return;
        image = *name;
        handle = texture_store_.ensure_image_render_handle(image, *renderer_);
    } else {
        layer_manager_.ensure_layer(target, state_.screen_width, state_.screen_height, *renderer_);
        handle = layer_manager_.target(target);
    }
    if (!handle) return;
    // The whole run reaches the texture in one transfer.
    auto& writes = pixel_writes_;
    writes.clear();
    writes.reserve(static_cast<std::size_t>(last - first));
    for (const auto* pixel = first; pixel != last; ++pixel) {
        const Rgba color = palette_.color(pixel->color);
        writes.push_back({pixel->x, pixel->y, color.r, color.g, color.b, color.a});
    }
    (void)renderer_->write_pixels(*handle, writes);
    // Only an image target leaves image non-empty, so layers skip the invalidation.
    if (!image.empty()) texture_store_.invalidate_sprite_handle(image, *renderer_);
}

// Queues one drawing for the run, in which each pixel sets its own colour before its point; real
// layers are ensured before queuing.
void GfxEngine::flush_run_slow(const state::PendingPixel* first, const state::PendingPixel* last) {
    const Layer target = first->target;
    if (target < state::kFirstVirtualTarget)
        layer_manager_.ensure_layer(target, state_.screen_width, state_.screen_height, *renderer_);
    queue_shape(target, [&](DrawingContext& context) {
        for (const auto* pixel = first; pixel != last; ++pixel) {
            set_color(context, palette_.color(pixel->color));
            context.draw_point(pixel->x, pixel->y);
        }
    });
}

// The target is resolved when the command arrives, so batched pixels keep their layer even if the
// current layer changes before the flush. Outside a frame the point is queued at once.
void GfxEngine::exec_pset(const proto::PsetCmd& command) {
    const Layer target = resolve_target(command.layer);
    if (state_.frame_depth != 0) {
        state_.pset_buffer.push_back({command.x, command.y, command.color, target});
        return;
    }
    const Rgba color = palette_.color(command.color);
    queue_shape(target, [&](DrawingContext& context) {
        set_color(context, color);
        context.draw_point(command.x, command.y);
    });
}

void GfxEngine::exec_line(const proto::LineCmd& command) {
    // Pending pixels are flushed first so they stay beneath the line or box.
    flush_pset_buffer();
    const Layer target = resolve_target(command.layer);
    const Rgba color = palette_.color(command.color);
    const std::optional<Rgba> fill =
        command.fill ? std::optional<Rgba>(palette_.color(*command.fill)) : std::nullopt;
    queue_shape(target, [&](DrawingContext& context) {
        if (!command.is_box) {
            set_color(context, color);
            context.draw_line(command.x1, command.y1, command.x2, command.y2);
            return;
        }
        // Corners may come in any order: x1 = 10, x2 = 3 give left 3 and width 8.
        const std::int32_t left = std::min(command.x1, command.x2);
        const std::int32_t top = std::min(command.y1, command.y2);
        // Both corners are inclusive; the difference is taken in 64 bits.
        const auto extent = [](std::int32_t a, std::int32_t b) {
            const std::int64_t size = std::abs(std::int64_t{b} - a) + 1;
            // Only the full span from -2147483648 to 2147483647, 2^32 wide, exceeds uint32 and
            // clamps to 4294967295.
            return static_cast<std::uint32_t>(
                std::min<std::int64_t>(size, std::numeric_limits<std::uint32_t>::max()));
        };
        const std::uint32_t width = extent(command.x1, command.x2);
        const std::uint32_t height = extent(command.y1, command.y2);
        if (fill) {
            set_color(context, *fill);
            context.fill_rect(left, top, width, height);
        }
        set_color(context, color);
        context.draw_rect(left, top, width, height);
    });
}

void GfxEngine::exec_circle(const proto::CircleCmd& command) {
    // The flush comes before the radius check, so even a rejected circle draws the waiting pixels.
    flush_pset_buffer();
    // A negative or absurd radius draws nothing, with or without a fill.
    if (command.radius < 0 || command.radius > drawing::kMaxCircleRadius) return;
    const Layer target = resolve_target(command.layer);
    const Rgba color = palette_.color(command.color);
    const std::optional<Rgba> fill =
        command.fill ? std::optional<Rgba>(palette_.color(*command.fill)) : std::nullopt;
    queue_shape(target, [&](DrawingContext& context) {
        // The fill is drawn as one horizontal line per span, and the outline points are drawn over
        // it.
        if (fill) {
            set_color(context, *fill);
            for (const auto& span : drawing::circle_fill(command.x, command.y, command.radius))
                context.draw_line(span.x_left, span.y, span.x_right, span.y);
        }
        set_color(context, color);
        for (const auto& point : drawing::circle_outline(command.x, command.y, command.radius))
            context.draw_point(point.x, point.y);
    });
}

void GfxEngine::exec_polygon(const proto::PolygonCmd& command) {
    flush_pset_buffer();
    const Layer target = resolve_target(command.layer);
    // The layer is ensured before the vertex check, so a polygon with fewer than three vertices
    // still creates its layer.
    if (target < state::kFirstVirtualTarget)
        layer_manager_.ensure_layer(target, state_.screen_width, state_.screen_height, *renderer_);
    if (command.vertices.size() < 3) return;
    std::vector<Vec2> points;
    std::vector<Vec2> tex_coords;
    std::vector<drawing::Point> integer_points;
    bool textured = true;
    // Fill and texture use the float coordinates; the outline uses them saturated to int32.
    // textured stays true only if every vertex has both u and v, so coordinates read as 0 never
    // reach the textured path.
    for (const auto& vertex : command.vertices) {
        points.push_back({vertex.x, vertex.y});
        tex_coords.push_back({vertex.u.value_or(0.0f), vertex.v.value_or(0.0f)});
        integer_points.push_back(
            {drawing::saturate_to_i32(vertex.x), drawing::saturate_to_i32(vertex.y)});
        textured = textured && vertex.u && vertex.v;
    }
    const auto edges = drawing::polygon_outline(integer_points);
    const Rgba color = palette_.color(command.color);
    const std::optional<Rgba> fill =
        command.fill ? std::optional<Rgba>(palette_.color(*command.fill)) : std::nullopt;
    std::optional<TextureHandle> texture;
    if (command.texture) {
        texture = texture_store_.ensure_image_render_handle(*command.texture, *renderer_);
        // A texture name is tried as an image first, then as a sprite.
        if (!texture) texture = texture_store_.ensure_sprite_handle(*command.texture, *renderer_);
    }
    queue_shape(target, [&](DrawingContext& context) {
        if (texture && textured) {
            context.textured_polygon(*texture, points, tex_coords);
        } else if (fill) {
            set_color(context, *fill);
            context.fill_polygon(points);
        }
        // The outline is left out only when both a texture and a fill were given, even if the fill
        // branch drew instead of the texture; a texture alone keeps its outline.
        if (texture && fill) return;
        set_color(context, color);
        for (const auto& edge : edges) context.draw_line(edge.x1, edge.y1, edge.x2, edge.y2);
    });
}

// Every kind of clear stops the layer's animation, destroys its tilemap and resets the text
// cursor. A plain clear fills the target with the colour (index 0 by default). A found picture
// with no effect is stretched over a real layer, and an effect or custom shader starts a
// transition.
void GfxEngine::exec_cls(const proto::ClsCmd& command) {
    const Layer target = resolve_target(command.layer);
    // A plain clear wipes the whole target, so the pixels still waiting for
    // it are never drawn at all.
    if (!command.effect && !command.custom_shader && !command.target_image)
        std::erase_if(state_.pset_buffer, [target](const state::PendingPixel& pixel) {
            return pixel.target == target;
        });
    flush_pset_buffer();
    const proto::ColorIndex color = command.color.value_or(0);
    if (target < state::kFirstVirtualTarget)
        layer_manager_.ensure_layer(target, state_.screen_width, state_.screen_height, *renderer_);
    layer_manager_.clear_layer_animation(target, *renderer_);
    const bool transition = command.effect || command.custom_shader;
    // The transition starts from what is on screen, the map included.
    if (transition && layer_manager_.tilemap_mut(target)) bake_tilemap_to_layer(target);
    if (auto removed = layer_manager_.destroy_tilemap(target); removed && removed->map_texture)
        renderer_->destroy_texture(*removed->map_texture);
    std::optional<TextureHandle> target_texture;
    if (command.target_image) {
        // The picture is looked up only as a sprite; when it is not found, the code falls through
        // to a plain clear.
        target_texture = texture_store_.ensure_sprite_handle(*command.target_image, *renderer_);
        if (target_texture)
            log::write(log::Level::Debug, "vozorode::commands",
                       fmt::format("CLS TOIMAGE: found texture '{}' -> {}", *command.target_image,
                                   target_texture->to_string()));
        else
            log::write(log::Level::Warn, "vozorode::commands",
                       fmt::format("CLS TOIMAGE: texture '{}' not found!", *command.target_image));
    }
    const bool bound_to_image = target >= state::kFirstVirtualTarget &&
                                texture_store_.virtual_layer_image(target) != nullptr;
    if (transition) {
        const auto c = palette_.color(color);
        // Red goes in the low byte and alpha in the high byte: r = 0x11, g = 0x22, b = 0x33, a =
        // 0xFF give 0xFF332211.
        const std::uint32_t packed = std::uint32_t{c.r} | (std::uint32_t{c.g} << 8) |
                                     (std::uint32_t{c.b} << 16) | (std::uint32_t{c.a} << 24);
        start_cls_transition(command, target, packed, target_texture);
    } else if (target_texture) {
        // A virtual target has no layer to stretch the picture over (and
        // 255's layer is the on-screen gamepad's).
        auto handle = bound_to_image ? std::nullopt : layer_manager_.target(target);
        if (handle) {
            const Rect whole{0, 0, state_.screen_width, state_.screen_height};
            (void)renderer_->draw_to_texture(*handle, [&](DrawingContext& context) {
                context.set_color(0, 0, 0, 0);
                context.clear();
                context.copy_texture(*target_texture, std::nullopt, whole);
            });
        }
    } else {
        clear_current_target(target, color);
    }
    auto& text = state_.text_state(target);
    text.cursor_x = 0;
    text.cursor_y = 0;
}

}  // namespace vozorode
