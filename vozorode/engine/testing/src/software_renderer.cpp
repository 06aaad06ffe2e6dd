/*
 * Renders on the CPU into RGBA byte buffers so tests can run the engine without a GPU and inspect
 * pixels. Textures live in a map keyed by handle id. draw_to_texture hands a SoftDrawingContext to
 * the caller's procedure, which rasterises straight into the target texture. Screen drawing is
 * deferred: clear_screen and copy_to_screen queue entries, and present replays the queue in order
 * into frame_ and then empties it. Textures destroyed while still queued wait in retired_ until
 * that present. Shader calls only track names and assignments, and the tile-map and wrapped-layer
 * passes always fail.
 */
#include "vozorode/testing/software_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vozorode::testing {

// Pixels are stored row-major, four bytes each in r, g, b, a order. Coordinates off the texture
// read as a default Rgba8 instead of faulting, and read_pixels and draw_glyph depend on that for
// regions that extend past the texture.
Rgba8 SoftTexture::pixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= width ||
        static_cast<std::uint32_t>(y) >= height)
        return {};
    // The index is widened to size_t before multiplying so large textures cannot overflow 32-bit
    // arithmetic; in a 10-wide texture, (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
    const std::uint8_t* p =
        pixels.data() +
        (std::size_t{static_cast<std::uint32_t>(y)} * width + static_cast<std::uint32_t>(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Overwrites all four channels with no blending; writes off the texture are dropped silently.
void SoftTexture::put(std::int32_t x, std::int32_t y, Rgba8 color) {
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= width ||
        static_cast<std::uint32_t>(y) >= height)
        return;
    std::uint8_t* p =
        pixels.data() +
        (std::size_t{static_cast<std::uint32_t>(y)} * width + static_cast<std::uint32_t>(x)) * 4;
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    p[3] = color.a;
}

namespace {

// Integer mix of two channel values, where the +127 rounds to nearest: source 255, destination 0
// and alpha 128 give (32640 + 127) / 255 = 128.
std::uint8_t mix(std::uint8_t source, std::uint8_t destination, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((source * alpha + destination * (255 - alpha) + 127) / 255);
}

// Straight-alpha source-over: colour channels are mixed by source alpha, and the result alpha is a
// + da * (255 - a) / 255, rounded. Source alpha 128 over an opaque pixel gives 128 + 127 = 255, so
// an opaque background stays opaque.
Rgba8 over(Rgba8 source, Rgba8 destination) {
    const std::uint32_t a = source.a;
    return {mix(source.r, destination.r, a), mix(source.g, destination.g, a),
            mix(source.b, destination.b, a),
            static_cast<std::uint8_t>(a + (destination.a * (255 - a) + 127) / 255)};
}

}  // namespace

void SoftTexture::blend_over(std::int32_t x, std::int32_t y, Rgba8 color) {
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= width ||
        static_cast<std::uint32_t>(y) >= height)
        return;
    // Fully opaque colours skip the arithmetic and overwrite; fully transparent ones leave the
    // pixel untouched.
    if (color.a == 255) return put(x, y, color);
    if (color.a == 0) return;
    put(x, y, over(color, pixel(x, y)));
}

namespace {

// Where a textured shape takes its colours from: a region of a texture,
// sampled at the nearest texel.
struct Sampler {
    const SoftTexture* texture = nullptr;
    Rect region{};
    // Whether sampled texels blend onto the target or overwrite it; make_sampler sets it only when
    // both the context and the texture ask for blending.
    bool blend = true;
    // The texture's own alpha, multiplied into each sampled texel's alpha.
    std::uint8_t alpha = 255;

