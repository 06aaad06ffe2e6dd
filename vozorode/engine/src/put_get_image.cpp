// PutImage draws an image, a frame or region of it, or a grid of its frames
// onto a target; GetImage copies a rectangle of a layer into a new image.
#include "vozorode/engine.hpp"
#include "vozorode/frame_renderer.hpp"

#include <cmath>
#include <cstdlib>
#include <tuple>

namespace vozorode {

namespace proto = vozorode_protocol;

namespace {
// Rotations whose size is at or below this count as none, so the plain copy paths are used.
constexpr float kNoRotation = 1e-4f;

// Frame size and how many whole frames fit across the image.
struct FrameGeometry {
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::uint32_t columns = 0;
};

// An image without frame sizes is one frame. Columns are floored: width 100 with 32-pixel frames
// gives 3 columns, and width 20 gives 0. A zero frame width leaves columns at 1.
FrameGeometry frame_geometry(const ImageData& image) {
    FrameGeometry geometry{image.frame_width.value_or(image.width),
                           image.frame_height.value_or(image.height), 1};
    if (geometry.frame_width != 0) geometry.columns = image.width / geometry.frame_width;
    return geometry;
}

// Frames are numbered row by row; columns must be nonzero. Frame 7 with 3 columns of 32x32 gives x
// = 1 * 32 = 32 and y = 2 * 32 = 64.
Rect frame_source(std::uint64_t frame, const FrameGeometry& geometry) {
    return Rect{static_cast<std::int32_t>((frame % geometry.columns) * geometry.frame_width),
                static_cast<std::int32_t>((frame / geometry.columns) * geometry.frame_height),
                geometry.frame_width, geometry.frame_height};
}

// Maps fractions (fu, fv) in 0..1 to a point from the top-left corner and its two edges. The
// bottom-right corner is not read, which is exact when the quad is a parallelogram, as a rotated
// or flipped rectangle is.
Vec2 lerp_quad(const CornerQuad& corners, float fu, float fv) {
    const Vec2 tl = corners[0], tr = corners[1], bl = corners[2];
    return Vec2{tl.x + fu * (tr.x - tl.x) + fv * (bl.x - tl.x),
                tl.y + fu * (tr.y - tl.y) + fv * (bl.y - tl.y)};
}
}  // namespace

// Pending pset pixels are flushed first so they land on the target before the image is drawn over
// them.
void GfxEngine::exec_put_image(const proto::PutImageCmd& command) {
    flush_pset_buffer();
    const Layer target = resolve_target(command.layer);
    const ImageData* image = texture_store_.get_image_data(command.texture);
    std::optional<FrameGeometry> geometry;
    // Frame geometry is needed only for the map grid, and only when the image's size is known.
    if (command.map && image) geometry = frame_geometry(*image);
    Rect source{};
    std::uint32_t dest_width = 0;
    std::uint32_t dest_height = 0;
    if (image) {
        if (command.region) {
            const auto& r = *command.region;
            // A second corner before the first gives an empty region, not a
            // wrapped-around size.
            const auto extent = [](std::int32_t from, std::int32_t to) {
                return to > from ? static_cast<std::uint32_t>(std::int64_t{to} - from) : 0u;
            };
            // Example: x1 = 10 and x2 = 4 give a width of 0.
            source = Rect{r.x1, r.y1, extent(r.x1, r.x2), extent(r.y1, r.y2)};
        } else if (command.frame) {
            const FrameGeometry frames = frame_geometry(*image);
            // An image narrower than its frame has no frame to show.
            if (frames.columns == 0) return;
            source = frame_source(*command.frame, frames);
        } else {
            source = Rect{0, 0, image->width, image->height};
        }
        if (command.scale_to) {
            dest_width = saturate_u32(command.scale_to->x);
            dest_height = saturate_u32(command.scale_to->y);
        } else if (command.scale) {
            dest_width = saturate_u32(static_cast<float>(source.w) * command.scale->x);
            dest_height = saturate_u32(static_cast<float>(source.h) * command.scale->y);
        } else {
            dest_width = source.w;
            dest_height = source.h;
        }
    }
    const float rotation = command.rotate.value_or(0.0f);
    // An image drawn into is copied from its render target; making its
    // sprite texture too would upload the whole picture again each time.
    auto texture = texture_store_.image_render_handle(command.texture);
    if (!texture) texture = texture_store_.ensure_sprite_handle(command.texture, *renderer_);
    if (!texture) return;
    // A NaN or non-positive alpha gives 0, and values at or above 1 clamp to 255; 0.5 scales to
    // 127.5, which truncates to 127.
    std::uint8_t alpha = 255;
    if (command.alpha) {
        const float scaled = *command.alpha * 255.0f;
        alpha = !(scaled > 0.0f) ? 0 : static_cast<std::uint8_t>(std::min(scaled, 255.0f));
    }
    renderer_->set_texture_alpha(*texture, alpha);

    std::optional<TextureHandle> render_target = layer_manager_.target(target);
    const std::string* bound_image = nullptr;
    // A virtual target draws into its bound image's render texture. An ordinary layer without a
    // texture is created at screen size.
    if (target >= state::kFirstVirtualTarget) {
        bound_image = texture_store_.virtual_layer_image(target);
        if (!render_target && bound_image)
            render_target = texture_store_.ensure_image_render_handle(*bound_image, *renderer_);
    } else if (!render_target) {
        layer_manager_.ensure_layer(target, state_.screen_width, state_.screen_height, *renderer_);
        render_target = layer_manager_.target(target);
    }
    if (!render_target) return;
    // gamepad_drawn_ is reset only when the drawing really goes to the gamepad layer's own
    // texture.
    if (target == state::kGamepadLayer && render_target == layer_manager_.target(target))
        gamepad_drawn_.reset();
    std::optional<std::pair<float, float>> rotate_origin;
    if (command.rotate_origin)
        rotate_origin = std::pair{command.rotate_origin->x, command.rotate_origin->y};
    const bool transformed = command.flip_x || command.flip_y || std::fabs(rotation) > kNoRotation;

    if (command.map && geometry) {
        // An image narrower than its frame has no tiles to draw.
        if (geometry->columns == 0) return;
        std::uint32_t tile_width = geometry->frame_width;
        std::uint32_t tile_height = geometry->frame_height;
        if (command.scale_to) {
            tile_width = saturate_u32(command.scale_to->x);
            tile_height = saturate_u32(command.scale_to->y);
        } else if (command.scale) {
            tile_width = saturate_u32(static_cast<float>(geometry->frame_width) * command.scale->x);
            tile_height =
                saturate_u32(static_cast<float>(geometry->frame_height) * command.scale->y);
        }
        const auto& grid = *command.map;
        const std::size_t rows = grid.size();
        // The first row's length sets the grid width used for the whole quad; later rows can be
        // longer or shorter and are drawn as they are.
        const std::size_t grid_columns = rows == 0 ? 0 : grid.front().size();
        const float whole_width = static_cast<float>(tile_width) * static_cast<float>(grid_columns);
        const float whole_height = static_cast<float>(tile_height) * static_cast<float>(rows);
        const auto whole = compute_transformed_quad_with_origin(
            rotate_origin, command.flip_x, command.flip_y, static_cast<float>(command.x),
            static_cast<float>(command.y), whole_width, whole_height, rotation);
        (void)renderer_->draw_to_texture(*render_target, [&](DrawingContext& context) {
            for (std::size_t r = 0; r < rows; ++r) {
                for (std::size_t i = 0; i < grid[r].size(); ++i) {
                    const std::int32_t n = grid[r][i];
                    // Negative tile numbers leave their cell empty.
                    if (n < 0) continue;
                    const Rect tile_source = frame_source(static_cast<std::uint64_t>(n), *geometry);
                    if (!transformed) {
                        // Offsets are computed in 64 bits before narrowing back to 32.
                        const Rect destination{
                            static_cast<std::int32_t>(command.x +
                                                      static_cast<std::int64_t>(tile_width) * i),
                            static_cast<std::int32_t>(command.y +
                                                      static_cast<std::int64_t>(tile_height) * r),
                            tile_width, tile_height};
                        context.copy_texture(*texture, tile_source, destination);
                        continue;
                    }
                    // Each tile's corners are fractions of the whole grid's quad, so the grid
                    // rotates as one piece. Flipping mirrors the fractions: with 4 columns, tile 0
                    // under flip_x spans fu 0.75 to 1.0.
                    const float c = static_cast<float>(grid_columns);
                    const float rr = static_cast<float>(rows);
                    float fu0 = static_cast<float>(i) / c, fu1 = static_cast<float>(i + 1) / c;
                    float fv0 = static_cast<float>(r) / rr, fv1 = static_cast<float>(r + 1) / rr;
                    if (command.flip_x) std::tie(fu0, fu1) = std::pair{1.0f - fu1, 1.0f - fu0};
                    if (command.flip_y) std::tie(fv0, fv1) = std::pair{1.0f - fv1, 1.0f - fv0};
                    const CornerQuad corners{
                        lerp_quad(whole.corners, fu0, fv0), lerp_quad(whole.corners, fu1, fv0),
                        lerp_quad(whole.corners, fu0, fv1), lerp_quad(whole.corners, fu1, fv1)};
                    context.copy_texture_quad(*texture, tile_source, corners, whole.tex_coords);
                }
            }
        });
    } else {
        // Without image data there is no size to draw at.
        if (!image) return;
        if (transformed) {
            const auto quad = compute_transformed_quad_with_origin(
                rotate_origin, command.flip_x, command.flip_y, static_cast<float>(command.x),
                static_cast<float>(command.y), static_cast<float>(dest_width),
                static_cast<float>(dest_height), rotation);
            (void)renderer_->draw_to_texture(*render_target, [&](DrawingContext& context) {
                context.copy_texture_quad(*texture, source, quad.corners, quad.tex_coords);
            });
        } else {
            const Rect destination{command.x, command.y, dest_width, dest_height};
            (void)renderer_->draw_to_texture(*render_target, [&](DrawingContext& context) {
                context.copy_texture(*texture, source, destination);
            });
        }
    }
    // The bound image's picture has just changed, so its sprite handle is dropped.
    if (target >= state::kFirstVirtualTarget && bound_image)
        texture_store_.invalidate_sprite_handle(*bound_image, *renderer_);
}

std::optional<GfxEvent> GfxEngine::exec_get_image(const proto::GetImageCmd& command) {
    const Layer target = resolve_target(command.layer);
    // A zero-width or zero-height region yields no image and no event.
    if (command.x1 == command.x2 || command.y1 == command.y2) return std::nullopt;
    // Only targets with their own texture can be read; a virtual target without one gives nothing.
    auto source = layer_manager_.target(target);
    if (!source) return std::nullopt;
    // Corners may come in either order: x1 = 50 and x2 = 10 give x = 10 and width 40, computed in
    // 64 bits.
    const auto span = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::uint32_t>(std::llabs(std::int64_t{b} - a));
    };
    const Rect region{std::min(command.x1, command.x2), std::min(command.y1, command.y2),
                      span(command.x1, command.x2), span(command.y1, command.y2)};
    auto copied = renderer_->copy_texture_region(*source, region);
    if (!copied) {
        report_image_refused(command.name, region.w, region.h, copied.error());
        return std::nullopt;
    }
    // The copy is stored under the command's name, and the event reports its size.
    texture_store_.insert_gpu_texture(command.name, *copied, region.w, region.h, *renderer_);
    return GfxEvent::ResourceLoaded{command.name, region.w, region.h};
}

}  // namespace vozorode