    // u and v are fractions of region: each is scaled by the region size, floored and clamped to
    // the last texel, so u = 1.0 still lands inside. With region.x 16 and width 8, u = 0.5 picks
    // column 20 and u = 1.0 picks column 23. The size - 1 clamp bound is valid only because
    // make_sampler rejects empty regions.
    Rgba8 sample(float u, float v) const {
        const auto clamp_texel = [](float t, std::int32_t origin, std::uint32_t size) {
            const double offset = std::floor(static_cast<double>(t) * size);
            const double clamped = std::clamp(offset, 0.0, static_cast<double>(size) - 1.0);
            return static_cast<std::int32_t>(origin + static_cast<std::int64_t>(clamped));
        };
        Rgba8 color =
            texture->pixel(clamp_texel(u, region.x, region.w), clamp_texel(v, region.y, region.h));
        // Texture alpha scales texel alpha with rounding, so texel alpha 255 under texture alpha
        // 128 becomes 128; at 255 the step is skipped.
        if (alpha != 255) color.a = static_cast<std::uint8_t>((color.a * alpha + 127) / 255);
        return color;
    }
};

// Returns nothing, and so the caller draws nothing, when the texture is missing or has no pixels,
// or the source region is empty. Without a source rect the whole texture is sampled.
std::optional<Sampler> make_sampler(const SoftTexture* texture, std::optional<Rect> source,
                                    bool blend_mode) {
    if (!texture || texture->width == 0 || texture->height == 0) return std::nullopt;
    Rect region = source.value_or(Rect{0, 0, texture->width, texture->height});
    if (region.w == 0 || region.h == 0) return std::nullopt;
    return Sampler{texture, region, blend_mode && texture->blend, texture->alpha};
}

// Chooses between source-over blending and a plain overwrite for one pixel.
void plot(SoftTexture& target, std::int32_t x, std::int32_t y, Rgba8 color, bool blend) {
    if (blend)
        target.blend_over(x, y, color);
    else
        target.put(x, y, color);
}

// Twice the signed area of triangle a, b, p: zero when p lies on line ab, with a sign that says
// which side of ab p is on. A point inside a triangle wound one way gets the same sign from all
// three edges.
double edge(Vec2 a, Vec2 b, double px, double py) {
    return (px - a.x) * (static_cast<double>(b.y) - a.y) -
           (py - a.y) * (static_cast<double>(b.x) - a.x);
}

// Pixel centres on an edge belong to exactly one of the two triangles that
// share it: the rule depends only on the edge's direction, which is reversed
// in the neighbour.
bool owns_edge(Vec2 a, Vec2 b) {
    const double dy = static_cast<double>(b.y) - a.y;
    const double dx = static_cast<double>(b.x) - a.x;
    return dy < 0 || (dy == 0 && dx > 0);
}

void textured_triangle(SoftTexture& target, std::array<Vec2, 3> p, std::array<Vec2, 3> uv,
                       const Sampler& sampler) {
    // A zero area means a degenerate triangle, and a non-finite one means a coordinate was
    // infinite or NaN; neither draws anything.
    double area = edge(p[0], p[1], p[2].x, p[2].y);
    if (area == 0 || !std::isfinite(area)) return;
    // Swapping two vertices flips the winding so that points inside give non-negative edge values.
    // Corners (0,0), (4,0), (0,4) give area 0 * 0 - 4 * 4 = -16, so p1 and p2 swap and area
    // becomes 16. The uvs swap with them so each vertex keeps its texture coordinate.
    if (area < 0) {
        std::swap(p[1], p[2]);
        std::swap(uv[1], uv[2]);
        area = -area;
    }
    // The bounding box is clipped to the target, from 0 up to width or height exclusive, so parts
    // off the target cost nothing and a triangle wholly left of or above the target gives an empty
    // loop.
    const auto lo = [](double v) { return std::max(0.0, std::floor(v)); };
    const double min_x = lo(std::min({p[0].x, p[1].x, p[2].x}));
    const double min_y = lo(std::min({p[0].y, p[1].y, p[2].y}));
    const double max_x =
        std::min<double>(target.width, std::ceil(std::max({p[0].x, p[1].x, p[2].x})));
    const double max_y =
        std::min<double>(target.height, std::ceil(std::max({p[0].y, p[1].y, p[2].y})));
    for (double y = min_y; y < max_y; ++y) {
        for (double x = min_x; x < max_x; ++x) {
            // Coverage is tested at pixel centres.
            const double cx = x + 0.5, cy = y + 0.5;
            const double w0 = edge(p[1], p[2], cx, cy);
            const double w1 = edge(p[2], p[0], cx, cy);
            const double w2 = edge(p[0], p[1], cx, cy);
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            // A centre exactly on an edge is kept only if that edge is owned, so two triangles
            // sharing a diagonal never both blend the same pixel.
            if ((w0 == 0 && !owns_edge(p[1], p[2])) || (w1 == 0 && !owns_edge(p[2], p[0])) ||
                (w2 == 0 && !owns_edge(p[0], p[1])))
                continue;
            // Dividing by the full area turns edge values into barycentric weights that sum to 1,
            // used to blend the three vertices' texture coordinates.
            const double l0 = w0 / area, l1 = w1 / area, l2 = w2 / area;
            const auto u = static_cast<float>(l0 * uv[0].x + l1 * uv[1].x + l2 * uv[2].x);
            const auto v = static_cast<float>(l0 * uv[0].y + l1 * uv[1].y + l2 * uv[2].y);
            plot(target, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                 sampler.sample(u, v), sampler.blend);
        }
    }
}

// Corners are in rect_corners order: top-left, top-right, bottom-left, bottom-right. The quad
// splits along the c1 to c2 diagonal into (c0, c1, c2) and (c1, c3, c2), which share that edge.
void textured_quad(SoftTexture& target, const CornerQuad& c, const CornerQuad& t,
                   const Sampler& sampler) {
    textured_triangle(target, {c[0], c[1], c[2]}, {t[0], t[1], t[2]}, sampler);
    textured_triangle(target, {c[1], c[3], c[2]}, {t[1], t[3], t[2]}, sampler);
}

// The far edges are summed in 64 bits so x + w cannot overflow int32 before the conversion to
// float.
CornerQuad rect_corners(Rect r) {
    const auto x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
    const auto x1 = static_cast<float>(std::int64_t{r.x} + r.w);
    const auto y1 = static_cast<float>(std::int64_t{r.y} + r.h);
    return {Vec2{x0, y0}, Vec2{x1, y0}, Vec2{x0, y1}, Vec2{x1, y1}};
}

// Texture coordinates in rect_corners order covering the whole sampler region, used when a
// destination rect is given instead of a quad.
constexpr CornerQuad kWholeSource = {Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}};

// Every pixel of [x0, x1] x [y0, y1] (inclusive, 64-bit) that lies on the target.
template <typename F>
void for_clipped(const SoftTexture& target, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                 std::int64_t y1, F&& f) {
    // Clamping can leave x0 > x1 or y0 > y1, and then the loops run zero times. Callers compute
    // inclusive ends such as x + w - 1 in 64 bits so the bounds cannot overflow.
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, std::int64_t{target.width} - 1);
    y1 = std::min<std::int64_t>(y1, std::int64_t{target.height} - 1);
    for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t x = x0; x <= x1; ++x)
            f(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
}

// A one-pixel line with both ends drawn. Only the stretch of the major axis
// that lies on the target is walked, so far-away ends cost nothing.
void line(SoftTexture& target, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
          Rgba8 color) {
    const std::int64_t dx = std::int64_t{x2} - x1, dy = std::int64_t{y2} - y1;
    // Ties go to the x axis, so a 45-degree line is walked along x.
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t major_from = x_major ? x1 : y1, major_to = x_major ? x2 : y2;
    const std::int64_t minor_from = x_major ? y1 : x1;
    const std::int64_t d_major = x_major ? dx : dy, d_minor = x_major ? dy : dx;
    const std::int64_t limit = x_major ? target.width : target.height;
    // The walked range is clipped to the target only along the major axis; minor coordinates that
    // fall off the target are dropped by blend_over.
    const std::int64_t lo = std::max<std::int64_t>(std::min(major_from, major_to), 0);
    const std::int64_t hi = std::min<std::int64_t>(std::max(major_from, major_to), limit - 1);
    for (std::int64_t m = lo; m <= hi; ++m) {
        std::int64_t minor = minor_from;
        // A zero major delta means both ends are the same point, which is plotted once at its own
        // minor coordinate.
        if (d_major != 0) {
            // The exact line rounded to the nearest pixel, halves away from zero.
            __int128 n = static_cast<__int128>(m - major_from) * d_minor;
            __int128 d = d_major;
            if (d < 0) {
                n = -n;
                d = -d;
            }
            // Rounds n / d to nearest, halves away from zero, by computing (2n + d) / (2d) on
            // magnitudes. From (0,0) to (4,1), x-major with d = 4: m = 1 gives (2 + 4) / 8 = 0 and
            // m = 2 gives (4 + 4) / 8 = 1, so the pixels are (0,0), (1,0), (2,1), (3,1), (4,1).
            const __int128 q = n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
            minor += static_cast<std::int64_t>(q);
        }
        const std::int64_t x = x_major ? m : minor, y = x_major ? minor : m;
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
        target.blend_over(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), color);
    }
}

// Even-odd scanline fill sampled at pixel centres.
template <typename Shade>
void polygon(SoftTexture& target, const std::vector<Vec2>& points, Shade&& shade) {
    // Fewer than three points enclose no area.
    if (points.size() < 3) return;
    double min_y = points[0].y, max_y = points[0].y;
    for (const auto& p : points) {
        min_y = std::min<double>(min_y, p.y);
        max_y = std::max<double>(max_y, p.y);
    }
    // NaN or infinite y values would make the row range meaningless, so nothing is drawn.
    if (!std::isfinite(min_y) || !std::isfinite(max_y)) return;
    // Rows run from floor(min_y), clipped at 0, up to ceil(max_y), clipped at the target height,
    // exclusive.
    const double first_row = std::max(0.0, std::floor(min_y));
    const double last_row = std::min<double>(target.height, std::ceil(max_y));
    std::vector<double> crossings;
    for (double row = first_row; row < last_row; ++row) {
        const double cy = row + 0.5;
        crossings.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The modulo closes the outline from the last point back to the first.
            const Vec2 a = points[i], b = points[(i + 1) % points.size()];
            // The half-open test counts a vertex lying exactly on the centre line for only one of
            // its two edges. It never counts horizontal edges, which also keeps the division below
            // from dividing by zero.
            if ((a.y <= cy && cy < b.y) || (b.y <= cy && cy < a.y))
                crossings.push_back(a.x + (cy - a.y) * (static_cast<double>(b.x) - a.x) /
                                              (static_cast<double>(b.y) - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        // Sorted crossings pair up into inside spans; an unpaired last crossing is ignored.
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // A pixel is filled when its centre x + 0.5 lies in [left, right). Crossings 1.2 and
            // 4.7 give from = ceil(0.7) = 1 and to = ceil(4.2) = 5, filling x 1 to 4, whose
            // centres 1.5 to 4.5 lie inside.
            const double from = std::max(0.0, std::ceil(crossings[i] - 0.5));
            const double to = std::min<double>(target.width, std::ceil(crossings[i + 1] - 0.5));
            for (double x = from; x < to; ++x)
                shade(static_cast<std::int32_t>(x), static_cast<std::int32_t>(row));
        }
    }
}

// Drawing context for one render target. Solid shapes use color_ and always blend over the target;
// only textured draws consult blend_mode_. Textures to sample are resolved through find_, which
// may return the target itself.
class SoftDrawingContext final : public DrawingContext {
  public:
    SoftDrawingContext(SoftTexture& target, std::function<const SoftTexture*(TextureHandle)> find)
        : target_(target), find_(std::move(find)) {}

    void set_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override {
        color_ = {r, g, b, a};
    }
    // Overwrites every pixel with the current colour without blending. Passing width and height as
    // inclusive ends works because for_clipped clamps them to width - 1 and height - 1.
    void clear() override {
        for_clipped(target_, 0, 0, target_.width, target_.height,
                    [&](std::int32_t x, std::int32_t y) { target_.put(x, y, color_); });
    }
    void draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
        line(target_, x1, y1, x2, y2, color_);
    }
    // A single blended pixel, dropped when off the target.
    void draw_point(std::int32_t x, std::int32_t y) override { target_.blend_over(x, y, color_); }
    void fill_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) override {
        if (w == 0 || h == 0) return;
        // The inclusive far corner is computed in 64 bits so x + w - 1 cannot overflow.
        for_clipped(target_, x, y, std::int64_t{x} + w - 1, std::int64_t{y} + h - 1,
                    [&](std::int32_t px, std::int32_t py) { target_.blend_over(px, py, color_); });
    }
    void draw_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) override {
        if (w == 0 || h == 0) return;
        const std::int64_t right = std::int64_t{x} + w - 1, bottom = std::int64_t{y} + h - 1;
        const auto paint = [&](std::int32_t px, std::int32_t py) {
            target_.blend_over(px, py, color_);
        };
        // Each outline pixel once, so a translucent outline has no darker corners.
        for_clipped(target_, x, y, right, y, paint);
        // The bottom row is drawn only when it differs from the top row, and the side columns span
        // only the rows between them. With width 1 the right column would repeat the left, so it
        // is skipped: a 1 by 5 rect paints y to y + 4 in one column, each pixel once.
        if (h > 1) for_clipped(target_, x, bottom, right, bottom, paint);
        if (h > 2) {
            for_clipped(target_, x, std::int64_t{y} + 1, x, bottom - 1, paint);
            if (w > 1) for_clipped(target_, right, std::int64_t{y} + 1, right, bottom - 1, paint);
        }
    }
    void copy_texture(TextureHandle texture, std::optional<Rect> source,
                      Rect destination) override {
        // The destination rect becomes a quad with whole-region texture coordinates, so scaling to
        // a destination of another size goes through the triangle rasteriser with nearest-texel
        // sampling.
        copy_texture_quad(texture, source, rect_corners(destination), kWholeSource);
    }
    void copy_texture_quad(TextureHandle texture, std::optional<Rect> source,
                           const CornerQuad& corners, const CornerQuad& tex_coords) override {
        with_source(texture, source, [&](const Sampler& sampler) {
            textured_quad(target_, corners, tex_coords, sampler);
        });
    }
    void fill_polygon(const std::vector<Vec2>& points) override {
        polygon(target_, points,
                [&](std::int32_t x, std::int32_t y) { target_.blend_over(x, y, color_); });
    }
    void textured_polygon(TextureHandle texture, const std::vector<Vec2>& points,
                          const std::vector<Vec2>& tex_coords) override {
        // At least a triangle is needed, and each point needs its own texture coordinate; extra
        // coordinates are ignored.
        if (points.size() < 3 || tex_coords.size() < points.size()) return;
        with_source(texture, std::nullopt, [&](const Sampler& sampler) {
            // Triangulates as a fan around points[0]: n points give n - 2 triangles (0, i, i + 1),
            // all sampling the whole texture.
            for (std::size_t i = 1; i + 1 < points.size(); ++i)
                textured_triangle(target_, {points[0], points[i], points[i + 1]},
                                  {tex_coords[0], tex_coords[i], tex_coords[i + 1]}, sampler);
        });
    }
    // Affects only later textured draws in this context.
    void set_blend_mode(bool blend) override { blend_mode_ = blend; }
    void draw_glyph(TextureHandle atlas, Rect source, std::int32_t x, std::int32_t y,
                    std::array<std::uint8_t, 3> tint, std::array<std::uint8_t, 3> under) override {
        const SoftTexture* found = find_(atlas);
        // Unlike with_source, an atlas that is the target itself is skipped rather than
        // snapshotted.
        if (!found || found == &target_) return;
        for (std::uint32_t row = 0; row < source.h; ++row) {
            for (std::uint32_t col = 0; col < source.w; ++col) {
                const Rgba8 texel = found->pixel(static_cast<std::int32_t>(source.x + col),
                                                 static_cast<std::int32_t>(source.y + row));
                const std::uint32_t a = texel.a;
                // Fully transparent texels leave the target pixel untouched.
                if (a == 0) continue;
                // Each channel is the texel multiplied by the tint, then mixed by texel alpha over
                // the fixed under colour, not over the existing target pixel, and the result is
                // written opaque. Texel red 255, tint 200, alpha 128 and under 0 give painted =
                // 200, then 200 * 128 / 255 = 100.
                const auto channel = [&](std::uint8_t t, int k) {
                    const std::uint32_t painted = t * std::uint32_t{tint[k]} / 255;
                    return static_cast<std::uint8_t>((painted * a + under[k] * (255 - a)) / 255);
                };
                const std::int64_t px = x + std::int64_t{col};
                const std::int64_t py = y + std::int64_t{row};
                // Bounds are checked in 64 bits before the cast so positions past int32 cannot
                // wrap onto the target.
                if (px < 0 || py < 0 || px >= target_.width || py >= target_.height) continue;
                target_.put(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py),
                            {channel(texel.r, 0), channel(texel.g, 1), channel(texel.b, 2), 255});
            }
        }
    }

  private:
    // A texture drawn into itself is read from a snapshot.
    template <typename F>
    void with_source(TextureHandle texture, std::optional<Rect> source, F&& draw) {
        const SoftTexture* found = find_(texture);
        if (!found) return;
        SoftTexture snapshot;
        // The copy lets sampling read the pixels as they were before the draw while writes land in
        // the target, so a texture drawn into itself never samples its own fresh output.
        if (found == &target_) {
            snapshot = *found;
            found = &snapshot;
        }
        // A missing texture or an empty region draws nothing and reports no error.
        if (auto sampler = make_sampler(found, source, blend_mode_)) draw(*sampler);
    }

    SoftTexture& target_;
    // Resolves handles to live textures; supplied by draw_to_texture.
    std::function<const SoftTexture*(TextureHandle)> find_;
    // Opaque white until set_color is called.
    Rgba8 color_{255, 255, 255, 255};
    bool blend_mode_ = true;
};

common::Result<void> missing_texture() {
    return common::unexpected(std::string("Texture not found"));
}

}  // namespace

const SoftTexture* SoftwareRenderer::texture(TextureHandle handle) const {
    auto it = textures_.find(handle.id);
    return it == textures_.end() ? nullptr : &it->second;
}

// present uses this lookup, so it also finds textures destroyed after being queued for the screen
// this frame, which stay in retired_ until the next present.
const SoftTexture* SoftwareRenderer::screen_texture(TextureHandle handle) const {
    if (const SoftTexture* live = texture(handle)) return live;
    auto it = retired_.find(handle.id);
    return it == retired_.end() ? nullptr : &it->second;
}

SoftTexture* SoftwareRenderer::find(TextureHandle handle) {
    auto it = textures_.find(handle.id);
    return it == textures_.end() ? nullptr : &it->second;
}

// Every new texture passes through here, and each side must be from 1 to kSoftMaxTextureSize. The
// check comes before an id is taken, so a rejected texture uses none; an accepted texture gets
// next_id_, which is then bumped.
common::Result<TextureHandle> SoftwareRenderer::add_texture(SoftTexture texture) {
    if (texture.width == 0 || texture.height == 0 || texture.width > kSoftMaxTextureSize ||
        texture.height > kSoftMaxTextureSize)
        return common::unexpected("Invalid texture size " + std::to_string(texture.width) + "x" +
                                  std::to_string(texture.height));
    const TextureHandle handle{next_id_++};
    textures_.emplace(handle.id, std::move(texture));
    ++counters_.textures_created;
    return handle;
}

common::Result<WindowInfo> SoftwareRenderer::create_window(std::uint32_t width,
                                                           std::uint32_t height,
                                                           const std::string& title, float, float,
                                                           bool) {
    // A preset window_error_ makes creation fail before any other check, letting tests simulate a
    // failed window.
    if (window_error_) return common::unexpected(*window_error_);
    if (width == 0 || height == 0 || width > kSoftMaxTextureSize || height > kSoftMaxTextureSize)
        return common::unexpected(std::string("Invalid window size"));
    has_window_ = true;
    title_ = title;
    logical_size_ = {width, height};
    // Scale and fullscreen are ignored; the frame buffer matches the requested size and starts all
    // zero.
    frame_ = SoftTexture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    return WindowInfo{width, height, 0.0f, 0.0f, 1.0f};
}

common::Result<void> SoftwareRenderer::set_window_title(const std::string& title) {
    title_ = title;
    return {};
}

common::Result<void> SoftwareRenderer::set_logical_size(std::uint32_t width, std::uint32_t height) {
    // Only stored; frame_ keeps its size, so output_size, which reports the frame buffer, is
    // unaffected.
    logical_size_ = {width, height};
    return {};
}

common::Result<PixelSize> SoftwareRenderer::output_size() {
    return PixelSize{frame_.width, frame_.height};
}

common::Result<TextureHandle> SoftwareRenderer::create_render_target(std::uint32_t width,
                                                                     std::uint32_t height) {
    // The upper bound is checked before the pixel vector is allocated, so an oversized request
    // fails without allocating; zero sizes are left to add_texture.
    if (width > kSoftMaxTextureSize || height > kSoftMaxTextureSize)
        return common::unexpected(std::string("Invalid texture size"));
    return add_texture(
        SoftTexture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)});
}

common::Result<TextureHandle> SoftwareRenderer::create_texture_from_pixels(
    std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels) {
    // The product is taken in 64 bits so large sizes cannot wrap around and match a short buffer.
    if (std::uint64_t{width} * height * 4 != pixels.size())
        return common::unexpected(std::string("Pixel data does not match the texture size"));
    return add_texture(SoftTexture{width, height, pixels});
}

common::Result<void> SoftwareRenderer::update_texture_pixels(
    TextureHandle handle, const std::vector<std::uint8_t>& pixels, std::uint32_t bytes_per_row) {
    SoftTexture* texture = find(handle);
    if (!texture) return missing_texture();
    const std::size_t row = std::size_t{texture->width} * 4;
    // The last row needs no padding: width 10 gives a 40-byte row, and with stride 48 and height 3
    // the buffer needs 48 * 2 + 40 = 136 bytes.
    const std::uint64_t needed =
        texture->height == 0 ? 0 : std::uint64_t{bytes_per_row} * (texture->height - 1) + row;
    // A stride shorter than a row would make the source rows overlap.
    if (bytes_per_row < row || pixels.size() < needed)
        return common::unexpected(std::string("Pixel data does not match the texture size"));
    for (std::uint32_t y = 0; y < texture->height; ++y)
        std::memcpy(texture->pixels.data() + y * row,
                    pixels.data() + std::size_t{y} * bytes_per_row, row);
    return {};
}

void SoftwareRenderer::destroy_texture(TextureHandle handle) {
    auto it = textures_.find(handle.id);
    if (it == textures_.end()) return;
    ++counters_.textures_destroyed;
    // The pixels of a texture still referenced by a queued screen quad move to retired_ so the
    // next present can draw them; otherwise they are dropped.
    const bool drawn = std::any_of(screen_draws_.begin(), screen_draws_.end(), [&](const auto& d) {
        const auto* quad = std::get_if<ScreenQuad>(&d);
        return quad && quad->texture.id == handle.id;
    });
    if (drawn) retired_.insert_or_assign(handle.id, std::move(it->second));
    textures_.erase(it);
}

std::optional<PixelSize> SoftwareRenderer::texture_size(TextureHandle handle) {
    const SoftTexture* texture = find(handle);
    if (!texture) return std::nullopt;
    return PixelSize{texture->width, texture->height};
}

void SoftwareRenderer::set_texture_alpha(TextureHandle handle, std::uint8_t alpha) {
    // Unknown handles are ignored. Alpha and blend are read when a sampler is made, so for screen
    // draws a change made before present also applies to quads queued earlier.
    if (SoftTexture* texture = find(handle)) texture->alpha = alpha;
}

void SoftwareRenderer::set_texture_blend(TextureHandle handle, bool blend) {
    if (SoftTexture* texture = find(handle)) texture->blend = blend;
}

common::Result<void> SoftwareRenderer::draw_to_texture(TextureHandle handle,
                                                       const DrawProcedure& draw) {
    SoftTexture* target = find(handle);
    if (!target) return common::unexpected(std::string("Target texture not found"));
    ++counters_.draw_to_texture;
    // The context looks up live textures only, so retired textures cannot be drawn into other
    // textures. The procedure runs before this call returns.
    SoftDrawingContext context(*target, [this](TextureHandle source) { return texture(source); });
    draw(context);
    return {};
}

common::Result<void> SoftwareRenderer::write_pixel(TextureHandle handle, std::int32_t x,
                                                   std::int32_t y, std::uint8_t r, std::uint8_t g,
                                                   std::uint8_t b, std::uint8_t a) {
    SoftTexture* texture = find(handle);
    if (!texture) return missing_texture();
    ++counters_.write_pixel;
    // Off-texture coordinates are dropped silently by put, yet the call still succeeds and is
    // counted.
    texture->put(x, y, {r, g, b, a});
    return {};
}

common::Result<void> SoftwareRenderer::write_pixels(TextureHandle texture,
                                                    std::span<const PixelWrite> pixels) {
    ++counters_.write_pixels;
    // Counted here, then passed to the base Renderer implementation.
    return Renderer::write_pixels(texture, pixels);
}

common::Result<std::vector<std::uint8_t>> SoftwareRenderer::read_pixels(
    TextureHandle handle, std::optional<Rect> region) {
    const SoftTexture* texture = find(handle);
    if (!texture) return common::unexpected(std::string("Texture not found"));
    // The region is not clipped: parts outside the texture come back as default pixels, four bytes
    // each, in row-major order.
    const Rect r = region.value_or(Rect{0, 0, texture->width, texture->height});
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{r.w} * r.h * 4);
    for (std::int64_t y = r.y; y < std::int64_t{r.y} + r.h; ++y)
        for (std::int64_t x = r.x; x < std::int64_t{r.x} + r.w; ++x) {
            const Rgba8 p =
                texture->pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            out.insert(out.end(), {p.r, p.g, p.b, p.a});
        }
    return out;
}

common::Result<TextureHandle> SoftwareRenderer::copy_texture_region(TextureHandle source,
                                                                    Rect region) {
    if (!find(source)) return common::unexpected(std::string("Source texture not found"));
    if (region.w == 0 || region.h == 0)
        return common::unexpected(std::string("Cannot copy zero-size region"));
    // read_pixels accepts regions partly off the source, so the copy can hold default pixels
    // there; add_texture then enforces the size limit.
    auto pixels = read_pixels(source, region);
    if (!pixels) return common::unexpected(pixels.error());
    return add_texture(SoftTexture{region.w, region.h, std::move(*pixels)});
}

std::vector<AsyncPixelRead> SoftwareRenderer::drain_async_pixel_reads() {
    // Hands over every queued read and leaves the queue empty.
    return std::exchange(async_reads_, {});
}

void SoftwareRenderer::clear_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                    std::uint8_t a) {
    // Queued and applied at present; it is not counted as a screen draw.
    screen_draws_.push_back(ScreenClear{{r, g, b, a}});
}

common::Result<void> SoftwareRenderer::copy_to_screen(TextureHandle texture,
                                                      std::optional<Rect> source,
                                                      Rect destination) {
    return copy_to_screen_quad(texture, source, rect_corners(destination), kWholeSource);
}

common::Result<void> SoftwareRenderer::copy_to_screen_quad(TextureHandle texture,
                                                           std::optional<Rect> source,
                                                           const CornerQuad& corners,
                                                           const CornerQuad& tex_coords) {
    ++counters_.screen_draws;
    // Succeeds even for an unknown texture, because the lookup happens at present, which skips
    // missing or empty textures.
    screen_draws_.push_back(ScreenQuad{texture, source, corners, tex_coords});
    return {};
}

void SoftwareRenderer::present() {
    ++counters_.presents;
    // Each frame starts as opaque black, then the queued draws replay in order, so a later clear
    // overwrites everything drawn before it.
    std::fill(frame_.pixels.begin(), frame_.pixels.end(), 0);
    for (std::size_t i = 3; i < frame_.pixels.size(); i += 4) frame_.pixels[i] = 255;
    for (const auto& draw : screen_draws_) {
        if (const auto* clear = std::get_if<ScreenClear>(&draw)) {
            for_clipped(frame_, 0, 0, frame_.width, frame_.height,
                        [&](std::int32_t x, std::int32_t y) { frame_.put(x, y, clear->color); });
            continue;
        }
        const auto& quad = std::get<ScreenQuad>(draw);
        // Screen quads always ask for blending, subject to the texture's own blend flag. They
        // sample the texture's pixels as they are now, not as they were when queued.
        if (auto sampler = make_sampler(screen_texture(quad.texture), quad.source, true))
            textured_quad(frame_, quad.corners, quad.tex_coords, *sampler);
    }
    // Retired textures are freed once no queued draw can refer to them.
    screen_draws_.clear();
    retired_.clear();
}

common::Result<std::vector<std::uint8_t>> SoftwareRenderer::read_screen_pixels() {
    // Holds the result of the last present only; draws queued since then are not in it.
    return frame_.pixels;
}

std::vector<RawInputEvent> SoftwareRenderer::poll_events() {
    // Each call returns the next scripted batch, and an empty list once the script runs out.
    if (scripted_.empty()) return {};
    auto batch = std::move(scripted_.front());
    scripted_.pop_front();
    return batch;
}

common::Result<void> SoftwareRenderer::set_custom_cursor(const std::vector<std::uint8_t>& pixels,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::int32_t, std::int32_t) {
    // Only the buffer size is checked; the cursor is otherwise discarded.
    if (std::uint64_t{width} * height * 4 != pixels.size())
        return common::unexpected(std::string("Pixel data does not match the cursor size"));
    return {};
}

common::Result<void> SoftwareRenderer::create_shader(const std::string& name, const std::string&,
                                                     const ShaderSlots&, const ShaderParams&,
                                                     const ShaderSlots&) {
    // Only the name is kept, so later calls can check that it exists; the source and slots are
    // ignored and a repeated name does no harm.
    shaders_.insert(name);
    return {};
}

namespace {
common::Result<void> shader_not_found(const std::string& name) {
    return common::unexpected("Shader '" + name + "' not found");
}
}  // namespace

common::Result<void> SoftwareRenderer::set_sprite_shader(
    std::uint16_t sprite_id, const std::optional<std::string>& shader_name, const ShaderParams&,
    const ShaderImages&) {
    // No name removes any assignment and always succeeds.
    if (!shader_name) {
        sprite_shaders_.erase(sprite_id);
        return {};
    }
    if (!shaders_.contains(*shader_name)) return shader_not_found(*shader_name);
    sprite_shaders_[sprite_id] = *shader_name;
    return {};
}

common::Result<void> SoftwareRenderer::update_sprite_shader_params(std::uint16_t sprite_id,
                                                                   const ShaderParams&) {
    // Only checks that the sprite has a shader; the params are dropped.
    if (!sprite_shaders_.contains(sprite_id))
        return common::unexpected("Sprite " + std::to_string(sprite_id) + " has no shader");
    return {};
}

common::Result<void> SoftwareRenderer::set_layer_shader(
    std::uint8_t layer_id, const std::optional<std::string>& shader_name, const ShaderParams&,
    const ShaderImages&) {
    if (!shader_name) {
        layer_shaders_.erase(layer_id);
        return {};
    }
    if (!shaders_.contains(*shader_name)) return shader_not_found(*shader_name);
    layer_shaders_[layer_id] = *shader_name;
    return {};
}

common::Result<void> SoftwareRenderer::update_layer_shader_params(std::uint8_t layer_id,
                                                                  const ShaderParams&) {
    if (!layer_shaders_.contains(layer_id))
        return common::unexpected("Layer " + std::to_string(layer_id) + " has no shader");
    return {};
}

common::Result<void> SoftwareRenderer::set_layer_shader_target_texture(
    std::uint8_t layer_id, std::optional<TextureHandle>) {
    // Requires a layer shader; the target texture is ignored.
    if (!layer_shaders_.contains(layer_id))
        return common::unexpected("Layer " + std::to_string(layer_id) + " has no shader");
    return {};
}

common::Result<void> SoftwareRenderer::copy_to_screen_with_shader(const ShaderScreenDraw&) {
    // Always fails.
    return common::unexpected(
        std::string("copy_to_screen_with_shader not supported - use SET LAYER SHADER"));
}

// Shader passes are the GPU's; callers fall back to drawing tile by tile.
common::Result<void> SoftwareRenderer::render_tilemap(TextureHandle, TextureHandle, std::uint32_t,
                                                      std::uint32_t, std::uint32_t, std::uint32_t,
                                                      std::uint32_t, std::uint32_t, std::int32_t,
                                                      std::int32_t, Rect, std::uint32_t,
                                                      const std::vector<float>&, bool, bool) {
    return common::unexpected(std::string("Tile-map pass not supported by the software renderer"));
}

common::Result<void> SoftwareRenderer::render_wrapped_layer(TextureHandle, std::int32_t,
                                                            std::int32_t, std::uint32_t,
                                                            std::uint32_t, bool, bool,
                                                            std::uint32_t, std::uint32_t) {
    // Always fails, as render_tilemap does.
    return common::unexpected(
        std::string("Wrapped-layer pass not supported by the software renderer"));
}

}  // namespace vozorode::testing
